// The sales discount report (see reportdefinitions.h).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "reportdefinitions.h"

#include <cmath>

#include "moneytext.h"
#include "recordtext.h"
#include "slottable.h"

namespace {

struct Discounted : Sold {
    double normalDiscount = 0;
    // The product's list price today, read with its first line.
    bool priced = false;
    double listPrice = 0;
};

// The shop's normal discount in whole percent: 12.9 counts as 12.
double normalDiscountRate() {
    dbCursor<Setting> settings;
    if (settings.select() == 0) return 0;
    return std::trunc(double(settings.get()->discountRate));
}

void discounts(ReportRun& run, dbReference<Customer> customer) {
    SlotTable<Discounted> productSlots;
    if (!productSlots.build<Product>()) run.refuse(QStringLiteral("沒有資料."));
    const double rate = normalDiscountRate();
    zenkaCursor<Product> products;
    forEachSaleLine(run, customer, [&](const SaleItem& line) {
        Discounted* d = productSlots.find(line.product.objectId());
        if (d == nullptr) return;
        d->add(line);
        if (!d->priced) {
            const Product* p = recordAt(products, line.product);
            d->listPrice = p ? p->salePrice : 0;
            d->priced = true;
        }
        // A line at the normally discounted price, or below it, carries the normal discount;
        // one above it none.
        const double normalPrice = d->listPrice * (100 - rate) * 0.01;
        if (sameMoney(line.price, normalPrice) || line.price <= normalPrice)
            d->normalDiscount += (d->listPrice - normalPrice) * line.quantity;
    });
    RecordTexts<ProductCategory> categoryNames([](const ProductCategory& c) { return fromRecord(c.name); });
    writeSoldProducts(run, productSlots, [&](int r, const Product& p, const Discounted& d) {
        run.setCell(r, 1, categoryNames(p.category));
        run.setCell(r, 2, fromRecord(p.name));
        run.setCell(r, 3, quantityText(d.quantity));
        // Sold quantities that add up to nothing give no figure per unit.
        const bool none = quotientText(1, d.quantity) == QStringLiteral("NA");
        const auto perUnit = [&](double value) { return none ? QStringLiteral("NA") : moneyText(value); };
        const double q = none ? 1 : d.quantity;
        const double amount = d.amount.value(), cost = d.cost.value();
        run.setCell(r, 4, perUnit(cost / q));
        run.setCell(r, 5, perUnit(d.listPrice));
        run.setCell(r, 6, perUnit(d.normalDiscount / q));
        run.setCell(r, 7, perUnit(d.listPrice - (amount + d.normalDiscount) / q));
        run.setCell(r, 8, perUnit(amount / q));
        run.setCell(r, 9, none ? QStringLiteral("NA") : quotientText(d.profit().value() * 100, cost, false));
    });
}

}  // namespace

ReportDefinition discountReport(dbReference<Customer> customer) {
    ReportDefinition d;
    d.title = QStringLiteral("貨品銷售折扣報表");
    d.kind = reportKinds::categorySales;
    d.columns = {
        {QStringLiteral("貨品類別"), 99},
        {QStringLiteral("貨品名稱"), 299},
        {QStringLiteral("售出數量"), 60, ColumnFormat::quantity, ColumnTotal::shownQuantity},
        {QStringLiteral("成本"), 70, ColumnFormat::money, ColumnTotal::none, costColumn},
        {QStringLiteral("原價"), 70, ColumnFormat::money},
        {QStringLiteral("折扣"), 70, ColumnFormat::money},
        {QStringLiteral("特別折扣"), 70, ColumnFormat::money},
        {QStringLiteral("售價"), 70, ColumnFormat::money},
        {QStringLiteral("利潤率"), 70, ColumnFormat::money, ColumnTotal::none, costColumn},
    };
    d.lastTextCol = 2;
    d.dateField = "transDate";
    // Its rows are products, not categories: a double click opens nothing.
    d.drillsDown = false;
    d.body = [customer](ReportRun& run) { discounts(run, customer); };
    return d;
}
