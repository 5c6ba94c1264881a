// The program under a real window manager (xfwm4 on an X server of the test's own, Xvfb at
// 1366x768): the windows it shows maximised (the lists, 報表, 貨品列表) fill the screen, can be
// restored and maximised again (a double click on the title bar), and stay above the main
// window. The program runs as the user
// starts it (a new shop opens the main window directly) and is driven with its own keys
// through xdotool. Skipped, with the reason, where Xvfb, xfwm4 or xdotool are missing.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int screenWidth = 1366;
constexpr int screenHeight = 768;

struct Geometry {
    unsigned long window = 0;
    int x = 0, y = 0, width = 0, height = 0;
};

class WindowManagerDesktop : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "xfwm4", "xdotool", "xprop", "xwininfo", "dbus-run-session"})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                GTEST_SKIP() << tool << " is not installed: the window manager cannot run here";
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir(root.path()).mkpath("run"));
        ASSERT_TRUE(QDir(root.path()).mkpath("shop"));
        // A display number no other server holds.
        for (int n = 100 + getpid() % 700;; ++n)
            if (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) &&
                !QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n))) {
                display = QStringLiteral(":%1").arg(n);
                break;
            }
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", display);
        environment.insert("XDG_RUNTIME_DIR", root.path() + "/run");
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert("NO_AT_BRIDGE", "1");  // no accessibility bus for the window manager
        environment.remove("WAYLAND_DISPLAY");
        environment.remove("DBUS_SESSION_BUS_ADDRESS");

        start(xserver, "Xvfb", {display, "-screen", "0", QStringLiteral("%1x%2x24").arg(screenWidth).arg(screenHeight),
                                "-nolisten", "tcp"});
        ASSERT_TRUE(waitFor([&] { return run("xprop", {"-root", "-len", "0"}).exitCode == 0; }))
            << "Xvfb does not start";
        // The window manager with a session bus of its own, both ended with the test.
        start(windowManager, "dbus-run-session", {"--", "xfwm4", "--compositor=off"});
        ASSERT_TRUE(waitFor([&] {
            return run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).out.contains("window id");
        })) << "xfwm4 does not start";
    }

    void TearDown() override {
        // Each was started as a process group of its own: the bus started for the window
        // manager starts services of its own (settings, accessibility), which end with it.
        for (QProcess* p : {program.get(), windowManager.get(), xserver.get()}) {
            if (!p || p->state() == QProcess::NotRunning) continue;
            const pid_t group = pid_t(p->processId());
            ::kill(-group, SIGTERM);
            if (!p->waitForFinished(5000)) {
                ::kill(-group, SIGKILL);
                p->waitForFinished(5000);
            }
            ::kill(-group, SIGKILL);
        }
    }

    struct Run {
        int exitCode = -1;
        QString out;
    };
    Run run(const QString& tool, const QStringList& arguments) {
        QProcess p;
        p.setProcessEnvironment(environment);
        p.start(tool, arguments);
        Run r;
        if (!p.waitForFinished(10000)) {
            p.kill();
            p.waitForFinished();
            return r;
        }
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
        return r;
    }
    void start(std::unique_ptr<QProcess>& p, const QString& tool, const QStringList& arguments,
               const QString& folder = {}) {
        p = std::make_unique<QProcess>();
        p->setProcessEnvironment(environment);
        if (!folder.isEmpty()) p->setWorkingDirectory(folder);
        // Nothing of theirs may hold the test's own output open after the test.
        p->setStandardOutputFile(QProcess::nullDevice());
        p->setStandardErrorFile(QProcess::nullDevice());
        p->setChildProcessModifier([] { ::setsid(); });
        p->start(tool, arguments);
        ASSERT_TRUE(p->waitForStarted(10000)) << qPrintable(tool);
    }
    static bool waitFor(const std::function<bool()>& condition, int ms = 20000) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) {
            if (condition()) return true;
            QThread::msleep(50);
        }
        return false;
    }

    // The window that has the focus, and where its contents are on the screen.
    Geometry active() {
        Geometry g;
        const Run r = run("xdotool", {"getactivewindow", "getwindowgeometry", "--shell"});
        if (r.exitCode != 0) return g;
        auto value = [&](const char* name) {
            const QRegularExpression line(QStringLiteral("^%1=(\\d+)$").arg(QLatin1String(name)),
                                          QRegularExpression::MultilineOption);
            return line.match(r.out).captured(1).toULong();
        };
        g.window = value("WINDOW");
        g.width = int(value("WIDTH"));
        g.height = int(value("HEIGHT"));
        // Where the contents stand on the screen (the frame's title bar is above them).
        const QString info = run("xwininfo", {"-id", QString::number(g.window)}).out;
        auto absolute = [&](const char* axis) {
            const QRegularExpression line(QStringLiteral("Absolute upper-left %1:\\s+(-?\\d+)").arg(QLatin1String(axis)));
            return line.match(info).captured(1).toInt();
        };
        g.x = absolute("X");
        g.y = absolute("Y");
        return g;
    }
    QString property(unsigned long window, const char* name) {
        return run("xprop", {"-id", QString::number(window), name}).out;
    }
    void key(const QString& keys) { run("xdotool", {"key", "--clearmodifiers", keys}); }

    QTemporaryDir root;
    QString display;
    QProcessEnvironment environment;
    std::unique_ptr<QProcess> xserver, windowManager, program;
};

TEST_F(WindowManagerDesktop, WindowsShownMaximisedFillTheScreenAboveTheMainWindow) {
    start(program, KORVEL_PROGRAM, {}, root.path() + "/shop");
    // A new shop: the main window comes first, without a login.
    Geometry main;
    ASSERT_TRUE(waitFor([&] { return (main = active()).window != 0 && main.width > 0; })) << "no main window";

    struct Opened {
        const char* keys;
        const char* window;
    };
    const std::vector<Opened> windows = {
        {"F4", "採購貨品列表"},   {"F5", "存貨更正列表"}, {"F6", "客戶列表"},
        {"F7", "供應商列表"},     {"F8", "貨品列表"},       {"F9", "員工列表"},     {"F10", "報表"},
        {"ctrl+e", "雜項支出列表"}, {"ctrl+h", "現金管理列表"}, {"ctrl+r", "退貨列表"}, {"ctrl+q", "報價單列表"},
    };
    for (const Opened& w : windows) {
        SCOPED_TRACE(w.window);
        key(w.keys);
        Geometry g;
        // Maximised by the window manager: as wide as the screen, as high as it less the
        // title bar.
        const bool filled = waitFor(
            [&] {
                g = active();
                return g.window != 0 && g.window != main.window && g.width == screenWidth &&
                       g.height > screenHeight - 60;
            },
            10000);
        EXPECT_TRUE(filled) << "the window stands at " << g.x << "," << g.y << " " << g.width << "x" << g.height;
        if (g.window == 0 || g.window == main.window) continue;
        EXPECT_TRUE(property(g.window, "WM_NAME").contains(QString::fromUtf8(w.window)))
            << qPrintable(property(g.window, "WM_NAME"));
        // Above the main window, even once the main window is raised, and the user may
        // maximise it again after restoring it.
        EXPECT_TRUE(property(g.window, "_NET_WM_ALLOWED_ACTIONS").contains("_NET_WM_ACTION_MAXIMIZE_HORZ"));
        run("xdotool", {"windowactivate", QString::number(main.window)});
        run("xdotool", {"windowraise", QString::number(main.window)});
        QThread::msleep(300);
        const QString stacking = run("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"}).out.trimmed();
        EXPECT_TRUE(stacking.endsWith(QStringLiteral("0x%1").arg(g.window, 0, 16))) << qPrintable(stacking);
        // A double click on the title bar restores it, another maximises it again.
        auto doubleClickTitle = [&] {
            run("xdotool", {"mousemove", QString::number(g.x + g.width / 2), QString::number(std::max(g.y - 8, 1)),
                            "click", "--repeat", "2", "--delay", "60", "1"});
        };
        doubleClickTitle();
        Geometry restored;
        EXPECT_TRUE(waitFor([&] { return (restored = active()).width < screenWidth; }, 5000)) << "not restored";
        g.x = restored.x;
        g.y = restored.y;
        g.width = restored.width;
        doubleClickTitle();
        EXPECT_TRUE(waitFor([&] { return active().width == screenWidth; }, 5000)) << "not maximised again";
        key("Escape");
        EXPECT_TRUE(waitFor([&] { return active().window == main.window; }, 10000)) << "not closed";
    }
}

}  // namespace
