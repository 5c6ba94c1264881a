// Purchase stock posting (see purchaseposting.h).
#include "model.h"
#include "typed.h"
#include "typedcursor.h"

#include "purchaseposting.h"

#include <algorithm>

#include "averagecost.h"
#include "globals.h"
#include "moneytext.h"
#include "namedrecords.h"

const char* const saleLinkRefusal = "有銷售連結, 不能使用這功能.";

namespace {

// Moves product's stock by quantity at price, the cost averaged over stock on hand with the
// price as the cost of a stock that has none.
void postAtPrice(dbReference<Product> product, double quantity, double price) {
    dbCursor<Product> products(dbAnyCursor::dbCursorForUpdate);
    Product* p = products.at(product);
    moveStockAtCost(*p, quantity, price, price, AverageFrom::stockOnHand);
    products.update();
}

// The linked receipt: the sale line's quantity back into its product's stock at the sale
// line's cost, then the sale line costed at price. Both records stored.
void receiveForSaleLine(dbReference<SaleItem> saleLine, double price) {
    dbCursor<SaleItem> items(dbAnyCursor::dbCursorForUpdate);
    SaleItem* s = items.at(saleLine);
    postAtPrice(s->product, s->quantity, s->averagePrice);
    s->averagePrice = float(price);
    items.update();
}

// lines, or item alone when they are none.
std::vector<dbReference<PurchaseItem>> orderLinesOr(dbReference<PurchaseItem> item,
                                                    const std::vector<dbReference<PurchaseItem>>& lines) {
    return lines.empty() ? std::vector<dbReference<PurchaseItem>>{item} : lines;
}

size_t indexOf(dbReference<PurchaseItem> item, const std::vector<dbReference<PurchaseItem>>& lines) {
    return size_t(std::find(lines.begin(), lines.end(), item) - lines.begin());
}

}  // namespace

void receivePurchase(dbReference<Product> product, double quantity, double price) {
    postAtPrice(product, quantity, price);
}

void reversePurchase(dbReference<Product> product, double quantity, double price) {
    postAtPrice(product, -quantity, price);
}

dbReference<SaleItem> matchingSaleLine(dbReference<PurchaseItem> item, dbReference<SaleOrder> sale,
                                       const std::vector<dbReference<PurchaseItem>>& orderLines) {
    if (sale.isNull()) return {};
    const std::vector<dbReference<PurchaseItem>> lines = orderLinesOr(item, orderLines);
    const std::vector<dbReference<SaleItem>> paired = pairedSaleLines(sale, lines);
    const size_t k = indexOf(item, lines);
    return k < paired.size() ? paired[k] : dbReference<SaleItem>();
}

bool standsForSaleLine(dbReference<PurchaseItem> item, dbReference<SaleOrder> sale,
                       const std::vector<dbReference<PurchaseItem>>& orderLines) {
    {
        dbCursor<PurchaseItem> items;
        if (items.at(item)->linkedToPurgedSale) return true;
    }
    return !matchingSaleLine(item, sale, orderLines).isNull();
}

PurchaseLinePosting postPurchaseLine(const std::vector<dbReference<PurchaseItem>>& lines,
                                     dbReference<SaleOrder> sale, const PurchaseItem& line) {
    // A sale deleted since the order was made links nothing.
    if (isLiveRecordOf(sale)) {
        // Each line stands for one sale line: the next one of the product and quantity that
        // no line of the order stands for yet.
        const dbReference<SaleItem> saleLine = pairedSaleLines(sale, lines, &line).back();
        if (saleLine.isNull()) return {PurchaseLinePosting::refused, {}};
        receiveForSaleLine(saleLine, line.price);
        return {PurchaseLinePosting::added, insert(line)};
    }
    for (const dbReference<PurchaseItem>& ref : lines) {
        dbCursor<PurchaseItem> items(dbAnyCursor::dbCursorForUpdate);
        PurchaseItem* item = items.at(ref);
        // The same price is the same money at the shop's decimals: two prices a cent apart
        // stay two lines, however close real4 puts them.
        if (item->product != line.product || !sameMoney(item->price, line.price)) continue;
        // It stands for what a purged sale sold: its own quantities are the link's.
        if (item->linkedToPurgedSale) continue;
        item->ordered += line.ordered;
        item->quantity += line.quantity;
        const double price = item->price;
        items.update();
        if (!moneyEqual(line.quantity, 0)) receivePurchase(line.product, line.quantity, price);
        return {PurchaseLinePosting::merged, ref};
    }
    if (!moneyEqual(line.quantity, 0)) receivePurchase(line.product, line.quantity, line.price);
    return {PurchaseLinePosting::added, insert(line)};
}

void removePurchaseLine(dbReference<PurchaseItem> item, dbReference<SaleOrder> sale,
                        const std::vector<dbReference<PurchaseItem>>& orderLines) {
    std::vector<dbReference<PurchaseItem>> lines = orderLinesOr(item, orderLines);
    const size_t k = indexOf(item, lines);
    if (k == lines.size()) lines.push_back(item);
    const std::vector<dbReference<SaleItem>> before = pairedSaleLines(sale, lines);
    const dbReference<SaleItem> saleLine = before[k];
    dbCursor<PurchaseItem> items(dbAnyCursor::dbCursorForUpdate);
    const PurchaseItem line = *items.at(item);
    items.remove();
    if (line.linkedToPurgedSale) {
        // The units its sale's link brought back go out again at the cost they came back at.
        postAtPrice(line.product, -double(line.ordered), line.saleLineCost);
        return;
    }
    if (saleLine.isNull()) {
        reversePurchase(line.product, line.quantity, line.price);
        return;
    }
    // The sold units go out again at the cost they came back at.
    {
        dbCursor<SaleItem> saleItems;
        const SaleItem* s = saleItems.at(saleLine);
        postAtPrice(s->product, -double(s->quantity), s->averagePrice);
    }
    // The later lines of the same product and quantity move up to the sale lines before them;
    // the sale line that none stands for any more is costed at the product's average.
    std::vector<dbReference<PurchaseItem>> rest = lines;
    rest.erase(rest.begin() + std::ptrdiff_t(k));
    const std::vector<dbReference<SaleItem>> after = pairedSaleLines(sale, rest);
    dbCursor<SaleItem> saleItems(dbAnyCursor::dbCursorForUpdate);
    for (size_t j = 0; j < rest.size(); ++j) {
        if (after[j].isNull() || after[j] == before[j < k ? j : j + 1]) continue;
        dbCursor<PurchaseItem> purchaseItems;
        saleItems.at(after[j])->averagePrice = purchaseItems.at(rest[j])->price;
        saleItems.update();
    }
    for (const dbReference<SaleItem>& was : before) {
        if (was.isNull() || std::find(after.begin(), after.end(), was) != after.end()) continue;
        SaleItem* s = saleItems.at(was);
        dbCursor<Product> products;
        s->averagePrice = float(products.at(s->product)->averagePrice);
        saleItems.update();
    }
}

PurchaseItem changePurchaseLine(dbReference<PurchaseItem> item, dbReference<SaleOrder> sale,
                                float ordered, float received, float price,
                                const std::vector<dbReference<PurchaseItem>>& orderLines) {
    const dbReference<SaleItem> saleLine = matchingSaleLine(item, sale, orderLines);
    dbCursor<PurchaseItem> items(dbAnyCursor::dbCursorForUpdate);
    PurchaseItem* line = items.at(item);
    const PurchaseItem before = *line;
    if (before.linkedToPurgedSale) {
        // As with its sale still there: the sale line costed at the new price (below).
        ordered = before.ordered;
    } else if (!saleLine.isNull()) {
        dbCursor<SaleItem> saleItems(dbAnyCursor::dbCursorForUpdate);
        saleItems.at(saleLine)->averagePrice = price;
        saleItems.update();
        ordered = before.ordered;
    } else {
        reversePurchase(before.product, before.quantity, before.price);
        receivePurchase(before.product, received, price);
    }
    {
        dbCursor<Product> products(dbAnyCursor::dbCursorForUpdate);
        products.at(before.product)->purchasePrice = price;
        products.update();
    }
    line = items.at(item);
    line->ordered = ordered;
    line->quantity = received;
    line->price = price;
    if (line->linkedToPurgedSale) line->saleLineCost = price;
    items.update();
    return *line;
}

void receiveWholeLine(dbReference<PurchaseItem> item, dbReference<SaleOrder> sale,
                      const std::vector<dbReference<PurchaseItem>>& orderLines) {
    const bool linked = standsForSaleLine(item, sale, orderLines);
    dbCursor<PurchaseItem> items(dbAnyCursor::dbCursorForUpdate);
    PurchaseItem* line = items.at(item);
    if (!linked && !moneyEqual(line->quantity, line->ordered)) {
        const PurchaseItem before = *line;
        receivePurchase(before.product, double(before.ordered) - before.quantity, before.price);
        line = items.at(item);
    }
    line->quantity = line->ordered;
    items.update();
}
