// The purge of old records (application layer).
// The engine's headers come before Qt's, whose `slots` keyword would break them.
#include "model.h"
#include "queryhelpers.h"
#include "typed.h"
#include "typedcursor.h"

#include "purge.h"
#include "salelinks.h"

#include <algorithm>
#include <cmath>
#include <limits>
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

// The ids of every record of T.
template <class T>
std::vector<oid_t> allIdsOf() {
    std::vector<oid_t> ids;
    // Without a record buffer: only the ids are read.
    dbAnyCursor cursor(*dbTableOf<T>::descriptor(), dbAnyCursor::dbCursorViewOnly, nullptr);
    const int n = cursor.select();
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

// The ids of the records of T below a cutoff, selected through the date index a slice of dates
// at a time, in the index's order: the records without a date (and any before the oldest
// date) come in the first slice. A slice's span follows what the last one found.
class DateSlices {
  public:
    // Appends the ids of the next slice to ids; true once the cutoff is reached.
    template <class T>
    bool next(double cutoff, std::vector<oid_t>& ids) {
        if (!started) {
            started = true;
            dbCursor<T> oldest;
            dbQuery first("order by");
            first.add(zenkaTDateTime::queryAscending("transDate"));
            oldest.setLimit(1);
            if (oldest.select(first) == 0) return true;
            from = -std::numeric_limits<double>::infinity();
            end = std::max(oldest.get()->transDate.stamp, 0.0) + span;
            // Both bounds are read at each select, by address; "between" takes both ends.
            query.add("transDate.stamp between").add(from).add("and").add(last);
        }
        if (from >= cutoff) return true;
        end = std::min(end, cutoff);
        last = std::nextafter(end, -std::numeric_limits<double>::infinity());
        dbAnyCursor cursor(*dbTableOf<T>::descriptor(), dbAnyCursor::dbCursorViewOnly, nullptr);
        const int n = cursor.select(query);
        if (n > 0) {
            ids.reserve(ids.size() + size_t(n));
            do ids.push_back(cursor.currentId());
            while (cursor.next());
        }
        if (n == 0) span = std::min(span * 2, longestSpan);
        if (n > recordsPerSlice) span = std::max(span / 2, 1.0);
        from = end;
        end = from + span;
        return from >= cutoff;
    }

  private:
    static constexpr double longestSpan = 4096;  // days
    static constexpr int recordsPerSlice = 20000;
    bool started = false;
    double span = 32;  // days
    double from = 0, end = 0, last = 0;
    dbQuery query;
};

}  // namespace

// What a purge does, in phases, each over a list of ids made at its start; every phase but
// the first reads a table once.
//   sets:      the engine's sets of the tables read (which ids are records of a table), read
//              a step at a time: the first question about a table of millions of sales or
//              lines would otherwise read it in one go;
//   select:    the ids of the records of the kind below the cutoff, through the date index a
//              slice of dates at a time (the ids of years of a busy shop's sales in one
//              select keep a window waiting); nothing when the records were given;
//   links:     sales: the purchase orders made from a sale being purged;
//   orders:    sales: the purchase orders, those made from a sale being purged lose the link
//              (keeping what it put into stock);
//   returns:   sales: the returns, those of a sale being purged go with their lines;
//   unhash:    the records of the kind out of their table's hash indexes, one walk of each
//              bucket (one by one, each would walk its bucket's chain: the oldest records,
//              the ones a purge takes, lie at the ends of the chains);
//   records:   the records of the kind, each with its lines.
struct PurgeRun::State {
    enum class Phase { sets, select, links, orders, returns, unhash, records, done };
    int kind;
    double cutoff = 0;
    bool given = false;  // the records were given: no select
    Phase phase = Phase::sets;
    size_t setsBuilt = 0;
    DateSlices slices;           // the select phase's position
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

PurgeRun::PurgeRun(int kind, std::vector<uint32_t> records) : PurgeRun(kind, 0.0) {
    m->given = true;
    m->records = std::move(records);
    for (oid_t id : m->records) m->going.add(id);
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

// The next slice of the ids of the records of kind below cutoff; true once all are in ids.
bool selectSlice(int kind, double cutoff, DateSlices& slices, std::vector<oid_t>& ids) {
    switch (kind) {
        case purgePurchases: return slices.next<PurchaseOrder>(cutoff, ids);
        case purgeSales: return slices.next<SaleOrder>(cutoff, ids);
        case purgeStock: return slices.next<Stock>(cutoff, ids);
        case purgeExpenses: return slices.next<Expense>(cutoff, ids);
        case purgeCash: return slices.next<Cash>(cutoff, ids);
        default: return true;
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
            case Phase::select: {
                const size_t before = s.records.size();
                const bool all = s.given || selectSlice(s.kind, s.cutoff, s.slices, s.records);
                for (size_t i = before; i < s.records.size(); ++i) s.going.add(s.records[i]);
                s.total = int(s.records.size());
                if (!all) {
                    if (Clock::now() >= deadline) return false;
                    break;
                }
                s.next = 0;
                s.phase = s.kind == purgeSales ? Phase::links : Phase::unhash;
                if (s.records.empty()) s.phase = Phase::done;
                if (Clock::now() >= deadline) return s.phase == Phase::done;
                break;
            }
            case Phase::links: {
                // The purchase orders made from a sale: few, found by their link.
                dbCursor<PurchaseOrder> linked;
                if (linked.select("so!=null") > 0) {
                    do {
                        if (s.going.contains(linked.get()->so.objectId())) s.others.push_back(linked.currentId());
                    } while (linked.next());
                }
                s.total += int(s.others.size());
                s.phase = Phase::orders;
                if (Clock::now() >= deadline) return false;
                break;
            }
            case Phase::orders:
                for (; s.next < s.others.size(); ++s.next, ++s.done) {
                    if (!more()) return false;
                    // The order keeps what its link put into stock.
                    dropSaleLinkOfGoingSale(dbReference<PurchaseOrder>(s.others[s.next]));
                }
                s.others = allIdsOf<SaleReturn>();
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

void commitInSteps(dbDatabase& db, std::chrono::microseconds step, const std::function<void()>& between) {
    while (!db.commitStep(Clock::now() + step)) between();
}

namespace {

int runToEnd(PurgeRun& run) {
    while (!run.step(std::chrono::hours(1))) {
    }
    return run.removed();
}

}  // namespace

int purgeRecords(int kind, double cutoff) {
    PurgeRun run(kind, cutoff);
    return runToEnd(run);
}

int purgeRecords(int kind, std::vector<uint32_t> records) {
    PurgeRun run(kind, std::move(records));
    return runToEnd(run);
}
