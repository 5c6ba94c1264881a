// The report window's report code run over the engine store's database (bench layer): the
// real definitions, runner and grid, with a host that answers yes and times the pauses
// between progress steps. Built only with the report layer.
#pragma once

#include "shopstore.h"

class dbDatabase;

namespace shopbench {

// The program's number texts, for the other stores' rows.
ReportTexts programTexts();

// Makes the program's application object once, with the program's fonts, on the offscreen
// platform unless another one is chosen: the report code measures its figures with those
// fonts to widen its columns, and the back office's windows need one too. The bench must
// run without a display, so it never depends on DISPLAY or QT_QPA_PLATFORM.
void makeApplication();

ReportResult engineSaleDetail(dbDatabase& db, Stamp from, Stamp to);
ReportResult engineProductSales(dbDatabase& db, Stamp from, Stamp to);
// The income statement "收支報表" and the sale receipts "銷售收款" of the report window; only
// the rows and the longest pause are filled in.
ReportResult engineIncomeStatement(dbDatabase& db, Stamp from, Stamp to);
ReportResult engineSaleReceipts(dbDatabase& db, Stamp from, Stamp to);
// The drawer balance at a past moment as the brief and the income statement compute it, on
// the runner with their progress; amount holds the balance.
ReportResult engineDrawerBalance(dbDatabase& db, Stamp at);

}  // namespace shopbench
