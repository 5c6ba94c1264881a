// The drawer balance of a past moment (see drawerhistory.h).
#include "drawerhistory.h"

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

// Every record of T dated within the span on field, with progress after each.
template <class T, class Visit>
void eachInSpan(const SpanTerm& span, const char* field, const DrawerProgress& progress, Visit&& visit) {
    ListQuery q;
    span(q, field);
    dbCursor<T> cursor;
    const int total = cursor.select(q.query());
    int done = 0;
    for (T* record = total > 0 ? cursor.get() : nullptr; record != nullptr; record = cursor.next()) {
        visit(*record);
        if (progress) progress(++done, total);
    }
}

// Whether each record of a payment category table is a cash one, read once per pass.
template <class Category>
class CashCategories {
  public:
    CashCategories() {
        dbCursor<Category> categories;
        if (categories.select() == 0) return;
        do {
            m_cash[categories.currentId()] = categories.get()->cash;
        } while (categories.next() != nullptr);
    }
    // False for a null reference and for one naming no record of the table (a removed
    // category's id given to a record of another table).
    bool operator()(dbReference<Category> ref) const {
        if (ref.isNull()) return false;
        const auto it = m_cash.find(ref.objectId());
        return it != m_cash.end() && it->second;
    }

  private:
    std::unordered_map<uint32_t, bool> m_cash;
};

bool saleVoided(dbReference<SaleOrder> ref) {
    if (!isLiveRecordOf(ref)) return false;
    dbCursor<SaleOrder> sales;
    return sales.at(ref)->cancel;
}

DrawerMoves movesOf(const SpanTerm& span, const DrawerProgress& progress) {
    DrawerMoves m;
    {
        const CashCategories<SaleOrderCategory> cash;
        eachInSpan<SaleOrder>(span, "transDate", progress, [&](const SaleOrder& sale) {
            if (sale.cancel || !cash(sale.category)) return;
            // A delivery note's deposit needs no lines.
            m.cashSales += saleTakingDrawerShare(sale, isLiveRecordOf(sale.delivery) ? 0 : saleLinesAmount(sale));
        });
    }
    eachInSpan<SaleReturn>(span, "transDate", progress, [&](const SaleReturn& r) {
        m.returns += returnAmount(r);
        m.anyReturn = true;
    });
    {
        const CashCategories<PurchaseOrderCategory> cash;
        eachInSpan<PurchaseOrder>(span, "transDate", progress, [&](const PurchaseOrder& o) {
            if (o.cancel || !cash(o.category)) return;
            m.cashPurchases += purchaseDrawerShare(o);
        });
    }
    eachInSpan<Expense>(span, "transDate", progress, [&](const Expense& e) {
        if (e.cash) m.cashExpenses += expenseDrawerShare(e);
    });
    eachInSpan<Cash>(span, "transDate", progress, [&](const Cash& c) { m.cashRecords += cashDrawerShare(c.amount); });
    {
        const CashCategories<DeliveryCategory> cash;
        eachInSpan<Delivery>(span, "completeDate", progress, [&](const Delivery& d) {
            // An open note has no completion; a voided sale's balance was never taken.
            if (d.completeDate.stamp == deliveryNotCompleted || !cash(d.category) || saleVoided(d.so)) return;
            m.deliveryCash += deliveryCompletionShare(d);
            m.anyDelivery = true;
        });
    }
    return m;
}

}  // namespace

DrawerMoves drawerMovesBetween(const zenkaTDateTime& from, const zenkaTDateTime& to, const DrawerProgress& progress) {
    return movesOf([&](ListQuery& q, const char* field) { q.stampRange(field, from, to); }, progress);
}

DrawerMoves drawerMovesAfter(const zenkaTDateTime& moment, const DrawerProgress& progress) {
    return movesOf([&](ListQuery& q, const char* field) { q.stampAfter(field, moment); }, progress);
}

double drawerBalanceAt(const zenkaTDateTime& moment, const DrawerProgress& progress) {
    return drawerBalance() - drawerMovesAfter(moment, progress).net();
}
