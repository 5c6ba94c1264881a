// The purge of old records (application layer).
// The engine's headers come before Qt's, whose `slots` keyword would break them.
#include "model.h"
#include "typed.h"
#include "typedcursor.h"

#include "purge.h"
#include "salelinks.h"

#include <algorithm>
#include <vector>


namespace {

using Clock = std::chrono::steady_clock;
using oid_t = dbFormat::oid_t;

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

// The ids of the records of T that the query (all of T when null) selects, in its order.
template <class T>
std::vector<oid_t> idsOf(double* cutoff) {
    std::vector<oid_t> ids;
    // Without a record buffer: only the ids are read.
    dbAnyCursor cursor(*dbTableOf<T>::descriptor(), dbAnyCursor::dbCursorViewOnly, nullptr);
    dbQuery query;
    int n = 0;
    if (cutoff != nullptr) {
        cutoffQuery(query, *cutoff);
        n = cursor.select(query);
    } else {
        n = cursor.select();
    }
    ids.reserve(size_t(n));
    if (n > 0) {
        do ids.push_back(cursor.currentId());
        while (cursor.next());
    }
    return ids;
}

// Removes the records of T that the references of array name; a reference whose record has
// gone is skipped, also when its id now names a record of another table (which removing
// through T would break). The references are copied first: the array may live in a record
// that a removal moves.
template <class T>
void removeLines(const dbArray<dbReference<T>>& array) {
    std::vector<dbReference<T>> refs;
    refs.reserve(array.length());
    for (size_t i = 0; i < array.length(); i++) refs.push_back(array[i]);
    dbDatabase* db = dbTableOf<T>::descriptor()->getDatabase();
    for (const dbReference<T>& ref : refs) {
        if (dbIsLiveRecordOf(ref)) db->removeRecord(dbTableOf<T>::descriptor(), ref.objectId());
    }
}

// Removes a record of T whose hash index entries unhashRows took out already.
template <class T>
void removeUnhashed(oid_t id) {
    dbTableOf<T>::descriptor()->getDatabase()->removeRecord(dbTableOf<T>::descriptor(), id, true);
}

template <class T>
void removeRecordOf(oid_t id) {
    dbTableOf<T>::descriptor()->getDatabase()->removeRecord(dbTableOf<T>::descriptor(), id);
}

// Membership of a set of ids (the sales being purged): one bit per id.
class IdSet {
  public:
    void add(oid_t id) {
        if (id >= bits.size()) bits.resize(size_t(id) + 1);
        bits[id] = true;
    }
    bool contains(oid_t id) const { return id < bits.size() && bits[id]; }

  private:
    std::vector<bool> bits;
};

}  // namespace

// What a purge does, in phases, each over a list of ids made at its start; every phase but
// the first reads a table once.
//   sets:      the engine's sets of the tables read (which ids are records of a table), read
//              a step at a time: the first question about a table of millions of sales or
//              lines would otherwise read it in one go;
//   select:    the ids of the records of the kind below the cutoff (through the date index);
//   orders:    sales: the purchase orders, those made from a sale being purged lose the link
//              (keeping what it put into stock);
//   returns:   sales: the returns, those of a sale being purged go with their lines;
//   unhash:    the records of the kind out of their table's hash indexes, one walk of each
//              bucket (one by one, each would walk its bucket's chain: the oldest records,
//              the ones a purge takes, lie at the ends of the chains);
//   records:   the records of the kind, each with its lines.
struct PurgeRun::State {
    enum class Phase { sets, select, orders, returns, unhash, records, done };
    int kind;
    double cutoff;
    Phase phase = Phase::sets;
    size_t setsBuilt = 0;
    std::vector<oid_t> records;  // the records of the kind that go
    IdSet going;                 // the same, as a set (sales)
    std::vector<oid_t> others;   // the orders or the returns of the phase under way
    size_t next = 0;             // in others, then in records
    uint64_t unhashed = 0;       // the position of the unhash phase
    int removed = 0;
    int done = 0;
    int total = 0;
};

PurgeRun::PurgeRun(int kind, double cutoff) : m(std::make_unique<State>()) {
    m->kind = kind;
    m->cutoff = cutoff;
    if (kind < purgePurchases || kind > purgeKindCount) m->phase = State::Phase::done;
}

PurgeRun::~PurgeRun() = default;

int PurgeRun::removed() const { return m->removed; }
int PurgeRun::done() const { return m->done; }
int PurgeRun::total() const { return m->total; }
bool PurgeRun::finished() const { return m->phase == State::Phase::done; }

namespace {

// The tables whose sets a purge of kind asks: every record it reads through a cursor and
// every line reference it follows is checked against them.
std::vector<dbTableDescriptor*> setsOf(int kind) {
    switch (kind) {
        case purgePurchases:
            return {dbTableOf<PurchaseOrder>::descriptor(), dbTableOf<PurchaseItem>::descriptor()};
        case purgeSales:
            return {dbTableOf<SaleOrder>::descriptor(),     dbTableOf<SaleItem>::descriptor(),
                    dbTableOf<SaleReturn>::descriptor(),    dbTableOf<ReturnItem>::descriptor(),
                    dbTableOf<PurchaseOrder>::descriptor(), dbTableOf<PurchaseItem>::descriptor()};
        default: return {};
    }
}

// One record of kind (its id) removed with its lines.
void removeWithLines(int kind, oid_t id) {
    switch (kind) {
        case purgePurchases: {
            dbCursor<PurchaseOrder> orders;
            removeLines(orders.at(dbReference<PurchaseOrder>(id))->purchaseItems);
            removeUnhashed<PurchaseOrder>(id);
            break;
        }
        case purgeSales: {
            // The sale's delivery note goes with it: the sale owns it.
            dbCursor<SaleOrder> sales;
            removeLines(sales.at(dbReference<SaleOrder>(id))->saleItems);
            removeUnhashed<SaleOrder>(id);
            break;
        }
        case purgeStock: removeUnhashed<Stock>(id); break;
        case purgeExpenses: removeUnhashed<Expense>(id); break;
        case purgeCash: removeUnhashed<Cash>(id); break;
    }
}

dbTableDescriptor* tableOf(int kind) {
    switch (kind) {
        case purgePurchases: return dbTableOf<PurchaseOrder>::descriptor();
        case purgeSales: return dbTableOf<SaleOrder>::descriptor();
        case purgeStock: return dbTableOf<Stock>::descriptor();
        case purgeExpenses: return dbTableOf<Expense>::descriptor();
        default: return dbTableOf<Cash>::descriptor();
    }
}

std::vector<oid_t> selectedIds(int kind, double& cutoff) {
    switch (kind) {
        case purgePurchases: return idsOf<PurchaseOrder>(&cutoff);
        case purgeSales: return idsOf<SaleOrder>(&cutoff);
        case purgeStock: return idsOf<Stock>(&cutoff);
        case purgeExpenses: return idsOf<Expense>(&cutoff);
        case purgeCash: return idsOf<Cash>(&cutoff);
        default: return {};
    }
}

}  // namespace

bool PurgeRun::step(std::chrono::microseconds budget) {
    using Phase = State::Phase;
    const Clock::time_point deadline = Clock::now() + budget;
    // At least one unit of work a step, and the clock read only every few units.
    unsigned units = 0;
    auto more = [&] { return ++units % 8 != 0 || Clock::now() < deadline; };
    State& s = *m;
    while (s.phase != Phase::done) {
        switch (s.phase) {
            case Phase::sets: {
                const std::vector<dbTableDescriptor*> tables = setsOf(s.kind);
                while (s.setsBuilt < tables.size()) {
                    dbTableDescriptor* table = tables[s.setsBuilt];
                    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
                    if (!table->getDatabase()->buildMembershipStep(table, std::max(left, std::chrono::microseconds(0))))
                        return false;
                    ++s.setsBuilt;
                }
                s.phase = Phase::select;
                if (Clock::now() >= deadline) return false;
                break;
            }
            case Phase::select:
                s.records = selectedIds(s.kind, s.cutoff);
                s.total = int(s.records.size());
                s.next = 0;
                for (oid_t id : s.records) s.going.add(id);
                if (s.kind == purgeSales) {
                    // The purchase orders made from a sale: few, found by their link.
                    dbCursor<PurchaseOrder> linked;
                    if (linked.select("so!=null") > 0) {
                        do {
                            if (s.going.contains(linked.get()->so.objectId())) s.others.push_back(linked.currentId());
                        } while (linked.next());
                    }
                    s.total += int(s.others.size());
                    s.phase = Phase::orders;
                } else {
                    s.phase = Phase::unhash;
                }
                if (s.records.empty() && s.others.empty()) s.phase = Phase::done;
                return s.phase == Phase::done;
            case Phase::orders:
                for (; s.next < s.others.size(); ++s.next, ++s.done) {
                    if (!more()) return false;
                    // The order keeps what its link put into stock.
                    dropSaleLinkOfGoingSale(dbReference<PurchaseOrder>(s.others[s.next]));
                }
                s.others = idsOf<SaleReturn>(nullptr);
                s.total += int(s.others.size());
                s.next = 0;
                s.phase = Phase::returns;
                break;
            case Phase::returns:
                for (; s.next < s.others.size(); ++s.next, ++s.done) {
                    if (!more()) return false;
                    const oid_t id = s.others[s.next];
                    dbCursor<SaleReturn> returns;
                    const SaleReturn* r = returns.at(dbReference<SaleReturn>(id));
                    if (!s.going.contains(r->so.objectId())) continue;
                    removeLines(r->returnItems);
                    removeRecordOf<SaleReturn>(id);
                }
                s.others.clear();
                s.next = 0;
                s.phase = Phase::unhash;
                break;
            case Phase::unhash: {
                dbTableDescriptor* table = tableOf(s.kind);
                const IdSet& going = s.going;
                if (!table->getDatabase()->unhashRows(
                        table, [&going](oid_t id) { return going.contains(id); }, s.unhashed, deadline))
                    return false;
                s.phase = Phase::records;
                break;
            }
            case Phase::records:
                for (; s.next < s.records.size(); ++s.next, ++s.done) {
                    if (!more()) return false;
                    removeWithLines(s.kind, s.records[s.next]);
                    ++s.removed;
                }
                s.phase = Phase::done;
                break;
            case Phase::done: break;
        }
    }
    return true;
}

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

bool runPurgeInSteps(PurgeRun& run, std::chrono::microseconds step, const std::function<bool()>& between) {
    while (!run.step(step)) {
        if (!between()) return false;
    }
    return true;
}

int purgeRecords(int kind, double cutoff) {
    PurgeRun run(kind, cutoff);
    while (!run.step(std::chrono::hours(1))) {
    }
    return run.removed();
}
