// Starting outside programs: without waiting for them (the drawer programs that some cash
// drawers come with), or waiting until they have ended (the stock-take data collector).
// Tests install a launcher that records the start instead.
#pragma once

#include <string>

class ProgramLauncher {
  public:
    virtual ~ProgramLauncher() = default;
    // Starts program, with workingFolder as its current folder, and returns at once. True
    // when the program was started; false when it is missing, not executable, or the
    // system could not run it. What the program does afterwards is not followed.
    virtual bool startDetached(const std::string& program, const std::string& workingFolder) = 0;
    // Starts program without arguments, with workingFolder as its current folder, and waits
    // without a time limit until it has ended. False, with the system's reason in error,
    // when it could not be started; how it ended is not judged.
    virtual bool runAndWait(const std::string& program, const std::string& workingFolder,
                            std::string& error);
};

// The launcher in use: the system's unless a test installed another. nullptr restores the
// system's; the caller keeps ownership of what it installs.
ProgramLauncher& programLauncher();
void setProgramLauncher(ProgramLauncher* launcher);
