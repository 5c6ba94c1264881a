// A desktop of the test's own where keys go through a real input method, as a Traditional
// Chinese shop's do: the private desktop of privatedesktop.h (an X server on a free display,
// a private session bus, its own home and configuration) and an input method daemon on that
// bus with chewing switched on in Chinese mode: ibus with ibus-chewing, or fcitx5 with
// fcitx5-chewing. A program started with environment() shows its windows there through Qt's
// xcb platform and that input method's Qt plugin; typeKeys() presses keys at the X level, as
// a keyboard or a keyboard-wedge scanner does, so they reach the program through the input
// method.
#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include "privatedesktop.h"

class PrivateInputMethod : public PrivateDesktop {
  public:
    enum Kind { ibus, fcitx5 };

    explicit PrivateInputMethod(Kind kind) : kind(kind) {}

    // Starts the desktop and the input method; false, with failure() saying why, where it
    // cannot run here (unavailable() when something is not installed).
    bool start() {
        const bool isIbus = kind == ibus;
        if (!need(isIbus ? QStringList{"ibus-daemon", "ibus"} : QStringList{"fcitx5", "fcitx5-remote", "dbus-send"},
                  {isIbus ? QStringLiteral("/usr/share/ibus/component/chewing.xml")
                          : QStringLiteral("/usr/share/fcitx5/inputmethod/chewing.conf"),
                   pluginPath()}))
            return false;
        return PrivateDesktop::start() && startDaemon();
    }

    QString name() const { return kind == ibus ? QStringLiteral("ibus") : QStringLiteral("fcitx5"); }

    // The environment of a Qt program typing through the input method on this desktop.
    QProcessEnvironment environment() const override {
        QProcessEnvironment e = PrivateDesktop::environment();
        e.insert("QT_IM_MODULE", kind == ibus ? "ibus" : "fcitx");
        return e;
    }

    // For the program on the desktop (its environment is environment()): presses the keys of
    // text one after the other at the X level, delayMs apart (a keyboard-wedge scanner types a
    // character every few milliseconds), into the window that has the focus; "\n" is the
    // Return key. Waits until all were sent.
    static bool typeKeys(const QString& text, int delayMs = 8) {
        return ran(QProcessEnvironment::systemEnvironment(), "xdotool",
                   QStringList{"key", "--delay", QString::number(delayMs)} + keysOf(text));
    }

    // For the program on the desktop: presses the keys named (X key names: F4, Escape) one
    // after the other at the X level, into the window that has the focus. Waits until all were
    // sent.
    static bool pressKeys(const QStringList& names) {
        return ran(QProcessEnvironment::systemEnvironment(), "xdotool", QStringList{"key"} + names);
    }

    // For the program on the desktop: gives the X input focus to window (an X window id).
    static bool focus(quint64 window) {
        return ran(QProcessEnvironment::systemEnvironment(), "xdotool",
                   {"windowfocus", "--sync", QString::number(window)});
    }

    // For the program on the desktop: a click of the left button at a point of the screen,
    // made at the X level as the mouse makes it. Waits until it was sent. (No --sync: it
    // waits for ever for a move to where the pointer already is.)
    static bool clickAt(int x, int y) {
        return ran(QProcessEnvironment::systemEnvironment(), "xdotool",
                   {"mousemove", QString::number(x), QString::number(y), "click", "1"});
    }

  private:
    bool startDaemon() {
        // The daemon answers a tool through the bus; each question may take a while on a
        // busy machine.
        constexpr int questionMs = 20000;
        QString said;
        auto answers = [&](const QString& tool, const QStringList& arguments) {
            bool ok = false;
            said = run(tool, arguments, &ok, questionMs);
            return ok;
        };
        if (kind == ibus) {
            QProcess& daemon = launch("ibus-daemon", {"--panel=disable", "--xim=false"});
            // Chewing as the engine, in its Chinese mode (its default), once the daemon answers.
            if (!waitForDaemon(daemon, [&] { return answers("ibus", {"engine", "chewing"}); }))
                return fail("ibus-daemon did not take the chewing engine: " + failure() + "\nibus said: " + said);
        } else {
            const QString config = env.value("XDG_CONFIG_HOME") + "/fcitx5";
            QDir().mkpath(config);
            // One group, chewing its input method, active in every window from the start.
            writeFile(config + "/profile",
                      "[Groups/0]\nName=Default\nDefault Layout=us\nDefaultIM=chewing\n\n"
                      "[Groups/0/Items/0]\nName=keyboard-us\nLayout=\n\n"
                      "[Groups/0/Items/1]\nName=chewing\nLayout=\n\n[GroupOrder]\n0=Default\n");
            writeFile(config + "/config", "[Behavior]\nActiveByDefault=True\nShareInputState=All\n");
            QProcess& daemon = launch("fcitx5", {"--disable=all", "--enable=chewing,dbus,dbusfrontend,keyboard"});
            // Its name can be started on demand: asked before the daemon above holds it,
            // fcitx5-remote has the bus start a second fcitx5, with every addon and none of the
            // settings above, and the two race for the name. It is asked once the name is held.
            auto nameHeld = [&] {
                return run("dbus-send", {"--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                         "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                                         "string:org.fcitx.Fcitx5"})
                    .contains(QLatin1String("boolean true"));
            };
            if (!waitForDaemon(daemon, [&] {
                    return nameHeld() && answers("fcitx5-remote", {"-n"}) && said.trimmed() == "chewing";
                }))
                return fail("fcitx5 did not take the chewing input method: " + failure() +
                            "\nfcitx5-remote said: " + said);
        }
        return true;
    }

    QString pluginPath() const {
        const QString folder = QStringLiteral("/usr/lib/x86_64-linux-gnu/qt6/plugins/platforminputcontexts/");
        return folder + (kind == ibus ? "libibusplatforminputcontextplugin.so" : "libfcitx5platforminputcontextplugin.so");
    }

    static QStringList keysOf(const QString& text) {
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
        return keys;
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

    static bool ran(const QProcessEnvironment& environment, const QString& program, const QStringList& arguments) {
        QProcess p;
        p.setProcessEnvironment(environment);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, arguments);
        const bool done = p.waitForFinished(20000);
        if (!done) {
            p.kill();
            p.waitForFinished(2000);
        }
        return done && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    static void writeFile(const QString& path, const QByteArray& text) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(text);
    }

    Kind kind;
};
