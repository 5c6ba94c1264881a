// The customer history report (see reportdefinitions.h): one row per sale line and per
// return line of one customer, whatever the date.
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "reportdefinitions.h"

#include "linesums.h"
#include "recordtext.h"

namespace {

enum HistoryCol { hId, hDate, hKind, hProductName, hCost, hPrice, hQuantity, hAmount, hProfit };

// Appends the row of one line; sign is -1 for a return line, which takes back what its sale
// line brought.
template <class Line>
void lineRow(ReportRun& run, const zenkaTDateTime& when, const QString& kind, const Line& line, double sign,
             RecordTexts<Product>& productNames) {
    const int r = run.appendRow();
    run.setRecord(r, line.product.objectId());
    const double quantity = line.quantity;
    const double price = line.price;
    const double cost = line.averagePrice;
    run.setCell(r, hDate, QString::fromStdString(when.dateText()));
    run.setCell(r, hKind, kind);
    run.setCell(r, hProductName, productNames(line.product));
    run.setCell(r, hCost, moneyText(cost));
    run.setCell(r, hPrice, moneyText(price));
    run.setCell(r, hQuantity, quantityText(sign * quantity));
    const LineSums charged = LineSums().add(line);
    run.setCell(r, hAmount, moneyText(sign * charged.amount.value()));
    run.setCell(r, hProfit, moneyText(sign * charged.profit().value()));
}

void customerHistory(ReportRun& run, dbReference<Customer> customer, CustomerHistoryShown shown) {
    // No customer is not "the sales without a customer": nothing to list.
    if (customer.isNull()) return;
    RecordTexts<Product> productNames([](const Product& p) { return fromRecord(p.name); });
    if (shown != CustomerHistoryShown::returns) {
        ListQuery q;
        q.refersTo("customer", customer);
        q.term().text("cancel=false");
        zenkaCursor<SaleItem> items;
        run.forEach<SaleOrder>(q, [&](dbReference<SaleOrder>, const SaleOrder& o) {
            for (size_t k = 0; k < o.saleItems.length(); ++k)
                if (const SaleItem* line = recordAt(items, dbReference<SaleItem>(o.saleItems[k])))
                    lineRow(run, o.transDate, QStringLiteral("銷售"), *line, 1, productNames);
        });
    }
    if (shown != CustomerHistoryShown::sales) {
        // Through the return's sale: a return against a cancelled sale still gave goods back.
        ListQuery q;
        q.refersTo("so.customer", customer);
        zenkaCursor<ReturnItem> items;
        run.forEach<SaleReturn>(q, [&](dbReference<SaleReturn>, const SaleReturn& r) {
            for (size_t k = 0; k < r.returnItems.length(); ++k)
                if (const ReturnItem* line = recordAt(items, dbReference<ReturnItem>(r.returnItems[k])))
                    lineRow(run, r.transDate, QStringLiteral("退貨"), *line, -1, productNames);
        });
    }
}

}  // namespace

ReportDefinition customerHistoryReport(dbReference<Customer> customer, CustomerHistoryShown shown) {
    ReportDefinition d;
    d.title = QStringLiteral("客戶銷售退貨報表");
    d.kind = reportKinds::customerHistory;
    // A whole date needs 80 px at the grid's font; the name gives the 10 back, so the print
    // stays a portrait page.
    d.columns = {
        {QStringLiteral("日期"), 80},
        {QStringLiteral("單別"), 50},
        {QStringLiteral("貨品名稱"), 239},
        {QStringLiteral("成本"), 70, ColumnFormat::money, ColumnTotal::none, costColumn},
        {QStringLiteral("單價"), 70, ColumnFormat::money},
        {QStringLiteral("數量"), 50, ColumnFormat::quantity, ColumnTotal::shownQuantity},
        {QStringLiteral("銷售額"), 70, ColumnFormat::money, ColumnTotal::shownMoney},
        {QStringLiteral("銷利潤"), 70, ColumnFormat::money, ColumnTotal::shownMoney, costColumn},
    };
    d.lastTextCol = hProductName;
    d.totalRow = TotalRowKind::countColumn;
    d.rerunsOnQuery = true;
    d.printsRange = false;
    d.sortsAnyCount = true;
    d.body = [customer, shown](ReportRun& run) { customerHistory(run, customer, shown); };
    return d;
}
