// The reports of the report window, each a definition for the runner (reports layer).
// Later reports join this list; the window's handlers pick one and run it.
#pragma once

#include "reportrunner.h"

// Kinds of the report window (TReportForm::reportKind).
namespace reportKinds {
constexpr int nothingShown = 2;
constexpr int purchasesBySupplier = 3;
constexpr int salesByCustomer = 4;
constexpr int productBySupplier = 5;
constexpr int productByCustomer = 6;
constexpr int employeeCommission = 11;
constexpr int productPurchases = 7;
constexpr int productSales = 8;
constexpr int purchasePayments = 9;
constexpr int saleReceipts = 10;
constexpr int saleDetail = 13;
constexpr int incomeStatement = 14;
constexpr int categorySales = 25;
// The employee sales window's two reports.
constexpr int employeeDetail = 101;
constexpr int employeeSummary = 102;
constexpr int customerExpiry = 0;
constexpr int orderedNotReceived = 16;
constexpr int purchaseDetail = 18;
constexpr int returnDetail = 19;
constexpr int deliveries = 20;
// The stock reports.
constexpr int shortage = 12;
constexpr int openingStock = 15;
constexpr int stoppedStock = 17;
constexpr int categoryStock = 22;
constexpr int slowMoving = 23;
constexpr int stockChanges = 24;
// The employee monthly window's report.
constexpr int employeeMonth = 103;
// The daily sales brief.
constexpr int salesBrief = 104;
// The stock window's two listings.
constexpr int stockValuation = 201;
constexpr int lastDates = 202;
}  // namespace reportKinds

// "銷售詳表": every sale of the range with its lines, profit, open delivery and, when the
// user wants them, its returns; then the sale categories and the grand totals. Sorted by
// time, or by employee and then time.
ReportDefinition saleDetailReport(const QString& title, bool byEmployee);

// "貨品採購報表": purchases by product, of one supplier when supplier is not null.
ReportDefinition productPurchaseReport(dbReference<Supplier> supplier);
// "貨品銷售報表" and "貨品類別銷售報表": sales by product or by product category, of one
// customer when customer is not null.
ReportDefinition productSalesReport(dbReference<Customer> customer);
ReportDefinition categorySalesReport(dbReference<Customer> customer);

// "供應商採購" and "客戶銷售": purchases by supplier and sales by customer over the range,
// of every product, or of product alone when it is not null (a product row's drill-down).
ReportDefinition supplierSummaryReport(const QString& title, dbReference<Product> product);
ReportDefinition customerSummaryReport(const QString& title, dbReference<Product> product);

// "貨品銷售折扣報表": per product sold in the range, the list price of today split into the
// shop's normal discount, a special discount and the average price charged; of one customer
// when customer is not null.
ReportDefinition discountReport(dbReference<Customer> customer);

// "員工銷售": per seller in the range quantity, amount, discount against today's list
// prices, profit, the seller's commission and the products' commission; sales without a
// seller in a row "非員工" that earns none.
ReportDefinition employeeCommissionReport(const QString& title);

// The employee sales window's "員工銷售詳表": every sale of employee in the range with its
// lines, their discount rates and commissions, each sale's totals, then the amount per sale
// category and the grand totals.
ReportDefinition employeeDetailReport(dbReference<Employee> employee);
// Its "員工銷售總表": employee's sales by product; without showCost the cost and profit
// columns take no room on screen or in print.
ReportDefinition employeeSummaryReport(dbReference<Employee> employee, bool showCost);

// The products of category with their sales in the range ("貨品銷售報表" columns), of one
// customer when customer is not null: the list a category sales row opens.
ReportDefinition categoryProductsReport(dbReference<ProductCategory> category, dbReference<Customer> customer);
// "收支報表": sales, returns, purchases and expenses of the range by category, the gross
// profit, and the drawer from its balance at the range's start to that at its end.
ReportDefinition incomeStatementReport(const QString& title);
// "採購付款報表" and "銷售收款報表": the orders of the range by payment category.
ReportDefinition purchasePaymentReport();
ReportDefinition saleReceiptReport();

// "採購詳表": every line of the range's purchase orders (voided ones left out), by date or by
// supplier (orders without supplier first), with per-order subtotals, grand totals and the
// numbers of the first and last order.
ReportDefinition purchaseDetailReport(bool bySupplier);
// "採購未存報表": the lines still short of what was ordered, over every order that is not
// voided, whatever the range.
ReportDefinition orderedNotReceivedReport();
// "退貨詳表": the range's returns line by line with cost, profit and amount given back.
ReportDefinition returnDetailReport();
// "送貨報表": the deliveries completed in the range (those of voided sales left out), their
// balance as cash or not by the delivery category.
ReportDefinition deliveryReport();
// The monthly statement of one customer: its sales of the range line by line, titled title.
ReportDefinition customerStatementReport(dbReference<Customer> customer, const QString& title);
// "客戶到期": the customers whose membership expires in the range, earliest first.
ReportDefinition customerExpiryReport(const QString& title);

// The stock reports (stockreports.cpp).
// "缺貨報表": the products whose stock is below their minimum stock, by category name.
ReportDefinition shortageReport();
// "期初存貨報表": every product's opening and present stock.
ReportDefinition openingStockReport();
// "停銷存貨報表": the stopped products still in stock with their latest purchase order
// (voided ones left out).
ReportDefinition stoppedStockReport();
// "貨品類別存貨報表": per product category the number of products, their stock and its value.
ReportDefinition categoryStockReport();
// "貨品存貨變更報表": per product what the range's orders ordered, its corrections changed and
// its sales sold, voided documents left out; products without movement are not listed.
ReportDefinition stockChangeReport();
// "滯銷報表": the products of category (all when null), with stock above zero when stockOnly,
// whose latest sale that was not voided is not later than cutOff.
ReportDefinition slowMovingReport(zenkaTDateTime cutOff, dbReference<ProductCategory> category, bool stockOnly);
// The employee monthly window's "員工銷售月表": the range's sales day by day, a row per run of
// one employee's sales, a "總數" row per day and a "總額" row for the whole range.
ReportDefinition employeeMonthReport();

// --- The product report window: one product's movements over the range ---
// Kinds of the product report window.
namespace productReportKinds {
constexpr int nothingShown = 0;
constexpr int inOut = 1;
constexpr int purchases = 2;
constexpr int sales = 3;
constexpr int corrections = 4;
constexpr int returns = 5;
}  // namespace productReportKinds

// What a purchase line put into the stock: its received quantity, or its ordered quantity
// on an order bought for a sale (the sold units it gave back), also once that sale is purged.
double stockIntoStore(const PurchaseOrder& order, const PurchaseItem& line);
// "貨品進銷存報表": every purchase, sale, return and stock correction of product in the
// range by time, with the stock after each; no total row.
ReportDefinition productInOutReport(dbReference<Product> product);
// "貨品採購報表", "貨品銷售報表", "貨品存貨更正報表" and "貨品退貨報表": the product's lines of
// one kind in the range with a total row. A sales row keeps its SaleItem's id in column 0.
ReportDefinition productPurchaseListReport(dbReference<Product> product);
ReportDefinition productSaleListReport(dbReference<Product> product);
ReportDefinition productCorrectionListReport(dbReference<Product> product);
ReportDefinition productReturnListReport(dbReference<Product> product);
// --- end of the product report window ---

// The customer history window's report and what its "顯示:" list picks.
namespace reportKinds {
constexpr int customerHistory = 104;
}  // namespace reportKinds
enum class CustomerHistoryShown { all, sales, returns };
// "客戶銷售退貨報表": every line customer bought (its sales not cancelled, in stored order),
// then every line given back against any of its sales (cancelled ones included), returns
// with negative quantity, amount and profit so that the totals are net of them; no range.
ReportDefinition customerHistoryReport(dbReference<Customer> customer, CustomerHistoryShown shown);

// The stock window's listings. Which products the stock as of now keeps.
enum class StockShown { all, inStock, outOfStock };
// "貨品存貨報表": the products of category (every one when empty) with their stock as of now
// (the stored stock without what documents dated later put in; voided ones put nothing) valued
// at cost or at the selling price, those that shown keeps.
ReportDefinition stockValuationReport(bool atSalePrice, const QString& category, StockShown shown);
// The products in stock of category (every one when empty) with the dates of their last
// purchase and sale and the whole days since; no total row.
ReportDefinition lastDatesReport(const QString& category);

// "銷售簡報": the sales of the range not voided, of employee alone when it is not null, as
// two columns of labels and figures (invoices, quantity and amount per sale category, what
// deliveries still collect, the totals), with the delivery cash taken in over the range and
// the drawer at its end, both whatever the employee; employeeText and reportDate are shown
// as they are. Refused with "沒有資料." when no sale is in the range.
ReportDefinition salesBriefReport(dbReference<Employee> employee, const QString& employeeText,
                                  const QString& reportDate);
