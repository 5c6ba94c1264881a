// Dates of the records from the platform clock (application shell).
#include "datestamp.h"

#include <algorithm>
#include <cmath>

#include "ui/environment.h"

namespace {

// Day 0 of the stamps.
const QDate stampEpoch(1899, 12, 30);
constexpr double millisecondsPerDay = 86400000.0;

}  // namespace

zenkaTDateTime stampOf(const QDate& day) {
    return zenkaTDateTime(double(stampEpoch.daysTo(day)));
}

zenkaTDateTime stampOf(const QDateTime& moment) {
    return zenkaTDateTime(double(stampEpoch.daysTo(moment.date())) +
                          moment.time().msecsSinceStartOfDay() / millisecondsPerDay);
}

QDateTime momentOf(const zenkaTDateTime& stamp) {
    // floor, not truncation: a stamp of -0.25 gives day -1 and fraction 0.75 (18:00 on 1899-12-29)
    // rather than day 0.
    const double days = std::floor(stamp.stamp);
    const QDate day = stampEpoch.addDays(qint64(days));
    const int ms = int(std::llround((stamp.stamp - days) * millisecondsPerDay));
    // Rounding can give 86,400,000 ms for a fraction just under 1; the clamp keeps it at
    // 23:59:59.999 of the same day instead of wrapping to midnight.
    return QDateTime(day, QTime(0, 0).addMSecs(std::min(ms, 86399999)));
}

zenkaTDateTime currentDateTime() { return stampOf(environment().now()); }

zenkaTDateTime currentDate() { return stampOf(environment().today()); }
