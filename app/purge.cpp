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
    // Counted, not selected: the ids of a million sales are never gathered. The total is
    // the table's row count; the purged ones come from the date index's range.
    dbCursor<T> cursor;
    const int total = cursor.select();
    dbQuery query;
    cutoffQuery(query, cutoff);
    const int matching = cursor.count(query);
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

// The ids of the records of T. A line reference whose record has gone may name a record of
// another table by now (ids are used again), which a liveness test alone would remove
// through the wrong table, breaking that table's row list; membership tells them apart.
template <class T>
class RecordIds {
  public:
    RecordIds() {
        dbAnyCursor all(*dbTableOf<T>::descriptor(), dbAnyCursor::dbCursorViewOnly, nullptr);
        if (all.select() == 0) return;
        do {
            const dbFormat::oid_t id = all.currentId();
            if (id >= ids.size()) ids.resize(size_t(id) + 1);
            ids[id] = true;
        } while (all.next());
    }
    bool contains(const dbReference<T>& ref) const {
        const dbFormat::oid_t id = ref.objectId();
        return id != 0 && id < ids.size() && ids[id];
    }
    void erase(const dbReference<T>& ref) { ids[ref.objectId()] = false; }

  private:
    std::vector<bool> ids;
};

// Removes the records of T that refs name; references to records that have gone are skipped.
template <class T>
void removeLines(dbCursor<T>& cursor, RecordIds<T>& lines, const std::vector<dbReference<T>>& refs) {
    for (const dbReference<T>& ref : refs) {
        if (!lines.contains(ref)) continue;
        cursor.at(ref);
        cursor.remove();
        lines.erase(ref);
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
    dbCursor<PurchaseItem> lines(forUpdate);
    RecordIds<PurchaseItem> lineIds;
    for (PurchaseOrder* order = orders.first(); order != nullptr; order = orders.next()) {
        removeLines(lines, lineIds, referencesOf(order->purchaseItems));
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
    dbCursor<SaleItem> saleLines(forUpdate);
    RecordIds<SaleItem> saleLineIds;
    dbCursor<SaleReturn> returns(forUpdate);
    dbCursor<ReturnItem> returnLines(forUpdate);
    RecordIds<ReturnItem> returnLineIds;
    dbCursor<PurchaseOrder> purchases(forUpdate);
    dbReference<SaleOrder> sale;
    dbQuery bySale;
    bySale.add("so=").add(sale);
    for (SaleOrder* order = sales.first(); order != nullptr; order = sales.next()) {
        sale = sales.currentRef();
        removeLines(saleLines, saleLineIds, referencesOf(order->saleItems));
        if (returns.select(bySale) > 0) {
            for (SaleReturn* r = returns.first(); r != nullptr; r = returns.next()) {
                removeLines(returnLines, returnLineIds, referencesOf(r->returnItems));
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
    const QDate next = day.addDays(1);
    return dbEncodeDate(next.year(), next.month(), next.day());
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
