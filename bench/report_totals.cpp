// report_totals: a year's sales and profit as every sales report shows them, beside the
// year's lines counted here in integer cents (bench layer, run by hand).
//
//   report_totals [--year N] SHOPFILE
//
// SHOPFILE is a shop file, e.g. one made by korvel-sample; it is only read. Each report runs
// headless through the definitions its window runs, over the year (a month report month by
// month, a report of one employee employee by employee, their totals added). The exact figure
// takes every line of the year's sales that are not voided at quantity x stored price (and
// stored cost), each cut to thousandths in extended precision, where that product is exact,
// and rounded half up to the cent; the returns the same by the return's own date.
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include <QDate>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "datestamp.h"
#include "globals.h"
#include "listquery.h"
#include "namedrecords.h"
#include "model.h"
#include "moneytext.h"
#include "numbertext.h"
#include "reportdefinitions.h"
#include "reportframe.h"
#include "reportrunner.h"
#include "saleanalysis.h"
#include "typedcursor.h"
#include "ui/application.h"
#include "ui/stringgrid.h"

namespace {

// A line's amount in cents by the shop's rule, worked out apart from the program's own money
// code: a product of two single-precision values has at most 48 significant bits, so times
// 1000 it is exact in the 64 bits of an extended double.
int64_t exactCents(float quantity, float price) {
    const long double thousandths = static_cast<long double>(quantity) * price * 1000;
    const int64_t cut = static_cast<int64_t>(std::trunc(std::fabs(thousandths)));
    const int64_t cents = (cut + 5) / 10;
    return thousandths < 0 ? -cents : cents;
}

struct Exact {
    int64_t amount = 0, cost = 0, returned = 0, returnedCost = 0;
};

Exact exactYear(const ReportRange& year) {
    Exact e;
    ListQuery q;
    q.stampRange("transDate", year.from, year.to);
    dbCursor<SaleOrder> sales;
    dbCursor<SaleItem> items;
    if (sales.select(q.query()) > 0) {
        do {
            const SaleOrder* o = sales.get();
            if (o->cancel) continue;
            for (size_t k = 0; k < o->saleItems.length(); ++k) {
                if (!isLiveRecordOf(o->saleItems[k])) continue;
                const SaleItem* line = items.at(o->saleItems[k]);
                e.amount += exactCents(line->quantity, line->price);
                e.cost += exactCents(line->quantity, line->averagePrice);
            }
        } while (sales.next() != nullptr);
    }
    ListQuery rq;
    rq.stampRange("transDate", year.from, year.to);
    dbCursor<SaleReturn> returns;
    dbCursor<ReturnItem> returnItems;
    if (returns.select(rq.query()) > 0) {
        do {
            const SaleReturn* r = returns.get();
            for (size_t k = 0; k < r->returnItems.length(); ++k) {
                if (!isLiveRecordOf(r->returnItems[k])) continue;
                const ReturnItem* line = returnItems.at(r->returnItems[k]);
                e.returned += exactCents(line->quantity, line->price);
                e.returnedCost += exactCents(line->quantity, line->averagePrice);
            }
        } while (returns.next() != nullptr);
    }
    database.commit();
    return e;
}

class YesHost : public ReportHost {
  public:
    bool progressStep(int, int) override { return true; }
    bool confirm(const QString&) override { return false; }  // the sale detail lists no returns
    void message(const QString&) override {}
};

// Runs definition over range into grid.
void run(const ReportDefinition& definition, const ReportRange& range, StringGrid& grid) {
    YesHost host;
    runReport(definition, range, grid, host, [] { database.commit(); });
}

int64_t cents(const QString& shown) {
    try {
        return std::llround(parseMoney(shown.toStdString()) * 100);
    } catch (const ConversionError&) {
        return 0;
    }
}

// The figure beside label in labelCol, at valueCol (the first such row); -1 when none.
int64_t beside(const StringGrid& g, int labelCol, const QString& label, int valueCol) {
    for (int r = 1; r < g.rowCount(); ++r)
        if (g.cell(labelCol, r) == label) return cents(g.cell(valueCol, r));
    return -1;
}
int64_t lastRow(const StringGrid& g, int col) { return cents(g.cell(col, g.rowCount() - 1)); }

std::string money(int64_t c) { return formatMoney(formatReal(double(c) / 100)); }

struct Figure {
    std::string report;
    int64_t sales = 0;
    std::optional<int64_t> profit;
    bool returns = false;  // a figure of the returns, against the exact returns
};

std::vector<dbReference<Employee>> employees() {
    std::vector<dbReference<Employee>> all;
    dbCursor<Employee> cursor;
    if (cursor.select() > 0) {
        do all.push_back(cursor.currentRef());
        while (cursor.next() != nullptr);
    }
    return all;
}

}  // namespace

int main(int argc, char** argv) {
    int year = 2025;
    std::string file;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--year" && i + 1 < argc)
            year = std::atoi(argv[++i]);
        else
            file = arg;
    }
    if (file.empty()) {
        std::fprintf(stderr, "usage: report_totals [--year N] SHOPFILE\n");
        return 2;
    }
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    Application app(argc, argv);
    if (!database.open("Korvel", file.c_str())) {
        std::fprintf(stderr, "cannot open %s\n", file.c_str());
        return 1;
    }
    {
        dbCursor<Setting> setting;
        if (setting.select() > 0) decimalLength = setting.get()->dec_len;
    }
    const auto start = std::chrono::steady_clock::now();
    const ReportRange whole{stampOf(QDate(year, 1, 1)),
                            zenkaTDateTime(stampOf(QDate(year, 12, 31)).stamp + lastMillisecond)};
    const Exact exact = exactYear(whole);
    std::vector<Figure> figures;
    auto add = [&](const std::string& name, int64_t sales, std::optional<int64_t> profit = {},
                   bool returns = false) {
        figures.push_back({name, sales, profit, returns});
        std::fprintf(stderr, "%s done\n", name.c_str());
    };

    {
        StringGrid g;
        run(incomeStatementReport(QStringLiteral("收支報表")), whole, g);
        add("收支報表 銷售總收入", beside(g, 2, QStringLiteral("銷售總收入:"), 3));
        add("收支報表 退貨支出", beside(g, 1, QStringLiteral("退貨支出"), 3), {}, true);
    }
    {
        StringGrid g;
        run(saleReceiptReport(), whole, g);
        add("銷售收款", lastRow(g, 5));
    }
    {
        StringGrid g;
        run(salesBriefReport({}, QStringLiteral("所有"), QString::number(year)), whole, g);
        add("銷售簡報 總銷售額", beside(g, 1, QStringLiteral("總銷售額"), 2));
    }
    {
        StringGrid g;
        run(saleDetailReport(QStringLiteral("銷售詳表"), false), whole, g);
        add("銷售詳表 總金額 / 總利潤", beside(g, 10, QStringLiteral("總金額: "), 12),
            beside(g, 10, QStringLiteral("總利潤: "), 12));
    }
    {
        StringGrid g;
        run(productSalesReport({}), whole, g);
        add("貨品銷售", lastRow(g, 6), lastRow(g, 7));
    }
    {
        StringGrid g;
        run(categorySalesReport({}), whole, g);
        add("貨品類別銷售", lastRow(g, 3), lastRow(g, 4));
    }
    {
        StringGrid g;
        run(employeeCommissionReport(QStringLiteral("員工銷售")), whole, g);
        add("員工銷售", lastRow(g, 5), lastRow(g, 7));
    }
    {
        StringGrid g;
        run(customerSummaryReport(QStringLiteral("客戶銷售"), {}), whole, g);
        add("客戶銷售", lastRow(g, 5));
    }
    {
        int64_t sales = 0, profit = 0;
        for (int m = 1; m <= 12; ++m) {
            const ReportRange month{
                stampOf(QDate(year, m, 1)),
                zenkaTDateTime(stampOf(QDate(year, m, 1).addMonths(1)).stamp - 1.0 / 86400000.0)};
            StringGrid g;
            run(employeeMonthReport(), month, g);
            sales += beside(g, 2, QStringLiteral("總額"), 6);
            profit += beside(g, 2, QStringLiteral("總額"), 8);
        }
        add("員工銷售月表 (12 個月的總額)", sales, profit);
    }
    {
        int64_t sales = 0, profit = 0, detail = 0;
        const auto all = employees();
        database.commit();
        for (const auto& e : all) {
            StringGrid g;
            run(employeeSummaryReport(e, true), whole, g);
            if (g.rowCount() > 1) {
                sales += lastRow(g, 7);
                profit += lastRow(g, 8);
            }
            StringGrid d;
            run(employeeDetailReport(e), whole, d);
            if (d.rowCount() > 1)
                detail += std::max<int64_t>(0, beside(d, 10, QStringLiteral("總金額: "), 11));
        }
        add("員工銷售總表 (各員工相加)", sales, profit);
        add("員工銷售詳表 (各員工相加)", detail);
    }
    {
        const SaleAnalysisLists lists = SaleAnalysisLists::read();
        database.commit();
        SaleAnalysisChoice byYear;
        byYear.grouping = SaleGrouping::year;
        StringGrid g;
        run(saleAnalysisReport(lists, byYear), whole, g);
        for (int r = 1; r < g.rowCount(); ++r)
            if (g.cell(1, r) == QString::number(year))
                add("銷售分析 (每年: 該年的柱)", cents(moneyText(saleAnalysisSum(g.cell(2, r)))),
                    cents(moneyText(saleAnalysisSum(g.cell(4, r)))));
        SaleAnalysisChoice byMonth;
        byMonth.grouping = SaleGrouping::month;
        byMonth.year = year;
        StringGrid m;
        run(saleAnalysisReport(lists, byMonth), whole, m);
        MoneySum bars, gains;
        for (int r = 1; r < m.rowCount(); ++r) {
            bars.add(saleAnalysisSum(m.cell(2, r)));
            gains.add(saleAnalysisSum(m.cell(4, r)));
        }
        add("銷售分析 (每月: 總數)", bars.units(), gains.units());
    }
    {
        StringGrid g;
        run(returnDetailReport(), whole, g);
        add("退貨詳表 總金額 / 總利潤", beside(g, 6, QStringLiteral("總金額: "), 8),
            beside(g, 6, QStringLiteral("總利潤: "), 8), true);
    }

    std::printf(
        "%s, %d: sales %s, profit %s exactly (lines in cents); returns %s, their profit %s\n\n",
        file.c_str(), year, money(exact.amount).c_str(), money(exact.amount - exact.cost).c_str(),
        money(exact.returned).c_str(), money(exact.returned - exact.returnedCost).c_str());
    std::printf("| report | sales shown | exact | off | profit shown | exact | off |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (const Figure& f : figures) {
        const int64_t sales = f.returns ? exact.returned : exact.amount;
        const int64_t profit =
            f.returns ? exact.returned - exact.returnedCost : exact.amount - exact.cost;
        std::string profitCells = " | | |";
        if (f.profit)
            profitCells = " | " + money(*f.profit) + " | " + money(profit) + " | " +
                          money(*f.profit - profit) + " |";
        std::printf("| %s | %s | %s | %s%s\n", f.report.c_str(), money(f.sales).c_str(),
                    money(sales).c_str(), money(f.sales - sales).c_str(), profitCells.c_str());
    }
    std::printf("\n%.0f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    database.close();
    return 0;
}
