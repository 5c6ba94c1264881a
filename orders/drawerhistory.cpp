// The drawer balance of a past moment (see drawerhistory.h).
#include "drawerhistory.h"

#include <functional>
#include <unordered_map>

#include "deliveries.h"
#include "drawerbalance.h"
#include "drawermoves.h"
#include "listquery.h"
#include "namedrecords.h"
#include "purchaseorders.h"
#include "salerecords.h"
#include "salereturns.h"

namespace {

// Adds the span's condition on a date field to a query.
using SpanTerm = std::function<void(ListQuery&, const char* field)>;

// Every record of T the query selects.
template <class T, class Visit>
void selectEach(ListQuery& query, Visit&& visit) {
    dbCursor<T> cursor;
    if (cursor.select(query.query()) == 0) return;
    for (T* record = cursor.get(); record != nullptr; record = cursor.next()) visit(*record);
}

bool saleVoided(dbReference<SaleOrder> ref) {
    if (!isLiveRecordOf(ref)) return false;
    dbCursor<SaleOrder> sales;
    return sales.at(ref)->cancel;
}

DrawerMoves movesOf(const SpanTerm& span) {
    DrawerMoves m;
    {
        // Whether a sale category is a cash one, each read once.
        std::unordered_map<uint32_t, bool> cashCategory;
        dbCursor<SaleOrderCategory> categories;
        if (categories.select() > 0) {
            do {
                cashCategory[categories.currentId()] = categories.get()->cash;
            } while (categories.next() != nullptr);
        }
        ListQuery q;
        span(q, "transDate");
        q.term().text("cancel=false");
        selectEach<SaleOrder>(q, [&](const SaleOrder& sale) {
            const auto it = cashCategory.find(sale.category.objectId());
            if (sale.category.isNull() || it == cashCategory.end() || !it->second) return;
            // A delivery note's deposit needs no lines.
            m.cashSales += saleTakingDrawerShare(sale, isLiveRecordOf(sale.delivery) ? 0 : saleLinesAmount(sale));
        });
    }
    {
        ListQuery q;
        span(q, "transDate");
        selectEach<SaleReturn>(q, [&](const SaleReturn& r) {
            m.returns += returnAmount(r);
            m.anyReturn = true;
        });
    }
    {
        ListQuery q;
        span(q, "transDate");
        q.term().text("cancel=false");
        selectEach<PurchaseOrder>(q, [&](const PurchaseOrder& o) { m.cashPurchases += purchaseDrawerShare(o); });
    }
    {
        ListQuery q;
        span(q, "transDate");
        q.term().text("cash=true");
        selectEach<Expense>(q, [&](const Expense& e) { m.cashExpenses += expenseDrawerShare(e); });
    }
    {
        ListQuery q;
        span(q, "transDate");
        selectEach<Cash>(q, [&](const Cash& c) { m.cashRecords += cashDrawerShare(c.amount); });
    }
    {
        ListQuery q;
        span(q, "completeDate");
        selectEach<Delivery>(q, [&](const Delivery& d) {
            // An open note has no completion; a voided sale's balance was never taken.
            if (d.completeDate.stamp == deliveryNotCompleted || saleVoided(d.so)) return;
            if (!isLiveRecordOf(d.category)) return;
            dbCursor<DeliveryCategory> categories;
            if (!categories.at(d.category)->cash) return;
            m.deliveryCash += deliveryCompletionShare(d);
            m.anyDelivery = true;
        });
    }
    return m;
}

}  // namespace

DrawerMoves drawerMovesBetween(const zenkaTDateTime& from, const zenkaTDateTime& to) {
    return movesOf([&](ListQuery& q, const char* field) { q.stampRange(field, from, to); });
}

DrawerMoves drawerMovesAfter(const zenkaTDateTime& moment) {
    return movesOf([&](ListQuery& q, const char* field) { q.stampAfter(field, moment); });
}

double drawerBalanceAt(const zenkaTDateTime& moment) { return drawerBalance() - drawerMovesAfter(moment).net(); }
