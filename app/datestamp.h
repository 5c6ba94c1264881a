// Dates of the records from the platform clock (application shell). A record's date is a
// zenkaTDateTime stamp, days since 1899-12-30 with the time of day as the fraction; the
// program's clock is the platform environment's, so that tests can fix it.
#pragma once

#include <QDateTime>

#include "datetime.h"

// The stamp of a local date and time, to the millisecond.
zenkaTDateTime stampOf(const QDateTime& moment);
// The stamp of a date at 00:00.
zenkaTDateTime stampOf(const QDate& day);
// The local date and time of a stamp, to the millisecond (never past 23:59:59.999 of its day).
QDateTime momentOf(const zenkaTDateTime& stamp);

// Now and today at 00:00, by the clock of environment().
zenkaTDateTime currentDateTime();
zenkaTDateTime currentDate();
