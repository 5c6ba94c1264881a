// The reports of the report window, each a definition for the runner (reports layer).
// Later reports join this list; the window's handlers pick one and run it.
#pragma once

#include "reportrunner.h"

// Kinds of the report window (TReportForm::reportKind).
namespace reportKinds {
constexpr int nothingShown = 2;
constexpr int saleDetail = 13;
}  // namespace reportKinds

// "銷售詳表": every sale of the range with its lines, profit, open delivery and, when the
// user wants them, its returns; then the sale categories and the grand totals. Sorted by
// time, or by employee and then time.
ReportDefinition saleDetailReport(const QString& title, bool byEmployee);
