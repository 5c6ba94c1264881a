// Purchase orders as records (see purchaseorders.h).
#include "model.h"
#include "typed.h"
#include "typedcursor.h"

#include "purchaseorders.h"

#include <vector>

#include "averagecost.h"
#include "drawerbalance.h"
#include "globals.h"
#include "moneytext.h"
#include "namedrecords.h"
#include "purchaseposting.h"

namespace {

// The live line references of an order.
std::vector<dbReference<PurchaseItem>> linesOf(const dbArray<dbReference<PurchaseItem>>& items) {
    std::vector<dbReference<PurchaseItem>> lines;
    for (size_t i = 0; i < items.length(); ++i)
        // A removed line's id may since name a record of another table.
        if (isLiveRecordOf(items[i])) lines.push_back(items[i]);
    return lines;
}

PurchaseItem lineOf(dbReference<PurchaseItem> ref) {
    dbCursor<PurchaseItem> lines;
    return *lines.at(ref);
}

// Moves product's stock by quantity (signed) at price each, averaged over stock on hand; the
// cost starts again from the product's purchase price when no stock is left or there was
// none to average with.
void moveAtPurchasePrice(dbReference<Product> product, double quantity, double price) {
    dbCursor<Product> products(dbAnyCursor::dbCursorForUpdate);
    Product* p = products.at(product);
    moveStockAtCost(*p, quantity, price, p->purchasePrice, AverageFrom::stockOnHand);
    products.update();
}

// Setting.poID only grows: a number at or above it moves it past that number.
void notePurchaseNumber(int32_t id) {
    dbCursor<Setting> settings(dbAnyCursor::dbCursorForUpdate);
    if (settings.select() == 0) return;
    Setting* s = settings.get();
    if (id >= s->poID && id < INT32_MAX) s->poID = id + 1;
    settings.update();
}

}  // namespace

double purchaseLinesAmount(const std::vector<dbReference<PurchaseItem>>& lines) {
    MoneySum amount;
    dbCursor<PurchaseItem> items;
    for (const dbReference<PurchaseItem>& ref : lines) {
        // A removed line's id may since name a record of another table.
        if (!isLiveRecordOf(ref)) continue;
        const PurchaseItem* line = items.at(ref);
        amount.add(double(line->ordered) * line->price);
    }
    return amount.value();
}

double purchaseOrderAmount(const dbArray<dbReference<PurchaseItem>>& items) {
    return purchaseLinesAmount(linesOf(items));
}

bool isCashPurchaseCategory(dbReference<PurchaseOrderCategory> category) {
    if (!isLiveRecordOf(category)) return false;
    dbCursor<PurchaseOrderCategory> categories;
    return categories.at(category)->cash;
}

double purchaseDrawerShare(const PurchaseOrder& order) {
    return isCashPurchaseCategory(order.category) ? purchaseOrderAmount(order.purchaseItems) : 0;
}

bool purchaseNumberTaken(int32_t id, dbReference<PurchaseOrder> except) {
    int32_t bound = id;  // bound by address: lives as long as the query
    dbQuery query("id=");
    query.add(bound);
    dbCursor<PurchaseOrder> orders;
    if (orders.select(query) == 0) return false;
    do {
        if (orders.currentRef() != except) return true;
    } while (orders.next());
    return false;
}

PurchaseOrderStored insertPurchaseOrder(PurchaseOrder order) {
    if (purchaseNumberTaken(order.id)) return {};
    order.cancel = false;
    const dbReference<PurchaseOrder> ref = insert(order);
    notePurchaseNumber(order.id);
    const bool cash = isCashPurchaseCategory(order.category);
    if (cash) moveDrawerBalance(-purchaseOrderAmount(order.purchaseItems));
    return {ref, cash};
}

PurchaseOrderStored changePurchaseOrder(dbReference<PurchaseOrder> ref, const PurchaseOrder& changed,
                                        double shareBefore) {
    if (purchaseNumberTaken(changed.id, ref)) return {};
    {
        dbCursor<PurchaseOrder> orders(dbAnyCursor::dbCursorForUpdate);
        PurchaseOrder* order = orders.at(ref);
        if (order->cancel) return {};
        *order = changed;
        order->cancel = false;
        orders.update();
    }
    const double delta = shareBefore - purchaseDrawerShare(changed);
    moveDrawerBalance(delta);
    notePurchaseNumber(changed.id);
    return {ref, !sameMoney(delta, 0)};
}

bool voidPurchaseOrder(dbReference<PurchaseOrder> ref) {
    PurchaseOrder order;
    {
        dbCursor<PurchaseOrder> orders;
        order = *orders.at(ref);
    }
    if (order.cancel) return false;
    // A sale deleted since links nothing.
    const dbReference<SaleOrder> sale = isLiveRecordOf(order.so) ? order.so : dbReference<SaleOrder>();
    const std::vector<dbReference<PurchaseItem>> lines = linesOf(order.purchaseItems);
    const double amount = purchaseOrderAmount(order.purchaseItems);
    const bool cash = isCashPurchaseCategory(order.category);
    const std::vector<dbReference<SaleItem>> saleLines = pairedSaleLines(sale, lines);
    // An order whose sale was purged keeps its link on the lines that stood for the sale's.
    bool purgedLink = false;
    for (const dbReference<PurchaseItem>& ref : lines) purgedLink = purgedLink || lineOf(ref).linkedToPurgedSale;
    for (size_t k = 0; k < lines.size(); ++k) {
        const PurchaseItem line = lineOf(lines[k]);
        if (line.linkedToPurgedSale) {
            // The units its link brought back go out again; the cost stays, as it does when
            // the sale is still there. The link goes with the void.
            {
                dbCursor<Product> products(dbAnyCursor::dbCursorForUpdate);
                products.at(line.product)->totalQuantity -= line.ordered;
                products.update();
            }
            dbCursor<PurchaseItem> items(dbAnyCursor::dbCursorForUpdate);
            items.at(lines[k])->linkedToPurgedSale = false;
            items.update();
            continue;
        }
        if (!sale.isNull() || purgedLink) {
            const dbReference<SaleItem> saleLine = saleLines[k];
            if (!saleLine.isNull()) {
                // The sold units go out again; the sale is costed at what the goods cost now.
                dbCursor<Product> products(dbAnyCursor::dbCursorForUpdate);
                Product* p = products.at(line.product);
                dbCursor<SaleItem> saleItems(dbAnyCursor::dbCursorForUpdate);
                SaleItem* s = saleItems.at(saleLine);
                s->averagePrice = float(p->averagePrice);
                p->totalQuantity -= s->quantity;
                saleItems.update();
                products.update();
                continue;
            }
            if (!(line.quantity > 0)) continue;
        }
        moveAtPurchasePrice(line.product, -double(line.quantity), line.price);
    }
    {
        dbCursor<PurchaseOrder> orders(dbAnyCursor::dbCursorForUpdate);
        PurchaseOrder* o = orders.at(ref);
        o->cancel = true;
        o->so = {};
        orders.update();
    }
    if (cash) moveDrawerBalance(amount);
    return cash;
}

bool unvoidPurchaseOrder(dbReference<PurchaseOrder> ref) {
    PurchaseOrder order;
    {
        dbCursor<PurchaseOrder> orders;
        order = *orders.at(ref);
    }
    if (!order.cancel) return false;
    const double amount = purchaseOrderAmount(order.purchaseItems);
    const bool cash = isCashPurchaseCategory(order.category);
    for (const dbReference<PurchaseItem>& ref : linesOf(order.purchaseItems)) {
        const PurchaseItem line = lineOf(ref);
        moveAtPurchasePrice(line.product, line.quantity, line.price);
    }
    {
        dbCursor<PurchaseOrder> orders(dbAnyCursor::dbCursorForUpdate);
        orders.at(ref)->cancel = false;
        orders.update();
    }
    if (cash) moveDrawerBalance(-amount);
    return cash;
}
