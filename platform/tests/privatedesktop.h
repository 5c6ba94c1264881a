// A desktop of the test's own: an X server (Xvfb) on a display it picks itself, a private
// session bus, and, when asked, a window manager (xfwm4) on them. Everything runs from a
// temporary folder that is its home, configuration, cache, data and runtime folder, so
// nothing is read from or left in the user's, and two tests running side by side never share
// a display, a bus or a configuration. Each program runs in a process group of its own
// (what a bus starts for it goes with it) and is ended by stop().
//
// The waits are long enough for a machine busy with other builds and tests; they end early
// once what was started has ended, and failure() then says how it ended (exit status and
// what it wrote on its error stream). unavailable() tells a missing program (the test is
// skipped) from one that is installed and did not start (the test fails).
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include "testapart.h"

class PrivateDesktop {
  public:
    // screen: Xvfb's screen, WIDTHxHEIGHTxDEPTH.
    explicit PrivateDesktop(QString screen = QStringLiteral("1024x768x24")) : screen(std::move(screen)) {}
    virtual ~PrivateDesktop() { stop(); }
    PrivateDesktop(const PrivateDesktop&) = delete;
    PrivateDesktop& operator=(const PrivateDesktop&) = delete;

    // How long a daemon may take to come up, at most: on two cores shared with a full build
    // and the rest of the suite, xfwm4 and the input methods have taken over 20 seconds.
    static constexpr int startTimeoutMs = 120000;

    // Starts the X server and the session bus; false, with failure() saying why, where they
    // cannot run here.
    bool start() {
        if (!need({"Xvfb", "dbus-daemon", "xdotool"})) return false;
        if (!folder.isValid()) return fail("no temporary folder");
        const QString root = folder.path();
        for (const char* sub : {"home", "config", "cache", "data", "runtime", "logs"})
            QDir(root).mkpath(QString::fromLatin1(sub));
        QFile::setPermissions(root + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env = QProcessEnvironment::systemEnvironment();
        for (const char* gone : {"DISPLAY", "WAYLAND_DISPLAY", "XMODIFIERS", "GTK_IM_MODULE", "QT_IM_MODULE",
                                 "IBUS_ADDRESS", "SESSION_MANAGER", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS"})
            env.remove(QString::fromLatin1(gone));
        env.insert("HOME", root + "/home");
        env.insert("XDG_CONFIG_HOME", root + "/config");
        env.insert("XDG_CACHE_HOME", root + "/cache");
        env.insert("XDG_DATA_HOME", root + "/data");
        env.insert("XDG_RUNTIME_DIR", root + "/runtime");
        // Settings in memory: nothing is read from or left in a dconf database.
        env.insert("GSETTINGS_BACKEND", "memory");
        // No accessibility bus.
        env.insert("NO_AT_BRIDGE", "1");

        // The X server picks a free display and says which: no two tests race for one.
        QProcess& x = launch("Xvfb", {"-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"},
                             /*readOutput=*/true);
        const QByteArray display = firstLineOf(x);
        if (display.isEmpty()) return fail("Xvfb did not open a display: " + endOf(x));
        env.insert("DISPLAY", ":" + QString::fromLatin1(display));

        QProcess& bus = launch("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address=1"},
                               /*readOutput=*/true);
        const QByteArray address = firstLineOf(bus);
        if (address.isEmpty()) return fail("the session bus did not start: " + endOf(bus));
        env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromLatin1(address));
        return true;
    }

    // Starts a window manager on the desktop (xfwm4 unless another is named: metacity, openbox),
    // without compositing or a session, and waits until it manages the screen.
    bool startWindowManager(const QString& name = QStringLiteral("xfwm4")) {
        if (!need({name, "xprop", "xwininfo"})) return false;
        QStringList arguments{"--sm-disable"};
        if (name == QLatin1String("xfwm4")) arguments = QStringList{"--compositor=off", "--sm-client-disable"};
        if (name == QLatin1String("metacity")) arguments << "--no-composite";
        QProcess& wm = launch(name, arguments);
        return waitForDaemon(wm, [&] { return run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id"); });
    }

    void stop() {
        // The newest first: daemons, then their bus, then the display their clients drew on.
        for (auto it = processes.rbegin(); it != processes.rend(); ++it) {
            QProcess& p = **it;
            if (p.state() == QProcess::NotRunning) continue;
            const pid_t group = pid_t(p.processId());
            if (group <= 0) continue;  // never kill(0): that is the test's own group
            ::kill(-group, SIGTERM);
            if (!p.waitForFinished(5000)) {
                ::kill(-group, SIGKILL);
                p.waitForFinished(3000);
            }
            // What it started itself (a bus's services) goes too.
            ::kill(-group, SIGKILL);
        }
        processes.clear();
    }

    const QString& failure() const { return reason; }
    bool unavailable() const { return notInstalled; }

    // The environment of a program shown on this desktop.
    virtual QProcessEnvironment environment() const {
        QProcessEnvironment e = env;
        e.insert("QT_QPA_PLATFORM", "xcb");
        return e;
    }

    // Runs tool on the desktop and returns what it wrote (both streams); empty when it failed
    // or did not end in time. ok, when given, says whether it ended with status 0.
    QString run(const QString& tool, const QStringList& arguments, bool* ok = nullptr, int timeoutMs = 20000) const {
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(tool, arguments);
        const bool ended = p.waitForFinished(timeoutMs);
        if (!ended) {
            p.kill();
            p.waitForFinished(2000);
        }
        const bool succeeded = ended && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        if (ok) *ok = succeeded;
        return succeeded ? QString::fromLocal8Bit(p.readAll()) : QString();
    }

    // Starts program on the desktop, in workingFolder (the desktop's own when empty), with
    // environment() (a daemon of the desktop's: without Qt's settings for programs shown on
    // it), its output kept in a file of the desktop's logs; it ends with the desktop.
    QProcess& launch(const QString& program, const QStringList& arguments, bool readOutput = false,
                     const QString& workingFolder = {}, bool daemon = true) {
        processes.push_back(std::make_unique<QProcess>());
        QProcess& p = *processes.back();
        p.setProgram(program);
        p.setArguments(arguments);
        p.setProcessEnvironment(daemon ? env : environment());
        p.setWorkingDirectory(workingFolder.isEmpty() ? folder.path() : workingFolder);
        // A file, not a pipe: nobody reads a pipe while the test waits, and a daemon that
        // fills one would stop.
        const QString log = logOf(p);
        if (!readOutput) p.setStandardOutputFile(log);
        p.setStandardErrorFile(log, QIODevice::Append);
        p.setChildProcessModifier([] {
            ::setpgid(0, 0);
            // A test that crashes takes its desktop with it.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        });
        p.start();
        return p;
    }

    // Starts a program shown on the desktop (with environment()) in workingFolder.
    QProcess& startProgram(const QString& program, const QStringList& arguments, const QString& workingFolder) {
        return launch(program, arguments, false, workingFolder, /*daemon=*/false);
    }

    // How process ended, or that it still runs, with the last of what it wrote: the reason a
    // test gives when a daemon did not come up.
    QString endOf(QProcess& process) const {
        QString how;
        if (process.state() != QProcess::NotRunning) {
            how = QStringLiteral("still running");
        } else if (process.error() == QProcess::FailedToStart) {
            how = QStringLiteral("could not be started (") + process.errorString() + ")";
        } else if (process.exitStatus() == QProcess::CrashExit) {
            how = QStringLiteral("ended by a signal");
        } else {
            how = QStringLiteral("exited with status %1").arg(process.exitCode());
        }
        QFile log(logOf(process));
        QString said;
        if (log.open(QIODevice::ReadOnly)) said = QString::fromLocal8Bit(log.readAll()).right(2000).trimmed();
        return how + (said.isEmpty() ? QStringLiteral(", nothing on its error stream") : ":\n" + said);
    }

    // Every program started on the desktop, oldest first, with endOf() of each: what a test
    // prints when something on the desktop went wrong, to tell a daemon that died or complained
    // from a fault of the program under test.
    QString report() const {
        QString all;
        for (const auto& p : processes)
            all += QStringLiteral("--- %1 %2\n").arg(QFileInfo(p->program()).fileName(), endOf(*p));
        return all;
    }

    // Saves a picture of the whole screen as it stands (a PNG file, say).
    bool saveScreen(const QString& path) const {
        int screenNumber = 0;
        xcb_connection_t* c = xcb_connect(env.value("DISPLAY").toLocal8Bit().constData(), &screenNumber);
        bool saved = false;
        if (!xcb_connection_has_error(c)) {
            const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
            xcb_get_image_reply_t* image = xcb_get_image_reply(
                c,
                xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0, screen->width_in_pixels,
                              screen->height_in_pixels, ~0u),
                nullptr);
            // 24-bit depth: a 32-bit pixel of blue, green, red and a byte unused.
            if (image && image->depth == 24)
                saved = QImage(xcb_get_image_data(image), screen->width_in_pixels, screen->height_in_pixels,
                               QImage::Format_RGB32)
                            .save(path);
            std::free(image);
        }
        xcb_disconnect(c);
        return saved;
    }

    // Runs the test in progress once more, in a process of its own shown on this desktop, and
    // expects it to pass there. A failure says how the run ended and what every program of the
    // desktop said, so a run that ends early or a daemon that died under it is told apart from
    // a wrong answer of the window. The bound only stops a run that hangs: a machine busy with
    // the rest of the suite makes every step slow.
    void runCurrentTest(int timeoutMs = 180000) const {
        runCurrentTestApart(environment(), "on the desktop " + env.value("DISPLAY").toStdString(),
                            [this] { return "\nthe desktop's programs:\n" + report().toStdString(); }, timeoutMs);
    }

    template <class Ready>
    static bool waitFor(Ready ready, int timeoutMs = startTimeoutMs) {
        QElapsedTimer waited;
        waited.start();
        while (!ready()) {
            if (waited.elapsed() > timeoutMs) return false;
            QThread::msleep(50);
        }
        return true;
    }

  protected:
    // Waits until ready() holds while daemon runs; fails with how it ended, or with what it
    // said when it runs but never got ready.
    template <class Ready>
    bool waitForDaemon(QProcess& daemon, Ready ready, int timeoutMs = startTimeoutMs) {
        const QString name = daemon.program();
        if (!daemon.waitForStarted(timeoutMs)) return fail(name + " " + endOf(daemon));
        bool ended = false;
        const bool done = waitFor(
            [&] {
                if (ready()) return true;
                ended = daemon.state() == QProcess::NotRunning || daemon.waitForFinished(0);
                return ended;
            },
            timeoutMs);
        if (done && !ended) return true;
        if (ended) return fail(name + " " + endOf(daemon));
        return fail(QStringLiteral("%1 did not get ready within %2 s, %3").arg(name).arg(timeoutMs / 1000).arg(endOf(daemon)));
    }

    // False, with the desktop marked unavailable, when one of programs is not installed.
    bool need(const QStringList& programs, const QStringList& files = {}) {
        QStringList missing;
        for (const QString& program : programs)
            if (QStandardPaths::findExecutable(program).isEmpty()) missing << program;
        for (const QString& file : files)
            if (!QFile::exists(file)) missing << file;
        if (missing.isEmpty()) return true;
        notInstalled = true;
        return fail(missing.join(", ") + " is not installed (scripts/install-deps)");
    }

    bool fail(const QString& why) {
        reason = why;
        stop();
        return false;
    }

    QString logOf(const QProcess& process) const {
        for (size_t i = 0; i < processes.size(); ++i)
            if (processes[i].get() == &process)
                return QStringLiteral("%1/logs/%2-%3.log").arg(folder.path()).arg(i).arg(QFileInfo(process.program()).fileName());
        return {};
    }

    QTemporaryDir folder;
    QProcessEnvironment env;

  private:
    // The first line process writes on its standard output, trimmed; empty when it ends or
    // says nothing in time.
    static QByteArray firstLineOf(QProcess& process) {
        QByteArray said;
        waitFor([&] {
            process.waitForReadyRead(50);
            said += process.readAllStandardOutput();
            return said.contains('\n') || process.state() == QProcess::NotRunning;
        });
        return said.contains('\n') ? said.left(said.indexOf('\n')).trimmed() : QByteArray();
    }

    QString screen;
    std::vector<std::unique_ptr<QProcess>> processes;
    QString reason;
    bool notInstalled = false;
};

// True in a test run on an X display (one of PrivateDesktop's, say), not offscreen.
inline bool onAnXDisplay() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

// Runs the current test again on an X server of its own, without a window manager. The test
// body calls it and returns; a failure or a skip here is the test's.
inline void runCurrentTestOnADesktop() {
    PrivateDesktop desktop;
    if (!desktop.start()) {
        if (desktop.unavailable()) GTEST_SKIP() << "no X display here: " << desktop.failure().toStdString();
        FAIL() << "the X display did not start: " << desktop.failure().toStdString();
    }
    desktop.runCurrentTest();
}

// Runs the current test again on an X server of its own under xfwm4, which gives the keyboard
// back to a window when the one above it closes, as at the counter. The test body calls it and
// returns; a failure or a skip here is the test's.
inline void runCurrentTestUnderAWindowManager() {
    PrivateDesktop desktop;
    if (!desktop.start() || !desktop.startWindowManager()) {
        if (desktop.unavailable()) GTEST_SKIP() << "cannot run here: " << desktop.failure().toStdString();
        FAIL() << "the desktop did not start: " << desktop.failure().toStdString();
    }
    desktop.runCurrentTest();
}

// Runs the current test again on an X server of its own under each window manager named, one
// after another. The test body calls it and returns; a failure or a skip here is the test's.
inline void runCurrentTestUnderEachWindowManager(const QStringList& windowManagers) {
    for (const QString& name : windowManagers) {
        SCOPED_TRACE("under " + name.toStdString());
        PrivateDesktop desktop;
        if (!desktop.start() || !desktop.startWindowManager(name)) {
            if (desktop.unavailable()) GTEST_SKIP() << "cannot run here: " << desktop.failure().toStdString();
            FAIL() << "the desktop did not start under " << name.toStdString() << ": " << desktop.failure().toStdString();
        }
        desktop.runCurrentTest();
    }
}

// Runs the current test again on an X server of its own: first without a window manager, then
// under xfwm4. The test body calls it and returns; a failure or a skip here is the test's.
inline void runCurrentTestOnBothDesktops() {
    PrivateDesktop display;
    for (const bool windowManager : {false, true}) {
        if (!(windowManager ? display.startWindowManager() : display.start())) {
            if (display.unavailable()) GTEST_SKIP() << "cannot run here: " << display.failure().toStdString();
            FAIL() << "the desktop did not start: " << display.failure().toStdString();
        }
        display.runCurrentTest();
    }
}
