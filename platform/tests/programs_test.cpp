// Tests of the system's program launcher: a start that the system refuses is reported.
#include "programs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

// Three starts: an executable shell script must report true, while a file without the execute bit
// and a path that does not exist must each report false.
TEST(ProgramLauncher, ReportsWhetherTheProgramStarted) {
    // The process id in the folder's name keeps two runs of the suite side by side from sharing
    // files.
    auto folder =
        std::filesystem::temp_directory_path() / ("korvel-programs-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::string runnable = (folder / "Open.exe").string();
    std::string notRunnable = (folder / "D_COM1.exe").string();
    std::ofstream(runnable) << "#!/bin/sh\nexit 0\n";
    // Neither a script nor executable (mode 0644 below), so the system refuses to start it.
    std::ofstream(notRunnable) << "MZ not a program of this system\n";
    ::chmod(runnable.c_str(), 0755);
    ::chmod(notRunnable.c_str(), 0644);

    ProgramLauncher& launcher = programLauncher();
    EXPECT_TRUE(launcher.startDetached(runnable, folder.string()));
    EXPECT_FALSE(launcher.startDetached(notRunnable, folder.string()));
    EXPECT_FALSE(launcher.startDetached((folder / "missing.exe").string(), folder.string()));

    // EXPECT failures do not return early, so the folder is removed even when a check failed.
    std::filesystem::remove_all(folder);
}

TEST(ProgramLauncher, RunAndWaitReturnsOnlyOnceTheProgramHasEnded) {
    auto folder =
        std::filesystem::temp_directory_path() / ("korvel-wait-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string collector = (folder / "IR_Read.exe").string();
    // Writes its file in its working folder a moment after starting.
    std::ofstream(collector) << "#!/bin/sh\nsleep 0.2\necho A1,3 > data.txt\n";
    ::chmod(collector.c_str(), 0755);

    ProgramLauncher& launcher = programLauncher();
    std::string error;
    // The collector sleeps 0.2 s before writing data.txt, so the file exists only if runAndWait
    // waited for it to end.
    EXPECT_TRUE(launcher.runAndWait(collector, folder.string(), error));
    EXPECT_TRUE(std::filesystem::exists(folder / "data.txt")) << "returned before the program ended";
    EXPECT_FALSE(launcher.runAndWait((folder / "missing.exe").string(), folder.string(), error));
    // A failed start must leave a reason in error.
    EXPECT_FALSE(error.empty());

    std::filesystem::remove_all(folder);
}

}  // namespace
