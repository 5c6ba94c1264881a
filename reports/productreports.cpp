// The product purchase, product sales and category sales reports (see reportdefinitions.h).
//
// Each reads every line of its range once and finds the line's product (or category) slot by
// a binary search over the ids of one select, without a database lookup per line; product
// records are read only for the rows written.
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "reportdefinitions.h"

#include <algorithm>

#include "recordtext.h"
#include "slottable.h"

namespace {

// Sums each product's ordered quantity and ordered amount over the purchase orders of the range,
// of one supplier when supplier is not null, then writes one row per product that was bought.
void productPurchases(ReportRun& run, dbReference<Supplier> supplier) {
    struct Bought {
        double amount = 0, quantity = 0;
    };
    // One slot per product, keyed by id; a line whose product has no slot is dropped by the null
    // check below.
    SlotTable<Bought> productSlots;
    if (!productSlots.build<Product>()) run.refuse(QStringLiteral("沒有資料."));
    ListQuery q;
    run.addRange(q);
    // Cancelled orders are left out by the query itself, so they are never read.
    q.term().text("cancel=false");
    zenkaCursor<PurchaseItem> lines;
    run.forEach<PurchaseOrder>(q, [&](dbReference<PurchaseOrder>, const PurchaseOrder& o) {
        // The supplier is checked per order here, not in the query, so the range's select is the
        // same for every supplier.
        if (!supplier.isNull() && o.supplier != supplier) return;
        for (size_t k = 0; k < o.purchaseItems.length(); ++k) {
            // A line reference that no longer resolves gives null and is passed over.
            const PurchaseItem* line = recordAt(lines, dbReference<PurchaseItem>(o.purchaseItems[k]));
            if (line == nullptr) continue;
            Bought* b = productSlots.find(line->product.objectId());
            if (b == nullptr) continue;
            // The amount is ordered × price, e.g. 3 ordered at 12.5 adds 37.5 to the amount and 3
            // to the quantity.
            b->amount += double(line->ordered) * line->price;
            b->quantity += line->ordered;
        }
    });
    zenkaCursor<Product> products;
    double exactAmount = 0;
    for (size_t i = 0; i < productSlots.size(); ++i) {
        run.tick(int(i), int(productSlots.size()));
        const Bought& b = productSlots.sums(i);
        // A product with no purchases keeps quantity 0 and gets no row.
        if (b.quantity == 0) continue;
        // The product record is read only here, for a row about to be written; a product that is
        // gone since the slots were built is skipped.
        const Product* p = products.at(dbReference<Product>(productSlots.id(i)));
        if (p == nullptr) continue;
        const int r = run.appendRow();
        run.setRecord(r, productSlots.id(i));
        run.setCell(r, 1, fromRecord(p->name));
        run.setCell(r, 2, fromRecord(p->id));
        // The average purchase price is amount over quantity, e.g. 37.5 / 3 gives 12.5.
        run.setCell(r, 3, quotientText(b.amount, b.quantity));
        run.setCell(r, 4, quantityText(b.quantity));
        run.setCell(r, 5, moneyText(b.amount));
        run.setCell(r, 6, quantityText(p->totalQuantity));
        run.setCell(r, 7, moneyText(p->averagePrice));
        // The stock value is the current average cost × the quantity on hand, e.g. 10 × 4 gives
        // 40, whatever the range.
        run.setCell(r, 8, moneyText(p->averagePrice * p->totalQuantity));
        exactAmount += b.amount;
    }
    // With no row, the total row is dropped and a message is shown in place of the list.
    if (run.rowCount() == 0) {
        run.dropTotalRow();
        run.messageAfter(QStringLiteral("沒有資料"));
        return;
    }
    // The amount total is the sum of the exact amounts, not of the amounts shown.
    run.setTotal(5, moneyText(exactAmount));
}

// Of the products of category when it is not null.
void productSales(ReportRun& run, dbReference<Customer> customer, dbReference<ProductCategory> category) {
    // With no category the query has no term, so every product gets a slot.
    ListQuery ofCategory;
    if (!category.isNull()) ofCategory.refersTo("category", category);
    SlotTable<Sold> productSlots;
    if (!productSlots.build<Product>(ofCategory)) run.refuse(QStringLiteral("沒有資料."));
    // Each sale line of the range and customer is added to its product's slot; a line of a product
    // outside the slots is dropped.
    forEachSaleLine(run, customer, [&](const SaleItem& line) {
        if (Sold* s = productSlots.find(line.product.objectId())) s->add(line);
    });
    writeSoldProducts(run, productSlots, [&](int r, const Product& p, const Sold& s) {
        run.setCell(r, 1, fromRecord(p.name));
        run.setCell(r, 2, fromRecord(p.id));
        // The average cost and average price are both per unit sold, e.g. cost 90 over 6 units
        // shows 15.
        run.setCell(r, 3, quotientText(s.cost.value(), s.quantity));
        run.setCell(r, 4, quotientText(s.amount.value(), s.quantity));
        run.setCell(r, 5, quantityText(s.quantity));
        run.setCell(r, 6, moneyText(s.amount.value()));
        run.setCell(r, 7, moneyText(s.profit().value()));
    });
}

void categorySales(ReportRun& run, dbReference<Customer> customer) {
    // The categories by name; their categorySlots by id.
    std::vector<std::pair<uint32_t, QString>> byName;
    {
        zenkaCursor<ProductCategory> categories;
        // Selected by name, so byName fixes the rows' order, while the slots are found by id.
        if (categories.select("order by name") > 0) {
            do {
                byName.emplace_back(categories.currentRef().objectId(), fromRecord(categories.get()->name));
            } while (categories.next() != nullptr);
        }
    }
    // With no category at all there is nothing to group the sales by.
    if (byName.empty()) run.refuse(QStringLiteral("沒有資料."));
    SlotTable<Sold> categorySlots;
    categorySlots.build<ProductCategory>();
    // Each line's product is read once for its category; a product that is gone, or whose
    // category is, has no slot and its lines are left out.
    std::unordered_map<uint32_t, Sold*> slotOfProduct;
    zenkaCursor<Product> products;
    forEachSaleLine(run, customer, [&](const SaleItem& line) {
        const uint32_t id = line.product.objectId();
        auto it = slotOfProduct.find(id);
        if (it == slotOfProduct.end()) {
            const Product* p = recordAt(products, line.product);
            // A null slot is cached too, so a product that is gone is looked up once only, however
            // many lines it has.
            it = slotOfProduct.emplace(id, p ? categorySlots.find(p->category.objectId()) : nullptr).first;
        }
        if (it->second != nullptr) it->second->add(line);
    });
    // Rows follow the categories' name order, not the slots' id order.
    for (const auto& [id, name] : byName) {
        const Sold* s = categorySlots.find(id);
        // A category with a slot but no line counted into it gets no row.
        if (s == nullptr || !s->sold) continue;
        const int r = run.appendRow();
        run.setRecord(r, id);
        run.setCell(r, 1, name);
        run.setCell(r, 2, quantityText(s->quantity));
        run.setCell(r, 3, moneyText(s->amount.value()));
        run.setCell(r, 4, moneyText(s->profit().value()));
    }
}

}  // namespace

// The product sales report limited to one category's products: same columns and title, but with
// the category sales kind, no rerun on a new query and no drill-down.
ReportDefinition categoryProductsReport(dbReference<ProductCategory> category, dbReference<Customer> customer) {
    ReportDefinition d = productSalesReport(customer);
    d.kind = reportKinds::categorySales;
    d.rerunsOnQuery = false;
    d.drillsDown = false;
    d.body = [category, customer](ReportRun& run) { productSales(run, customer, category); };
    return d;
}

ReportDefinition productPurchaseReport(dbReference<Supplier> supplier) {
    ReportDefinition d;
    d.title = QStringLiteral("貨品採購報表");
    d.kind = reportKinds::productPurchases;
    // The columns fill cells 1 to 8 of a row in this order; cell 0 is the frame's id column.
    d.columns = {
        {QStringLiteral("貨品名稱"), 400},
        {QStringLiteral("編號"), 100},  // a 13-digit code
        {QStringLiteral("採購平均金額"), 80, ColumnFormat::money, ColumnTotal::none, costColumn},
        {QStringLiteral("數量"), 50, ColumnFormat::quantity, ColumnTotal::shownQuantity},
        {QStringLiteral("採購金額"), 70, ColumnFormat::money, ColumnTotal::none, costColumn},
        {QStringLiteral("現庫存"), 70, ColumnFormat::quantity, ColumnTotal::shownMoney},
        {QStringLiteral("現貨平均成本"), 80, ColumnFormat::money, ColumnTotal::none, costColumn},
        {QStringLiteral("現庫存額"), 70, ColumnFormat::money, ColumnTotal::shownMoney, costColumn},
    };
    // Columns up to the code are text; the rest are figures.
    d.lastTextCol = 2;
    d.dateField = "transDate";
    d.rerunsOnQuery = true;
    d.drillsDown = true;
    d.body = [supplier](ReportRun& run) { productPurchases(run, supplier); };
    return d;
}

ReportDefinition productSalesReport(dbReference<Customer> customer) {
    ReportDefinition d;
    d.title = QStringLiteral("貨品銷售報表");
    d.kind = reportKinds::productSales;
    d.columns = {
        {QStringLiteral("貨品名稱"), 299},
        {QStringLiteral("編號"), 100},  // a 13-digit code
        {QStringLiteral("平均成本"), 70, ColumnFormat::money, ColumnTotal::none, costColumn},
        {QStringLiteral("平均單價"), 70, ColumnFormat::money},
        {QStringLiteral("數量"), 50, ColumnFormat::quantity, ColumnTotal::shownQuantity},
        {QStringLiteral("銷售額"), 70, ColumnFormat::money, ColumnTotal::shownMoney},
        {QStringLiteral("銷利潤"), 70, ColumnFormat::money, ColumnTotal::shownMoney, costColumn},
    };
    d.lastTextCol = 2;
    d.dateField = "transDate";
    d.rerunsOnQuery = true;
    d.drillsDown = true;
    d.body = [customer](ReportRun& run) { productSales(run, customer, dbReference<ProductCategory>()); };
    return d;
}

// One row per category with its quantity, amount and profit, with the count of rows in the total
// row's label.
ReportDefinition categorySalesReport(dbReference<Customer> customer) {
    ReportDefinition d;
    d.title = QStringLiteral("貨品類別銷售報表");
    d.kind = reportKinds::categorySales;
    d.columns = {
        {QStringLiteral("貨品類別"), 300},
        {QStringLiteral("數量"), 50, ColumnFormat::quantity, ColumnTotal::shownQuantity},
        {QStringLiteral("銷售額"), 70, ColumnFormat::money, ColumnTotal::shownMoney},
        {QStringLiteral("銷利潤"), 70, ColumnFormat::money, ColumnTotal::shownMoney, costColumn},
    };
    d.lastTextCol = 1;
    d.dateField = "transDate";
    d.totalRow = TotalRowKind::countInLabel;
    d.drillsDown = true;
    d.body = [customer](ReportRun& run) { categorySales(run, customer); };
    return d;
}
