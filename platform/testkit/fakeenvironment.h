// The environment of tests (platform test kit): a clock that stands still until the test
// moves it, and records of what was opened, run and ended and of the bell instead of doing
// it.
//
//   FakeEnvironment env;                          // installed until it goes out of scope
//   env.clock = QDateTime(QDate(2024, 3, 1), QTime(9, 30));
//   ... code under test ...
//   EXPECT_EQ(env.opened, QStringList{"/shop/help/sale.htm"});
#pragma once

#include <QDateTime>
#include <QStringList>
#include <functional>
#include <vector>

#include "ui/environment.h"

// Thrown by FakeEnvironment::exitProcess, so that the code under test stops where the
// process would have ended.
struct ProcessExit {
    int exitCode;
};

class FakeEnvironment : public Environment {
  public:
    FakeEnvironment();
    ~FakeEnvironment() override;
    FakeEnvironment(const FakeEnvironment&) = delete;
    FakeEnvironment& operator=(const FakeEnvironment&) = delete;

    struct Run {
        QString program;
        QStringList arguments;
        QString workingFolder;
    };

    QDateTime clock{QDate(2024, 1, 2), QTime(10, 0)};
    QStringList opened;
    bool openSucceeds = true;
    std::vector<Run> runs;
    // What a run does and returns; by default nothing, exit code 0.
    std::function<int(const Run&)> onRun;

    // The memory the system can still give: plenty unless a test says otherwise.
    quint64 memory = quint64(64) << 30;

    // The free bytes of a folder's disk: the system's figure unless a test gives its own (a
    // small disk, a disk that others fill).
    std::function<qint64(const QString& folder)> freeSpace;

    // How often the bell rang.
    int beeps = 0;

    QDateTime now() override { return clock; }
    quint64 availableMemory() override { return memory; }
    qint64 freeDiskSpace(const QString& folder) override {
        return freeSpace ? freeSpace(folder) : Environment::freeDiskSpace(folder);
    }
    void beep() override { ++beeps; }
    bool open(const QString& fileOrAddress) override;
    int runAndWait(const QString& program, const QStringList& arguments,
                   const QString& workingFolder) override;
    [[noreturn]] void exitProcess(int exitCode) override;

  private:
    Environment* m_previous;
};
