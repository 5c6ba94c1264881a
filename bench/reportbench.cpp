// The report code over the engine store (see reportbench.h).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "database.h"
#include "reportdefinitions.h"

#include "reportbench.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "drawerhistory.h"
#include "moneytext.h"
#include "numbertext.h"
#include "ui/application.h"
#include "ui/stringgrid.h"

namespace shopbench {

namespace {

using Clock = std::chrono::steady_clock;

// Answers yes, shows nothing, and notes the longest time the loop kept the window waiting.
class TimingHost : public ReportHost {
  public:
    // Each progress step notes the gap since the previous note, so longest ends as the widest wait
    // between steps; returning true lets the report go on.
    bool progressStep(int, int) override {
        note();
        return true;
    }
    // Answers yes to every question the report asks, so no run stops to wait for a person.
    bool confirm(const QString&) override { return true; }
    void message(const QString&) override {}
    void note() {
        const Clock::time_point now = Clock::now();
        longest = std::max(longest, std::chrono::duration<double>(now - last).count());
        last = now;
    }
    // Starts at construction, so the first gap counts from making the host, right before
    // runReport.
    Clock::time_point last = Clock::now();
    double longest = 0;
};

// Text that parseMoney cannot read, such as an empty or label cell, counts as 0 rather than ending
// the run.
double number(const QString& text) {
    try {
        return parseMoney(text.toStdString());
    } catch (const ConversionError&) {
        return 0;
    }
}

// Runs definition into a grid of its own; the pause after the last step covers the filling
// of the grid.
StringGrid& run(const ReportDefinition& definition, dbDatabase& db, Stamp from, Stamp to, StringGrid& grid,
                ReportResult& result) {
    TimingHost host;
    runReport(definition, {zenkaTDateTime(from), zenkaTDateTime(to)}, grid, host, [&] { db.commit(); });
    host.note();
    result.longestPause = host.longest;
    // Row 0 is left out of the count; max with 0 keeps an empty grid at 0 rather than letting -1
    // wrap into a huge unsigned value.
    result.rows = uint64_t(std::max(grid.rowCount() - 1, 0));
    return grid;
}

}  // namespace

void makeApplication() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    // An empty QT_QPA_PLATFORM counts as unset; a non-empty choice is kept.
    if (platform == nullptr || *platform == '\0') setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Static, so the application is made on the first call only, and argc and argv outlive it.
    static int argc = 1;
    static char name[] = "shop_bench";
    static char* argv[] = {name, nullptr};
    static Application app(argc, argv);
}

ReportTexts programTexts() {
    ReportTexts t;
    // The program's own formatting and line amount, so the other stores build their rows with the
    // engine report's rounding.
    t.money = [](double v) { return formatReal(v); };
    t.quantity = [](double v) { return formatMoney2dp(v); };
    t.number = [](const std::string& text) { return number(QString::fromStdString(text)); };
    t.line = [](double quantity, double price) { return lineAmount(quantity, price); };
    return t;
}

ReportResult engineSaleDetail(dbDatabase& db, Stamp from, Stamp to) {
    ReportResult r;
    StringGrid grid;
    run(saleDetailReport(QStringLiteral("銷售詳表"), false), db, from, to, grid, r);
    // A row with a first cell starts a group unless column 1 marks it 退貨, so groups counts sales
    // and not returns.
    for (int row = 1; row < grid.rowCount(); ++row)
        if (!grid.cell(0, row).isEmpty() && grid.cell(1, row) != QStringLiteral("退貨")) r.groups++;
    // The grand totals stand in the last rows.
    for (int row = std::max(1, grid.rowCount() - 12); row < grid.rowCount(); ++row) {
        // Totals carry their label in column 10 and figure in column 12; only the returned total
        // sits in columns 6 and 8.
        const QString label = grid.cell(10, row);
        const double figure = number(grid.cell(12, row));
        if (label == QStringLiteral("總數量: ")) r.quantity = figure;
        if (label == QStringLiteral("總金額: ")) r.amount = figure;
        if (label == QStringLiteral("總成本: ")) r.cost = figure;
        if (label == QStringLiteral("應收金額: ")) r.receivable = figure;
        if (grid.cell(6, row) == QStringLiteral("總退貨金額: ")) r.returned = number(grid.cell(8, row));
    }
    return r;
}

ReportResult engineProductSales(dbDatabase& db, Stamp from, Stamp to) {
    ReportResult r;
    StringGrid grid;
    run(productSalesReport(dbReference<Customer>()), db, from, to, grid, r);
    // Only a heading and no total row: the totals stay 0.
    if (grid.rowCount() < 2) return r;
    const int total = grid.rowCount() - 1;
    // Rows between the heading and the total row: with 52 rows, total is 51 and groups 50.
    r.groups = uint64_t(total - 1);
    r.quantity = number(grid.cell(5, total));
    r.amount = number(grid.cell(6, total));
    // Cost is the amount less profit: amount 100 and profit 30 give 70.
    r.cost = r.amount - number(grid.cell(7, total));  // the profit column
    return r;
}

ReportResult engineIncomeStatement(dbDatabase& db, Stamp from, Stamp to) {
    ReportResult r;
    StringGrid grid;
    run(incomeStatementReport(QStringLiteral("收支報表")), db, from, to, grid, r);
    return r;
}

ReportResult engineSaleReceipts(dbDatabase& db, Stamp from, Stamp to) {
    ReportResult r;
    StringGrid grid;
    run(saleReceiptReport(), db, from, to, grid, r);
    return r;
}

ReportResult engineDrawerBalance(dbDatabase& db, Stamp at) {
    ReportDefinition d;
    d.title = QStringLiteral("現金結餘");
    d.columns = {{QStringLiteral("現金結餘"), 100, ColumnFormat::money}};
    d.totalRow = TotalRowKind::none;
    ReportResult r;
    // The runner calls the body during run, which leaves amount as the body set it.
    d.body = [&r](ReportRun& run) {
        r.amount = drawerBalanceAt(run.range().to, progressOfRun(run));
        run.setCell(run.appendRow(), 1, moneyText(r.amount));
    };
    StringGrid grid;
    // from and to are both at, so range().to is that moment.
    run(d, db, at, at, grid, r);
    return r;
}

}  // namespace shopbench
