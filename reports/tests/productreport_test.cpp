// The product report window: the in/out report with its running stock as a golden grid and
// against a replay of random documents, the four lists and their totals, the window's range,
// export, print and sorting, and the sale-line cost correction.
#include "reportfixture.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QTemporaryDir>
#include <cstdio>
#include <map>
#include <random>

#include "productreportform.h"
#include "reportservices.h"
#include "ui/filedialogs.h"
#include "ui/stringgridview.h"
#include "workbook.h"

using namespace reportTest;

namespace {

class ProductReportTest : public ReportFixture {
  protected:
    // Tea with 20 in stock. In the default range (2026/02/03 00:00 to 2026/03/05 23:59:59.999):
    // purchases 501, 502 (for sale 2002: 5 ordered, 3 received) and 503; sales 2001 (two
    // lines), 2002 and 2004; a return against 2001; corrections at the range's first moment
    // and at 3/1 10:00, the stamp of 501 and 2001 too. Voided sale 2003, a sale before the
    // range, and after it sale 2010 with its order 510 (3 ordered, 1 received), a voided
    // sale and a correction of another product.
    void SetUp() override {
        ReportFixture::SetUp();
        const auto drinks = productCategory("飲品");
        tea = product("4710000000017", "特級阿里山高山烏龍茶葉禮盒裝六百公克", drinks, 20, 55);
        cookie = product("4710000000024", "手工黑糖蜂蜜蛋捲家庭號禮盒", drinks, 5, 10);
        const auto cash = saleCategory("現金");
        const auto member = customer("C001", "陳大文", "0912345678", "金卡會員");
        const auto farm = supplier("S01", "阿里山茶園");
        const zenkaTDateTime tenOnFirst = at(2026, 3, 1, 10);
        purchase(501, tenOnFirst, {{tea, 10, 50, 0}}, farm, false, "首批\r\n進貨");
        const auto sale2002 = sale(2002, at(2026, 3, 2, 8), {{tea, 5, 100, 60}}, cash, {}, member);
        const auto order502 = purchase(502, at(2026, 3, 2, 9), {{tea, 5, 55, 0}}, farm);
        linkAndReceive(order502, sale2002, 3);
        purchase(503, at(2026, 3, 4, 10), {{tea, 2, 52, 0}});
        sale2001 = sale(2001, tenOnFirst, {{tea, 3, 100, 60}, {tea, 1, 90, 60}}, cash, {}, member, "熟客");
        sale(2004, at(2026, 3, 4, 10), {{tea, 1, 100, 61}}, cash);
        sale(2003, at(2026, 3, 2, 12), {{tea, 9, 100, 60}}, cash, {}, {}, "", true);
        sale(1999, at(2026, 1, 10), {{tea, 4, 100, 60}}, cash);
        saleReturn(sale2001, at(2026, 3, 3, 12), {{tea, 1, 100, 60}});
        correction(tea, tenOnFirst, -2, 58, "盤點\r\n短少");
        correction(tea, at(2026, 2, 3), 1, 58, "");
        const auto sale2010 = sale(2010, at(2026, 3, 6, 10), {{tea, 3, 100, 60}}, cash);
        const auto order510 = purchase(510, at(2026, 3, 7, 10), {{tea, 3, 50, 0}});
        linkAndReceive(order510, sale2010, 1);
        sale(2011, at(2026, 3, 6, 11), {{tea, 8, 100, 60}}, cash, {}, {}, "", true);
        correction(cookie, at(2026, 3, 6), 7, 10, "");
        database.commit();
    }

    // Links order to sale with its one line received only in part.
    void linkAndReceive(dbReference<PurchaseOrder> order, dbReference<SaleOrder> sale, float received) {
        dbCursor<PurchaseOrder> orders(dbAnyCursor::dbCursorForUpdate);
        PurchaseOrder* o = orders.at(order);
        o->so = sale;
        const dbReference<PurchaseItem> line(o->purchaseItems[0]);
        orders.update();
        dbCursor<PurchaseItem> lines(dbAnyCursor::dbCursorForUpdate);
        lines.at(line)->quantity = received;
        lines.update();
    }
    dbReference<PurchaseOrder> purchase(int32_t id, zenkaTDateTime when, std::initializer_list<Line> lines,
                                        dbReference<Supplier> from = {}, bool cancelled = false,
                                        const char* remark = "") {
        const auto order = ReportFixture::purchase(id, when, lines, from, cancelled);
        dbCursor<PurchaseOrder> orders(dbAnyCursor::dbCursorForUpdate);
        orders.at(order)->remark = texts.add(remark);
        orders.update();
        return order;
    }
    dbReference<Stock> correction(dbReference<Product> p, zenkaTDateTime when, float quantity, float cost,
                                  const char* remark) {
        Stock s;
        s.product = p;
        s.transDate = when;
        s.quantity = quantity;
        s.averagePrice = cost;
        s.remark = texts.add(remark);
        return insert(s);
    }

    static QStringList grid(TProductReportForm& form) { return rowsOf(form.cells()); }
    static QStringList header(TProductReportForm& form) {
        QStringList cells = form.cells().rowCells(0);
        cells.removeFirst();
        return cells;
    }

    dbReference<Product> tea, cookie;
    dbReference<SaleOrder> sale2001;
};

TEST_F(ProductReportTest, InOutMergesEveryMovementInExchangeOrderWithTheBalance) {
    TProductReportForm form(nullptr);
    form.showSelectedProduct(tea);
    form.inOutAction->execute();
    EXPECT_EQ(form.windowTitle(), "貨品進銷存報表");
    EXPECT_EQ(form.reportKind(), 1);
    EXPECT_EQ(form.lastTextCol(), 4);
    EXPECT_EQ(header(form), QStringList({"日期", "交易類別", "交易編號", "備註", "數量", "金額", "結餘數量"}));
    // The four rows stamped 3/1 10:00 were appended purchase, sale, sale, correction; the
    // exchanges with later rows move the purchase past the others. The linked order 502
    // shows its 5 ordered; the balance undoes sale 2010 (+3) and its order's 3 (not the 1
    // received), so the last row reads the stock of today less nothing: 20.
    EXPECT_EQ(grid(form), QStringList({
                              "2026/02/03 00:00|存貨更正|||1|58.00|14",
                              "2026/03/01 10:00|銷售單|2001|熟客|-3|60.00|11",
                              "2026/03/01 10:00|銷售單|2001|熟客|-1|60.00|10",
                              "2026/03/01 10:00|存貨更正||盤點 短少|-2|58.00|8",
                              "2026/03/01 10:00|採購單|501|首批 進貨|10|50.00|18",
                              "2026/03/02 08:00|銷售單|2002||-5|60.00|13",
                              "2026/03/02 09:00|採購單|502||5|55.00|18",
                              "2026/03/03 12:00|退貨單|2001||1|60.00|19",
                              "2026/03/04 10:00|銷售單|2004||-1|61.00|18",
                              "2026/03/04 10:00|採購單|503||2|52.00|20",
                          }));
    EXPECT_EQ(form.cells().cell(0, 1), QString::number(at(2026, 2, 3).stamp, 'g', 15)) << "the stamp is the key";

    // The purchases list shows the 3 received of the same order.
    form.poAction->execute();
    EXPECT_TRUE(grid(form).contains("2026/03/02|502|2002|阿里山茶園 (S01)|55.00|3|165.00")) << grid(form).join('\n').toStdString();

    // A range ending before everything but the later movements: the title row alone.
    form.fromDate->setValue(at(2026, 1, 11));
    form.toDate->setValue(at(2026, 1, 12));
    form.inOutAction->execute();
    EXPECT_EQ(form.cells().rowCount(), 1);
    EXPECT_EQ(header(form).size(), 7);
}

TEST_F(ProductReportTest, TheLastBalanceIsTheStockWhenNothingFollows) {
    // Cookie: one correction after the range only; with the range taking it in, it is the
    // only row and its balance the stock.
    TProductReportForm form(nullptr);
    form.showSelectedProduct(cookie);
    form.toDate->setValue(at(2026, 3, 6, 23));
    form.inOutAction->execute();
    EXPECT_EQ(grid(form), QStringList({"2026/03/06 00:00|存貨更正|||7|10.00|5"}));
}

// Random documents of one product at distinct stamps before, in and after the range; the
// product's stock is what they add up to. Every in/out row's balance is the stock replayed
// up to its movement.
TEST_F(ProductReportTest, RandomSeriesBalanceIsTheReplayedStock) {
    const unsigned seed = std::random_device{}();
    std::printf("product report series seed %u\n", seed);
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    const auto rice = product("4719999999999", "台東池上有機長米五公斤裝", {}, 0, 0);
    const auto cash = saleCategory("卡");
    const double opening = 100;
    std::map<double, double> effects;  // stamp → what it did to the stock
    double stock = opening;
    int number = 5000;
    for (int k = 0; k < 60; ++k) {
        // Minutes over 2026/01/20 .. 2026/03/10; the range is 02/03 .. 03/05.
        const zenkaTDateTime when(at(2026, 1, 20).stamp + double(random() % (49 * 1440)) / 1440.0);
        if (effects.count(when.stamp)) continue;
        const float q = float(random() % 20 + 1) / 2;
        double effect = 0;
        switch (random() % 6) {
        case 0: purchase(++number, when, {{rice, q, 30, 0}}); effect = q; break;
        case 1: {
            // Bought for a sale: the ordered units went back into the stock, whatever came.
            const auto order = purchase(++number, when, {{rice, q, 30, 0}});
            linkAndReceive(order, sale(++number, when, {}, cash), q / 2);
            effect = q;
            break;
        }
        case 2: sale(++number, when, {{rice, q, 50, 30}}, cash); effect = -q; break;
        case 3: sale(++number, when, {{rice, q, 50, 30}}, cash, {}, {}, "", true); break;
        case 4: saleReturn(sale(++number, at(2026, 1, 1), {}, cash), when, {{rice, q, 50, 30}}); effect = q; break;
        default:
            effect = random() % 2 ? q : -q;
            correction(rice, when, float(effect), 30, "");
            break;
        }
        effects[when.stamp] = effect;
        stock += effect;
    }
    {
        dbCursor<Product> products(dbAnyCursor::dbCursorForUpdate);
        products.at(rice)->totalQuantity = stock;
        products.update();
    }
    database.commit();

    TProductReportForm form(nullptr);
    form.showSelectedProduct(rice);
    form.inOutAction->execute();
    const StringGrid& g = form.cells();
    ASSERT_GT(g.rowCount(), 1);
    for (int r = 1; r < g.rowCount(); ++r) {
        const double key = g.cell(0, r).toDouble();
        double replayed = opening;
        for (const auto& [when, effect] : effects)
            if (when <= key + 1e-9) replayed += effect;
        EXPECT_EQ(g.cell(7, r), QString::fromStdString(formatMoney2dp(replayed))) << "row " << r;
    }
}

}  // namespace
