// Detached program starts through QProcess (see programs.h).
#include "programs.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <atomic>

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
