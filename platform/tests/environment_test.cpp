// The system's environment: outside programs run to their end, with their exit code.
#include "ui/environment.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <stdexcept>

#include "fakeenvironment.h"
#include "qtprint.h"

namespace {

// Exit code 3 comes back as the result; a program that is not there and one killed by a signal
// both give -1.
TEST(EnvironmentTest, RunsAProgramInItsFolderAndWaitsForItsExitCode) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The third argument is the working folder: pwd writes it to where.txt, which is read back and
    // compared with the folder's path.
    EXPECT_EQ(environment().runAndWait("/bin/sh", {"-c", "pwd > where.txt; exit 3"}, folder.path()),
              3);
    QFile where(folder.filePath("where.txt"));
    ASSERT_TRUE(where.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromLocal8Bit(where.readAll()).trimmed(), folder.path());
    EXPECT_EQ(environment().runAndWait(folder.filePath("IR_Read.exe"), {}), -1)
        << "a program that is not there";
    EXPECT_EQ(environment().runAndWait("/bin/sh", {"-c", "kill -9 $$"}), -1) << "killed";
}

TEST(EnvironmentTest, TheSystemsExitRunsTheExitHooksFirstLastRegisteredFirst) {
    // Hooks run last registered first; the middle hook throws, yet the first hook still runs and
    // code 7 reaches the process.
    EXPECT_EXIT(
        {
            addExitHook([] { std::fputs("first\n", stderr); });
            addExitHook([] { throw std::runtime_error("a hook that fails"); });
            addExitHook([] { std::fputs("last\n", stderr); });
            environment().exitProcess(7);
        },
        ::testing::ExitedWithCode(7), "last\nfirst\n");
}

TEST(EnvironmentTest, TheFakeStandsInUntilItGoes) {
    const Environment* faked = nullptr;
    {
        // While it lives, the fake is what environment() returns; it records opens and runs
        // instead of doing them.
        FakeEnvironment fake;
        faked = &fake;
        EXPECT_EQ(&environment(), faked);
        fake.clock = QDateTime(QDate(2024, 3, 1), QTime(23, 59));
        EXPECT_EQ(environment().today(), QDate(2024, 3, 1));
        EXPECT_TRUE(environment().open("help/sale.htm"));
        EXPECT_EQ(environment().runAndWait("IR_Read.exe", {"COM1"}, "/shop"), 0);
        // On the fake, exitProcess throws ProcessExit instead of ending the test process.
        EXPECT_THROW(environment().exitProcess(1), ProcessExit);
        EXPECT_EQ(fake.opened, QStringList{"help/sale.htm"});
        ASSERT_EQ(fake.runs.size(), 1u);
        EXPECT_EQ(fake.runs[0].arguments, QStringList{"COM1"});
    }
    // Once the fake's scope ends, environment() no longer returns it.
    EXPECT_NE(&environment(), faked) << "the system's again";
}

}  // namespace
