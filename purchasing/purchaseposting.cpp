// Purchase stock posting (see purchaseposting.h).
#include "model.h"
#include "typed.h"
#include "typedcursor.h"

#include "purchaseposting.h"

#include "averagecost.h"
#include "globals.h"
#include "moneytext.h"
#include "namedrecords.h"

const char* const saleLinkRefusal = "有銷售連結, 不能使用這功能.";

namespace {

bool isLive(uint32_t oid) { return oid != 0 && database.isLiveRecordId(oid); }

// Moves product's stock by quantity at price, the cost averaged over stock on hand with the
// price as the cost of a stock that has none.
void postAtPrice(dbReference<Product> product, double quantity, double price) {
    dbCursor<Product> products(dbAnyCursor::dbCursorForUpdate);
    Product* p = products.at(product);
    moveStockAtCost(*p, quantity, price, price, AverageFrom::stockOnHand);
    products.update();
}

}  // namespace

void receivePurchase(dbReference<Product> product, double quantity, double price) {
    postAtPrice(product, quantity, price);
}

void reversePurchase(dbReference<Product> product, double quantity, double price) {
    postAtPrice(product, -quantity, price);
}

dbReference<SaleItem> matchingSaleLine(dbReference<SaleOrder> sale, dbReference<Product> product,
                                       float ordered) {
    if (!isLiveRecordOf(sale)) return {};
    dbArray<dbReference<SaleItem>> lines;
    {
        dbCursor<SaleOrder> sales;
        lines = sales.at(sale)->saleItems;
    }
    dbCursor<SaleItem> items;
    for (size_t i = 0; i < lines.length(); ++i) {
        if (!isLive(lines[i].objectId())) continue;
        const SaleItem* s = items.at(lines[i]);
        // Exactly the sold quantity, as stored: the order copied it from the sale.
        if (s->product == product && s->quantity == ordered) return lines[i];
    }
    return {};
}

void receiveForSaleLine(dbReference<SaleItem> saleLine, double price) {
    dbCursor<SaleItem> items(dbAnyCursor::dbCursorForUpdate);
    SaleItem* s = items.at(saleLine);
    postAtPrice(s->product, s->quantity, s->averagePrice);
    s->averagePrice = float(price);
    items.update();
}

void reverseForSaleLine(dbReference<SaleItem> saleLine) {
    dbCursor<SaleItem> items(dbAnyCursor::dbCursorForUpdate);
    SaleItem* s = items.at(saleLine);
    postAtPrice(s->product, -double(s->quantity), s->averagePrice);
    dbCursor<Product> products;
    s->averagePrice = float(products.at(s->product)->averagePrice);
    items.update();
}

PurchaseLinePosting postPurchaseLine(const std::vector<dbReference<PurchaseItem>>& lines,
                                     dbReference<SaleOrder> sale, const PurchaseItem& line) {
    // A sale deleted since the order was made links nothing.
    const bool linked = isLiveRecordOf(sale);
    for (const dbReference<PurchaseItem>& ref : lines) {
        dbCursor<PurchaseItem> items(dbAnyCursor::dbCursorForUpdate);
        PurchaseItem* item = items.at(ref);
        if (item->product != line.product || !moneyEqual(item->price, line.price)) continue;
        if (linked) return {PurchaseLinePosting::refused, {}};
        item->ordered += line.ordered;
        item->quantity += line.quantity;
        const double price = item->price;
        items.update();
        if (!moneyEqual(line.quantity, 0)) receivePurchase(line.product, line.quantity, price);
        return {PurchaseLinePosting::merged, ref};
    }
    if (linked) {
        const dbReference<SaleItem> saleLine = matchingSaleLine(sale, line.product, line.ordered);
        if (saleLine.isNull()) return {PurchaseLinePosting::refused, {}};
        receiveForSaleLine(saleLine, line.price);
    } else if (!moneyEqual(line.quantity, 0)) {
        receivePurchase(line.product, line.quantity, line.price);
    }
    return {PurchaseLinePosting::added, insert(line)};
}

void removePurchaseLine(dbReference<PurchaseItem> item, dbReference<SaleOrder> sale) {
    dbCursor<PurchaseItem> items(dbAnyCursor::dbCursorForUpdate);
    const PurchaseItem line = *items.at(item);
    const dbReference<SaleItem> saleLine = matchingSaleLine(sale, line.product, line.ordered);
    if (!saleLine.isNull())
        reverseForSaleLine(saleLine);
    else
        reversePurchase(line.product, line.quantity, line.price);
    items.remove();
}

PurchaseItem changePurchaseLine(dbReference<PurchaseItem> item, dbReference<SaleOrder> sale,
                                float ordered, float received, float price) {
    dbCursor<PurchaseItem> items(dbAnyCursor::dbCursorForUpdate);
    PurchaseItem* line = items.at(item);
    const PurchaseItem before = *line;
    const dbReference<SaleItem> saleLine = matchingSaleLine(sale, before.product, before.ordered);
    if (!saleLine.isNull()) {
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
    items.update();
    return *line;
}

void receiveWholeLine(dbReference<PurchaseItem> item, dbReference<SaleOrder> sale) {
    dbCursor<PurchaseItem> items(dbAnyCursor::dbCursorForUpdate);
    PurchaseItem* line = items.at(item);
    if (matchingSaleLine(sale, line->product, line->ordered).isNull() &&
        !moneyEqual(line->quantity, line->ordered)) {
        const PurchaseItem before = *line;
        receivePurchase(before.product, double(before.ordered) - before.quantity, before.price);
        line = items.at(item);
    }
    line->quantity = line->ordered;
    items.update();
}
