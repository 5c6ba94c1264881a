// Runs the test in progress once more in a process of its own, for a test whose fault ends
// the program that meets it (a crash): the run apart meets it, and the test here fails
// saying how the run ended and what it printed, instead of the whole test program ending.
// The run apart knows itself by runningApart(). It prints line by line, so a run that
// crashes still shows what it printed up to then instead of losing it in a pipe's buffer.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <cstdio>
#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace testApart {
// Set for a run apart.
constexpr const char* mark = "KORVEL_LINE_BUFFERED_OUTPUT";
}  // namespace testApart

inline bool runningApart() { return qEnvironmentVariableIsSet(testApart::mark); }

// In a run apart, before main, so before anything is printed.
[[maybe_unused]] inline const bool testApartOutputLineBuffered = [] {
    return runningApart() && std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ) == 0;
}();

// Runs the test in progress apart with environment and expects it to pass there. where
// (and, after the run's output, what more says once the run has ended) go into the
// failure's words. The bound only stops a
// run that hangs: a machine busy with the rest of the suite makes every step slow.
inline void runCurrentTestApart(QProcessEnvironment environment = QProcessEnvironment::systemEnvironment(),
                                const std::string& where = "apart",
                                const std::function<std::string()>& more = {},
                                int timeoutMs = 180000) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcess run;
    environment.insert(QString::fromLatin1(testApart::mark), QStringLiteral("1"));
    run.setProcessEnvironment(environment);
    run.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer took;
    took.start();
    run.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name())});
    const bool ended = run.waitForFinished(timeoutMs);
    if (!ended) {
        run.kill();
        run.waitForFinished(5000);
    }
    const QString output = QString::fromLocal8Bit(run.readAll());
    QString how;
    if (!ended) {
        how = QStringLiteral("still running at the deadline, killed");
    } else if (run.error() == QProcess::FailedToStart) {
        how = QStringLiteral("not started: ") + run.errorString();
    } else if (run.exitStatus() == QProcess::CrashExit) {
        how = QStringLiteral("crashed: ") + run.errorString();
    } else {
        how = QStringLiteral("exited with status %1").arg(run.exitCode());
    }
    EXPECT_TRUE(ended && run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0 &&
                output.contains(QLatin1String("[  PASSED  ] 1 test")))
        << where << ", " << how.toStdString() << " after " << took.elapsed() << " ms:\n"
        << output.toStdString() << (more ? more() : std::string());
}
