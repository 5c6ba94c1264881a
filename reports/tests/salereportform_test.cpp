// The sales analysis chart: its cases as one table over a small shop, read from the chart's
// series, axis and title, and the report window's command that opens it.
#include "reportfixture.h"

#include <QBarCategoryAxis>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QStyleOptionComboBox>
#include <QValueAxis>
#include <cmath>
#include <QKeyEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "printdocument.h"
#include "printoutput.h"
#include "reportform.h"
#include "reportprogress.h"
#include "salereportform.h"
#include "ui/stringgridview.h"

using namespace reportTest;

namespace {

// A small shop whose figures can be worked out by hand for each case below.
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
        // Two employees of one name but different numbers. A grouping by name alone would merge
        // their 230 and 250.
        const auto wang = employee(1, "王小明");
        const auto wang2 = employee(2, "王小明");
        const auto lee = employee(3, "李美玲");
        const auto member = customer("C001", "陳大文", "0912345678", "金卡會員");
        // Sale 1 charges 2 x 100 + 1 x 30 = 230, at a profit of 2 x (100 - 60) + (30 - 40) = 70.
        sale(1, at(2026, 3, 1, 10), {{tea, 2, 100, 60}, {chips, 1, 30, 40}}, cash, wang, member);
        // Sale 2 charges 2.5 x 100 = 250 at a profit of 100, with no customer.
        sale(2, at(2026, 3, 5, 9), {{tea, 2.5, 100, 60}}, cash, wang2);
        // Sale 3 sells below cost, 20 against 40, with neither employee nor customer: its profit
        // is -20.
        sale(3, at(2026, 3, 6, 12), {{chips, 1, 20, 40}}, cash);
        // The cancelled sale, 9 x 100 on March 2, shows in no case: day 2 stays 0 in every chart
        // below.
        sale(4, at(2026, 3, 2, 12), {{tea, 9, 100, 60}}, cash, wang, {}, "", true);
        // Two 2025 sales of 100, on January 31 and March 31. They feed the year, month and day-31
        // cases.
        sale(5, at(2025, 1, 31, 12), {{tea, 1, 100, 60}}, cash, lee, member);
        sale(6, at(2025, 3, 31, 12), {{tea, 1, 100, 60}}, cash, lee, member);
        database.commit();
    }
    // findText gives -1 for a missing entry, which clears the box, so the ASSERT catches a text
    // that is not in the list. The ASSERT returns only from choose; the calling test goes on.
    static void choose(QComboBox* list, const QString& text) {
        list->setCurrentIndex(list->findText(text));
        ASSERT_EQ(list->currentText(), text);
    }

    dbReference<Product> tea, chips;
};

std::vector<double> dayBars(std::initializer_list<std::pair<int, double>> days) {
    // One zeroed bar per day of a 31-day axis; each listed day, counted from 1, sets the bar at
    // day - 1.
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
        // Pointers to members let each case name a combo box of whatever form it builds.
        std::vector<std::pair<QComboBox* TSaleReportForm::*, QString>> filters;
        QStringList labels;  // empty: "1" to "31"
        std::vector<double> values;
        QStringList title;
    };
    const QStringList years{"2025", "2026"};
    // Worked sums: grouped by product category over all years, 飲品 is 200 + 250 + 100 + 100 = 650
    // and 零食 is 30 + 20 = 50. Month 3 of any year gives 2025 only sale 6's 100 and 2026 230 + 250
    // + 20 = 500.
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
    // Sales 1 to 3 give the bars 230, 250 and 20 on days 1, 5 and 6, for a total of 500.
    EXPECT_EQ(w.barValues(), dayBars({{1, 230}, {5, 250}, {6, 20}}));
    EXPECT_EQ(w.titleLines(), (QStringList{"每日銷售額分析報表", " 年: 2026 月: 3", "總數: 500.00"}));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh form per case, so the filters of one case never carry into the next.
        TSaleReportForm form(nullptr);
        // Grouping first: choosing it resets its own filter, which would wipe a filter chosen
        // before it.
        choose(form.record, c.grouping);
        choose(form.data, c.measure);
        for (const auto& [list, text] : c.filters) choose(form.*list, text);
        form.queryAction->execute();
        QStringList labels = c.labels;
        // An empty label list stands for the 31 day labels of day grouping.
        if (labels.isEmpty())
            for (int d = 1; d <= 31; ++d) labels.append(QString::number(d));
        EXPECT_EQ(form.barLabels(), labels);
        EXPECT_EQ(form.barValues(), c.values);
        EXPECT_EQ(form.titleLines(), c.title);
    }

    // No sale passes: the message, no bars, the two title lines only.
    choose(w.month, "4");
    // The message is expected before the query runs, so the runner answers it while execute is
    // running.
    runner.expectMessage(QStringLiteral("沒有資料."));
    w.queryAction->execute();
    EXPECT_TRUE(w.barValues().empty());
    EXPECT_EQ(w.titleLines(), (QStringList{"每日銷售額分析報表", " 年: 2026 月: 4"}));
}

// Takes the pages a window prints.
class TwoPrinters : public PagePrinter {
  public:
    // Registers itself as the page printer for its lifetime. The destructor clears the
    // registration so nothing prints into it once it is gone.
    TwoPrinters() { setPagePrinter(this); }
    ~TwoPrinters() override { setPagePrinter(nullptr); }
    QStringList printerNames() override { return {"辦公室", "櫃台"}; }
    int defaultPrinterIndex() override { return 0; }
    // Records the printer index and orientation of each print, and keeps the ops of page 0 of the
    // latest one.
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
    // The dialog first shows the default index 0, then the test picks the second printer and
    // confirms.
    runner.expect<TChartPrintDialog>([](TChartPrintDialog& d) {
        EXPECT_EQ(d.printer->currentText(), "辦公室");
        d.printer->setCurrentIndex(1);
        d.okButton->click();
    });
    w.printAction->execute();
    // Printed once, on printer index 1, in landscape.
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
    // The cancelled dialog adds no print, so the count stays at 1.
    EXPECT_EQ(printers.printers.size(), 1);
}

// Without a printer the print says so, as the print preview does, and prints nothing.
TEST_F(SaleReportFormTest, PrintWithoutAPrinterSaysSo) {
    // Counts every call to print, so the test can show that none was made.
    class NoPrinter : public PagePrinter {
      public:
        NoPrinter() { setPagePrinter(this); }
        ~NoPrinter() override { setPagePrinter(nullptr); }
        QStringList printerNames() override { return {}; }
        int defaultPrinterIndex() override { return -1; }
        QString print(const PrintDocument&, int, int, int) override {
            ++printed;
            return {};
        }
        int printed = 0;
    } none;
    TSaleReportForm w(nullptr);
    runner.expect<TChartPrintDialog>([](TChartPrintDialog& d) {
        // With no printers the dialog's list is empty; OK is pressed anyway.
        EXPECT_EQ(d.printer->count(), 0);
        d.okButton->click();
    });
    runner.expectMessage(QStringLiteral("沒有選擇列印機."));
    w.printAction->execute();
    // Two windows shown: the dialog and the message.
    EXPECT_EQ(runner.shownCount(), 2);
    EXPECT_EQ(none.printed, 0);
}

// Esc while an analysis runs stops it at its next step: the chart keeps what it showed, and
// the window stays open with its commands back.
TEST_F(SaleReportFormTest, EscStopsARunningAnalysisAndKeepsTheChart) {
    TSaleReportForm w(nullptr);
    // The bars and title from before the interrupted run, to compare against afterwards.
    const std::vector<double> shown = w.barValues();
    const QStringList title = w.titleLines();
    // Choosing 年 also resets the year filter to 所有, so the run that completes covers both years.
    choose(w.record, "年");
    bool pressed = false;
    // A zero-delay timer fires only once events are processed, which here happens inside
    // queryAction->execute(). The ASSERT checks that the analysis is running at that moment.
    QTimer::singleShot(0, &w, [&] {
        ASSERT_TRUE(w.progress->isRunning());
        EXPECT_FALSE(w.progress->isHidden());
        EXPECT_FALSE(w.exitAction->isEnabled());
        EXPECT_FALSE(w.queryAction->isEnabled());
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // Esc is sent to the chart view, not to the window.
        w.dispatchKey(w.chartView, esc);
        pressed = true;
    });
    w.queryAction->execute();
    EXPECT_TRUE(pressed);
    EXPECT_FALSE(w.progress->isRunning());
    EXPECT_TRUE(w.progress->isHidden());
    EXPECT_EQ(w.modalResult(), mrNone) << "Esc stopped the analysis, not the window";
    EXPECT_EQ(w.barValues(), shown);
    EXPECT_EQ(w.titleLines(), title);
    EXPECT_TRUE(w.exitAction->isEnabled());

    // Run again, it completes.
    w.queryAction->execute();
    // 2025 holds sales 5 and 6 (200); 2026 holds sales 1 to 3 (500).
    EXPECT_EQ(w.barLabels(), (QStringList{"2025", "2026"}));
    EXPECT_EQ(w.barValues(), (std::vector<double>{200, 500}));
}

// Forty product categories of long names: every name is on the axis whole, and a new analysis
// changes the chart's axes in place rather than putting up new ones over the old.
TEST_F(SaleReportFormTest, FortyCategoriesShowEveryNameWhole) {
    QStringList names;
    const auto cash = saleCategory("禮券");
    for (int i = 1; i <= 40; ++i) {
        // Names numbered 01 to 40 with zero padding, each long and each its own category.
        const QString name = QStringLiteral("第%1類進口有機冷壓初榨橄欖油禮盒").arg(i, 2, 10, QChar('0'));
        names.append(name);
        const QByteArray utf8 = name.toUtf8();
        // Codes 4710000001001 to 4710000001040, none shared with the fixture's products.
        const QByteArray code = QByteArray::number(4710000001000LL + i);
        const auto p = priced(code.constData(), utf8.constData(), productCategory(utf8.constData()), 10);
        // Sale 100 + i sells i units at 10, so category i's bar is 10i: from 10 up to 400.
        sale(100 + i, at(2026, 3, 3, 10), {{p, float(i), 10, 5}}, cash);
    }
    database.commit();

    TSaleReportForm w(nullptr);
    // A normal 1024x768 window, so the layout must fit that size rather than whatever a maximised
    // window would give.
    w.setWindowState(Qt::WindowNoState);
    w.resize(1024, 768);
    w.show();
    // The axis objects before the query, to check afterwards that the same ones are still in
    // place.
    const QList<QAbstractAxis*> axes = w.Chart1->axes();
    choose(w.record, "貨品類別");
    w.queryAction->execute();
    EXPECT_EQ(w.Chart1->axes(), axes);
    // Events are processed so the scene is laid out before its items are read.
    QCoreApplication::processEvents();
    // 42 bars: the 40 new categories plus the fixture's two.
    ASSERT_EQ(w.barLabels().size(), 42);
    QStringList drawn;
    for (QGraphicsItem* item : w.chartView->scene()->items())
        if (auto* text = dynamic_cast<QGraphicsTextItem*>(item)) drawn.append(text->toPlainText());
    for (const QString& name : names) EXPECT_TRUE(drawn.contains(name)) << name.toStdString();
    EXPECT_LE(w.width(), 1024);

    // Set only to save a picture of the chart for a look; without it nothing is written.
    const QString grabs = qEnvironmentVariable("KORVEL_GRAB_DIR");
    if (!grabs.isEmpty()) EXPECT_TRUE(w.grab().save(QDir(grabs).filePath("chart-40-categories.png")));
}

// The chart of a month of large sales at 1024x768, by day (31 narrow bars) and by month: every
// figure over a bar is whole, inside the plot area and apart from the others; the value axis
// is marked from 0 at a round step; the grouping box shows its longest word whole.
TEST_F(SaleReportFormTest, FiguresStayWholeAndApartAndTheValueAxisIsMarkedAtRoundSteps) {
    // The figures expected below carry no decimals.
    decimalLength = 0;
    const auto gift = priced("4710088412345", "特級阿里山高山烏龍茶葉禮盒裝六百公克加贈精美手工茶具組",
                             productCategory("進口禮盒"), 1000);
    const auto vouchers = saleCategory("禮券");
    // Day 1 already holds 230 of the fixture's sales: its bar is 339,805.
    for (int day = 1; day <= 31; ++day)
        sale(200 + day, at(2026, 3, day, 11), {{gift, 1, day == 1 ? 339575.0f : float(250000 + day * 7919 % 99991), 500}},
             vouchers);
    database.commit();

    TSaleReportForm w(nullptr);
    w.setWindowState(Qt::WindowNoState);
    w.resize(1024, 768);
    w.show();
    // Every grouping word must fit the combo box's edit field at the box's own font.
    const QFontMetrics metrics(w.record->font());
    for (int i = 0; i < w.record->count(); ++i) {
        QStyleOptionComboBox box;
        box.initFrom(w.record);
        box.rect = w.record->rect();
        const QRect field = w.record->style()->subControlRect(QStyle::CC_ComboBox, &box, QStyle::SC_ComboBoxEditField, w.record);
        EXPECT_GE(field.width(), metrics.horizontalAdvance(w.record->itemText(i))) << w.record->itemText(i).toStdString();
    }

    struct Case {
        const char* grouping;
        int bars;
        const char* first;  // the figure over the first bar with a sale
    } cases[] = {{"日", 31, "339,805"}, {"月", 12, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.grouping);
        choose(w.record, QString::fromUtf8(c.grouping));
        w.queryAction->execute();
        // Three rounds of events, so the chart is laid out before it is read.
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        EXPECT_LE(w.width(), 1024);
        const std::vector<double> values = w.barValues();
        ASSERT_EQ(int(values.size()), c.bars);

        // The figures: the bars' values with thousands separated, as an own ledger writes them.
        auto grouped = [](double value) {
            // The value is rounded first, then grouped from the right every three digits: 339805
            // becomes "339,805". The loop stops before position 0, so there is never a leading
            // comma.
            QString digits = QString::number(qint64(std::llround(value)));
            for (qsizetype at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, QLatin1Char(','));
            return digits;
        };
        // Old figures may have been written without separators: compared without them.
        auto plain = [](QString text) { return text.remove(QLatin1Char(',')); };
        QStringList expected;
        // Zero bars carry no figure, so they are left out of the figures looked for.
        for (const double v : values)
            if (v != 0) expected.append(plain(grouped(v)));
        // Widened by half a unit on each side, so a figure whose edge lands on the plot area's
        // border by rounding still counts as inside.
        const QRectF plot = w.Chart1->mapRectToScene(w.Chart1->plotArea()).adjusted(-0.5, -0.5, 0.5, 0.5);
        std::vector<std::pair<QString, QRectF>> figures;
        for (QGraphicsItem* item : w.chartView->scene()->items()) {
            if (!item->isVisible()) continue;
            QString text;
            if (auto* t = dynamic_cast<QGraphicsTextItem*>(item)) text = t->toPlainText();
            if (auto* t = dynamic_cast<QGraphicsSimpleTextItem*>(item)) text = t->text();
            // A visible text counts as a figure if it equals a bar's value, with or without
            // separators.
            if (!expected.contains(plain(text))) continue;
            figures.emplace_back(text, item->sceneBoundingRect());
        }
        if (c.first) {
            bool found = false;
            for (const auto& figure : figures) found = found || figure.first == QString::fromUtf8(c.first);
            EXPECT_TRUE(found) << "no figure " << c.first;
        }
        // Thinned at most to every third bar.
        EXPECT_GE(figures.size() * 3, size_t(expected.size()));
        for (size_t i = 0; i < figures.size(); ++i) {
            const auto& [text, rect] = figures[i];
            EXPECT_TRUE(plot.contains(rect)) << text.toStdString() << " cut: " << rect.left() << "," << rect.top()
                                             << " " << rect.width() << "x" << rect.height();
            // Every pair of figures is checked for overlap, not only neighbours.
            for (size_t j = i + 1; j < figures.size(); ++j)
                EXPECT_FALSE(rect.intersects(figures[j].second)) << text.toStdString() << " over "
                                                                 << figures[j].first.toStdString();
        }

        // The marks of the value axis: from 0, a step of 1, 2, 2.5 or 5 times a power of ten,
        // up past the highest bar.
        std::vector<double> marks;
        for (QAbstractAxis* axis : w.Chart1->axes(Qt::Vertical)) {
            // A category axis gives the end value of each label, and a value axis gives its ticks
            // spaced evenly from min to max.
            if (auto* categories = qobject_cast<QCategoryAxis*>(axis)) {
                for (const QString& label : categories->categoriesLabels()) marks.push_back(categories->endValue(label));
            } else if (auto* value = qobject_cast<QValueAxis*>(axis)) {
                for (int i = 0; i < value->tickCount(); ++i)
                    marks.push_back(value->min() + i * (value->max() - value->min()) / (value->tickCount() - 1));
            }
        }
        ASSERT_GE(marks.size(), 3u);
        EXPECT_EQ(marks.front(), 0);
        const double step = marks[1] - marks[0];
        // For a step of 50000, power is 10^4 and mantissa is 5; a step of 25000 gives a mantissa
        // of 2.5.
        const double power = std::pow(10.0, std::floor(std::log10(step)));
        const double mantissa = step / power;
        EXPECT_TRUE(std::abs(mantissa - 1) < 1e-9 || std::abs(mantissa - 2) < 1e-9 ||
                    std::abs(mantissa - 2.5) < 1e-9 || std::abs(mantissa - 5) < 1e-9)
            << "step " << step;
        // Every gap between marks must equal the first step, to within a relative 1e-9.
        for (size_t i = 1; i < marks.size(); ++i) EXPECT_NEAR(marks[i] - marks[i - 1], step, step * 1e-9) << i;
        // The last mark reaches at least the highest bar, so no bar rises above the axis.
        EXPECT_GE(marks.back(), *std::max_element(values.begin(), values.end()));

        const QString grabs = qEnvironmentVariable("KORVEL_GRAB_DIR");
        if (!grabs.isEmpty()) {
            EXPECT_TRUE(w.grab().save(QDir(grabs).filePath(QStringLiteral("chart-by-%1.png").arg(c.bars))));
        }
    }
}

TEST_F(SaleReportFormTest, ChoosingAGroupingResetsItsOwnFilters) {
    TSaleReportForm w(nullptr);
    choose(w.day, "5");
    choose(w.record, "年");
    // Choosing 年 resets the year, month and day filters, even though only day was changed.
    EXPECT_EQ(w.year->currentText(), "所有");
    EXPECT_EQ(w.month->currentText(), "所有");
    EXPECT_EQ(w.day->currentText(), "所有");
    choose(w.employee, "李美玲");
    choose(w.record, "員工");
    // Choosing 員工 resets the employee filter the same way.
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
    // The form counts as shown once, after the button click.
    EXPECT_EQ(runner.shownCount(), 1);
    // F11 opens it too.
    runner.expect<TSaleReportForm>([](TSaleReportForm& w) { EXPECT_EQ(w.windowTitle(), "銷售分析報表"); });
    QKeyEvent f11(QEvent::KeyPress, Qt::Key_F11, Qt::NoModifier);
    // F11 on the grid is handled: dispatchKey returns true and opens the form a second time.
    EXPECT_TRUE(reports.dispatchKey(reports.grid, f11));
    EXPECT_EQ(runner.shownCount(), 2);
}

}  // namespace
