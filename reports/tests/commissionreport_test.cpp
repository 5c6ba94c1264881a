// The employee sales commission report as golden grids.
#include "reportfixture.h"

#include <QPushButton>
#include <QTest>

#include "reportform.h"

using namespace reportTest;

namespace {

class CommissionReportTest : public ReportFixture {
  protected:
    void SetUp() override {
        ReportFixture::SetUp();
        drinks = productCategory("飲品");
        cash = saleCategory("現金");
    }
    // Creates the employee through the fixture, then reopens it with an update cursor to store the
    // commission percent; the cast to int8_t means a percent outside -128..127 does not keep its
    // value.
    dbReference<Employee> seller(int32_t id, const char* name, int percent) {
        const auto e = employee(id, name);
        dbCursor<Employee> employees(dbAnyCursor::dbCursorForUpdate);
        employees.at(e)->commission = int8_t(percent);
        employees.update();
        return e;
    }

    dbReference<ProductCategory> drinks;
    dbReference<SaleOrderCategory> cash;
};

TEST_F(CommissionReportTest, CommissionsPerSellerWithTheSalesWithoutOneEarningNone) {
    struct Case {
        const char* name;
        float productCommission;
        float quantity, price, listPrice;
        int employeePercent;
        QString row;  // columns 3 to 9
    };
    // Worked figures at cost 60 per unit: 2 × 100 gives 200.00 and a profit of 80.00; a product
    // commission of 0.05 yields 10.00, 3 per unit yields 6.00, and 1 per unit yields 2.00. In the
    // fourth case, 10 × 110 list minus 1000 gives a discount of 100.00, and 5% of 1000 gives
    // 50.00.
    const Case cases[] = {
        {"a share of the amount", 0.05f, 2, 100, 100, 0, "0|2|200.00|0|80.00|0|10.00"},
        {"an amount per unit", 3, 2, 100, 100, 0, "0|2|200.00|0|80.00|0|6.00"},
        {"exactly 1 is per unit", 1, 2, 100, 100, 0, "0|2|200.00|0|80.00|0|2.00"},
        {"5% of 1,000", 0, 10, 100, 110, 5, "5|10|1000.00|100.00|400.00|50.00|0"},
        {"above the list price", 0, 1, 120, 100, 0, "0|1|120.00|-20.00|60.00|0|0"},
    };
    TReportForm form(nullptr);
    // The day number serves as the seller id, the sale number and the calendar day, so each case
    // has its own seller and its own one-day query window.
    int day = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto p = priced("4710000000017", "特級阿里山高山烏龍茶葉禮盒裝六百公克", drinks, c.listPrice, c.productCommission);
        const auto e = seller(day, "歐陽美玲", c.employeePercent);
        sale(day, at(2026, 2, day, 10), {{p, c.quantity, c.price, 60}}, cash, e);
        database.commit();
        form.fromDate->setValue(at(2026, 2, day));
        form.toDate->setDate(QDate(2026, 2, day));
        // F7 runs the query over the single day set just above.
        QTest::keyClick(&form, Qt::Key_F7);
        EXPECT_EQ(rowsOf(form.cells()).first(), QString("%1|歐陽美玲|").arg(day) + c.row);
        ++day;
    }
    EXPECT_EQ(form.windowTitle(), "員工銷售");
    EXPECT_EQ(form.reportKind(), 11);
    EXPECT_EQ(form.lastTextCol(), 2);
    EXPECT_EQ(form.commandButton(QStringLiteral("員工佣金"))->toolTip(), "員工銷售佣金報表");

    // Every seller of the five days, sales without a seller and a voided one: the "非員工" row
    // comes where its group falls and earns nothing; the total row sums what the rows show.
    const auto water = priced("4710000000031", "礦泉水", drinks, 20, 0.5f);
    // This sale has no seller, so it lands in the 非員工 group: 2 × 20 = 40.00, and 40 − 2 × 5 gives
    // a profit of 30.00; it earns no commission although the product carries 0.5.
    sale(90, at(2026, 2, 3, 11), {{water, 2, 20, 5}}, cash);
    // The trailing true voids this sale, and the expected 非員工 quantity of 2 shows it is left out.
    sale(91, at(2026, 2, 3, 12), {{water, 9, 20, 5}}, cash, {}, {}, "", true);
    database.commit();
    // The end date stays at day 5 from the loop, so the window now covers all five days.
    form.fromDate->setValue(at(2026, 2, 1));
    form.queryButton->click();
    // The totals are the row sums: quantities 2+2+2+2+10+1 = 19, amounts 40+600+1000+120 =
    // 1760.00, and commissions 10+6+2 = 18.00.
    EXPECT_EQ(rowsOf(form.cells(), true),
              QStringList({"0|0|非員工|0|2|40.00|0|30.00|0|0",
                           QString("%1|1|歐陽美玲|0|2|200.00|0|80.00|0|10.00").arg(form.cells().cell(0, 2)),
                           QString("%1|2|歐陽美玲|0|2|200.00|0|80.00|0|6.00").arg(form.cells().cell(0, 3)),
                           QString("%1|3|歐陽美玲|0|2|200.00|0|80.00|0|2.00").arg(form.cells().cell(0, 4)),
                           QString("%1|4|歐陽美玲|5|10|1000.00|100.00|400.00|50.00|0").arg(form.cells().cell(0, 5)),
                           QString("%1|5|歐陽美玲|0|1|120.00|-20.00|60.00|0|0").arg(form.cells().cell(0, 6)),
                           "|總數:|6||19.00|1760.00|80.00|730.00|50.00|18.00"}));
}

TEST_F(CommissionReportTest, NoSalesSayNoDataAndKeepTheTitles) {
    TReportForm form(nullptr);
    runner.expectMessage(QStringLiteral("沒有資料."));
    form.employeeSaleAction->execute();
    // With no sales, only the header row remains, still holding all 10 column titles.
    EXPECT_EQ(form.cells().rowCount(), 1);
    EXPECT_EQ(form.cells().colCount(), 10);
    EXPECT_EQ(form.cells().cell(9, 0), "貨品佣金");
    EXPECT_EQ(form.reportKind(), 11);
    EXPECT_EQ(form.windowTitle(), "員工銷售");
}

}  // namespace
