// Windows that block their owner stay above it whatever the window manager does to them
// (platform layer; on X11 desktops, nothing elsewhere).
//
// A modal window shown as a window of its own (so that the window manager maximises it) is,
// to the window manager, unrelated to the window it blocks: rolled up (shaded) or lowered,
// it drops under its owner once the owner is clicked, and the owner, blocked, takes no
// click and no key. The user sees a program that answers nothing. So:
//   - such a window is marked transient for its owner's window (same window group): the
//     window manager keeps it above the owner and hands it the focus the owner would get;
//   - a click, a key or the focus on a blocked window brings the windows blocking it forward:
//     unrolled, raised and active, so the next key or scan reaches them.
#pragma once

class QWidget;

// Marks window, a top-level window just shown over its owner (its parent's window), as
// transient for the owner's window. Does nothing without an owner that is shown, or off X11.
void keepAboveOwner(QWidget& window);

// Starts watching the application's windows (called once by Application): from then on a
// click, a key or the focus on a window blocked by a modal window brings that modal window,
// and the modal windows under it up to the one clicked, forward.
void bringBlockingWindowsForward();
