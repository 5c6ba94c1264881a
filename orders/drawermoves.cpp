// Expenses and cash records as they move the drawer balance (see drawermoves.h).
#include "drawermoves.h"

#include <cmath>
#include <limits>

#include "globals.h"
#include "moneytext.h"

// The share is the value that the two-decimal text of amount reads back as, so inserting, changing
// and deleting a record compute the same share from the same stored amount. A NaN or infinite
// amount gives 0, so it never reaches the balance.
double cashDrawerShare(double amount) {
    if (!std::isfinite(amount)) return 0;
    return textToReal(formatReal(amount, 2));
}

// The float cost is widened to double here, and each of the drawer moves below uses this one
// share.
double expenseDrawerShare(const Expense& expense) { return expense.cash ? double(expense.cost) : 0; }

int32_t nextExpenseNumber() {
    dbCursor<Expense> expenses;
    // The records are in descending id order, so the first one selected carries the highest
    // number.
    if (expenses.select("order by id desc") == 0) return 1;
    // Past the largest int4 there is no next number: the highest is offered again, and the
    // list refuses it as taken, so the user types a free one.
    const int32_t highest = expenses.get()->id;
    return highest < std::numeric_limits<int32_t>::max() ? highest + 1 : highest;
}

bool expenseNumberTaken(int32_t number, dbReference<Expense> except) {
    int32_t bound = number;  // bound by address: lives as long as the query
    dbQuery query("id=");
    query.add(bound);
    dbCursor<Expense> expenses;
    if (expenses.select(query) == 0) return false;
    // Any record with the number other than except makes it taken, so an expense keeps its own
    // number when it is changed.
    for (Expense* e = expenses.first(); e; e = expenses.next())
        if (expenses.currentId() != except.objectId()) return true;
    return false;
}

bool insertExpense(const Expense& expense, dbReference<Expense>* stored) {
    const double share = expenseDrawerShare(expense);
    // A zero share skips the move, and the balance is moved before the record is inserted.
    if (share != 0) moveDrawerBalance(-share);
    const dbReference<Expense> ref = insert(expense);
    if (stored) *stored = ref;
    // The result follows the cash flag, not the share, so a cash expense of cost 0 still reports
    // true.
    return expense.cash;
}

bool changeExpense(dbReference<Expense> ref, const Expense& changed) {
    dbCursor<Expense> expenses(dbAnyCursor::dbCursorForUpdate);
    Expense* e = expenses.at(ref);
    // The delta is the old share less the new one: changing a cash cost of 50 to a cash cost of 80
    // gives -30, and unticking cash on 50 gives +50.
    const double delta = expenseDrawerShare(*e) - expenseDrawerShare(changed);
    const double before = moveDrawerBalance(delta);
    *e = changed;
    expenses.update();
    // moneyEqual decides the result, so a delta under a cent reports no move.
    return !moneyEqual(before, before + delta);
}

bool deleteExpense(dbReference<Expense> ref) {
    dbCursor<Expense> expenses(dbAnyCursor::dbCursorForUpdate);
    const Expense* e = expenses.at(ref);
    const double share = expenseDrawerShare(*e);
    // The flag is read while e still points at the record, before remove.
    const bool paidInCash = e->cash;
    if (share != 0) moveDrawerBalance(share);
    expenses.remove();
    return paidInCash;
}

dbReference<Cash> insertCash(const Cash& cash) {
    moveDrawerBalance(cashDrawerShare(cash.amount));
    return insert(cash);
}

void changeCash(dbReference<Cash> ref, const Cash& changed) {
    dbCursor<Cash> records(dbAnyCursor::dbCursorForUpdate);
    Cash* c = records.at(ref);
    // The balance moves by the new rounded share less the old one.
    moveDrawerBalance(cashDrawerShare(changed.amount) - cashDrawerShare(c->amount));
    *c = changed;
    records.update();
}

void deleteCash(dbReference<Cash> ref) {
    dbCursor<Cash> records(dbAnyCursor::dbCursorForUpdate);
    const Cash* c = records.at(ref);
    moveDrawerBalance(-cashDrawerShare(c->amount));
    records.remove();
}
