// The sale return list: a return stored, changed and deleted with the drawer balance, the
// drawer, the customer's points and the goods' stock kept right; the filters, the order and
// the count; the printed totals.
#include "returnfixture.h"

#include <QDateEdit>
#include <QLabel>
#include <QPlainTextEdit>

#include "gridreport.h"
#include "recordtext.h"
#include "srlistform.h"

namespace returnTest {
namespace {

class ReturnList : public ReturnShop {
  protected:
    // The list's editor, answered by showing sale and returning typed of its first line.
    void answerNewReturn(dbReference<SaleOrder> sale, const QString& typed,
                         std::function<void(TSRForm&)> also = {}) {
        runner.expect<TSRForm>([this, sale, typed, also](TSRForm& f) {
            f.showSaleForReturn(sale);
            returnRow(f, 1, typed);
            if (also) also(f);
            f.saveActionExecute();
        });
    }
    void selectSaleNumber(TSRListForm& l, int number) {
        const int row = l.cells().findRow(TSRListForm::colSaleNumber, QString::number(number), 1);
        ASSERT_GT(row, 0);
        l.cells().setRow(row);
    }
};

TEST_F(ReturnList, MoneyFollowsTheStoredLines) {
    const auto product = addProduct({"4710000000093", 18, 5, 10, 0, {}, 0, 0, 0, "日本進口有機抹茶粉大包裝"});
    const auto member = addCustomer("C001", "陳大文", 100);
    const auto bystander = addCustomer("C002", "李小明", 70);
    const auto sale = addSale({1101, at(4, 10, 0), {}, member, "", false, {{product, 10, 15, 8}}});
    const auto walkIn = addSale({1102, at(4, 11, 0), {}, {}, "", false, {{product, 2, 15, 8}}});
    TSRListForm l(nullptr);
    EXPECT_EQ(l.fromDate->date(), QDate(2026, 2, 3));
    EXPECT_EQ(l.recordRowCount(), 0);
    EXPECT_EQ(l.statusPanel->text(), QStringLiteral("顯示貨品數量: 0"));

    // 150 refunded: out of the drawer and the points (100 -> -50), the drawer opens.
    answerNewReturn(sale, QStringLiteral("10"));
    l.insertActionExecute();
    EXPECT_DOUBLE_EQ(drawer(), 850);
    EXPECT_DOUBLE_EQ(pointsOf(member), -50);
    EXPECT_DOUBLE_EQ(stockOf(product), 15);
    EXPECT_EQ(drawerPort.written(), "\x07");
    ASSERT_EQ(l.recordRowCount(), 1);
    EXPECT_EQ(l.cells().rowCells(1).mid(1),
              (QStringList{"2026/03/05", "2026/03/04", "現金", "1101", "陳大文", "10", "150.00"}));

    // 150 changed to 90: 60 back into both, the drawer opens.
    l.cells().setRow(1);
    runner.expect<TSRForm>([this](TSRForm& f) {
        ASSERT_EQ(f.lineCount(), 1);
        changeRow(f, 1, QStringLiteral("6"));
        f.saveActionExecute();
    });
    l.updateActionExecute();
    EXPECT_DOUBLE_EQ(drawer(), 910);
    EXPECT_DOUBLE_EQ(pointsOf(member), 10);
    EXPECT_DOUBLE_EQ(stockOf(product), 11);
    EXPECT_EQ(drawerPort.written(), "\x07");
    EXPECT_EQ(l.cells().cell(TSRListForm::colAmount, 1), QStringLiteral("90.00"));

    // A change that leaves the amount within a cent: the drawer stays shut.
    runner.expect<TSRForm>([](TSRForm& f) {
        f.remark->setPlainText(QStringLiteral("只改備註"));
        f.saveActionExecute();
    });
    l.updateActionExecute();
    EXPECT_DOUBLE_EQ(drawer(), 910);
    EXPECT_DOUBLE_EQ(pointsOf(member), 10);
    EXPECT_EQ(drawerPort.written(), "");

    // Cancelled: nothing moves.
    runner.expect<TSRForm>([this](TSRForm& f) {
        changeRow(f, 1, QStringLiteral("1"));
        f.cancelActionExecute();
    });
    l.updateActionExecute();
    EXPECT_DOUBLE_EQ(drawer(), 910);
    EXPECT_DOUBLE_EQ(stockOf(product), 11);

    // A sale without a customer changes nobody's points.
    env.clock = at(5, 15, 0);
    answerNewReturn(walkIn, QStringLiteral("2"));
    l.insertActionExecute();
    EXPECT_DOUBLE_EQ(drawer(), 880);
    EXPECT_DOUBLE_EQ(pointsOf(member), 10);
    EXPECT_DOUBLE_EQ(pointsOf(bystander), 70);
    EXPECT_EQ(drawerPort.written(), "\x07");
    ASSERT_EQ(l.recordRowCount(), 2);
    EXPECT_EQ(l.cells().cell(TSRListForm::colCustomer, 1), QStringLiteral("非客戶"));
    EXPECT_EQ(l.statusPanel->text(), QStringLiteral("顯示貨品數量: 2"));
}

TEST_F(ReturnList, DeleteGivesBackStockCostMoneyAndPoints) {
    const auto product = addProduct({"4710000000109", 18, 3, 10});
    const auto member = addCustomer("C001", "陳大文", 100);
    const auto sale = addSale({1201, at(4, 10, 0), {}, member, "", false, {{product, 4, 15, 8}}});
    const auto stored = storedReturn(sale, {{saleLine(sale, 0), 2}});
    // Stock 5 at 10 when the return is deleted.
    {
        dbCursor<Product> products(dbAnyCursor::dbCursorForUpdate);
        Product* p = products.at(product);
        EXPECT_DOUBLE_EQ(p->totalQuantity, 5);
        p->averagePrice = 10;
        products.update();
        database.commit();
    }
    EXPECT_DOUBLE_EQ(drawer(), 970);
    EXPECT_DOUBLE_EQ(pointsOf(member), 70);
    TSRListForm l(nullptr);
    ASSERT_EQ(l.recordRowCount(), 1);
    l.cells().setRow(1);
    runner.expectConfirm(QStringLiteral("刪除退貨銷售編號 '1201' 嗎?"), false);
    l.deleteActionExecute();
    EXPECT_EQ(saleTest::countOf<SaleReturn>(), 1);
    EXPECT_EQ(drawerPort.written(), "");
    runner.expectConfirm(QStringLiteral("刪除退貨銷售編號 '1201' 嗎?"), true);
    l.deleteActionExecute();
    EXPECT_DOUBLE_EQ(stockOf(product), 3);
    EXPECT_DOUBLE_EQ(productOf(product).averagePrice, (5 * 10.0 - 8 * 2) / 3);
    EXPECT_DOUBLE_EQ(drawer(), 1000);
    EXPECT_DOUBLE_EQ(pointsOf(member), 100);
    EXPECT_EQ(drawerPort.written(), "\x07");
    EXPECT_EQ(saleTest::countOf<SaleReturn>(), 0);
    EXPECT_EQ(returnItemCount(), 0);
    EXPECT_FALSE(database.isLiveRecordId(stored.objectId()));
    EXPECT_EQ(l.recordRowCount(), 0);
    EXPECT_TRUE(fileConsistent());
}

TEST_F(ReturnList, AReturnMovedToAnotherSaleMovesThePointsToItsCustomer) {
    const auto product = addProduct({"4710000000147", 18, 3, 10});
    const auto first = addCustomer("C001", "陳大文", 100);
    const auto second = addCustomer("C002", "李小明", 100);
    const auto a = addSale({1501, at(4, 10, 0), {}, first, "", false, {{product, 4, 15, 8}}});
    const auto b = addSale({1502, at(4, 11, 0), {}, second, "", false, {{product, 4, 12, 8}}});
    storedReturn(a, {{saleLine(a, 0), 2}});
    EXPECT_DOUBLE_EQ(pointsOf(first), 70);
    TSRListForm l(nullptr);
    l.cells().setRow(1);
    runner.expect<TSRForm>([&](TSRForm& f) {
        f.itemList->setRow(1);
        runner.expectConfirm(QStringLiteral("刪除貨品 '貨品' 嗎?"), true);
        f.deleteItemButtonClick();
        f.showSaleForReturn(b);
        returnRow(f, 1, QStringLiteral("3"));
        f.saveActionExecute();
    });
    l.updateActionExecute();
    EXPECT_DOUBLE_EQ(pointsOf(first), 100);
    EXPECT_DOUBLE_EQ(pointsOf(second), 64);
    EXPECT_DOUBLE_EQ(drawer(), 1000 - 36);
    EXPECT_EQ(l.cells().cell(TSRListForm::colSaleNumber, 1), QStringLiteral("1502"));
}

TEST_F(ReturnList, AmountsBelowTheShownDecimalsComeBackExactly) {
    decimalLength = 0;
    const auto product = addProduct({"4710000000116", 4, 3, 2});
    const auto member = addCustomer("C001", "陳大文", 100.25);
    const auto sale = addSale({1301, at(4, 10, 0), {}, member, "", false, {{product, 3, 3.33f, 2}}});
    setDrawer(1234.56);
    TSRListForm l(nullptr);
    answerNewReturn(sale, QStringLiteral("1.5"), [](TSRForm& f) {
        EXPECT_EQ(f.totalAmount->text(), QStringLiteral("5"));  // 4.995 shown at 0 decimals
    });
    l.insertActionExecute();
    EXPECT_DOUBLE_EQ(drawer(), 1234.56 - 5);  // what the customer was paid back
    ASSERT_EQ(l.recordRowCount(), 1);
    l.cells().setRow(1);
    runner.expectConfirm(QStringLiteral("刪除退貨銷售編號 '1301' 嗎?"), true);
    l.deleteActionExecute();
    EXPECT_EQ(drawer(), 1234.56);
    EXPECT_EQ(pointsOf(member), 100.25);
}

// Lines of the cooker a cent apart are two prices sold: a return of 2 from the 179.12 line is
// refused at 2 decimals (that price sold one), taken at 0 decimals (both show 179). The refund,
// out of the drawer and the points, is the return's lines as they show added up: what the
// customer paid for them.
TEST_F(ReturnList, PricesACentApartAreReturnedAsTheyWereSold) {
    struct Typed {
        int row;
        const char* quantity;
        const char* refusal;  // nullptr: taken
    };
    struct Case {
        int decimals;
        std::vector<std::pair<float, float>> sold;  // quantity, price
        std::vector<Typed> typed;
        double refund;
        double back;  // units back in stock
    };
    const Case cases[] = {
        {2, {{1, 179.11f}, {1, 179.12f}}, {{2, "2", "退貨數量不大過銷售數量."}, {2, "1", nullptr}, {1, "1", nullptr}}, 358.23, 2},
        {0, {{1, 179.11f}, {1, 179.12f}}, {{2, "2", nullptr}}, 358, 2},
        // Half a cooker at each price: paid 89.56 + 89.56, not 179.115.
        {2, {{0.5f, 179.11f}, {0.5f, 179.12f}}, {{1, "0.5", nullptr}, {2, "0.5", nullptr}}, 179.12, 1},
    };
    int32_t number = 1500;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.decimals);
        changeSetting([&](Setting& s) { s.dec_len = int8_t(c.decimals); });
        decimalLength = c.decimals;
        setDrawer(1000);
        const auto cooker = addProduct({"4710000000147", 1000, 50, 400, 0, {}, 0, 0, 0, "電飯煲特大容量十人份"});
        const auto member = addCustomer("C001", "陳大文", 1000);
        std::vector<LineRow> lines;
        for (const auto& [quantity, price] : c.sold) lines.push_back({cooker, quantity, price, 400});
        const auto sale = addSale({++number, at(4, 10, 0), {}, member, "", false, lines});
        TSRListForm l(nullptr);
        runner.expect<TSRForm>([&](TSRForm& f) {
            f.showSaleForReturn(sale);
            for (const Typed& t : c.typed)
                returnRow(f, t.row, t.quantity, t.refusal ? std::optional<QString>(t.refusal) : std::nullopt);
            f.saveActionExecute();
        });
        l.insertActionExecute();
        EXPECT_NEAR(drawer(), 1000 - c.refund, 1e-9);
        EXPECT_NEAR(pointsOf(member), 1000 - c.refund, 1e-9);
        EXPECT_DOUBLE_EQ(stockOf(cooker), 50 + c.back);
    }
}

TEST_F(ReturnList, RefusalsLeaveEverythingAsItWas) {
    const auto product = addProduct({"4710000000123", 18, 3, 10});
    const auto sale = addSale({1401, at(4, 10, 0), {}, {}, "", false, {{product, 4, 15, 8}}});
    TSRListForm l(nullptr);
    // A note made open while the window was open (the choice refuses an open one).
    answerNewReturn(sale, QStringLiteral("1"), [&](TSRForm&) {
        addOpenDeliveryNote(sale);
        runner.expectMessage(QStringLiteral("這銷售單未完成送貨, 不能使用退貨."));
    });
    l.insertActionExecute();
    EXPECT_DOUBLE_EQ(stockOf(product), 3);
    EXPECT_EQ(saleTest::countOf<SaleReturn>(), 0);
    EXPECT_EQ(returnItemCount(), 0);
    EXPECT_DOUBLE_EQ(drawer(), 1000);
    EXPECT_EQ(drawerPort.written(), "");

    for (auto act : {&TSRListForm::updateActionExecute, &TSRListForm::deleteActionExecute}) {
        runner.expectMessage(QStringLiteral("沒有選擇資料."));
        (l.*act)();
    }
}

// The return window open while another window voids the sale or deletes the return: the
// save says why, nothing is refunded on top, and the lines entered since go with the cancel.
// Ledger by hand: a member's sale of 4 at 15 (cash), stock 3, drawer 1000, points 100. The
// void takes the 4 back (7), gives the 60 back (940) and takes 60 points (40); a stored return
// of 2 (stock 5, drawer 970, points 70) deleted gives all of it back.
TEST_F(ReturnList, ASaveAfterAnotherWindowSaysWhy) {
    const auto product = addProduct({"4710000000147", 18, 3, 10});
    const auto member = addCustomer("C001", "陳大文", 100);

    // A new return of a sale voided meanwhile.
    const auto sale = addSale({1501, at(4, 10, 0), {}, member, "", false, {{product, 4, 15, 8}}});
    TSRListForm l(nullptr);
    runner.expect<TSRForm>([&](TSRForm& f) {
        f.showSaleForReturn(sale);
        openList();
        selectNumber(1501);
        runner.expectConfirm(QStringLiteral("注銷銷售編號 '1501' 嗎?"), true);
        list->deleteActionExecute();
        returnRow(f, 1, QStringLiteral("2"));
        runner.expectMessage(QStringLiteral("這銷售已注銷, 不能使用退貨."));
        f.saveActionExecute();
        f.cancelActionExecute();
    });
    l.insertActionExecute();
    EXPECT_TRUE(isVoided(sale));
    EXPECT_DOUBLE_EQ(stockOf(product), 7);
    EXPECT_DOUBLE_EQ(drawer(), 940);
    EXPECT_DOUBLE_EQ(pointsOf(member), 40);
    EXPECT_EQ(saleTest::countOf<SaleReturn>(), 0);
    EXPECT_EQ(returnItemCount(), 0);

    // A stored return deleted in another return list while this one changes it.
    const auto kept = addSale({1502, at(4, 11, 0), {}, member, "", false, {{product, 4, 15, 8}}});
    setDrawer(1000);
    {
        dbCursor<Customer> customers(dbAnyCursor::dbCursorForUpdate);
        customers.at(member)->mark = 100;
        customers.update();
    }
    storedReturn(kept, {{saleLine(kept, 0), 2}});
    EXPECT_DOUBLE_EQ(stockOf(product), 9);
    l.queryReturns();
    selectSaleNumber(l, 1502);
    runner.expect<TSRForm>([&](TSRForm& f) {
        TSRListForm other(nullptr);
        selectSaleNumber(other, 1502);
        runner.expectConfirm(QStringLiteral("刪除退貨銷售編號 '1502' 嗎?"), true);
        other.deleteActionExecute();
        returnRow(f, 1, QStringLiteral("1"));
        f.remark->setPlainText(QStringLiteral("另一個視窗之後"));
        runner.expectMessage(QStringLiteral("這退貨記錄已被刪除, 不能儲存."));
        f.saveActionExecute();
        f.cancelActionExecute();
    });
    l.updateActionExecute();
    EXPECT_DOUBLE_EQ(stockOf(product), 7);
    EXPECT_DOUBLE_EQ(drawer(), 1000);
    EXPECT_DOUBLE_EQ(pointsOf(member), 100);
    EXPECT_EQ(saleTest::countOf<SaleReturn>(), 0);
    EXPECT_EQ(returnItemCount(), 0);
}

TEST_F(ReturnList, FiltersOrderAndPrint) {
    const auto product = addProduct({"4710000000130", 18, 3, 10});
    const auto a = addSale({123, at(1, 10, 0), {}, {}, "", false, {{product, 9, 15, 8}}});
    const auto b = addSale({1234, at(1, 10, 0), {}, {}, "", false, {{product, 9, 10, 8}}});
    struct Stored {
        dbReference<SaleOrder> sale;
        QDateTime when;
        const char* remark;
        float quantity;
    } stored[] = {
        {a, at(5, 23, 59, 59, 999), "客人's 退貨", 1},
        {b, at(2, 9, 0), "破損", 2},
        {a, at(3, 12, 0), "尺寸不合", 3},
        {b, QDateTime(QDate(2026, 2, 2), QTime(23, 59, 59)), "範圍外", 1},
    };
    for (const Stored& s : stored) {
        SaleReturn r;
        r.so = s.sale;
        r.transDate = stampOf(s.when);
        r.remark = texts.add(s.remark);
        r.returnItems.append(addReturnLine(saleLine(s.sale, 0), s.quantity));
        storeReturn(r);
    }
    database.commit();
    TSRListForm l(nullptr);
    auto remarks = [&] {
        QStringList listed;
        for (int row = 1; row < l.cells().rowCount(); ++row) {
            dbCursor<SaleReturn> returns;
            listed << fromRecord(returns.at(dbReference<SaleReturn>(l.cells().cell(0, row).toUInt()))->remark);
        }
        return listed;
    };
    // Newest first; the last millisecond of the last day is in the range.
    EXPECT_EQ(remarks(), (QStringList{"客人's 退貨", "尺寸不合", "破損"}));
    EXPECT_EQ(l.statusPanel->text(), QStringLiteral("顯示貨品數量: 3"));

    struct Filter {
        const char* number;
        const char* remark;
        QStringList listed;
    } filters[] = {
        {"123", "", {"客人's 退貨", "尺寸不合"}},
        {" 1234 ", "", {"破損"}},
        {"", "'s", {"客人's 退貨"}},
        {"", "%", {}},
        {"123", "尺寸", {"尺寸不合"}},
    };
    for (const Filter& f : filters) {
        l.id->setText(QString::fromUtf8(f.number));
        l.remark->setText(QString::fromUtf8(f.remark));
        l.queryReturns();
        EXPECT_EQ(remarks(), f.listed) << f.number << " / " << f.remark;
        EXPECT_EQ(l.statusPanel->text(), QStringLiteral("顯示貨品數量: %1").arg(f.listed.size()));
    }
    l.id->setText(QStringLiteral("12a"));
    l.remark->clear();
    runner.expectMessage(QStringLiteral("銷售單編號必須是整數."));
    l.queryReturns();
    EXPECT_EQ(remarks(), (QStringList{"尺寸不合"})) << "the list stays as it was";

    l.id->clear();
    l.queryReturns();
    GridReport shown;
    setGridReportPreview([&](QWidget*, const GridReport& report) { shown = report; });
    l.printActionExecute();
    EXPECT_EQ(shown.subtitle, QStringLiteral("退貨列表"));
    EXPECT_EQ(shown.subtitle2,
              QStringLiteral("由 2026/02/03 至 2026/03/05   總數量: 6   總金額: 80.00"));  // 1x15 + 2x10 + 3x15
    EXPECT_EQ(std::tie(shown.x, shown.y, shown.lastTextCol), std::make_tuple(50, 150, 5));
    int width = 0;
    for (int c = 0; c < l.cells().colCount(); ++c) width += l.cells().colWidth(c);
    EXPECT_EQ(width, 700) << "portrait";
}

}  // namespace
}  // namespace returnTest
