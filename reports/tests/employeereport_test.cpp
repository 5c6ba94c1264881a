// The employee sales window: its detail and summary as golden grids, its range, picker,
// sorting and print, and the openers that reach it.
#include "reportfixture.h"

#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "employeeform.h"
#include "employeelistform.h"
#include "employeereportform.h"
#include "reportform.h"
#include "reportservices.h"
#include "ui/stringgridview.h"

using namespace reportTest;

namespace {

// Builds the data every test here reads; each test then makes its own window over it, and
// pass-by-pass rollbacks return to the state committed at the end of this setup.
class EmployeeReportTest : public ReportFixture {
  protected:
    // Three sale categories (one without sales); a product at list price 0; the seller at 5%
    // with sales today at 09:00, 20:00 and 23:59:30 (after the fixed clock's 14:30), one of
    // another seller, a voided one and one of yesterday.
    void SetUp() override {
        ReportFixture::SetUp();
        // Cost display is on by default, so the detail and summary expectations include the cost
        // and profit figures; the summary test switches it off for its first window.
        showCost(true);
        const auto drinks = productCategory("飲品");
        tea = priced("4710000000017", "特級阿里山高山烏龍茶葉禮盒裝六百公克", drinks, 100, 2);
        cookie = priced("4710000000024", "手工黑糖蜂蜜蛋捲家庭號禮盒", drinks, 100, 0.1f);
        gift = priced("4710000000048", "贈品", dbReference<ProductCategory>(), 0, 0);
        cash = saleCategory("現金");
        card = saleCategory("信用卡");
        saleCategory("禮券");
        wang = employee(7, "歐陽王小明");
        {
            // The cursor is scoped so its update ends before any sale is written for this
            // employee.
            dbCursor<Employee> employees(dbAnyCursor::dbCursorForUpdate);
            employees.at(wang)->commission = 5;
            employees.update();
        }
        const auto lee = employee(8, "李美玲");
        const auto member = customer("C001", "陳大文", "0912345678", "金卡會員");
        sale(2001, at(2026, 3, 5, 9), {{tea, 3, 100, 60}, {gift, 1, 0, 0}}, cash, wang, member);
        sale(2002, at(2026, 3, 5, 20), {{cookie, 3, 100, 50}, {tea, 1, 90, 60}}, card, wang);
        // Sale 2003 sells one unit and returns one. Its lines still list, but its total row nets
        // to 0 quantity and 0 amount.
        sale(2003, at(2026, 3, 5, 23, 59, 30), {{tea, 1, 100, 60}, {tea, -1, 100, 60}}, cash, wang);
        // Sold by the other employee, so it never appears in this employee's report.
        sale(2004, at(2026, 3, 5, 10), {{tea, 9, 100, 60}}, cash, lee);
        // The final true marks this sale as voided, so its nine units stay out of every total
        // below.
        sale(2005, at(2026, 3, 5, 11), {{tea, 9, 100, 60}}, cash, wang, {}, "", true);
        // Dated the day before, so it falls outside the default one-day range.
        sale(2000, at(2026, 3, 4, 11), {{tea, 9, 100, 60}}, cash, wang);
        database.commit();
    }
    void showCost(bool show) {
        // A shop-wide setting.
        shopSetting([show](Setting& s) { s.displayCost = show; });
    }

    dbReference<Product> tea, cookie, gift;
    dbReference<SaleOrderCategory> cash, card;
    dbReference<Employee> wang;
};

TEST_F(EmployeeReportTest, DetailOfTodayListsEverySaleLineCommissionAndCategory) {
    TEmployeeReportForm form(nullptr);
    EXPECT_EQ(form.windowTitle(), "員工銷售報表");
    // Before any query the grid holds only its title row.
    EXPECT_EQ(form.cells().rowCount(), 1);
    // The range starts at today's midnight by default.
    EXPECT_EQ(form.fromDate->value().stamp, at(2026, 3, 5).stamp);
    form.setReportEmployee(wang);
    EXPECT_EQ(form.employee->text(), "員工: 歐陽王小明 (編號: 7)");
    form.queryButton->click();
    EXPECT_EQ(form.windowTitle(), "員工銷售詳表");
    // Columns up to the product name are text; the rest are figures.
    EXPECT_EQ(form.lastTextCol(), 5);
    const QStringList expected = {
        "2001|2026/03/05|陳大文|4710000000017|特級阿里山高山烏龍茶葉禮盒裝六百公克|100.00|100.00|0|3|300.00|21.00",
        "|||4710000000048|贈品|0|0|NA|1|0|0",
        "|||||||總數|4|300.00|21.00",
        "",
        "2002|2026/03/05|非客戶|4710000000024|手工黑糖蜂蜜蛋捲家庭號禮盒|100.00|100.00|0|3|300.00|45.00",
        "|||4710000000017|特級阿里山高山烏龍茶葉禮盒裝六百公克|90.00|100.00|10.00|1|90.00|6.50",
        "|||||||總數|4|390.00|51.50",
        "",
        // A sale at 23:59:30 of the last day is in the range.
        "2003|2026/03/05|非客戶|4710000000017|特級阿里山高山烏龍茶葉禮盒裝六百公克|100.00|100.00|0|1|100.00|7.00",
        "|||4710000000017|特級阿里山高山烏龍茶葉禮盒裝六百公克|100.00|100.00|0|-1|-100.00|-7.00",
        "|||||||總數|0|0|0",
        "",
        "",
        "|||收款方式:|現金|||||總額: |300.00",
        "|||收款方式:|信用卡|||||總額: |390.00",
        "|||收款方式:|禮券|||||總額: |0",
        "",
        "|||||||||總金額: |690.00",
        "銷售編號:|||||||||總佣金: |72.50",
        "由: 2001|至: |2003|||||||總數量: |8",
    };
    // Totals traced: cash is 300 (2001) + 0 (2003), card is 390 (2002), and 禮券 has no sales, so 0.
    // The grand total is 690. Commission is 21 + 51.50 + 0 = 72.50. Quantity is 4 + 4 + 0 = 8.
    EXPECT_EQ(rowsOf(form.cells()), expected);
    // Sale rows hold the sale's id; the detail never sorts.
    EXPECT_FALSE(form.cells().cell(0, 1).isEmpty());
    // Clicking the quantity header leaves the detail unchanged.
    form.headerClicked(9);
    EXPECT_EQ(rowsOf(form.cells()), expected);

    // A range without the employee's sales: the titles only.
    form.fromDate->setValue(at(2026, 3, 1));
    // The end of the range is set as a date alone, while the start takes a full timestamp.
    form.toDate->setDate(QDate(2026, 3, 3));
    // The runner has to be told of a message before the click that shows it.
    runner.expectMessage(QStringLiteral("沒有資料."));
    form.queryButton->click();
    EXPECT_EQ(form.cells().rowCount(), 1);
    // The title row stays after an empty query, and column 11 is headed 佣金.
    EXPECT_EQ(form.cells().cell(11, 0), "佣金");
}

TEST_F(EmployeeReportTest, SummaryHidesCostWithoutTheRightButSumsAndPrintsWithoutIt) {
    // Set before the window is built.
    showCost(false);
    TEmployeeReportForm form(nullptr);
    form.setReportEmployee(wang);
    form.reportButton->click();
    EXPECT_EQ(form.windowTitle(), "員工銷售總表");
    EXPECT_EQ(form.lastTextCol(), 2);
    // Tea traced: 3 + 1 + 1 − 1 = 4 units for 300 + 90 + 100 − 100 = 390. That gives an average
    // price of 390 / 4 = 97.50 and a profit of 390 − 4 × 60 = 150. The cost values stay in the
    // cells; only the column widths below hide them.
    EXPECT_EQ(rowsOf(form.cells()),
              QStringList({"飲品|特級阿里山高山烏龍茶葉禮盒裝六百公克|100.00|60.00|97.50|4|390.00|150.00",
                           "飲品|手工黑糖蜂蜜蛋捲家庭號禮盒|100.00|50.00|100.00|3|300.00|150.00",
                           "|贈品|0|0|0|1|0|0", "總數:|3||||8.00|690.00|300.00"}));
    // The average-cost and profit columns are hidden by zero width rather than removed.
    EXPECT_EQ(form.cells().colWidth(4), 0);
    EXPECT_EQ(form.cells().colWidth(8), 0);
    EXPECT_EQ(form.grid->horizontalHeader()->sectionResizeMode(1), QHeaderView::Fixed);

    // Sorting keeps the total row last.
    form.headerClicked(7);
    // After the second click on the amount column, tea (390) leads cookie (300), and the total row
    // still ends the grid.
    form.headerClicked(7);
    EXPECT_EQ(rowsOf(form.cells()).first(), "飲品|特級阿里山高山烏龍茶葉禮盒裝六百公克|100.00|60.00|97.50|4|390.00|150.00");
    EXPECT_EQ(rowsOf(form.cells()).last(), "總數:|3||||8.00|690.00|300.00");
    // Sorting by name puts the cookie row first.
    form.headerClicked(2);
    EXPECT_EQ(rowsOf(form.cells()).first(), "飲品|手工黑糖蜂蜜蛋捲家庭號禮盒|100.00|50.00|100.00|3|300.00|150.00");
    EXPECT_EQ(rowsOf(form.cells()).last(), "總數:|3||||8.00|690.00|300.00");

    // The print names the report, the employee and the range; the hidden columns take no room.
    GridReport printed;
    // The preview hook captures the report instead of showing it.
    setGridReportPreview([&](QWidget*, const GridReport& report) { printed = report; });
    form.printAction->execute();
    EXPECT_EQ(printed.title, "員工銷售總表");
    EXPECT_EQ(printed.subtitle, "員工: 歐陽王小明 (編號: 7)");
    EXPECT_EQ(printed.subtitle2, "由2026/03/05至2026/03/05");
    EXPECT_EQ(printed.lastTextCol, 2);
    ASSERT_NE(printed.grid, nullptr);
    EXPECT_EQ(printed.grid->colWidth(4), 0);
    EXPECT_EQ(printed.grid->colWidth(8), 0);

    // With the right the columns show.
    showCost(true);
    // A fresh window is built after the setting changes.
    TEmployeeReportForm shown(nullptr);
    shown.setReportEmployee(wang);
    shown.reportButton->click();
    EXPECT_EQ(shown.cells().colWidth(4), 70);
    EXPECT_EQ(shown.grid->horizontalHeader()->sectionResizeMode(1), QHeaderView::Interactive);
}

// The employee card's road (員工管理 → 更改 → 員工銷售報表 → 總表) by a manager who may keep
// the employees but not see what products cost: with the shop showing costs, the average
// cost and the profit stay hidden from the manager, on screen, in the total row and in print.
TEST_F(EmployeeReportTest, SummaryFromTheEmployeeCardHidesCostsFromAnEmployeeWithoutTheCostRight) {
    // Each pass logs in a different employee, one with the cost right and one without. Shop-wide
    // cost display stays on from setup.
    for (const bool right : {true, false}) {
        SCOPED_TRACE(right ? "may see costs" : "may not see costs");
        logInEmployee(right ? 20 : 21, right);
        QStringList summary;
        QStringList titles;
        std::vector<int> widths;
        int printedProfitWidth = -1;
        // The hook stores only the printed width of the profit column.
        setGridReportPreview([&](QWidget*, const GridReport& report) { printedProfitWidth = report.grid->colWidth(8); });
        // Handlers are registered outer first, because the report window is opened from the card.
        // The card's handler sets the report expectation before clicking its button.
        runner.expect<TEmployeeForm>([&](TEmployeeForm& card) {
            runner.expect<TEmployeeReportForm>([&](TEmployeeReportForm& window) {
                window.reportButton->click();
                summary = rowsOf(window.cells());
                titles = window.cells().rowCells(0);
                widths = {window.cells().colWidth(4), window.cells().colWidth(8)};
                // A look at the window as the user has it, when asked for.
                if (const QString grabs = qEnvironmentVariable("KORVEL_GRAB_DIR"); !grabs.isEmpty()) {
                    window.resize(1024, 768);
                    window.grab().save(QDir(grabs).filePath(right ? "employee-summary-costs.png"
                                                                  : "employee-summary-no-costs.png"));
                }
                window.printAction->execute();
                // Esc closes the report window, and the Esc at 184 then closes the card, so the F3
                // call at 188 returns.
                QTest::keyClick(window.grid, Qt::Key_Escape);
            });
            card.productButton->click();
            QTest::keyClick(card.name, Qt::Key_Escape);
        });
        TEmployeeListForm list(nullptr);
        // Picks the row whose column 1 reads 7, the employee being reported.
        list.cells().setRow(list.cells().findRow(1, "7", 1));
        QTest::keyClick(list.grid, Qt::Key_F3);
        if (right) {
            EXPECT_EQ(summary, QStringList({"飲品|特級阿里山高山烏龍茶葉禮盒裝六百公克|100.00|60.00|97.50|4|390.00|150.00",
                                            "飲品|手工黑糖蜂蜜蛋捲家庭號禮盒|100.00|50.00|100.00|3|300.00|150.00",
                                            "|贈品|0|0|0|1|0|0", "總數:|3||||8.00|690.00|300.00"}));
            EXPECT_EQ(widths, (std::vector<int>{70, 70}));
        } else {
            // Without the right, the cost cells come out empty and the profit column carries no
            // values. This differs from the hidden-but-filled cells when the shop setting is off.
            EXPECT_EQ(summary, QStringList({"飲品|特級阿里山高山烏龍茶葉禮盒裝六百公克|100.00||97.50|4|390.00",
                                            "飲品|手工黑糖蜂蜜蛋捲家庭號禮盒|100.00||100.00|3|300.00",
                                            "|贈品|0||0|1|0", "總數:|3||||8.00|690.00"}));
            EXPECT_FALSE(titles.contains(QStringLiteral("平均成本")));
            EXPECT_FALSE(titles.contains(QStringLiteral("銷利潤")));
            EXPECT_EQ(widths, (std::vector<int>{0, 0}));
        }
        EXPECT_EQ(printedProfitWidth, right ? 70 : 0);
        // Undoes this pass's login so the next pass starts from the committed setup.
        database.rollback();
    }
    // Clears the hook, whose lambda refers to variables of this test.
    setGridReportPreview(nullptr);
}

TEST_F(EmployeeReportTest, WithoutAnEmployeeNothingRunsAndThePickerRunsTheDetail) {
    TEmployeeReportForm form(nullptr);
    // Neither button runs without an employee; each shows the same message.
    runner.expectMessage(QStringLiteral("請先選擇員工."));
    form.queryButton->click();
    runner.expectMessage(QStringLiteral("請先選擇員工."));
    form.reportButton->click();
    EXPECT_EQ(form.cells().rowCount(), 1);
    EXPECT_EQ(form.windowTitle(), "員工銷售報表");

    // Leaving the picker with Esc keeps the employee unset and the grid empty.
    runner.expect<TEmployeeListForm>([](TEmployeeListForm& list) { QTest::keyClick(list.grid, Qt::Key_Escape); });
    form.selectEmployeeButton->click();
    EXPECT_TRUE(form.reportEmployee().isNull());
    EXPECT_EQ(form.cells().rowCount(), 1);

    runner.expect<TEmployeeListForm>([](TEmployeeListForm& list) {
        list.cells().setRow(list.cells().findRow(1, "7", 1));
        QTest::keyClick(list.grid, Qt::Key_Return);
    });
    // Choosing with Return sets the employee and runs the detail at once.
    form.selectEmployeeButton->click();
    EXPECT_EQ(form.reportEmployee(), wang);
    EXPECT_EQ(form.windowTitle(), "員工銷售詳表");
    EXPECT_EQ(rowsOf(form.cells()).last(), "由: 2001|至: |2003|||||||總數量: |8");
}

TEST_F(EmployeeReportTest, TheReportWindowAndTheEmployeeCardOpenIt) {
    // "員工詳表" copies the range and chooses nobody.
    TReportForm reports(nullptr);
    // The start is copied with its 10:00 time intact.
    reports.fromDate->setValue(at(2026, 3, 4, 10));
    runner.expect<TEmployeeReportForm>([&](TEmployeeReportForm& w) {
        EXPECT_EQ(w.fromDate->value().stamp, at(2026, 3, 4, 10).stamp);
        EXPECT_EQ(w.toDate->value().stamp, reports.toDate->value().stamp);
        EXPECT_TRUE(w.reportEmployee().isNull());
        EXPECT_EQ(w.cells().rowCount(), 1);
    });
    reports.commandButton(QStringLiteral("員工詳表"))->click();

    // The card's opener: today's detail of the card's employee.
    ASSERT_TRUE(reportServices().employeeReport);
    runner.expect<TEmployeeReportForm>([&](TEmployeeReportForm& w) {
        EXPECT_EQ(w.reportEmployee(), wang);
        EXPECT_EQ(w.windowTitle(), "員工銷售詳表");
        EXPECT_EQ(rowsOf(w.cells()).last(), "由: 2001|至: |2003|||||||總數量: |8");
    });
    // The card's opener is called with no parent window.
    reportServices().employeeReport(nullptr, wang);
    // Both openers above showed a window.
    EXPECT_EQ(runner.shownCount(), 2);
}

}  // namespace
