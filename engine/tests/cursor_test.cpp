// Tests of selections, the ORDER BY sort and the untyped cursor (engine layer).
//
// Selections: segment shape, reversal. Sort: a randomized table of key lists over every
// storable key type, against a model that sorts the same records stably, plus the inputs the
// sort handles without sorting (in order, strictly or not strictly reversed). Cursors: walks in
// all-records and in selection mode across segment boundaries, at and seek, updates and
// removals during a walk and what they do to the other cursors of the thread, the refusals,
// the reset of every cursor at commit, rollback and precommit, the duplicate bitmap, and that
// an array fetched into a record buffer cannot write the stored record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "compiler.h"
#include "query.h"
#include "cursor.h"
#include "database.h"
#include "descriptor.h"
#include "selection.h"
#include "testutil.h"

using namespace dbFormat;

namespace {

// Structure field of Rec: one stored real, to which describeStamp adds the computed method
// "quarters", so a structure member can be sorted by both a stored subfield and a method.
struct Stamp {
    double stamp;
};

// In-memory record with one member of each storable kind; describeRec maps every member by name,
// offset and size. The tests use seq as the record's position tag and key as the usual sort or
// filter key.
struct Rec {
    bool flag;
    int8_t tiny;
    int16_t small;
    int32_t key;
    int64_t big;
    float price;
    double amount;
    char* name;
    dbReference<Rec> link;
    dbArray<dbReference<Rec>> refs;
    dbArray<signed char> bytes;
    Stamp date;
    char raw[4];
    int32_t seq;
};

// Set by the CursorDb constructor and cleared by its destructor, so it points at the descriptor of
// the CursorDb that is alive; it is null between tests.
dbTableDescriptor* recTable = nullptr;

}  // namespace

// Makes the reference and array descriptions of Rec, and OrderBy nodes, resolve to whatever table
// recTable currently holds.
template <>
struct dbTableOf<Rec> {
    static dbTableDescriptor* descriptor() { return recTable; }
};

namespace {

// Builds a field descriptor named after the member itself, with the member's offset and size taken
// from the C++ layout.
#define FIELD(cls, member) \
    new dbFieldDescriptor(#member, offsetof(cls, member), sizeof(cls::member), 0)

// A query-callable method of the date structure that counts its calls: -(stamp * 4) as int4.
int methodCalls = 0;
// invoke reads the stamp from the stored row at this offset, not through the C++ struct. A second
// CursorDb overwrites it with its own table's offset.
int stampOffset = 0;  // stored offset of date.stamp, set once the table is laid out

// Method trampoline for date.quarters: each call adds one to methodCalls and writes -(stamp * 4)
// truncated to int4. For example, stamp 1.25 gives 5.0, so the result is -5; stamp 0.25 gives -1.
// The sort test counts these calls to show how often a key expression is evaluated.
class CountingTrampoline : public dbAnyMethodTrampoline {
  public:
    using dbAnyMethodTrampoline::dbAnyMethodTrampoline;
    void invoke(char* row, void* result) override {
        methodCalls++;
        double stamp;
        // memcpy reads the double and writes the result without needing the addresses to be
        // aligned for those types.
        std::memcpy(&stamp, row + stampOffset, sizeof stamp);
        int32_t r = -int32_t(stamp * 4);
        std::memcpy(result, &r, sizeof r);
    }
};

// Returns a ring of two descriptors, the stored real "stamp" and the method "quarters", which is
// typed int4 and bound to a CountingTrampoline built over its own descriptor.
dbFieldDescriptor* describeStamp() {
    auto* quarters = new dbFieldDescriptor("quarters");
    describeMethodField(quarters, tpInt4, new CountingTrampoline(quarters));
    return appendFieldRing(describeReal8Field(FIELD(Stamp, stamp)), quarters);
}

// Starts the ring at flag and appends the other members in declaration order; the structure member
// brings in the stamp ring, whose subfields appear to field() under the paths "date.stamp" and
// "date.quarters".
dbFieldDescriptor* describeRec() {
    dbFieldDescriptor* ring = describeBoolField(FIELD(Rec, flag));
    appendFieldRing(ring, describeInt1Field(FIELD(Rec, tiny)));
    appendFieldRing(ring, describeInt2Field(FIELD(Rec, small)));
    appendFieldRing(ring, describeInt4Field(FIELD(Rec, key)));
    appendFieldRing(ring, describeInt8Field(FIELD(Rec, big)));
    appendFieldRing(ring, describeReal4Field(FIELD(Rec, price)));
    appendFieldRing(ring, describeReal8Field(FIELD(Rec, amount)));
    appendFieldRing(ring, describeStringField(FIELD(Rec, name)));
    appendFieldRing(ring, describeReferenceField<Rec>(FIELD(Rec, link)));
    appendFieldRing(ring, describeArrayField<Rec>(FIELD(Rec, refs)));
    appendFieldRing(ring, describeByteArrayField(FIELD(Rec, bytes)));
    appendFieldRing(ring, describeStructureField(FIELD(Rec, date), describeStamp()));
    appendFieldRing(ring, describeRawField(FIELD(Rec, raw)));
    appendFieldRing(ring, describeInt4Field(FIELD(Rec, seq)));
    return ring;
}

// Returns the error code of a dbException thrown by action, or -1 when nothing is thrown; other
// exceptions pass through. The tests that expect 0 therefore expect a refusal that throws, not a
// silent return.
int errorCodeOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const dbException& e) {
        return e.getErrCode();
    }
    return -1;
}

// What a test record holds, kept beside the database as the model.
struct Model {
    // The defaults are what insert stores for a default Model: zero numbers, an empty name, link 0
    // and empty arrays.
    bool flag = false;
    int8_t tiny = 0;
    int16_t small = 0;
    int32_t key = 0;
    int64_t big = 0;
    float price = 0;
    double amount = 0;
    std::string name;
    // Raw object id turned into a dbReference by insert; 0 makes the null reference.
    uint32_t link = 0;
    std::vector<oid_t> refs;
    std::vector<signed char> bytes;
    double stamp = 0;
    std::array<uint8_t, 4> raw = {0, 0, 0, 0};
    int32_t seq = 0;
};

// A database of the test's own with one table of Rec records.
class CursorDb {
  public:
    // The table is on the global chain only while the test runs, so only this open binds it.
    CursorDb() : db(dbDatabase::dbAllAccess, 1048576, 4194304, 65536, 1) {
        // field() walks this descriptor's field list, so the descriptor must be fully described
        // before stampOffset is read; recTable is set before the open as well.
        table = std::make_unique<dbTableDescriptor>("CursorRec", nullptr, sizeof(Rec), describeRec);
        recTable = table.get();
        stampOffset = field("date.stamp")->storedOffset;
        // The test asserts on this flag and does not let the constructor throw; waitForever is
        // passed as the open's wait argument.
        opened = db.open(tmp.dbName(), tmp.file().c_str(), dbDatabase::waitForever, 0);
    }
    // Rolls back a transaction this thread still holds before closing, so a test that stops early
    // on a failed ASSERT does not close with locks held. When a test has already closed the
    // database, it is not closed a second time.
    ~CursorDb() {
        if (db.isOpen()) {
            dbDatabaseThreadContext* ctx = db.getThreadContext();
            if (ctx != nullptr && (ctx->holdsExclusiveLock || ctx->holdsSharedLock)) {
                db.rollback();
            }
            db.close();
        }
        recTable = nullptr;
    }
    CursorDb(const CursorDb&) = delete;
    CursorDb& operator=(const CursorDb&) = delete;

    // Needs a transaction in which insertRecord may write; every caller first takes the exclusive
    // lock, either directly or through insertSequence. The locals keep the name and the array
    // elements alive while r points at them.
    oid_t insert(const Model& m) {
        Rec r{};
        std::string name = m.name;
        std::vector<dbReference<Rec>> refs(m.refs.begin(), m.refs.end());
        std::vector<signed char> bytes = m.bytes;
        r.flag = m.flag;
        r.tiny = m.tiny;
        r.small = m.small;
        r.key = m.key;
        r.big = m.big;
        r.price = m.price;
        r.amount = m.amount;
        // r.name points into the local copy, which lives until the function returns, past the
        // insertRecord call.
        r.name = name.data();
        r.link = dbReference<Rec>(m.link);
        // An empty vector passes nullptr with length 0, so an empty Model array is stored as an
        // empty array.
        dbArray<dbReference<Rec>>::arrayAllocator(&r.refs, refs.empty() ? nullptr : refs.data(),
                                                  refs.size());
        dbArray<signed char>::arrayAllocator(&r.bytes, bytes.empty() ? nullptr : bytes.data(),
                                             bytes.size());
        r.date.stamp = m.stamp;
        std::memcpy(r.raw, m.raw.data(), 4);
        r.seq = m.seq;
        dbAnyReference ref;
        db.insertRecord(table.get(), &ref, &r);
        // The arrays borrowed the vectors above; they must not free them.
        dbArray<dbReference<Rec>>::arrayAllocator(&r.refs, nullptr, 0);
        dbArray<signed char>::arrayAllocator(&r.bytes, nullptr, 0);
        // insertRecord fills ref, so this is the id of the new record.
        return ref.objectId();
    }

    // Records with seq 0..n-1 and key = seq, committed.
    std::vector<oid_t> insertSequence(int n) {
        // Example: n = 3 stores seq and key 0, 1, 2 with names r0, r1, r2, all in one exclusive
        // transaction ended by the commit.
        std::vector<oid_t> ids;
        db.beginTransaction(dbDatabase::dbExclusiveLock);
        for (int i = 0; i < n; i++) {
            Model m;
            m.key = i;
            m.seq = i;
            m.name = "r" + std::to_string(i);
            ids.push_back(insert(m));
        }
        db.commit();
        return ids;
    }

    // Reads the table's own descriptor record by its tableId; the tests read its nRows and
    // firstRow to see what removals did to the table.
    const dbStoredTable& stored() {
        return *reinterpret_cast<const dbStoredTable*>(db.getRecord(table->tableId));
    }
    // True only when the id lies below the working id count and none of the liveRecordMask bits
    // are set in its stored position.
    bool isLive(oid_t id) {
        return id < db.getWorkingIdCount() && (db.getPos(id) & liveRecordMask) == 0;
    }
    // Counts the cursors linked into this thread's circular list, whose head ctx->cursors is a
    // sentinel that is not counted; 0 when the thread has no context.
    size_t linkedCursors() {
        dbDatabaseThreadContext* ctx = db.getThreadContext();
        size_t n = 0;
        if (ctx == nullptr) return 0;
        for (dbL2List* p = ctx->cursors.next; p != &ctx->cursors; p = p->next) n++;
        return n;
    }

    // Linear search by full path over the table's field list, so nested subfields are found as
    // "date.stamp"; returns nullptr for an unknown path.
    dbFieldDescriptor* field(const char* path) {
        for (dbFieldDescriptor* f = table->firstField; f != nullptr; f = f->nextInTable) {
            if (std::strcmp(f->pathName, path) == 0) return f;
        }
        return nullptr;
    }

    korvelTest::TempDbFolder tmp;
    dbDatabase db;
    std::unique_ptr<dbTableDescriptor> table;
    bool opened = false;
};

// Fills a cursor as the select driver does: reset, transaction and list, the ids, the first.
int selectIds(dbAnyCursor& c, const std::vector<oid_t>& ids, int type) {
    // The type is set before reset, so the transaction beginSelect opens uses the lock of that
    // type. The count is the rows added; first() positions the cursor, and it fetches only when
    // prefetch is set.
    c.type = uint8_t(type);
    c.reset();
    c.beginSelect();
    for (oid_t id : ids) c.add(id);
    if (c.first() && c.prefetch) c.fetch();
    return int(c.rowCount());
}

// The ids of a cursor's result from its first record on.
std::vector<oid_t> walk(dbAnyCursor& c) {
    // Leaves the cursor on its last record; returns an empty vector when first() fails.
    std::vector<oid_t> ids;
    if (!c.first()) return ids;
    do ids.push_back(c.currentId());
    while (c.next());
    return ids;
}

// next, and the fetch the typed cursors make after it.
bool nextFetched(dbAnyCursor& c) {
    // The update loops depend on this: the buffer must hold each record before it is changed and
    // written back.
    if (!c.next()) return false;
    c.fetch();
    return true;
}

// Concatenates the rows of every segment from first to last, which is the selection's order.
std::vector<oid_t> idsOf(const dbSelection& s) {
    std::vector<oid_t> ids;
    for (const dbSelection::segment* seg = s.first; seg != nullptr; seg = seg->next) {
        ids.insert(ids.end(), seg->rows, seg->rows + seg->nRows);
    }
    return ids;
}

// ---------------------------------------------------------------------------------------------
// Selections

TEST(Selection, SegmentsFillFrontToBackAndReverseInPlace) {
    // A segment takes 1024 ids: the 1025th add opens a second segment. 2500 ids fill two segments
    // and leave 452 in the third.
    dbSelection s;
    for (oid_t i = 1; i <= 1024; i++) s.add(i);
    ASSERT_EQ(s.first, s.last);
    EXPECT_EQ(s.first->nRows, 1024);
    s.add(1025);
    ASSERT_NE(s.first, s.last);
    EXPECT_EQ(s.last->prev, s.first);
    EXPECT_EQ(s.first->next, s.last);
    EXPECT_EQ(s.last->nRows, 1);
    for (oid_t i = 1026; i <= 2500; i++) s.add(i);
    EXPECT_EQ(s.nRows, 2500u);

    s.reverse();
    std::vector<oid_t> expected(2500);
    // iota through reverse iterators fills the vector with 2500 down to 1.
    std::iota(expected.rbegin(), expected.rend(), 1u);
    EXPECT_EQ(idsOf(s), expected);
    // Walking backwards from last gives the old order; the partly filled segment is first now.
    EXPECT_EQ(s.first->nRows, 2500 - 2048);
    EXPECT_EQ(s.first->prev, nullptr);
    EXPECT_EQ(s.last->next, nullptr);
    std::vector<oid_t> backwards;
    // Walking the segments from last to first and each segment's rows backwards must give 1 to
    // 2500, the order before the reversal.
    for (dbSelection::segment* seg = s.last; seg != nullptr; seg = seg->prev) {
        for (int i = seg->nRows - 1; i >= 0; i--) backwards.push_back(seg->rows[i]);
    }
    EXPECT_EQ(backwards.front(), 1u);
    EXPECT_EQ(backwards.back(), 2500u);

    s.reset();
    EXPECT_EQ(s.first, nullptr);
    EXPECT_EQ(s.nRows, 0u);
    // With no segments, reverse must leave first and last null.
    s.reverse();  // empty: nothing to do
    EXPECT_EQ(s.last, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Sort

struct OrderBy {
    // Owns the nodes and links each new node behind the previous one through next. list() returns
    // the head, or nullptr when there are no keys. The list points into this object, so it must
    // not outlive it.
    std::vector<std::unique_ptr<dbOrderByNode>> nodes;
    OrderBy& key(dbFieldDescriptor* field, bool ascending) {
        auto node = std::make_unique<dbOrderByNode>();
        node->field = field;
        // Every node names the current test table through recTable.
        node->table = recTable;
        node->ascending = ascending;
        if (!nodes.empty()) nodes.back()->next = node.get();
        nodes.push_back(std::move(node));
        return *this;
    }
    const dbOrderByNode* list() const { return nodes.empty() ? nullptr : nodes.front().get(); }
};

// Three-way comparison built only on operator<, so any type with < can be used.
template <class T>
int cmp(T a, T b) {
    return a < b ? -1 : b < a ? 1 : 0;
}
// Two NaNs compare equal: 1 - 1 = 0. NaN against 2.0 gives 1 - 0 = 1, which puts NaN after the
// number.
int cmpReal(double a, double b) {
    bool na = std::isnan(a), nb = std::isnan(b);
    if (na || nb) return int(na) - int(nb);  // NaN after every number
    return cmp(a, b);
}

// The order the engine must give each key, from the model.
int modelCompare(const std::string& path, const Model& a, const Model& b) {
    if (path == "flag") return cmp(a.flag, b.flag);
    if (path == "tiny") return cmp(a.tiny, b.tiny);
    if (path == "small") return cmp(a.small, b.small);
    if (path == "key") return cmp(a.key, b.key);
    if (path == "big") return cmp(a.big, b.big);
    if (path == "price") return cmpReal(a.price, b.price);
    if (path == "amount") return cmpReal(a.amount, b.amount);
    if (path == "name") return cmp(std::strcmp(a.name.c_str(), b.name.c_str()), 0);
    if (path == "link") return cmp(a.link, b.link);
    if (path == "refs") return cmp(a.refs.size(), b.refs.size());  // arrays order by length
    if (path == "date.stamp") return cmpReal(a.stamp, b.stamp);
    if (path == "raw") return cmp(std::memcmp(a.raw.data(), b.raw.data(), 4), 0);
    if (path == "seq") return cmp(a.seq, b.seq);
    ADD_FAILURE() << "no model for " << path;
    return 0;
}

struct SortKey {
    const char* path;
    bool ascending;
};

// pick(n) is uniform in 0..n-1. Every field takes only a few values, so many records tie on a key,
// which makes the later keys and the stability decide. For example, tiny is -3..3 and small is one
// of -2000, -1000, 0, 1000, 2000. big is -2^40, 0 or 2^40, plus 0 or 1. price is -1, -0.5, 0 or
// 0.5.
Model randomModel(std::mt19937& rng, int seq, const std::vector<oid_t>& someIds) {
    auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
    // Includes names that are prefixes of one another, such as a, ab and abc, so under strcmp the
    // shorter name sorts first.
    static const char* const names[] = {"", "a", "ab", "abc", "b", "\xa4\x40",
                                        "\xb0\x5f\xa4\x40", "\xff", "Z"};
    // Holds a NaN, the two extreme magnitudes and 2.25 twice, so equal amounts and the NaN-last
    // rule both come up.
    static const double amounts[] = {-1.5, 0.0, 2.25, 1e300, -1e300,
                                     std::numeric_limits<double>::quiet_NaN(), 2.25};
    // Values above 0x7fffffff must sort after 0x7fffffff, as the model compares links as uint32_t;
    // 0x80000001 is the smallest of them.
    static const uint32_t links[] = {0, 5, 0x7fffffffu, 0x80000001u, 0xfffffffeu};
    Model m;
    m.flag = pick(2) != 0;
    m.tiny = int8_t(pick(7) - 3);
    m.small = int16_t(pick(5) * 1000 - 2000);
    m.key = pick(5);
    m.big = (int64_t(pick(3)) - 1) * (int64_t(1) << 40) + pick(2);
    m.price = float(pick(4)) * 0.5f - 1.0f;
    m.amount = amounts[pick(7)];
    m.name = names[pick(9)];
    m.link = links[pick(5)];
    int nRefs = pick(4);
    // refs reference only records inserted before this one, and never more than three; the first
    // record, with no ids yet, gets none.
    for (int i = 0; i < nRefs && !someIds.empty(); i++) m.refs.push_back(someIds[pick(int(someIds.size()))]);
    m.stamp = double(pick(4)) + 0.25 * pick(2);
    // The first raw byte is 0 or 0xF0, so memcmp's unsigned order puts every 0xF0 value after
    // every 0 value.
    m.raw = {uint8_t(pick(2) * 0xF0), uint8_t(pick(3)), 0, uint8_t(pick(2))};
    m.seq = seq;
    return m;
}

// Every key type, several keys, both directions; the selection order is shuffled, and records
// equal on every key keep that order.
TEST(Sort, SeveralKeysOfEveryTypeBothDirectionsStable) {
    // 2600 = 1024 + 1024 + 552, so the sorted selection must keep two full segments and one of 552
    // rows.
    CursorDb t;
    ASSERT_TRUE(t.opened);
    // A fixed seed makes the records and the shuffle the same on every run.
    std::mt19937 rng(20261212);
    const int n = 2600;  // three segments
    std::vector<Model> models;
    std::vector<oid_t> ids;
    t.db.beginTransaction(dbDatabase::dbExclusiveLock);
    for (int i = 0; i < n; i++) {
        models.push_back(randomModel(rng, i, ids));
        ids.push_back(t.insert(models.back()));
    }
    t.db.commit();

    const std::vector<std::vector<SortKey>> cases = {
        {{"key", true}},
        {{"key", false}},
        {{"key", false}, {"seq", true}},
        {{"name", true}},
        {{"name", false}, {"key", true}},
        {{"flag", true}, {"tiny", false}},
        {{"small", true}, {"big", false}},
        {{"price", true}},
        {{"amount", true}},
        {{"amount", false}, {"flag", false}},
        {{"link", true}},
        {{"refs", true}, {"key", false}},
        {{"raw", true}},
        {{"date.stamp", false}, {"tiny", true}, {"name", true}},
        {{"tiny", true}, {"name", false}, {"amount", true}},
    };
    // One shuffled order of model indices serves as the input of every case, so all cases start
    // from the same order.
    std::vector<size_t> input(n);
    std::iota(input.begin(), input.end(), size_t(0));
    std::shuffle(input.begin(), input.end(), rng);

    // The sorts only read records, so one shared transaction covers every case.
    t.db.beginTransaction(dbDatabase::dbSharedLock);
    for (const auto& keys : cases) {
        std::string label;
        OrderBy order;
        for (const SortKey& k : keys) {
            dbFieldDescriptor* f = t.field(k.path);
            ASSERT_NE(f, nullptr) << k.path;
            order.key(f, k.ascending);
            label += std::string(k.path) + (k.ascending ? " asc " : " desc ");
        }
        dbSelection s;
        for (size_t i : input) s.add(ids[i]);
        s.sort(&t.db, order.list());

        std::vector<size_t> expected = input;
        // stable_sort of the same shuffled input is the reference order: records equal on every
        // key keep their input order, and the engine's sort has to match that exactly.
        std::stable_sort(expected.begin(), expected.end(), [&](size_t a, size_t b) {
            for (const SortKey& k : keys) {
                int r = modelCompare(k.path, models[a], models[b]);
                // The first key that differs decides; a descending key inverts its result.
                if (r != 0) return k.ascending ? r < 0 : r > 0;
            }
            return false;
        });
        std::vector<oid_t> expectedIds;
        for (size_t i : expected) expectedIds.push_back(ids[i]);
        EXPECT_EQ(idsOf(s), expectedIds) << label;
        // Same segment shape: full segments, then the rest.
        EXPECT_EQ(s.first->nRows, 1024) << label;
        EXPECT_EQ(s.last->nRows, n - 2048) << label;
        // compareRecords agrees with the order between neighbours.
        for (size_t i = 0; i + 1 < expectedIds.size(); i += 97) {
            EXPECT_LE(compareRecords(&t.db, t.db.getRecord(expectedIds[i]), expectedIds[i],
                                     t.db.getRecord(expectedIds[i + 1]), expectedIds[i + 1],
                                     order.list()),
                      0)
                << label;
        }
    }
    t.db.commit();
}

// Inputs the sort recognises: already in order (untouched), strictly reversed (reversed in
// one pass), and reversed with runs of equal keys (those runs keep their order).
TEST(Sort, OrderedAndReversedInputs) {
    // 60 records with key i / 2 (0, 0, 1, 1, ..., 29, 29) and seq i, inserted in that order.
    CursorDb t;
    ASSERT_TRUE(t.opened);
    // keys 0 0 1 1 2 2 ... with seq ascending
    std::vector<oid_t> ids;
    t.db.beginTransaction(dbDatabase::dbExclusiveLock);
    for (int i = 0; i < 60; i++) {
        Model m;
        m.key = i / 2;
        m.seq = i;
        ids.push_back(t.insert(m));
    }
    t.db.commit();
    OrderBy byKey;
    byKey.key(t.field("key"), true);
    OrderBy bySeq;
    bySeq.key(t.field("seq"), true);

    t.db.beginTransaction(dbDatabase::dbSharedLock);
    {
        dbSelection s;
        for (oid_t id : ids) s.add(id);
        // The ids already ascend by key, so the sorted selection must come out identical.
        s.sort(&t.db, byKey.list());
        EXPECT_EQ(idsOf(s), ids);
    }
    {
        dbSelection s;
        for (auto it = ids.rbegin(); it != ids.rend(); ++it) s.add(*it);
        // The input is strictly descending by seq, so the sort must reverse it exactly.
        s.sort(&t.db, bySeq.list());
        EXPECT_EQ(idsOf(s), ids);
    }
    {
        // Descending keys, but pairs of equal keys: each pair keeps its input order.
        dbSelection s;
        for (auto it = ids.rbegin(); it != ids.rend(); ++it) s.add(*it);
        s.sort(&t.db, byKey.list());
        std::vector<oid_t> expected;
        // Example: the input ends with ids[1], ids[0], both with key 0; that pair stays as it is,
        // so the result begins ids[1], ids[0], then ids[3], ids[2].
        for (size_t i = 0; i < ids.size(); i += 2) {
            expected.push_back(ids[i + 1]);
            expected.push_back(ids[i]);
        }
        EXPECT_EQ(idsOf(s), expected);
    }
    t.db.commit();

    // Fewer than two ids: nothing is read, not even the database.
    dbSelection one;
    one.add(ids[0]);
    one.sort(nullptr, byKey.list());
    EXPECT_EQ(idsOf(one), std::vector<oid_t>{ids[0]});
    dbSelection none;
    none.sort(nullptr, byKey.list());
    EXPECT_EQ(none.nRows, 0u);
}

// Keys that are expressions, compiled from ORDER BY texts, each evaluated once per record.
TEST(Sort, ExpressionKeysAreEvaluatedOncePerRecord) {
    // 1500 random records span two selection segments.
    CursorDb t;
    ASSERT_TRUE(t.opened);
    std::mt19937 rng(7);
    const int n = 1500;
    std::vector<Model> models;
    std::vector<oid_t> ids;
    t.db.beginTransaction(dbDatabase::dbExclusiveLock);
    for (int i = 0; i < n; i++) {
        models.push_back(randomModel(rng, i, ids));
        ids.push_back(t.insert(models.back()));
    }
    t.db.commit();
    // Model of lower(name) || 'x': folds only A to Z to lower case and appends x, leaving every
    // other byte as it is.
    auto lowered = [](const std::string& s) {
        std::string r = s;
        for (char& ch : r) {
            if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
        }
        return r + "x";
    };
    struct ExpressionCase {
        const char* text;
        std::function<int(const Model&, const Model&)> compare;  // the whole key list
        bool plainKeyFirst;  // the compiler keeps the first key as a plain field
    };
    const std::vector<ExpressionCase> cases = {
        {"order by key + tiny desc, seq",
         [](const Model& a, const Model& b) {
             // Descending sum: comparing b against a inverts the order; seq ascending breaks ties.
             int r = cmp(b.key + b.tiny, a.key + a.tiny);
             return r != 0 ? r : cmp(a.seq, b.seq);
         },
         false},
        {"order by -amount, seq",
         [](const Model& a, const Model& b) {
             int r = cmpReal(-a.amount, -b.amount);
             return r != 0 ? r : cmp(a.seq, b.seq);
         },
         false},
        {"order by lower(name) || 'x' desc, seq",
         [&](const Model& a, const Model& b) {
             // cmp(0, strcmp) inverts strcmp's sign, which gives descending order on the lowered
             // names.
             int r = cmp(0, std::strcmp(lowered(a.name).c_str(), lowered(b.name).c_str()));
             return r != 0 ? r : cmp(a.seq, b.seq);
         },
         false},
        {"order by key > 2, seq desc",
         [](const Model& a, const Model& b) {
             // false sorts before true, so keys 0 to 2 come first; within each group seq descends.
             int r = cmp(a.key > 2, b.key > 2);
             return r != 0 ? r : cmp(b.seq, a.seq);
         },
         false},
        // A reference expression orders nothing: the next key decides.
        {"order by current desc, seq desc",
         [](const Model& a, const Model& b) { return cmp(b.seq, a.seq); }, false},
        {"order by length(refs) desc, seq",
         [](const Model& a, const Model& b) {
             // Descending by array length, with ties broken by ascending seq; this is the only
             // case whose first key the compiler keeps as a plain field.
             int r = cmp(b.refs.size(), a.refs.size());
             return r != 0 ? r : cmp(a.seq, b.seq);
         },
         true},
        {"order by date.quarters, seq",
         [](const Model& a, const Model& b) {
             // The same formula as the trampoline: stamp 2.25 gives -9 and stamp 3 gives -12, so a
             // larger stamp sorts first.
             int r = cmp(-int32_t(a.stamp * 4), -int32_t(b.stamp * 4));
             return r != 0 ? r : cmp(a.seq, b.seq);
         },
         false},
    };
    std::vector<size_t> input(n);
    std::iota(input.begin(), input.end(), size_t(0));
    std::shuffle(input.begin(), input.end(), rng);

    // One compiler compiles every case; each case gets its own dbQuery.
    dbQueryCompiler compiler;
    t.db.beginTransaction(dbDatabase::dbSharedLock);
    for (const ExpressionCase& ec : cases) {
        SCOPED_TRACE(ec.text);
        dbQuery q(ec.text);
        ASSERT_TRUE(compiler.compileQuery(t.table.get(), q)) << compiler.lastErrorMessage;
        ASSERT_NE(q.order, nullptr);
        // Tells a first key compiled to a plain field from one compiled to an expression,
        // according to the case's flag.
        EXPECT_EQ(q.order->field != nullptr, ec.plainKeyFirst);
        dbSelection s;
        for (size_t i : input) s.add(ids[i]);
        // Only the quarters case calls the trampoline, so only that case's counts are checked.
        const bool counted = std::strstr(ec.text, "quarters") != nullptr;
        methodCalls = 0;
        s.sort(&t.db, q.order);
        if (counted) {
            // Exactly one call per record, 1500 in all: any comparison sort of 1500 records needs
            // far more comparisons, so each key must be computed once and reused.
            EXPECT_EQ(methodCalls, n);
        }

        std::vector<size_t> expected = input;
        std::stable_sort(expected.begin(), expected.end(), [&](size_t a, size_t b) {
            return ec.compare(models[a], models[b]) < 0;
        });
        std::vector<oid_t> expectedIds;
        for (size_t i : expected) expectedIds.push_back(ids[i]);
        EXPECT_EQ(idsOf(s), expectedIds);

        methodCalls = 0;
        // seq ends every key list, so the first and last records of the order never compare equal.
        // The result must be negative, and for quarters each record's method is called exactly
        // once.
        int r = compareRecords(&t.db, t.db.getRecord(expectedIds[0]), expectedIds[0],
                               t.db.getRecord(expectedIds[n - 1]), expectedIds[n - 1], q.order);
        EXPECT_LT(r, 0);
        if (counted) {
            EXPECT_EQ(methodCalls, 2);
        }
    }
    t.db.commit();
}

// Allocating an id and freeing it again gives an id with no live record behind it. The sort must
// throw a dbException with code 0 and leave the three ids in the selection; the rollback ends the
// exclusive transaction.
TEST(Sort, IdOfNoLiveRecordIsAnEngineAssertion) {
    CursorDb t;
    ASSERT_TRUE(t.opened);
    std::vector<oid_t> ids = t.insertSequence(3);
    OrderBy byKey;
    byKey.key(t.field("key"), true);
    t.db.beginTransaction(dbDatabase::dbExclusiveLock);
    oid_t freeId = t.db.allocateId();
    t.db.freeId(freeId);
    dbSelection s;
    s.add(ids[2]);
    s.add(freeId);
    s.add(ids[0]);
    EXPECT_EQ(errorCodeOf([&] { s.sort(&t.db, byKey.list()); }), 0);
    EXPECT_EQ(s.nRows, 3u);
    t.db.rollback();
}

// ---------------------------------------------------------------------------------------------
// Cursors: walks

TEST(Cursor, AllRecordsWalk) {
    // On an empty table, select returns 0 and leaves the cursor with no current record; fetch then
    // throws with code 0. The select began the transaction that the commit ends.
    CursorDb t;
    ASSERT_TRUE(t.opened);
    Rec buffer{};
    dbAnyCursor c(*t.table, dbAnyCursor::dbCursorViewOnly, &buffer);
    EXPECT_FALSE(c.first());  // unselected
    EXPECT_EQ(c.select(), 0);
    EXPECT_FALSE(c.first());
    EXPECT_FALSE(c.next());
    EXPECT_FALSE(c.prev());
    EXPECT_EQ(errorCodeOf([&] { c.fetch(); }), 0);  // no current record
    t.db.commit();

    // insertSequence opens its own exclusive transaction, which the earlier commit has made
    // possible.
    std::vector<oid_t> ids = t.insertSequence(5);
    EXPECT_EQ(c.select(), 5);
    EXPECT_TRUE(c.allRecords);
    EXPECT_EQ(c.selection.first, nullptr);  // nothing copied
    EXPECT_EQ(c.currentId(), ids[0]);
    EXPECT_EQ(buffer.seq, 0);  // prefetched
    EXPECT_STREQ(buffer.name, "r0");
    EXPECT_EQ(walk(c), ids);
    EXPECT_FALSE(c.next());
    EXPECT_EQ(c.currentId(), ids[4]);  // stays on the last record
    ASSERT_TRUE(c.prev());
    EXPECT_EQ(c.currentId(), ids[3]);
    ASSERT_TRUE(c.first());
    EXPECT_FALSE(c.prev());
    EXPECT_EQ(c.currentId(), ids[0]);  // stays on the first record
    ASSERT_TRUE(c.last());
    EXPECT_EQ(c.currentId(), ids[4]);

    // seek returns the position and fetches the record into the buffer. An unknown id returns -1
    // and keeps the cursor on ids[4], where last() left it.
    EXPECT_EQ(c.seek(ids[3]), 3);
    EXPECT_EQ(buffer.seq, 3);
    EXPECT_EQ(c.seek(12345), -1);
    EXPECT_EQ(c.currentId(), ids[4]);
    t.db.commit();
}

// 2100 = 1024 + 1024 + 52, so the walks cross two segment boundaries in each direction.
TEST(Cursor, SelectionWalkAcrossSegments) {
    CursorDb t;
    ASSERT_TRUE(t.opened);
    std::vector<oid_t> ids = t.insertSequence(2100);
    // Reversed, so position p holds the record with seq 2099 - p; the first record fetched
    // therefore has seq 2099.
    std::vector<oid_t> chosen(ids.rbegin(), ids.rend());  // any order the driver delivers
    Rec buffer{};
    dbAnyCursor c(*t.table, dbAnyCursor::dbCursorViewOnly, &buffer);
    ASSERT_EQ(selectIds(c, chosen, dbAnyCursor::dbCursorViewOnly), 2100);
    EXPECT_FALSE(c.allRecords);
    EXPECT_EQ(buffer.seq, 2099);
    EXPECT_EQ(walk(c), chosen);
    EXPECT_FALSE(c.next());
    EXPECT_EQ(c.currentId(), chosen.back());

    std::vector<oid_t> backwards;
    ASSERT_TRUE(c.last());
    do backwards.push_back(c.currentId());
    while (c.prev());
    EXPECT_EQ(backwards, std::vector<oid_t>(chosen.rbegin(), chosen.rend()));
    EXPECT_EQ(c.currentId(), chosen.front());

    // 1023 and 2047 end segments and 1024 and 2048 begin them, so prev from 1024 or 2048 must step
    // back into the previous segment.
    for (int position : {0, 1023, 1024, 2047, 2048, 2099}) {
        EXPECT_EQ(c.seek(chosen[size_t(position)]), position);
        EXPECT_EQ(buffer.seq, 2099 - position);
        // The moves go on from the sought position.
        if (position > 0) {
            ASSERT_TRUE(c.prev());
            EXPECT_EQ(c.currentId(), chosen[size_t(position) - 1]);
        }
    }
    // The id is past every record, so seek returns -1 and the cursor stays on chosen.back(), where
    // the backward walk loop left it.
    EXPECT_EQ(c.seek(ids[0] + 100000), -1);
    EXPECT_EQ(c.currentId(), chosen.back());
    t.db.commit();
}

// at selects a single record, fetches it and links the cursor into the thread's list. Neither next
// nor prev can move from a one-row result.
TEST(Cursor, AtSelectsExactlyOneRecord) {
    CursorDb t;
    ASSERT_TRUE(t.opened);
    std::vector<oid_t> ids = t.insertSequence(3);
    Rec buffer{};
    dbAnyCursor c(*t.table, dbAnyCursor::dbCursorViewOnly, &buffer);
    c.at(dbReference<Rec>(ids[1]));
    EXPECT_EQ(c.rowCount(), 1u);
    EXPECT_EQ(buffer.seq, 1);
    EXPECT_FALSE(c.next());
    EXPECT_FALSE(c.prev());
    EXPECT_EQ(c.currentId(), ids[1]);
    EXPECT_EQ(t.linkedCursors(), 1u);

    // A null reference makes at throw with code 0, and the earlier single-row result stays.
    EXPECT_EQ(errorCodeOf([&] { c.at(dbReference<Rec>(0)); }), 0);
    EXPECT_EQ(c.currentId(), ids[1]);  // otherwise unchanged
    EXPECT_EQ(c.rowCount(), 1u);

    // The id of no live record: the fetch refuses it.
    t.db.commit();
    // The freed id is below the working count but has no live record; at must throw with code 0
    // for it as well.
    t.db.beginTransaction(dbDatabase::dbExclusiveLock);
    oid_t freeId = t.db.allocateId();
    t.db.freeId(freeId);
    EXPECT_EQ(errorCodeOf([&] { c.at(dbReference<Rec>(freeId)); }), 0);
    t.db.rollback();
}

// ---------------------------------------------------------------------------------------------
// Cursors: writes during a walk

struct RemovalCase {
    const char* name;
    bool allRecords;
    int records;         // committed records, ids in insertion order
    std::vector<int> at;  // positions removed, one after the other, each from a fresh seek
    int expectedPositionAfter;  // index (in insertion order) of the current record, -1 = none
};

TEST(Cursor, RemoveMovesToTheNeighbour) {
    // After a remove, the cursor moves to the next record, to the previous one when the removed
    // record was last, and to none when it was the only one. With 1025 records the second segment
    // holds only ids[1024], so removing it moves back to 1023; removing ids[0] afterwards moves on
    // to ids[1].
    const std::vector<RemovalCase> cases = {
        {"all: middle", true, 5, {2}, 3},
        {"all: first", true, 5, {0}, 1},
        {"all: last", true, 5, {4}, 3},
        {"all: only", true, 1, {0}, -1},
        {"sel: middle", false, 5, {2}, 3},
        {"sel: last of a full segment", false, 1500, {1023}, 1024},
        {"sel: end of selection", false, 1500, {1499}, 1498},
        {"sel: only", false, 1, {0}, -1},
        {"sel: segment emptied, next segment", false, 1025, {1024, 0}, 1},
        {"sel: last segment emptied, previous one", false, 1025, {1024}, 1023},
    };
    for (const RemovalCase& rc : cases) {
        SCOPED_TRACE(rc.name);
        CursorDb t;
        ASSERT_TRUE(t.opened);
        std::vector<oid_t> ids = t.insertSequence(rc.records);
        Rec buffer{};
        dbAnyCursor c(*t.table, dbAnyCursor::dbCursorForUpdate, &buffer);
        if (rc.allRecords) {
            ASSERT_EQ(c.select(), rc.records);
        } else {
            ASSERT_EQ(selectIds(c, ids, dbAnyCursor::dbCursorForUpdate), rc.records);
        }
        std::vector<oid_t> left = ids;
        for (int position : rc.at) {
            // Each removal starts from a fresh seek, which also fetches that record into the
            // buffer.
            ASSERT_GE(c.seek(ids[size_t(position)]), 0);
            c.remove();
            EXPECT_TRUE(c.isRemoved());
            EXPECT_FALSE(t.isLive(ids[size_t(position)]));
            left.erase(std::find(left.begin(), left.end(), ids[size_t(position)]));
        }
        if (rc.expectedPositionAfter < 0) {
            EXPECT_EQ(c.currentId(), 0u);
            EXPECT_FALSE(c.next());
        } else {
            EXPECT_EQ(c.currentId(), ids[size_t(rc.expectedPositionAfter)]);
            EXPECT_EQ(buffer.seq, rc.expectedPositionAfter);  // fetched
        }
        // The count of the select is kept; the walk gives what is left.
        EXPECT_EQ(c.rowCount(), uint32_t(rc.records));
        EXPECT_EQ(walk(c), left);
        // The table's row count drops by one for each removal.
        EXPECT_EQ(t.stored().nRows, uint32_t(left.size()));
        if (rc.allRecords) {
            // In all-records mode the cursor's end ids follow the table: after "all: first",
            // firstId is ids[1]; after "all: only", both are 0.
            EXPECT_EQ(c.firstId, left.empty() ? 0 : left.front());
            EXPECT_EQ(c.lastId, left.empty() ? 0 : left.back());
        }
        t.db.commit();
    }
}

// 1100 records, so selection mode crosses one segment boundary.
TEST(Cursor, RemovingEveryRecordDuringAWalk) {
    for (bool allRecords : {true, false}) {
        SCOPED_TRACE(allRecords ? "all records" : "selection");
        CursorDb t;
        ASSERT_TRUE(t.opened);
        std::vector<oid_t> ids = t.insertSequence(1100);
        dbAnyCursor c(*t.table, dbAnyCursor::dbCursorForUpdate, nullptr);
        if (allRecords) {
            c.select();
        } else {
            selectIds(c, ids, dbAnyCursor::dbCursorForUpdate);
        }
        // Remove every other record walking forwards, then the rest.
        int step = 0;
        // Even steps remove the current record, and the cursor moves to its successor; odd steps
        // advance. This removes ids[0], ids[2], ..., ids[1098]. Once ids[1098] is removed the
        // cursor is on ids[1099], where next fails, so 550 records remain.
        while (c.currentId() != 0) {
            if (step++ % 2 == 0) {
                c.remove();
            } else if (!c.next()) {
                break;
            }
        }
        EXPECT_EQ(t.stored().nRows, 550u);
        ASSERT_TRUE(c.first());
        while (c.currentId() != 0) c.remove();
        EXPECT_EQ(t.stored().nRows, 0u);
        // With every record removed, the table's chain is empty and its firstRow is 0.
        EXPECT_EQ(t.stored().firstRow, 0u);
        EXPECT_FALSE(c.first());
        t.db.commit();
    }
}

// c walks all four records for update, while watcher (with a buffer) and bufferless (without one)
// both sit on ids[2] through at.
TEST(Cursor, UpdateDuringAWalkReachesTheOtherCursors) {
    CursorDb t;
    ASSERT_TRUE(t.opened);
    std::vector<oid_t> ids = t.insertSequence(4);
    Rec buffer{}, watcherBuffer{};
    dbAnyCursor c(*t.table, dbAnyCursor::dbCursorForUpdate, &buffer);
    dbAnyCursor watcher(*t.table, dbAnyCursor::dbCursorViewOnly, &watcherBuffer);
    dbAnyCursor bufferless(*t.table, dbAnyCursor::dbCursorViewOnly, nullptr);
    ASSERT_EQ(c.select(), 4);
    watcher.at(dbReference<Rec>(ids[2]));
    bufferless.at(dbReference<Rec>(ids[2]));

    std::string longName(300, 'x');  // the record grows and moves
    int visited = 0;
    // Each key gains 100, so the records end with keys 100 to 103. ids[2] gets 102, and watcher's
    // buffer must show that value and the long name without a new fetch.
    do {
        buffer.key += 100;
        buffer.name = longName.data();
        c.update();
        visited++;
        // The cursor's own buffer reads the stored record again.
        EXPECT_NE(buffer.name, longName.data());
        EXPECT_EQ(std::string(buffer.name), longName);
    } while (nextFetched(c));
    EXPECT_EQ(visited, 4);
    EXPECT_EQ(watcherBuffer.key, 102);
    EXPECT_EQ(std::string(watcherBuffer.name), longName);
    EXPECT_EQ(bufferless.currentId(), ids[2]);

    // A record removed under another cursor: that cursor loses its current record, with or
    // without a buffer.
    ASSERT_EQ(c.seek(ids[2]), 2);
    c.remove();
    EXPECT_EQ(watcher.currentId(), 0u);
    EXPECT_EQ(bufferless.currentId(), 0u);
    EXPECT_EQ(c.currentId(), ids[3]);
    t.db.commit();

    // Committed: a new walk sees the updates.
    ASSERT_EQ(watcher.select(), 3);
    std::vector<int> keys;
    do keys.push_back(watcherBuffer.key);
    while (nextFetched(watcher));
    EXPECT_EQ(keys, (std::vector<int>{100, 101, 103}));
    t.db.commit();
}

// Each refused action must throw with code 0. The rollback ends whatever transaction the action's
// select began, so the next action starts afresh.
TEST(Cursor, WritesNeedAForUpdateCursorWithACurrentRecord) {
    CursorDb t;
    ASSERT_TRUE(t.opened);
    std::vector<oid_t> ids = t.insertSequence(2);
    Rec buffer{};
    dbAnyCursor view(*t.table, dbAnyCursor::dbCursorViewOnly, &buffer);
    dbAnyCursor update(*t.table, dbAnyCursor::dbCursorForUpdate, &buffer);
    dbAnyCursor bufferless(*t.table, dbAnyCursor::dbCursorForUpdate, nullptr);
    // The two unselected cases refuse before any select; the bufferless cursor refuses update
    // because it has no buffer to write from.
    const std::vector<std::pair<const char*, std::function<void()>>> refused = {
        {"update unselected", [&] { update.update(); }},
        {"remove unselected", [&] { update.remove(); }},
        {"update view", [&] { view.select(); view.update(); }},
        {"remove view", [&] { view.select(); view.remove(); }},
        {"remove selection view", [&] { view.select(); view.removeSelection(); }},
        {"update without buffer", [&] { bufferless.select(); bufferless.update(); }},
    };
    for (const auto& [name, action] : refused) {
        EXPECT_EQ(errorCodeOf(action), 0) << name;
        t.db.rollback();
    }
    // None of the refused actions removed a record.
    EXPECT_EQ(t.stored().nRows, 2u);
    // A view select type is the select's, not the constructor's.
    ASSERT_EQ(view.select(dbAnyCursor::dbCursorForUpdate), 2);
    view.remove();
    EXPECT_EQ(t.stored().nRows, 1u);
    // The rollback undoes the removal made under the for-update select.
    t.db.rollback();
    EXPECT_EQ(t.stored().nRows, 2u);
}

// Selection mode with the 750 odd positions of 1500 records: removeSelection removes exactly
// those, empties the result and clears the current record, so only the even positions stay live.
TEST(Cursor, RemoveSelectionAndRemoveAll) {
    CursorDb t;
    ASSERT_TRUE(t.opened);
    std::vector<oid_t> ids = t.insertSequence(1500);
    dbAnyCursor c(*t.table, dbAnyCursor::dbCursorForUpdate, nullptr);
    std::vector<oid_t> odd;
    for (size_t i = 1; i < ids.size(); i += 2) odd.push_back(ids[i]);
    ASSERT_EQ(selectIds(c, odd, dbAnyCursor::dbCursorForUpdate), 750);
    c.removeSelection();
    EXPECT_EQ(c.rowCount(), 0u);
    EXPECT_EQ(c.currentId(), 0u);
    EXPECT_EQ(t.stored().nRows, 750u);
    for (size_t i = 0; i < ids.size(); i++) EXPECT_EQ(t.isLive(ids[i]), i % 2 == 0);

    // The same transaction goes on in all-records mode and removes the 750 records left. The
    // rollback then ends the transaction in which both removals ran.
    ASSERT_EQ(c.select(), 750);
    c.removeSelection();  // all-records mode: every record
    EXPECT_EQ(t.stored().nRows, 0u);
    EXPECT_EQ(c.select(), 0);
    t.db.rollback();

    // removeAll empties the table; the select after the commit opens a transaction of its own,
    // which the final commit ends.
    c.select(dbAnyCursor::dbCursorForUpdate);
    c.removeAll();
    EXPECT_EQ(c.rowCount(), 0u);
    EXPECT_EQ(t.stored().nRows, 0u);
    t.db.commit();
    EXPECT_EQ(c.select(), 0);
    t.db.commit();
}

// ---------------------------------------------------------------------------------------------
// Cursors: end of transaction

TEST(Cursor, EveryCursorIsResetWhenTheTransactionEnds) {
    // Three ways of ending a transaction times two cursor types: type 0 is view and type 1 is for
    // update. untouched is never selected, so it is not linked, which is why only two cursors are
    // counted.
    enum End { commit, rollback, precommit };
    for (End end : {commit, rollback, precommit}) {
        for (int type : {0, 1}) {
            SCOPED_TRACE(std::string(end == commit ? "commit" : end == rollback ? "rollback" : "precommit") +
                         (type == 1 ? " for update" : " view"));
            CursorDb t;
            ASSERT_TRUE(t.opened);
            std::vector<oid_t> ids = t.insertSequence(3);
            Rec buffer{}, other{};
            dbAnyCursor all(*t.table, type, &buffer);
            dbAnyCursor sel(*t.table, type, &other);
            dbAnyCursor untouched(*t.table, type, nullptr);
            ASSERT_EQ(all.select(), 3);
            ASSERT_EQ(selectIds(sel, {ids[2], ids[0]}, type), 2);
            ASSERT_TRUE(nextFetched(all));
            EXPECT_EQ(t.linkedCursors(), 2u);
            // A view cursor reads under the shared lock, a for-update cursor under the
            // exclusive one.
            EXPECT_EQ(t.db.getThreadContext()->holdsExclusiveLock, type);
            EXPECT_EQ(t.db.getThreadContext()->holdsSharedLock, 1 - type);
            if (type == 1) {
                // The for-update run changes ids[1] to key 77. After the new select, that record
                // shows 77 unless the end was a rollback, in which case it shows its old key 1.
                buffer.key = 77;
                all.update();
            }
            switch (end) {
            case commit: t.db.commit(); break;
            case rollback: t.db.rollback(); break;
            case precommit: t.db.precommit(); break;
            }
            // The end of the transaction unlinks every cursor and resets all three, including the
            // one that was never linked.
            EXPECT_EQ(t.linkedCursors(), 0u);
            for (dbAnyCursor* c : {&all, &sel, &untouched}) {
                EXPECT_EQ(c->currentId(), 0u);
                EXPECT_EQ(c->rowCount(), 0u);
                EXPECT_EQ(c->selection.first, nullptr);
                EXPECT_FALSE(c->allRecords);
                EXPECT_FALSE(c->first());
                EXPECT_FALSE(c->next());
            }
            // The buffer keeps its last contents; a new select starts over.
            EXPECT_EQ(other.seq, 2);
            ASSERT_EQ(all.select(), 3);
            ASSERT_TRUE(nextFetched(all));
            EXPECT_EQ(buffer.key, type == 1 && end != rollback ? 77 : 1);
            // After a precommit the transaction is still open and needs a commit; in the other
            // cases the new select opened one, which the rollback ends.
            if (end == precommit) {
                t.db.commit();
            } else {
                t.db.rollback();
            }
        }
    }
}

// A cursor's destructor unlinks it from the thread's list. Closing the database resets the cursors
// still alive, and the CursorDb destructor then finds the database closed and skips its own close.
TEST(Cursor, DestroyedCursorsLeaveTheListAndClosingResetsTheRest) {
    CursorDb t;
    ASSERT_TRUE(t.opened);
    t.insertSequence(2);
    {
        dbAnyCursor c(*t.table, dbAnyCursor::dbCursorViewOnly, nullptr);
        c.select();
        EXPECT_EQ(t.linkedCursors(), 1u);
    }
    EXPECT_EQ(t.linkedCursors(), 0u);
    auto survivor = std::make_unique<dbAnyCursor>(*t.table, dbAnyCursor::dbCursorForUpdate, nullptr);
    survivor->select();
    t.db.close();
    EXPECT_EQ(survivor->currentId(), 0u);
    survivor.reset();  // unlinks nothing that is gone
}

// ---------------------------------------------------------------------------------------------
// Cursors: arrays of the record buffer

TEST(Cursor, FetchedArraysCannotWriteTheStoredRecord) {
    CursorDb t;
    ASSERT_TRUE(t.opened);
    t.db.beginTransaction(dbDatabase::dbExclusiveLock);
    Model target;
    oid_t targetId = t.insert(target);
    Model m;
    m.refs = {targetId, targetId, targetId};
    m.bytes = {1, 2, 3, 4, 5, 6, 7, 8};
    oid_t id = t.insert(m);
    t.db.commit();

    Rec buffer{};
    dbAnyCursor c(*t.table, dbAnyCursor::dbCursorForUpdate, &buffer);
    c.at(dbReference<Rec>(id));
    ASSERT_EQ(buffer.refs.length(), 3u);
    ASSERT_EQ(buffer.bytes.length(), 8u);
    EXPECT_TRUE(buffer.refs.owned());
    EXPECT_TRUE(buffer.bytes.owned());
    const char* row = t.db.getRecord(id);
    // The record header's size gives the end of the stored record, so [row, rowEnd) spans all its
    // bytes.
    const char* rowEnd = row + reinterpret_cast<const dbRecordHeader*>(row)->size;
    for (const void* p : {static_cast<const void*>(buffer.refs.base()),
                          static_cast<const void*>(buffer.bytes.base())}) {
        EXPECT_FALSE(p >= static_cast<const void*>(row) && p < static_cast<const void*>(rowEnd));
    }

    buffer.refs[1] = dbReference<Rec>(id);
    buffer.bytes[0] = 99;
    dbAnyCursor reader(*t.table, dbAnyCursor::dbCursorViewOnly, nullptr);
    Rec check{};
    dbAnyCursor checker(*t.table, dbAnyCursor::dbCursorViewOnly, &check);
    checker.at(dbReference<Rec>(id));
    EXPECT_EQ(check.refs[1].objectId(), targetId);  // the stored record is as it was
    EXPECT_EQ(check.bytes[0], 1);

    c.update();  // the write goes through the transaction
    checker.at(dbReference<Rec>(id));
    EXPECT_EQ(check.refs[1].objectId(), id);
    EXPECT_EQ(check.bytes[0], 99);
    t.db.rollback();

    checker.at(dbReference<Rec>(id));
    EXPECT_EQ(check.refs[1].objectId(), targetId);
    EXPECT_EQ(check.bytes[0], 1);
    t.db.commit();
}

// A cursor moved from record to record keeps the array buffer it owns while it is large
// enough, and every record still reads exactly its own elements, never a longer record's.
TEST(Cursor, FetchingRecordAfterRecordReadsEachRecordsArraysExactly) {
    CursorDb t;
    ASSERT_TRUE(t.opened);
    t.db.beginTransaction(dbDatabase::dbExclusiveLock);
    const std::vector<std::vector<signed char>> byteLists = {
        {1, 2, 3, 4, 5}, {9}, {}, {7, 7, 7, 7, 7, 7, 7}};
    std::vector<oid_t> ids;
    for (size_t i = 0; i < byteLists.size(); i++) {
        Model m;
        m.bytes = byteLists[i];
        for (oid_t id : ids) m.refs.push_back(id);  // 0, 1, 2, 3 references
        ids.push_back(t.insert(m));
    }
    t.db.commit();

    Rec buffer{};
    dbAnyCursor c(*t.table, dbAnyCursor::dbCursorViewOnly, &buffer);
    for (size_t i = 0; i < ids.size(); i++) {
        c.at(dbReference<Rec>(ids[i]));
        ASSERT_EQ(buffer.bytes.length(), byteLists[i].size());
        for (size_t k = 0; k < byteLists[i].size(); k++) {
            EXPECT_EQ(buffer.bytes[k], byteLists[i][k]);
        }
        ASSERT_EQ(buffer.refs.length(), i);
        for (size_t k = 0; k < i; k++) EXPECT_EQ(buffer.refs[k].objectId(), ids[k]);
    }
    const void* owned = buffer.bytes.base();
    // After the 7-byte array, the owned storage is large enough for one byte, so the base stays
    // the same and only the length shrinks to 1.
    c.at(dbReference<Rec>(ids[1]));  // 1 byte after 7: the same buffer
    EXPECT_EQ(buffer.bytes.base(), owned);
    EXPECT_EQ(buffer.bytes.length(), 1u);
    EXPECT_EQ(buffer.bytes[0], 9);
    t.db.commit();
}

// ---------------------------------------------------------------------------------------------
// Cursors: what the searches use

TEST(Cursor, EvaluatesASearchConditionOnItsTable) {
    // Every name r0 to r3 matches 'r%', so key >= 2 alone decides: the result is false for the
    // first two records and true for the last two. conditionHolds is reached through the cursor's
    // dbSearchSink interface.
    CursorDb t;
    ASSERT_TRUE(t.opened);
    std::vector<oid_t> ids = t.insertSequence(4);
    dbQueryCompiler compiler;
    dbQuery q("key >= 2 and name like 'r%'");
    ASSERT_TRUE(compiler.compileQuery(t.table.get(), q)) << compiler.lastErrorMessage;
    dbAnyCursor c(*t.table, dbAnyCursor::dbCursorViewOnly, nullptr);
    c.select();
    dbSearchSink& sink = c;
    std::vector<bool> holds;
    for (oid_t id : ids) holds.push_back(sink.conditionHolds(q.tree, id));
    EXPECT_EQ(holds, (std::vector<bool>{false, false, true, true}));
    t.db.commit();
}

TEST(Cursor, LimitAndDuplicateCheck) {
    CursorDb t;
    ASSERT_TRUE(t.opened);
    std::vector<oid_t> ids = t.insertSequence(3);
    dbAnyCursor c(*t.table, dbAnyCursor::dbCursorForUpdate, nullptr);
    c.reset();
    c.beginSelect();
    // With limit 1, the first add already reaches the limit and returns false, and every later add
    // is refused; the row count stays at 1.
    c.setLimit(1);
    EXPECT_FALSE(c.add(ids[0]));  // reaches the limit
    EXPECT_TRUE(c.isLimitReached());
    EXPECT_FALSE(c.add(ids[1]));
    EXPECT_EQ(c.rowCount(), 1u);
    c.checkForDuplicates();  // a limit below 2 needs no check
    EXPECT_FALSE(c.eliminateDuplicates);

    // With the default limit restored and duplicate checking on, a second add of the same id still
    // returns true but is not counted again.
    c.setLimit(dbAnyCursor::defaultLimit);
    c.reset();
    c.beginSelect();
    c.checkForDuplicates();
    EXPECT_TRUE(c.eliminateDuplicates);
    EXPECT_TRUE(c.add(ids[0]));
    EXPECT_TRUE(c.add(ids[0]));  // counted once
    EXPECT_TRUE(c.add(ids[1]));
    EXPECT_EQ(c.rowCount(), 2u);
    EXPECT_TRUE(c.isMarked(ids[1]));
    EXPECT_FALSE(c.isMarked(ids[2]));
    // A record inserted after the bitmap was sized, with an id past it.
    oid_t late = 0;
    // The bitmap holds 32 ids per unit of bitmapSize, so this allocates ids until one lies past
    // it. For example, with a bitmapSize of 4 the loop stops at the first id of 128 or more.
    // Adding that id must mark it, and adding it again must not count it twice.
    while ((late = t.db.allocateId()) / 32 < c.bitmapSize) {
    }
    EXPECT_FALSE(c.isMarked(late));
    EXPECT_TRUE(c.add(late));
    EXPECT_TRUE(c.isMarked(late));
    EXPECT_TRUE(c.add(late));
    EXPECT_EQ(c.rowCount(), 3u);
    // A new select keeps the bitmap but clears it when duplicate checking starts again.
    c.reset();
    c.beginSelect();
    c.checkForDuplicates();
    EXPECT_FALSE(c.isMarked(ids[0]));
    t.db.rollback();
}

}  // namespace
