// The purge of old records (application layer): purchase orders, sales, stock corrections,
// expenses and cash movements dated up to a chosen day, one kind at a time, so that the
// database file stays small. The settings window's tab "清除" shows the counts and runs it.
//
// A record goes when its transDate stamp is below the cutoff, the start of the day after the
// chosen one: the whole chosen day goes, its last second with every millisecond of it, the
// next day stays from 00:00, and a record without a date (stamp -1) always goes. Removing records goes through the engine's removes, which keep the indexes
// and the inverse references; nothing else changes (stock, points, the drawer balance and
// the document numbers keep their values).
#pragma once

#include <QDate>
#include <QString>

// The kinds in the order of the grid's rows (row = kind).
enum PurgeKind {
    purgePurchases = 1,  // "採購記錄": PurchaseOrder with its PurchaseItem lines
    purgeSales = 2,      // "銷售記錄": SaleOrder with its lines, its returns and their lines;
                         // the purchase orders made from it keep going with `so` null
    purgeStock = 3,      // "存貨更正記錄": Stock
    purgeExpenses = 4,   // "雜項支出記錄": Expense
    purgeCash = 5,       // "現金管理記錄": Cash
};
constexpr int purgeKindCount = 5;

// The grid label of kind.
QString purgeLabel(int kind);

// The cutoff of day: the stamp of the next day at 00:00.
double purgeCutoff(const QDate& day);

struct PurgeCount {
    int remaining = 0;  // records dated after the cutoff
    int purged = 0;     // records a purge would remove
};

// Counts the records of kind on either side of cutoff, inside the open transaction.
PurgeCount countPurge(int kind, double cutoff);

// Removes the records of kind below cutoff with what goes with them, inside the open
// transaction (the caller commits). Line references that no longer name a record of the
// line's table are skipped, also when their id has been given to a record of another table. Returns the number of records of kind removed.
int purgeRecords(int kind, double cutoff);
