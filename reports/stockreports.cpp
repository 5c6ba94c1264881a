// The stock reports of the report window (see reportdefinitions.h): shortage, opening stock,
// stopped-sale stock, stock by category, stock changes of the range and slow-moving goods.
// They look at the products' stock rather than at a period's documents; each walks the
// documents it needs once and finds a line's product by a binary search over the ids of one
// select, never by a query per product.
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "reportdefinitions.h"

#include <cmath>
#include <map>

#include "datestamp.h"
#include "moneytext.h"
#include "recordtext.h"
#include "slottable.h"
#include "stockeffect.h"

namespace {

// The date part of a stamp as the engine formats it, for the date cells.
QString dateText(const zenkaTDateTime& stamp) { return QString::fromStdString(stamp.dateText()); }

// The shop's own captions of the product number and of the unit.
struct ProductCaptions {
    QString number = QStringLiteral("編號");
    QString unit = QStringLiteral("單位");
    // The defaults stay when there is no Setting record or a caption field is null or empty; only
    // the first Setting record is read.
    ProductCaptions() {
        dbCursor<Setting> settings;
        if (settings.select() == 0) return;
        const Setting* s = settings.get();
        if (s->productID != nullptr && *s->productID != '\0') number = fromRecord(s->productID);
        if (s->productUnit != nullptr && *s->productUnit != '\0') unit = fromRecord(s->productUnit);
    }
};

QString categoryName(const ProductCategory& c) { return fromRecord(c.name); }
QString unitName(const Unit& u) { return fromRecord(u.name); }

// A summed quantity column gets the shownQuantity total, an unsummed one none.
ReportColumn quantityColumn(const QString& title, int width, bool summed = false) {
    return {title, width, ColumnFormat::quantity, summed ? ColumnTotal::shownQuantity : ColumnTotal::none};
}
ReportColumn moneyColumn(const QString& title, int width, ColumnTotal total = ColumnTotal::none) {
    return {title, width, ColumnFormat::money, total};
}

// --- shortage ---

void shortage(ReportRun& run) {
    ListQuery q;
    // Strictly below the minimum: a bound of 10 lists a stock of 9 but not one of 10. Rows come in
    // category-name order.
    q.term().text("bound>totalQuantity");
    q.orderBy("category.name");
    RecordTexts<ProductCategory> categories(categoryName);
    // Category and unit references turn into names through the name functions above.
    RecordTexts<Unit> units(unitName);
    run.forEach<Product>(q, [&](dbReference<Product> ref, const Product& p) {
        const int r = run.appendRow();
        run.setRecord(r, ref.objectId());
        run.setCell(r, 1, categories(p.category));
        run.setCell(r, 2, fromRecord(p.name));
        run.setCell(r, 3, fromRecord(p.id));
        run.setCell(r, 4, units(p.unit));
        run.setCell(r, 5, quantityText(p.bound));
        run.setCell(r, 6, moneyText(p.averagePrice));
        run.setCell(r, 7, moneyText(p.salePrice));
        run.setCell(r, 8, quantityText(p.totalQuantity));
        // The stock's value at average cost.
        run.setCell(r, 9, moneyText(p.averagePrice * p.totalQuantity));
    });
    // A run that appended no row is refused with "沒有資料.".
    if (run.rowCount() == 0) run.refuse(QStringLiteral("沒有資料."));
}

// --- opening stock ---

void openingStock(ReportRun& run) {
    // An empty query: every product, in the order forEach walks them.
    ListQuery all;
    RecordTexts<ProductCategory> categories(categoryName);
    RecordTexts<Unit> units(unitName);
    run.forEach<Product>(all, [&](dbReference<Product> ref, const Product& p) {
        const int r = run.appendRow();
        run.setRecord(r, ref.objectId());
        run.setCell(r, 1, categories(p.category));
        run.setCell(r, 2, units(p.unit));
        run.setCell(r, 3, fromRecord(p.id));
        run.setCell(r, 4, fromRecord(p.name));
        // The opening quantity stands beside the current one, but only the current stock is
        // valued.
        run.setCell(r, 5, quantityText(p.initStock));
        run.setCell(r, 6, quantityText(p.totalQuantity));
        run.setCell(r, 7, moneyText(p.averagePrice * p.totalQuantity));
    });
    if (run.rowCount() == 0) run.refuse(QStringLiteral("沒有資料."));
}

// --- stopped-sale stock ---

void stoppedStock(ReportRun& run) {
    // The latest order of each stopped product, found in one pass over the orders. A voided
    // order bought nothing: it is left out as in every report.
    struct Latest {
        // when starts at the zero stamp; found tells a real order from none.
        zenkaTDateTime when{0.0};
        int32_t id = 0;
        bool found = false;
    };
    ListQuery stopped;
    // The stopped products are those that may not be sold but still have stock above zero.
    stopped.term().text("canSale=false and totalQuantity>0");
    SlotTable<Latest> productSlots;
    // A slot per such product, so each purchase line finds its product by binary search; having
    // none refuses the run.
    if (!productSlots.build<Product>(stopped)) run.refuse(QStringLiteral("沒有資料."));
    ListQuery orders;
    orders.term().text("cancel=false");
    zenkaCursor<PurchaseItem> lines;
    run.forEach<PurchaseOrder>(orders, [&](dbReference<PurchaseOrder>, const PurchaseOrder& o) {
        for (size_t k = 0; k < o.purchaseItems.length(); ++k) {
            // A line whose record cannot be read is skipped.
            const PurchaseItem* line = recordAt(lines, dbReference<PurchaseItem>(o.purchaseItems[k]));
            if (line == nullptr) continue;
            Latest* l = productSlots.find(line->product.objectId());
            // Only a strictly later order replaces the one kept: an order of day 5 replaces one of
            // day 3, and of two on the same day the first walked stays. Lines of products outside
            // the table find no slot.
            if (l == nullptr || (l->found && !(l->when < o.transDate))) continue;
            *l = {o.transDate, o.id, true};
        }
    });
    RecordTexts<ProductCategory> categories(categoryName);
    ListQuery again;
    // The same filter selects the products again for the rows, each finding its latest order by
    // id; a product never ordered keeps its date and number cells empty.
    again.term().text("canSale=false and totalQuantity>0");
    run.forEach<Product>(again, [&](dbReference<Product> ref, const Product& p) {
        const Latest* l = productSlots.find(ref.objectId());
        const int r = run.appendRow();
        run.setRecord(r, ref.objectId());
        run.setCell(r, 1, categories(p.category));
        run.setCell(r, 2, fromRecord(p.id));
        run.setCell(r, 3, fromRecord(p.barcode));
        run.setCell(r, 4, fromRecord(p.name));
        if (l != nullptr && l->found) {
            run.setCell(r, 5, dateText(l->when));
            run.setCell(r, 6, QString::number(l->id));
        }
        run.setCell(r, 7, quantityText(p.totalQuantity));
    });
}

// --- stock by category ---

void categoryStock(ReportRun& run) {
    struct Group {
        int products = 0;
        double quantity = 0, value = 0;
    };
    // Ascending by the category's object id, as the categories were made.
    std::map<uint32_t, Group> groups;
    ListQuery all;
    run.forEach<Product>(all, [&](dbReference<Product>, const Product& p) {
        // Products sharing a category object id share a group, made zero by operator[] at its
        // first product.
        Group& g = groups[p.category.objectId()];
        ++g.products;
        g.quantity += p.totalQuantity;
        // Each group's value is the sum of its products' stock at average cost.
        g.value += p.averagePrice * p.totalQuantity;
    });
    if (groups.empty()) run.refuse(QStringLiteral("沒有資料."));
    RecordTexts<ProductCategory> categories(categoryName);
    for (const auto& [id, g] : groups) {
        const int r = run.appendRow();
        run.setRecord(r, id);
        // The id goes back into a reference to look up the category's name.
        run.setCell(r, 1, categories(dbReference<ProductCategory>(id)));
        run.setCell(r, 2, QString::number(g.products));
        run.setCell(r, 3, quantityText(g.quantity));
        run.setCell(r, 4, moneyText(g.value));
    }
}

// --- stock changes of the range ---

void stockChanges(ReportRun& run) {
    struct Moved {
        double bought = 0, corrected = 0, sold = 0;
    };
    SlotTable<Moved> productSlots;
    // Every product gets a slot; an empty product table refuses the run.
    if (!productSlots.build<Product>()) run.refuse(QStringLiteral("沒有資料."));
    ListQuery sales;
    // Sales, purchases and corrections are all held to the run's range; voided sales and orders
    // are left out, while corrections have no such filter.
    run.addRange(sales);
    sales.term().text("cancel=false");
    forEachLineOf(run, sales, [&](const SaleOrder&, const SaleItem& line) {
        // Sold quantity adds up as stored; a line of a product with no slot is dropped.
        if (Moved* m = productSlots.find(line.product.objectId())) m->sold += line.quantity;
    });
    ListQuery purchases;
    run.addRange(purchases);
    purchases.term().text("cancel=false");
    zenkaCursor<PurchaseItem> lines;
    run.forEach<PurchaseOrder>(purchases, [&](dbReference<PurchaseOrder>, const PurchaseOrder& o) {
        for (size_t k = 0; k < o.purchaseItems.length(); ++k) {
            const PurchaseItem* line = recordAt(lines, dbReference<PurchaseItem>(o.purchaseItems[k]));
            if (line == nullptr) continue;
            // What was ordered, received yet or not.
            if (Moved* m = productSlots.find(line->product.objectId())) m->bought += line->ordered;
        }
    });
    ListQuery corrections;
    run.addRange(corrections);
    // A correction's quantity counts with its sign, so a correction that takes stock out lowers
    // the column.
    run.forEach<Stock>(corrections, [&](dbReference<Stock>, const Stock& s) {
        if (Moved* m = productSlots.find(s.product.objectId())) m->corrected += s.quantity;
    });
    zenkaCursor<Product> products;
    for (size_t i = 0; i < productSlots.size(); ++i) {
        // Progress is ticked per slot, not per row written.
        run.tick(int(i), int(productSlots.size()));
        const Moved& m = productSlots.sums(i);
        // Only a product with all three sums at zero is left out: corrections of +2 and -2 with
        // nothing bought or sold cancel to zero and drop the product.
        if (m.bought == 0 && m.corrected == 0 && m.sold == 0) continue;
        const Product* p = products.at(dbReference<Product>(productSlots.id(i)));
        // A product that can no longer be read has no row.
        if (p == nullptr) continue;
        const int r = run.appendRow();
        // Rows come in ascending product id, the slot order.
        run.setRecord(r, productSlots.id(i));
        run.setCell(r, 1, fromRecord(p->name));
        run.setCell(r, 2, fromRecord(p->id));
        run.setCell(r, 3, quantityText(m.bought));
        run.setCell(r, 4, quantityText(m.corrected));
        run.setCell(r, 5, quantityText(m.sold));
    }
}

// --- slow-moving goods ---

// The products the options select: of one category or of all, with stock above zero or not.
void selectSlowMovingCandidates(ListQuery& q, dbReference<ProductCategory> category, bool stockOnly) {
    // With neither option set every product is a candidate.
    if (stockOnly) q.term().text("totalQuantity>0");
    if (!category.isNull()) q.refersTo("category", category);
}

void slowMoving(ReportRun& run, zenkaTDateTime cutOff, dbReference<ProductCategory> category, bool stockOnly) {
    struct LastSale {
        zenkaTDateTime when{0.0};  // 1899/12/30: never sold
    };
    ListQuery candidates;
    selectSlowMovingCandidates(candidates, category, stockOnly);
    SlotTable<LastSale> productSlots;
    // Only the candidates get slots; having none refuses the run.
    if (!productSlots.build<Product>(candidates)) run.refuse(QStringLiteral("沒有資料."));
    // A voided sale sold nothing: it does not make a product's goods move.
    ListQuery sales;
    // Every sale not voided counts, over no range, so the last sale date is found whatever the
    // report window's range.
    sales.term().text("cancel=false");
    forEachLineOf(run, sales, [&](const SaleOrder& o, const SaleItem& line) {
        LastSale* l = productSlots.find(line.product.objectId());
        // Keeps the latest sale date; a slot still at the zero date takes any real date.
        if (l != nullptr && l->when < o.transDate) l->when = o.transDate;
    });
    RecordTexts<ProductCategory> categories(categoryName);
    ListQuery again;
    // The candidates are selected again with the same options to write the rows.
    selectSlowMovingCandidates(again, category, stockOnly);
    run.forEach<Product>(again, [&](dbReference<Product> ref, const Product& p) {
        const LastSale* l = productSlots.find(ref.objectId());
        // A product sold after the cut-off is not slow: a last sale on the cut-off itself is
        // listed, and a never-sold product, still at the zero date, is listed for any cut-off
        // after that date.
        if (l == nullptr || l->when > cutOff) return;
        const int r = run.appendRow();
        run.setRecord(r, ref.objectId());
        run.setCell(r, 1, categories(p.category));
        run.setCell(r, 2, dateText(l->when));
        run.setCell(r, 3, fromRecord(p.id));
        run.setCell(r, 4, fromRecord(p.name));
        run.setCell(r, 5, moneyText(p.averagePrice));
        run.setCell(r, 6, quantityText(p.totalQuantity));
        run.setCell(r, 7, moneyText(p.averagePrice * p.totalQuantity));
    });
}

// --- the stock window: stock as of now and the last dates ---

// The products of category (all when empty), by category or by name; in stock only when
// inStock. The name is a bound value: a quote in it finds that category.
void selectOfCategory(ListQuery& q, const QString& category, bool inStock) {
    // inStock adds the stock-above-zero term before the category term.
    if (inStock) q.term().text("totalQuantity>0");
    if (category.isEmpty()) {
        // With no category the rows follow the category field, with one they follow the product
        // name.
        q.orderBy("category");
    } else {
        q.term().text("category.name=").value(category);
        q.orderBy("name");
    }
}

// What the documents dated after now put into each product's stock, by product id: each table
// read once for every product. Voided sales and orders are left out: their stock went back
// when they were voided.
std::unordered_map<uint32_t, StockEffect> effectsAfter(ReportRun& run, zenkaTDateTime now) {
    std::unordered_map<uint32_t, StockEffect> effects;
    ListQuery sales;
    // Each table is read for documents stamped after now; sales and orders lose the voided ones,
    // while returns and corrections have no such filter.
    sales.stampAfter("transDate", now);
    sales.term().text("cancel=false");
    forEachLineOf(run, sales, [&](const SaleOrder&, const SaleItem& line) {
        // A product's first effect lands on a zero StockEffect made by operator[].
        effects[line.product.objectId()] += stockEffect(line);
    });
    ListQuery purchases;
    purchases.stampAfter("transDate", now);
    purchases.term().text("cancel=false");
    zenkaCursor<PurchaseItem> purchaseLines;
    run.forEach<PurchaseOrder>(purchases, [&](dbReference<PurchaseOrder>, const PurchaseOrder& o) {
        // Unreadable lines are skipped; a readable one adds what stockIntoStore says it put in, at
        // its price.
        for (size_t k = 0; k < o.purchaseItems.length(); ++k)
            if (const PurchaseItem* line = recordAt(purchaseLines, dbReference<PurchaseItem>(o.purchaseItems[k])))
                effects[line->product.objectId()] += stockEffect(o, *line);
    });
    ListQuery returns;
    returns.stampAfter("transDate", now);
    zenkaCursor<ReturnItem> returnLines;
    run.forEach<SaleReturn>(returns, [&](dbReference<SaleReturn>, const SaleReturn& r) {
        for (size_t k = 0; k < r.returnItems.length(); ++k)
            if (const ReturnItem* line = recordAt(returnLines, dbReference<ReturnItem>(r.returnItems[k])))
                effects[line->product.objectId()] += stockEffect(*line);
    });
    ListQuery corrections;
    corrections.stampAfter("transDate", now);
    run.forEach<Stock>(corrections, [&](dbReference<Stock>, const Stock& c) {
        effects[c.product.objectId()] += stockEffect(c);
    });
    return effects;
}

void stockAsOfNow(ReportRun& run, bool atSalePrice, const QString& category, StockShown shown) {
    const zenkaTDateTime now = currentDateTime();
    ListQuery q;
    // Every product of the category is selected whatever shown asks: the stock as of now can
    // differ from the stored stock, so in stock or out of stock is decided per row below.
    selectOfCategory(q, category, false);
    {
        dbCursor<Product> products;
        // An empty selection refuses the run before the document tables are read.
        if ((q.isEmpty() ? products.select() : products.select(q.query())) == 0) run.refuse(QStringLiteral("沒有資料."));
    }
    // The future documents are read once for all products before the rows are written.
    const std::unordered_map<uint32_t, StockEffect> effects = effectsAfter(run, now);
    RecordTexts<ProductCategory> categories(categoryName);
    RecordTexts<Unit> units(unitName);
    ListQuery again;
    selectOfCategory(again, category, false);
    run.forEach<Product>(again, [&](dbReference<Product> ref, const Product& p) {
        // The unit value is the selling price or the average cost, and the stored stock is valued
        // with it.
        const double unitValue = atSalePrice ? double(p.salePrice) : p.averagePrice;
        double quantity = p.totalQuantity;
        double value = unitValue * p.totalQuantity;
        if (const auto it = effects.find(ref.objectId()); it != effects.end()) {
            quantity -= it->second.quantity;
            // At sale price the later quantity is revalued at the selling price; at cost the
            // effect's own cost value is taken out. Stored 20 at cost 5 (100) with a future sale
            // of 4 at 5 (-4, -20) gives 24 worth 120; at a selling price of 8 it gives 160 + 32 =
            // 192.
            value -= atSalePrice ? unitValue * it->second.quantity : it->second.value;
        }
        // A quantity equal to zero by moneyEqual counts as no stock for the filter.
        const bool none = moneyEqual(quantity, 0);
        if ((shown == StockShown::inStock && none) || (shown == StockShown::outOfStock && !none)) return;
        const int r = run.appendRow();
        run.setRecord(r, ref.objectId());
        run.setCell(r, 1, categories(p.category));
        run.setCell(r, 2, units(p.unit));
        run.setCell(r, 3, fromRecord(p.id));
        run.setCell(r, 4, fromRecord(p.name));
        // The shown unit value is value over quantity, 120 / 24 = 5 above; an exact zero quantity
        // shows 0 instead of dividing.
        run.setCell(r, 5, quantity != 0 ? moneyText(value / quantity) : QStringLiteral("0"));
        run.setCell(r, 6, quantityText(quantity));
        run.setCell(r, 7, moneyText(value));
    });
}

// A product never bought or never sold has no date (or the zero date of older records).
bool dateSet(zenkaTDateTime stamp) { return double(stamp) > 0; }

// Whole days from stamp to today, or empty for a date never set.
QString daysSince(zenkaTDateTime stamp, zenkaTDateTime today) {
    if (!dateSet(stamp)) return {};
    // Whole days by truncation: today at 45000 and a stamp at 44990.75 differ by 9.25 days, shown
    // as 9.
    return QString::number(int64_t(std::trunc(double(today) - double(stamp))));
}

void lastDates(ReportRun& run, const QString& category) {
    const zenkaTDateTime today = currentDate();
    ListQuery q;
    // Only products with stock above zero are listed, under the category rules of
    // selectOfCategory.
    selectOfCategory(q, category, true);
    RecordTexts<ProductCategory> categories(categoryName);
    run.forEach<Product>(q, [&](dbReference<Product> ref, const Product& p) {
        const int r = run.appendRow();
        run.setRecord(r, ref.objectId());
        run.setCell(r, 1, categories(p.category));
        run.setCell(r, 2, fromRecord(p.name));
        run.setCell(r, 3, quantityText(p.totalQuantity));
        // The date cell of an unset date stays empty, and daysSince leaves the day cell empty too.
        if (dateSet(p.poDate)) run.setCell(r, 4, dateText(p.poDate));
        run.setCell(r, 5, daysSince(p.poDate, today));
        if (dateSet(p.saleDate)) run.setCell(r, 6, dateText(p.saleDate));
        run.setCell(r, 7, daysSince(p.saleDate, today));
    });
    if (run.rowCount() == 0) run.refuse(QStringLiteral("沒有資料."));
}

ReportDefinition stockDefinition(const char* title, int kind, int lastTextCol, bool printsRange,
                                 std::vector<ReportColumn> columns) {
    ReportDefinition d;
    // Titles come as UTF-8 literals.
    d.title = QString::fromUtf8(title);
    d.kind = kind;
    d.columns = std::move(columns);
    d.lastTextCol = lastTextCol;
    d.printsRange = printsRange;
    return d;
}

}  // namespace

ReportDefinition shortageReport() {
    // The captions are read from the settings each time the definition is made.
    const ProductCaptions captions;
    // The column widths and formats are fixed here; shortage fills columns 1 to 9 in the same
    // order.
    ReportDefinition d = stockDefinition("缺貨報表", reportKinds::shortage, 5, false,
                                         {{QStringLiteral("貨品類別"), 70},
                                          {QStringLiteral("貨品名稱"), 170},
                                          {captions.number, 90},  // a 13-digit number whole
                                          {captions.unit, 50},
                                          quantityColumn(QStringLiteral("最低存量"), 50),
                                          atCost(moneyColumn(QStringLiteral("採購額"), 70)),
                                          moneyColumn(QStringLiteral("銷售額"), 70),
                                          quantityColumn(QStringLiteral("現存量"), 50, true),
                                          atCost(moneyColumn(QStringLiteral("現存額"), 70, ColumnTotal::shownMoney))});
    d.body = shortage;
    return d;
}

ReportDefinition openingStockReport() {
    const ProductCaptions captions;
    // Columns 1 to 7 in the order openingStock fills them; the value column is marked as a cost
    // column.
    ReportDefinition d = stockDefinition("期初存貨報表", reportKinds::openingStock, 4, false,
                                         {{QStringLiteral("類別"), 100},
                                          {captions.unit, 60},
                                          // A 13-digit number whole on the printed page,
                                          // which stays upright.
                                          {captions.number, 90},
                                          {QStringLiteral("貨品名稱"), 240},
                                          quantityColumn(QStringLiteral("期初存量"), 70, true),
                                          quantityColumn(QStringLiteral("現存量"), 69, true),
                                          {QStringLiteral("總金額"), 70, ColumnFormat::money, ColumnTotal::shownQuantity,
                                           costColumn}});
    d.body = openingStock;
    return d;
}

ReportDefinition stoppedStockReport() {
    // The purchase date and number columns stay empty for a stopped product never ordered.
    ReportDefinition d = stockDefinition("停銷存貨報表", reportKinds::stoppedStock, 6, true,
                                         {{QStringLiteral("貨品類別"), 60},
                                          {QStringLiteral("貨品編號"), 100},
                                          {QStringLiteral("貨品條碼"), 90},
                                          {QStringLiteral("貨品名稱"), 249},
                                          {QStringLiteral("採購日期"), 80},
                                          {QStringLiteral("採購編號"), 60},
                                          quantityColumn(QStringLiteral("庫存數量"), 60, true)});
    d.body = stoppedStock;
    return d;
}

ReportDefinition categoryStockReport() {
    // One row per category, so the product count column adds up to every product.
    ReportDefinition d =
        stockDefinition("貨品類別存貨報表", reportKinds::categoryStock, 1, false,
                        {{QStringLiteral("貨品類別"), 200},
                         // The total row counts the products, not the categories.
                         {QStringLiteral("貨品數量"), 100, ColumnFormat::integer, ColumnTotal::shownQuantity},
                         quantityColumn(QStringLiteral("總存量"), 100, true),
                         {QStringLiteral("總金額"), 100, ColumnFormat::money, ColumnTotal::shownQuantity, costColumn}});
    d.body = categoryStock;
    return d;
}

ReportDefinition stockChangeReport() {
    ReportDefinition d = stockDefinition("貨品存貨變更報表", reportKinds::stockChanges, 2, true,
                                         {{QStringLiteral("貨品名稱"), 299},
                                          {QStringLiteral("編號"), 100},
                                          quantityColumn(QStringLiteral("進貨數量"), 80, true),
                                          quantityColumn(QStringLiteral("更正數量"), 80, true),
                                          quantityColumn(QStringLiteral("銷貨數量"), 80, true)});
    // The run's range is applied to the transDate of the sales, purchases and corrections.
    d.dateField = "transDate";
    d.body = stockChanges;
    return d;
}

ReportDefinition slowMovingReport(zenkaTDateTime cutOff, dbReference<ProductCategory> category, bool stockOnly) {
    // Printed with the report window's range under its title, as the reports of a range are.
    ReportDefinition d = stockDefinition("滯銷報表", reportKinds::slowMoving, 4, true,
                                         {{QStringLiteral("類別"), 80},
                                          {QStringLiteral("最近銷售"), 80},
                                          // A 13-digit number whole on the printed page,
                                          // which stays upright.
                                          {QStringLiteral("編號"), 90},
                                          {QStringLiteral("貨品名稱"), 250},
                                          atCost(moneyColumn(QStringLiteral("平均買價"), 70)),
                                          quantityColumn(QStringLiteral("現存量"), 59, true),
                                          {QStringLiteral("總金額"), 70, ColumnFormat::money, ColumnTotal::shownQuantity,
                                           costColumn}});
    // The options are captured by value, so the body runs later with the ones chosen now.
    d.body = [cutOff, category, stockOnly](ReportRun& run) { slowMoving(run, cutOff, category, stockOnly); };
    return d;
}

ReportDefinition stockValuationReport(bool atSalePrice, const QString& category, StockShown shown) {
    const ProductCaptions captions;
    // The price columns change title with atSalePrice and count as cost columns only when valuing
    // at cost.
    ReportDefinition d = stockDefinition(
        "貨品存貨報表", reportKinds::stockValuation, 4, false,
        {{QStringLiteral("類別"), 100},
         {captions.unit, 60},
         // A 13-digit number whole on the printed page, which stays upright.
         {captions.number, 90},
         {QStringLiteral("貨品名稱"), 240},
         {atSalePrice ? QStringLiteral("售價") : QStringLiteral("平均成本"), 70, ColumnFormat::money,
          ColumnTotal::none, !atSalePrice},
         quantityColumn(QStringLiteral("現存量"), 69, true),
         {atSalePrice ? QStringLiteral("總售價") : QStringLiteral("總成本"), 70, ColumnFormat::money,
          ColumnTotal::shownQuantity, !atSalePrice}});
    d.sortsAnyCount = true;
    d.body = [atSalePrice, category, shown](ReportRun& run) { stockAsOfNow(run, atSalePrice, category, shown); };
    return d;
}

ReportDefinition lastDatesReport(const QString& category) {
    ReportDefinition d = stockDefinition("貨品存貨報表", reportKinds::lastDates, 2, false,
                                         {{QStringLiteral("類別"), 100},
                                          {QStringLiteral("貨品名稱"), 250},
                                          quantityColumn(QStringLiteral("存貨"), 50),
                                          {QStringLiteral("最後入貨日"), 70},
                                          {QStringLiteral("距離今日"), 70, ColumnFormat::integer},
                                          {QStringLiteral("最後銷售日"), 70},
                                          {QStringLiteral("距離今日"), 70, ColumnFormat::integer}});
    // No total row: a header click sorts every row.
    d.totalRow = TotalRowKind::none;
    d.sortsEveryRow = true;
    d.sortsAnyCount = true;
    d.body = [category](ReportRun& run) { lastDates(run, category); };
    return d;
}
