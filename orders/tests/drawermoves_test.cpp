// Expenses and cash records moving the drawer balance: the share each kind carries and that
// insert, change and delete move exactly that share.
#include "../../pos/tests/salefixture.h"

#include "drawermoves.h"

namespace {

class DrawerMoves : public saleTest::SaleShop {
  protected:
    void setBalance(double value) {
        dbCursor<Config> config(dbAnyCursor::dbCursorForUpdate);
        ASSERT_GT(config.select(), 0);
        config.get()->cash = value;
        config.update();
    }
    Expense expense(int32_t id, float cost, bool cash) {
        Expense e;
        e.id = id;
        e.cost = cost;
        e.cash = cash;
        e.name = texts.add("文具");
        return e;
    }
    Cash cashOf(double amount) {
        Cash c;
        c.amount = amount;
        c.remark = texts.add("找零");
        return c;
    }
};

TEST(CashShare, RoundsToCentsHalfUpAsShown) {
    struct Case {
        double amount, share;
    } cases[] = {{10.125, 10.13}, {-10.125, -10.13}, {30.125, 30.13}, {0.004, 0},
                 {2.675, 2.67} /* stored just below */, {-50, -50}, {1e9, 1e9}};
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(cashDrawerShare(c.amount), c.share) << c.amount;
    EXPECT_EQ(cashDrawerShare(std::nan("")), 0);
}

TEST_F(DrawerMoves, ExpenseMovesByItsStoredCost) {
    // Each step from a balance of 100: what it does and the balance and drawer after it.
    setBalance(100);
    dbReference<Expense> ref;
    EXPECT_TRUE(insertExpense(expense(1, 50, true), &ref));
    EXPECT_DOUBLE_EQ(drawerBalance(), 50);

    struct Step {
        const char* what;
        Expense changed;
        double balance;
        bool drawer;
    } steps[] = {
        {"50 -> 80", expense(1, 80, true), 20, true},
        {"remark only", [&] { auto e = expense(1, 80, true); e.name = texts.add("郵票"); return e; }(), 20,
         false},
        {"unticked cash", expense(1, 80, false), 100, true},
        {"non-cash amount", expense(1, 500, false), 100, false},
        {"cash again", expense(1, 50, true), 50, true},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(changeExpense(ref, s.changed), s.drawer) << s.what;
        EXPECT_DOUBLE_EQ(drawerBalance(), s.balance) << s.what;
    }
    EXPECT_TRUE(deleteExpense(ref));
    EXPECT_DOUBLE_EQ(drawerBalance(), 100);
    EXPECT_EQ(saleTest::countOf<Expense>(), 0);

    EXPECT_FALSE(insertExpense(expense(2, 30, false), &ref));
    EXPECT_DOUBLE_EQ(drawerBalance(), 100);
    EXPECT_FALSE(deleteExpense(ref));
    EXPECT_DOUBLE_EQ(drawerBalance(), 100);
}

TEST_F(DrawerMoves, ExpenseNumbers) {
    EXPECT_EQ(nextExpenseNumber(), 1);
    dbReference<Expense> seven;
    for (int32_t n : {3, 7, 5}) insertExpense(expense(n, 1, false), n == 7 ? &seven : nullptr);
    EXPECT_EQ(nextExpenseNumber(), 8);
    EXPECT_TRUE(expenseNumberTaken(5));
    EXPECT_FALSE(expenseNumberTaken(4));
    EXPECT_FALSE(expenseNumberTaken(7, seven));  // its own number, on a change
    EXPECT_TRUE(expenseNumberTaken(7));
    // No number past the largest int4: the highest comes back, taken, for the user to change.
    insertExpense(expense(std::numeric_limits<int32_t>::max(), 1, false));
    EXPECT_EQ(nextExpenseNumber(), std::numeric_limits<int32_t>::max());
}

TEST_F(DrawerMoves, CashMovesByItsAmountInCents) {
    setBalance(0);
    const auto first = insertCash(cashOf(10.125));
    EXPECT_DOUBLE_EQ(drawerBalance(), 10.13);
    {
        dbCursor<Cash> records;
        EXPECT_DOUBLE_EQ(records.at(first)->amount, 10.125);  // the record keeps what was typed
    }
    deleteCash(first);
    EXPECT_DOUBLE_EQ(drawerBalance(), 0);

    setBalance(100);
    const auto ref = insertCash(cashOf(30));
    EXPECT_DOUBLE_EQ(drawerBalance(), 130);
    setBalance(100);  // as if the drawer had been counted since
    changeCash(ref, cashOf(30.125));
    EXPECT_DOUBLE_EQ(drawerBalance(), 100.13);
    deleteCash(ref);
    EXPECT_DOUBLE_EQ(drawerBalance(), 70);

    // A balance with more than cents is never rounded in place.
    setBalance(0.004);
    insertCash(cashOf(-50));
    EXPECT_DOUBLE_EQ(drawerBalance(), -49.996);
}

// A mixed run of both kinds ends at the start plus the shares of the records still stored.
TEST_F(DrawerMoves, BalanceIsStartPlusSharesOfStoredRecords) {
    for (int decimals : {0, 2}) {
        decimalLength = decimals;
        setBalance(123.456);
        std::vector<dbReference<Expense>> expenses;
        std::vector<dbReference<Cash>> cash;
        for (int i = 0; i < 12; ++i) {
            dbReference<Expense> e;
            insertExpense(expense(100 * decimals + i, 10.1f * float(i) + 0.333f, i % 3 != 0), &e);
            expenses.push_back(e);
            cash.push_back(insertCash(cashOf(i % 2 ? 7.005 * i : -3.3349 * i)));
        }
        for (int i = 0; i < 12; i += 2) {
            changeExpense(expenses[i], expense(100 * decimals + i, 1.115f * float(i), i % 4 == 0));
            changeCash(cash[i], cashOf(0.125 * i + 0.001));
        }
        for (int i = 0; i < 12; i += 3) {
            deleteExpense(expenses[i]);
            deleteCash(cash[i]);
        }
        double expected = 123.456;
        dbCursor<Expense> es;
        if (es.select() > 0)
            for (Expense* e = es.first(); e; e = es.next()) expected -= expenseDrawerShare(*e);
        dbCursor<Cash> cs;
        if (cs.select() > 0)
            for (Cash* c = cs.first(); c; c = cs.next()) expected += cashDrawerShare(c->amount);
        EXPECT_NEAR(drawerBalance(), expected, 1e-9) << "decimals " << decimals;
        for (auto ref : expenses)
            if (dbIsLiveRecordOf(ref)) deleteExpense(ref);
        for (auto ref : cash)
            if (dbIsLiveRecordOf(ref)) deleteCash(ref);
        EXPECT_NEAR(drawerBalance(), 123.456, 1e-9) << "decimals " << decimals;
    }
}

}  // namespace
