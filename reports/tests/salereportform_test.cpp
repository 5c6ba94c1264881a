// The sales analysis chart: its cases as one table over a small shop, read from the chart's
// series, axis and title, and the report window's command that opens it.
#include "reportfixture.h"

#include <QComboBox>
#include <QPushButton>

#include "printdocument.h"
#include "printoutput.h"
#include "reportform.h"
#include "salereportform.h"

using namespace reportTest;

namespace {

class SaleReportFormTest : public ReportFixture {
  protected:
    // Two product categories; two employees named alike; sales of March 2026 (the fixed
    // clock's month) and two of 2025 on the 31st; a cancelled one that counts nowhere.
    void SetUp() override {
        ReportFixture::SetUp();
        const auto drinks = productCategory("飲品");
        const auto snacks = productCategory("零食");
        tea = priced("4710000000017", "特級阿里山高山烏龍茶葉禮盒裝六百公克", drinks, 100);
        chips = priced("4710000000024", "手工黑糖蜂蜜蛋捲家庭號禮盒", snacks, 30);
        const auto cash = saleCategory("現金");
        const auto wang = employee(1, "王小明");
        const auto wang2 = employee(2, "王小明");
        const auto lee = employee(3, "李美玲");
        const auto member = customer("C001", "陳大文", "0912345678", "金卡會員");
        sale(1, at(2026, 3, 1, 10), {{tea, 2, 100, 60}, {chips, 1, 30, 40}}, cash, wang, member);
        sale(2, at(2026, 3, 5, 9), {{tea, 2.5, 100, 60}}, cash, wang2);
        sale(3, at(2026, 3, 6, 12), {{chips, 1, 20, 40}}, cash);
        sale(4, at(2026, 3, 2, 12), {{tea, 9, 100, 60}}, cash, wang, {}, "", true);
        sale(5, at(2025, 1, 31, 12), {{tea, 1, 100, 60}}, cash, lee, member);
        sale(6, at(2025, 3, 31, 12), {{tea, 1, 100, 60}}, cash, lee, member);
        database.commit();
    }
    static void choose(QComboBox* list, const QString& text) {
        list->setCurrentIndex(list->findText(text));
        ASSERT_EQ(list->currentText(), text);
    }

    dbReference<Product> tea, chips;
};

std::vector<double> dayBars(std::initializer_list<std::pair<int, double>> days) {
    std::vector<double> bars(31, 0.0);
    for (const auto& [day, value] : days) bars[day - 1] = value;
    return bars;
}

TEST_F(SaleReportFormTest, AnalysesAsTheFiltersAndGroupingSay) {
    struct Case {
        const char* name;
        // Grouping first (it resets its own filter), then the filters: list, text.
        QString grouping;
        QString measure;
        std::vector<std::pair<QComboBox* TSaleReportForm::*, QString>> filters;
        QStringList labels;  // empty: "1" to "31"
        std::vector<double> values;
        QStringList title;
    };
    const QStringList years{"2025", "2026"};
    const std::vector<Case> cases{
        {"two employees of one name keep their own bars; a sale without one counts in none", "員工", "銷售額",
         {{&TSaleReportForm::year, "所有"}, {&TSaleReportForm::month, "所有"}},
         {"王小明", "王小明", "李美玲"}, {230, 250, 200}, {"員工銷售額分析報表", ""}},
        {"非客戶: only sales without a customer, all in its bar", "客戶類別", "銷售額",
         {{&TSaleReportForm::customerCategory, "非客戶"}}, {"非客戶", "金卡會員"}, {270, 0},
         {"客戶類別銷售額分析報表", " 客戶: 非客戶 年: 2026 月: 3"}},
        {"a category filter under category grouping: every category keeps its bar, a sale of two "
         "categories adds to both", "貨品類別", "銷售額",
         {{&TSaleReportForm::productCategory, "零食"}, {&TSaleReportForm::year, "所有"}, {&TSaleReportForm::month, "所有"}},
         {"零食", "飲品"}, {50, 650}, {"貨品類別銷售額分析報表", " 貨品: 零食"}},
        {"a category filter under day grouping counts each line on its own", "日", "銷售額",
         {{&TSaleReportForm::productCategory, "零食"}}, {}, dayBars({{1, 30}, {6, 20}}),
         {"每日銷售額分析報表", " 貨品: 零食 年: 2026 月: 3", "總數: 50.00"}},
        {"2.5 units: the bar and the total keep the half", "日", "銷售量", {}, {},
         dayBars({{1, 3}, {5, 2.5}, {6, 1}}), {"每日銷售量分析報表", " 年: 2026 月: 3", "總數: 6.50"}},
        {"a line below its cost makes a bar negative", "日", "利潤", {}, {},
         dayBars({{1, 70}, {5, 100}, {6, -20}}), {"每日利潤分析報表", " 年: 2026 月: 3", "總數: 150.00"}},
        {"a year filter with year grouping: every year keeps its bar", "年", "銷售額",
         {{&TSaleReportForm::year, "2025"}}, years, {200, 0}, {"每年銷售額分析報表", " 年: 2025"}},
        {"a month without a year: that month of every year", "年", "銷售額", {{&TSaleReportForm::month, "3"}},
         years, {100, 500}, {"每年銷售額分析報表", " 月: 3"}},
        {"day 31 grouped by month: the 31st of each month only", "月", "銷售額",
         {{&TSaleReportForm::year, "所有"}, {&TSaleReportForm::day, "31"}},
         {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"},
         {100, 0, 100, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {"每月銷售額分析報表", " 日: 31", "總數: 200.00"}},
    };

    TSaleReportForm w(nullptr);
    // Opening: the daily sales amount of the current month of the current year.
    EXPECT_EQ(w.record->currentText(), "日");
    EXPECT_EQ(w.year->currentText(), "2026");
    EXPECT_EQ(w.month->currentText(), "3");
    EXPECT_EQ(w.day->currentText(), "所有");
    EXPECT_EQ(w.barLabels().size(), 31);
    EXPECT_EQ(w.barValues(), dayBars({{1, 230}, {5, 250}, {6, 20}}));
    EXPECT_EQ(w.titleLines(), (QStringList{"每日銷售額分析報表", " 年: 2026 月: 3", "總數: 500.00"}));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TSaleReportForm form(nullptr);
        choose(form.record, c.grouping);
        choose(form.data, c.measure);
        for (const auto& [list, text] : c.filters) choose(form.*list, text);
        form.queryAction->execute();
        QStringList labels = c.labels;
        if (labels.isEmpty())
            for (int d = 1; d <= 31; ++d) labels.append(QString::number(d));
        EXPECT_EQ(form.barLabels(), labels);
        EXPECT_EQ(form.barValues(), c.values);
        EXPECT_EQ(form.titleLines(), c.title);
    }

    // No sale passes: the message, no bars, the two title lines only.
    choose(w.month, "4");
    runner.expectMessage(QStringLiteral("沒有資料."));
    w.queryAction->execute();
    EXPECT_TRUE(w.barValues().empty());
    EXPECT_EQ(w.titleLines(), (QStringList{"每日銷售額分析報表", " 年: 2026 月: 4"}));
}

// Takes the pages a window prints.
class TwoPrinters : public PagePrinter {
  public:
    TwoPrinters() { setPagePrinter(this); }
    ~TwoPrinters() override { setPagePrinter(nullptr); }
    QStringList printerNames() override { return {"辦公室", "櫃台"}; }
    int defaultPrinterIndex() override { return 0; }
    QString print(const PrintDocument& document, int printer, int, int) override {
        printers << printer;
        landscape << document.landscape();
        ops = document.pageOps(0);
        return {};
    }
    QList<int> printers;
    QList<bool> landscape;
    std::vector<PrintOp> ops;
};

TEST_F(SaleReportFormTest, PrintsTheChartInLandscapeOnThePrinterChosen) {
    TwoPrinters printers;
    TSaleReportForm w(nullptr);
    runner.expect<TChartPrintDialog>([](TChartPrintDialog& d) {
        EXPECT_EQ(d.printer->currentText(), "辦公室");
        d.printer->setCurrentIndex(1);
        d.okButton->click();
    });
    w.printAction->execute();
    EXPECT_EQ(printers.printers, QList<int>{1});
    EXPECT_EQ(printers.landscape, QList<bool>{true});
    ASSERT_EQ(printers.ops.size(), 1u);
    EXPECT_EQ(printers.ops[0].kind, PrintOpKind::picture);
    // The chart fills the landscape page inside its margins.
    EXPECT_NEAR(printers.ops[0].rect.width(), 277, 1);
    EXPECT_NEAR(printers.ops[0].rect.height(), 190, 1);

    // A cancelled dialog prints nothing.
    runner.expect<TChartPrintDialog>([](TChartPrintDialog& d) { d.cancelButton->click(); });
    w.printAction->execute();
    EXPECT_EQ(printers.printers.size(), 1);
}

TEST_F(SaleReportFormTest, ChoosingAGroupingResetsItsOwnFilters) {
    TSaleReportForm w(nullptr);
    choose(w.day, "5");
    choose(w.record, "年");
    EXPECT_EQ(w.year->currentText(), "所有");
    EXPECT_EQ(w.month->currentText(), "所有");
    EXPECT_EQ(w.day->currentText(), "所有");
    choose(w.employee, "李美玲");
    choose(w.record, "員工");
    EXPECT_EQ(w.employee->currentText(), "所有");
}

TEST_F(SaleReportFormTest, TheReportWindowOpensIt) {
    TReportForm reports(nullptr);
    runner.expect<TSaleReportForm>([](TSaleReportForm& w) {
        EXPECT_EQ(w.windowTitle(), "銷售分析報表");
        EXPECT_EQ(w.barLabels().size(), 31);
    });
    QPushButton* command = reports.commandButton(QStringLiteral("銷售分析"));
    EXPECT_TRUE(command->isEnabled());
    command->click();
    EXPECT_EQ(runner.shownCount(), 1);
}

}  // namespace
