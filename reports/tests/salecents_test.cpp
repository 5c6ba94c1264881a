// Every report that shows sales, over a shop whose prices are not whole cents as they are
// stored (25.65 is kept as 25.6499996..., 2599.90 as 2599.8999...): each takes a line at what
// the sale charged for it, to the cent, and shows the same figures per row and in total as a
// ledger the test keeps in integer cents, which is also what the income statement shows.
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include <functional>
#include <map>

#include "cashreportfixture.h"
#include "reportdefinitions.h"
#include "reportframe.h"
#include "reportrunner.h"
#include "saleanalysis.h"

namespace reportTest {
namespace {

// A kind of line and what the sale screen showed for it, worked out by hand from the stored
// single-precision values: quantity x price cut to thousandths, then rounded half up.
struct LineKind {
    // The values a line is sold at, as single-precision floats; amount and costCents below are
    // worked from exactly these stored values, not from their decimal spellings.
    float quantity, price, cost;
    // For the first kind, 1.5 x 25.65 comes to 38.4749994, cut to 38.474 and rounded to 38.47, so
    // 3847. The decimal product 38.475 would round to 38.48, one cent more. costCents applies the
    // same rule to quantity x cost: 1.5 x 13.33 gives 19.9949999, so 1999.
    int64_t amount, costCents;
};
// Seven kinds. A sale's line j takes kind (i + 3j) mod 7, and a kind's product category is its
// index mod 3, so kinds 0, 3 and 6 share a category.
const LineKind kinds[] = {
    {1.5f, 25.65f, 13.33f, 3847, 1999},       // 38.4749994 and 19.9949999
    {3, 2599.90f, 1733.27f, 779970, 519981},  // 7799.6997
    {0.5f, 19.99f, 8.85f, 999, 443},          // 9.9949999 and 4.4250002
    {7, 0.1f, 0.07f, 70, 49},
    {2, 19.95f, 9.99f, 3990, 1998},
    {1, 25.65f, 12.5f, 2565, 1250},
    {2.5f, 0.1f, 0.03f, 25, 7},  // 0.2500000 and 0.0749999
};
// kindCount is 7, the modulus used to pick a kind for each sold line and for each returned line.
constexpr int kindCount = int(std::size(kinds));

using Figures = std::map<QString, int64_t>;

// A shown amount in cents, read digit by digit ("1,234.5" is 123450).
int64_t cents(const QString& shown) {
    // Works on a copy, so the separators and the sign can be stripped before the digits are read.
    QString text = shown;
    text.remove(',');
    const bool negative = text.startsWith('-');
    if (negative) text.remove(0, 1);
    // With no point the whole text is the integer part and the fraction becomes "00": "12" gives
    // 1200.
    const qsizetype point = text.indexOf('.');
    const QString whole = point < 0 ? text : text.left(point);
    // leftJustified pads a short fraction ("5" to "50") but never cuts a long one. A third decimal
    // therefore leaves the size at 3 and fails the check below, instead of being dropped silently.
    const QString fraction = (point < 0 ? QString() : text.mid(point + 1)).leftJustified(2, '0');
    bool ok1 = false, ok2 = false;
    // Only the first two fraction digits are added, and the sign is applied last: "-3.05" is read
    // as 3 x 100 + 5 = 305, then negated to -305.
    const int64_t value = whole.toLongLong(&ok1) * 100 + fraction.left(2).toLongLong(&ok2);
    // An empty or non-numeric text, or more than two decimals, fails here and the message carries
    // the shown text. The value is still returned; an empty text gives 0.
    EXPECT_TRUE(ok1 && ok2 && fraction.size() == 2) << shown.toStdString();
    return negative ? -value : value;
}

// The rows of grid whose cell at labelCol is label.
std::vector<int> rowsLabelled(const StringGrid& grid, int labelCol, const QString& label) {
    // Row 0 is never examined, so a label in the first row is not matched. Rows come back in grid
    // order.
    std::vector<int> rows;
    for (int r = 1; r < grid.rowCount(); ++r)
        if (grid.cell(labelCol, r) == label) rows.push_back(r);
    return rows;
}

// Rows 1 to the last but one (the total row): their label and amount as keys, the total row
// as "總數"; with profitCol, the profits as "利潤 label" and "利潤 總數".
Figures rowsAndTotal(const StringGrid& grid, int labelCol, int amountCol, int profitCol = -1) {
    Figures f;
    // The last row is always taken as the total, whatever its label says. A grid of a single row
    // yields an empty map.
    const int last = grid.rowCount() - 1;
    for (int r = 1; r <= last; ++r) {
        const QString label = r == last ? QStringLiteral("總數") : grid.cell(labelCol, r);
        // The += sums rows that share a label, so two rows with the same name compare as one key.
        f[label] += cents(grid.cell(amountCol, r));
        // With the default profitCol of -1 no profit is read, leaving only the amounts and the
        // total.
        if (profitCol >= 0) f[QStringLiteral("利潤 ") + label] += cents(grid.cell(profitCol, r));
    }
    return f;
}

// The amount beside each label that occurs in the grid, summed over its rows.
Figures labelled(const StringGrid& grid, int labelCol, int amountCol,
                 const std::map<QString, QString>& keys) {
    // A label with no row adds no key at all. An expected key whose row is missing therefore fails
    // the comparison instead of reading as zero.
    Figures f;
    for (const auto& [label, key] : keys)
        for (const int r : rowsLabelled(grid, labelCol, label))
            f[key] += cents(grid.cell(amountCol, r));
    return f;
}

// Builds one month of sales through CashReportFixture and, line by line, the integer-cent ledger
// that every report case is compared with.
class SaleCents : public CashReportFixture {
  protected:
    struct Ledger {
        // Keys are the labels the reports show: payment names, product category names, product
        // codes, seller names, customer names or "非客戶", and sale numbers as text.
        Figures bySaleCategory, byProductCategory, byProduct, byEmployee, byCustomer, bySale;
        Figures profitBySaleCategory, profitByProductCategory, profitByProduct, profitByEmployee;
        // amount and cost total every sold line. returned and returnedCost total only the 40
        // returned lines, and they are never taken off the sold figures.
        int64_t amount = 0, cost = 0, returned = 0, returnedCost = 0;
        int64_t ofEmployee = 0, ofCustomer = 0;  // the first employee's and customer's sales
        // Keyed by product name rather than by code: the employee summary case reads these maps
        // against its label column.
        Figures byProductOfEmployee, profitByProductOfEmployee;
    };

    // 500 sales of 4 lines in March 2026 over three product categories, three sellers,
    // two customers and the sales without one, in cash and by card; 40 returns.
    void SetUp() override {
        // The base fixture is set up first; everything below is added on top of it.
        CashReportFixture::SetUp();
        const char* categoryNames[] = {"嬰兒用品及哺育用具", "有機蔬果乾貨", "文具"};
        // Categories are created in the order of categoryNames, so productCategories[k % 3] lines
        // up with the name the ledger uses for kind k.
        for (const char* name : categoryNames) productCategories.push_back(productCategory(name));
        for (int k = 0; k < kindCount; ++k) {
            // The codes run from 4710000001000 for kind 0 to 4710000001006 for kind 6, one
            // distinct product per kind.
            const std::string code = "471000000" + std::to_string(1000 + k);
            codes.push_back(QString::fromStdString(code));
            productNames.push_back(QStringLiteral("日本進口純棉嬰兒連身衣套裝%1號").arg(k));
            products.push_back(product(code.c_str(), productNames.back().toStdString().c_str(),
                                       productCategories[size_t(k % 3)], 1000, kinds[k].cost));
        }
        const char* sellerNames[] = {"陳大文", "李小明", "張美玲"};
        for (int e = 0; e < 3; ++e) sellers.push_back(employee(101 + e, sellerNames[e]));
        // buyers[0] is an empty reference, so a third of the sales have no customer. buyerNames[0]
        // is the label the ledger expects for them.
        buyers = {dbReference<Customer>(),
                  customer("0912345678901", "王小姐", "0912345678", "會員"),
                  customer("0987654321098", "林先生", "0987654321", "批發")};
        const QString buyerNames[] = {QStringLiteral("非客戶"), QStringLiteral("王小姐"),
                                      QStringLiteral("林先生")};
        const QString payNames[] = {QStringLiteral("現金"),
                                    QStringLiteral("信用卡分期付款附加手續費")};

        std::vector<dbReference<SaleOrder>> sales;
        for (int i = 0; i < 500; ++i) {
            // The seller changes with each sale, the customer every 3 sales and the payment every
            // 9. For sale index 10: e = 1, b = 3 % 3 = 0 and pay = 10 / 9 % 2 = 1, so it is a card
            // sale with no customer.
            const int e = i % 3, b = (i / 3) % 3, pay = (i / 9) % 2;
            std::vector<Line> lines;
            for (int j = 0; j < 4; ++j) {
                // Sale index 0 gets kinds 0, 3, 6 and 2, so every sale mixes categories and kinds.
                const int k = (i + 3 * j) % kindCount;
                const LineKind& kind = kinds[k];
                // The line carries the same float quantity, price and cost that the ledger's cents
                // were worked from.
                lines.push_back({products[size_t(k)], kind.quantity, kind.price, kind.cost});
                const QString category = QString::fromUtf8(categoryNames[k % 3]);
                // Profit is the difference of two already rounded cent amounts, not a rounding of
                // the float difference: 3847 - 1999 = 1848 for the first kind.
                const int64_t profit = kind.amount - kind.costCents;
                ledger.amount += kind.amount;
                ledger.cost += kind.costCents;
                ledger.bySaleCategory[payNames[pay]] += kind.amount;
                ledger.profitBySaleCategory[payNames[pay]] += profit;
                ledger.byProductCategory[category] += kind.amount;
                ledger.profitByProductCategory[category] += profit;
                ledger.byProduct[codes[size_t(k)]] += kind.amount;
                ledger.profitByProduct[codes[size_t(k)]] += profit;
                ledger.byEmployee[QString::fromUtf8(sellerNames[e])] += kind.amount;
                ledger.profitByEmployee[QString::fromUtf8(sellerNames[e])] += profit;
                ledger.byCustomer[buyerNames[b]] += kind.amount;
                // The sale number i + 1 as text, the key the detail report case builds from its
                // number column.
                ledger.bySale[QString::number(i + 1)] += kind.amount;
                // e == 0 gathers the first seller's lines for the employee summary and employee
                // detail cases.
                if (e == 0) {
                    ledger.ofEmployee += kind.amount;
                    ledger.byProductOfEmployee[productNames[size_t(k)]] += kind.amount;
                    ledger.profitByProductOfEmployee[productNames[size_t(k)]] += profit;
                }
                // b == 1 is buyers[1], the customer whose statement is read below.
                if (b == 1) ledger.ofCustomer += kind.amount;
            }
            // Sale i + 1 falls on day 1 + i % 28 at hour 9 + i % 11, so every sale lies between
            // March 1 and 28, inside the reports' range.
            sales.push_back(sale(i + 1, at(2026, 3, 1 + i % 28, 9 + i % 11, i % 60), lines,
                                 pay == 0 ? cashSales : cardSales, sellers[size_t(e)],
                                 buyers[size_t(b)]));
        }
        for (int i = 0; i < 40; ++i) {
            const int k = (i * 12) % kindCount;  // the first line of sale i * 12 + 1
            const LineKind& kind = kinds[k];
            // Each return repeats that first line in whole, with the same float values, so its
            // charged cents are that kind's amount. Minute i keeps the returns apart in time.
            saleReturn(sales[size_t(i * 12)], at(2026, 3, 28, 10, i),
                       {{products[size_t(k)], kind.quantity, kind.price, kind.cost}});
            ledger.returned += kind.amount;
            ledger.returnedCost += kind.costCents;
        }
        // Commits everything written above before any report runs.
        database.commit();
    }

    void run(const ReportDefinition& definition, StringGrid& grid) {
        YesHost host;
        // From the start of March 1 to the last millisecond of March 31, so the whole month
        // counts.
        const ReportRange march{at(2026, 3, 1),
                                zenkaTDateTime(at(2026, 3, 31).stamp + lastMillisecond)};
        // A run that ends in any outcome other than completed fails here, tagged with the report's
        // title.
        EXPECT_EQ(runReport(definition, march, grid, host, [] { database.commit(); }),
                  RunOutcome::completed)
            << definition.title.toStdString();
    }

    // Lets every progress step go on and answers yes to every prompt, so no report stops for
    // input; its messages are dropped.
    struct YesHost : ReportHost {
        bool progressStep(int, int) override { return true; }
        bool confirm(const QString&) override { return true; }  // returns listed too
        void message(const QString&) override {}
    };

    // Takes the rows by value and adds the total under "總數", plus each profit under "利潤 " followed
    // by its label.
    static Figures withTotal(Figures rows, int64_t total, const Figures& profits = {},
                             int64_t profit = 0, bool withProfit = false) {
        rows[QStringLiteral("總數")] = total;
        for (const auto& [label, value] : profits) rows[QStringLiteral("利潤 ") + label] = value;
        // withProfit is kept apart from profit, so the profit total is expected only for reports
        // that show one, even when it is 0.
        if (withProfit) rows[QStringLiteral("利潤 總數")] = profit;
        return rows;
    }

    std::vector<dbReference<ProductCategory>> productCategories;
    std::vector<dbReference<Product>> products;
    std::vector<QString> codes, productNames;
    std::vector<dbReference<Employee>> sellers;
    std::vector<dbReference<Customer>> buyers;
    Ledger ledger;
};

TEST_F(SaleCents, EveryReportShowsItsLinesAtWhatTheSaleChargedPerRowAndInTotal) {
    // The profit over all sold lines, with returns left out, as the reports that show a profit
    // total are expected to give.
    const int64_t profit = ledger.amount - ledger.cost;
    const QString cardName = QStringLiteral("信用卡分期付款附加手續費");
    SaleAnalysisLists lists = SaleAnalysisLists::read();
    database.commit();
    // Each analysis case covers March 2026 and differs from the others only in its grouping.
    auto analysis = [&](SaleGrouping grouping) {
        SaleAnalysisChoice choice;
        choice.grouping = grouping;
        choice.year = 2026;
        choice.month = 3;
        return saleAnalysisReport(lists, choice);
    };
    // The chart's bars as it shows them, read back from the sums it draws.
    auto bars = [](const StringGrid& g) {
        Figures f;
        for (int r = 1; r < g.rowCount(); ++r) {
            const QString label = g.cell(1, r);
            // Columns 2 and 4 are what the chart sums for amount and profit. Each goes through
            // moneyText so it is read in cents like every other grid.
            const int64_t amount = cents(moneyText(saleAnalysisSum(g.cell(2, r))));
            const int64_t gain = cents(moneyText(saleAnalysisSum(g.cell(4, r))));
            // A row with neither sales nor profit is skipped, so an empty group adds no zero key
            // to the map.
            if (amount == 0 && gain == 0) continue;
            f[label] = amount;
            f[QStringLiteral("利潤 ") + label] = gain;
            // The analysis grid has no total row, so the totals are summed here from the bars.
            f[QStringLiteral("總數")] += amount;
            f[QStringLiteral("利潤 總數")] += gain;
        }
        return f;
    };

    // read turns a report's grid into figures and expected is built from the ledger. Both are
    // maps, so an extra, missing or different key fails the case.
    struct Case {
        const char* name;
        ReportDefinition definition;
        std::function<Figures(const StringGrid&)> read;
        Figures expected;
    };
    const Case cases[] = {
        {"收支報表", incomeStatementReport(QStringLiteral("收支報表")),
         [&](const StringGrid& g) {
             // Cash and card rows are found by their label in column 2, and the grand total by
             // "銷售總收入:".
             Figures f = labelled(g, 2, 3,
                                  {{QStringLiteral("現金"), QStringLiteral("現金")},
                                   {cardName, cardName},
                                   {QStringLiteral("銷售總收入:"), QStringLiteral("總數")}});
             // The return expense row carries its label in column 1 but its amount in column 3. If
             // several rows match, the last one wins.
             for (const int r : rowsLabelled(g, 1, QStringLiteral("退貨支出")))
                 f[QStringLiteral("退貨")] = cents(g.cell(3, r));
             return f;
         },
         [&] {
             // The statement's sale figures must equal the ledger, with returns shown on their own
             // line and not taken off.
             Figures f = withTotal(ledger.bySaleCategory, ledger.amount);
             f[QStringLiteral("退貨")] = ledger.returned;
             return f;
         }()},
        {"銷售收款", saleReceiptReport(), [](const StringGrid& g) { return rowsAndTotal(g, 1, 5); },
         withTotal(ledger.bySaleCategory, ledger.amount)},
        {"銷售簡報", salesBriefReport({}, QStringLiteral("所有"), QStringLiteral("2026/03/01")),
         [&](const StringGrid& g) {
             return labelled(g, 1, 2,
                             {{QStringLiteral("現金 銷售額"), QStringLiteral("現金")},
                              {cardName + QStringLiteral(" 銷售額"), cardName},
                              {QStringLiteral("總銷售額"), QStringLiteral("總數")}});
         },
         withTotal(ledger.bySaleCategory, ledger.amount)},
        {"銷售詳表", saleDetailReport(QStringLiteral("銷售詳表"), false),
         [&](const StringGrid& g) {
             // Each sale's total row, under the row that carries its number.
             Figures f;
             // sale holds the number of the latest sale row seen, and stays empty until the first
             // one.
             QString sale;
             for (int r = 1; r < g.rowCount(); ++r) {
                 bool number = false;
                 g.cell(1, r).toInt(&number);
                 // toInt succeeds only on a whole integer, so only rows whose column 1 holds a
                 // sale number change sale.
                 if (number) sale = g.cell(1, r);
                 // A return's total row comes after its sale's.
                 if (g.cell(9, r) == QStringLiteral("總數") && !f.count(sale))
                     f[sale] = cents(g.cell(12, r));
             }
             const std::map<QString, QString> summary = {
                 {QStringLiteral("總金額: "), QStringLiteral("總數")},
                 {QStringLiteral("總利潤: "), QStringLiteral("利潤 總數")}};
             // The summary figures are assigned with =, so they replace any same-named key rather
             // than add to it.
             for (const auto& [k, v] : labelled(g, 10, 12, summary)) f[k] = v;
             for (const int r : rowsLabelled(g, 7, QStringLiteral("己收金額: ")))
                 f["己收"] = cents(g.cell(9, r));
             for (const int r : rowsLabelled(g, 8, QStringLiteral("收款方式:")))
                 f[g.cell(9, r)] = cents(g.cell(12, r));
             for (const int r : rowsLabelled(g, 6, QStringLiteral("總退貨金額: ")))
                 f["退貨"] = cents(g.cell(8, r));
             return f;
         },
         [&] {
             // The per-sale keys ("1" to "500") and the payment names never collide, so the two
             // maps merge without overwriting.
             Figures f = ledger.bySale;
             for (const auto& [k, v] : ledger.bySaleCategory) f[k] = v;
             f[QStringLiteral("總數")] = ledger.amount;
             // Every charged amount is counted as received, so 己收 equals the total.
             f["己收"] = ledger.amount;
             f[QStringLiteral("利潤 總數")] = profit;
             f["退貨"] = ledger.returned;
             return f;
         }()},
        {"貨品銷售", productSalesReport({}),
         [](const StringGrid& g) { return rowsAndTotal(g, 2, 6, 7); },
         withTotal(ledger.byProduct, ledger.amount, ledger.profitByProduct, profit, true)},
        {"貨品類別銷售", categorySalesReport({}),
         [](const StringGrid& g) { return rowsAndTotal(g, 1, 3, 4); },
         withTotal(ledger.byProductCategory, ledger.amount, ledger.profitByProductCategory, profit,
                   true)},
        {"員工銷售", employeeCommissionReport(QStringLiteral("員工銷售")),
         [](const StringGrid& g) { return rowsAndTotal(g, 2, 5, 7); },
         withTotal(ledger.byEmployee, ledger.amount, ledger.profitByEmployee, profit, true)},
        {"客戶銷售", customerSummaryReport(QStringLiteral("客戶銷售"), {}),
         [](const StringGrid& g) { return rowsAndTotal(g, 1, 5); },
         withTotal(ledger.byCustomer, ledger.amount)},
        {"員工銷售月表", employeeMonthReport(),
         [](const StringGrid& g) {
             Figures f;
             int64_t days = 0, dayProfits = 0;
             for (const int r : rowsLabelled(g, 2, QStringLiteral("總數"))) {
                 days += cents(g.cell(6, r));
                 dayProfits += cents(g.cell(8, r));
             }
             f["各日"] = days;
             f["各日利潤"] = dayProfits;
             for (const int r : rowsLabelled(g, 2, QStringLiteral("總額"))) {
                 f[QStringLiteral("總數")] = cents(g.cell(6, r));
                 f[QStringLiteral("利潤 總數")] = cents(g.cell(8, r));
             }
             return f;
         },
         Figures{{"各日", ledger.amount},
                 {"各日利潤", profit},
                 {QStringLiteral("總數"), ledger.amount},
                 {QStringLiteral("利潤 總數"), profit}}},
        {"員工銷售總表", employeeSummaryReport(sellers[0], true),
         [](const StringGrid& g) { return rowsAndTotal(g, 2, 7, 8); },
         [&] {
             // The first seller's profit is their amount less the cost of their own lines, summed
             // per product.
             int64_t gain = 0;
             for (const auto& [k, v] : ledger.profitByProductOfEmployee) gain += v;
             return withTotal(ledger.byProductOfEmployee, ledger.ofEmployee,
                              ledger.profitByProductOfEmployee, gain, true);
         }()},
        {"員工銷售詳表", employeeDetailReport(sellers[0]),
         [](const StringGrid& g) {
             return labelled(g, 10, 11, {{QStringLiteral("總金額: "), QStringLiteral("總數")}});
         },
         Figures{{QStringLiteral("總數"), ledger.ofEmployee}}},
        {"客戶月結單", customerStatementReport(buyers[1], QStringLiteral("客戶月結單")),
         [](const StringGrid& g) {
             return labelled(g, 6, 7, {{QStringLiteral("總金額: "), QStringLiteral("總數")}});
         },
         Figures{{QStringLiteral("總數"), ledger.ofCustomer}}},
        {"退貨詳表", returnDetailReport(),
         [](const StringGrid& g) {
             return labelled(g, 6, 8,
                             {{QStringLiteral("總金額: "), QStringLiteral("總數")},
                              {QStringLiteral("總利潤: "), QStringLiteral("利潤 總數")}});
         },
         Figures{{QStringLiteral("總數"), ledger.returned},
                 {QStringLiteral("利潤 總數"), ledger.returned - ledger.returnedCost}}},
        {"銷售分析 銷售類別", analysis(SaleGrouping::saleCategory), bars,
         withTotal(ledger.bySaleCategory, ledger.amount, ledger.profitBySaleCategory, profit,
                   true)},
        {"銷售分析 貨品類別", analysis(SaleGrouping::productCategory), bars,
         withTotal(ledger.byProductCategory, ledger.amount, ledger.profitByProductCategory, profit,
                   true)},
        {"銷售分析 員工", analysis(SaleGrouping::employee), bars,
         withTotal(ledger.byEmployee, ledger.amount, ledger.profitByEmployee, profit, true)},
    };
    // Each case runs into a fresh grid, so nothing read by one case is left over for the next.
    for (const Case& c : cases) {
        StringGrid grid;
        run(c.definition, grid);
        // Every case is checked even after a failure; the name tells which report differed.
        EXPECT_EQ(c.read(grid), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace reportTest
