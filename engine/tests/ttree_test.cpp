// Tests of the T-tree index (engine layer).
//
// A randomized run per key type against a std::multimap model: inserts, removes, many equal
// keys, range searches with open, closed and one-sided bounds, early stops and conditions,
// walks both ways, commits and rollbacks, with the tree's shape and the whole file checked
// after every commit and rollback. Then the node-level cases of insertion and removal, searches
// with keys of another kind or width than the field, clearing and dropping, refusals, and the
// damage the shape check must notice.
//
// Rows are raw records with the key at a fixed offset (a string as a span and its bytes), as
// the record layer stores them. KORVEL_TTREE_SEED=<n> replays a randomized run; the seed is
// printed by every run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "check.h"
#include "database.h"
#include "fileformat.h"
#include "indexsearch.h"
#include "testutil.h"
#include "ttree.h"

using namespace dbFormat;

namespace {

// makeRow writes every key here and every tree call, search and check is given this same offset. A
// fixed row is therefore keyOffset plus the key's width bytes long, for example 16 + 4 = 20 for an
// int4.
constexpr int keyOffset = 16;  // after the 12-byte record header, aligned for 8-byte keys

// Ten kinds: 105,000 operations. Cheap enough to keep under the sanitizers too.
constexpr int opsPerKind = 10500;

// A database of the test's own, with an exclusive transaction open.
class TreeDb {
  public:
    // `begin` runs only when `open` succeeded, so every test asserts `opened` before touching the
    // database.
    TreeDb() : db(dbDatabase::dbAllAccess, 1048576, 4194304, 65536, 1) {
        opened = db.open(tmp.dbName(), tmp.file().c_str(), dbDatabase::waitForever, 0);
        if (opened) begin();
    }
    // Rolls back only if this thread still holds a lock. Work left uncommitted by a failed
    // assertion is then discarded before the file is closed.
    ~TreeDb() {
        if (db.isOpen()) {
            dbDatabaseThreadContext* ctx = db.getThreadContext();
            if (ctx != nullptr && (ctx->holdsExclusiveLock || ctx->holdsSharedLock)) {
                db.rollback();
            }
            db.close();
        }
    }
    TreeDb(const TreeDb&) = delete;
    TreeDb& operator=(const TreeDb&) = delete;

    // Every commit and rollback calls this again, so the tests always run inside an exclusive
    // transaction.
    void begin() { db.beginTransaction(dbDatabase::dbExclusiveLock); }

    // Commits, checks the committed file and opens the next transaction.
    dbCheckReport commit() {
        db.commit();
        dbCheckReport report = dbCheckImage(reinterpret_cast<const uint8_t*>(db.getBase()),
                                            db.getHeader()->fileSize);
        begin();
        return report;
    }
    void rollback() {
        db.rollback();
        begin();
    }

    // The free mark is set in a released id's position entry. The tests use this to prove that
    // nodes and roots were given back.
    bool isFree(oid_t id) { return (db.getPos(id) & freeIdMark) != 0; }

    korvelTest::TempDbFolder tmp;
    dbDatabase db;
    bool opened = false;
};

// Live objects of one kind (records: kind 0) among the user ids of the working state.
size_t countKind(dbDatabase& db, uint32_t kind) {
    // Walks the ids from firstUserId up to the working id count, skipping free entries and
    // comparing the kind bits. The tests use it after a drop to show that no node, root or record
    // is left.
    size_t n = 0;
    for (oid_t id = firstUserId; id < db.getWorkingIdCount(); id++) {
        offs_t e = db.getPos(id);
        if ((e & freeIdMark) == 0 && (e & kindMask) == kind) n++;
    }
    return n;
}

// Joins the problems one per line, for assertion messages.
std::string describe(const dbCheckReport& r) {
    std::string s;
    for (const std::string& p : r.problems) s += p + "\n";
    return s;
}

std::string describe(const dbTtreeCheckReport& r) {
    std::string s;
    for (const std::string& p : r.problems) s += p + "\n";
    return s;
}

// ---------------------------------------------------------------------------------------------
// Key kinds: the stored bytes of a key (its text for a string) and the model's own order.

template <class T>
std::string bytesOf(T v) {
    // Copies the value's bytes in machine order, exactly as makeRow stores them. An int32 gives 4
    // bytes and a double gives 8.
    std::string s(sizeof v, '\0');
    std::memcpy(s.data(), &v, sizeof v);
    return s;
}

template <class T>
T valueOf(const std::string& k) {
    T v;
    std::memcpy(&v, k.data(), sizeof v);
    return v;
}

template <class T>
int orderNumbers(const std::string& a, const std::string& b) {
    T x = valueOf<T>(a), y = valueOf<T>(b);
    return x < y ? -1 : y < x ? 1 : 0;
}

template <class T>
int orderReals(const std::string& a, const std::string& b) {
    T x = valueOf<T>(a), y = valueOf<T>(b);
    bool nx = std::isnan(x), ny = std::isnan(y);
    if (nx || ny) return int(nx) - int(ny);  // NaN last, equal to NaN
    return x < y ? -1 : y < x ? 1 : 0;
}

// Bytes are compared unsigned, so UTF-8 lead bytes (0x80 and up) sort after ASCII. On a common
// prefix the shorter text comes first: "a" against "ab" matches one byte, then 1 < 2 gives -1.
int orderTexts(const std::string& a, const std::string& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; i++) {
        unsigned x = uint8_t(a[i]), y = uint8_t(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// Raw keys of 6 bytes ordered as little-endian numbers, so that a tree ordering them byte by
// byte (ignoring the comparator) fails.
constexpr int rawSize = 6;

// Copies the 6 bytes into a zeroed 64-bit value, so the top two bytes are always zero.
uint64_t rawNumber(const void* p) {
    uint64_t v = 0;
    std::memcpy(&v, p, rawSize);
    return v;
}

// Passed to the tree as the comparator for raw keys. The EXPECT flags any call in which the tree
// hands over a width other than 6.
int compareRawNumbers(const void* a, const void* b, size_t size) {
    EXPECT_EQ(size, size_t(rawSize));
    uint64_t x = rawNumber(a), y = rawNumber(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

int orderRaw(const std::string& a, const std::string& b) {
    return compareRawNumbers(a.data(), b.data(), rawSize);
}

using Rng = std::mt19937_64;

// Uniform over 0..n-1; n must be at least 1.
int pick(Rng& rng, int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(rng)); }

template <class T>
T anyBits(Rng& rng) {
    T v;
    uint64_t bits = rng();
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// An integer key: an extreme, a small value (many equal keys) or any value.
template <class T>
std::string randomInteger(Rng& rng) {
    using L = std::numeric_limits<T>;
    const T extremes[] = {L::min(), L::max(), T(0), T(-1), T(L::min() + 1)};
    switch (pick(rng, 4)) {
        case 0: return bytesOf(extremes[pick(rng, 5)]);
        case 1: return bytesOf(anyBits<T>(rng));
        default: return bytesOf(T(pick(rng, 41) - 20));
    }
}

template <class T>
std::string randomReal(Rng& rng) {
    using L = std::numeric_limits<T>;
    const T specials[] = {L::infinity(), -L::infinity(), L::quiet_NaN(), T(0.0), T(-0.0),
                          T(0.1),        L::max(),       -L::max(),      L::denorm_min()};
    switch (pick(rng, 5)) {
        case 0: return bytesOf(specials[pick(rng, 9)]);
        case 1: return bytesOf(T(std::uniform_real_distribution<double>(-1e6, 1e6)(rng)));
        default: return bytesOf(T(pick(rng, 41) - 20) / T(4));
    }
}

// Zero to three pieces, so about a quarter of the texts are empty. Mixing ASCII case with
// multi-byte pieces exercises byte-wise order.
std::string randomText(Rng& rng) {
    static const char* const pieces[] = {"a",  "b",  "A",  "B",  "z",  "0",    " ",   "~",
                                         "商", "品", "收銀", "條碼", "é", "豆漿", "Zz", "ab"};
    std::string s;
    int n = pick(rng, 4);
    for (int i = 0; i < n; i++) s += pieces[pick(rng, 16)];
    return s;
}

// One third of the ids come from the fixed list and one third are any 32-bit value. The last third
// come from 0x7FFFFFF0..0x8000000F, so neighbouring ids sit on both sides of the sign bit; the
// model orders them unsigned.
std::string randomReference(Rng& rng) {
    const uint32_t ids[] = {0, 1, 8194, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};
    if (pick(rng, 3) == 0) return bytesOf(ids[pick(rng, 6)]);
    if (pick(rng, 2) == 0) return bytesOf(uint32_t(rng()));
    return bytesOf(uint32_t(0x7FFFFFF0u + uint32_t(pick(rng, 32))));  // across the sign bit
}

// Each byte is any value a third of the time and otherwise 0 or 0xFF. Many keys share bytes, and
// equal keys occur.
std::string randomRaw(Rng& rng) {
    std::string s(rawSize, '\0');
    for (char& c : s) c = char(pick(rng, 3) == 0 ? pick(rng, 256) : pick(rng, 2) * 0xFF);
    return s;
}

std::string randomBool(Rng& rng) { return std::string(1, char(pick(rng, 2))); }

// One entry drives a whole random run. `type`, `size` and `comparator` go unchanged to every tree
// call, `random` makes keys, and `order` is the model's comparison, which must agree with the
// tree's order for the answers to match.
struct KeyKind {
    const char* name;
    int type;
    int size;  // stored size in the fixed part (a string's span: 8)
    dbComparator comparator;
    std::string (*random)(Rng&);
    int (*order)(const std::string&, const std::string&);
};

// The array index is the test parameter and is added to the seed. Only the raw kind supplies a
// comparator; all others pass nullptr.
const KeyKind keyKinds[] = {
    {"bool", tpBool, 1, nullptr, randomBool, orderNumbers<uint8_t>},
    {"int1", tpInt1, 1, nullptr, randomInteger<int8_t>, orderNumbers<int8_t>},
    {"int2", tpInt2, 2, nullptr, randomInteger<int16_t>, orderNumbers<int16_t>},
    {"int4", tpInt4, 4, nullptr, randomInteger<int32_t>, orderNumbers<int32_t>},
    {"int8", tpInt8, 8, nullptr, randomInteger<int64_t>, orderNumbers<int64_t>},
    {"real4", tpReal4, 4, nullptr, randomReal<float>, orderReals<float>},
    {"real8", tpReal8, 8, nullptr, randomReal<double>, orderReals<double>},
    {"string", tpString, 8, nullptr, randomText, orderTexts},
    {"reference", tpReference, 4, nullptr, randomReference, orderNumbers<uint32_t>},
    {"raw", tpRawBinary, rawSize, compareRawNumbers, randomRaw, orderRaw},
};

// Only real kinds can hold NaN. expectedRows uses this to keep NaN out of bounded answers.
bool isNanKey(const KeyKind& k, const std::string& key) {
    if (k.type == tpReal4) return std::isnan(valueOf<float>(key));
    if (k.type == tpReal8) return std::isnan(valueOf<double>(key));
    return false;
}

// A row holding key at keyOffset: the bytes, or for a string a span and the text after it.
oid_t makeRow(dbDatabase& db, int type, int size, const std::string& key) {
    // A string row takes keyOffset, an 8-byte span, the text and its terminator: "ab" needs 16 + 8
    // + 3 = 27 bytes. Any other row takes keyOffset + size.
    uint32_t recSize = type == tpString ? uint32_t(keyOffset + 8 + key.size() + 1)
                                        : uint32_t(keyOffset + size);
    oid_t oid = db.allocateRecord(recSize);
    char* rec = db.get(oid);
    // Zeroes everything after the header, so bytes the key does not cover are zero.
    std::memset(rec + sizeof(dbRecordHeader), 0, recSize - sizeof(dbRecordHeader));
    if (type == tpString) {
        // The span's two values are the text's length with its terminator and the text's position
        // in the record, keyOffset + 8 = 24.
        dbVarying span{uint32_t(key.size() + 1), uint32_t(keyOffset + 8)};
        std::memcpy(rec + keyOffset, &span, sizeof span);
        std::memcpy(rec + keyOffset + 8, key.c_str(), key.size() + 1);
    } else {
        std::memcpy(rec + keyOffset, key.data(), size_t(size));
    }
    return oid;
}

// The search key of a model key: a text's address, or the bytes' address.
const void* searchKey(const KeyKind& k, const std::string& key) {
    // A string bound is handed over as a C string, not as a span; other kinds as their stored
    // bytes. The pointer lives only as long as the model string, which Bounds holds for the whole
    // search.
    return k.type == tpString ? static_cast<const void*>(key.c_str()) : key.data();
}

// Collects rows; stops after `limit`; a condition holds on the rows `accept` allows.
class Collector : public dbSearchSink {
  public:
    // The row that reaches the limit is still kept: with limit 3 the third call pushes, sees size
    // 3 and returns false. The walk or search then stops. With the default SIZE_MAX it never
    // stops.
    bool add(oid_t oid) override {
        rows.push_back(oid);
        return rows.size() < limit;
    }
    // Checks that the tree passes back the very token it was given, then filters with accept.
    bool conditionHolds(const dbExprNode* condition, oid_t oid) override {
        EXPECT_EQ(condition, token());
        return accept(oid);
    }
    // The condition handed to searches: only this sink interprets it.
    static const dbExprNode* token() {
        static int anything;
        return reinterpret_cast<const dbExprNode*>(&anything);
    }

    std::vector<oid_t> rows;
    size_t limit = SIZE_MAX;
    // By default every row passes.
    std::function<bool(oid_t)> accept = [](oid_t) { return true; };
};

// ---------------------------------------------------------------------------------------------
// The randomized run

struct ModelLess {
    // Turns the three-way order into the strict less that std containers need. A multimap keeps
    // equal keys in insertion order, and expectSameRows tolerates other orders among them.
    int (*order)(const std::string&, const std::string&);
    bool operator()(const std::string& a, const std::string& b) const { return order(a, b) < 0; }
};

// All three views must change together. `rows` gives answers in key order, `keys` gives a row's
// key and `live` allows uniform picking. The whole model is copied to `committed` at each commit
// and copied back at rollback.
struct Model {
    explicit Model(const KeyKind& k) : rows(ModelLess{k.order}) {}
    std::multimap<std::string, oid_t, ModelLess> rows;  // key -> row, ascending
    std::map<oid_t, std::string> keys;                  // row -> key
    std::vector<oid_t> live;                            // for picking a row at random
};

// An absent bound leaves that side open, and its inclusive flag is then ignored.
struct Bounds {
    std::optional<std::string> lower, upper;
    bool lowerInclusive = true, upperInclusive = true;
};

// Applies each random operation to the tree and the model together. At every commit and rollback
// it checks the tree's shape and item count, and on rollback also walks the tree, against the
// model.
class RandomRun {
  public:
    RandomRun(TreeDb& t, const KeyKind& k, uint64_t seed)
        : t(t), db(t.db), k(k), rng(seed), model(k), committed(k) {}

    // The empty tree is committed first, so the first rollback has a committed state to return to
    // and `committed` matches it.
    void run(int ops) {
        tree = tTreeCreate(&db);
        dbCheckReport start = t.commit();
        ASSERT_TRUE(start.ok) << describe(start);
        committed = model;
        // Stops at the first fatal failure, because an ASSERT inside a helper only returns from
        // that helper.
        for (int op = 0; op < ops && !::testing::Test::HasFatalFailure(); op++) {
            // The first half grows the tree, the second drains it. Every row inserted or
            // removed counts as one operation; runs of neighbouring keys (in and out) make
            // and free nodes at the edges of the tree's nodes, where the rotations happen.
            bool growing = op < ops / 2;
            // Out of 1000: insert below 560 while growing (220 while draining), remove below 780,
            // then search 15%, walk 3.5%, commit 2% and rollback 1.5%. Growing thus inserts 56%
            // and removes 22%; draining reverses these.
            int r = pick(rng, 1000);
            if (r < (growing ? 560 : 220)) {
                if (pick(rng, 40) == 0) {
                    // A run of n counts as n operations, and the loop's op++ adds the last one. A
                    // run of 10 moves op forward by exactly 10.
                    op += insertRun(1 + pick(rng, 150)) - 1;
                } else {
                    insertRandom();
                }
            } else if (r < 780) {
                if (pick(rng, 40) == 0) {
                    op += removeRun(1 + pick(rng, 150)) - 1;
                } else {
                    removeRandom();
                }
            } else if (r < 930) {
                searchRandom();
            } else if (r < 965) {
                // One walk in four carries a condition.
                walkAndCompare(pick(rng, 4) == 0);
            } else if (r < 985) {
                commitAndCheck();
            } else {
                rollbackAndCheck();
            }
        }
        if (::testing::Test::HasFatalFailure()) return;
        // Checks the fully grown tree once more before the summary.
        commitAndCheck();
        std::printf("  %s: %d operations, up to %zu rows in %llu nodes, height %d; %d searches, "
                    "%d walks, %d commits, %d rollbacks\n",
                    k.name, ops, maxRows, (unsigned long long)maxNodes, maxHeight, searches, walks,
                    commits, rollbacks);
        // Empty it row by row, then drop it: nothing may be left behind.
        while (!model.live.empty() && !::testing::Test::HasFatalFailure()) removeRandom();
        // With every row removed, the root must hold no node id at all.
        ASSERT_EQ(rootNode(), 0u);
        commitAndCheck();
        // Every removeRow freed its record, so after the drop no node, root or record object may
        // remain.
        tTreeDrop(&db, tree);
        dbCheckReport end = t.commit();
        ASSERT_TRUE(end.ok) << describe(end);
        EXPECT_EQ(countKind(db, kindTtreeNode), 0u);
        EXPECT_EQ(countKind(db, kindTtreeRoot), 0u);
        EXPECT_EQ(countKind(db, kindRecord), 0u);
    }

  private:
    // The root object's first oid_t is the root node's id, and 0 when the tree is empty.
    oid_t rootNode() {
        oid_t id;
        std::memcpy(&id, db.get(tree), sizeof id);
        return id;
    }

    void insertRandom() {
        std::string key;
        // One insert in three repeats a live key, which builds runs of equal keys across nodes.
        if (!model.live.empty() && pick(rng, 3) == 0) {
            key = model.keys[model.live[size_t(pick(rng, int(model.live.size())))]];
        } else {
            key = k.random(rng);
        }
        insertKey(key);
    }

    // n new keys in ascending or descending order; returns n.
    int insertRun(int n) {
        std::vector<std::string> keys;
        for (int i = 0; i < n; i++) keys.push_back(k.random(rng));
        std::sort(keys.begin(), keys.end(), ModelLess{k.order});
        if (pick(rng, 2) == 0) std::reverse(keys.begin(), keys.end());
        for (const std::string& key : keys) insertKey(key);
        return n;
    }

    // Up to n rows that are neighbours in key order; returns n.
    int removeRun(int n) {
        if (model.rows.empty()) return n;
        auto it = model.rows.begin();
        std::advance(it, pick(rng, int(model.rows.size())));
        std::vector<oid_t> rows;
        for (; it != model.rows.end() && int(rows.size()) < n; ++it) rows.push_back(it->second);
        for (oid_t row : rows) {
            // Every row in model.rows was pushed to live on insert, so the search finds it. It is
            // overwritten by the last entry and the last entry is dropped.
            auto at = std::find(model.live.begin(), model.live.end(), row);
            *at = model.live.back();
            model.live.pop_back();
            removeRow(row);
            if (::testing::Test::HasFatalFailure()) break;
        }
        return n;
    }

    // The row is written before the tree insert, because the tree reads the key from the record at
    // keyOffset.
    void insertKey(const std::string& key) {
        oid_t row = makeRow(db, k.type, k.size, key);
        tTreeInsert(&db, tree, row, k.type, k.size, k.comparator, keyOffset);
        model.rows.emplace(key, row);
        model.keys[row] = key;
        model.live.push_back(row);
    }

    // Swap-with-last removal keeps `live` dense, so picking stays uniform.
    void removeRandom() {
        if (model.live.empty()) return;
        size_t i = size_t(pick(rng, int(model.live.size())));
        oid_t row = model.live[i];
        model.live[i] = model.live.back();
        model.live.pop_back();
        removeRow(row);
    }

    // The key is copied, since keys.erase below would destroy a reference. The tree removal comes
    // before freeRecord because the tree reads the key from the row to find it.
    void removeRow(oid_t row) {
        const std::string key = model.keys[row];
        auto range = model.rows.equal_range(key);
        auto it = std::find_if(range.first, range.second, [&](auto& e) { return e.second == row; });
        ASSERT_NE(it, range.second);
        model.rows.erase(it);
        model.keys.erase(row);
        tTreeRemove(&db, tree, row, k.type, k.size, k.comparator, keyOffset);
        db.freeRecord(row);
    }

    // Seven times in ten the key is a stored one, so bounds often land exactly on keys.
    std::string someKey() {
        if (!model.live.empty() && pick(rng, 10) < 7) {
            return model.keys[model.live[size_t(pick(rng, int(model.live.size())))]];
        }
        return k.random(rng);
    }

    // Draws one of six bound shapes, random inclusive flags and sometimes a condition or a limit,
    // and runs the search. It compares the result with the model's answer.
    void searchRandom() {
        searches++;
        Bounds b;
        switch (pick(rng, 6)) {
            case 0: b.lower = someKey(); b.upper = someKey(); break;
            case 1: b.lower = someKey(); break;
            case 2: b.upper = someKey(); break;
            case 3: b.lower = b.upper = someKey(); break;  // an exact search
            case 4: break;                                // no bounds at all
            default: {                                    // ordered bounds, mostly non-empty
                std::string a = someKey(), c = someKey();
                if (k.order(a, c) > 0) std::swap(a, c);
                b.lower = a;
                b.upper = c;
            }
        }
        b.lowerInclusive = pick(rng, 2) == 0;
        b.upperInclusive = pick(rng, 2) == 0;
        // Random flags alone would leave three exact searches in four empty. Forcing both
        // inclusive half the time raises the share of matching exact searches to 1/2 + 1/2 × 1/4 =
        // 5/8.
        if (b.lower && b.upper && k.order(*b.lower, *b.upper) == 0 && pick(rng, 2) == 0) {
            b.lowerInclusive = b.upperInclusive = true;
        }

        Collector sink;
        // One search in eight filters out rows whose id is divisible by 3, and one in eight stops
        // after 1 to 20 rows.
        bool withCondition = pick(rng, 8) == 0;
        if (withCondition) sink.accept = [](oid_t oid) { return oid % 3 != 0; };
        if (pick(rng, 8) == 0) sink.limit = size_t(1 + pick(rng, 20));

        // Only the field's type is set here; keyType and keySize are left as constructed.
        dbIndexSearch s;
        s.db = &db;
        s.cursor = &sink;
        s.condition = withCondition ? Collector::token() : nullptr;
        s.type = k.type;
        s.sizeofType = k.size;
        s.comparator = k.comparator;
        s.offs = keyOffset;
        if (b.lower) s.firstKey = searchKey(k, *b.lower);
        if (b.upper) s.lastKey = searchKey(k, *b.upper);
        s.firstKeyInclusive = b.lowerInclusive;
        s.lastKeyInclusive = b.upperInclusive;
        tTreeFind(&db, tree, s);

        std::vector<oid_t> expected = expectedRows(b, sink.accept);
        // When the sink cut the answer, the tree may have chosen any rows among equal keys at the
        // cut. The check is therefore by key at each position and by membership, not by id. With
        // expected keys 3, 3, 3, 5 and limit 2, any two of the three 3-rows pass.
        if (sink.limit < expected.size()) {
            // Stopped early: the first rows of the whole answer, by key.
            ASSERT_EQ(sink.rows.size(), sink.limit);
            for (size_t i = 0; i < sink.limit; i++) {
                ASSERT_EQ(k.order(model.keys[sink.rows[i]], model.keys[expected[i]]), 0);
                ASSERT_TRUE(std::count(expected.begin(), expected.end(), sink.rows[i]));
            }
            return;
        }
        ASSERT_NO_FATAL_FAILURE(expectSameRows(sink.rows, expected, "search"));
    }

    // The model's answer to a search, in ascending key order: NaN keys match nothing.
    std::vector<oid_t> expectedRows(const Bounds& b, const std::function<bool(oid_t)>& accept) {
        std::vector<oid_t> out;
        bool bounded = b.lower || b.upper;
        if ((b.lower && isNanKey(k, *b.lower)) || (b.upper && isNanKey(k, *b.upper))) return out;
        for (const auto& [key, row] : model.rows) {
            if (bounded && isNanKey(k, key)) continue;
            if (b.lower) {
                int c = k.order(key, *b.lower);
                if (c < 0 || (c == 0 && !b.lowerInclusive)) continue;
            }
            if (b.upper) {
                int c = k.order(key, *b.upper);
                if (c > 0 || (c == 0 && !b.upperInclusive)) continue;
            }
            if (accept(row)) out.push_back(row);
        }
        return out;
    }

    // got has the rows of want, and at every position a key equal to want's.
    void expectSameRows(const std::vector<oid_t>& got, const std::vector<oid_t>& want,
                        const char* what) {
        ASSERT_EQ(got.size(), want.size()) << what;
        for (size_t i = 0; i < got.size(); i++) {
            auto key = model.keys.find(got[i]);
            ASSERT_NE(key, model.keys.end()) << what << ": row " << got[i] << " is not indexed";
            ASSERT_EQ(k.order(key->second, model.keys[want[i]]), 0)
                << what << ": key order differs at position " << i;
        }
        std::vector<oid_t> a = got, b = want;
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        ASSERT_EQ(a, b) << what;
    }

    // Both walks must finish, since the sink sets no limit. Backward reversed must equal forward
    // id for id, including the order among equal keys. A condition keeps rows with even ids.
    void walkAndCompare(bool withCondition) {
        walks++;
        Collector forward, backward;
        const dbExprNode* condition = withCondition ? Collector::token() : nullptr;
        if (withCondition) {
            forward.accept = backward.accept = [](oid_t oid) { return oid % 2 == 0; };
        }
        // True means that no sink stopped the walk.
        ASSERT_TRUE(tTreeTraverseForward(&db, tree, &forward, condition));
        ASSERT_TRUE(tTreeTraverseBackward(&db, tree, &backward, condition));
        ASSERT_NO_FATAL_FAILURE(
            expectSameRows(forward.rows, expectedRows(Bounds{}, forward.accept), "walk"));
        std::reverse(backward.rows.begin(), backward.rows.end());
        ASSERT_EQ(backward.rows, forward.rows) << "the backward walk is not the reverse";
    }

    // The check's item count must equal the model's. The maxima only feed the summary line.
    void checkTree() {
        dbTtreeCheckReport r = tTreeCheck(&db, tree, k.type, k.size, k.comparator, keyOffset);
        ASSERT_TRUE(r.ok) << describe(r);
        ASSERT_EQ(r.items, model.rows.size());
        maxRows = std::max(maxRows, size_t(r.items));
        maxNodes = std::max(maxNodes, r.nodes);
        maxHeight = std::max(maxHeight, r.height);
    }

    // The snapshot is taken only after the image check passed. The tree check then runs in the
    // newly begun transaction.
    void commitAndCheck() {
        commits++;
        dbCheckReport r = t.commit();
        ASSERT_TRUE(r.ok) << describe(r);
        committed = model;
        ASSERT_NO_FATAL_FAILURE(checkTree());
    }

    // After the rollback the model returns to the last committed snapshot. The tree's count, shape
    // and walked rows must all match it.
    void rollbackAndCheck() {
        rollbacks++;
        t.rollback();
        model = committed;
        ASSERT_NO_FATAL_FAILURE(checkTree());
        ASSERT_NO_FATAL_FAILURE(walkAndCompare(false));
    }

    TreeDb& t;
    dbDatabase& db;
    const KeyKind& k;
    Rng rng;
    Model model;
    Model committed;
    // Stays 0 until run creates the tree.
    oid_t tree = 0;
    size_t maxRows = 0;
    uint64_t maxNodes = 0;
    int maxHeight = 0;
    int searches = 0, walks = 0, commits = 0, rollbacks = 0;
};

// Computed once per process. A set variable is read as a decimal number; otherwise two 32-bit
// draws are joined into 64 bits. Each kind adds its own index, so one printed seed replays every
// kind.
uint64_t baseSeed() {
    static const uint64_t seed = [] {
        const char* env = std::getenv("KORVEL_TTREE_SEED");
        if (env != nullptr && *env != '\0') return uint64_t(std::strtoull(env, nullptr, 10));
        return uint64_t(std::random_device{}()) << 32 | std::random_device{}();
    }();
    return seed;
}

class TtreeRandomTest : public ::testing::TestWithParam<int> {};

// The seed is printed before the run, so even a crashing run can be replayed.
TEST_P(TtreeRandomTest, AgreesWithModel) {
    const KeyKind& k = keyKinds[GetParam()];
    uint64_t seed = baseSeed();
    std::printf("T-tree random run, %s keys: seed %llu (replay: KORVEL_TTREE_SEED=%llu)\n",
                k.name, (unsigned long long)seed, (unsigned long long)seed);
    TreeDb t;
    ASSERT_TRUE(t.opened);
    RandomRun run(t, k, seed + uint64_t(GetParam()));
    run.run(opsPerKind);
}

// One instance per key kind, each named after the kind.
INSTANTIATE_TEST_SUITE_P(KeyKinds, TtreeRandomTest,
                         ::testing::Range(0, int(std::size(keyKinds))),
                         [](const ::testing::TestParamInfo<int>& kind) {
                             return std::string(keyKinds[kind.param].name);
                         });

// ---------------------------------------------------------------------------------------------
// Fixed cases on int4 keys

class IntTree {
  public:
    // Each IntTree creates its own tree in the shared database, so one test can hold several trees
    // and commit them together.
    explicit IntTree(TreeDb& t) : t(t), db(t.db) { tree = tTreeCreate(&db); }

    // Returns the row's id so the test can remove it or look for it in a node.
    oid_t insert(int32_t key) {
        oid_t row = makeRow(db, tpInt4, 4, bytesOf(key));
        tTreeInsert(&db, tree, row, tpInt4, 4, nullptr, keyOffset);
        return row;
    }
    // Only unlinks the row; the record itself is not freed here.
    void remove(oid_t row) { tTreeRemove(&db, tree, row, tpInt4, 4, nullptr, keyOffset); }

    // Reads the 4 stored key bytes back from the row.
    int32_t keyOf(oid_t row) { return valueOf<int32_t>(std::string(db.get(row) + keyOffset, 4)); }
    std::vector<int32_t> keysOf(const std::vector<oid_t>& rows) {
        std::vector<int32_t> keys;
        for (oid_t r : rows) keys.push_back(keyOf(r));
        return keys;
    }

    oid_t rootId() {
        oid_t id;
        std::memcpy(&id, db.get(tree), sizeof id);
        return id;
    }
    // A read-only view of the node object's bytes.
    const dbTtreeNode& node(oid_t id) { return *reinterpret_cast<const dbTtreeNode*>(db.get(id)); }
    const dbTtreeNode& root() { return node(rootId()); }
    // Looks only at the first nItems slots.
    bool holds(oid_t nodeId, oid_t row) {
        const dbTtreeNode& n = node(nodeId);
        return std::count(n.items, n.items + n.nItems, row) != 0;
    }

    // A null pointer leaves that side open; no condition is set.
    std::vector<oid_t> find(const int32_t* lower, bool lowerIncl, const int32_t* upper,
                            bool upperIncl) {
        Collector sink;
        dbIndexSearch s;
        s.db = &db;
        s.cursor = &sink;
        s.type = tpInt4;
        s.sizeofType = 4;
        s.offs = keyOffset;
        s.firstKey = lower;
        s.firstKeyInclusive = lowerIncl;
        s.lastKey = upper;
        s.lastKeyInclusive = upperIncl;
        tTreeFind(&db, tree, s);
        return sink.rows;
    }
    std::vector<oid_t> forward() {
        Collector sink;
        tTreeTraverseForward(&db, tree, &sink);
        return sink.rows;
    }
    std::vector<oid_t> backward() {
        Collector sink;
        tTreeTraverseBackward(&db, tree, &sink);
        return sink.rows;
    }
    ::testing::AssertionResult sound(size_t items) {
        dbTtreeCheckReport r = tTreeCheck(&db, tree, tpInt4, 4, nullptr, keyOffset);
        if (!r.ok) return ::testing::AssertionFailure() << describe(r);
        if (r.items != items) {
            return ::testing::AssertionFailure() << r.items << " items, expected " << items;
        }
        return ::testing::AssertionSuccess();
    }

    TreeDb& t;
    dbDatabase& db;
    oid_t tree;
};

// Both ends are included; from > to gives an empty vector.
std::vector<int32_t> range(int32_t from, int32_t to) {
    std::vector<int32_t> v;
    for (int32_t i = from; i <= to; i++) v.push_back(i);
    return v;
}

TEST(TtreeTest, NodeCasesOfInsertionAndRemoval) {
    TreeDb t;
    ASSERT_TRUE(t.opened);

    {
        // These cases expect a node to hold 125 items. The 126th key is above all of them and goes
        // into a new right child, giving the root balance +1.
        SCOPED_TRACE("keys 1..125 fill one node; key 126 makes a right child");
        IntTree tr(t);
        for (int32_t i = 1; i <= 125; i++) tr.insert(i);
        EXPECT_EQ(tr.root().nItems, 125);
        EXPECT_EQ(tr.root().left, 0u);
        EXPECT_EQ(tr.root().right, 0u);
        EXPECT_EQ(tr.keysOf(tr.forward()), range(1, 125));
        oid_t row126 = tr.insert(126);
        ASSERT_NE(tr.root().right, 0u);
        EXPECT_EQ(tr.root().balance, 1);
        EXPECT_EQ(tr.node(tr.root().right).nItems, 1);
        EXPECT_EQ(tr.node(tr.root().right).items[0], row126);
        EXPECT_TRUE(tr.sound(126));
    }
    {
        // Key 0 finds the root full and goes left. Removing key 60 leaves room in the root, so the
        // new 1, equal to the root's first key, goes to the root's front rather than into the left
        // child.
        SCOPED_TRACE("a key equal to the first key of a node with room goes to its front");
        IntTree tr(t);
        std::vector<oid_t> rows;
        for (int32_t i = 1; i <= 125; i++) rows.push_back(tr.insert(i));
        oid_t zero = tr.insert(0);  // full: to a new left child
        ASSERT_NE(tr.root().left, 0u);
        EXPECT_TRUE(tr.holds(tr.root().left, zero));
        // rows[59] holds key 60.
        tr.remove(rows[59]);  // 125 items: the node just loses one, no borrowing
        EXPECT_EQ(tr.root().nItems, 124);
        EXPECT_EQ(tr.node(tr.root().left).nItems, 1);
        oid_t again = tr.insert(1);
        EXPECT_EQ(tr.root().items[0], again);
        EXPECT_EQ(tr.root().nItems, 125);
        EXPECT_TRUE(tr.sound(126));
    }

    // Inserting into the middle of a full node pushes out the item at the side the tree is
    // lighter on: the largest to the right subtree when the balance is -1, else the smallest
    // to the left.
    struct FullCase {
        const char* name;
        std::vector<int32_t> before;  // after the even keys 2..250
        int32_t displaced;
        bool toRight;
    };
    // The 125 even keys fill the root. Key 1 below them makes a left child, giving balance -1, so
    // the largest key, 250, is pushed right. 300 makes a right child, giving +1, and with balance
    // 0 the smallest key, 2, goes left.
    const FullCase fullCases[] = {
        {"balance 0", {}, 2, false},
        {"balance -1", {1}, 250, true},
        {"balance +1", {300}, 2, false},
    };
    for (const FullCase& c : fullCases) {
        SCOPED_TRACE(c.name);
        IntTree tr(t);
        std::map<int32_t, oid_t> rowOf;
        for (int32_t i = 2; i <= 250; i += 2) rowOf[i] = tr.insert(i);
        for (int32_t k : c.before) tr.insert(k);
        // No extra key gives 0, a key below 2 gives -1 and any other key gives +1.
        int expectedBalance = c.before.empty() ? 0 : c.before[0] < 2 ? -1 : 1;
        ASSERT_EQ(tr.root().balance, expectedBalance);
        ASSERT_EQ(tr.root().nItems, 125);
        // 5 lies between 4 and 6, so it lands inside the full root.
        oid_t middle = tr.insert(5);
        EXPECT_TRUE(tr.holds(tr.rootId(), middle));
        EXPECT_EQ(tr.root().nItems, 125);
        oid_t side = c.toRight ? tr.root().right : tr.root().left;
        ASSERT_NE(side, 0u);
        EXPECT_TRUE(tr.holds(side, rowOf[c.displaced]));
        EXPECT_FALSE(tr.holds(tr.rootId(), rowOf[c.displaced]));
        // 125 even keys, the key 5 and the extra key, if any.
        EXPECT_TRUE(tr.sound(126 + c.before.size()));
    }

    {
        // Afterwards the root id is zero and the node's id is free. A walk and an exact search
        // find nothing, and an insert starts a new root.
        SCOPED_TRACE("removing the only item of a leaf root empties the tree");
        IntTree tr(t);
        oid_t row = tr.insert(7);
        oid_t node = tr.rootId();
        tr.remove(row);
        EXPECT_EQ(tr.rootId(), 0u);
        EXPECT_TRUE(t.isFree(node));
        EXPECT_TRUE(tr.forward().empty());
        int32_t seven = 7;
        EXPECT_TRUE(tr.find(&seven, true, &seven, true).empty());
        tr.insert(8);  // and it grows again
        EXPECT_TRUE(tr.sound(1));
    }
    {
        // Key 0 gives a one-item left child. Removing keys 11 and 12 takes the root from 125 to
        // 123. Removing key 13 makes the root borrow the left child's greatest item, key 0, which
        // empties and drops the child, so 126 - 3 = 123 items remain.
        SCOPED_TRACE("a node of 123 items or fewer refills a gap from its subtree");
        IntTree tr(t);
        std::vector<oid_t> rows;
        for (int32_t i = 1; i <= 125; i++) rows.push_back(tr.insert(i));
        oid_t low = tr.insert(0);
        tr.remove(rows[10]);
        tr.remove(rows[11]);  // the root held 124 before: it just shrinks to 123
        ASSERT_EQ(tr.root().nItems, 123);
        tr.remove(rows[12]);  // now it borrows the left subtree's greatest item, key 0
        EXPECT_EQ(tr.root().nItems, 123);
        EXPECT_EQ(tr.root().items[0], low);
        EXPECT_EQ(tr.root().left, 0u);
        EXPECT_EQ(tr.root().balance, 0);
        EXPECT_TRUE(tr.sound(123));
    }
    // The commit checks the image holding all these trees and their freed nodes.
    ASSERT_TRUE(t.commit().ok);
}

TEST(TtreeTest, RangesAndWalks) {
    TreeDb t;
    ASSERT_TRUE(t.opened);
    IntTree tr(t);
    // The keys are inserted in descending order, so the tree's left edge takes every insert.
    for (int32_t i = 20; i >= 1; i--) tr.insert(i);
    struct RangeCase {
        std::optional<int32_t> lower;
        bool lowerIncl;
        std::optional<int32_t> upper;
        bool upperIncl;
        std::vector<int32_t> keys;
    };
    // Each row gives the lower bound and its flag, the upper bound and its flag, and the expected
    // keys ascending. Crossed bounds such as 10..5 and (7..7] must give nothing.
    const RangeCase cases[] = {
        {5, true, 10, true, range(5, 10)},
        {5, false, 10, false, range(6, 9)},
        {5, true, 10, false, range(5, 9)},
        {5, true, std::nullopt, true, range(5, 20)},
        {5, false, std::nullopt, true, range(6, 20)},
        {std::nullopt, true, 10, false, range(1, 9)},
        {std::nullopt, true, 10, true, range(1, 10)},
        {7, true, 7, true, {7}},
        {7, false, 7, true, {}},
        {10, true, 5, true, {}},
        {0, true, 100, true, range(1, 20)},
        {21, true, std::nullopt, true, {}},
        {std::nullopt, true, std::nullopt, true, range(1, 20)},
    };
    for (const RangeCase& c : cases) {
        std::vector<oid_t> rows = tr.find(c.lower ? &*c.lower : nullptr, c.lowerIncl,
                                          c.upper ? &*c.upper : nullptr, c.upperIncl);
        EXPECT_EQ(tr.keysOf(rows), c.keys)
            << (c.lower ? std::to_string(*c.lower) : "-") << (c.lowerIncl ? "[" : "(") << ".."
            << (c.upper ? std::to_string(*c.upper) : "-") << (c.upperIncl ? "]" : ")");
    }

    // Equal keys over several nodes: backward is exactly forward reversed.
    IntTree dup(t);
    // 200 rows each of keys 0, 1 and 2; 600 rows need more than one node of 125, so equal keys
    // span nodes.
    for (int i = 0; i < 600; i++) dup.insert(i % 3);
    std::vector<oid_t> fw = dup.forward(), bw = dup.backward();
    std::reverse(bw.begin(), bw.end());
    EXPECT_EQ(bw, fw);
    std::vector<int32_t> fwKeys = dup.keysOf(fw);
    EXPECT_TRUE(std::is_sorted(fwKeys.begin(), fwKeys.end()));
    EXPECT_TRUE(dup.sound(600));

    // A sink that stops ends walks and searches; a condition filters.
    Collector three;
    three.limit = 3;
    // A walk stopped by its sink returns false.
    EXPECT_FALSE(tTreeTraverseForward(&t.db, tr.tree, &three));
    EXPECT_EQ(tr.keysOf(three.rows), range(1, 3));
    Collector odd;
    // The condition keeps odd keys, and the backward walk yields them in descending order.
    odd.accept = [&](oid_t row) { return tr.keyOf(row) % 2 != 0; };
    EXPECT_TRUE(tTreeTraverseBackward(&t.db, tr.tree, &odd, Collector::token()));
    EXPECT_EQ(tr.keysOf(odd.rows), (std::vector<int32_t>{19, 17, 15, 13, 11, 9, 7, 5, 3, 1}));
    Collector two;
    two.limit = 2;
    // Starts at 8 with no upper bound. The sink stops after 8 and 9, so the search returns false,
    // and it records a nonzero probe count.
    dbIndexSearch s;
    s.db = &t.db;
    s.cursor = &two;
    s.type = tpInt4;
    s.sizeofType = 4;
    s.offs = keyOffset;
    int32_t from = 8;
    s.firstKey = &from;
    EXPECT_FALSE(tTreeFind(&t.db, tr.tree, s));
    EXPECT_EQ(tr.keysOf(two.rows), range(8, 9));
    EXPECT_GT(s.probes, 0u);
    // s keeps firstKey 8, and lastKey 9 is added. The search stops at the bound, not at the sink,
    // so it returns true.
    Collector upTo9;  // an upper bound ends the search without the sink stopping it
    s.cursor = &upTo9;
    int32_t to = 9;
    s.lastKey = &to;
    EXPECT_TRUE(tTreeFind(&t.db, tr.tree, s));
    EXPECT_EQ(tr.keysOf(upTo9.rows), range(8, 9));
}

TEST(TtreeTest, StringsCompareByteWise) {
    TreeDb t;
    ASSERT_TRUE(t.opened);
    // String keys use no comparator, so the tree orders them by their bytes.
    oid_t tree = tTreeCreate(&t.db);
    const std::vector<std::string> texts = {"a", "B", "b", "A", "商品", "Z", "", "收銀機", "商"};
    std::map<oid_t, std::string> textOf;
    for (const std::string& s : texts) {
        oid_t row = makeRow(t.db, tpString, 8, s);
        tTreeInsert(&t.db, tree, row, tpString, 8, nullptr, keyOffset);
        textOf[row] = s;
    }
    auto textsOf = [&](const std::vector<oid_t>& rows) {
        std::vector<std::string> v;
        for (oid_t r : rows) v.push_back(textOf[r]);
        return v;
    };
    Collector all;
    tTreeTraverseForward(&t.db, tree, &all);
    // UTF-8 Chinese bytes (0xE5..) sort after every ASCII byte; a prefix before its longer text.
    EXPECT_EQ(textsOf(all.rows), (std::vector<std::string>{"", "A", "B", "Z", "a", "b", "商",
                                                           "商品", "收銀機"}));
    Collector some;
    dbIndexSearch s;
    s.db = &t.db;
    s.cursor = &some;
    s.type = tpString;
    s.sizeofType = 8;
    s.offs = keyOffset;
    // "B".."a" in byte order holds "B", "Z" and "a", because every capital sorts before every
    // small letter.
    s.firstKey = "B";
    s.lastKey = "a";
    tTreeFind(&t.db, tree, s);
    EXPECT_EQ(textsOf(some.rows), (std::vector<std::string>{"B", "Z", "a"}));
    Collector prefix;  // what like '商%' asks: from "商" up to "商" with its last byte raised
    // Raising the last byte of "商" gives a bound above every text that starts with "商". The bound
    // is exclusive, so "收銀機" stays out.
    std::string past = "商";
    past.back() = char(uint8_t(past.back()) + 1);
    s.cursor = &prefix;
    s.firstKey = "商";
    s.lastKey = past.c_str();
    s.lastKeyInclusive = 0;
    tTreeFind(&t.db, tree, s);
    EXPECT_EQ(textsOf(prefix.rows), (std::vector<std::string>{"商", "商品"}));
    EXPECT_TRUE(tTreeCheck(&t.db, tree, tpString, 8, nullptr, keyOffset).ok);
}

// Keys of another kind or width than the field compare by value, as a scan would: never after
// being cut to the field's width.
TEST(TtreeTest, KeysOfAnotherWidthCompareByValue) {
    // Each field holds a few distinct ascending keys. Each case searches with a key whose type and
    // width are given separately through keyType and keySize.
    TreeDb t;
    ASSERT_TRUE(t.opened);

    struct Field {
        const char* name;
        int type;
        int size;
        std::vector<std::string> keys;  // stored keys, ascending (NaN last)
        oid_t tree;
        std::vector<oid_t> rows;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The int4 field stores 705032704, so a key cut down to 32 bits would wrongly match it.
    Field fields[] = {
        {"int4", tpInt4, 4,
         {bytesOf(INT32_MIN), bytesOf(int32_t(-5)), bytesOf(int32_t(0)), bytesOf(int32_t(2)),
          bytesOf(int32_t(3)), bytesOf(int32_t(705032704)), bytesOf(INT32_MAX)},
         0, {}},
        {"int1", tpInt1, 1, {bytesOf(int8_t(-128)), bytesOf(int8_t(44)), bytesOf(int8_t(127))},
         0, {}},
        {"int8", tpInt8, 8, {bytesOf(int64_t(-1)), bytesOf(INT64_MAX)}, 0, {}},
        {"real4", tpReal4, 4, {bytesOf(0.1f), bytesOf(0.5f), bytesOf(float(nan))}, 0, {}},
        {"real8", tpReal8, 8, {bytesOf(9007199254740992.0), bytesOf(nan)}, 0, {}},
        {"raw", tpRawBinary, rawSize, {std::string("\x01\0\0\0\0\0", 6)}, 0, {}},
    };
    for (Field& f : fields) {
        f.tree = tTreeCreate(&t.db);
        for (const std::string& key : f.keys) {
            oid_t row = makeRow(t.db, f.type, f.size, key);
            tTreeInsert(&t.db, f.tree, row, f.type, f.size,
                        f.type == tpRawBinary ? compareRawNumbers : nullptr, keyOffset);
            f.rows.push_back(row);
        }
    }

    // atLeast sets only firstKey, atMost only lastKey, and equal sets both to the same key.
    enum Op { atLeast, atMost, equal };
    struct Case {
        int field;  // index into fields
        Op op;
        int keyType;
        std::string key;
        std::vector<int> rows;  // indexes into the field's keys
    };
    // rows lists indexes into the field's keys in ascending order, and the sink's ids must match
    // that order exactly.
    const Case cases[] = {
        // 5,000,000,000 cut to 32 bits is 705,032,704: it must match none of that row.
        {0, equal, tpInt8, bytesOf(int64_t(5000000000)), {}},
        {0, atLeast, tpInt8, bytesOf(int64_t(5000000000)), {}},
        {0, atMost, tpInt8, bytesOf(int64_t(5000000000)), {0, 1, 2, 3, 4, 5, 6}},
        {0, atLeast, tpInt8, bytesOf(int64_t(-5000000000)), {0, 1, 2, 3, 4, 5, 6}},
        {0, atMost, tpInt8, bytesOf(int64_t(-5000000000)), {}},
        {0, equal, tpInt8, bytesOf(int64_t(705032704)), {5}},
        {0, equal, tpInt1, bytesOf(int8_t(3)), {4}},
        {0, atLeast, tpReal8, bytesOf(2.5), {4, 5, 6}},
        {0, atMost, tpReal8, bytesOf(2.5), {0, 1, 2, 3}},
        {0, equal, tpReal8, bytesOf(2.5), {}},
        {0, equal, tpReal8, bytesOf(3.0), {4}},
        {0, atMost, tpReal4, bytesOf(-5.0f), {0, 1}},
        {0, atLeast, tpReal8, bytesOf(nan), {}},
        {0, atLeast, tpString, "3", {}},
        {1, equal, tpInt2, bytesOf(int16_t(300)), {}},  // 300 cut to 8 bits is 44
        {1, atMost, tpInt2, bytesOf(int16_t(300)), {0, 1, 2}},
        {1, atLeast, tpInt2, bytesOf(int16_t(300)), {}},
        {1, atLeast, tpInt4, bytesOf(int32_t(-129)), {0, 1, 2}},
        {2, atLeast, tpReal8, bytesOf(9223372036854775808.0), {}},  // 2^63, above INT64_MAX
        {2, equal, tpReal8, bytesOf(9223372036854775808.0), {}},
        {2, atMost, tpReal8, bytesOf(9.3e18), {0, 1}},
        {2, atLeast, tpReal8, bytesOf(-0.5), {1}},
        {3, equal, tpReal8, bytesOf(0.1), {}},  // 0.1f is not 0.1
        {3, atLeast, tpReal8, bytesOf(0.1), {0, 1}},  // 0.1f > 0.1; NaN in no range
        {3, atMost, tpReal8, bytesOf(double(0.1f)), {0}},
        {3, atLeast, tpReal4, bytesOf(0.1f), {0, 1}},
        {3, atLeast, tpInt4, bytesOf(int32_t(0)), {0, 1}},
        {3, atMost, tpReal4, bytesOf(float(nan)), {}},
        {4, equal, tpInt8, bytesOf(int64_t(9007199254740993)), {}},  // 2^53 + 1 is no double
        {4, equal, tpInt8, bytesOf(int64_t(9007199254740992)), {0}},
        {4, atLeast, tpInt8, bytesOf(int64_t(9007199254740993)), {}},
        {4, atMost, tpInt8, bytesOf(int64_t(9007199254740993)), {0}},
        {5, equal, tpRawBinary, std::string("\x01\0\0\0\0\0", 6), {0}},
        {5, equal, tpRawBinary, std::string("\x01\0\0\0", 4), {}},  // another length
        {5, atLeast, tpInt4, bytesOf(int32_t(0)), {}},                // not comparable
    };
    for (const Case& c : cases) {
        Field& f = fields[c.field];
        SCOPED_TRACE(std::string(f.name) + " field, key type " + std::to_string(c.keyType) +
                     ", op " + std::to_string(int(c.op)));
        Collector sink;
        dbIndexSearch s;
        s.db = &t.db;
        s.cursor = &sink;
        s.type = f.type;
        s.sizeofType = f.size;
        s.comparator = f.type == tpRawBinary ? compareRawNumbers : nullptr;
        s.offs = keyOffset;
        // keyType and keySize describe the search key itself rather than the field. For a string
        // keySize is the text length, so "3" gives 1.
        s.keyType = c.keyType;
        s.keySize = int32_t(c.key.size());
        const void* key = c.keyType == tpString ? static_cast<const void*>(c.key.c_str())
                                                : c.key.data();
        if (c.op != atMost) s.firstKey = key;
        if (c.op != atLeast) s.lastKey = key;
        tTreeFind(&t.db, f.tree, s);
        std::vector<oid_t> want;
        for (int i : c.rows) want.push_back(f.rows[size_t(i)]);
        EXPECT_EQ(sink.rows, want);
    }

    // A walk has no bounds: it passes every row, NaN last.
    Collector all;
    // The real4 field stores 0.1f, 0.5f and NaN in that order, which is also key order. An
    // unbounded walk returns all three.
    tTreeTraverseForward(&t.db, fields[3].tree, &all);
    EXPECT_EQ(all.rows, fields[3].rows);
    for (Field& f : fields) {
        dbComparator cmp = f.type == tpRawBinary ? compareRawNumbers : nullptr;
        EXPECT_TRUE(tTreeCheck(&t.db, f.tree, f.type, f.size, cmp, keyOffset).ok) << f.name;
    }
}

// Every fourth of 400 rows holds NaN and the rest hold i % 7, so NaN and equal keys are both
// plentiful. The fixed shuffle seed makes the removal order repeatable, and the root id must be
// zero at the end.
TEST(TtreeTest, RowsHoldingNanCanBeRemoved) {
    TreeDb t;
    ASSERT_TRUE(t.opened);
    oid_t tree = tTreeCreate(&t.db);
    std::vector<oid_t> rows;
    for (int i = 0; i < 400; i++) {
        double v = i % 4 == 0 ? std::numeric_limits<double>::quiet_NaN() : double(i % 7);
        oid_t row = makeRow(t.db, tpReal8, 8, bytesOf(v));
        tTreeInsert(&t.db, tree, row, tpReal8, 8, nullptr, keyOffset);
        rows.push_back(row);
    }
    EXPECT_TRUE(tTreeCheck(&t.db, tree, tpReal8, 8, nullptr, keyOffset).ok);
    std::shuffle(rows.begin(), rows.end(), std::mt19937(7));
    for (oid_t row : rows) tTreeRemove(&t.db, tree, row, tpReal8, 8, nullptr, keyOffset);
    oid_t top;
    std::memcpy(&top, t.db.get(tree), sizeof top);
    EXPECT_EQ(top, 0u);
}

TEST(TtreeTest, LongAscendingAndDescendingRuns) {
    TreeDb t;
    ASSERT_TRUE(t.opened);
    const int n = 20000;
    for (bool ascending : {true, false}) {
        SCOPED_TRACE(ascending ? "ascending" : "descending");
        IntTree tr(t);
        std::vector<oid_t> rows;
        // Descending keys run n down to 1, so one run grows the right edge and the other the left.
        for (int i = 0; i < n; i++) rows.push_back(tr.insert(ascending ? i : n - i));
        ASSERT_TRUE(tr.sound(size_t(n)));
        dbTtreeCheckReport r = tTreeCheck(&t.db, tr.tree, tpInt4, 4, nullptr, keyOffset);
        EXPECT_LE(r.height, 10);  // about 160 nodes: an AVL tree of them is at most 10 deep
        ASSERT_TRUE(t.commit().ok);
        std::shuffle(rows.begin(), rows.end(), std::mt19937(ascending ? 1 : 2));
        for (int i = 0; i < n; i++) {
            tr.remove(rows[size_t(i)]);
            // After i + 1 removals, n - 1 - i rows remain; at i = 2499, 17500 are left.
            if (i % 2500 == 2499) {
                ASSERT_TRUE(tr.sound(size_t(n - 1 - i)));
            }
        }
        EXPECT_EQ(tr.rootId(), 0u);
        tTreeDrop(&t.db, tr.tree);
        ASSERT_TRUE(t.commit().ok);
    }
}

// Many rows and much churn on a wide key range, with runs of neighbouring keys, so that nodes
// are made and freed all over the tree and every kind of rotation happens, on the way in and
// on the way out; the shape is checked at intervals.
TEST(TtreeTest, ChurnKeepsTheShape) {
    TreeDb t;
    ASSERT_TRUE(t.opened);
    IntTree tr(t);
    std::mt19937_64 rng(20240611);
    std::vector<oid_t> live;
    // A quarter of inserts are a run of up to 300 consecutive keys from a random start, going up
    // or down. The rest insert one key.
    auto insertSome = [&] {
        int32_t key = int32_t(rng());
        int run = pick(rng, 4) == 0 ? 1 + pick(rng, 300) : 1;
        bool up = pick(rng, 2) == 0;
        for (int i = 0; i < run; i++) live.push_back(tr.insert(up ? key + i : key - i));
    };
    // Removes random live rows and frees their records, stopping early when none are left.
    auto removeSome = [&] {
        int run = pick(rng, 4) == 0 ? 1 + pick(rng, 300) : 1;
        for (int i = 0; i < run && !live.empty(); i++) {
            size_t at = size_t(pick(rng, int(live.size())));
            tr.remove(live[at]);
            t.db.freeRecord(live[at]);
            live[at] = live.back();
            live.pop_back();
        }
    };
    // Prints nothing. The shape is checked every 1000 steps and the file is committed every 5000.
    const int steps = opsPerKind * 2;
    for (int step = 0; step < steps; step++) {
        // Grow to tens of thousands of rows, churn, then drain.
        int growPercent = step < steps / 3 ? 80 : step < 2 * steps / 3 ? 50 : 15;
        if (pick(rng, 100) < growPercent) {
            insertSome();
        } else {
            removeSome();
        }
        if (step % 1000 == 999) {
            ASSERT_TRUE(tr.sound(live.size())) << "step " << step;
        }
        if (step % 5000 == 4999) {
            ASSERT_TRUE(t.commit().ok);
        }
    }
    while (!live.empty()) removeSome();
    EXPECT_EQ(tr.rootId(), 0u);
    EXPECT_EQ(countKind(t.db, kindTtreeNode), 0u);
}

TEST(TtreeTest, ClearAndDropFreeEveryObject) {
    TreeDb t;
    ASSERT_TRUE(t.opened);
    IntTree tr(t);
    std::vector<oid_t> rows;
    // 7919 % 1000 = 919 shares no factor with 1000, so the keys are 0..999, each once, in
    // scattered order: i = 1 gives 919 and i = 2 gives 838.
    for (int i = 0; i < 1000; i++) rows.push_back(tr.insert(i * 7919 % 1000));
    ASSERT_TRUE(tr.sound(1000));
    dbCheckReport full = t.commit();
    ASSERT_TRUE(full.ok) << describe(full);

    // Gathers every node reachable from the root before clearing, so each can be shown free
    // afterwards.
    std::vector<oid_t> nodes;
    std::vector<oid_t> pending = {tr.rootId()};
    while (!pending.empty()) {
        oid_t id = pending.back();
        pending.pop_back();
        nodes.push_back(id);
        if (tr.node(id).left != 0) pending.push_back(tr.node(id).left);
        if (tr.node(id).right != 0) pending.push_back(tr.node(id).right);
    }
    // Equal counts mean no node object exists outside the tree.
    EXPECT_EQ(countKind(t.db, kindTtreeNode), nodes.size());
    EXPECT_GT(nodes.size(), 8u);

    // Clearing frees every node but keeps the root object: after the commit one root and no nodes
    // remain.
    tTreeClear(&t.db, tr.tree);
    EXPECT_EQ(tr.rootId(), 0u);
    for (oid_t id : nodes) EXPECT_TRUE(t.isFree(id));
    EXPECT_TRUE(tr.forward().empty());
    dbCheckReport cleared = t.commit();
    ASSERT_TRUE(cleared.ok) << describe(cleared);
    EXPECT_EQ(countKind(t.db, kindTtreeNode), 0u);
    EXPECT_EQ(countKind(t.db, kindTtreeRoot), 1u);

    // A cleared tree takes inserts like a new one.
    rows.push_back(tr.insert(5));  // a cleared tree is an empty tree
    EXPECT_TRUE(tr.sound(1));
    // Dropping frees the root object. The rows are freed by the test itself, and the final count
    // proves none is left.
    tTreeDrop(&t.db, tr.tree);
    EXPECT_TRUE(t.isFree(tr.tree));
    for (oid_t row : rows) t.db.freeRecord(row);
    dbCheckReport dropped = t.commit();
    ASSERT_TRUE(dropped.ok) << describe(dropped);
    EXPECT_EQ(countKind(t.db, kindTtreeNode) + countKind(t.db, kindTtreeRoot), 0u);
    EXPECT_EQ(countKind(t.db, kindRecord), 0u);
}

TEST(TtreeTest, RefusalsAreEngineAssertions) {
    TreeDb t;
    ASSERT_TRUE(t.opened);
    IntTree tr(t);
    oid_t stranger = makeRow(t.db, tpInt4, 4, bytesOf(int32_t(50)));
    // Yields the error code of a thrown dbException, or -1 when the call returns normally. Every
    // refusal here must throw with code 0.
    auto code = [](auto&& f) {
        try {
            f();
        } catch (const dbException& e) {
            return e.getErrCode();
        }
        return -1;
    };
    EXPECT_EQ(code([&] { tr.remove(stranger); }), 0) << "empty tree";
    std::vector<oid_t> rows;
    // Keys 0..99, three rows each, committed so the refusals below work on a committed tree.
    for (int i = 0; i < 300; i++) rows.push_back(tr.insert(i % 100));
    ASSERT_TRUE(t.commit().ok);
    // stranger's key, 50, is in the tree, but the row itself was never inserted.
    EXPECT_EQ(code([&] { tr.remove(stranger); }), 0) << "a key the tree holds, not this row";
    oid_t below = makeRow(t.db, tpInt4, 4, bytesOf(int32_t(-1)));
    EXPECT_EQ(code([&] { tr.remove(below); }), 0) << "below every key";
    // Refused removals must leave all 300 items in place.
    EXPECT_TRUE(tr.sound(300));
    EXPECT_EQ(code([&] {
                  // The tree's id is right here, but tpArray keys have no order.
                  tTreeInsert(&t.db, tr.tree, stranger, tpArray, 8, nullptr, keyOffset);
              }),
              0)
        << "a type without an order";
    EXPECT_EQ(code([&] {
                  tTreeInsert(&t.db, tr.tree, stranger, tpInt8, 8, nullptr, 4096);
              }),
              0)
        << "a key offset past the row";
    EXPECT_EQ(code([&] { tTreeInsert(&t.db, rows[0], stranger, tpInt4, 4, nullptr, keyOffset); }),
              0)
        << "a row id as the tree";
    EXPECT_TRUE(tr.sound(300));
}

// The shape check notices each kind of damage (made in a transaction and rolled back).
TEST(TtreeTest, ShapeCheckNoticesDamage) {
    TreeDb t;
    ASSERT_TRUE(t.opened);
    IntTree tr(t);
    std::vector<oid_t> rows;
    for (int i = 0; i < 400; i++) rows.push_back(tr.insert(i));
    ASSERT_TRUE(t.commit().ok);
    ASSERT_TRUE(tr.sound(400));

    // Writing through `put` makes the change part of the transaction, so the rollback undoes it.
    auto writable = [&](oid_t id) { return reinterpret_cast<dbTtreeNode*>(t.db.put(id)); };
    struct Damage {
        const char* name;
        std::function<void()> make;
    };
    // For balance b the damage writes -b - 1: 0 becomes -1, 1 becomes -2 and -1 becomes 0, so the
    // value always differs. The remaining damages write a row id as a child, the tree's own id as
    // an item, and a row held by two nodes.
    const Damage damages[] = {
        {"balance", [&] { writable(tr.rootId())->balance = int8_t(-tr.root().balance - 1); }},
        {"order", [&] {
             // All 400 keys differ, so swapping two neighbours breaks ascending order.
             dbTtreeNode* n = writable(tr.rootId());
             std::swap(n->items[3], n->items[4]);
         }},
        {"count", [&] { writable(tr.rootId())->nItems = 0; }},
        {"child", [&] { writable(tr.rootId())->right = rows[0]; }},
        {"item", [&] { writable(tr.rootId())->items[0] = tr.tree; }},
        {"twice", [&] {
             // The left child's first row is written into the root as well, so one row is held
             // twice.
             oid_t left = tr.root().left;
             writable(tr.rootId())->items[0] = tr.node(left).items[0];
         }},
        {"subtree", [&] {
             // The root's greatest row is copied into the left child, so the left subtree holds a
             // key above the root's.
             oid_t left = tr.root().left;
             writable(left)->items[0] = tr.root().items[tr.root().nItems - 1];
         }},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        d.make();
        EXPECT_FALSE(tr.sound(400));
        t.rollback();
        EXPECT_TRUE(tr.sound(400));
    }
}

}  // namespace
