// The system's environment: the real clock, QDesktopServices, QProcess, exit and the memory
// left (platform layer).
#include "ui/environment.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStorageInfo>
#include <QUrl>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

// Built on first use; addExitHook appends to it and runExitHooks empties it.
std::vector<std::function<void()>>& exitHooks() {
    static std::vector<std::function<void()>> hooks;
    return hooks;
}

// The list is swapped out before any hook runs, so each hook runs once: a second call, or an
// exitProcess reached from inside a hook, finds the list empty. Hooks added in the order A, B, C
// run C, B, A.
void runExitHooks() {
    std::vector<std::function<void()>> hooks;
    std::swap(hooks, exitHooks());
    for (auto hook = hooks.rbegin(); hook != hooks.rend(); ++hook) {
        try {
            (*hook)();
        } catch (...) {
            // The process ends anyway; what the other hooks release matters more.
        }
    }
}

}  // namespace

// bytesAvailable counts what this user may write on the volume holding folder, which can be less
// than that volume's free bytes.
qint64 Environment::freeDiskSpace(const QString& folder) {
    return QStorageInfo(folder).bytesAvailable();
}

void Environment::beep() { QApplication::beep(); }

namespace {

class SystemEnvironment : public Environment {
  public:
    QDateTime now() override { return QDateTime::currentDateTime(); }

    bool open(const QString& fileOrAddress) override {
        // Only these prefixes are addresses; anything else, a relative name included, is a local
        // file.
        static const QStringList schemes{"http:", "https:", "mailto:"};
        for (const QString& scheme : schemes) {
            if (fileOrAddress.startsWith(scheme, Qt::CaseInsensitive)) {
                return QDesktopServices::openUrl(QUrl(fileOrAddress));
            }
        }
        // A relative name is made absolute against the process's current folder before it becomes
        // a file URL.
        return QDesktopServices::openUrl(
            QUrl::fromLocalFile(QFileInfo(fileOrAddress).absoluteFilePath()));
    }

    int runAndWait(const QString& program, const QStringList& arguments,
                   const QString& workingFolder) override {
        QProcess process;
        if (!workingFolder.isEmpty()) process.setWorkingDirectory(workingFolder);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(program, arguments);
        // A timeout of -1 waits without a limit, holding the caller's thread until the program
        // ends.
        if (!process.waitForStarted(-1)) return -1;
        process.waitForFinished(-1);
        if (process.exitStatus() != QProcess::NormalExit) return -1;
        return process.exitCode();
    }

    // MemAvailable is given in kB: "MemAvailable:   2048000 kB" simplifies and splits into three
    // parts, and 2048000 * 1024 gives 2097152000 bytes.
    quint64 availableMemory() override {
        QFile info(QStringLiteral("/proc/meminfo"));
        if (info.open(QIODevice::ReadOnly)) {
            while (!info.atEnd()) {
                const QByteArray line = info.readLine();
                if (!line.startsWith("MemAvailable:")) continue;
                const QList<QByteArray> parts = line.simplified().split(' ');
                if (parts.size() >= 2) return parts[1].toULongLong() * 1024;
            }
        }
        // Unknown: no limit of the program's own.
        return ~quint64(0);
    }

    void exitProcess(int exitCode) override {
        // Hooks run while static objects still exist, before std::exit destroys them; the flush
        // writes out C output the hooks left buffered.
        runExitHooks();
        std::fflush(nullptr);
        std::exit(exitCode);
    }
};

SystemEnvironment systemEnvironment;
Environment* installedEnvironment = nullptr;

}  // namespace

Environment& environment() {
    return installedEnvironment ? *installedEnvironment : systemEnvironment;
}

void setEnvironment(Environment* environment) { installedEnvironment = environment; }

void addExitHook(std::function<void()> hook) { exitHooks().push_back(std::move(hook)); }
