// Tests of the select driver (engine layer).
//
// A small shop-like fixture, items with groups, holds fields of every indexable kind with hash
// indexes, T-trees, both or none, references with and without inverse references, and a date.
// For a table of queries the rows each select finds equal those a forced scan finds (in ORDER
// BY order when there is one), and the path the select took (hash, T-tree, ordered walk, scan,
// with or without a sort) is the one the driver should choose. Further: the parallel scan
// against the sequential one, START FROM ... FOLLOW BY against a walk of the model, a query
// that does not compile, and user text bound as a parameter.
#include "select.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <list>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "cursor.h"
#include "database.h"
#include "datetime.h"
#include "query.h"
#include "selection.h"
#include "testutil.h"
#include "typed.h"

using namespace dbFormat;
using korvelTest::TempDbFolder;

namespace {

struct SelGroup;

struct SelItem {
    char* code;                      // hash index
    char* name;                      // T-tree
    int32_t qty;                     // both
    int16_t grp;                     // hash index
    int8_t tiny;                     // T-tree
    int64_t big;                     // T-tree
    float price;                     // T-tree
    double amount;                   // hash index
    char* note;                      // none
    bool flag;                       // hash index (a boolean never uses it)
    char raw[4];                     // T-tree
    zenkaTDateTime date;             // T-tree on its stamp
    dbReference<SelGroup> owner;     // hash index, inverse SelGroup.items
    dbReference<SelGroup> supplier;  // T-tree, no inverse
    dbReference<SelItem> next;       // none
};

struct SelGroup {
    char* name;                           // T-tree
    int32_t code;                         // hash index
    dbArray<dbReference<SelItem>> items;  // inverse SelItem.owner
    dbReference<SelGroup> parent;         // inverse children
    dbArray<dbReference<SelGroup>> children;
};

// The descriptors are made for each test and destroyed after it, so that the other engine
// tests never bind these tables; their addresses are known before either is made, so that the
// two tables can refer to each other.
union TableSlot {
    TableSlot() {}
    ~TableSlot() {}
    dbTableDescriptor table;
};
TableSlot itemSlot;
TableSlot groupSlot;

}  // namespace

template <>
struct dbTableOf<SelItem> {
    static dbTableDescriptor* descriptor() { return &itemSlot.table; }
};
template <>
struct dbTableOf<SelGroup> {
    static dbTableDescriptor* descriptor() { return &groupSlot.table; }
};

namespace {

dbFieldDescriptor* describeItem() {
    auto* raw = new dbFieldDescriptor("raw", offsetof(SelItem, raw), 4, dbIndexed);
    return dbFieldRing(
        {DB_FIELD(SelItem, code, dbHashed), DB_FIELD(SelItem, name, dbIndexed),
         DB_FIELD(SelItem, qty, dbHashed | dbIndexed), DB_FIELD(SelItem, grp, dbHashed),
         DB_FIELD(SelItem, tiny, dbIndexed), DB_FIELD(SelItem, big, dbIndexed),
         DB_FIELD(SelItem, price, dbIndexed), DB_FIELD(SelItem, amount, dbHashed),
         DB_FIELD(SelItem, note), DB_FIELD(SelItem, flag, dbHashed), describeRawField(raw),
         DB_FIELD(SelItem, date, dbIndexed), DB_FIELD(SelItem, owner, dbHashed, "items"),
         DB_FIELD(SelItem, supplier, dbIndexed), DB_FIELD(SelItem, next)});
}

dbFieldDescriptor* describeGroup() {
    return dbFieldRing({DB_FIELD(SelGroup, name, dbIndexed), DB_FIELD(SelGroup, code, dbHashed),
                        DB_FIELD(SelGroup, items, 0, "owner"),
                        DB_FIELD(SelGroup, parent, 0, "children"),
                        DB_FIELD(SelGroup, children, 0, "parent")});
}

// clang-format off
const char* const itemNames[] = {
    "ab", "abc", "abd", "ab%c", "a%b", "a_b", "b", "ba", "中文", "中文名", "z\xFF",
    "z\xFF\xFF\xFF\xFF\xFFq", "z\xFF\xFF", "zz", "", "\xFF\xFFx", "\xFF\xFF", "ABC", "a!b",
};
// clang-format on
constexpr int nNames = sizeof itemNames / sizeof itemNames[0];

// A database of the test's own with the two tables; groups g0, g1, g2, g3 and h4 (g0 its own
// parent, g1 and g3 children of g0, g2 of g1, h4 of g3) and n items, item i's next being item
// i + 1.
class ShopDb {
  public:
    explicit ShopDb(int threads) : db(dbDatabase::dbAllAccess, 1048576, 4194304, 65536, threads) {
        new (&groupSlot.table)
            dbTableDescriptor("SelGroup", nullptr, sizeof(SelGroup), describeGroup);
        new (&itemSlot.table) dbTableDescriptor("SelItem", nullptr, sizeof(SelItem), describeItem);
        opened = db.open(tmp.dbName(), tmp.file().c_str());
    }
    ~ShopDb() {
        if (db.isOpen()) {
            dbDatabaseThreadContext* ctx = db.getThreadContext();
            if (ctx != nullptr && (ctx->holdsExclusiveLock || ctx->holdsSharedLock)) db.rollback();
            db.close();
        }
        itemSlot.table.~dbTableDescriptor();
        groupSlot.table.~dbTableDescriptor();
    }
    ShopDb(const ShopDb&) = delete;
    ShopDb& operator=(const ShopDb&) = delete;

    oid_t insertGroup(const char* name, int32_t code, oid_t parent) {
        SelGroup g{};
        std::string text = name;
        g.name = text.data();
        g.code = code;
        g.parent = parent;
        dbAnyReference ref;
        db.insertRecord(&groupSlot.table, &ref, &g);
        return ref.objectId();
    }

    // Item i's fields as a function of i.
    oid_t insertItem(int i, oid_t next) {
        SelItem r{};
        std::string code = "c" + std::to_string(i % 40);
        std::string name = itemNames[i % nNames];
        std::string note = "n" + std::to_string(i % 3);
        r.code = code.data();
        r.name = name.data();
        r.note = note.data();
        r.qty = (i * 7) % 13 - 3;
        r.grp = int16_t(i % 4);
        r.tiny = int8_t((i * 37) % 200 - 100);
        r.big = int64_t(i % 9) * 3000000000LL - 10000000000LL;
        r.price = float(i % 6) * 0.5f + (i % 4 == 1 ? 0.1f : 0.0f);
        r.amount = i % 11 == 0 ? -0.0 : (i % 5) * 1.25;
        r.flag = i % 2 != 0;
        const char raw[4] = {char(i % 3), 0, 1, 2};
        std::memcpy(r.raw, raw, 4);
        r.date = dbEncodeDate(2024, 1 + i % 12, 1 + i % 28) + (i % 24) / 24.0;
        // Never null: a scan that follows a null reference is an error.
        r.owner = groups[i % 5];
        r.supplier = groups[(i + 1) % 5];
        r.next = next;
        dbAnyReference ref;
        db.insertRecord(&itemSlot.table, &ref, &r);
        return ref.objectId();
    }

    // The groups and items 0..n-1, committed. Items are inserted from the last one, so the
    // row chain runs from item n-1 to item 0.
    void fill(int n) {
        db.beginTransaction(dbDatabase::dbExclusiveLock);
        oid_t g0 = insertGroup("g0", 0, 0);
        SelGroup self{};
        std::string text = "g0";
        self.name = text.data();
        self.parent = g0;
        db.updateRecord(g0, &groupSlot.table, &self);
        oid_t g1 = insertGroup("g1", 10, g0);
        oid_t g3 = insertGroup("g3", 30, g0);
        groups = {g0, g1, insertGroup("g2", 20, g1), g3, insertGroup("h4", 40, g3)};
        items.assign(size_t(n), 0);
        oid_t next = 0;
        for (int i = n - 1; i >= 0; i--) next = items[size_t(i)] = insertItem(i, next);
        db.commit();
    }

    TempDbFolder tmp;
    dbDatabase db;
    bool opened = false;
    std::vector<oid_t> groups;
    std::vector<oid_t> items;
};

// Parameters the queries bind, by name.
struct Params {
    int8_t i1 = 5;
    int16_t i2 = -3;
    int32_t i4 = 5;
    int64_t i8 = 300;
    int64_t big = 2000000000LL;
    float r4 = 1.5f;
    double r8 = 0.1;
    double zero = 0.0;
    char s[32] = "c3";
    const char* sp = "c7";
    const char* nullText = nullptr;
    char pattern[16] = "ab%";
    char raw[4] = {1, 0, 1, 2};
    char raw2[4] = {2, 0, 1, 2};
    double from = 0;
    double to = 0;
    oid_t group = 0;
    oid_t item = 0;
    oid_t noItem = 0;
    dbArray<dbReference<SelItem>> someItems;

    struct Binding {
        int type;
        const void* address;
        dbTableDescriptor* table;
    };
    std::map<std::string, Binding> bindings() {
        using E = dbQueryElement;
        dbTableDescriptor* items = &itemSlot.table;
        return {{"i1", {E::qVarInt1, &i1, nullptr}},
                {"i2", {E::qVarInt2, &i2, nullptr}},
                {"i4", {E::qVarInt4, &i4, nullptr}},
                {"i8", {E::qVarInt8, &i8, nullptr}},
                {"big", {E::qVarInt8, &big, nullptr}},
                {"r4", {E::qVarReal4, &r4, nullptr}},
                {"r8", {E::qVarReal8, &r8, nullptr}},
                {"zero", {E::qVarReal8, &zero, nullptr}},
                {"s", {E::qVarString, s, nullptr}},
                {"sp", {E::qVarStringPtr, &sp, nullptr}},
                {"nullText", {E::qVarStringPtr, &nullText, nullptr}},
                {"pattern", {E::qVarString, pattern, nullptr}},
                {"raw", {E::qVarRawData, raw, nullptr}},
                {"raw2", {E::qVarRawData, raw2, nullptr}},
                {"from", {E::qVarReal8, &from, nullptr}},
                {"to", {E::qVarReal8, &to, nullptr}},
                {"group", {E::qVarReference, &group, &groupSlot.table}},
                {"item", {E::qVarReference, &item, items}},
                {"noItem", {E::qVarReference, &noItem, items}},
                {"someItems", {E::qVarArrayOfRef, &someItems, items}}};
    }
};

// A query from text in which {name} binds the parameter of that name. The texts live as long
// as the query.
class BuiltQuery {
  public:
    BuiltQuery(const std::string& text, Params& params) {
        auto bindings = params.bindings();
        size_t pos = 0;
        while (pos < text.size()) {
            size_t open = text.find('{', pos);
            if (open != pos) {
                pieces.push_back(text.substr(pos, open - pos));
                query.append(dbQueryElement::qExpression, pieces.back().c_str());
            }
            if (open == std::string::npos) break;
            size_t close = text.find('}', open);
            const Params::Binding& b = bindings.at(text.substr(open + 1, close - open - 1));
            query.append(b.type, b.address, b.table);
            pos = close + 1;
        }
    }
    std::list<std::string> pieces;
    dbQuery query;
};

// How the last select went, in short: "all", "current", "walk", "follow", "parallel", or the
// index searches ("hash", "tree", "hash*2", "hash+tree", "inverse tree") and "scan", joined by
// '+', then " sorted" or " reversed".
std::string pathOfLastSelect() {
    const dbSelectTrace& t = dbLastSelectTrace();
    std::string s;
    auto count = [&s](const char* what, int n) {
        if (n == 0) return;
        if (!s.empty()) s += '+';
        s += what;
        if (n > 1) s += "*" + std::to_string(n);
    };
    switch (t.path) {
        case dbSelectPath::none:
            return "none";
        case dbSelectPath::allRecords:
            return "all";
        case dbSelectPath::currentId:
            return "current";
        case dbSelectPath::orderedWalk:
            s = "walk";
            break;
        case dbSelectPath::followBy:
            s = "follow";
            break;
        case dbSelectPath::parallelScan:
            s = "parallel";
            break;
        case dbSelectPath::index:
        case dbSelectPath::scan:
            count("hash", t.hashSearches);
            count("tree", t.treeSearches);
            if (t.path == dbSelectPath::scan) count("scan", 1);
            if (t.inverse) s = "inverse " + s;
            break;
    }
    if (t.sorted) s += " sorted";
    if (t.reversed) s += " reversed";
    return s;
}

struct Outcome {
    std::vector<oid_t> rows;
    std::string path;
};

Outcome runSelect(dbTableDescriptor& table, dbQuery& query, bool scan, void* paramBase = nullptr,
                  uint32_t limit = dbAnyCursor::defaultLimit) {
    dbAnyCursor cursor(table, dbAnyCursor::dbCursorViewOnly, nullptr);
    cursor.setLimit(limit);
    struct ForceScan {
        explicit ForceScan(bool on) { dbSetForceScan(on); }
        ~ForceScan() { dbSetForceScan(false); }
    } force(scan);
    Outcome out;
    int n = cursor.select(query, paramBase);
    out.path = pathOfLastSelect();
    if (cursor.first()) {
        do {
            out.rows.push_back(cursor.currentId());
        } while (cursor.next());
    }
    EXPECT_EQ(size_t(n), out.rows.size());
    return out;
}

std::vector<oid_t> sorted(std::vector<oid_t> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// The rows are in the query's ORDER BY order.
bool inOrder(dbDatabase& db, const dbQuery& query, const std::vector<oid_t>& rows,
             const void* paramBase = nullptr) {
    for (size_t k = 1; k < rows.size(); k++) {
        if (compareRecords(&db, db.getRecord(rows[k - 1]), rows[k - 1], db.getRecord(rows[k]),
                           rows[k], query.order, static_cast<const char*>(paramBase)) > 0) {
            return false;
        }
    }
    return true;
}

struct QueryCase {
    const char* text;
    const char* path;  // pathOfLastSelect() of the select without a forced scan
    bool empty = false;
};

// Runs each query with the driver's choice and with a forced scan: same rows, the expected
// path, and ORDER BY order.
void checkCases(ShopDb& t, dbTableDescriptor& table, Params& params,
                const std::vector<QueryCase>& cases) {
    for (const QueryCase& c : cases) {
        BuiltQuery q(c.text, params);
        Outcome chosen = runSelect(table, q.query, false);
        Outcome scanned = runSelect(table, q.query, true);
        EXPECT_EQ(chosen.path, c.path) << c.text;
        EXPECT_EQ(scanned.path.substr(0, 4), std::string(c.path) == "all" ? "all" : "scan")
            << c.text;
        EXPECT_EQ(sorted(chosen.rows), sorted(scanned.rows)) << c.text;
        EXPECT_EQ(chosen.rows.empty(), c.empty) << c.text;
        if (q.query.order != nullptr) {
            EXPECT_TRUE(inOrder(t.db, q.query, chosen.rows)) << c.text;
            EXPECT_TRUE(inOrder(t.db, q.query, scanned.rows)) << c.text;
        }
        dbAnyCursor counter(table, dbAnyCursor::dbCursorViewOnly, nullptr);
        EXPECT_EQ(size_t(counter.count(q.query)), chosen.rows.size()) << c.text << ": count";
        EXPECT_EQ(counter.rowCount(), 0u) << c.text << ": the count kept rows";
        std::vector<oid_t> ids = sorted(chosen.rows);
        EXPECT_TRUE(std::adjacent_find(ids.begin(), ids.end()) == ids.end())
            << c.text << ": a record selected twice";
    }
}

TEST(Select, IndexPathsFindWhatAScanFinds) {
    ShopDb t(1);
    ASSERT_TRUE(t.opened);
    t.fill(120);
    Params p;
    p.group = t.groups[1];
    p.item = t.items[17];
    p.from = dbEncodeDate(2024, 3, 1);
    p.to = dbEncodeDate(2024, 6, 30);

    const std::vector<QueryCase> itemCases = {
        // no condition
        {"", "all"},
        {"true", "all"},
        // equality: the hash index when the field has one, else the T-tree
        {"code = 'c3'", "hash"},
        {"code = {s}", "hash"},
        {"code = {sp}", "hash"},
        {"name = 'abc'", "tree"},
        {"name = {nullText}", "tree"},
        {"qty = 4", "hash"},
        {"grp = 2", "hash"},
        {"amount = 1.25", "hash"},
        {"amount = {zero}", "hash"},  // +0 and -0
        {"price = {r4}", "tree"},
        {"price = {r8}", "tree", true},  // 0.1 is no real4
        {"raw = {raw}", "tree"},
        {"owner = {group}", "hash"},
        {"supplier = {group}", "tree"},
        {"current = {item}", "current"},
        {"current = {noItem}", "current", true},
        // parameters of every integer width, keys the field cannot hold
        {"qty = {i1}", "hash"},
        {"qty = {i2}", "hash"},
        {"qty = {i4}", "hash"},
        {"tiny = {i8}", "tree", true},
        {"tiny < {i8}", "tree"},
        {"big >= {big}", "tree"},
        {"big = -7000000000", "tree"},
        // ranges
        {"qty > 3", "tree"},
        {"qty >= 3", "tree"},
        {"qty < 0", "tree"},
        {"qty <= 0", "tree"},
        {"price > {r8}", "tree"},
        {"qty between 5 and 5", "hash"},
        {"qty between 3 and 6", "tree"},
        {"grp between 1 and 1", "hash"},
        {"grp between 1 and 2", "scan"},
        {"grp > 1", "scan"},
        {"name between 'ab' and 'b'", "tree"},
        {"raw between {raw} and {raw2}", "tree"},
        {"date.stamp between {from} and {to}", "tree"},
        {"date.stamp >= {from} and date.month = 3", "tree"},
        // like
        {"name like 'ab'", "tree"},
        {"code like 'c3'", "hash"},
        {"name like 'ab%'", "tree"},
        {"name like {pattern}", "tree"},
        {"name like 'ab%d'", "tree"},
        {"name like 'a%'", "tree"},
        {"name like '%'", "tree"},
        {"name like '%b%'", "scan"},
        {"name like '_b'", "scan"},
        {"name like '_'", "scan"},
        {"name like 'a!%%' escape '!'", "tree"},
        {"name like '中文%'", "tree"},
        {"name like 'z\xFF%'", "tree"},
        {"name like '\xFF\xFF%'", "tree"},
        {"code like 'c1%'", "scan"},
        {"name not like 'ab%'", "scan"},
        // conjunctions: only the left operand is tried
        {"qty = 5 and grp = 2", "hash"},
        {"grp = 2 and qty > 3", "hash"},
        {"qty > 3 and qty < 8", "tree"},
        {"note = 'n1' and qty = 5", "scan"},
        {"name like 'ab%' and qty > 0", "tree"},
        {"name like 'a%c' and qty > 0", "tree"},
        // disjunctions
        {"qty = 5 or code = 'c7'", "hash*2"},
        {"qty = 5 or qty = 5", "hash*2"},
        {"qty < 0 or qty between 2 and 4 or name = 'b'", "tree*3"},
        {"qty = 5 or note = 'n1'", "hash+scan"},
        {"qty = 5 or note = 'n1' or code = 'c1'", "hash+scan"},
        {"note = 'n1' or qty = 5", "scan"},
        // what no index serves
        {"qty <> 5", "scan"},
        {"qty + 1 = 6", "scan"},
        {"qty = grp", "scan"},
        {"6 = qty", "scan"},
        {"flag = true", "scan"},
        {"date.year = 2024", "scan"},
        {"next = {item}", "scan"},
        // through references: inverse references, or the indexed reference field
        {"owner.name = 'g1'", "inverse tree"},
        {"owner.code = 20", "inverse hash"},
        {"owner.name like 'g%' and qty > 2", "inverse tree"},
        {"supplier.name = 'g1'", "tree*2"},
        {"supplier.code = 10", "hash+tree"},
        {"supplier.name like 'g%'", "tree*5"},
        // ORDER BY
        {"order by name", "walk"},
        {"order by name desc", "walk"},
        {"order by date.stamp", "walk"},
        {"order by big desc", "walk"},
        {"note <> 'n1' order by name desc", "walk"},
        {"order by note", "scan sorted"},
        {"order by qty, name", "scan sorted"},
        {"order by qty desc, note, amount desc", "scan sorted"},
        {"qty > 2 order by qty", "tree"},
        {"qty > 2 order by qty desc", "tree reversed"},
        {"qty > 2 order by name", "tree sorted"},
        {"qty >= 2 order by qty, name", "tree sorted"},
        {"qty = 4 and grp = 1 order by qty", "hash"},
        {"name like 'ab%' order by name desc", "tree reversed"},
        {"date.stamp between {from} and {to} order by date.stamp desc", "tree reversed"},
        {"qty = 5 or code = 'c7' order by qty", "hash*2 sorted"},
        {"qty = 5 or note = 'n1' order by name", "hash+scan sorted"},
        {"owner.name = 'g1' order by name", "inverse tree sorted"},
        // the reference field's index delivers the referenced names' order, not its own
        {"supplier.name like 'g%' order by supplier", "tree*5 sorted"},
    };
    checkCases(t, itemSlot.table, p, itemCases);

    const std::vector<QueryCase> groupCases = {
        {"exists i: (items[i].code = 'c3')", "inverse hash"},
        {"exists i: (items[i].owner.name = 'g2')", "inverse tree"},
        {"exists i: (children[i].name = 'g1')", "inverse tree"},
        // g0 is its own parent: a self-reference has no inverse entry
        {"parent.name = 'g0'", "inverse tree"},
        {"items[0].code = 'c36'", "scan"},  // an index, not a variable
    };
    checkCases(t, groupSlot.table, p, groupCases);

    // Parameters bound by offset and read at the select's parameter base.
    Params based;
    based.i4 = 7;
    dbQuery byOffset("qty = ");
    byOffset.append(dbQueryElement::qVarInt4, reinterpret_cast<const void*>(offsetof(Params, i4)));
    Outcome fromBase = runSelect(itemSlot.table, byOffset, false, &based);
    EXPECT_EQ(fromBase.path, "hash");
    p.i4 = 7;
    BuiltQuery direct("qty = {i4}", p);
    Outcome absolute = runSelect(itemSlot.table, direct.query, false);
    EXPECT_FALSE(absolute.rows.empty());
    EXPECT_EQ(sorted(fromBase.rows), sorted(absolute.rows));
}

// A limit stops an index search, an OR chain and a walk; what was found is a prefix of what
// the unlimited select finds.
TEST(Select, LimitStopsEveryPath) {
    ShopDb t(1);
    ASSERT_TRUE(t.opened);
    t.fill(60);
    Params p;
    for (const char* text : {"qty > 0", "qty = 5 or qty = 6 or note = 'n1'", "order by name",
                             "note = 'n2'", "owner.name like 'g%'"}) {
        BuiltQuery q(text, p);
        Outcome all = runSelect(itemSlot.table, q.query, false);
        ASSERT_GT(all.rows.size(), 3u) << text;
        Outcome limited = runSelect(itemSlot.table, q.query, false, nullptr, 3);
        EXPECT_EQ(limited.rows, std::vector<oid_t>(all.rows.begin(), all.rows.begin() + 3)) << text;
    }
}

// The parallel scan: at the threshold with more than one thread, the same rows as the
// sequential scan, sorted shares merged; never below the threshold, with one thread, or with
// a lowered limit; an error in a share reaches the caller after every share has ended.
TEST(Select, ParallelScanFindsWhatTheSequentialScanFinds) {
    ShopDb t(4);
    ASSERT_TRUE(t.opened);
    EXPECT_EQ(t.db.parThreads, 4);
    t.fill(int(dbParallelScanThreshold) - 1);
    Params p;
    BuiltQuery all("note <> 'n1'", p);
    EXPECT_EQ(runSelect(itemSlot.table, all.query, true).path, "scan");
    EXPECT_EQ(t.db.threadPool.workerCount(), 0u);

    t.db.beginTransaction(dbDatabase::dbExclusiveLock);
    t.items.push_back(t.insertItem(int(dbParallelScanThreshold) - 1, 0));
    t.db.commit();

    for (const char* text :
         {"note <> 'n1'", "qty > 2 and name like 'a%'", "order by grp",
          "qty < 5 order by qty desc, name", "order by date.stamp desc", "code = 'none'"}) {
        BuiltQuery q(text, p);
        t.db.parThreads = 4;
        Outcome parallel = runSelect(itemSlot.table, q.query, true);
        EXPECT_EQ(parallel.path, q.query.order != nullptr ? "parallel sorted" : "parallel") << text;
        t.db.parThreads = 1;
        Outcome sequential = runSelect(itemSlot.table, q.query, true);
        EXPECT_EQ(sequential.path.substr(0, 4), "scan") << text;
        EXPECT_EQ(sorted(parallel.rows), sorted(sequential.rows)) << text;
        if (q.query.order != nullptr) {
            EXPECT_TRUE(inOrder(t.db, q.query, parallel.rows)) << text;
        }
    }
    EXPECT_EQ(t.db.threadPool.workerCount(), 3u);
    t.db.parThreads = 4;

    // Equal keys come out in share order: share k holds rows k, k + 4, ... of the row chain,
    // so within one grp the ids follow the shares' interleaving.
    {
        BuiltQuery q("order by grp", p);
        Outcome merged = runSelect(itemSlot.table, q.query, true);
        std::vector<oid_t> chain;
        dbAnyCursor walk(itemSlot.table, dbAnyCursor::dbCursorViewOnly, nullptr);
        walk.select();
        do {
            chain.push_back(walk.currentId());
        } while (walk.next());
        std::vector<oid_t> expected;
        for (int grp = 0; grp < 4; grp++) {
            for (size_t share = 0; share < 4; share++) {
                for (size_t k = share; k < chain.size(); k += 4) {
                    SelItem r{};
                    fetchRecord(itemSlot.table.columns, &r, t.db.getRecord(chain[k]));
                    if (r.grp == grp) expected.push_back(chain[k]);
                }
            }
        }
        EXPECT_EQ(merged.rows, expected);
    }

    BuiltQuery limited("note <> 'n1'", p);
    EXPECT_EQ(runSelect(itemSlot.table, limited.query, true, nullptr, 1999999999).path, "scan");

    // Division by zero in every share: class 2 is thrown, the pool stays usable.
    BuiltQuery failing("qty / (grp - grp) = 1", p);
    testing::internal::CaptureStderr();
    EXPECT_THROW(runSelect(itemSlot.table, failing.query, true), dbException);
    testing::internal::GetCapturedStderr();
    Outcome after = runSelect(itemSlot.table, all.query, true);
    EXPECT_EQ(after.path, "parallel");
    EXPECT_FALSE(after.rows.empty());
}

TEST(Select, OneThreadNeverStartsAWorker) {
    ShopDb t(1);
    ASSERT_TRUE(t.opened);
    t.fill(int(dbParallelScanThreshold) + 10);
    Params p;
    BuiltQuery q("note <> 'n1' order by name", p);
    EXPECT_EQ(runSelect(itemSlot.table, q.query, true).path, "scan sorted");
    EXPECT_EQ(t.db.threadPool.workerCount(), 0u);
}

// START FROM ... FOLLOW BY against the model: item i's next is item i + 1; g2's parent is g1,
// g1's is g0, g0's is g0 itself.
TEST(Select, FollowByWalksReferencesOnceEach) {
    ShopDb t(1);
    ASSERT_TRUE(t.opened);
    const int n = 30;
    t.fill(n);
    Params p;
    p.item = t.items[10];
    p.someItems.append(t.items[25]);
    p.someItems.append(0);
    p.someItems.append(t.items[20]);
    p.group = t.groups[2];
    auto itemsFrom = [&t](std::initializer_list<std::pair<int, int>> runs) {
        std::vector<oid_t> ids;
        for (auto [from, to] : runs) {
            for (int i = from; i < to; i++) ids.push_back(t.items[size_t(i)]);
        }
        return ids;
    };
    struct FollowCase {
        const char* text;
        dbTableDescriptor* table;
        std::vector<oid_t> expected;
    } cases[] = {
        // item 0 is the last row (the items were inserted from the last one)
        {"start from last follow by next", &itemSlot.table, itemsFrom({{0, n}})},
        {"start from first follow by next", &itemSlot.table, itemsFrom({{n - 1, n}})},
        {"start from {item} follow by next", &itemSlot.table, itemsFrom({{10, n}})},
        {"start from {item}", &itemSlot.table, itemsFrom({{10, 11}})},
        {"start from {someItems} follow by next", &itemSlot.table, itemsFrom({{25, n}, {20, 25}})},
        {"start from {group} follow by parent",
         &groupSlot.table,
         {t.groups[2], t.groups[1], t.groups[0]}},
        {"start from first follow by children",
         &groupSlot.table,
         {t.groups[0], t.groups[1], t.groups[2], t.groups[3], t.groups[4]}},
    };
    for (const FollowCase& c : cases) {
        BuiltQuery q(c.text, p);
        Outcome o = runSelect(*c.table, q.query, false);
        EXPECT_EQ(o.path, "follow") << c.text;
        EXPECT_EQ(o.rows, c.expected) << c.text;
    }

    // A condition filters what the walk visits; it does not stop the walk.
    BuiltQuery filtered("qty > 3 start from last follow by next order by name", p);
    Outcome f = runSelect(itemSlot.table, filtered.query, false);
    EXPECT_EQ(f.path, "follow sorted");
    BuiltQuery plain("qty > 3", p);
    EXPECT_EQ(sorted(f.rows), sorted(runSelect(itemSlot.table, plain.query, true).rows));
    EXPECT_TRUE(inOrder(t.db, filtered.query, f.rows));

    // A self-reference ends the walk also for a cursor that keeps no duplicate bitmap.
    BuiltQuery none("name = 'none' start from {group} follow by parent", p);
    EXPECT_TRUE(runSelect(groupSlot.table, none.query, false, nullptr, 1).rows.empty());
}

TEST(Select, QueryThatDoesNotCompileSelectsNothing) {
    ShopDb t(1);
    ASSERT_TRUE(t.opened);
    t.fill(10);
    Params p;
    for (const char* text : {"qty = = 3", "nosuch = 1", "qty", "qty = 1 order by"}) {
        BuiltQuery q(text, p);
        testing::internal::CaptureStderr();
        Outcome o = runSelect(itemSlot.table, q.query, false);
        std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(o.rows.empty()) << text;
        EXPECT_EQ(o.path, "none") << text;
        EXPECT_NE(printed.find("in position"), std::string::npos) << text << ": " << printed;
    }
    // The cursor of a failed select is usable again.
    BuiltQuery good("qty = 4", p);
    EXPECT_FALSE(runSelect(itemSlot.table, good.query, false).rows.empty());
}

// Text bound as a string parameter is a value: quotes, OR and % in it match only records that
// hold exactly that text, through the hash index, the T-tree and a scan.
TEST(Select, UserTextInAParameterMatchesOnlyItself) {
    ShopDb t(1);
    ASSERT_TRUE(t.opened);
    const char* const texts[] = {"a' or 'x'='x", "100%", "100", "1000", "a", "x", ""};
    std::vector<oid_t> ids;
    t.db.beginTransaction(dbDatabase::dbExclusiveLock);
    for (const char* text : texts) {
        SelItem r{};
        std::string a = text, b = text, c = text;
        r.code = a.data();
        r.name = b.data();
        r.note = c.data();
        dbAnyReference ref;
        t.db.insertRecord(&itemSlot.table, &ref, &r);
        ids.push_back(ref.objectId());
    }
    t.db.commit();
    for (const char* field : {"code", "name", "note"}) {
        for (size_t k = 0; k < 2; k++) {
            std::string user = texts[k];
            dbQuery q;
            std::string condition = std::string(field) + " = ";
            q.add(condition.c_str()).add(user.c_str());
            for (bool scan : {false, true}) {
                Outcome o = runSelect(itemSlot.table, q, scan);
                EXPECT_EQ(o.rows, std::vector<oid_t>{ids[k]}) << field << " " << user;
            }
        }
    }
}

}  // namespace
