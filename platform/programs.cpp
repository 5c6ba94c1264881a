// Program starts through QProcess (see programs.h).
#include "programs.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <atomic>

bool ProgramLauncher::runAndWait(const std::string& program, const std::string& workingFolder,
                                 std::string& error) {
    QProcess process;
    process.setWorkingDirectory(QString::fromStdString(workingFolder));
    process.setProgram(QString::fromStdString(program));
    process.start();
    if (!process.waitForStarted(-1)) {
        error = process.errorString().toStdString();
        return false;
    }
    process.waitForFinished(-1);
    return true;
}

namespace {

class SystemLauncher : public ProgramLauncher {
  public:
    bool startDetached(const std::string& program, const std::string& workingFolder) override {
        // QProcess reports an exec failure (no such file, no permission, not a program) as a
        // failed start, so a drawer program that cannot run is noticed here.
        return QProcess::startDetached(QString::fromStdString(program), QStringList(),
                                       QString::fromStdString(workingFolder));
    }
};

SystemLauncher systemLauncher;
std::atomic<ProgramLauncher*> installed{nullptr};

}  // namespace

ProgramLauncher& programLauncher() {
    ProgramLauncher* launcher = installed.load();
    return launcher ? *launcher : systemLauncher;
}

void setProgramLauncher(ProgramLauncher* launcher) { installed.store(launcher); }
