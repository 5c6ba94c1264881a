// The sums behind the sales analysis chart (reports layer): the sales amount, quantity and
// profit of the sales that pass a set of filters, summed per product category, customer
// category, sale category, employee, year, month or day of the month. It is a report
// definition, so the chart runs it through the one runner (progress, cancel key) and the
// benchmark times the same road.
//
// A sale or line finds its bar by record, never by name: two categories or employees of one
// name keep their own bars. The sales are read through the sale date's index, as the ranges
// of the year and month filters, or as one range over every year with sales.
#pragma once

// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typedcursor.h"
#include "zenka.h"

#include "reportrunner.h"

#include <QStringList>
#include <vector>

namespace reportKinds {
constexpr int saleAnalysis = 301;
}  // namespace reportKinds

enum class SaleMeasure { amount, quantity, profit };
enum class SaleGrouping { productCategory, customerCategory, saleCategory, employee, year, month, day };

// The records behind the chart's lists, in list order, with their names; read once when the
// chart opens.
struct SaleAnalysisLists {
    std::vector<dbReference<ProductCategory>> productCategories;  // by name
    QStringList productCategoryNames;
    std::vector<dbReference<CustomerCategory>> customerCategories;  // stored order
    QStringList customerCategoryNames;
    std::vector<dbReference<SaleOrderCategory>> saleCategories;  // stored order
    QStringList saleCategoryNames;
    std::vector<dbReference<Employee>> employees;  // stored order
    QStringList employeeNames;
    QStringList years;  // the years with sales, oldest first

    // Reads every list from the database (inside the caller's transaction).
    static SaleAnalysisLists read();
};

// One analysis: its grouping and filters; a null reference or 0 is "所有".
struct SaleAnalysisChoice {
    SaleGrouping grouping = SaleGrouping::day;
    dbReference<ProductCategory> productCategory;  // tested per line, not per sale
    bool withoutCustomer = false;                   // "非客戶"
    dbReference<CustomerCategory> customerCategory;
    dbReference<SaleOrderCategory> saleCategory;
    dbReference<Employee> employee;
    int year = 0, month = 0, day = 0;
};

// The rows of the analysis: one per bar in bar order, also for bars of 0. Column 1 the bar's
// label, columns 2 to 4 the exact sums of sales amount, quantity and profit, written whole so
// that they read back to the same number. No row at all when no sale passes.
ReportDefinition saleAnalysisReport(const SaleAnalysisLists& lists, const SaleAnalysisChoice& choice);

// The bar labels of a grouping, in bar order.
QStringList saleAnalysisLabels(const SaleAnalysisLists& lists, SaleGrouping grouping);

// A row's sum of measure, read back from the text the report wrote.
double saleAnalysisSum(const QString& text);
constexpr int saleAnalysisColumn(SaleMeasure measure) { return 2 + int(measure); }
