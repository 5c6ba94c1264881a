// The purge of old records (application layer).
// The engine's headers come before Qt's, whose `slots` keyword would break them.
#include "model.h"
#include "typedcursor.h"

#include "purge.h"

#include <vector>

namespace {

constexpr auto forUpdate = dbAnyCursor::dbCursorForUpdate;

// "transDate.stamp < cutoff"; cutoff is bound by address and must outlive the query.
void cutoffQuery(dbQuery& query, double& cutoff) { query.add("transDate.stamp<").add(cutoff); }

template <class T>
PurgeCount countOf(double cutoff) {
    dbCursor<T> cursor;
    const int total = cursor.select();
    dbQuery query;
    cutoffQuery(query, cutoff);
    const int matching = cursor.select(query);
    return {total - matching, matching};
}

// The object ids of a reference array, taken before its records go.
template <class T>
std::vector<dbReference<T>> referencesOf(const dbArray<dbReference<T>>& array) {
    std::vector<dbReference<T>> refs;
    refs.reserve(array.length());
    for (size_t i = 0; i < array.length(); i++) refs.push_back(array[i]);
    return refs;
}

// Removes the records that refs name and that still live; the others are skipped.
template <class T>
void removeLive(zenkaCursor<T>& cursor, const std::vector<dbReference<T>>& refs) {
    for (const dbReference<T>& ref : refs) {
        if (!ref.isNull() && cursor.at(ref) != nullptr) cursor.remove();
    }
}

template <class T>
int removeMatching(double cutoff) {
    dbCursor<T> cursor(forUpdate);
    dbQuery query;
    cutoffQuery(query, cutoff);
    const int n = cursor.select(query);
    if (n > 0) cursor.removeSelection();
    return n;
}

int purgePurchaseOrders(double cutoff) {
    dbCursor<PurchaseOrder> orders(forUpdate);
    dbQuery query;
    cutoffQuery(query, cutoff);
    const int n = orders.select(query);
    if (n == 0) return 0;
    zenkaCursor<PurchaseItem> lines(forUpdate);
    for (PurchaseOrder* order = orders.first(); order != nullptr; order = orders.next()) {
        removeLive(lines, referencesOf(order->purchaseItems));
    }
    orders.removeSelection();
    return n;
}

int purgeSaleOrders(double cutoff) {
    dbCursor<SaleOrder> sales(forUpdate);
    dbQuery query;
    cutoffQuery(query, cutoff);
    const int n = sales.select(query);
    if (n == 0) return 0;
    zenkaCursor<SaleItem> saleLines(forUpdate);
    dbCursor<SaleReturn> returns(forUpdate);
    zenkaCursor<ReturnItem> returnLines(forUpdate);
    dbCursor<PurchaseOrder> purchases(forUpdate);
    dbReference<SaleOrder> sale;
    dbQuery bySale;
    bySale.add("so=").add(sale);
    for (SaleOrder* order = sales.first(); order != nullptr; order = sales.next()) {
        sale = sales.currentRef();
        removeLive(saleLines, referencesOf(order->saleItems));
        if (returns.select(bySale) > 0) {
            for (SaleReturn* r = returns.first(); r != nullptr; r = returns.next()) {
                removeLive(returnLines, referencesOf(r->returnItems));
            }
            returns.removeSelection();
        }
        if (purchases.select(bySale) > 0) {
            for (PurchaseOrder* p = purchases.first(); p != nullptr; p = purchases.next()) {
                p->so = dbReference<SaleOrder>();
                purchases.update();
            }
        }
    }
    sales.removeSelection();
    return n;
}

}  // namespace

QString purgeLabel(int kind) {
    switch (kind) {
        case purgePurchases: return QStringLiteral("採購記錄");
        case purgeSales: return QStringLiteral("銷售記錄");
        case purgeStock: return QStringLiteral("存貨更正記錄");
        case purgeExpenses: return QStringLiteral("雜項支出記錄");
        case purgeCash: return QStringLiteral("現金管理記錄");
        default: return {};
    }
}

double purgeCutoff(const QDate& day) {
    return zenkaTDateTime(day.year(), day.month(), day.day(), 23, 59, 59).stamp;
}

PurgeCount countPurge(int kind, double cutoff) {
    switch (kind) {
        case purgePurchases: return countOf<PurchaseOrder>(cutoff);
        case purgeSales: return countOf<SaleOrder>(cutoff);
        case purgeStock: return countOf<Stock>(cutoff);
        case purgeExpenses: return countOf<Expense>(cutoff);
        case purgeCash: return countOf<Cash>(cutoff);
        default: return {};
    }
}

int purgeRecords(int kind, double cutoff) {
    switch (kind) {
        case purgePurchases: return purgePurchaseOrders(cutoff);
        case purgeSales: return purgeSaleOrders(cutoff);
        case purgeStock: return removeMatching<Stock>(cutoff);
        case purgeExpenses: return removeMatching<Expense>(cutoff);
        case purgeCash: return removeMatching<Cash>(cutoff);
        default: return 0;
    }
}
