// The drawer balance of a past moment (orders layer, no windows). The stored balance
// Config.cash is kept by the drawer moves of the sales, returns, purchase orders, expenses,
// cash records and delivery completions as they happen; a balance of the past is that stored
// balance with every movement dated after the moment undone. The movements are read here from
// the stored records, each by the same share its own move took, so the reports that show past
// balances (the income statement's cash flow, the daily sales brief) agree with the drawer:
//   - a sale not voided, of a cash sale category: its deposit when it has a delivery note,
//     else the amount of its stored lines, dated by the sale;
//   - every sale return: its refund, paid out, dated by the return;
//   - a purchase order not voided, of a cash purchase category: its ordered amount, paid out;
//   - an expense paid in cash: its cost, paid out;
//   - every cash record: its amount rounded to cents, signed;
//   - the completion of a delivery of a cash delivery category whose sale is not voided: its
//     balance, dated by the completion.
// Each kind is read by selections of its table by date alone, through its date index, a few
// months at a time so that the window takes its steps even over years; the other conditions
// are tested on the records read: the cost is in proportion to the documents of the span,
// never to the history before it.
//
// What a past balance leaves out: the stored records keep no moment of a void, a change or a
// removal (the purge's included), nor of a balance typed in by hand, so a past balance shows
// the drawer as if every document had always stood as it stands now: a sale or purchase order
// voided later is not in it, an expense, return or cash record changed later counts at its own
// date with its amount of now, and a removed document counts nowhere.
#pragma once

// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typedcursor.h"

// The movements of a span of time by kind, each as the amount that moved (positive): what
// came in and what went out; cash records signed as they moved the drawer.
struct DrawerMoves {
    double cashSales = 0;      // in
    double deliveryCash = 0;   // in
    double returns = 0;        // out
    double cashPurchases = 0;  // out
    double cashExpenses = 0;   // out
    double cashRecords = 0;    // signed
    bool anyReturn = false;    // a return dated in the span, whatever its amount
    bool anyDelivery = false;  // a delivery completed in the span whose balance counts

    // What the drawer gained over the span.
    double net() const {
        return cashSales + deliveryCash - returns - cashPurchases - cashExpenses + cashRecords;
    }
};

#include <functional>

// Called as the records are read: done of total records of the pass under way (one pass per
// kind), done 0 at the start of each pass. A report's run stops the reading by throwing from
// it.
using DrawerProgress = std::function<void(int done, int total)>;

// The progress of a report's run (its tick and tickNow) for the passes: the start of each pass
// reaches the window at once, so that even a short pass shows its progress and takes Esc; the
// records within a pass as the run paces its loops.
template <class Run>
DrawerProgress progressOfRun(Run& run) {
    return [&run](int done, int total) {
        if (done == 0)
            run.tickNow(done, total);
        else
            run.tick(done, total);
    };
}

// The movements dated from from to to, both included.
DrawerMoves drawerMovesBetween(const zenkaTDateTime& from, const zenkaTDateTime& to,
                               const DrawerProgress& progress = {});
// The movements dated strictly after moment.
DrawerMoves drawerMovesAfter(const zenkaTDateTime& moment, const DrawerProgress& progress = {});
// The drawer balance as it stood at moment (movements at moment itself counted): the stored
// balance less every movement dated after it.
double drawerBalanceAt(const zenkaTDateTime& moment, const DrawerProgress& progress = {});
