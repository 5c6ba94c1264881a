// The program started as the user starts it, in a user session of the test's own (platform test
// kit): a second copy, or a first one, whose single-instance rule keeps its lock and socket in
// the session's runtime folder.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

// Starts program in folder, without a display, with runtimeFolder as its session's runtime
// folder; what it writes on its error stream goes to the test's.
inline void startInSession(QProcess& process, const QString& program, const QString& runtimeFolder,
                           const QString& folder) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_RUNTIME_DIR", runtimeFolder);
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, {});
}
