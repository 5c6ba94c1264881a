// The cash record dialog and the cash list: the amounts the dialog takes, and the list's
// inserts, changes and deletes with the balance, the drawer and the employee they leave.
#include "drawershop.h"

#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>

#include "cashform.h"
#include "cashlistform.h"
#include "drawermoves.h"
#include "ui/stringgrid.h"
#include "ui/stringgridview.h"

namespace {

class CashShop : public DrawerShop {
  protected:
    dbReference<Cash> addCash(double amount, const QDateTime& when, const char* remark = "零錢") {
        Cash c;
        c.amount = amount;
        c.transDate = stampOf(when);
        c.remark = texts.add(remark);
        const auto ref = insertCash(c);
        database.commit();
        return ref;
    }
    Cash cashOf(dbReference<Cash> ref) {
        dbCursor<Cash> records;
        return *records.at(ref);
    }
    // The list's dialog, answered by typing amount and saving.
    void answerDialog(const QString& amount, std::function<void(TCashForm&)> also = {}) {
        runner.expect<TCashForm>([amount, also](TCashForm& form) {
            if (also) also(form);
            form.amount->setText(amount);
            form.saveActionExecute();
        });
    }
    void selectRow(TCashListForm& list, int row) { list.cells().setRow(row); }
};

TEST_F(CashShop, DialogTakesOnlyNonZeroNumbers) {
    struct Case {
        const char* typed;
        const char* message;  // nullptr: none
        ModalResult result;
    } cases[] = {
        {"0", "請輸入金額.", mrNone},   {"0.00", "請輸入金額.", mrNone}, {"-0", "請輸入金額.", mrNone},
        {"-50", nullptr, mrOk},         {"1,000", nullptr, mrNone},      {"abc", nullptr, mrNone},
        {"", nullptr, mrNone},          {"nan", nullptr, mrNone},        {"inf", nullptr, mrNone},
    };
    for (const Case& c : cases) {
        TCashForm form(nullptr);
        if (c.message) runner.expectMessage(QString::fromUtf8(c.message));
        const int shown = runner.shownCount();
        form.amount->setText(QString::fromUtf8(c.typed));
        form.saveActionExecute();
        EXPECT_EQ(form.modalResult(), c.result) << c.typed;
        EXPECT_EQ(runner.shownCount() - shown, c.message ? 1 : 0) << c.typed;
    }
    // Refused silently, the dialog still cancels with Esc.
    runner.expect<TCashForm>([](TCashForm& form) {
        form.amount->setText(QStringLiteral("1,000"));
        form.saveActionExecute();
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        form.dispatchKey(form.amount, esc);
    });
    TCashForm form(nullptr);
    EXPECT_EQ(form.showModal(), mrCancel);
}

TEST_F(CashShop, DialogKeepsAStoredAmountShownRounded) {
    decimalLength = 1;
    Cash stored;
    stored.amount = 12.25;
    stored.transDate = stampOf(QDateTime(QDate(2024, 5, 1), QTime(9, 41, 7)));
    TCashForm form(nullptr);
    form.showCash(stored);
    EXPECT_EQ(form.amount->text(), QStringLiteral("12.3"));
    Cash read;
    form.fillCashFromForm(read);
    EXPECT_EQ(read.amount, 12.25);                            // untouched: the stored amount
    EXPECT_EQ(momentOf(read.transDate).time(), QTime(9, 41, 7));  // the time of day stays
    form.amount->setText(QStringLiteral("12.4"));
    form.fillCashFromForm(read);
    EXPECT_DOUBLE_EQ(read.amount, 12.4);
}

TEST_F(CashShop, ListMovesTheBalanceOpensTheDrawerAndNamesWhoChanged) {
    const auto clerk = addEmployee(7, "陳大文會計部收銀主任");
    currentEmployee = clerk;
    TCashListForm list(nullptr);
    EXPECT_EQ(list.fromDate->date(), QDate(2026, 2, 3));  // 30 days before the clock's day
    EXPECT_EQ(list.toDate->date(), QDate(2026, 3, 5));
    EXPECT_EQ(list.balance->text(), QStringLiteral("0"));

    answerDialog(QStringLiteral("10.125"), [](TCashForm& form) {
        EXPECT_EQ(form.employee_id->text(), QStringLiteral("7"));
    });
    list.insertActionExecute();
    EXPECT_DOUBLE_EQ(drawerBalance(), 10.13);
    EXPECT_EQ(list.balance->text(), QStringLiteral("10.13"));
    EXPECT_EQ(drawerBytes(), "\x07");
    ASSERT_EQ(list.recordRowCount(), 1);
    EXPECT_EQ(list.cells().cell(TCashListForm::colAmount, 1), QStringLiteral("10.13"));
    EXPECT_EQ(list.cells().cell(TCashListForm::colEmployeeName, 1), QStringLiteral("陳大文會計部收銀主任"));

    // A record nobody entered, changed without touching anything: the drawer opens all the
    // same, the balance stays, and the one logged in now answers for it.
    currentEmployee = dbReference<Employee>();
    const auto ref = addCash(30, QDateTime(QDate(2026, 3, 4), QTime(8, 0)));
    setDrawer(100);
    list.refreshGrid();
    currentEmployee = clerk;
    selectRow(list, 1);  // oldest first: the record of the day before
    ASSERT_EQ(list.cells().cell(0, 1).toUInt(), ref.objectId());
    EXPECT_EQ(list.cells().cell(TCashListForm::colEmployeeId, 1), QString());
    runner.expect<TCashForm>([](TCashForm& form) {
        EXPECT_EQ(form.employee_id->text(), QString());
        form.saveActionExecute();
    });
    list.updateActionExecute();
    EXPECT_DOUBLE_EQ(drawerBalance(), 100);
    EXPECT_EQ(drawerBytes(), "\x07");
    EXPECT_EQ(cashOf(ref).employee, clerk);

    // 30 -> 30.125 moves the balance by the cents of the new amount; the delete takes
    // back what the change put in.
    selectRow(list, 1);
    answerDialog(QStringLiteral("30.125"));
    list.updateActionExecute();
    EXPECT_DOUBLE_EQ(drawerBalance(), 100.13);
    selectRow(list, 1);
    runner.expectConfirm(QStringLiteral("刪除 '2026/03/04' 的資料嗎?"), false);
    list.deleteActionExecute();
    EXPECT_DOUBLE_EQ(drawerBalance(), 100.13);
    EXPECT_EQ(drawerBytes(), "\x07");  // from the change; No opens nothing
    selectRow(list, 1);
    runner.expectConfirm(QStringLiteral("刪除 '2026/03/04' 的資料嗎?"), true);
    list.deleteActionExecute();
    EXPECT_DOUBLE_EQ(drawerBalance(), 70);
    EXPECT_EQ(drawerBytes(), "\x07");
    EXPECT_EQ(list.balance->text(), QStringLiteral("70.00"));
}

TEST_F(CashShop, ListShowsTheRangeOldestFirst) {
    addCash(3, QDateTime(QDate(2026, 3, 5), QTime(23, 59, 30)), "最後");
    addCash(2, QDateTime(QDate(2026, 2, 3), QTime(0, 0)), "最早");
    addCash(1, QDateTime(QDate(2026, 2, 2), QTime(23, 59, 59)), "範圍外");
    addCash(4, QDateTime(QDate(2024, 5, 1), QTime(12, 0)), "舊");
    TCashListForm list(nullptr);
    EXPECT_EQ(list.cells().rightMargin(), 5);  // the amounts clear of the grid line
    ASSERT_EQ(list.recordRowCount(), 2);
    EXPECT_EQ(list.cells().cell(TCashListForm::colRemark, 1), QStringLiteral("最早"));
    EXPECT_EQ(list.cells().cell(TCashListForm::colRemark, 2), QStringLiteral("最後"));

    list.fromDate->setDate(QDate(2024, 5, 1));
    list.toDate->setDate(QDate(2024, 5, 1));
    list.refreshGrid();
    ASSERT_EQ(list.recordRowCount(), 1);
    list.cells().setRow(1);
    runner.expectConfirm(QStringLiteral("刪除 '2024/05/01' 的資料嗎?"), false);
    list.deleteActionExecute();

    // F5: no export.
    const int shown = runner.shownCount();
    QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
    list.dispatchKey(list.grid, f5);
    EXPECT_EQ(runner.shownCount(), shown);
}

}  // namespace
