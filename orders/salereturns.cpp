// Sale returns as they move stock, cost, the drawer and the points (see salereturns.h).
#include "salereturns.h"

#include "averagecost.h"
#include "drawerbalance.h"
#include "globals.h"
#include "moneytext.h"
#include "namedrecords.h"

namespace {


// Quantities are real4: sums of real4 values that should meet may differ in the last bits.
constexpr double quantitySlack = 1e-4;

// The points of the sale's customer moved by delta; nothing for a sale without one.
void addToPoints(dbReference<SaleOrder> sale, double delta) {
    if (!isLiveRecordOf(sale)) return;
    dbReference<Customer> customer;
    {
        dbCursor<SaleOrder> sales;
        customer = sales.at(sale)->customer;
    }
    if (!isLiveRecordOf(customer)) return;
    dbCursor<Customer> customers(dbAnyCursor::dbCursorForUpdate);
    customers.at(customer)->mark += delta;
    customers.update();
}

// The line's goods moved into stock (sign +1) or out again (sign -1) at the line's cost.
void moveLineStock(const ReturnItem& line, double quantity, int sign) {
    if (!isLiveRecordOf(line.product)) return;
    dbCursor<Product> products(dbAnyCursor::dbCursorForUpdate);
    Product* p = products.at(line.product);
    if (sign > 0)
        addReturnToStock(*p, quantity, line.averagePrice);
    else
        removeReturnFromStock(*p, quantity, line.averagePrice);
    products.update();
}

// What the sale sold of one product at one unit price, and what its returns take of it.
struct SoldAtPrice {
    uint32_t product;
    float price;
    double sold = 0;
    double returned = 0;
};

SoldAtPrice* groupOf(std::vector<SoldAtPrice>& groups, uint32_t product, float price) {
    for (SoldAtPrice& g : groups)
        if (g.product == product && sameMoney(g.price, price)) return &g;
    return nullptr;
}

}  // namespace

void addReturnToStock(Product& product, double quantity, double cost) {
    moveStockAtCost(product, quantity, cost, cost, AverageFrom::anyStock);
}

void removeReturnFromStock(Product& product, double quantity, double cost) {
    moveStockAtCost(product, -quantity, cost, cost, AverageFrom::anyStock);
}

std::vector<ReturnItem> returnLines(const std::vector<dbReference<ReturnItem>>& refs) {
    std::vector<ReturnItem> lines;
    lines.reserve(refs.size());
    dbCursor<ReturnItem> items;
    for (const dbReference<ReturnItem>& ref : refs)
        // A removed line's id may since name a record of another table.
        if (isLiveRecordOf(ref)) lines.push_back(*items.at(ref));
    return lines;
}

std::vector<dbReference<ReturnItem>> lineRefsOf(const SaleReturn& saleReturn) {
    std::vector<dbReference<ReturnItem>> refs;
    refs.reserve(saleReturn.returnItems.length());
    for (size_t i = 0; i < saleReturn.returnItems.length(); ++i) refs.push_back(saleReturn.returnItems[i]);
    return refs;
}

double linesAmount(const std::vector<ReturnItem>& lines) {
    MoneySum amount;
    for (const ReturnItem& line : lines) amount.add(double(line.quantity) * line.price);
    return amount.value();
}

double linesQuantity(const std::vector<ReturnItem>& lines) {
    double quantity = 0;
    for (const ReturnItem& line : lines) quantity += line.quantity;
    return quantity;
}

double returnAmount(const SaleReturn& saleReturn) { return linesAmount(returnLines(lineRefsOf(saleReturn))); }

bool returnsWithinSale(dbReference<SaleOrder> sale, const std::vector<ReturnItem>& lines,
                       dbReference<SaleReturn> except) {
    if (!isLiveRecordOf(sale)) return false;
    std::vector<SoldAtPrice> groups;
    {
        std::vector<dbReference<SaleItem>> refs;
        {
            dbCursor<SaleOrder> sales;
            const SaleOrder* s = sales.at(sale);
            for (size_t i = 0; i < s->saleItems.length(); ++i) refs.push_back(s->saleItems[i]);
        }
        dbCursor<SaleItem> items;
        for (const dbReference<SaleItem>& ref : refs) {
            if (!isLiveRecordOf(ref)) continue;
            const SaleItem* item = items.at(ref);
            SoldAtPrice* g = groupOf(groups, item->product.objectId(), item->price);
            if (!g) g = &groups.emplace_back(SoldAtPrice{item->product.objectId(), item->price});
            g->sold += item->quantity;
        }
    }
    std::vector<ReturnItem> all = lines;
    {
        std::vector<dbReference<SaleReturn>> stored;
        dbReference<SaleOrder> bound = sale;  // bound by address: lives as long as the query
        dbQuery query("so=");
        query.add(bound);
        dbCursor<SaleReturn> returns;
        if (returns.select(query) > 0)
            do {
                if (returns.currentRef() != except) stored.push_back(returns.currentRef());
            } while (returns.next());
        dbCursor<SaleReturn> read;
        for (const dbReference<SaleReturn>& ref : stored) {
            const std::vector<ReturnItem> theirs = returnLines(lineRefsOf(*read.at(ref)));
            all.insert(all.end(), theirs.begin(), theirs.end());
        }
    }
    for (const ReturnItem& line : all) {
        SoldAtPrice* g = groupOf(groups, line.product.objectId(), line.price);
        if (!g) return false;
        g->returned += line.quantity;
    }
    for (const SoldAtPrice& g : groups)
        if (g.returned > g.sold + quantitySlack) return false;
    return true;
}

ReturnItem returnLineFor(dbReference<SaleItem> saleLine, float quantity) {
    ReturnItem line;
    dbCursor<SaleItem> items;
    const SaleItem* sold = items.at(saleLine);
    line.averagePrice = sold->averagePrice;
    line.price = sold->price;
    line.product = sold->product;
    line.quantity = quantity;
    return line;
}

dbReference<ReturnItem> addReturnLine(dbReference<SaleItem> saleLine, float quantity) {
    const ReturnItem line = returnLineFor(saleLine, quantity);
    moveLineStock(line, line.quantity, +1);
    return insert(line);
}

void changeReturnLine(dbReference<ReturnItem> ref, float quantity) {
    ReturnItem line;
    {
        dbCursor<ReturnItem> items;
        line = *items.at(ref);
    }
    moveLineStock(line, line.quantity, -1);
    moveLineStock(line, quantity, +1);
    dbCursor<ReturnItem> items(dbAnyCursor::dbCursorForUpdate);
    items.at(ref)->quantity = quantity;
    items.update();
}

void deleteReturnLine(dbReference<ReturnItem> ref) {
    dbCursor<ReturnItem> items(dbAnyCursor::dbCursorForUpdate);
    const ReturnItem line = *items.at(ref);
    moveLineStock(line, line.quantity, -1);
    items.at(ref);  // the product's update may have moved the file
    items.remove();
}

bool saleDeliveryOpen(dbReference<SaleOrder> sale) {
    if (!isLiveRecordOf(sale)) return false;
    dbReference<Delivery> delivery;
    {
        dbCursor<SaleOrder> sales;
        delivery = sales.at(sale)->delivery;
    }
    if (!isLiveRecordOf(delivery)) return false;
    dbCursor<Delivery> deliveries;
    // A stored note holds deliveryNotCompleted until it is completed; no date at all is not
    // completed either.
    return !(deliveries.at(delivery)->completeDate.stamp > deliveryNotCompleted);
}

dbReference<SaleReturn> storeReturn(const SaleReturn& saleReturn) {
    const double amount = returnAmount(saleReturn);
    const dbReference<SaleReturn> ref = insert(saleReturn);
    moveDrawerBalance(-amount);
    addToPoints(saleReturn.so, -amount);
    return ref;
}

bool changeReturn(dbReference<SaleReturn> ref, const SaleReturn& changed, double amountBefore) {
    const double amountAfter = returnAmount(changed);
    dbReference<SaleOrder> sale;
    {
        dbCursor<SaleReturn> returns(dbAnyCursor::dbCursorForUpdate);
        SaleReturn* stored = returns.at(ref);
        sale = stored->so;
        *stored = changed;
        returns.update();
    }
    // The whole difference, however small, so that a later delete gives back exactly what
    // is owed; only the drawer stays shut below a cent.
    const double delta = amountBefore - amountAfter;
    moveDrawerBalance(delta);
    if (sale == changed.so) {
        addToPoints(sale, delta);
    } else {
        // The lines were all taken back and another sale chosen: its customer is refunded.
        addToPoints(sale, amountBefore);
        addToPoints(changed.so, -amountAfter);
    }
    return !sameMoney(delta, 0);
}

double deleteReturn(dbReference<SaleReturn> ref) {
    std::vector<dbReference<ReturnItem>> refs;
    dbReference<SaleOrder> sale;
    {
        dbCursor<SaleReturn> returns;
        const SaleReturn* r = returns.at(ref);
        refs = lineRefsOf(*r);
        sale = r->so;
    }
    const double amount = linesAmount(returnLines(refs));
    for (const dbReference<ReturnItem>& line : refs)
        if (isLiveRecordOf(line)) deleteReturnLine(line);
    moveDrawerBalance(amount);
    addToPoints(sale, amount);
    dbCursor<SaleReturn> returns(dbAnyCursor::dbCursorForUpdate);
    returns.at(ref);
    returns.remove();
    return amount;
}
