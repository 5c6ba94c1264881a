// Every window that moves money opens the cash drawer only once what it stored is committed:
// a crash or a failed commit between the two must never leave the drawer opened for money
// the records do not show. The drawer here is the drawer program (Open.exe), started through
// a launcher that looks at the database at the very moment the drawer opens.
#include "drawershop.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTest>

#include "cashform.h"
#include "cashlistform.h"
#include "drawerbalance.h"
#include "expenseform.h"
#include "expenselistform.h"
#include "namedrecords.h"
#include "poform.h"
#include "polistform.h"
#include "programs.h"
#include "ui/action.h"
#include "ui/stringgrid.h"
#include "ui/stringgridview.h"

namespace {

// At each drawer open: whether the opening thread still held a write transaction (what it
// stored not yet committed), and the balance it saw.
class DrawerOpenProbe : public ProgramLauncher {
  public:
    // One entry per launch the window asks for. `uncommitted` is true when the calling thread
    // still held the exclusive lock or the update latch at that moment. `balance` is what
    // `drawerBalance()` read then, from inside the same thread.
    struct Open {
        bool uncommitted;
        double balance;
    };
    // Records the launch instead of starting anything, and returns true so the window goes on as
    // if the program started. Both arguments are ignored. It runs on the window's own thread, so
    // the context it reads is the one the window is still using.
    bool startDetached(const std::string&, const std::string&) override {
        const dbDatabaseThreadContext* ctx = database.getThreadContext();
        // A thread with no database context counts as holding nothing, so that launch is recorded
        // as committed.
        opens.push_back({ctx != nullptr && (ctx->holdsExclusiveLock || ctx->holdsUpdateLatch), drawerBalance()});
        return true;
    }
    // Cleared before each case, so after a case it holds only that case's launches.
    std::vector<Open> opens;
};

// Drawer shop whose drawer opens through the launcher, with cash and cheque purchase categories
// and one product, and a starting balance of 1000.
class DrawerCommit : public DrawerShop {
  protected:
    void SetUp() override {
        DrawerShop::SetUp();
        // An empty file is enough here: the probe replaces the launcher, so the program is never
        // run.
        ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("drawer")));
        QFile program(folder.path() + QStringLiteral("/drawer/Open.exe"));
        ASSERT_TRUE(program.open(QIODevice::WriteOnly));
        program.close();
        // Replaces the drawer port that `DrawerShop::SetUp` set, so opening goes through the
        // drawer program instead of the pseudo-terminal.
        changeSetting([](Setting& s) { s.cashier_port = 14; });
        // `TearDown` removes the probe before the base teardown, so no later test reaches a probe
        // that has been destroyed.
        setProgramLauncher(&probe);
        ExpenseCategory stationery;
        stationery.name = texts.add("文具");
        insert(stationery);
        // Cash category: an order in it moves the drawer, which the purchase order cases below
        // rely on.
        PurchaseOrderCategory cashOrders;
        cashOrders.name = texts.add("現金採購");
        cashOrders.payMethod = texts.add("現金");
        cashOrders.cash = true;
        cashCategory = insert(cashOrders);
        // Non-cash category, used by "purchase order change" to move the order's money out of the
        // drawer.
        PurchaseOrderCategory monthly;
        monthly.name = texts.add("月結");
        monthly.payMethod = texts.add("支票");
        chequeCategory = insert(monthly);
        tea = addProduct({"4710000000019", 30, 6, 4});
        // Committed before `setDrawer`, so the fixture's records are never part of what a case's
        // rollback discards.
        database.commit();
        setDrawer(1000);
    }
    void TearDown() override {
        setProgramLauncher(nullptr);
        DrawerShop::TearDown();
    }

    DrawerOpenProbe probe;
    dbReference<PurchaseOrderCategory> cashCategory, chequeCategory;
    dbReference<Product> tea;
};

TEST_F(DrawerCommit, EveryWindowCommitsBeforeTheDrawerOpens) {
    // Sale 501 with three of the product gives "sale void" and "sale restore" an amount to move.
    addSale({501, at(5, 11, 0), {}, {}, "", false, {{tea, 3, 20, 12}}});
    TCashListForm cash(nullptr);
    TExpenseListForm expenses(nullptr);
    TSOListForm& sales = openList();
    TPOListForm orders(nullptr);
    // Shows all orders, voided ones too; without it "purchase order restore" could not find the
    // voided order's row.
    orders.cancel->setCurrentIndex(TPOListForm::showAll);
    QString orderNumber;
    // Looks up the row holding the number captured by "purchase order insert", searching from row
    // 1, past the title row. The order cases therefore only work after that insert.
    auto selectOrder = [&] {
        orders.cells().setRow(orders.cells().findRow(TPOListForm::colNumber, orderNumber, 1));
    };

    // The cases run in array order and each relies on the state the earlier ones left. Change and
    // delete work on the row just inserted, restore follows void, and the order cases share
    // `orderNumber`.
    const struct Case {
        const char* name;
        std::function<void()> run;
    } cases[] = {
        {"cash insert",
         [&] {
             // The answer is queued before the action that shows the dialog; the lambda runs once
             // the modal form appears.
             runner.expect<TCashForm>([](TCashForm& f) {
                 f.amount->setText(QStringLiteral("10"));
                 f.saveActionExecute();
             });
             cash.insertActionExecute();
         }},
        {"cash change",
         [&] {
             // Row 1 is the first data row: the record the previous case inserted.
             cash.cells().setRow(1);
             runner.expect<TCashForm>([](TCashForm& f) {
                 f.amount->setText(QStringLiteral("25"));
                 f.saveActionExecute();
             });
             cash.updateActionExecute();
         }},
        {"cash delete",
         [&] {
             cash.cells().setRow(1);
             // The date in the prompt is the test clock's day, the date the inserted cash record
             // carries.
             runner.expectConfirm(QStringLiteral("刪除 '2026/03/05' 的資料嗎?"), true);
             cash.deleteActionExecute();
         }},
        {"expense insert",
         [&] {
             runner.expect<TExpenseForm>([](TExpenseForm& f) {
                 f.category->setCurrentIndex(0);
                 f.cost->setText(QStringLiteral("50"));
                 f.name->setText(QStringLiteral("計程車費"));
                 // F4 is the expense dialog's save key.
                 QTest::keyClick(f.cost, Qt::Key_F4);
             });
             expenses.insertActionExecute();
         }},
        {"expense change",
         [&] {
             expenses.cells().setRow(1);
             runner.expect<TExpenseForm>([](TExpenseForm& f) {
                 f.cost->setText(QStringLiteral("80"));
                 QTest::keyClick(f.cost, Qt::Key_F4);
             });
             expenses.updateActionExecute();
         }},
        {"expense delete",
         [&] {
             expenses.cells().setRow(1);
             runner.expectConfirm(QStringLiteral("刪除雜項支出編號 '1' 嗎?"), true);
             expenses.deleteActionExecute();
         }},
        {"sale void",
         [&] {
             selectNumber(501);
             runner.expectConfirm(QStringLiteral("注銷銷售編號 '501' 嗎?"), true);
             sales.deleteAction->execute();
         }},
        {"sale restore",
         [&] {
             selectNumber(501);
             runner.expectConfirm(QStringLiteral("銷售編號 '501'已注銷, 取消注銷嗎?."), true);
             sales.deleteAction->execute();
         }},
        {"purchase order insert",
         [&] {
             runner.expect<TPOForm>([&](TPOForm& f) {
                 f.category->setCurrentIndex(rowOfRecord(cashCategory));
                 // The dialog's proposed number is kept so later cases can find and confirm this
                 // order.
                 orderNumber = f.id->text();
                 PurchaseItem line;
                 line.ordered = 3;
                 line.price = 10.4f;
                 line.product = tea;
                 // A failed `ASSERT` here returns only from the lambda, not from the test.
                 ASSERT_TRUE(f.addPurchaseLine(line));
                 f.saveActionExecute();
             });
             orders.insertActionExecute();
         }},
        {"purchase order void",
         [&] {
             selectOrder();
             runner.expectConfirm(QStringLiteral("注銷採購編號 '") + orderNumber + QStringLiteral("' 嗎?"), true);
             orders.deleteActionExecute();
         }},
        {"purchase order restore",
         [&] {
             selectOrder();
             runner.expectConfirm(QStringLiteral("採購編號 '") + orderNumber + QStringLiteral("'已注銷, 取消注銷嗎?."),
                                  true);
             orders.deleteActionExecute();
         }},
        {"purchase order change",
         [&] {
             selectOrder();
             runner.expect<TPOForm>([&](TPOForm& f) {
                 // Moving the order from the cash to the cheque category must change the balance,
                 // as the loop's check demands.
                 f.category->setCurrentIndex(rowOfRecord(chequeCategory));
                 f.saveActionExecute();
             });
             orders.updateActionExecute();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only this case's launches are counted.
        probe.opens.clear();
        const double before = drawerBalance();
        // Committing first settles the state before the case. The rollback after `run` then
        // discards only what the window itself left uncommitted.
        database.commit();
        c.run();
        // Whatever the window left open is thrown away: what stays is what it committed.
        database.rollback();
        const double after = drawerBalance();
        // Ends the read transaction, so the next case starts clean.
        database.commit();
        EXPECT_NE(after, before) << "the step must move money";
        // Each step must open the drawer exactly once.
        ASSERT_EQ(probe.opens.size(), 1u);
        // Together with the next check, this shows the window opened the drawer only after its
        // commit. The balance the drawer saw is already the committed one.
        EXPECT_FALSE(probe.opens[0].uncommitted);
        EXPECT_DOUBLE_EQ(probe.opens[0].balance, after);
    }
}

}  // namespace
