// Sales as stored records: the store, the header edit, the void and the restore behind the sale
// screen and the sales list.
#include "salerecords.h"

#include <algorithm>
#include <climits>
#include <map>
#include <type_traits>
#include <vector>

#include "averagecost.h"
#include "drawerbalance.h"
#include "globals.h"
#include "moneytext.h"
#include "namedrecords.h"
#include "salelinks.h"

namespace {


bool isCashCategory(dbReference<SaleOrderCategory> ref) {
    if (!isLiveRecordOf(ref)) return false;
    dbCursor<SaleOrderCategory> categories;
    return categories.at(ref)->cash;
}

// Stock of q units at cost c coming back into product (sign +1) or going out again (sign -1),
// with the moving-average cost recomputed; a stock that comes to nothing takes the purchase
// price as its cost.
void moveStock(dbReference<Product> ref, double q, double c, int sign) {
    dbCursor<Product> products(dbAnyCursor::dbCursorForUpdate);
    Product* p = products.at(ref);
    moveStockAtCost(*p, sign * q, c, p->purchasePrice, AverageFrom::anyStock);
    products.update();
}

// The member points of customer moved by delta.
void addToPoints(dbReference<Customer> ref, double delta) {
    if (!isLiveRecordOf(ref)) return;
    dbCursor<Customer> customers(dbAnyCursor::dbCursorForUpdate);
    customers.at(ref)->mark += delta;
    customers.update();
}

// Takes up to amount from the customer's points without taking them below 0 (points already
// below 0 stay as they are); returns what was taken.
double takePointsFloored(dbReference<Customer> ref, double amount) {
    if (!isLiveRecordOf(ref)) return 0;
    dbCursor<Customer> customers(dbAnyCursor::dbCursorForUpdate);
    Customer* c = customers.at(ref);
    const double taken = std::min(amount, std::max(c->mark, 0.0));
    c->mark -= taken;
    customers.update();
    return taken;
}

// Runs act on each stored line of sale in order (with the line's reference too when act takes
// it); returns the sale's value, the sum of its line amounts as they show (MoneySum).
template <class Act>
double forEachLine(const SaleOrder& sale, Act act) {
    MoneySum total;
    const dbArray<dbReference<SaleItem>> items = sale.saleItems;
    for (size_t i = 0; i < items.length(); ++i) {
        // A removed line's id may since name a record of another table.
        if (!isLiveRecordOf(items[i])) continue;
        SaleItem line;
        {
            dbCursor<SaleItem> lines;
            line = *lines.at(items[i]);
        }
        total.add(double(line.quantity) * line.price);
        if (!isLiveRecordOf(line.product)) continue;
        if constexpr (std::is_invocable_v<Act, dbReference<SaleItem>, const SaleItem&>)
            act(items[i], line);
        else
            act(line);
    }
    return total.value();
}

void setCancel(dbReference<SaleOrder> ref, bool cancelled, double markNotTaken) {
    // Fetched anew: the records stored before may have moved the file's texts.
    dbCursor<SaleOrder> sales(dbAnyCursor::dbCursorForUpdate);
    SaleOrder* sale = sales.at(ref);
    sale->cancel = cancelled;
    sale->markNotTaken = markNotTaken;
    sales.update();
}

SaleOrder storedSale(dbReference<SaleOrder> ref) {
    dbCursor<SaleOrder> sales;
    return *sales.at(ref);
}

}  // namespace

bool saleNumberTaken(int32_t number) {
    dbQuery query("id=");
    query.add(number);
    dbCursor<SaleOrder> sales;
    return sales.select(query) > 0;
}

int32_t firstFreeSaleNumber(int32_t from) {
    int32_t number = from;
    while (number < INT32_MAX && saleNumberTaken(number)) ++number;
    return number;
}

double saleLinesAmount(const SaleOrder& sale) {
    dbCursor<SaleItem> lines;
    return saleLinesAmount(sale, lines);
}

double saleLinesAmount(const SaleOrder& sale, dbCursor<SaleItem>& lines) {
    // The amount alone, as forEachLine sums it: every stored line counts whatever became of
    // its product, and one cursor reads them all (the reports and the drawer's past balances
    // sum a year of sales through here).
    MoneySum total;
    for (size_t i = 0; i < sale.saleItems.length(); ++i) {
        const dbReference<SaleItem> ref = sale.saleItems[i];
        if (ref.isNull()) continue;
        // The cursor refuses a removed line, and one whose id was since given to a record of
        // another table, by a throw: asked once per line rather than once before and again
        // inside the read.
        const SaleItem* line;
        try {
            line = lines.at(ref);
        } catch (const dbException&) {
            continue;
        }
        total.add(double(line->quantity) * line->price);
    }
    return total.value();
}

double saleTakingDrawerShare(const SaleOrder& sale, double total) {
    if (!isCashCategory(sale.category)) return 0;
    if (!isLiveRecordOf(sale.delivery)) return total;
    dbCursor<Delivery> deliveries;
    return deliveries.at(sale.delivery)->deposit;
}

double saleDrawerShare(const SaleOrder& sale, double total) {
    double share = saleTakingDrawerShare(sale, total);
    if (!isLiveRecordOf(sale.delivery)) return share;
    dbCursor<Delivery> deliveries;
    const Delivery d = *deliveries.at(sale.delivery);
    if (d.completeDate.stamp != deliveryNotCompleted && isLiveRecordOf(d.category)) {
        dbCursor<DeliveryCategory> categories;
        if (categories.at(d.category)->cash) share += d.cash;
    }
    return share;
}

double saleReturnedAmount(dbReference<SaleOrder> ref) {
    dbQuery linked("so=");
    linked.add(ref);
    dbCursor<SaleReturn> returns;
    if (returns.select(linked) == 0) return 0;
    double amount = 0;
    dbCursor<ReturnItem> lines;
    for (SaleReturn* r = returns.first(); r; r = returns.next()) {
        // Each return refunds its own total.
        MoneySum refund;
        const dbArray<dbReference<ReturnItem>> items = r->returnItems;
        for (size_t i = 0; i < items.length(); ++i) {
            if (!isLiveRecordOf(items[i])) continue;
            const ReturnItem* line = lines.at(items[i]);
            refund.add(double(line->quantity) * line->price);
        }
        amount += refund.value();
    }
    return amount;
}

SaleStored storeSale(const SaleOrder& order, Delivery* delivery) {
    SaleStored stored;
    dbCursor<Setting> settings(dbAnyCursor::dbCursorForUpdate);
    if (settings.select() == 0 || saleNumberTaken(order.id)) return stored;
    const bool deliveryNumbered = delivery != nullptr && settings.get()->useDeliveryID;

    // The drawer balance, by what changed hands: the sale's amount as the screen showed it,
    // its lines' amounts as they show added up, so that a drawer counted in the shop's
    // smallest coin never drifts from the books.
    const double amount = saleLinesAmount(order);
    if (isCashCategory(order.category)) {
        moveDrawerBalance(delivery != nullptr ? double(delivery->deposit) : amount);
    }

    // The sale, its delivery note and the number counters. The next number proposed is a
    // free one: a counter set back in the settings would otherwise propose numbers that are
    // taken, and every sale would be refused.
    // A sale numbered by its delivery note that takes the very number proposed moves it on
    // too: the next sale would otherwise be offered a taken number.
    Setting* setting = settings.get();
    if ((!deliveryNumbered && order.id >= setting->soID) || order.id == setting->soID)
        setting->soID = firstFreeSaleNumber(order.id + 1);
    stored.sale = insert(order);
    if (delivery != nullptr) {
        delivery->so = stored.sale;
        insert(*delivery);
        setting->deliveryID = delivery->id + 1;
    }
    stored.nextNumber = setting->soID;
    settings.update();

    // The customer's points.
    addToPoints(order.customer, amount);
    return stored;
}

HeaderWrite changeSaleHeader(dbReference<SaleOrder> ref, const SaleHeader& header) {
    // The screen may have stood open while another window purged the sale; its id may since
    // name a record of another table.
    if (!isLiveRecordOf(ref)) return HeaderWrite::gone;
    const SaleOrder sale = storedSale(ref);
    // A voided sale gave back its drawer share and points; moving them again would take what
    // it no longer holds.
    if (sale.cancel) return HeaderWrite::voided;
    // The points the sale holds would leave the old customer for nobody.
    if (header.customer != sale.customer && !header.customer.isNull() && !isLiveRecordOf(header.customer))
        return HeaderWrite::customerGone;
    const double amount = saleLinesAmount(sale);

    // Category: the drawer follows when the sale moves into or out of a cash category. What
    // the sale put into the drawer was its total, or its deposit when it has a delivery note.
    if (header.category != sale.category) {
        const bool wasCash = isCashCategory(sale.category);
        const bool isCash = isCashCategory(header.category);
        if (wasCash != isCash) {
            double share = amount;
            if (isLiveRecordOf(sale.delivery)) {
                dbCursor<Delivery> deliveries;
                share = deliveries.at(sale.delivery)->deposit;
            }
            moveDrawerBalance(isCash ? share : -share);
        }
    }

    // Customer: what the sale still holds in points, its value less what its returns took
    // back, moves from the old customer to the new one.
    if (header.customer != sale.customer) {
        const double kept = amount - saleReturnedAmount(ref);
        addToPoints(sale.customer, -kept);
        addToPoints(header.customer, kept);
    }

    // Fetched anew: the records stored above may have moved the file's texts.
    dbCursor<SaleOrder> sales(dbAnyCursor::dbCursorForUpdate);
    SaleOrder* stored = sales.at(ref);
    stored->category = header.category;
    stored->customer = header.customer;
    stored->employee = header.employee;
    stored->remark = const_cast<char*>(header.remark.c_str());
    sales.update();
    return HeaderWrite::written;
}

bool saleHasReturns(dbReference<SaleOrder> ref) {
    dbQuery linked("so=");
    linked.add(ref);
    dbCursor<SaleReturn> returns;
    return returns.select(linked) > 0;
}

dbReference<PurchaseOrder> saleLinkedOrder(dbReference<SaleOrder> ref) {
    dbQuery linked("so=");
    linked.add(ref);
    dbCursor<PurchaseOrder> orders;
    if (orders.select(linked) == 0) return {};
    return orders.currentRef();
}

void voidStoredSale(dbReference<SaleOrder> ref) {
    const SaleOrder sale = storedSale(ref);
    // A purchase order made from the sale loses its link; its lines say what came in.
    std::vector<dbReference<PurchaseItem>> purchaseLines;
    bool hasOrder = false;
    if (const dbReference<PurchaseOrder> orderRef = saleLinkedOrder(ref); !orderRef.isNull()) {
        dbCursor<PurchaseOrder> orders(dbAnyCursor::dbCursorForUpdate);
        PurchaseOrder* order = orders.at(orderRef);
        hasOrder = true;
        const dbArray<dbReference<PurchaseItem>>& items = order->purchaseItems;
        for (size_t j = 0; j < items.length(); ++j)
            if (isLiveRecordOf(items[j])) purchaseLines.push_back(items[j]);
        order->so = dbReference<SaleOrder>();
        orders.update();
    }
    // What the order's line standing for each sale line received.
    std::map<uint32_t, float> receivedFor;
    {
        const std::vector<dbReference<SaleItem>> paired = pairedSaleLines(ref, purchaseLines);
        dbCursor<PurchaseItem> purchaseItems;
        for (size_t j = 0; j < paired.size(); ++j)
            if (!paired[j].isNull()) receivedFor[paired[j].objectId()] = purchaseItems.at(purchaseLines[j])->quantity;
    }
    // The stock comes back, unless the linked order's line for the sale line received
    // nothing.
    const double total = forEachLine(sale, [&](dbReference<SaleItem> saleLine, const SaleItem& line) {
        bool back = true;
        if (hasOrder) {
            const auto received = receivedFor.find(saleLine.objectId());
            back = (received == receivedFor.end() ? line.quantity : received->second) > 0;
        }
        if (back) moveStock(line.product, line.quantity, line.averagePrice, +1);
    });
    // Points do not go below nothing; the sale keeps what could not be taken, so that a
    // restore gives back exactly what was.
    const double taken = takePointsFloored(sale.customer, total);
    setCancel(ref, true, total - taken);
    moveDrawerBalance(-saleDrawerShare(sale, total));
}

void restoreStoredSale(dbReference<SaleOrder> ref) {
    const SaleOrder sale = storedSale(ref);
    // The stock goes out again, negative if need be.
    const double total = forEachLine(sale, [](const SaleItem& line) {
        moveStock(line.product, line.quantity, line.averagePrice, -1);
    });
    setCancel(ref, false, 0);
    addToPoints(sale.customer, total - sale.markNotTaken);
    moveDrawerBalance(saleDrawerShare(sale, total));
}
