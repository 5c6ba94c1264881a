// Expenses and cash records as they move the drawer balance Config.cash (orders layer, no
// windows). Each stored record carries a share of the balance: an expense paid in cash takes
// out its stored cost, a cash record puts in its amount rounded to cents. Inserting adds the
// share, changing swaps the old share for the new one, deleting takes back exactly the share
// the record carries, so the balance always equals its start plus the shares of the records
// still stored. The balance itself is never rounded in place. Nothing here commits: the list
// commits the record and the balance together.
#pragma once

#include "model.h"
#include "typedcursor.h"

#include "drawerbalance.h"

#include <cstdint>

// What a cash record of amount puts into the drawer: the amount rounded to cents, half up as
// formatReal rounds it (10.125 -> 10.13). Not-finite amounts count nothing.
double cashDrawerShare(double amount);
// What an expense takes out of the drawer: its stored cost when paid in cash, else nothing.
double expenseDrawerShare(const Expense& expense);

// The number a new expense is offered: the highest stored number + 1, or 1 when there is none.
int32_t nextExpenseNumber();
// True when an expense other than except carries number.
bool expenseNumberTaken(int32_t number, dbReference<Expense> except = dbReference<Expense>());

// Stores expense and takes its share out of the drawer. True when the drawer must open (the
// balance moved).
bool insertExpense(const Expense& expense, dbReference<Expense>* stored = nullptr);
// Writes changed over the stored expense ref and swaps its share; true when the balance moved
// by a cent or more.
bool changeExpense(dbReference<Expense> ref, const Expense& changed);
// Removes the expense ref and gives its share back; true when it had one.
bool deleteExpense(dbReference<Expense> ref);

// The same for cash records; the drawer opens after every one of them, so these return
// nothing.
dbReference<Cash> insertCash(const Cash& cash);
void changeCash(dbReference<Cash> ref, const Cash& changed);
void deleteCash(dbReference<Cash> ref);
