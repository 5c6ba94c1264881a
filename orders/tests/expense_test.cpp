// The expense dialog and the expense list: what the dialog takes and refuses, the categories
// it keeps, and the list's numbers, drawer moves, filters, total and print header; then a
// mixed run of both drawer lists at 0 and 2 decimals.
#include "drawershop.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "cashform.h"
#include "cashlistform.h"
#include "drawermoves.h"
#include "expenseform.h"
#include "expenselistform.h"
#include "gridreport.h"
#include "mainform.h"
#include "namedrecords.h"
#include "ui/action.h"
#include "ui/stringgrid.h"
#include "ui/stringgridview.h"

namespace {

using saleTest::countOf;

// Drawer shop with one committed expense category, `stationery`. Its helpers commit after each
// insert, so forms opened later load the records.
class ExpenseShop : public DrawerShop {
  protected:
    void SetUp() override {
        DrawerShop::SetUp();
        stationery = addExpenseCategory("文具");
    }
    // Commits at once so the dialog's and the list's category combos, loaded from storage, include
    // it.
    dbReference<ExpenseCategory> addExpenseCategory(const char* name) {
        ExpenseCategory c;
        c.name = texts.add(name);
        const auto ref = insert(c);
        database.commit();
        return ref;
    }
    // A null category falls back to `stationery`. It goes through `insertExpense`, so a cash
    // expense moves the drawer balance like one saved in the dialog.
    dbReference<Expense> addExpense(int32_t id, float cost, bool cash, const QDateTime& when,
                                    const char* remark = "影印紙", dbReference<ExpenseCategory> category = {}) {
        Expense e;
        e.id = id;
        e.cost = cost;
        e.cash = cash;
        e.transDate = stampOf(when);
        e.name = texts.add(remark);
        e.category = category.isNull() ? stationery : category;
        dbReference<Expense> ref;
        insertExpense(e, &ref);
        database.commit();
        return ref;
    }
    // Returns a copy, so the record outlives the cursor.
    Expense expenseOf(dbReference<Expense> ref) {
        dbCursor<Expense> expenses;
        return *expenses.at(ref);
    }
    // Every moment the tests build falls in 2026, the year of the test clock.
    static QDateTime on(int month, int day, int hour = 10, int minute = 0, int second = 0) {
        return QDateTime(QDate(2026, month, day), QTime(hour, minute, second));
    }
    // The dialog of the list's next insert or update, answered by change and the save key.
    void answer(std::function<void(TExpenseForm&)> change) {
        // The answer runs on the modal form; F4 on the cost field then saves it.
        runner.expect<TExpenseForm>([change](TExpenseForm& form) {
            change(form);
            QTest::keyClick(form.cost, Qt::Key_F4);
        });
    }
    // Counts stored categories, committed or not.
    int categoryRows() { return countOf<ExpenseCategory>(); }

    dbReference<ExpenseCategory> stationery;
};

TEST_F(ExpenseShop, DialogStartsEmptyAndReadsWhatItCanStore) {
    TExpenseForm form(nullptr);
    // A new dialog starts on the test clock's day with a cost of 0, cash ticked and no category
    // chosen.
    EXPECT_EQ(form.transDate->date(), QDate(2026, 3, 5));
    EXPECT_EQ(form.cost->text(), QStringLiteral("0"));
    EXPECT_TRUE(form.cash->isChecked());
    EXPECT_EQ(form.category->currentIndex(), -1);
    EXPECT_EQ(form.category->count(), 1);
    EXPECT_FALSE(form.categoriesChanged);

    // `message` is the refusal text expected, or nullptr when the input is accepted. `stored` is
    // the cost then read. For example, "1,000" reads as 1000, " 12" is accepted as 12, and
    // "2147483648", one past the largest `int32`, is refused.
    struct Case {
        int category;
        const char* id;
        const char* cost;
        const char* message;  // nullptr: accepted
        float stored;
    } cases[] = {
        {-1, "1", "0", "類別錯誤", 0},
        {0, "   ", "0", "編號錯誤", 0},
        {0, "1.5", "0", "編號錯誤", 0},
        {0, "2147483648", "0", "編號錯誤", 0},
        {0, "12", "0", nullptr, 0},
        {0, " 12", "-5", nullptr, -5},
        {0, "12", "1,000", nullptr, 1000},
        {0, "12", "abc", "'abc' 不是有效的數字.", 0},
        {0, "12", "nan", "'nan' 不是有效的數字.", 0},
        {0, "12", "1e40", "'1e40' 不是有效的數字.", 0},
    };
    for (const Case& c : cases) {
        form.category->setCurrentIndex(c.category);
        form.id->setText(QString::fromUtf8(c.id));
        form.cost->setText(QString::fromUtf8(c.cost));
        if (c.message) runner.expectMessage(QString::fromUtf8(c.message));
        Expense read;
        // Preset to 99 so a refusal that still wrote the cost would show.
        read.cost = 99;
        // The difference from this count shows that exactly one message appears on each refusal.
        const int shown = runner.shownCount();
        EXPECT_EQ(form.fillExpenseFromForm(read), c.message == nullptr) << c.id << " " << c.cost;
        EXPECT_EQ(runner.shownCount() - shown, c.message ? 1 : 0) << c.id << " " << c.cost;
        if (c.message) {
            EXPECT_EQ(read.cost, 99) << "nothing written on a refusal";
            continue;
        }
        EXPECT_EQ(read.id, 12);
        EXPECT_EQ(read.cost, c.stored);
        EXPECT_EQ(read.category, stationery);
        EXPECT_TRUE(read.cash);
        // The dialog's date is combined with the clock's time of day, 14:30:15.
        EXPECT_EQ(momentOf(read.transDate), QDateTime(QDate(2026, 3, 5), QTime(14, 30, 15)));
    }
}

TEST_F(ExpenseShop, DialogKeepsAStoredAmountShownRounded) {
    // With one decimal, 12.25 shows as "12.3". Reading back that unchanged text still gives 12.25,
    // so an amount saved untouched is not rounded.
    decimalLength = 1;
    const auto ref = addExpense(4, 12.25f, false, on(3, 1, 9, 41, 7), "郵費");
    TExpenseForm form(nullptr);
    form.showExpense(expenseOf(ref));
    EXPECT_EQ(form.cost->text(), QStringLiteral("12.3"));
    EXPECT_EQ(form.category->currentIndex(), 0);
    EXPECT_FALSE(form.cash->isChecked());
    Expense read;
    ASSERT_TRUE(form.fillExpenseFromForm(read));
    EXPECT_EQ(read.cost, 12.25f);
    EXPECT_EQ(momentOf(read.transDate), on(3, 1, 9, 41, 7));  // the time of day stays
    EXPECT_STREQ(read.name, "郵費");
}

// Each step of the category buttons, with what it leaves: the categories stored (committed),
// the chosen item and whether the dialog reports a change.
TEST_F(ExpenseShop, DialogKeepsTheCategories) {
    TExpenseForm form(nullptr);
    const auto used = stationery;
    // Puts `stationery` in use, so deleting it later is refused.
    addExpense(1, 5, false, on(3, 1), "釘書機", used);

    // Nothing chosen: the rename and the delete ask for a choice first.
    runner.expectMessage(QStringLiteral("請先選擇要更改的類別."));
    // Each `expect…` is queued before the click that shows the box.
    form.editCatClick();
    runner.expectMessage(QStringLiteral("請先選擇要刪除的類別."));
    form.deleteCatClick();

    runner.expectInput(QStringLiteral("輸入類別名稱:"), QStringLiteral("O'Brien 交通費"));
    form.addCatClick();
    // The new category is appended and chosen: index 1 after `stationery`.
    EXPECT_EQ(form.category->currentIndex(), 1);
    EXPECT_EQ(form.category->currentText(), QStringLiteral("O'Brien 交通費"));
    EXPECT_TRUE(form.categoriesChanged);
    // Discards anything uncommitted, so the count that follows shows only committed rows.
    database.rollback();
    EXPECT_EQ(categoryRows(), 2) << "committed at once";

    // Taken names, a quote included, are refused; a cancelled prompt does nothing.
    for (const char* taken : {"文具", "O'Brien 交通費"}) {
        runner.expectInput(QStringLiteral("輸入類別名稱:"), QString::fromUtf8(taken));
        runner.expectMessage(QStringLiteral("這類別已存在."));
        form.addCatClick();
    }
    // `std::nullopt` answers as a cancelled prompt.
    runner.expectInput(QStringLiteral("輸入類別名稱:"), std::nullopt);
    form.addCatClick();
    EXPECT_EQ(categoryRows(), 2);

    // Renaming to its own name commits nothing (the pending change below stays pending).
    form.categoriesChanged = false;
    // A committed category is removed without a commit, which leaves a pending change. If the
    // rename committed, the rollback below could not bring the row back, and the count would be 2
    // rather than 3.
    addExpenseCategory("暫存");
    {
        dbCursor<ExpenseCategory> pending(dbAnyCursor::dbCursorForUpdate);
        pending.select();
        pending.last();
        pending.remove();
    }
    // Index 0 is `stationery`.
    form.category->setCurrentIndex(0);
    runner.expectInput(QStringLiteral("輸入類別名稱:"), QStringLiteral("文具"));
    form.editCatClick();
    EXPECT_FALSE(form.categoriesChanged);
    database.rollback();
    EXPECT_EQ(categoryRows(), 3) << "the removal was not committed by the rename";
    form.category->setCurrentIndex(0);

    // A rename to another category's name is refused; the next rename, to a free name, is
    // committed.
    runner.expectInput(QStringLiteral("輸入類別名稱:"), QStringLiteral("O'Brien 交通費"));
    runner.expectMessage(QStringLiteral("這類別已存在."));
    form.editCatClick();
    runner.expectInput(QStringLiteral("輸入類別名稱:"), QStringLiteral("文具及辦公室用品"));
    form.editCatClick();
    database.rollback();
    // The used expense keeps the same category row, so the new name is what it now shows.
    EXPECT_EQ(recordNameOf(used), QStringLiteral("文具及辦公室用品"));
    EXPECT_EQ(form.category->currentIndex(), 0);
    EXPECT_TRUE(form.categoriesChanged);

    // A category in use stays, and so does the choice; No reloads and chooses the first.
    runner.expectConfirm(QStringLiteral("刪除這個類別?"), true);
    runner.expectMessage(QStringLiteral("還有雜項支出使用這類別, 不能刪除."));
    form.deleteCatClick();
    EXPECT_EQ(categoryRows(), 3);
    EXPECT_EQ(form.category->currentIndex(), 0);
    // Index 2 is a category no expense uses, so only the answer decides whether it goes.
    form.category->setCurrentIndex(2);
    runner.expectConfirm(QStringLiteral("刪除這個類別?"), false);
    form.deleteCatClick();
    EXPECT_EQ(form.category->currentIndex(), 0);
    EXPECT_EQ(form.category->count(), 3);
    form.category->setCurrentIndex(2);
    runner.expectConfirm(QStringLiteral("刪除這個類別?"), true);
    form.deleteCatClick();
    // The delete committed: the rollback leaves 2 rows, and the combo was reloaded to match.
    database.rollback();
    EXPECT_EQ(categoryRows(), 2);
    EXPECT_EQ(form.category->count(), 2);
    EXPECT_EQ(form.category->currentIndex(), 0);
}

TEST_F(ExpenseShop, ListProposesNumbersAndRefusesTakenOnes) {
    {
        TExpenseListForm list(nullptr);
        // With no expenses stored, the proposed number is 1; Escape closes the dialog without
        // saving.
        runner.expect<TExpenseForm>([](TExpenseForm& form) {
            EXPECT_EQ(form.id->text(), QStringLiteral("1"));
            QTest::keyClick(form.cost, Qt::Key_Escape);
        });
        list.insertActionExecute();
    }
    // With 3, 7 and 5 stored, the next proposal is 8: one past the largest, not one past the
    // count.
    for (int32_t n : {3, 7, 5}) addExpense(n, 1, false, on(3, 1));
    TExpenseListForm list(nullptr);
    // The filter starts 30 days before the test clock's day: from 2026/03/05 back to 2026/02/03.
    EXPECT_EQ(list.fromDate->date(), QDate(2026, 2, 3));
    EXPECT_EQ(list.toDate->date(), QDate(2026, 3, 5));
    EXPECT_EQ(list.category->currentText(), QStringLiteral("所有"));
    EXPECT_EQ(list.name->text(), QString());

    // Enter walks category, amount and remark on to the save button; the taken number comes
    // back with the dialog as it was left.
    runner.expect<TExpenseForm>([](TExpenseForm& form) {
        EXPECT_EQ(form.id->text(), QStringLiteral("8"));
        // The dialog opens with the focus on the category.
        EXPECT_EQ(form.focusWidget(), form.category);
        form.category->setCurrentIndex(0);
        form.id->setText(QStringLiteral("5"));
        form.cost->setText(QStringLiteral("12"));
        // Return moves the focus from field to field, from cost through remark to the save button.
        // The dialog is still open after the last step.
        for (QWidget* next : {static_cast<QWidget*>(form.cost), static_cast<QWidget*>(form.name),
                              static_cast<QWidget*>(form.uSave)}) {
            QTest::keyClick(form.focusWidget(), Qt::Key_Return);
            EXPECT_EQ(form.focusWidget(), next);
        }
        EXPECT_EQ(form.modalResult(), mrNone);
        QTest::keyClick(form.cost, Qt::Key_F4);
    });
    // Number 5 is taken, so the message comes first, then the same dialog again with what was
    // typed. Number 9 is then free and is saved.
    runner.expectMessage(QStringLiteral("編號已存在"));
    runner.expect<TExpenseForm>([](TExpenseForm& form) {
        EXPECT_EQ(form.id->text(), QStringLiteral("5"));
        EXPECT_EQ(form.cost->text(), QStringLiteral("12"));
        form.id->setText(QStringLiteral("9"));
        QTest::keyClick(form.cost, Qt::Key_F4);
    });
    list.insertActionExecute();
    database.rollback();
    // The 3 stored expenses plus the one saved with number 9.
    EXPECT_EQ(countOf<Expense>(), 4);
    EXPECT_EQ(list.recordRowCount(), 4);
}

// One cash expense through the list, step by step: the balance it leaves and whether the
// drawer opened.
TEST_F(ExpenseShop, ListMovesTheDrawerByTheStoredCost) {
    // Starting balance 200: the 50 saved below leaves 150.
    setDrawer(200);
    TExpenseListForm list(nullptr);
    answer([](TExpenseForm& form) {
        form.category->setCurrentIndex(0);
        form.cost->setText(QStringLiteral("50"));
        form.name->setText(QStringLiteral("計程車費"));
    });
    list.insertActionExecute();
    database.rollback();
    EXPECT_DOUBLE_EQ(drawerBalance(), 150);
    EXPECT_EQ(drawerBytes(), "\x07");
    ASSERT_EQ(list.recordRowCount(), 1);
    // The list shows the date down to the minute and the cost with two decimals.
    EXPECT_EQ(list.cells().cell(TExpenseListForm::colDate, 1), QStringLiteral("2026/03/05 14:30"));
    EXPECT_EQ(list.cells().cell(TExpenseListForm::colCost, 1), QStringLiteral("50.00"));
    // Column 0 holds the record's reference as a number, so the record can be read directly.
    const dbReference<Expense> ref(list.cells().cell(0, 1).toUInt());

    // Each step edits the one record left by the step before. From cost 50, 80 gives 120; a change
    // to remark or date moves nothing; 50 again gives 150. Unticking returns the whole 50, giving
    // 200. A non-cash amount moves nothing, and ticking at 50 gives 150 again.
    struct Step {
        const char* what;
        std::function<void(TExpenseForm&)> change;
        double balance;
        bool drawerOpens;
    } steps[] = {
        {"50 -> 80", [](TExpenseForm& f) { f.cost->setText(QStringLiteral("80")); }, 120, true},
        {"remark only", [](TExpenseForm& f) { f.name->setText(QStringLiteral("計程車費及停車費")); }, 120, false},
        {"date only", [](TExpenseForm& f) { f.transDate->setDate(QDate(2026, 3, 4)); }, 120, false},
        {"80 -> 50", [](TExpenseForm& f) { f.cost->setText(QStringLiteral("50")); }, 150, true},
        {"unticked", [](TExpenseForm& f) { f.cash->setChecked(false); }, 200, true},
        {"non-cash amount", [](TExpenseForm& f) { f.cost->setText(QStringLiteral("500")); }, 200, false},
        {"ticked at 50", [](TExpenseForm& f) {
             f.cost->setText(QStringLiteral("50"));
             f.cash->setChecked(true);
         }, 150, true},
    };
    for (const Step& s : steps) {
        // The single record is row 1.
        list.cells().setRow(1);
        answer(s.change);
        list.updateActionExecute();
        database.rollback();
        EXPECT_DOUBLE_EQ(drawerBalance(), s.balance) << s.what;
        // `drawerBytes()` returns only what was written since the last look, so each step sees its
        // own opening.
        EXPECT_EQ(drawerBytes(), s.drawerOpens ? "\x07" : "") << s.what;
    }
    // The "date only" step kept the time of day, 14:30:15.
    EXPECT_EQ(momentOf(expenseOf(ref).transDate), QDateTime(QDate(2026, 3, 4), QTime(14, 30, 15)));

    list.cells().setRow(1);
    // Answering No deletes nothing and leaves the drawer shut.
    runner.expectConfirm(QStringLiteral("刪除雜項支出編號 '1' 嗎?"), false);
    list.deleteActionExecute();
    EXPECT_EQ(countOf<Expense>(), 1);
    EXPECT_EQ(drawerBytes(), "");
    runner.expectConfirm(QStringLiteral("刪除雜項支出編號 '1' 嗎?"), true);
    list.deleteActionExecute();
    database.rollback();
    EXPECT_EQ(countOf<Expense>(), 0);
    EXPECT_DOUBLE_EQ(drawerBalance(), 200);
    EXPECT_EQ(drawerBytes(), "\x07");
    EXPECT_EQ(list.recordRowCount(), 0);
    // The total of an empty list reads "0", without decimals.
    EXPECT_EQ(list.totalAmount->text(), QStringLiteral("總金額: 0"));

    // A non-cash expense moves nothing and keeps the drawer shut.
    answer([](TExpenseForm& form) {
        form.category->setCurrentIndex(0);
        form.cost->setText(QStringLiteral("30"));
        form.cash->setChecked(false);
    });
    list.insertActionExecute();
    EXPECT_DOUBLE_EQ(drawerBalance(), 200);
    EXPECT_EQ(drawerBytes(), "");
}

TEST_F(ExpenseShop, ListFiltersTotalsAndPrints) {
    const auto quoted = addExpenseCategory("O'Neil 雜費");
    // The moments test the filter's edges. 02/03 00:00 and 03/05 23:59:30 fall inside the range,
    // 02/02 23:59:59 falls outside it. The total is 10 + 40.5 + 80 = 130.50.
    addExpense(1, 10, true, on(2, 3, 0, 0), "計程車費");
    addExpense(2, 20, false, on(2, 2, 23, 59, 59), "範圍外");
    addExpense(3, 40.5f, true, on(3, 5, 23, 59, 30), "車票", quoted);
    addExpense(4, 80, false, on(3, 1), "文件夾");
    TExpenseListForm list(nullptr);
    EXPECT_EQ(list.recordRowCount(), 3);
    EXPECT_EQ(list.totalAmount->text(), QStringLiteral("總金額: 130.50"));

    // Category index 0 means all categories, index 1 is `stationery` and index 2 is the quoted
    // one. A blank remark filters nothing. "%" matches no remark, so it is taken literally.
    struct Case {
        const char* remark;
        int category;
        std::vector<int> ids;
        const char* total;
    } cases[] = {
        {"車", 0, {1, 3}, "50.50"},
        {"   ", 0, {1, 3, 4}, "130.50"},
        {"", 2, {3}, "40.50"},
        {"車", 1, {1}, "10.00"},
        {"%", 0, {}, "0"},
    };
    for (const Case& c : cases) {
        list.name->setText(QString::fromUtf8(c.remark));
        list.category->setCurrentIndex(c.category);
        list.refreshGrid();
        std::vector<int> ids;
        for (int row = 1; row <= list.recordRowCount(); ++row)
            ids.push_back(list.cells().cell(TExpenseListForm::colId, row).toInt());
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, c.ids) << c.remark << " " << c.category;
        EXPECT_EQ(list.totalAmount->text(), QStringLiteral("總金額: ") + QString::fromUtf8(c.total));
    }
    // The last case leaves no data rows.
    EXPECT_EQ(list.cells().rowCount(), 1) << "the title row alone";

    list.name->clear();
    list.category->setCurrentIndex(0);
    list.refreshGrid();
    GridReport shown;
    // Catches the report instead of showing a preview.
    setGridReportPreview([&](QWidget*, const GridReport& report) { shown = report; });
    list.printAction->execute();
    EXPECT_EQ(shown.subtitle, QStringLiteral("雜項支出列表 總金額: 130.50"));
    // The subtitle is the list's title followed by the total label as shown.
    EXPECT_EQ(shown.subtitle, QStringLiteral("雜項支出列表 ") + list.totalAmount->text());
    EXPECT_EQ(shown.subtitle2, QStringLiteral("由2026/02/03至2026/03/05"));
    EXPECT_EQ(shown.y, 150);
    EXPECT_EQ(shown.lastTextCol, 4);
}

// A category added in the dialog: kept after a cancel, without reloading the filter; after a
// save the filter holds it, chosen.
TEST_F(ExpenseShop, CategoryAddedInTheDialogReachesTheFilter) {
    TExpenseListForm list(nullptr);
    // The new category is stored even though the dialog is cancelled; the filter is not reloaded,
    // so it still shows all categories plus `stationery`.
    runner.expect<TExpenseForm>([](TExpenseForm& form) {
        form.addCatClick();
        QTest::keyClick(form.cost, Qt::Key_Escape);
    });
    runner.expectInput(QStringLiteral("輸入類別名稱:"), QStringLiteral("員工膳食津貼及茶水雜費"));
    list.insertActionExecute();
    EXPECT_EQ(categoryRows(), 2);
    EXPECT_EQ(list.category->count(), 2);

    runner.expect<TExpenseForm>([](TExpenseForm& form) {
        form.addCatClick();
        form.cost->setText(QStringLiteral("35"));
        QTest::keyClick(form.cost, Qt::Key_F4);
    });
    runner.expectInput(QStringLiteral("輸入類別名稱:"), QStringLiteral("清潔用品"));
    list.insertActionExecute();
    // After a save the filter is reloaded: all categories plus three, with the new one chosen.
    EXPECT_EQ(list.category->count(), 4);
    EXPECT_EQ(list.category->currentText(), QStringLiteral("清潔用品"));
    EXPECT_EQ(list.recordRowCount(), 1);

    // The filter's category is the next dialog's.
    runner.expect<TExpenseForm>([](TExpenseForm& form) {
        EXPECT_EQ(form.category->currentText(), QStringLiteral("清潔用品"));
        QTest::keyClick(form.cost, Qt::Key_Escape);
    });
    list.insertActionExecute();
}

TEST_F(ExpenseShop, MainMenuOpensTheListWithTheExpenseRights) {
    TMainForm main(nullptr);
    // The update right is 0, so only update is disabled in the list that opens.
    main.addRights = permissionBits[7];
    main.updateRights = 0;
    main.deleteRights = permissionBits[7];
    runner.expect<TExpenseListForm>([](TExpenseListForm& list) {
        EXPECT_TRUE(list.insertAction->isEnabled());
        EXPECT_FALSE(list.updateAction->isEnabled());
        EXPECT_TRUE(list.deleteAction->isEnabled());
        // Escape on the grid closes the list.
        QTest::keyClick(list.grid, Qt::Key_Escape);
    });
    main.expenseAction->execute();
    // The menu shows exactly one window: the list.
    EXPECT_EQ(runner.shownCount(), 1);
}

// Inserts, changes (some saved with the amount left as shown) and deletes of expenses and
// cash records through their lists end with the balance at its start plus the shares of the
// records still stored, at 0 and at 2 decimals.
TEST_F(ExpenseShop, MixedRunKeepsTheBalanceAtItsStartPlusTheStoredShares) {
    for (int decimals : {0, 2}) {
        decimalLength = decimals;
        setDrawer(123.456);
        TExpenseListForm expenses(nullptr);
        TCashListForm cash(nullptr);
        // Each value has a third decimal, so what is shown rounded differs from what is stored at
        // both 0 and 2 decimals.
        const char* costs[] = {"10.5", "0.125", "-3.335", "99.995", "7"};
        const char* amounts[] = {"10.125", "-0.005", "2.675", "-49.995", "1"};
        for (int i = 0; i < 5; ++i) {
            answer([&, i](TExpenseForm& form) {
                form.category->setCurrentIndex(0);
                // Numbers 1 to 5 in the first round and 201 to 205 in the second, so the second
                // round's numbers never collide with the first's.
                form.id->setText(QString::number(100 * decimals + i + 1));
                form.cost->setText(QString::fromUtf8(costs[i]));
                // The fifth expense is non-cash, so it never moves the drawer.
                form.cash->setChecked(i != 4);
            });
            expenses.insertActionExecute();
            runner.expect<TCashForm>([&, i](TCashForm& form) {
                form.amount->setText(QString::fromUtf8(amounts[i]));
                form.saveActionExecute();
            });
            cash.insertActionExecute();
        }
        // Saved untouched (shown rounded), changed, unticked; then two of each deleted.
        for (int row : {1, 2, 3}) {
            expenses.cells().setRow(row);
            answer([row](TExpenseForm& form) {
                if (row == 2) form.cost->setText(QStringLiteral("20.555"));
                if (row == 3) form.cash->setChecked(false);
            });
            expenses.updateActionExecute();
            cash.cells().setRow(row);
            runner.expect<TCashForm>([row](TCashForm& form) {
                if (row == 2) form.amount->setText(QStringLiteral("-7.125"));
                form.saveActionExecute();
            });
            cash.updateActionExecute();
        }
        for (int round = 0; round < 2; ++round) {
            expenses.cells().setRow(1);
            // The prompt is built from the first row's own cell, so it matches whichever record is
            // first at that moment.
            runner.expectConfirm(QStringLiteral("刪除雜項支出編號 '%1' 嗎?").arg(expenses.cells().cell(TExpenseListForm::colId, 1)), true);
            expenses.deleteActionExecute();
            cash.cells().setRow(1);
            runner.expectConfirm(QStringLiteral("刪除 '%1' 的資料嗎?").arg(cash.cells().cell(TCashListForm::colDate, 1)), true);
            cash.deleteActionExecute();
        }
        // Discards whatever the lists left uncommitted; the checks below see only committed
        // records.
        database.rollback();

        // The expected balance is built again from the records still stored, each through its own
        // share.
        double expected = 123.456;
        int stored = 0;
        dbCursor<Expense> es;
        if (es.select() > 0)
            for (Expense* e = es.first(); e; e = es.next(), ++stored) expected -= expenseDrawerShare(*e);
        dbCursor<Cash> cs;
        if (cs.select() > 0)
            for (Cash* c = cs.first(); c; c = cs.next(), ++stored) expected += cashDrawerShare(c->amount);
        // Ten records inserted, four deleted: six stored.
        EXPECT_EQ(stored, 6) << "decimals " << decimals;
        EXPECT_NEAR(drawerBalance(), expected, 1e-9) << "decimals " << decimals;
        // The expense saved untouched kept its amount though it was shown rounded.
        dbCursor<Expense> kept;
        ASSERT_GT(kept.select(("id=" + std::to_string(100 * decimals + 3)).c_str()), 0);
        EXPECT_EQ(kept.get()->cost, -3.335f) << "decimals " << decimals;

        // Clear the shop for the next round.
        while (es.select() > 0) deleteExpense(es.currentRef());
        while (cs.select() > 0) deleteCash(cs.currentRef());
        // With every record deleted, the balance is back at its start.
        EXPECT_NEAR(drawerBalance(), 123.456, 1e-9);
        // Commits the clearing, so the next round starts from an empty shop.
        database.commit();
    }
}

}  // namespace
