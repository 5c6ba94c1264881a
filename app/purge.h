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
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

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

// A purge of the records of kind below cutoff with what goes with them, done a step at a time
// inside the open transaction, so that a window repaints and takes its cancel key between
// steps; the caller commits once at the end (all of it, or, rolled back, none). Line
// references that no longer name a record of the line's table are skipped, also when their id
// has been given to a record of another table. Each table is read once: the returns and the
// purchase orders of the sales that go are found through the set of those sales' ids.
// Nothing may write to the database between two steps (the sets and lists a run made would
// no longer hold); a rollback ends the run.
class PurgeRun {
  public:
    PurgeRun(int kind, double cutoff);
    // The run of these records of kind (ids, in this order) in place of those below a cutoff.
    PurgeRun(int kind, std::vector<uint32_t> records);
    ~PurgeRun();
    PurgeRun(const PurgeRun&) = delete;
    PurgeRun& operator=(const PurgeRun&) = delete;

    // Works for about budget (at least one record); true once everything is removed.
    bool step(std::chrono::microseconds budget);
    bool finished() const;
    // Progress: units of work done of the total known so far (0 of 0 until the records that go
    // are selected).
    int done() const;
    int total() const;
    // The records of kind removed so far.
    int removed() const;

  private:
    struct State;
    std::unique_ptr<State> m;
};

// Runs run to its end a step of about step at a time, calling between() after each step that
// leaves work to do; between() returns false to stop the run. True when the run finished
// (nothing is committed either way).
bool runPurgeInSteps(PurgeRun& run, std::chrono::microseconds step, const std::function<bool()>& between);

// Commits the open transaction (a purge run to its end) a step of about step at a time,
// calling between() after each step that leaves work to do, so that the window repaints while
// a commit of hundreds of megabytes goes to the disk. It is one commit, all or nothing; it
// cannot be stopped once begun. Nothing may write to the database in between().
class dbDatabase;
void commitInSteps(dbDatabase& db, std::chrono::microseconds step, const std::function<void()>& between);

// The whole purge in one go (a PurgeRun run to its end), inside the open transaction (the
// caller commits). Returns the number of records of kind removed.
int purgeRecords(int kind, double cutoff);
// The same for these records of kind (ids, in this order) in place of those below a cutoff,
// removed with what goes with them as a purge removes them: the sales a product delete takes.
int purgeRecords(int kind, std::vector<uint32_t> records);
