// The clock, the shell's "open", running an outside program and waiting for it, ending the
// process and the bell (platform layer). Windows reach them only through environment(), so
// tests install a fake (platform/testkit) that fixes the time and records what was opened,
// run and ended and how often the bell rang.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>

class Environment {
  public:
    virtual ~Environment() = default;

    virtual QDateTime now() = 0;
    QDate today() { return now().date(); }

    // Opens a file with the program the desktop associates with it (help pages, exported
    // files), or a web address (http:, https:, mailto:). False when nothing could open it.
    virtual bool open(const QString& fileOrAddress) = 0;

    // Runs program with arguments in workingFolder (empty: the current folder) and waits
    // until it ends. Returns its exit code; -1 when it could not start or did not exit
    // normally.
    virtual int runAndWait(const QString& program, const QStringList& arguments,
                           const QString& workingFolder = {}) = 0;

    // Ends the process with exitCode. The system's never returns, and runs the exit hooks
    // first; a test's fake throws.
    virtual void exitProcess(int exitCode) = 0;
    // The memory the system can still give the program, in bytes, the page cache it would
    // drop counted in: what a long report may take before it should not be made.
    virtual quint64 availableMemory() = 0;
    // The bytes the program may still write on the file system that holds folder.
    virtual qint64 freeDiskSpace(const QString& folder);
    // The bell: a key the user pressed was not taken.
    virtual void beep();
};

// The environment in use: the system's unless a test installed another. nullptr restores
// the system's; the caller keeps ownership of what it installs.
Environment& environment();
void setEnvironment(Environment* environment);

// Work that must be done before the system's exitProcess ends the process: the program closes
// its shop file there, so that what it held is released before the process goes (and before
// the static objects it uses are destroyed). Hooks run last registered first, once; a hook
// that throws does not keep the others from running.
void addExitHook(std::function<void()> hook);
