// The records of a new database (application shell): the shop record Config, the options
// Setting, the default roll-paper and A4 receipt layouts, the purchase categories and the sale
// category that a shop needs before anything else can be entered.
//
// Start-up, in the login window's constructor, runs in this order (the window parts are the
// login window's own):
//   1. allow stored columns the record classes no longer describe to be dropped, and open
//      the database ("資料庫開啟錯誤." and exit code 1 on failure);
//   2. writeFirstRunRecords (here): on a database without a Config record, insert the records
//      below, commit, and open help/index.htm under the base folder when it exists;
//   3. runDataMigrations (migrations.h): brings Config.version up to currentDataVersion inside
//      the open transaction, without committing;
//   4. the window: shop-name banner from Config.regName, cashPrinterIndex from
//      Setting.cashPrinter, the settings window and its daily backup, the main window with
//      every right when no employee exists, then the commit that makes step 3 durable.
#pragma once

#include "zenka.h"

// When db holds no Config record: inserts Config (data version firstRunDataVersion), Setting
// (document numbers from the current year of the platform clock), the default
// POSReceiptSetup and ReceiptSetup (printer: the system's default printer), the purchase
// categories "現金" and "應付" and the sale category "現金", commits, and opens
// <baseFolder>/help/index.htm through the platform environment when that file exists.
// The layouts name no printer (-1) when the system has none or its list cannot be read; any
// other failure throws before the commit, and the rollback of the top-level handler leaves
// the database without a Config record, so the next start writes everything again. Returns
// true when the records were written (a new database), false when Config already existed
// (nothing is written or committed then).
// REQUIRES: db is open and every table of the model is registered.
bool writeFirstRunRecords(zenkaDatabase& db);
