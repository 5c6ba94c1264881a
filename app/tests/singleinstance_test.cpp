// The program as two processes: a second start while the first runs ends at once with exit
// code 0 and never opens a database; once the first has ended, a start is a normal first
// start again.
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "monitor.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "programstart.h"

namespace {

class ProgramProcesses : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir(root.path()).mkpath("run"));
        QFile::setPermissions(root.path() + "/run",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ASSERT_TRUE(QDir(root.path()).mkpath("first"));
        ASSERT_TRUE(QDir(root.path()).mkpath("second"));
    }

    void TearDown() override {
        for (QProcess* process : started) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
            delete process;
        }
        // A killed program leaves its shop file's named objects; they would be taken for those
        // of a later file given the same inode.
        for (const char* folder : {"/first", "/second"})
            dbSharedObjects::removeObjectsOfFilesIn((root.path() + folder).toStdString());
    }

    // Starts the program in folder with the session's runtime folder in root/run.
    QProcess* start(const QString& folder) {
        auto* process = new QProcess;
        started.push_back(process);
        startInSession(*process, KORVEL_PROGRAM, root.path() + "/run", root.path() + "/" + folder);
        EXPECT_TRUE(process->waitForStarted(5000));
        return process;
    }

    // Waits until the first copy listens for later starts (its start-up is then under way).
    bool waitUntilListening(QProcess* process) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 10000) {
            if (QFile::exists(root.path() + "/run/Korvel2010.socket") &&
                QFile::exists(root.path() + "/first/Korvel.zek")) {
                return true;
            }
            if (process->state() == QProcess::NotRunning) return false;
            QThread::msleep(20);
        }
        return false;
    }

    QTemporaryDir root;
    std::vector<QProcess*> started;
};

TEST_F(ProgramProcesses, ASecondStartEndsWithZeroWithoutOpeningADatabase) {
    QProcess* first = start("first");
    ASSERT_TRUE(waitUntilListening(first));

    QProcess* second = start("second");
    ASSERT_TRUE(second->waitForFinished(10000)) << "the second start did not end";
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(QDir(root.path() + "/second").isEmpty()) << "the second start wrote a file";
    EXPECT_EQ(first->state(), QProcess::Running);

    // The first ends (killed, leaving its socket file); the next start is a first start.
    first->kill();
    ASSERT_TRUE(first->waitForFinished(5000));
    QProcess* third = start("second");
    QElapsedTimer timer;
    timer.start();
    while (!QFile::exists(root.path() + "/second/Korvel.zek") && timer.elapsed() < 10000 &&
           third->state() == QProcess::Running) {
        QThread::msleep(20);
    }
    EXPECT_TRUE(QFile::exists(root.path() + "/second/Korvel.zek"));
    EXPECT_EQ(third->state(), QProcess::Running);
}

}  // namespace
