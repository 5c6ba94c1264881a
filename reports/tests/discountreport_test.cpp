// The sales discount report: the normal and the special discount per product.
#include "reportfixture.h"

#include <QPushButton>

#include "reportform.h"

using namespace reportTest;

namespace {

// Each test gets a drinks product category and a cash sale category, committed in SetUp.
// setListPrice writes through an update cursor and does not commit, so the test's own later commit
// persists the change.
class DiscountReportTest : public ReportFixture {
  protected:
    void SetUp() override {
        ReportFixture::SetUp();
        drinks = productCategory("飲品");
        cash = saleCategory("現金");
        database.commit();
    }
    void setRate(float rate) {
        shopSetting([rate](Setting& s) { s.discountRate = rate; });
    }
    void setListPrice(dbReference<Product> p, float price) {
        dbCursor<Product> products(dbAnyCursor::dbCursorForUpdate);
        products.at(p)->salePrice = price;
        products.update();
    }

    dbReference<ProductCategory> drinks;
    dbReference<SaleOrderCategory> cash;
};

TEST_F(DiscountReportTest, DiscountsSplitTheListPriceIntoNormalAndSpecial) {
    struct Line {
        float quantity, price, cost;
    };
    struct Case {
        const char* name;
        float rate;
        float listPrice;
        std::vector<Line> lines;
        float listPriceLater;  // the product's list price when the report runs
        QString row;           // columns 3 to 9
    };
    // At rate 10 and list price 100 the normal discount is 10 per unit. A line charged 85 gives 5
    // special; one charged 95 gives 0 normal and the whole 5 as special. The last column is the
    // margin on cost, (85-60)/60 = 41.67. The three lines together average by quantity: normal
    // (3·10+2·10)/6 = 8.33, special (2·5+1·5)/6 = 2.50, price 535/6 = 89.17, margin (535-360)/360
    // = 48.61.
    const Case cases[] = {
        {"at the normal price", 10, 100, {{3, 90, 60}}, 100, "3|60.00|100.00|10.00|0|90.00|50.00"},
        {"below it", 10, 100, {{2, 85, 60}}, 100, "2|60.00|100.00|10.00|5.00|85.00|41.67"},
        {"above it", 10, 100, {{1, 95, 60}}, 100, "1|60.00|100.00|0|5.00|95.00|58.33"},
        {"the three lines together", 10, 100, {{3, 90, 60}, {2, 85, 60}, {1, 95, 60}}, 100,
         "6|60.00|100.00|8.33|2.50|89.17|48.61"},
        {"12.9 counts as 12", 12.9f, 100, {{1, 88, 50}}, 100, "1|50.00|100.00|12.00|0|88.00|76.00"},
        // Charged 90.00 (90.005 is stored a hair below): a normal discount, and nothing more.
        {"90.005 against 90", 10, 100, {{1, 90.005f, 60}}, 100, "1|60.00|100.00|10.00|0|90.00|50.00"},
        {"no recorded cost", 10, 100, {{1, 90, 0}}, 100, "1|0|100.00|10.00|0|90.00|NA"},
        {"quantities adding up to 0", 10, 100, {{1, 90, 60}, {-1, 90, 60}}, 100, "0|NA|NA|NA|NA|NA|NA"},
        {"today's list price", 10, 100, {{1, 90, 60}}, 120, "1|60.00|120.00|12.00|18.00|90.00|50.00"},
    };
    // One form serves every case. Each case sells on its own day and the range is set to that day
    // alone, so earlier cases' sales stay out.
    TReportForm form(nullptr);
    int day = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setRate(c.rate);
        const auto p = product("4710000000017", "特級阿里山高山烏龍茶葉禮盒裝六百公克", drinks);
        setListPrice(p, c.listPrice);
        SaleOrder o;
        o.transDate = at(2026, 2, day, 12);
        o.category = cash;
        for (const Line& l : c.lines) {
            SaleItem item;
            item.product = p;
            item.quantity = l.quantity;
            item.price = l.price;
            item.averagePrice = l.cost;
            o.saleItems.append(insert(item));
        }
        insert(o);
        // The list price changes after the sale to show that the report reads the price at report
        // time. At 120 the normal discount is 12 and the special is 120-12-90 = 18.
        setListPrice(p, c.listPriceLater);
        database.commit();
        form.fromDate->setValue(at(2026, 2, day));
        form.toDate->setDate(QDate(2026, 2, day));
        ++day;
        form.discountButton->click();
        EXPECT_EQ(form.reportKind(), 25);
        EXPECT_EQ(form.windowTitle(), "貨品銷售折扣報表");
        EXPECT_EQ(form.lastTextCol(), 2);
        // The product row starts with its object id, category and name. The total row counts one
        // product and repeats the quantity, which is the first field of the case's row.
        EXPECT_EQ(rowsOf(form.cells(), true),
                  QStringList({QString("%1|飲品|特級阿里山高山烏龍茶葉禮盒裝六百公克|").arg(p.objectId()) + c.row,
                               "|總數:|1|" + c.row.section('|', 0, 0)}));
    }
}

TEST_F(DiscountReportTest, OneCustomersDiscountsThenEveryones) {
    const auto p = product("4710000000017", "礦泉水", drinks);
    setListPrice(p, 20);
    const auto member = customer("C001", "陳大文", "0912345678", "金卡會員");
    sale(1, at(2026, 3, 5, 9), {{p, 1, 20, 5}}, cash, {}, member);
    sale(2, at(2026, 3, 5, 10), {{p, 3, 18, 5}}, cash);
    database.commit();
    TReportForm form(nullptr);
    // The filter holds for one run only. The first click shows the member's single unit and clears
    // the filter, so the next click counts all four units.
    form.customerFilter = member;
    form.discountButton->click();
    EXPECT_EQ(rowsOf(form.cells()).last(), "總數:|1|1");
    EXPECT_TRUE(form.customerFilter.isNull());
    form.discountButton->click();
    EXPECT_EQ(rowsOf(form.cells()).last(), "總數:|1|4");

    // No sale in the range: the total row alone, no message.
    form.fromDate->setValue(at(2026, 1, 1));
    form.toDate->setDate(QDate(2026, 1, 2));
    form.discountButton->click();
    EXPECT_EQ(rowsOf(form.cells()), QStringList({"總數:|0|0"}));
    EXPECT_EQ(runner.shownCount(), 0);
}

}  // namespace
