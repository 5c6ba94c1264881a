// The year and month filters of the sales windows (reports layer): the years that have
// sales, and the range of a month or a year, read through the sale date's index.
#pragma once

// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typedcursor.h"
#include "zenka.h"

#include "reportrunner.h"

#include <QStringList>

// Each year with a sale that is not cancelled, oldest first, read one sale per year; the
// current year alone when there is none, so a filter always has a year to use.
QStringList saleYears();

// From 00:00 of the first day through the last millisecond of the last day: a sale late in
// the last second still counts.
ReportRange monthRange(int year, int month);
ReportRange yearRange(int year);

// The current calendar year and month (local time, the platform clock).
int currentYear();
int currentMonth();
