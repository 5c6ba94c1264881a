// The online service's times (online area). The service keeps UTC; the shop reads and types
// local dates. Conversions follow the shop's time zone with its real rules (half-hour zones,
// summer time), not a whole-hour offset.
#pragma once

#include <QDate>
#include <QTimeZone>
#include <string>

// The shop's time zone: the system's.
QTimeZone shopTimeZone();
// The local date of a service time "YYYY-MM-DDThh:mm:ss..." (the time of day taken only when
// it has that form, else midnight); null for a text that holds no date.
QDate localDateOfServiceTime(const std::string& serviceTime, const QTimeZone& zone = shopTimeZone());
// The service time of the last moment of a local day (23:59:59), as "YYYY-MM-DDThh:mm:ssZ".
std::string serviceEndOfDay(const QDate& day, const QTimeZone& zone = shopTimeZone());
