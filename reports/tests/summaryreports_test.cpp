// Purchases by supplier and sales by customer as golden grids on a small shop.
#include "reportfixture.h"

#include <QPushButton>
#include <QTest>

#include "reportform.h"
#include "shareddialogs.h"

using namespace reportTest;

namespace {

// Fixture shop: one drinks category with a tea that has a long name and a water, plus one cash
// sale category that every sale in these tests uses.
class SummaryReportTest : public ReportFixture {
  protected:
    void SetUp() override {
        ReportFixture::SetUp();
        const auto drinks = productCategory("飲品");
        tea = product("4710000000017", "特級阿里山高山烏龍茶葉禮盒裝六百公克", drinks);
        water = product("4710000000031", "礦泉水", drinks);
        cash = saleCategory("現金");
    }
    // Adds a customer, then overwrites its stored mark through an update cursor; the customer
    // grids show this mark as the points column.
    dbReference<Customer> member(const char* id, const char* name, double points) {
        const auto c = customer(id, name, "0912345678", "金卡會員");
        dbCursor<Customer> customers(dbAnyCursor::dbCursorForUpdate);
        customers.at(c)->mark = points;
        customers.update();
        return c;
    }
    // The form over 2026-03-01 to 03-05.
    std::unique_ptr<TReportForm> window() {
        auto form = std::make_unique<TReportForm>(nullptr);
        form->fromDate->setValue(at(2026, 3, 1));
        return form;
    }

    dbReference<Product> tea, water;
    dbReference<SaleOrderCategory> cash;
};

// Parties without one come first as group 0; a party whose quantities net to zero or less gets no
// row, and the total row counts only the rows shown.
TEST_F(SummaryReportTest, SummariesGroupByPartyWithoutOneFirstAndLeaveOutNonPositiveGroups) {
    const auto farm = supplier("S01", "阿里山茶園有限公司特約經銷商");
    const auto backs = supplier("S02", "南部食品行");
    const auto last = supplier("S03", "最後退貨供應商");
    purchase(1, at(2026, 3, 1, 9), {{tea, 10, 50, 0}, {water, 2, 4, 0}}, farm);
    purchase(2, at(2026, 3, 2, 9), {{water, 3, 4, 0}});                         // no supplier
    purchase(3, at(2026, 3, 2, 10), {{tea, 2, 50, 0}, {tea, -5, 50, 0}}, backs);  // -3: no row
    purchase(4, at(2026, 3, 3, 9), {{tea, 1, 50, 0}}, farm);
    purchase(5, at(2026, 3, 4, 9), {{water, -1, 4, 0}}, last);               // last group, -1
    purchase(6, at(2026, 3, 4, 9), {{tea, 99, 1, 0}}, farm, true);           // voided
    purchase(7, at(2026, 3, 6, 9), {{tea, 99, 1, 0}}, farm);                 // after the range

    // C003's two lines cancel to 0, so its 7 points never show; the F4 total adds the shown marks,
    // 120.50 - 3 = 117.50.
    const auto chen = member("C001", "陳大文", 120.5);
    const auto lin = member("C002", "林小華", -3);
    const auto zero = member("C003", "退貨客戶", 7);
    sale(1, at(2026, 3, 1, 10), {{tea, 2, 100, 60}}, cash, {}, chen);
    sale(2, at(2026, 3, 2, 10), {{water, 1, 20, 5}, {tea, 1, 90, 60}}, cash);  // no customer
    sale(3, at(2026, 3, 3, 10), {{water, 4, 20, 5}}, cash, {}, lin);
    sale(4, at(2026, 3, 4, 10), {{water, 2, 20, 5}, {water, -2, 20, 5}}, cash, {}, zero);  // 0: no row
    sale(5, at(2026, 3, 4, 11), {{tea, 50, 1, 1}}, cash, {}, chen, "", true);                 // voided
    database.commit();

    auto form = window();
    struct Case {
        const char* name;
        std::function<void()> run;
        int kind;
        QStringList rows;
    };
    // In F3, group 0 is order 2 (3 at 4 = 12.00) and S01 is orders 1 and 4 (10+2+1 = 13, 500+8+50
    // = 558.00); voided order 6 and order 7 after the range add nothing. In F4, group 0 is sale 2
    // (20+90 = 110.00) and C001 is sale 1 only (2 at 100 = 200.00).
    const Case cases[] = {
        {"F3: every supplier", [&] { QTest::keyClick(form.get(), Qt::Key_F3); }, 3,
         {QStringLiteral("0|非供應商|0|3|12.00"), QString("%1|阿里山茶園有限公司特約經銷商|S01|13|558.00").arg(farm.objectId()),
          "|總數:|2|16|570.00"}},
        {"F4: every customer, today's points", [&] { QTest::keyClick(form.get(), Qt::Key_F4); }, 4,
         {"0|非客戶|0|0|2|110.00", QString("%1|陳大文|C001|120.50|2|200.00").arg(chen.objectId()),
          QString("%1|林小華|C002|-3|4|80.00").arg(lin.objectId()), "|總數:|3|117.50|8|390.00"}},
        {"tea by supplier", [&] { form->runDefinition(supplierSummaryReport("茶", tea)); }, 5,
         {QString("%1|阿里山茶園有限公司特約經銷商|S01|11|550.00").arg(farm.objectId()), "|總數:|1|11|550.00"}},
        {"water by customer", [&] { form->runDefinition(customerSummaryReport("水", water)); }, 6,
         {"0|非客戶|0|0|1|20.00", QString("%1|林小華|C002|-3|4|80.00").arg(lin.objectId()),
          "|總數:|2|-3|5|100.00"}},
    };
    // Every case runs on the same form; rowsOf with true keeps the leading object-id column, which
    // the second test's rows leave out.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.run();
        EXPECT_EQ(form->reportKind(), c.kind);
        EXPECT_EQ(form->lastTextCol(), 2);
        EXPECT_EQ(rowsOf(form->cells(), true), c.rows);
    }
    // The title and headers checked here are those left by the last case, water by customer.
    EXPECT_EQ(form->windowTitle(), "水");
    EXPECT_EQ(form->cells().cell(3, 0), "總值分");

    // A product nobody bought in the range: titles only, no message.
    const auto none = product("4710000000048", "未售出貨品", dbReference<ProductCategory>());
    database.commit();
    form->runDefinition(supplierSummaryReport("無", none));
    EXPECT_EQ(form->cells().rowCount(), 1);
    EXPECT_EQ(runner.shownCount(), 0);
}

// The expected message is registered before the action, so the empty run must show it; the query
// button reruns the same supplier report, and the new order has no supplier, so it lands in group
// 0.
TEST_F(SummaryReportTest, SummaryWithoutOrdersSaysSoAndQueryRunsItAgain) {
    auto form = window();
    runner.expectMessage(QStringLiteral("沒有資料."));
    form->supplierAction->execute();
    EXPECT_EQ(form->cells().rowCount(), 1);
    EXPECT_EQ(form->cells().cell(1, 0), "供應商名稱");
    EXPECT_EQ(form->windowTitle(), "供應商採購");

    purchase(1, at(2026, 3, 2, 9), {{tea, 1, 50, 0}});
    database.commit();
    form->queryButton->click();
    EXPECT_EQ(rowsOf(form->cells()), QStringList({"非供應商|0|1|50.00", "總數:|1|1|50.00"}));
}

}  // namespace
