// The money of a purchase order on the roads a user takes: prices a cent apart entered through
// the line dialog, and one total for the order on screen, on paper, in the list, in the drawer
// and at its void, whether it is being entered or was reopened. Every figure is worked out
// here by hand.
#include "poprintfixture.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <memory>

#include "drawerbalance.h"
#include "namedrecords.h"
#include "piform.h"
#include "poform.h"
#include "polistform.h"
#include "productlistform.h"
#include "ui/stringgrid.h"

namespace {

class PurchaseMoney : public PurchasePrintShop {
  protected:
    void SetUp() override {
        PurchasePrintShop::SetUp();
        changeSetting([](Setting& s) {
            s.cashier_port = 0;
            s.poID = 100;
            s.inPO = true;
        });
        {
            dbCursor<PurchaseOrderCategory> all(dbAnyCursor::dbCursorForUpdate);
            if (all.select() > 0) all.removeAll();
        }
        cashCategory = addOrderCategory("現金採購", "現金");
        change<PurchaseOrderCategory>(cashCategory, [](PurchaseOrderCategory& c) { c.cash = true; });
        cooker = addProduct({"4710000000019", 50, 400, 400, "電飯煲特大容量十人份不鏽鋼內膽", "4710000000019"});
        addTenRowLayout();
        setDrawer(1000);
    }
    void setDrawer(double cash) {
        moveDrawerBalance(cash - drawerBalance());
        database.commit();
    }
    void setDecimals(int decimals) {
        changeSetting([&](Setting& s) { s.dec_len = int8_t(decimals); });
        decimalLength = decimals;
        database.commit();
    }
    // 加: the cooker picked, one ordered and received at the price typed in the line dialog.
    void addThroughDialog(TPOForm& editor, const char* price) {
        runner.expect<TProductListForm>([this](TProductListForm& list) {
            list.cells().setRow(list.cells().findRow(TProductListForm::colRecord, QString::number(cooker.objectId()), 1));
            list.setModalResult(mrOk);
        });
        runner.expect<TPIForm>([price](TPIForm& d) {
            d.price->setText(price);
            d.ordered->setText("1");
            d.quantity->setText("1");
            d.YesActionExecute();
        });
        editor.insertItemButtonClick();
    }
    int linesOf(int32_t number) {
        int32_t bound = number;
        dbQuery query("id=");
        query.add(bound);
        dbCursor<PurchaseOrder> orders;
        return orders.select(query) > 0 ? int(orders.get()->purchaseItems.length()) : -1;
    }

    dbReference<PurchaseOrderCategory> cashCategory;
    dbReference<Product> cooker;
};

// Two entries of the cooker: one line when their prices are the same money at the shop's
// decimals, two when they are a cent apart, however close real4 puts them. The drawer pays
// the lines' amounts as they show; the cost averages what was paid for each unit.
TEST_F(PurchaseMoney, PricesACentApartStayTwoLinesAndPayWhatTheyShow) {
    struct Case {
        int decimals;
        const char* first;
        const char* second;
        int lines;
        double paid;       // the lines' amounts as the shop's decimals show them
        double costTwice;  // the two units' cost together
    };
    const Case cases[] = {
        {2, "179.11", "179.12", 2, 358.23, double(179.11f) + double(179.12f)},
        {2, "1.10", "1.11", 2, 2.21, double(1.10f) + double(1.11f)},
        {2, "1234.56", "1234.57", 2, 2469.13, double(1234.56f) + double(1234.57f)},
        {2, "10.00", "10.004", 1, 20.00, 2 * 10.0},
        // At 0 decimals both show 179: the same money, one line of 2 x 179.11, 358.22 shown 358.
        {0, "179.11", "179.12", 1, 358, 2 * double(179.11f)},
    };
    int32_t number = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " " + c.second + " at " + std::to_string(c.decimals));
        setDecimals(c.decimals);
        setStock(cooker, 50, 400);
        setDrawer(1000);
        TPOListForm list(nullptr);
        runner.expect<TPOForm>([&](TPOForm& f) {
            f.category->setCurrentIndex(rowOfRecord(cashCategory));
            addThroughDialog(f, c.first);
            addThroughDialog(f, c.second);
            EXPECT_EQ(f.itemList->rowCount() - 1, c.lines);
            f.saveActionExecute();
        });
        list.insertActionExecute();
        EXPECT_EQ(linesOf(number), c.lines);
        EXPECT_NEAR(drawerBalance(), 1000 - c.paid, 1e-9);
        EXPECT_DOUBLE_EQ(productOf(cooker).totalQuantity, 52);
        EXPECT_NEAR(productOf(cooker).averagePrice, (50 * 400 + c.costTwice) / 52, 1e-9);
        ++number;
    }
}

// An order of three lines whose amounts round up, down and not at all: the total is the sum of
// the amounts shown, 6.18 + 9.99 + 139.93 = 156.10, on the screen and the paper while it is
// entered, in the list, in the drawer, on the screen and the paper when reopened, and at its
// void; the stored sum rounded (156.09) appears nowhere.
TEST_F(PurchaseMoney, OneTotalForTheOrderWhereverItAppears) {
    setDecimals(2);
    const QString total = "156.10";
    auto printedTotal = [&](TPOForm& f) {
        printers.jobs.clear();
        f.printActionExecute();
        EXPECT_EQ(printers.jobs.size(), 1u);
        if (printers.jobs.empty()) return;
        const std::vector<PrintOp>& ops = printers.jobs[0].ops;
        EXPECT_NE(layoutTest::textOp(ops, total), nullptr) << "the printed total";
        for (const char* line : {"6.18", "9.99", "139.93"}) EXPECT_NE(layoutTest::textOp(ops, line), nullptr) << line;
    };

    TPOListForm list(nullptr);
    runner.expect<TPOForm>([&](TPOForm& f) {
        f.category->setCurrentIndex(rowOfRecord(cashCategory));
        for (const char* price : {"6.175", "9.99", "139.93"}) addThroughDialog(f, price);
        EXPECT_EQ(f.itemList->cell(TPOForm::colAmount, 1), "6.18");
        EXPECT_EQ(f.totalAmount->text(), total);
        printedTotal(f);
        f.saveActionExecute();
    });
    list.insertActionExecute();
    EXPECT_NEAR(drawerBalance(), 1000 - 156.10, 1e-9);
    const int row = list.cells().findRow(TPOListForm::colNumber, "100", 1);
    ASSERT_GT(row, 0);
    EXPECT_EQ(list.cells().cell(TPOListForm::colAmount, row), total);

    // Reopened: the same total on screen and paper; saved unchanged, the drawer stays.
    list.cells().setRow(row);
    runner.expect<TPOForm>([&](TPOForm& f) {
        EXPECT_EQ(f.totalAmount->text(), total);
        printedTotal(f);
        f.saveActionExecute();
    });
    list.updateActionExecute();
    EXPECT_NEAR(drawerBalance(), 1000 - 156.10, 1e-9);

    // The void gives back exactly what was paid, the restore takes it again.
    runner.expectConfirm("注銷採購編號 '100' 嗎?", true);
    list.deleteActionExecute();
    EXPECT_NEAR(drawerBalance(), 1000, 1e-9);
    list.cells().setRow(list.cells().findRow(TPOListForm::colNumber, "100", 1));
    runner.expectConfirm("採購編號 '100'已注銷, 取消注銷嗎?.", true);
    list.deleteActionExecute();
    EXPECT_NEAR(drawerBalance(), 1000 - 156.10, 1e-9);
}

// A new order's editor lists the categories when it opens; another order's editor deletes the
// unused 其他 before the save. Categories 現金採購 (cash), 其他, 月結, 現金付款 (cash); one cooker
// at 100, drawer 1000. The chosen category is found by its name: 月結 is stored (though
// 現金付款 now stands at its place) and the drawer stays 1000; 其他 chosen is refused as gone,
// and nothing is stored: no order, the drawer 1000, the stock 50.
class OrderCategoryMeanwhile : public PurchaseMoney, public ::testing::WithParamInterface<bool> {};

TEST_P(OrderCategoryMeanwhile, IsFoundByItsName) {
    const bool chooseDeleted = GetParam();
    addOrderCategory("其他", "其他");
    const auto credit = addOrderCategory("月結", "月結");
    const auto cashToo = addOrderCategory("現金付款", "現金");
    change<PurchaseOrderCategory>(cashToo, [](PurchaseOrderCategory& c) { c.cash = true; });
    database.commit();
    TPOListForm list(nullptr);
    runner.expect<TPOForm>([&](TPOForm& f) {
        ASSERT_EQ(f.category->count(), 4);
        f.category->setCurrentIndex(chooseDeleted ? 1 : 2);
        {
            TPOForm other(nullptr);
            other.category->setCurrentIndex(1);
            runner.expectConfirm(QStringLiteral("刪除這個類別?"), true);
            other.deleteCatClick();
        }
        addThroughDialog(f, "100");
        if (chooseDeleted) runner.expectMessage(QStringLiteral("類別 '其他' 已不存在, 請重新選擇."));
        f.saveActionExecute();
    });
    if (chooseDeleted) runner.expect<TPOForm>([](TPOForm& f) { f.cancelActionExecute(); });
    list.insertActionExecute();
    database.rollback();
    {
        dbCursor<PurchaseOrderCategory> categories;
        EXPECT_EQ(categories.select(), 3);
    }
    dbCursor<PurchaseOrder> orders;
    ASSERT_EQ(orders.select(), chooseDeleted ? 0 : 1);
    if (!chooseDeleted) EXPECT_EQ(orders.get()->category, credit);
    EXPECT_NEAR(drawerBalance(), 1000, 1e-9);
    EXPECT_DOUBLE_EQ(productOf(cooker).totalQuantity, chooseDeleted ? 50 : 51);
}

INSTANTIATE_TEST_SUITE_P(PurchaseMoney, OrderCategoryMeanwhile, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return std::string(param.param ? "ChosenOneDeleted" : "OneBeforeItDeleted");
                         });

}  // namespace
