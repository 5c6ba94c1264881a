// Two windows on one record: an editor left open while another window voids, deletes, purges
// or changes what it shows, then saved. The save reads the record again: a record that is
// voided or gone is refused with the reason and nothing is stored, and what another window
// booked meanwhile (stock, points, the drawer) stays booked. Every ledger below is worked out
// by hand from the seeded figures.
#include "drawershop.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include "cashform.h"
#include "cashlistform.h"
#include "customerform.h"
#include "customerlistform.h"
#include "drawermoves.h"
#include "expenseform.h"
#include "expenselistform.h"
#include "productlistform.h"
#include "purge.h"
#include "soform.h"
#include "solistform.h"
#include "stockform.h"
#include "stocklistform.h"
#include "ui/action.h"
#include "ui/stringgrid.h"
#include "ui/stringgridview.h"

namespace {

using saleTest::countOf;

class TwoWindows : public DrawerShop {
  protected:
    // A customer of a member category (the card refuses one without a category).
    dbReference<Customer> addMember(const char* id, const char* name, double points) {
        if (members.isNull()) {
            CustomerCategory c;
            c.name = texts.add("會員");
            c.initString = texts.add("M");
            c.expireDay = membershipNeverExpires;
            members = insert(c);
        }
        const auto ref = addCustomer(id, name, points);
        dbCursor<Customer> customers(dbAnyCursor::dbCursorForUpdate);
        customers.at(ref)->category = members;
        customers.update();
        database.commit();
        return ref;
    }
    // Voids sale number through a sales list of its own, as the back office would.
    void voidInAnotherList(int number) {
        TSOListForm other(nullptr);
        const int row = other.cells().findRow(TSOListForm::colNumber, QString::number(number), 1);
        ASSERT_GT(row, 0);
        other.cells().setRow(row);
        runner.expectConfirm(QStringLiteral("注銷銷售編號 '%1' 嗎?").arg(number), true);
        other.deleteAction->execute();
    }
    int stockRows() { return countOf<Stock>(); }

    dbReference<CustomerCategory> members;
};

// --- the sale's header edit ---

// The header edit of sale 1001 (two units at 40, cash, customer C001) moves it onto credit
// and customer C002 while another window voids or purges the sale, or deletes C002: the edit
// is refused with the reason and writes nothing; the other window's booking stands.
enum class SaleMeanwhile { voided, purged, customerDeleted };
struct HeaderCase {
    const char* name;
    SaleMeanwhile meanwhile;
    const char* refusal;
    double stock, firstPoints, drawerAfter;
};
const HeaderCase headerCases[] = {
    // Void: the 2 units come back, C001 loses the 80, the drawer gives back 80.
    {"Voided", SaleMeanwhile::voided, "銷售編號 '1001' 已被注銷, 不能更改.", 12, 120, 220},
    // The purge takes the sale and changes nothing else.
    {"Purged", SaleMeanwhile::purged, "銷售編號 '1001' 的記錄已不存在, 不能更改.", 10, 200, 300},
    // C001 would lose the 80 points to nobody.
    {"NewCustomerDeleted", SaleMeanwhile::customerDeleted, "客戶編號 'C002' 已被刪除, 不能更改.", 10, 200, 300},
};

class HeaderEditMeanwhile : public TwoWindows, public ::testing::WithParamInterface<int> {};

TEST_P(HeaderEditMeanwhile, IsRefusedAndWritesNothing) {
    const HeaderCase& c = headerCases[GetParam()];
    const auto item = addProduct({"A", 40, 10, 5});
    const auto first = addCustomer("C001", "陳大文", 200);
    const auto second = addCustomer("C002", "李小明", 10);
    const auto sale = addSale({1001, at(5, 11, 0), {}, first, "舊備註", false, {{item, 2, 40, 5}}});
    setDrawer(300);

    openList();
    selectNumber(1001);
    runner.expect<TSOForm>([&](TSOForm& form) {
        form.category->setCurrentIndex(1);
        form.categoryChange();
        form.showCustomer(second);
        form.remark->setPlainText(QStringLiteral("新備註"));
        switch (c.meanwhile) {
        case SaleMeanwhile::voided:
            voidInAnotherList(1001);
            break;
        case SaleMeanwhile::purged:
            EXPECT_EQ(purgeRecords(purgeSales, std::vector<uint32_t>{sale.objectId()}), 1);
            database.commit();
            break;
        case SaleMeanwhile::customerDeleted: {
            TCustomerListForm customers(nullptr);
            const int row = customers.cells().findRow(TCustomerListForm::colId, QStringLiteral("C002"), 1);
            ASSERT_GT(row, 0);
            customers.cells().setRow(row);
            runner.expectConfirm(QStringLiteral("刪除客戶編號 'C002' 嗎?"), true);
            customers.deleteAction->execute();
            break;
        }
        }
        runner.expectMessage(QString::fromUtf8(c.refusal));
        form.saveActionExecute();
    });
    list->updateAction->execute();
    database.rollback();

    EXPECT_DOUBLE_EQ(stockOf(item), c.stock);
    EXPECT_DOUBLE_EQ(pointsOf(first), c.firstPoints);
    if (c.meanwhile != SaleMeanwhile::customerDeleted) {
        EXPECT_DOUBLE_EQ(pointsOf(second), 10);
    }
    EXPECT_DOUBLE_EQ(drawer(), c.drawerAfter);
    const bool purged = c.meanwhile == SaleMeanwhile::purged;
    EXPECT_EQ(countOf<SaleOrder>(), purged ? 0 : 1);
    if (purged) {
        EXPECT_EQ(grid().findRow(TSOListForm::colNumber, QStringLiteral("1001"), 1), -1);
        return;
    }
    dbCursor<SaleOrder> sales;
    const SaleOrder* s = sales.at(sale);
    EXPECT_EQ(s->cancel, c.meanwhile == SaleMeanwhile::voided);
    EXPECT_EQ(s->category, cashCategory);
    EXPECT_EQ(s->customer, first);
    EXPECT_STREQ(s->remark, "舊備註");
    // The list shows the sale as stored, not the refused edit.
    const int row = grid().findRow(TSOListForm::colNumber, QStringLiteral("1001"), 1);
    ASSERT_GT(row, 0);
    EXPECT_EQ(grid().cell(TSOListForm::colCustomer, row), QStringLiteral("C001 陳大文"));
}

INSTANTIATE_TEST_SUITE_P(TwoWindows, HeaderEditMeanwhile, ::testing::Values(0, 1, 2),
                         [](const ::testing::TestParamInfo<int>& param) {
                             return std::string(headerCases[param.param].name);
                         });

// The header edit picks a category from the list the screen filled when it opened; another
// sale screen deletes the unused 月結 before the save. The category is found by its name:
// 信用卡 chosen is stored (the cash sale of 80 leaves the drawer: 300 - 80), 月結 chosen is
// refused as gone, never taken for the category now at its place.
class HeaderCategoryMeanwhile : public TwoWindows, public ::testing::WithParamInterface<bool> {};

TEST_P(HeaderCategoryMeanwhile, IsFoundByItsName) {
    const bool chooseDeleted = GetParam();
    const auto card = addCategory("信用卡", false);
    const auto item = addProduct({"A", 40, 10, 5});
    const auto sale = addSale({1001, at(5, 11, 0), {}, {}, "", false, {{item, 2, 40, 5}}});
    setDrawer(300);

    openList();
    selectNumber(1001);
    runner.expect<TSOForm>([&](TSOForm& form) {
        ASSERT_EQ(form.category->count(), 3);
        form.category->setCurrentIndex(chooseDeleted ? 1 : 2);
        form.categoryChange();
        TSOForm other(nullptr);
        other.category->setCurrentIndex(1);
        runner.expectConfirm(QStringLiteral("刪除這個類別?"), true);
        other.deleteCatClick();
        if (chooseDeleted) runner.expectMessage(QStringLiteral("類別 '月結' 已不存在, 不能更改."));
        form.saveActionExecute();
    });
    list->updateAction->execute();
    database.rollback();

    EXPECT_EQ(countOf<SaleOrderCategory>(), 2);
    dbCursor<SaleOrder> sales;
    EXPECT_EQ(sales.at(sale)->category, chooseDeleted ? cashCategory : card);
    EXPECT_DOUBLE_EQ(drawer(), chooseDeleted ? 300 : 220);
}

INSTANTIATE_TEST_SUITE_P(TwoWindows, HeaderCategoryMeanwhile, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return std::string(param.param ? "ChosenOneDeleted" : "OneBeforeItDeleted");
                         });

// A new sale at the counter on a category chosen from the list the screen filled when it
// opened; another sale screen deletes the unused 月結 before the cashier saves. 信用卡 chosen
// is stored (not a cash category: the drawer stays at 300); 月結 chosen is refused as gone and
// nothing is stored, never taken for the category now at its place.
class NewSaleCategoryMeanwhile : public TwoWindows, public ::testing::WithParamInterface<bool> {};

TEST_P(NewSaleCategoryMeanwhile, IsFoundByItsName) {
    const bool chooseDeleted = GetParam();
    const auto card = addCategory("信用卡", false);
    addProduct({"A", 40, 10, 5});
    setDrawer(300);
    TSOForm& counter = open();
    counter.id->setText(QStringLiteral("501"));
    scan(QStringLiteral("A"));
    ASSERT_EQ(counter.category->count(), 3);
    counter.category->setCurrentIndex(chooseDeleted ? 1 : 2);
    counter.categoryChange();
    {
        TSOForm other(nullptr);
        other.category->setCurrentIndex(1);
        runner.expectConfirm(QStringLiteral("刪除這個類別?"), true);
        other.deleteCatClick();
    }
    if (chooseDeleted) runner.expectMessage(QStringLiteral("類別 '月結' 已不存在, 請重新選擇."));
    EXPECT_EQ(counter.saveActionExecute(), !chooseDeleted);
    database.rollback();

    EXPECT_EQ(countOf<SaleOrderCategory>(), 2);
    dbCursor<SaleOrder> sales;
    if (chooseDeleted) {
        EXPECT_EQ(sales.select(), 0);
    } else {
        ASSERT_EQ(sales.select(), 1);
        EXPECT_EQ(sales.get()->category, card);
    }
    EXPECT_DOUBLE_EQ(drawer(), 300);
}

INSTANTIATE_TEST_SUITE_P(TwoWindows, NewSaleCategoryMeanwhile, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return std::string(param.param ? "ChosenOneDeleted" : "OneBeforeItDeleted");
                         });

// Two header edits of one sale (80, cash, C001 with 200 points, C002 with 10, C003 with 0):
// the one opened first is saved last, over what the other stored. Each moves the drawer and
// the points from the sale as stored at its save, so nothing is moved twice: B puts the sale
// on C002 and credit (C001 120, C002 90, drawer 220), then A, still showing C001 and cash,
// puts it on C003 (C002 10, C003 80); the category A left as it showed it keeps B's credit
// (drawer 220), never written back from A's old view.
TEST_F(TwoWindows, HeaderEditSavedOverAnotherMovesFromWhatIsStored) {
    const auto item = addProduct({"A", 40, 10, 5});
    const auto first = addCustomer("C001", "陳大文", 200);
    const auto second = addCustomer("C002", "李小明", 10);
    const auto third = addCustomer("C003", "張三", 0);
    const auto sale = addSale({1001, at(5, 11, 0), {}, first, "", false, {{item, 2, 40, 5}}});
    setDrawer(300);

    openList();
    selectNumber(1001);
    runner.expect<TSOForm>([&](TSOForm& form) {
        form.showCustomer(third);
        TSOListForm other(nullptr);
        other.cells().setRow(other.cells().findRow(TSOListForm::colNumber, QStringLiteral("1001"), 1));
        runner.expect<TSOForm>([&](TSOForm& screenB) {
            screenB.category->setCurrentIndex(1);
            screenB.categoryChange();
            screenB.showCustomer(second);
            screenB.saveActionExecute();
        });
        other.updateAction->execute();
        EXPECT_DOUBLE_EQ(pointsOf(first), 120);
        EXPECT_DOUBLE_EQ(drawer(), 220);
        form.saveActionExecute();
    });
    list->updateAction->execute();
    database.rollback();

    dbCursor<SaleOrder> sales;
    EXPECT_EQ(sales.at(sale)->customer, third);
    EXPECT_NE(sales.at(sale)->category, cashCategory);
    EXPECT_DOUBLE_EQ(pointsOf(first), 120);
    EXPECT_DOUBLE_EQ(pointsOf(second), 10);
    EXPECT_DOUBLE_EQ(pointsOf(third), 80);
    EXPECT_DOUBLE_EQ(drawer(), 220);
    EXPECT_DOUBLE_EQ(stockOf(item), 10);
}

// A new sale at the counter with customer C002 on it, whom the back office deletes before the
// cashier saves: the save is refused with the reason, no sale is stored naming a record that
// is gone, and the drawer stays at 300.
TEST_F(TwoWindows, SaleForACustomerDeletedMeanwhileIsRefused) {
    addProduct({"A", 40, 10, 5});
    const auto lee = addCustomer("C002", "李小明", 10);
    setDrawer(300);
    TSOForm& counter = open();
    counter.id->setText(QStringLiteral("501"));
    scan(QStringLiteral("A"));
    counter.showCustomer(lee);
    {
        TCustomerListForm customers(nullptr);
        customers.cells().setRow(customers.cells().findRow(TCustomerListForm::colId, QStringLiteral("C002"), 1));
        runner.expectConfirm(QStringLiteral("刪除客戶編號 'C002' 嗎?"), true);
        customers.deleteAction->execute();
    }
    runner.expectMessage(QStringLiteral("客戶編號 'C002' 已被刪除, 請重新選擇客戶."));
    EXPECT_FALSE(counter.saveActionExecute());
    database.rollback();
    EXPECT_EQ(countOf<SaleOrder>(), 0);
    EXPECT_EQ(countOf<Customer>(), 0);
    EXPECT_DOUBLE_EQ(drawer(), 300);
}

// --- cash records and expenses ---

// A cash record of 30 (drawer 100) open in one list while another deletes, purges or
// changes it. Gone: the change to 45 is refused, the drawer keeps what the delete left (70;
// the purge moves nothing, 100). Changed to 50 meanwhile (drawer 120): the save swaps the 50
// now stored for 45 (115).
enum class CashMeanwhile { deleted, purged, changed };
struct CashCase {
    const char* name;
    CashMeanwhile meanwhile;
    double drawerAfter;
};
const CashCase cashCases[] = {
    {"Deleted", CashMeanwhile::deleted, 70},
    {"Purged", CashMeanwhile::purged, 100},
    {"Changed", CashMeanwhile::changed, 115},
};

class CashEditMeanwhile : public TwoWindows, public ::testing::WithParamInterface<int> {};

TEST_P(CashEditMeanwhile, SavesOverTheRecordAsItIsNow) {
    const CashCase& c = cashCases[GetParam()];
    Cash record;
    record.amount = 30;
    record.transDate = stampOf(QDateTime(QDate(2026, 3, 4), QTime(8, 0)));
    record.remark = texts.add("零錢");
    insertCash(record);
    database.commit();
    setDrawer(100);

    TCashListForm list(nullptr);
    TCashListForm other(nullptr);
    const bool gone = c.meanwhile != CashMeanwhile::changed;
    list.cells().setRow(1);
    runner.expect<TCashForm>([&](TCashForm& form) {
        form.amount->setText(QStringLiteral("45"));
        switch (c.meanwhile) {
        case CashMeanwhile::deleted:
            other.cells().setRow(1);
            runner.expectConfirm(QStringLiteral("刪除 '2026/03/04' 的資料嗎?"), true);
            other.deleteActionExecute();
            break;
        case CashMeanwhile::purged:
            EXPECT_EQ(purgeRecords(purgeCash, purgeCutoff(QDate(2026, 3, 4))), 1);
            database.commit();
            break;
        case CashMeanwhile::changed:
            other.cells().setRow(1);
            runner.expect<TCashForm>([](TCashForm& second) {
                second.amount->setText(QStringLiteral("50"));
                second.saveActionExecute();
            });
            other.updateActionExecute();
            break;
        }
        if (gone) runner.expectMessage(QStringLiteral("這現金記錄已被刪除, 不能更改."));
        form.saveActionExecute();
    });
    list.updateActionExecute();
    database.rollback();
    EXPECT_DOUBLE_EQ(drawer(), c.drawerAfter);
    dbCursor<Cash> records;
    EXPECT_EQ(records.select(), gone ? 0 : 1);
    if (!gone) {
        EXPECT_DOUBLE_EQ(records.get()->amount, 45);
    }
    EXPECT_EQ(list.recordRowCount(), gone ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(TwoWindows, CashEditMeanwhile, ::testing::Values(0, 1, 2),
                         [](const ::testing::TestParamInfo<int>& param) {
                             return std::string(cashCases[param.param].name);
                         });

// An expense of 20 paid in cash (drawer 80 after it) open in one list while another deletes it
// (drawer 100 again): the change to 35 is refused over the card, which is then cancelled; the
// drawer stays at 100 and no expense is stored.
TEST_F(TwoWindows, ExpenseChangedAfterAnotherWindowDeletedItIsRefused) {
    ExpenseCategory category;
    category.name = texts.add("文具");
    const auto stationery = insert(category);
    setDrawer(100);
    Expense e;
    e.id = 1;
    e.cost = 20;
    e.cash = true;
    e.transDate = stampOf(QDateTime(QDate(2026, 3, 4), QTime(10, 0)));
    e.name = texts.add("影印紙");
    e.category = stationery;
    insertExpense(e);
    database.commit();
    ASSERT_DOUBLE_EQ(drawer(), 80);

    TExpenseListForm list(nullptr);
    TExpenseListForm other(nullptr);
    list.cells().setRow(1);
    runner.expect<TExpenseForm>([&](TExpenseForm& form) {
        form.cost->setText(QStringLiteral("35"));
        other.cells().setRow(1);
        runner.expectConfirm(QStringLiteral("刪除雜項支出編號 '1' 嗎?"), true);
        other.deleteActionExecute();
        runner.expectMessage(QStringLiteral("這雜項支出已被刪除, 不能更改."));
        QTest::keyClick(form.cost, Qt::Key_F4);
    });
    runner.expect<TExpenseForm>([](TExpenseForm& form) { QTest::keyClick(form.cost, Qt::Key_Escape); });
    list.updateActionExecute();
    database.rollback();
    EXPECT_DOUBLE_EQ(drawer(), 100);
    EXPECT_EQ(countOf<Expense>(), 0);
}

// --- stock corrections ---

// A correction of +5 on product A (stock 10) typed in the dialog while another window deletes
// the product or corrects it by +3. Deleted: refused over the dialog, nothing stored (the
// dialog is left to be closed). Corrected
// meanwhile: the +5 goes onto the 13 there is now (18), both corrections kept.
class StockCorrectionMeanwhile : public TwoWindows, public ::testing::WithParamInterface<bool> {};

TEST_P(StockCorrectionMeanwhile, FollowsTheProductAsItIsNow) {
    const bool deleted = GetParam();
    const auto item = addProduct({"A", 40, 10, 5});
    TStockListForm list(nullptr);
    runner.expect<TStockForm>([&](TStockForm& form) {
        form.barcode->setText(QStringLiteral("A"));
        QTest::keyClick(form.barcode, Qt::Key_Return);
        form.change->setText(QStringLiteral("5"));
        if (deleted) {
            TProductListForm products(nullptr);
            products.queryProducts();
            const int row =
                products.cells().findRow(TProductListForm::colRecord, QString::number(item.objectId()), 1);
            ASSERT_GT(row, 0);
            products.cells().setRow(row);
            runner.expectConfirm(QStringLiteral("刪除貨品編號 'A' 嗎?"), true);
            products.deleteActionExecute();
            runner.expectMessage(QStringLiteral("這貨品已被刪除, 不能更正存貨."));
        } else {
            TStockListForm another(nullptr);
            runner.expect<TStockForm>([](TStockForm& second) {
                second.barcode->setText(QStringLiteral("A"));
                QTest::keyClick(second.barcode, Qt::Key_Return);
                second.change->setText(QStringLiteral("3"));
                QTest::keyClick(second.change, Qt::Key_F4);
            });
            another.insertAction->execute();
        }
        QTest::keyClick(form.change, Qt::Key_F4);
    });
    list.insertAction->execute();
    database.rollback();
    if (deleted) {
        EXPECT_EQ(countOf<Product>(), 0);
        EXPECT_EQ(stockRows(), 0);
    } else {
        EXPECT_DOUBLE_EQ(stockOf(item), 18);
        EXPECT_EQ(stockRows(), 2);
    }
}

INSTANTIATE_TEST_SUITE_P(TwoWindows, StockCorrectionMeanwhile, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return std::string(param.param ? "ProductDeleted" : "StockCorrected");
                         });

// --- the customer card ---

// C001 holds 200 points, 80 of them from sale 1001. The card stands open while the sales list
// voids that sale (points 120):
// - points left as shown: the card's other changes are stored, the points stay 120;
// - points typed (500): the card says the points moved and stays; saved again, 500 stands.
TEST_F(TwoWindows, CustomerCardKeepsThePointsAnotherWindowMoved) {
    const auto item = addProduct({"A", 40, 10, 5});
    const auto chan = addMember("C001", "陳大文", 200);
    addSale({1001, at(5, 11, 0), {}, chan, "", false, {{item, 2, 40, 5}}});
    addSale({1002, at(5, 12, 0), {}, chan, "", false, {{item, 1, 40, 5}}});

    TCustomerListForm customers(nullptr);
    auto selectChan = [&] {
        const int row = customers.cells().findRow(TCustomerListForm::colId, QStringLiteral("C001"), 1);
        ASSERT_GT(row, 0);
        customers.cells().setRow(row);
    };
    selectChan();
    runner.expect<TCustomerForm>([&](TCustomerForm& card) {
        EXPECT_EQ(card.mark->text(), QStringLiteral("200.00"));
        card.telephone->setText(QStringLiteral("21234567"));
        voidInAnotherList(1001);
        QTest::keyClick(card.name, Qt::Key_F4);
    });
    customers.updateAction->execute();
    database.rollback();
    {
        dbCursor<Customer> stored;
        EXPECT_STREQ(stored.at(chan)->telephone, "21234567");
        EXPECT_DOUBLE_EQ(stored.at(chan)->mark, 120);
    }

    // Sale 1002 (40) voided while 500 is typed: 120 - 40 = 80 is told, then 500 is stored.
    selectChan();
    runner.expect<TCustomerForm>([&](TCustomerForm& card) {
        card.mark->setText(QStringLiteral("500"));
        voidInAnotherList(1002);
        runner.expectMessage(QStringLiteral("這客戶的總值分已在其他視窗更改為 80.00, 請確定總值分後再儲存."));
        QTest::keyClick(card.name, Qt::Key_F4);
    });
    runner.expect<TCustomerForm>([&](TCustomerForm& card) {
        EXPECT_DOUBLE_EQ(pointsOf(chan), 80) << "nothing stored by the refusal";
        EXPECT_EQ(card.mark->text(), QStringLiteral("500"));
        QTest::keyClick(card.name, Qt::Key_F4);
    });
    customers.updateAction->execute();
    database.rollback();
    EXPECT_DOUBLE_EQ(pointsOf(chan), 500);
}

// A card left open while another customer list deletes the customer is refused with the
// reason; nothing is written over whatever record the id names now.
TEST_F(TwoWindows, CustomerCardOfACustomerDeletedMeanwhileIsRefused) {
    addMember("C001", "陳大文", 0);
    const auto lee = addMember("C002", "李小明", 30);
    TCustomerListForm customers(nullptr);
    TCustomerListForm other(nullptr);
    auto select = [](TCustomerListForm& list, const char* id) {
        const int row = list.cells().findRow(TCustomerListForm::colId, QString::fromUtf8(id), 1);
        ASSERT_GT(row, 0);
        list.cells().setRow(row);
    };
    select(customers, "C001");
    runner.expect<TCustomerForm>([&](TCustomerForm& card) {
        card.name->setText(QStringLiteral("陳大文先生"));
        select(other, "C001");
        runner.expectConfirm(QStringLiteral("刪除客戶編號 'C001' 嗎?"), true);
        other.deleteAction->execute();
        runner.expectMessage(QStringLiteral("這客戶已被刪除, 不能儲存."));
        QTest::keyClick(card.name, Qt::Key_F4);
    });
    runner.expect<TCustomerForm>([](TCustomerForm& card) { QTest::keyClick(card.name, Qt::Key_Escape); });
    customers.updateAction->execute();
    database.rollback();
    EXPECT_EQ(countOf<Customer>(), 1);
    dbCursor<Customer> stored;
    EXPECT_STREQ(stored.at(lee)->name, "李小明");
    EXPECT_DOUBLE_EQ(stored.at(lee)->mark, 30);
}

// --- categories listed by a card ---

// A card lists its categories when it opens; another card deletes the unused middle one
// before the save. The chosen category is found by its name: the last one chosen is stored,
// though its place moved up; the deleted one chosen is refused as gone, never taken for the
// category now at its place. Customer card: 會員, 普通, VIP (the customer in 會員). Expense
// card: 文具, 交通, 雜費 (the expense in 文具).
class CategoryOfACardMeanwhile : public TwoWindows, public ::testing::WithParamInterface<bool> {};

TEST_P(CategoryOfACardMeanwhile, IsFoundByItsName) {
    const bool chooseDeleted = GetParam();
    // Customer card.
    const auto chan = addMember("C001", "陳大文", 0);
    auto addCustomerCategory = [this](const char* name) {
        CustomerCategory c;
        c.name = texts.add(name);
        c.initString = texts.add("");
        const auto ref = insert(c);
        database.commit();
        return ref;
    };
    addCustomerCategory("普通");
    const auto vip = addCustomerCategory("VIP");
    TCustomerListForm customers(nullptr);
    customers.cells().setRow(customers.cells().findRow(TCustomerListForm::colId, QStringLiteral("C001"), 1));
    runner.expect<TCustomerForm>([&](TCustomerForm& card) {
        ASSERT_EQ(card.category->count(), 3);
        card.category->setCurrentIndex(chooseDeleted ? 1 : 2);
        card.categoryChange();
        TCustomerForm other(nullptr);
        other.category->setCurrentIndex(1);
        runner.expectConfirm(QStringLiteral("刪除這個類別?"), true);
        other.deleteCatClick();
        database.commit();  // as the other card's list does when that card closes with OK
        if (chooseDeleted) runner.expectMessage(QStringLiteral("類別 '普通' 已不存在, 請重新選擇."));
        QTest::keyClick(card.name, Qt::Key_F4);
    });
    if (chooseDeleted)
        runner.expect<TCustomerForm>([](TCustomerForm& card) { QTest::keyClick(card.name, Qt::Key_Escape); });
    customers.updateAction->execute();
    database.rollback();
    EXPECT_EQ(countOf<CustomerCategory>(), 2);
    {
        dbCursor<Customer> stored;
        EXPECT_EQ(stored.at(chan)->category, chooseDeleted ? members : vip);
    }

    // Expense card.
    auto addExpenseCategory = [this](const char* name) {
        ExpenseCategory c;
        c.name = texts.add(name);
        const auto ref = insert(c);
        database.commit();
        return ref;
    };
    const auto stationery = addExpenseCategory("文具");
    addExpenseCategory("交通");
    const auto sundries = addExpenseCategory("雜費");
    Expense e;
    e.id = 1;
    e.cost = 20;
    e.transDate = stampOf(QDateTime(QDate(2026, 3, 4), QTime(10, 0)));
    e.name = texts.add("影印紙");
    e.category = stationery;
    dbReference<Expense> expense;
    insertExpense(e, &expense);
    database.commit();
    TExpenseListForm expenses(nullptr);
    expenses.cells().setRow(1);
    runner.expect<TExpenseForm>([&](TExpenseForm& card) {
        ASSERT_EQ(card.category->count(), 3);
        card.category->setCurrentIndex(chooseDeleted ? 1 : 2);
        TExpenseForm other(nullptr);
        other.category->setCurrentIndex(1);
        runner.expectConfirm(QStringLiteral("刪除這個類別?"), true);
        other.deleteCatClick();
        if (chooseDeleted) runner.expectMessage(QStringLiteral("類別 '交通' 已不存在, 請重新選擇."));
        QTest::keyClick(card.cost, Qt::Key_F4);
    });
    if (chooseDeleted)
        runner.expect<TExpenseForm>([](TExpenseForm& card) { QTest::keyClick(card.cost, Qt::Key_Escape); });
    expenses.updateActionExecute();
    database.rollback();
    EXPECT_EQ(countOf<ExpenseCategory>(), 2);
    dbCursor<Expense> stored;
    EXPECT_EQ(stored.at(expense)->category, chooseDeleted ? stationery : sundries);
}

INSTANTIATE_TEST_SUITE_P(TwoWindows, CategoryOfACardMeanwhile, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return std::string(param.param ? "ChosenOneDeleted" : "OneBeforeItDeleted");
                         });

}  // namespace
