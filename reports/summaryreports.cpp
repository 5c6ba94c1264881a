// The purchases by supplier and the sales by customer (see reportdefinitions.h).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "reportdefinitions.h"

#include <map>

#include "moneytext.h"
#include "recordtext.h"

namespace {

// A party's quantity and amount. Sales count each line at what the sale charged (MoneySum);
// purchases at the exact value of their lines, whose prices carry fractions of a cent.
template <class Amount>
struct GroupSums {
    double quantity = 0;
    Amount amount{};
};

void addLine(double& amount, double quantity, double price) { amount += quantity * price; }
void addLine(MoneySum& amount, double quantity, double price) { amount.addLine(quantity, price); }

// The orders of the run's range that are not voided, summed per party in ascending object id
// of the party (orders without one, id 0, first); only the lines of product when it is not
// null count. Refuses when the range holds no order.
template <class Amount, class Order, class Party, class Line>
std::map<uint32_t, GroupSums<Amount>> sumsByParty(ReportRun& run, dbReference<Product> product,
                                          dbReference<Party> Order::*party,
                                          dbArray<dbReference<Line>> Order::*lines, float Line::*quantity) {
    ListQuery q;
    run.addRange(q);
    q.term().text("cancel=false");
    std::map<uint32_t, GroupSums<Amount>> groups;
    bool any = false;
    zenkaCursor<Line> lineCursor;
    run.forEach<Order>(q, [&](dbReference<Order>, const Order& o) {
        any = true;
        GroupSums<Amount>& g = groups[(o.*party).objectId()];
        const auto& items = o.*lines;
        for (size_t k = 0; k < items.length(); ++k) {
            const Line* line = recordAt(lineCursor, dbReference<Line>(items[k]));
            if (line == nullptr || (!product.isNull() && line->product != product)) continue;
            g.quantity += line->*quantity;
            addLine(g.amount, line->*quantity, line->price);
        }
    });
    if (!any) run.refuse(QStringLiteral("沒有資料."));
    return groups;
}

void supplierSummary(ReportRun& run, dbReference<Product> product) {
    const auto groups = sumsByParty<double>(run, product, &PurchaseOrder::supplier, &PurchaseOrder::purchaseItems,
                                    &PurchaseItem::ordered);
    zenkaCursor<Supplier> suppliers;
    double exactAmount = 0;
    for (const auto& [id, sums] : groups) {
        // A party whose lines add up to nothing or less (returns entered as negative lines)
        // has no row.
        if (!(sums.quantity > 0)) continue;
        const int r = run.appendRow();
        run.setRecord(r, id);
        if (id == 0) {
            run.setCell(r, 1, QStringLiteral("非供應商"));
            run.setCell(r, 2, QStringLiteral("0"));
        } else if (const Supplier* s = recordAt(suppliers, dbReference<Supplier>(id))) {
            run.setCell(r, 1, fromRecord(s->name));
            run.setCell(r, 2, fromRecord(s->id));
        }
        run.setCell(r, 3, quantityText(sums.quantity));
        run.setCell(r, 4, moneyText(sums.amount));
        exactAmount += sums.amount;
    }
    if (run.rowCount() == 0) run.dropTotalRow();
    // As in the product purchase report, the amount total is the sum of the exact amounts:
    // purchase prices carry fractions of a cent, and both reports must show the same total.
    run.setTotal(4, moneyText(exactAmount));
}

void customerSummary(ReportRun& run, dbReference<Product> product) {
    const auto groups =
        sumsByParty<MoneySum>(run, product, &SaleOrder::customer, &SaleOrder::saleItems, &SaleItem::quantity);
    zenkaCursor<Customer> customers;
    for (const auto& [id, sums] : groups) {
        if (!(sums.quantity > 0)) continue;
        const int r = run.appendRow();
        run.setRecord(r, id);
        if (id == 0) {
            run.setCell(r, 1, QStringLiteral("非客戶"));
            run.setCell(r, 2, QStringLiteral("0"));
            run.setCell(r, 3, QStringLiteral("0"));
        } else if (const Customer* c = recordAt(customers, dbReference<Customer>(id))) {
            run.setCell(r, 1, fromRecord(c->name));
            run.setCell(r, 2, fromRecord(c->id));
            // The member's points today, not those earned in the range.
            run.setCell(r, 3, quantityText(c->mark));
        }
        run.setCell(r, 4, quantityText(sums.quantity));
        run.setCell(r, 5, moneyText(sums.amount.value()));
    }
    if (run.rowCount() == 0) run.dropTotalRow();
}

}  // namespace

ReportDefinition supplierSummaryReport(const QString& title, dbReference<Product> product) {
    ReportDefinition d;
    d.title = title;
    d.kind = product.isNull() ? reportKinds::purchasesBySupplier : reportKinds::productBySupplier;
    d.columns = {
        {QStringLiteral("供應商名稱"), 300},
        {QStringLiteral("供應商編號"), 110},
        {QStringLiteral("採購數量"), 80, ColumnFormat::quantity, ColumnTotal::shownQuantity},
        {QStringLiteral("採購金額"), 80, ColumnFormat::money, ColumnTotal::shownMoney},
    };
    d.lastTextCol = 2;
    d.dateField = "transDate";
    d.rerunsOnQuery = true;
    d.drillsDown = product.isNull();
    d.body = [product](ReportRun& run) { supplierSummary(run, product); };
    return d;
}

ReportDefinition customerSummaryReport(const QString& title, dbReference<Product> product) {
    ReportDefinition d;
    d.title = title;
    d.kind = product.isNull() ? reportKinds::salesByCustomer : reportKinds::productByCustomer;
    d.columns = {
        {QStringLiteral("客戶名稱"), 300},
        {QStringLiteral("客戶編號"), 110},
        {QStringLiteral("總值分"), 80, ColumnFormat::quantity, ColumnTotal::shownQuantity},
        {QStringLiteral("銷售數量"), 80, ColumnFormat::quantity, ColumnTotal::shownQuantity},
        {QStringLiteral("銷售金額"), 80, ColumnFormat::money, ColumnTotal::shownMoney},
    };
    d.lastTextCol = 2;
    d.dateField = "transDate";
    d.rerunsOnQuery = true;
    d.drillsDown = product.isNull();
    d.body = [product](ReportRun& run) { customerSummary(run, product); };
    return d;
}
