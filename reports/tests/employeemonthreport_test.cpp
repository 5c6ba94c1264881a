// The employee monthly window: its month as a golden grid, the month's ends, the year list,
// the yellow day totals, no sorting, the print and the report window's command.
#include "reportfixture.h"

#include <QComboBox>
#include <QPushButton>

#include "employeemonthreportform.h"
#include "reportform.h"
#include "salecalendar.h"
#include "ui/stringgridview.h"

using namespace reportTest;

namespace {

class EmployeeMonthReportTest : public ReportFixture {
  protected:
    void SetUp() override {
        ReportFixture::SetUp();
        const auto drinks = productCategory("飲品");
        tea = priced("4710000000017", "特級阿里山高山烏龍茶葉禮盒裝六百公克", drinks, 100);
        gift = priced("4710000000048", "贈品", drinks, 0);
        cash = saleCategory("現金");
        a = employee(7, "歐陽王小明");
        b = employee(8, "李美玲");
    }
    static zenkaTDateTime atMs(int year, int month, int day, int hour, int minute, int second, int ms) {
        return stampOf(QDateTime(QDate(year, month, day), QTime(hour, minute, second, ms)));
    }
    void choose(TEmployeeMonthReportForm& w, const QString& year, int month) {
        w.year->setCurrentIndex(w.year->findText(year));
        ASSERT_EQ(w.year->currentText(), year);
        w.month->setCurrentIndex(month - 1);
    }

    dbReference<Product> tea, gift;
    dbReference<SaleOrderCategory> cash;
    dbReference<Employee> a, b;
};

TEST_F(EmployeeMonthReportTest, MonthDayByDayWithTurnsOfEmployees) {
    // A, B, A take turns on the 3rd (a cancelled sale between them counts nowhere); the last
    // sale of the 28th is half a second before March, the first of March is out, as is
    // the end of January.
    sale(1, at(2026, 2, 3, 9), {{tea, 2, 100, 60}}, cash, a);
    sale(2, at(2026, 2, 3, 10), {{tea, 1, 90, 60}}, cash, b);
    sale(3, at(2026, 2, 3, 10, 30), {{tea, 5, 100, 60}}, cash, a, {}, "", true);
    sale(4, at(2026, 2, 3, 11), {{tea, 0.5, 100, 60}, {gift, 3, 0, 0}}, cash, a);
    sale(5, atMs(2026, 2, 28, 23, 59, 59, 500), {{gift, 1, 0, 2}}, cash, b);
    sale(6, at(2026, 3, 1), {{tea, 9, 100, 60}}, cash, a);
    sale(7, at(2026, 1, 31, 23, 59, 59), {{tea, 9, 100, 60}}, cash, a);
    database.commit();

    TEmployeeMonthReportForm w(nullptr);
    choose(w, "2026", 2);
    w.queryButton->click();
    const QString ida = QString::number(a.objectId()), idb = QString::number(b.objectId());
    const QStringList expected{
        ida + "|3|歐陽王小明|2|120.00|200.00|200.00|0|80.00",
        idb + "||李美玲|1|60.00|100.00|90.00|10.00|30.00",
        ida + "||歐陽王小明|3.50|30.00|50.00|50.00|0|20.00",
        ida + "||總數|6.50|210.00|350.00|340.00|2.86|130.00",
        idb + "|28|李美玲|1|2.00|0|0|NA|-2.00",
        idb + "||總數|1|2.00|0|0|NA|-2.00",
        idb + "||總額|7.50|212.00|350.00|340.00|2.86|128.00",
    };
    EXPECT_EQ(rowsOf(w.cells(), true), expected);
    EXPECT_EQ(w.lastTextCol(), 2);

    // The day totals in yellow, nothing else coloured.
    for (int r = 1; r < w.cells().rowCount(); ++r)
        EXPECT_EQ(w.cells().cellColor(3, r), w.cells().cell(2, r) == "總數" ? QColor(255, 255, 0) : QColor()) << r;

    // A header click never sorts.
    w.headerClicked(3);
    w.headerClicked(3);
    EXPECT_EQ(rowsOf(w.cells(), true), expected);

    // The print names the year and month.
    GridReport printed;
    setGridReportPreview([&](QWidget*, const GridReport& report) { printed = report; });
    w.printAction->execute();
    EXPECT_EQ(printed.title, "員工銷售月表");
    EXPECT_EQ(printed.subtitle, "年份: 2026 月份: 2");
    EXPECT_EQ(printed.subtitle2, "");
    EXPECT_EQ(printed.lastTextCol, 2);

    // A month without sales: the title row only, no message, and no yellow left over.
    choose(w, "2026", 4);
    w.queryButton->click();
    EXPECT_EQ(w.cells().rowCount(), 1);
    EXPECT_EQ(w.cells().cell(2, 0), "員工");
}

TEST_F(EmployeeMonthReportTest, DecemberEndsAtTheYearsLastMillisecond) {
    sale(1, atMs(2025, 12, 31, 23, 59, 59, 999), {{tea, 1, 100, 60}}, cash, a);
    sale(2, at(2026, 1, 1), {{tea, 4, 100, 60}}, cash, a);
    sale(3, at(2025, 12, 1), {{tea, 2, 100, 60}}, cash);
    database.commit();
    TEmployeeMonthReportForm w(nullptr);
    choose(w, "2025", 12);
    w.queryButton->click();
    EXPECT_EQ(rowsOf(w.cells()), (QStringList{
                                     "1||2|120.00|200.00|200.00|0|80.00",
                                     "|總數|2|120.00|200.00|200.00|0|80.00",
                                     "31|歐陽王小明|1|60.00|100.00|100.00|0|40.00",
                                     "|總數|1|60.00|100.00|100.00|0|40.00",
                                     "|總額|3|180.00|300.00|300.00|0|120.00",
                                 }));
}

TEST_F(EmployeeMonthReportTest, YearListHoldsEachYearWithSalesOldestFirst) {
    // No sale yet: the current year, so the filter has one to use.
    EXPECT_EQ(saleYears(), QStringList{"2026"});

    // Stored out of order; a cancelled sale gives 2024 no entry.
    sale(1, at(2025, 6, 1), {{tea, 1, 100, 60}}, cash, a);
    sale(2, at(2023, 12, 31, 23, 59, 59), {{tea, 1, 100, 60}}, cash, a);
    sale(3, at(2024, 5, 1), {{tea, 1, 100, 60}}, cash, a, {}, "", true);
    sale(4, at(2023, 1, 1), {{tea, 1, 100, 60}}, cash, a);
    sale(5, at(2025, 1, 1), {{tea, 1, 100, 60}}, cash, a);
    database.commit();
    EXPECT_EQ(saleYears(), (QStringList{"2023", "2025"}));

    // Without sales this year the oldest is chosen; the month is the current one.
    TEmployeeMonthReportForm w(nullptr);
    EXPECT_EQ(w.year->currentText(), "2023");
    EXPECT_EQ(w.month->currentText(), "3");
    EXPECT_EQ(w.month->count(), 12);
    EXPECT_EQ(w.cells().rowCount(), 1);

    // With a sale this year, this year is chosen.
    sale(6, at(2026, 2, 1), {{tea, 1, 100, 60}}, cash, a);
    database.commit();
    TEmployeeMonthReportForm again(nullptr);
    EXPECT_EQ(again.year->currentText(), "2026");
}

TEST_F(EmployeeMonthReportTest, TheReportWindowOpensIt) {
    TReportForm reports(nullptr);
    runner.expect<TEmployeeMonthReportForm>([](TEmployeeMonthReportForm& w) {
        EXPECT_EQ(w.windowTitle(), "員工銷售月表");
        EXPECT_EQ(w.cells().rowCount(), 1);
    });
    QPushButton* command = reports.commandButton(QStringLiteral("員工月表"));
    EXPECT_TRUE(command->isEnabled());
    command->click();
    EXPECT_EQ(runner.shownCount(), 1);
}

}  // namespace
