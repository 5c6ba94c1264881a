// Pictures of what a test shows (platform test kit): with KORVEL_GRAB_DIR naming a folder, the
// whole screen of a test run on a display is saved there to be looked at; without it nothing
// is taken.
#pragma once

class QWidget;

// A picture of the whole screen window is on, saved as name in the folder KORVEL_GRAB_DIR
// names, when it names one.
void grabScreen(QWidget& window, const char* name);
