// A desktop of the test's own where keys go through a real input method, as a Traditional
// Chinese shop's do: an X server (Xvfb) on a free display, a private session bus, and an
// input method daemon on that bus with chewing switched on in Chinese mode: ibus with
// ibus-chewing, or fcitx5 with fcitx5-chewing. Everything runs from a temporary folder (its
// own home, configuration and runtime folders) and is ended by the test. A program started
// with environment() shows its windows there through Qt's xcb platform and that input
// method's Qt plugin; typeKeys() presses keys at the X level, as a keyboard or a
// keyboard-wedge scanner does, so they reach the program through the input method.
// With noInputMethod it is the same desktop without a daemon, keys going straight to the
// program, for tests that need no more than a real X server; runCurrentTest() runs the test in
// progress once more on the desktop, where it shows its windows through Qt's xcb platform.
#pragma once

#include <signal.h>
#include <sys/prctl.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <initializer_list>
#include <memory>
#include <vector>

class PrivateInputMethod {
  public:
    enum Kind { ibus, fcitx5, noInputMethod };

    explicit PrivateInputMethod(Kind kind) : kind(kind) {}
    ~PrivateInputMethod() { stop(); }
    PrivateInputMethod(const PrivateInputMethod&) = delete;
    PrivateInputMethod& operator=(const PrivateInputMethod&) = delete;

    // Starts the desktop; false, with failure() saying why, where it cannot run here.
    bool start() {
        const QString missing = missingPrograms();
        if (!missing.isEmpty()) return fail(missing + " is not installed (scripts/install-deps)");
        if (kind != noInputMethod && !QFileInfo::exists(pluginPath()))
            return fail("Qt's plugin for " + name() + " is not installed (" + pluginPath() + ")");
        if (!folder.isValid()) return fail("no temporary folder");
        const QString root = folder.path();
        for (const char* sub : {"home", "config", "cache", "data", "runtime"})
            QDir(root).mkpath(QString::fromLatin1(sub));
        QFile::setPermissions(root + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env = QProcessEnvironment::systemEnvironment();
        for (const char* gone : {"DISPLAY", "WAYLAND_DISPLAY", "XMODIFIERS", "GTK_IM_MODULE",
                                 "IBUS_ADDRESS", "SESSION_MANAGER", "XAUTHORITY"})
            env.remove(QString::fromLatin1(gone));
        env.insert("HOME", root + "/home");
        env.insert("XDG_CONFIG_HOME", root + "/config");
        env.insert("XDG_CACHE_HOME", root + "/cache");
        env.insert("XDG_DATA_HOME", root + "/data");
        env.insert("XDG_RUNTIME_DIR", root + "/runtime");
        // Settings in memory: nothing is read from or left in a dconf database.
        env.insert("GSETTINGS_BACKEND", "memory");

        // The X server picks a free display and says which.
        QProcess& x = launch("Xvfb", {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"},
                             QProcess::SeparateChannels);
        const QByteArray display = firstLineOf(x);
        if (display.isEmpty())
            return fail("Xvfb did not open a display: " + QString::fromLocal8Bit(x.readAllStandardError()));
        env.insert("DISPLAY", ":" + QString::fromLatin1(display));

        QProcess& bus = launch("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address=1"},
                               QProcess::SeparateChannels);
        const QByteArray address = firstLineOf(bus);
        if (address.isEmpty()) return fail("the session bus did not start");
        env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromLatin1(address));
        return startDaemon();
    }

    void stop() {
        // The daemon first, then its bus, then the display its clients drew on.
        for (auto it = processes.rbegin(); it != processes.rend(); ++it) {
            QProcess& p = **it;
            if (p.state() == QProcess::NotRunning) continue;
            p.terminate();
            if (!p.waitForFinished(5000)) {
                p.kill();
                p.waitForFinished(3000);
            }
        }
        processes.clear();
    }

    const QString& failure() const { return reason; }
    QString name() const {
        return kind == ibus ? QStringLiteral("ibus") : kind == fcitx5 ? QStringLiteral("fcitx5") : QStringLiteral("X");
    }

    // The environment of a Qt program typing through the input method on this desktop.
    QProcessEnvironment environment() const {
        QProcessEnvironment e = env;
        e.insert("QT_QPA_PLATFORM", "xcb");
        if (kind != noInputMethod) e.insert("QT_IM_MODULE", kind == ibus ? "ibus" : "fcitx");
        return e;
    }

    // Starts a window manager (xfwm4, no compositor) on the desktop; false, with failure()
    // saying why, where it cannot.
    bool startWindowManager() {
        for (const char* program : {"xfwm4", "xprop"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
                return fail(QString::fromLatin1(program) + " is not installed (scripts/install-deps)");
        launch("xfwm4", {"--compositor=off"});
        if (!waitFor([&] { return runTool("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}, 3000) &&
                                  lastOutput.contains(QLatin1String("window id")); }, 15000))
            return fail("xfwm4 did not start: " + output());
        return true;
    }

    // Runs the test in progress once more, alone, in a process on this desktop; adds a failure
    // with what it printed unless it passed within timeoutMs.
    void runCurrentTest(int timeoutMs = 60000) const {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        QProcess run;
        run.setProcessEnvironment(environment());
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name())});
        const bool ended = run.waitForFinished(timeoutMs);
        if (!ended) {
            run.kill();
            run.waitForFinished(3000);
        }
        const QString output = QString::fromLocal8Bit(run.readAll());
        EXPECT_TRUE(ended && run.exitCode() == 0 && output.contains(QLatin1String("[  PASSED  ] 1 test")))
            << "on the desktop with " << name().toStdString() << ":\n" << output.toStdString();
    }

    // For the program on the desktop (its environment is environment()): presses the keys of
    // text one after the other at the X level, delayMs apart (a keyboard-wedge scanner types a
    // character every few milliseconds), into the window that has the focus; "\n" is the
    // Return key. Waits until all were sent.
    static bool typeKeys(const QString& text, int delayMs = 8) {
        QStringList keys;
        for (const QChar c : text) {
            if (c == u'\n') {
                keys << QStringLiteral("Return");
            } else if (c.isLetterOrNumber()) {
                keys << QString(c);
            } else {
                keys << QString::fromLatin1(symbolOf(c.toLatin1()));
            }
        }
        return runIn(QProcessEnvironment::systemEnvironment(), "xdotool",
                     QStringList{"key", "--delay", QString::number(delayMs)} + keys);
    }

    // For the program on the desktop: a click of the left button at a point of the screen,
    // made at the X level as the mouse makes it. Waits until it was sent. (No --sync: it
    // waits for ever for a move to where the pointer already is.)
    static bool clickAt(int x, int y) {
        return runIn(QProcessEnvironment::systemEnvironment(), "xdotool",
                     {"mousemove", QString::number(x), QString::number(y), "click", "1"});
    }

    // For the program on the desktop: gives the X input focus to window (an X window id).
    static bool focus(quint64 window) {
        return runIn(QProcessEnvironment::systemEnvironment(), "xdotool",
                     {"windowfocus", "--sync", QString::number(window)});
    }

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

    bool startDaemon() {
        if (kind == noInputMethod) return true;
        if (kind == ibus) {
            launch("ibus-daemon", {"--panel=disable", "--xim=false"});
            // Chewing as the engine, in its Chinese mode (its default), once the daemon answers.
            if (!waitFor([&] { return runTool("ibus", {"engine", "chewing"}, 3000); }, 15000))
                return fail("ibus-daemon did not take the chewing engine: " + output());
        } else {
            const QString config = env.value("XDG_CONFIG_HOME") + "/fcitx5";
            QDir().mkpath(config);
            // One group, chewing its input method, active in every window from the start.
            writeFile(config + "/profile",
                      "[Groups/0]\nName=Default\nDefault Layout=us\nDefaultIM=chewing\n\n"
                      "[Groups/0/Items/0]\nName=keyboard-us\nLayout=\n\n"
                      "[Groups/0/Items/1]\nName=chewing\nLayout=\n\n[GroupOrder]\n0=Default\n");
            writeFile(config + "/config", "[Behavior]\nActiveByDefault=True\nShareInputState=All\n");
            launch("fcitx5", {"--disable=all", "--enable=chewing,dbus,dbusfrontend,keyboard"});
            if (!waitFor([&] { return runTool("fcitx5-remote", {"-n"}, 3000) && lastOutput.trimmed() == "chewing"; },
                         15000))
                return fail("fcitx5 did not take the chewing input method: " + output());
        }
        return true;
    }

    QString missingPrograms() const {
        QStringList needed{"Xvfb", "dbus-daemon", "xdotool"};
        if (kind == ibus) needed += QStringList{"ibus-daemon", "ibus"};
        if (kind == fcitx5) needed += QStringList{"fcitx5", "fcitx5-remote"};
        QStringList missing;
        for (const QString& program : needed)
            if (QStandardPaths::findExecutable(program).isEmpty()) missing << program;
        if (kind == ibus && !QFileInfo::exists("/usr/share/ibus/component/chewing.xml")) missing << "ibus-chewing";
        if (kind == fcitx5 && !QFileInfo::exists("/usr/share/fcitx5/inputmethod/chewing.conf"))
            missing << "fcitx5-chewing";
        return missing.join(", ");
    }

    QString pluginPath() const {
        const QString folder = QStringLiteral("/usr/lib/x86_64-linux-gnu/qt6/plugins/platforminputcontexts/");
        return folder + (kind == ibus ? "libibusplatforminputcontextplugin.so" : "libfcitx5platforminputcontextplugin.so");
    }

    static const char* symbolOf(char c) {
        switch (c) {
            case '+': return "plus";
            case '-': return "minus";
            case '*': return "asterisk";
            case '/': return "slash";
            case '.': return "period";
            case ' ': return "space";
            default: return "question";
        }
    }

    QProcess& launch(const QString& program, const QStringList& arguments,
                     QProcess::ProcessChannelMode mode = QProcess::MergedChannels) {
        processes.push_back(std::make_unique<QProcess>());
        QProcess& p = *processes.back();
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(folder.path());
        p.setProcessChannelMode(mode);
        // A test that crashes takes its desktop with it.
        p.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        p.start(program, arguments);
        return p;
    }

    bool runTool(const QString& program, const QStringList& arguments, int timeoutMs = 20000) const {
        return runIn(env, program, arguments, timeoutMs, &lastOutput);
    }

    static bool runIn(const QProcessEnvironment& environment, const QString& program,
                      const QStringList& arguments, int timeoutMs = 20000, QString* output = nullptr) {
        QProcess p;
        p.setProcessEnvironment(environment);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, arguments);
        const bool done = p.waitForFinished(timeoutMs);
        if (!done) {
            p.kill();
            p.waitForFinished(2000);
        }
        if (output) *output = QString::fromLocal8Bit(p.readAll());
        return done && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    template <class Ready>
    static bool waitFor(Ready ready, int timeoutMs = 10000) {
        QElapsedTimer waited;
        waited.start();
        while (!ready()) {
            if (waited.elapsed() > timeoutMs) return false;
            QThread::msleep(50);
        }
        return true;
    }

    QString output() const {
        QString all = lastOutput;
        for (const auto& p : processes) all += QString::fromLocal8Bit(p->readAll());
        return all.right(2000);
    }

    bool fail(const QString& why) {
        reason = why;
        stop();
        return false;
    }

    static void writeFile(const QString& path, const QByteArray& text) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(text);
    }

    Kind kind;
    QTemporaryDir folder;
    QProcessEnvironment env;
    std::vector<std::unique_ptr<QProcess>> processes;
    mutable QString lastOutput;
    QString reason;
};
