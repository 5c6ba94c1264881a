// The online service's times (see servicetime.h).
#include "servicetime.h"

#include <QDateTime>
#include <QRegularExpression>

#include "onlinetesthooks.h"

QTimeZone shopTimeZone() {
    const OnlineTestHooks* hooks = onlineTestHooks();
    if (hooks && !hooks->localZone.empty()) return QTimeZone(QByteArray::fromStdString(hooks->localZone));
    return QTimeZone::systemTimeZone();
}

// The first ten characters must be a date; characters 11 to 18 count as the clock only when they
// are exactly hh:mm:ss, else midnight UTC. E.g. "2024-05-31T20:00:00Z" in Hong Kong (UTC+8) is
// 04:00 local, so 2024-06-01.
QDate localDateOfServiceTime(const std::string& serviceTime, const QTimeZone& zone) {
    const QString text = QString::fromStdString(serviceTime);
    const QDate day = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
    if (!day.isValid()) return {};
    QTime time(0, 0);
    static const QRegularExpression clock(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$"));
    const QString clockText = text.mid(11, 8);
    if (clock.match(clockText).hasMatch()) {
        const QTime read = QTime::fromString(clockText, QStringLiteral("HH:mm:ss"));
        if (read.isValid()) time = read;
    }
    return QDateTime(day, time, Qt::UTC).toTimeZone(zone).date();
}

// Local 23:59:59 converted to UTC, with "Z" appended because the format writes no zone: Hong Kong
// 2024-05-31 gives "2024-05-31T15:59:59Z".
std::string serviceEndOfDay(const QDate& day, const QTimeZone& zone) {
    const QDateTime utc = QDateTime(day, QTime(23, 59, 59), zone).toUTC();
    return utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toStdString() + "Z";
}
