// The program's log (see programlog.h).
#include "programlog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

// With XDG_STATE_HOME unset or empty and a home of /home/a, the path is
// /home/a/.local/state/korvel/korvel.log.
QString programLogPath() {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty()) state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/korvel/korvel.log");
}

void writeProgramLog(const QString& line) {
    const QByteArray text = (QDateTime::currentDateTime().toString(QStringLiteral(
                                 "yyyy-MM-dd HH:mm:ss ")) +
                             line + QLatin1Char('\n'))
                                .toUtf8();
    // The line goes to standard error first, so it still shows when the folder cannot be made or
    // the file not opened. A failed open is passed over silently.
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    const QString path = programLogPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::Append | QIODevice::WriteOnly)) file.write(text);
}
