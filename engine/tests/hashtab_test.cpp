// Tests of the hash index (engine layer).
//
// Rows are raw records holding one key at a fixed offset (a string as its span and bytes), so
// the index is tested on its own, below the record code. A compact group covers the stored
// layout and the rules a reader of the file relies on (hash code, chain order, growth and the
// used count, page runs), the keys a field cannot hold and the sink seam. A long randomized run
// drives ten indexes, one per key kind, against multimap models through inserts, removals,
// key changes, finds, commits and rollbacks, past a growth of its two large tables, with the
// whole-file check after commits. Its seed is printed; KORVEL_HASH_SEED=<n> replays it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "check.h"
#include "database.h"
#include "descriptor.h"
#include "hashtab.h"
#include "indexsearch.h"
#include "testutil.h"

using namespace dbFormat;

namespace {

// Row layout: every row has room for one key of each kind; a table's rows fill only their own.
constexpr int rawSize = 6;
// Each field's slot ends by byte 60: the string span sits at 52 and takes 8 bytes. A string row's
// text therefore starts at 60. For example, "ab" makes a 63-byte record: 60 plus 2 bytes plus the
// terminator.
constexpr uint32_t fixedSize = 60;  // the string's bytes follow the fixed part

// One key kind of the row layout: the engine type code, the bytes the field stores, and its offset
// in the row. The name only labels traces and printed lines. The offsets are packed from 12
// upward, and the string span is aligned to 52.
struct FieldKind {
    const char* name;
    int type;
    int size;
    int offset;
};

const FieldKind boolField{"bool", tpBool, 1, 12};
const FieldKind int1Field{"int1", tpInt1, 1, 13};
const FieldKind int2Field{"int2", tpInt2, 2, 14};
const FieldKind int4Field{"int4", tpInt4, 4, 16};
const FieldKind real4Field{"real4", tpReal4, 4, 20};
const FieldKind int8Field{"int8", tpInt8, 8, 24};
const FieldKind real8Field{"real8", tpReal8, 8, 32};
const FieldKind refField{"reference", tpReference, 4, 40};
const FieldKind rawField{"raw", tpRawBinary, rawSize, 44};
const FieldKind stringField{"string", tpString, 8, 52};

// The value's bytes in host order. Keys are written to rows and compared as these raw bytes, so a
// key string must be at least the field's size.
template <class T>
std::string bytesOf(T v) {
    return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

// Puts each problem of the whole-file check on its own indented line, ready to append to a failed
// expectation.
std::string describe(const dbCheckReport& report) {
    std::string text;
    for (const std::string& p : report.problems) text += "\n  " + p;
    return text;
}

// A database of its own, in a folder of its own; removed with its named objects at the end.
class HashDb {
  public:
    // opened records whether the open succeeded. Every test asserts it before touching the
    // database.
    HashDb() : db(dbDatabase::dbAllAccess, 1048576, 4194304, 65536, 1) {
        opened = db.open(tmp.dbName(), tmp.file().c_str(), dbDatabase::waitForever, 0);
    }
    // A failed assertion can leave a transaction open. It is rolled back first, so uncommitted
    // test changes are dropped before the close.
    ~HashDb() {
        if (db.isOpen()) {
            dbDatabaseThreadContext* ctx = db.getThreadContext();
            if (ctx != nullptr && (ctx->holdsExclusiveLock || ctx->holdsSharedLock)) {
                db.rollback();
            }
            db.close();
        }
    }

    // Every index call in these tests runs inside an exclusive transaction begun here and ended by
    // commit or rollback.
    void begin() { db.beginTransaction(dbDatabase::dbExclusiveLock); }
    // Checks the mapped image from its base up to the header's fileSize, the same check the engine
    // tests run on hand-built images.
    dbCheckReport check() {
        return dbCheckImage(reinterpret_cast<const uint8_t*>(db.getBase()),
                            db.getHeader()->fileSize);
    }

    // A row of field kind k holding key (the field's stored bytes; a string's text).
    oid_t makeRow(const FieldKind& k, const std::string& key) {
        // Only a string row carries bytes past the fixed part: its text plus one byte for the
        // terminator.
        uint32_t size = fixedSize + (k.type == tpString ? uint32_t(key.size()) + 1 : 0);
        oid_t oid = db.allocateRecord(size);
        writeRow(db.get(oid), size, k, key);
        return oid;
    }
    // Gives an existing row a new key (the record is rewritten through its writable copy).
    void rewriteRow(oid_t oid, const FieldKind& k, const std::string& key) {
        // putRow hands back a writable record of the new size. writeRow then rewrites it
        // completely, so no trace of the old key remains.
        uint32_t size = fixedSize + (k.type == tpString ? uint32_t(key.size()) + 1 : 0);
        writeRow(db.putRow(oid, size), size, k, key);
    }

    // Reads the hash header straight from the database, so callers see the index's current size,
    // used count and page run.
    const dbHashHeader& header(oid_t hashId) {
        return *reinterpret_cast<const dbHashHeader*>(db.get(hashId));
    }
    // Buckets are oid slots, 1024 to a page, in consecutive page ids starting at h.page. For
    // example, bucket 16382 is slot 1022 of page h.page + 15.
    oid_t bucket(oid_t hashId, uint32_t b) {
        const dbHashHeader& h = header(hashId);
        return reinterpret_cast<const oid_t*>(db.get(h.page + b / 1024))[b % 1024];
    }
    const dbHashItem& item(oid_t oid) { return *reinterpret_cast<const dbHashItem*>(db.get(oid)); }
    // Walks size + 1 buckets, 0 through size inclusive, and counts those whose head is not 0.
    uint32_t nonEmptyBuckets(oid_t hashId) {
        uint32_t n = 0;
        for (uint32_t b = 0; b <= header(hashId).size; b++) n += bucket(hashId, b) != 0;
        return n;
    }

    // tmp is declared before db, so the folder exists when db opens in it and outlives db on
    // destruction.
    korvelTest::TempDbFolder tmp;
    dbDatabase db;
    bool opened = false;

  private:
    // Zeroes everything past the record header, so the slots of the other kinds stay 0. For a
    // string, the memset also supplies the terminator, because only key.size() bytes are copied. A
    // non-string copies exactly k.size bytes from key.
    static void writeRow(char* rec, uint32_t size, const FieldKind& k, const std::string& key) {
        std::memset(rec + sizeof(dbRecordHeader), 0, size - sizeof(dbRecordHeader));
        if (k.type == tpString) {
            dbVarying v{uint32_t(key.size()) + 1, fixedSize};
            std::memcpy(rec + k.offset, &v, sizeof v);
            std::memcpy(rec + fixedSize, key.data(), key.size());
        } else {
            std::memcpy(rec + k.offset, key.data(), size_t(k.size));
        }
    }
};

// Collects what a find delivers; optionally stops after some rows or filters by a condition.
class CollectSink : public dbSearchSink {
  public:
    // Returning false asks the search to stop. With stopAfter 2, the second delivered row returns
    // false.
    bool add(oid_t oid) override {
        rows.push_back(oid);
        return rows.size() < stopAfter;
    }
    // The expression is ignored: whether a row passes is decided only by accept.
    bool conditionHolds(const dbExprNode*, oid_t oid) override { return accept(oid); }

    std::vector<oid_t> rows;
    size_t stopAfter = std::numeric_limits<size_t>::max();
    std::function<bool(oid_t)> accept = [](oid_t) { return true; };
};

// A non-null condition pointer for the search to pass to conditionHolds. CollectSink never reads
// it, so only its being non-null matters.
const dbExprNode* someCondition() {
    static const char marker = 0;
    return reinterpret_cast<const dbExprNode*>(&marker);
}

// completed is what hashIndexFind returns: false when the sink stopped it. probes is the count the
// search reports.
struct FindResult {
    std::vector<oid_t> rows;  // in delivery order
    bool completed;
    uint32_t probes;
};

// firstKey and lastKey are the same key, so this is an equality lookup. keyType -1 with keySize 0
// is what the tests pass for a key in the field's own form. Without a sink a local one collects
// the rows, and they are copied out before it goes away.
FindResult find(dbDatabase& db, oid_t hashId, const FieldKind& k, const void* key,
                int keyType = -1, int keySize = 0, CollectSink* sink = nullptr,
                const dbExprNode* condition = nullptr) {
    CollectSink own;
    if (sink == nullptr) sink = &own;
    dbIndexSearch s;
    s.db = &db;
    s.cursor = sink;
    s.condition = condition;
    s.firstKey = s.lastKey = key;
    s.type = k.type;
    s.sizeofType = k.size;
    s.offs = k.offset;
    s.comparator = &dbCompareBytes;
    s.keyType = keyType;
    s.keySize = keySize;
    bool completed = hashIndexFind(&db, hashId, s);
    return {sink->rows, completed, s.probes};
}

// c_str gives the text with its terminator, which a string key needs.
FindResult findText(dbDatabase& db, oid_t hashId, const std::string& text) {
    return find(db, hashId, stringField, text.c_str());
}

// The key is passed in its own type, with keySize equal to the C++ size of that type.
template <class T>
FindResult findValue(dbDatabase& db, oid_t hashId, const FieldKind& k, T value, int keyType) {
    return find(db, hashId, k, &value, keyType, int(sizeof value));
}

std::vector<oid_t> sorted(std::vector<oid_t> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// nRows is the table's row count including this row. The growth cases show the index deciding on
// it: 16,383 rows never grow a 16,383 table, and the 16,384th does.
void insertRow(HashDb& t, oid_t hashId, oid_t row, const FieldKind& k, uint32_t nRows) {
    hashIndexInsert(&t.db, hashId, row, k.type, k.size, k.offset, nRows);
}

void removeRow(HashDb& t, oid_t hashId, oid_t row, const FieldKind& k) {
    hashIndexRemove(&t.db, hashId, row, k.type, k.size, k.offset);
}

// ---------------------------------------------------------------------------------------------
// Layout and rules

TEST(HashIndex, CreateSizesAndBucketPageRun) {
    HashDb t;
    ASSERT_TRUE(t.opened);
    t.begin();
    // size is the highest bucket number. 0 and 16,382 initial rows both get 16,383 (16,384
    // buckets, 16 pages), 16,383 gets 32,767 and 40,000 gets 65,535.
    struct Case {
        uint32_t initialRows;
        uint32_t size;
    };
    for (Case c : {Case{0, 16383}, Case{16382, 16383}, Case{16383, 32767}, Case{40000, 65535}}) {
        SCOPED_TRACE(c.initialRows);
        oid_t hashId = hashIndexCreate(&t.db, c.initialRows);
        EXPECT_EQ(t.db.getPos(hashId) & kindMask, uint32_t(kindHashHeader));
        const dbHashHeader& h = t.header(hashId);
        EXPECT_EQ(h.size, c.size);
        EXPECT_EQ(h.used, 0u);
        // One page-aligned run cut into consecutive page ids, all buckets empty.
        offs_t first = t.db.getPos(h.page);
        EXPECT_EQ(first & kindMask, uint32_t(kindPage));
        EXPECT_EQ((first & ~kindMask) % pageSize, 0u);
        // (size + 1) / 1024 pages, e.g. 16 for size 16,383, each expected one pageSize after the
        // previous one.
        for (uint32_t i = 0; i < (c.size + 1) / 1024; i++) {
            EXPECT_EQ(t.db.getPos(h.page + i), first + i * pageSize);
        }
        EXPECT_EQ(t.nonEmptyBuckets(hashId), 0u);
    }
    // The empty indexes must also pass the whole-file check once committed.
    t.db.commit();
    dbCheckReport report = t.check();
    EXPECT_TRUE(report.ok) << describe(report);
}

TEST(HashIndex, ChainsUsedCountAndGrowth) {
    HashDb t;
    ASSERT_TRUE(t.opened);
    t.begin();

    // The hash code: h * 31 + unsigned byte; no case folding.
    EXPECT_EQ(hashBytes("ab", 2), 97u * 31 + 98);
    // A single byte 0xFF adds 255, not -1: bytes enter the code unsigned.
    EXPECT_EQ(hashBytes("\xff", 1), 255u);
    EXPECT_NE(hashBytes("ab", 2), hashBytes("AB", 2));

    oid_t strings = hashIndexCreate(&t.db, 0);
    oid_t ab = t.makeRow(stringField, "ab");
    oid_t upperAb = t.makeRow(stringField, "AB");
    insertRow(t, strings, ab, stringField, 2);
    insertRow(t, strings, upperAb, stringField, 2);
    EXPECT_EQ(findText(t.db, strings, "ab").rows, std::vector<oid_t>{ab});
    EXPECT_EQ(findText(t.db, strings, "AB").rows, std::vector<oid_t>{upperAb});
    EXPECT_TRUE(findText(t.db, strings, "Ab").rows.empty());
    // The item stores the full code; the bucket is code % size.
    uint32_t abCode = hashBytes("ab", 2);
    // The bucket is taken modulo size (16,383 here), not modulo the 16,384 bucket slots.
    oid_t head = t.bucket(strings, abCode % 16383);
    ASSERT_NE(head, 0u);
    EXPECT_EQ(t.item(head).record, ab);
    EXPECT_EQ(t.item(head).hash, abCode);

    // Different keys with the same full code share a chain: the row decides. Removing the
    // older one unlinks it behind the newer.
    ASSERT_EQ(hashBytes("Aa", 2), hashBytes("BB", 2));
    // In little-endian order, 1 is bytes 01 00 00 00, giving ((1*31)*31)*31 = 29,791. 7936 is 00
    // 1F 00 00, giving (31*31)*31 = 29,791. "Aa" and "BB" both give 2,112.
    int32_t one = 1, other = 7936;
    ASSERT_EQ(hashBytes(&one, 4), hashBytes(&other, 4));
    oid_t aa = t.makeRow(stringField, "Aa"), bb = t.makeRow(stringField, "BB");
    insertRow(t, strings, aa, stringField, 4);
    insertRow(t, strings, bb, stringField, 4);
    EXPECT_EQ(findText(t.db, strings, "Aa").rows, std::vector<oid_t>{aa});
    EXPECT_EQ(findText(t.db, strings, "BB").rows, std::vector<oid_t>{bb});
    // A second index, so the int4 pair with equal codes share a chain without other keys around
    // them.
    oid_t sameCode = hashIndexCreate(&t.db, 0);
    oid_t rowOne = t.makeRow(int4Field, bytesOf(one));
    oid_t rowOther = t.makeRow(int4Field, bytesOf(other));
    insertRow(t, sameCode, rowOne, int4Field, 1);
    insertRow(t, sameCode, rowOther, int4Field, 2);
    EXPECT_EQ(find(t.db, sameCode, int4Field, &one).rows, std::vector<oid_t>{rowOne});
    EXPECT_EQ(find(t.db, sameCode, int4Field, &other).rows, std::vector<oid_t>{rowOther});
    removeRow(t, sameCode, rowOne, int4Field);
    EXPECT_TRUE(find(t.db, sameCode, int4Field, &one).rows.empty());
    EXPECT_EQ(find(t.db, sameCode, int4Field, &other).rows, std::vector<oid_t>{rowOther});
    // The chain held two items in one bucket: +2, then +0. Removing one left the bucket non-empty,
    // so used stays 2.
    EXPECT_EQ(t.header(sameCode).used, 2u);

    // used: +2 for a bucket that was empty, nothing for one that was not, -1 when emptied.
    oid_t ints = hashIndexCreate(&t.db, 0);
    auto key = [](int32_t v) { return bytesOf(v); };
    // Trace of used on a new index: the first 77 gives 2, the second 77 goes into the same bucket
    // and leaves it 2, removing second leaves first and keeps 2, and removing first empties the
    // bucket, giving 1. Reinserting both then gives 3.
    oid_t first = t.makeRow(int4Field, key(77));
    oid_t second = t.makeRow(int4Field, key(77));
    insertRow(t, ints, first, int4Field, 1);
    EXPECT_EQ(t.header(ints).used, 2u);
    insertRow(t, ints, second, int4Field, 2);
    EXPECT_EQ(t.header(ints).used, 2u);
    // Same key: one chain, newest first.
    int32_t k77 = 77;
    EXPECT_EQ(find(t.db, ints, int4Field, &k77).rows, (std::vector<oid_t>{second, first}));
    removeRow(t, ints, second, int4Field);
    EXPECT_EQ(t.header(ints).used, 2u);
    removeRow(t, ints, first, int4Field);
    EXPECT_EQ(t.header(ints).used, 1u);
    EXPECT_EQ(t.nonEmptyBuckets(ints), 0u);
    insertRow(t, ints, first, int4Field, 1);
    insertRow(t, ints, second, int4Field, 2);
    EXPECT_EQ(t.header(ints).used, 3u);

    // A key whose bucket is empty examines nothing.
    int32_t absent = 78;
    // A precondition for the probe count: 78's bucket must really be empty.
    ASSERT_EQ(t.bucket(ints, hashBytes(&absent, 4) % 16383), 0u);
    FindResult none = find(t.db, ints, int4Field, &absent);
    EXPECT_TRUE(none.rows.empty());
    EXPECT_EQ(none.probes, 0u);

    // Fill to 16,383 rows with distinct keys, then churn until used says "grow": with no more
    // rows than buckets the table keeps its size whatever its fill.
    std::vector<oid_t> rows = {first, second};
    // Row counts passed grow with the loop, so this reaches 16,383 rows without any growth.
    for (uint32_t i = 1; rows.size() < 16383; i++) {
        oid_t r = t.makeRow(int4Field, key(int32_t(i * 2654435761u)));
        rows.push_back(r);
        insertRow(t, ints, r, int4Field, uint32_t(rows.size()));
    }
    // Each step removes a row, gives it a new key and reinserts it with the row count held at
    // 16,383. used falls by 1 for an emptied bucket and rises by 2 for a newly filled one, so it
    // climbs. The loop ends once used * 2 / 3 exceeds 16,383, i.e. from used 24,576 on. It starts
    // at index 2 so the two rows keyed 77 stay in place.
    uint32_t next = 1u << 20;
    for (size_t i = 2; uint64_t(t.header(ints).used) * 2 / 3 <= 16383; i++) {
        ASSERT_LT(i, rows.size());
        removeRow(t, ints, rows[i], int4Field);
        t.rewriteRow(rows[i], int4Field, key(int32_t(next++ * 2654435761u)));
        insertRow(t, ints, rows[i], int4Field, 16383);
    }
    EXPECT_EQ(t.header(ints).size, 16383u);
    const uint32_t usedBefore = t.header(ints).used;
    // The churn leaves used above the number of non-empty buckets, so the equality seen after
    // growth is new.
    EXPECT_GT(usedBefore, t.nonEmptyBuckets(ints));
    // Kept to show that growth moves the buckets to a new run and that a rollback restores the old
    // one.
    const oid_t oldPage = t.header(ints).page;
    t.db.commit();

    // The 16,384th row grows the table: 32,767 buckets in a new run, the old pages freed,
    // used == twice the non-empty buckets (the new row's bucket included), every chain
    // reversed. Done twice: rolled back, then committed.
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "committed growth" : "rolled back growth");
        t.begin();
        // Key -1 is new to the index. This insert passes 16,384 rows, one more than the buckets of
        // size 16,383.
        oid_t last = t.makeRow(int4Field, key(-1));
        auto started = std::chrono::steady_clock::now();
        insertRow(t, ints, last, int4Field, uint32_t(rows.size() + 1));
        double growthMs = std::chrono::duration<double, std::milli>(
                              std::chrono::steady_clock::now() - started)
                              .count();
        if (keep) std::printf("growth 16,383 -> 32,767 buckets, 16,384 items: %.2f ms\n", growthMs);
        const dbHashHeader& grown = t.header(ints);
        EXPECT_EQ(grown.size, 32767u);
        EXPECT_NE(grown.page, oldPage);
        // After growth the old first page id's entry carries freeIdMark.
        EXPECT_TRUE(t.db.getPos(oldPage) & freeIdMark);
        int32_t minusOne = -1;
        bool lastAlone = t.item(t.bucket(ints, hashBytes(&minusOne, 4) % 32767)).next == 0;
        EXPECT_EQ(grown.used, 2 * t.nonEmptyBuckets(ints));
        (void)lastAlone;
        // After growth the 77 chain reads first, second: the reverse of its order before.
        EXPECT_EQ(find(t.db, ints, int4Field, &k77).rows, (std::vector<oid_t>{first, second}));
        // A sample of every 997th row: its key is read back from its record, and the find must
        // deliver that row among the results.
        for (size_t i = 0; i < rows.size(); i += 997) {
            int32_t v;
            std::memcpy(&v, t.db.getRecord(rows[i]) + int4Field.offset, 4);
            std::vector<oid_t> found = find(t.db, ints, int4Field, &v).rows;
            EXPECT_NE(std::find(found.begin(), found.end(), rows[i]), found.end());
        }
        if (keep) {
            t.db.commit();
        } else {
            // Rollback restores the pre-growth state exactly: size, page run, used and the old
            // chain order.
            t.db.rollback();
            EXPECT_EQ(t.header(ints).size, 16383u);
            EXPECT_EQ(t.header(ints).page, oldPage);
            EXPECT_EQ(t.header(ints).used, usedBefore);
            EXPECT_EQ(find(t.db, ints, int4Field, &k77).rows,
                      (std::vector<oid_t>{second, first}));
        }
        // The file must pass the check both after the rolled-back growth and after the committed
        // one.
        dbCheckReport report = t.check();
        EXPECT_TRUE(report.ok) << describe(report);
    }
}

TEST(HashIndex, KeysTheFieldCannotHoldFindNothing) {
    HashDb t;
    ASSERT_TRUE(t.opened);
    t.begin();
    // One index per field kind, holding the values a truncated or rounded key would hit.
    struct Stored {
        const FieldKind& field;
        std::string key;
    };
    const float tenth = 0.1f;
    // In order these are rows[0] to rows[11]: int1 44, int1 -1, int2 5, int4 7, real4 0.1f, real8
    // -0.0, real8 0.0, real8 NaN, bool 1, raw "abcdef", string "7" and reference 9000. The cases
    // below name rows by these positions.
    const Stored stored[] = {
        {int1Field, bytesOf(int8_t(44))},          {int1Field, bytesOf(int8_t(-1))},
        {int2Field, bytesOf(int16_t(5))},          {int4Field, bytesOf(int32_t(7))},
        {real4Field, bytesOf(tenth)},              {real8Field, bytesOf(-0.0)},
        {real8Field, bytesOf(0.0)},                {real8Field, bytesOf(std::nan(""))},
        {boolField, bytesOf(uint8_t(1))},          {rawField, std::string("abcdef")},
        {stringField, std::string("7")},           {refField, bytesOf(oid_t(9000))},
    };
    std::unordered_map<const FieldKind*, oid_t> index;
    std::vector<oid_t> rows;
    for (const Stored& s : stored) {
        // One index per field kind, created the first time the kind appears and looked up by the
        // FieldKind's address.
        if (!index.count(&s.field)) index[&s.field] = hashIndexCreate(&t.db, 0);
        rows.push_back(t.makeRow(s.field, s.key));
        insertRow(t, index[&s.field], rows.back(), s.field, uint32_t(rows.size()));
    }
    auto in = [&](const FieldKind& f) { return index[&f]; };

    struct Case {
        const char* what;
        std::function<FindResult()> run;
        std::vector<oid_t> expected;
    };
    // Each case sends a key of another type or size. It is expected to match only where the value
    // is exactly one the field can hold, never after truncation or rounding.
    const Case cases[] = {
        {"int8 300 for an int1 field (44 after truncation)",
         [&] { return findValue(t.db, in(int1Field), int1Field, int64_t(300), tpInt8); }, {}},
        {"int4 44 for an int1 field",
         [&] { return findValue(t.db, in(int1Field), int1Field, int32_t(44), tpInt4); },
         {rows[0]}},
        {"int2 255 for an int1 field (-1 after truncation)",
         [&] { return findValue(t.db, in(int1Field), int1Field, int16_t(255), tpInt2); }, {}},
        {"int4 65541 for an int2 field",
         [&] { return findValue(t.db, in(int2Field), int2Field, int32_t(65541), tpInt4); }, {}},
        {"int8 2^32 + 7 for an int4 field",
         [&] { return findValue(t.db, in(int4Field), int4Field, (int64_t(1) << 32) + 7, tpInt8); },
         {}},
        {"int8 7 for an int4 field",
         [&] { return findValue(t.db, in(int4Field), int4Field, int64_t(7), tpInt8); }, {rows[3]}},
        {"real8 7.5 for an int4 field",
         [&] { return findValue(t.db, in(int4Field), int4Field, 7.5, tpReal8); }, {}},
        {"real8 7.0 for an int4 field",
         [&] { return findValue(t.db, in(int4Field), int4Field, 7.0, tpReal8); }, {rows[3]}},
        {"real8 0.1 for a real4 field holding 0.1f",
         [&] { return findValue(t.db, in(real4Field), real4Field, 0.1, tpReal8); }, {}},
        {"real8 (double)0.1f for a real4 field",
         [&] { return findValue(t.db, in(real4Field), real4Field, double(tenth), tpReal8); },
         {rows[4]}},
        {"real8 1e300 for a real4 field",
         [&] { return findValue(t.db, in(real4Field), real4Field, 1e300, tpReal8); }, {}},
        {"real8 0.0 finds both zeros",
         [&] { return findValue(t.db, in(real8Field), real8Field, 0.0, -1); },
         {rows[5], rows[6]}},
        {"real8 -0.0 finds both zeros",
         [&] { return findValue(t.db, in(real8Field), real8Field, -0.0, -1); },
         {rows[5], rows[6]}},
        {"NaN equals nothing, not even a stored NaN",
         [&] { return findValue(t.db, in(real8Field), real8Field, std::nan(""), -1); }, {}},
        {"int4 2 for a bool field",
         [&] { return findValue(t.db, in(boolField), boolField, int32_t(2), tpInt4); }, {}},
        {"int4 1 for a bool field",
         [&] { return findValue(t.db, in(boolField), boolField, int32_t(1), tpInt4); },
         {rows[8]}},
        {"a bool key byte other than 0 or 1 means true",
         [&] { return findValue(t.db, in(boolField), boolField, uint8_t(5), -1); }, {rows[8]}},
        {"a raw key one byte shorter",
         [&] { return find(t.db, in(rawField), rawField, "abcde", tpRawBinary, 5); }, {}},
        {"a raw key one byte longer",
         [&] { return find(t.db, in(rawField), rawField, "abcdefg", tpRawBinary, 7); }, {}},
        {"a raw key of the field's length",
         [&] { return find(t.db, in(rawField), rawField, "abcdef", tpRawBinary, 6); }, {rows[9]}},
        {"a number for a string field",
         [&] { return findValue(t.db, in(stringField), stringField, int32_t(7), tpInt4); }, {}},
        {"an integer for a reference field",
         [&] { return findValue(t.db, in(refField), refField, int32_t(9000), tpInt4); }, {}},
        {"a reference for a reference field",
         [&] { return findValue(t.db, in(refField), refField, oid_t(9000), tpReference); },
         {rows[11]}},
    };
    // Order is not part of these expectations, so both sides are sorted. No sink stops early, so
    // every find must complete.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FindResult r = c.run();
        EXPECT_EQ(sorted(r.rows), sorted(c.expected));
        EXPECT_TRUE(r.completed);
    }
    t.db.commit();
}

TEST(HashIndex, SinkStopsAndConditionFilters) {
    HashDb t;
    ASSERT_TRUE(t.opened);
    t.begin();
    oid_t hashId = hashIndexCreate(&t.db, 0);
    std::vector<oid_t> rows;
    // Six rows with the same key, so they form one chain, newest first.
    for (int i = 0; i < 6; i++) {
        rows.push_back(t.makeRow(stringField, "條碼"));
        insertRow(t, hashId, rows.back(), stringField, uint32_t(rows.size()));
    }
    const char* key = "條碼";

    CollectSink stopping;
    stopping.stopAfter = 2;
    FindResult r = find(t.db, hashId, stringField, key, -1, 0, &stopping);
    EXPECT_FALSE(r.completed);
    // Newest first: rows[5] is added, rows[4] is added and returns false, and the search stops
    // there.
    EXPECT_EQ(r.rows, (std::vector<oid_t>{rows[5], rows[4]}));

    CollectSink filtering;
    filtering.accept = [&](oid_t oid) { return oid == rows[1] || oid == rows[3]; };
    r = find(t.db, hashId, stringField, key, -1, 0, &filtering, someCondition());
    EXPECT_TRUE(r.completed);
    // Rows that fail the condition are skipped without stopping. The two accepted rows arrive in
    // chain order, 3 before 1.
    EXPECT_EQ(r.rows, (std::vector<oid_t>{rows[3], rows[1]}));

    // A sink that cannot evaluate conditions must not be given one.
    struct PlainSink : dbSearchSink {
        bool add(oid_t) override { return true; }
    } plain;
    dbIndexSearch s;
    s.db = &t.db;
    s.cursor = &plain;
    s.condition = someCondition();
    s.firstKey = key;
    s.type = tpString;
    s.sizeofType = 8;
    s.offs = stringField.offset;
    EXPECT_THROW(hashIndexFind(&t.db, hashId, s), dbException);

    // Removing a row that is not in its chain is an engine assertion.
    oid_t stranger = t.makeRow(stringField, "條碼");
    try {
        removeRow(t, hashId, stranger, stringField);
        ADD_FAILURE() << "no assertion";
    } catch (const dbException& e) {
        EXPECT_EQ(e.getErrCode(), 0);
    }
    t.db.commit();
}

// Live user objects of each internal kind in the working state (bucket pages are the kind-1
// objects past the bitmap page ids).
struct KindCounts {
    uint32_t headers = 0, pages = 0, items = 0;
    bool operator==(const KindCounts&) const = default;
};

// Scans the working ids from firstUserId, skips free entries, and classifies each live one by the
// kind bits of its position word.
KindCounts countKinds(dbDatabase& db) {
    KindCounts n;
    for (oid_t id = firstUserId; id < db.getWorkingIdCount(); id++) {
        offs_t e = db.getPos(id);
        if (e & freeIdMark) continue;
        n.headers += (e & kindMask) == kindHashHeader;
        n.pages += (e & kindMask) == kindPage;
        n.items += (e & kindMask) == kindHashItem;
    }
    return n;
}

TEST(HashIndex, ClearKeepsBucketsDropFreesEverything) {
    HashDb t;
    ASSERT_TRUE(t.opened);
    t.begin();
    oid_t hashId = hashIndexCreate(&t.db, 0);
    std::vector<oid_t> rows;
    // Keys cycle through 0..999, so each key has three rows, e.g. 5, 1005 and 2005 for key 5.
    for (int64_t v = 0; v < 3000; v++) {
        rows.push_back(t.makeRow(int8Field, bytesOf(v % 1000)));
        insertRow(t, hashId, rows.back(), int8Field, uint32_t(rows.size()));
    }
    t.db.commit();
    // 16 pages for the 16,384 buckets of size 16,383, and one item per indexed row.
    EXPECT_EQ(countKinds(t.db), (KindCounts{1, 16, 3000}));

    t.begin();
    oid_t page = t.header(hashId).page;
    // Clear keeps the header and its page run, empties every bucket and frees the items, as the
    // counts after commit show.
    hashIndexClear(&t.db, hashId);
    EXPECT_EQ(t.header(hashId).used, 0u);
    EXPECT_EQ(t.header(hashId).size, 16383u);
    EXPECT_EQ(t.header(hashId).page, page);
    EXPECT_EQ(t.nonEmptyBuckets(hashId), 0u);
    EXPECT_TRUE(findValue(t.db, hashId, int8Field, int64_t(5), -1).rows.empty());
    t.db.commit();
    EXPECT_EQ(countKinds(t.db), (KindCounts{1, 16, 0}));
    dbCheckReport report = t.check();
    EXPECT_TRUE(report.ok) << describe(report);

    // The rows are still there: index them again, then drop the index.
    t.begin();
    for (size_t i = 0; i < rows.size(); i++) {
        insertRow(t, hashId, rows[i], int8Field, uint32_t(rows.size()));
    }
    // Reindexing the same rows brings back the three rows with key 5.
    EXPECT_EQ(findValue(t.db, hashId, int8Field, int64_t(5), -1).rows.size(), 3u);
    t.db.commit();
    t.begin();
    // Drop frees the header, the pages and the items, leaving no hash objects at all.
    hashIndexDrop(&t.db, hashId);
    t.db.commit();
    EXPECT_EQ(countKinds(t.db), (KindCounts{0, 0, 0}));
    report = t.check();
    EXPECT_TRUE(report.ok) << describe(report);
}

// ---------------------------------------------------------------------------------------------
// Randomized run against multimap models

uint64_t chooseSeed() {
    if (const char* s = std::getenv("KORVEL_HASH_SEED")) return std::strtoull(s, nullptr, 10);
    return uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
}

// The model's key of a stored key: reals by value (the two zeros are one key); empty for NaN,
// which equals nothing.
bool modelKey(const FieldKind& k, const std::string& stored, std::string& out) {
    if (k.type == tpReal4) {
        float f;
        std::memcpy(&f, stored.data(), 4);
        if (std::isnan(f)) return false;
        out = bytesOf(f == 0 ? 0.0f : f);
        return true;
    }
    if (k.type == tpReal8) {
        double d;
        std::memcpy(&d, stored.data(), 8);
        if (std::isnan(d)) return false;
        out = bytesOf(d == 0 ? 0.0 : d);
        return true;
    }
    out = stored;
    return true;
}

struct TableModel {
    const FieldKind* kind;
    oid_t hashId = 0;
    // Set by RandomRun: 300 for bool and 3,000 for int1, with no cap for the others.
    size_t rowCap;                                     // low-cardinality kinds stay small
    std::unordered_multimap<std::string, oid_t> byKey;  // model key -> row
    std::unordered_map<oid_t, std::string> keyOf;       // row -> stored key
    // live and livePos let a random row be picked and removed in constant time.
    std::vector<oid_t> live;
    std::unordered_map<oid_t, size_t> livePos;
    // Counted by indexInsert each time an insert changes the index size.
    uint32_t growths = 0;

    // keyOf keeps the stored bytes even for NaN, so the row can still be removed and verified.
    void add(oid_t row, const std::string& key) {
        keyOf[row] = key;
        std::string mk;
        if (modelKey(*kind, key, mk)) byKey.emplace(mk, row);
        livePos[row] = live.size();
        live.push_back(row);
    }
    // Only the one byKey entry for this row is erased, since other rows may share the key. live
    // swaps its last row into the freed slot. When row is itself last, its livePos entry is
    // rewritten and then erased.
    void remove(oid_t row) {
        std::string mk;
        if (modelKey(*kind, keyOf.at(row), mk)) {
            auto range = byKey.equal_range(mk);
            for (auto it = range.first; it != range.second; ++it) {
                if (it->second == row) {
                    byKey.erase(it);
                    break;
                }
            }
        }
        keyOf.erase(row);
        size_t p = livePos.at(row);
        livePos[live.back()] = p;
        live[p] = live.back();
        live.pop_back();
        livePos.erase(row);
    }
    // Sorted so it can be compared with sorted find results.
    std::vector<oid_t> expected(const std::string& mk) const {
        std::vector<oid_t> v;
        auto range = byKey.equal_range(mk);
        for (auto it = range.first; it != range.second; ++it) v.push_back(it->second);
        std::sort(v.begin(), v.end());
        return v;
    }
};

// A change since the last commit, undone on the model by a rollback.
struct Undo {
    int table;
    oid_t row;
    bool inserted;    // false: removed
    std::string key;  // the stored key the row had
};

class RandomRun {
  public:
    // The order of kinds fixes the table indexes used below: 3 is int4 and 9 is string. The rng
    // also fills the key pools here, so the same seed reproduces the whole run.
    RandomRun(HashDb& t, uint64_t seed) : t(t), rng(seed) {
        const FieldKind* kinds[] = {&boolField,  &int1Field, &int2Field, &int4Field, &real4Field,
                                    &int8Field,  &real8Field, &refField, &rawField,  &stringField};
        for (const FieldKind* k : kinds) {
            TableModel m;
            m.kind = k;
            m.rowCap = k == &boolField ? 300 : k == &int1Field ? 3000 : SIZE_MAX;
            tables.push_back(std::move(m));
        }
        // Multibyte words give string keys with bytes above 0x7F, and "ab"/"AB" differ only in
        // case.
        const char* words[] = {"商品", "條碼", "收銀", "客戶", "統一發票", "鮮奶", "麵包",
                               "咖啡豆", "找贖", "會員點數", "ab", "AB"};
        for (const char* w : words) this->words.push_back(w);
        // A fixed pool of 2,000 values, so int8 keys drawn from it repeat.
        for (int i = 0; i < 2000; i++) bigInt8.push_back(int64_t(rng()));
        for (int i = 0; i < 3000; i++) {
            std::string raw(rawSize, '\0');
            // Raw keys use only four byte values, including 0 and 0xFF, so equal keys recur.
            for (char& c : raw) c = char("ab\0\xff"[rng() % 4]);
            rawPool.push_back(raw);
        }
    }

    // Runs ops operations; the two large tables (int4, string) get most of them. Phases: mixed
    // work, then inserts until both large tables have grown past 16,383 buckets and committed
    // the growth, mixed work again, and removals in the last 15%.
    void run(uint64_t ops) {
        // All ten indexes start at initialRows 0. commit also begins the next transaction.
        t.begin();
        for (auto& m : tables) m.hashId = hashIndexCreate(&t.db, 0);
        commit();
        for (uint64_t i = 0; i < ops; i++) {
            double phase = double(i) / double(ops);
            // Filling runs from 10% to 85% of the operations and ends early once both large
            // tables' growth has been committed.
            bool filling = phase >= 0.1 && phase < 0.85 && !grownAndCommitted;
            int ti = pickTable(filling);
            int r = int(rng() % 100);
            // Percentages for insert, remove, update and find. While filling they are 84, 3, 8 and
            // 5. In the last 15% they are 25, 50, 8 and 17. Otherwise they are 48, 27, 8 and 17.
            int insertP = phase >= 0.85 ? 25 : filling ? 84 : 48;
            int removeP = phase >= 0.85 ? 50 : filling ? 3 : 27;
            int updateP = 8;
            if (r < insertP) {
                insert(ti);
            } else if (r < insertP + removeP) {
                remove(ti);
            } else if (r < insertP + removeP + updateP) {
                update(ti);
            } else {
                randomFind(ti);
            }
            // Stops after a fatal failure or more than 20 reported ones, so one fault does not
            // flood the output.
            if (::testing::Test::HasFatalFailure() || failures > 20) return;
            // Each operation commits with chance 2 in 1,000 and rolls back with chance 1 in 1,000.
            // grownAt is set at the first commit after both tables have grown.
            uint64_t e = rng() % 1000;
            if (e < 2) {
                commit();
                if (grownAndCommitted && grownAt == 0) grownAt = i;
            } else if (e < 3) {
                rollback();
            }
        }
        // The final commit is followed by a full comparison of every table with its model.
        commit();
        for (size_t ti = 0; ti < tables.size(); ti++) verifyTable(int(ti));
    }

    std::vector<TableModel> tables;
    uint32_t commits = 0, rollbacks = 0, finds = 0, checks = 0;
    uint64_t grownAt = 0;  // the operation after which both large tables' growth was committed
    int failures = 0;

  private:
    // The two large tables take 88% of the work (96% while filling them).
    int pickTable(bool filling) {
        int r = int(rng() % 100);
        int share = filling ? 48 : 44;
        if (r < share) return 3;       // int4
        if (r < 2 * share) return 9;   // string
        static const int small[] = {0, 1, 2, 4, 5, 6, 7, 8};
        return small[r % 8];
    }

    std::string randomKey(int ti) {
        TableModel& m = tables[size_t(ti)];
        // 8% of keys are copied from a live row, so duplicates occur even in wide key kinds.
        if (!m.live.empty() && rng() % 100 < 8) return m.keyOf[m.live[rng() % m.live.size()]];
        switch (m.kind->type) {
            case tpBool: return bytesOf(uint8_t(rng() % 2));
            case tpInt1: return bytesOf(int8_t(rng()));
            // int2 keys span -3000..3000.
            case tpInt2: return bytesOf(int16_t(int(rng() % 6001) - 3000));
            case tpInt4:
                // Mostly spread over the whole range; some small values, whose codes often
                // coincide (1 and 7936 have the same code).
                if (rng() % 10 < 7) return bytesOf(int32_t(uint32_t(rng())));
                return bytesOf(int32_t(int64_t(rng() % 20001) - 10000));
            case tpInt8: {
                uint64_t r = rng() % 3;
                if (r == 0) return bytesOf(int64_t(rng() % 2001) - 1000);
                if (r == 1) return bytesOf((int64_t(1) << 32) + int64_t(rng() % 50));
                return bytesOf(bigInt8[rng() % bigInt8.size()]);
            }
            case tpReal4: {
                static const float special[] = {0.0f, -0.0f, 0.1f, 1e30f,
                                                std::numeric_limits<float>::infinity(),
                                                -std::numeric_limits<float>::infinity(),
                                                std::numeric_limits<float>::quiet_NaN()};
                if (rng() % 10 == 0) return bytesOf(special[rng() % 7]);
                // Ordinary real4 keys are multiples of 1/8 from -250 to 250. One in ten draws a
                // special value, NaN included.
                return bytesOf(float(int(rng() % 4001) - 2000) / 8.0f);
            }
            case tpReal8: {
                static const double special[] = {0.0, -0.0, 0.1, 1e300,
                                                 std::numeric_limits<double>::infinity(),
                                                 std::numeric_limits<double>::quiet_NaN()};
                if (rng() % 10 == 0) return bytesOf(special[rng() % 6]);
                // Ordinary real8 keys are multiples of 1/3 from -1000 to 1000.
                return bytesOf(double(int(rng() % 6001) - 3000) / 3.0);
            }
            case tpReference: return bytesOf(oid_t(1 + rng() % 60000));
            case tpRawBinary: return rawPool[rng() % rawPool.size()];
            default: {
                uint64_t r = rng() % 50;
                // One string key in 50 is empty. The rest are a word plus a number below 100,000.
                if (r == 0) return "";
                return words[rng() % words.size()] + std::to_string(rng() % 100000);
            }
        }
    }

    void insert(int ti) {
        TableModel& m = tables[size_t(ti)];
        // At its cap a table removes instead, so low-cardinality tables keep a bounded row count.
        if (m.live.size() >= m.rowCap) return remove(ti);
        std::string key = randomKey(ti);
        oid_t row = t.makeRow(*m.kind, key);
        m.add(row, key);
        indexInsert(ti, row);
        undo.push_back({ti, row, true, key});
    }

    // The row count passed is the live count after the model's add, so it includes the new row.
    void indexInsert(int ti, oid_t row) {
        TableModel& m = tables[size_t(ti)];
        uint32_t sizeBefore = t.header(m.hashId).size;
        insertRow(t, m.hashId, row, *m.kind, uint32_t(m.live.size()));
        const dbHashHeader& h = t.header(m.hashId);
        if (h.size != sizeBefore) {
            // A growth: used counts the non-empty buckets twice, as inserts do.
            m.growths++;
            const std::string& key = m.keyOf.at(row);
            oid_t head = t.bucket(m.hashId, hashBytes(key.data(), key.size()) % h.size);
            bool alone = t.item(head).record == row && t.item(head).next == 0;
            EXPECT_EQ(h.used, 2 * t.nonEmptyBuckets(m.hashId)) << m.kind->name;
            (void)alone;
            // Growth doubles the buckets: size goes to 2 * size + 1, e.g. 16,383 to 32,767.
            EXPECT_EQ(h.size, sizeBefore * 2 + 1);
        }
    }

    void remove(int ti) {
        TableModel& m = tables[size_t(ti)];
        if (m.live.empty()) return;
        oid_t row = m.live[rng() % m.live.size()];
        std::string key = m.keyOf[row];
        // The index gets the field's type and offset, not the key, so the row must still hold the
        // key. It is freed only after the index has dropped it.
        removeRow(t, m.hashId, row, *m.kind);
        t.db.freeRecord(row);
        m.remove(row);
        undo.push_back({ti, row, false, key});
    }

    // A key change: out of the index under the old key, in under the new one.
    void update(int ti) {
        TableModel& m = tables[size_t(ti)];
        if (m.live.empty()) return;
        oid_t row = m.live[rng() % m.live.size()];
        std::string oldKey = m.keyOf[row];
        std::string newKey = randomKey(ti);
        removeRow(t, m.hashId, row, *m.kind);
        m.remove(row);
        undo.push_back({ti, row, false, oldKey});
        t.rewriteRow(row, *m.kind, newKey);
        m.add(row, newKey);
        indexInsert(ti, row);
        undo.push_back({ti, row, true, newKey});
    }

    // One find, the key in the field's form or in a wider kind that holds the same value or
    // one the field cannot hold; sometimes with a condition.
    void randomFind(int ti) {
        TableModel& m = tables[size_t(ti)];
        std::string stored = randomKey(ti);
        std::string mk;
        std::vector<oid_t> expected;
        if (modelKey(*m.kind, stored, mk)) expected = m.expected(mk);
        finds++;

        CollectSink sink;
        const dbExprNode* condition = nullptr;
        if (rng() % 5 == 0) {
            condition = someCondition();
            sink.accept = [](oid_t oid) { return oid % 3 != 0; };
            std::erase_if(expected, [](oid_t oid) { return oid % 3 == 0; });
        }
        int keyType = -1, keySize = 0;
        std::string key = stored;
        // String keys are stored without their terminator, so one is appended for the search.
        if (m.kind->type == tpString) {
            key.push_back('\0');
        } else if (rng() % 3 == 0) {
            widen(m, stored, key, keyType, keySize, expected);
            // The filter is applied again because the int8 path of widen replaces expected
            // wholesale.
            if (condition != nullptr) {
                std::erase_if(expected, [](oid_t oid) { return oid % 3 == 0; });
            }
        } else if (m.kind->type == tpRawBinary) {
            keyType = tpRawBinary;
            keySize = rawSize;
        }
        FindResult r = find(t.db, m.hashId, *m.kind, key.data(), keyType, keySize, &sink,
                            condition);
        if (sorted(r.rows) != expected) {
            failures++;
            ADD_FAILURE() << "find on the " << m.kind->name << " index: " << r.rows.size()
                          << " rows, the model has " << expected.size();
        }
    }

    // The same value in a wider kind, or (then expecting nothing) a value the field cannot
    // hold that a truncating or rounding conversion would turn into this one.
    void widen(const TableModel& m, const std::string& stored, std::string& key, int& keyType,
               int& keySize, std::vector<oid_t>& expected) {
        const FieldKind& k = *m.kind;
        bool outside = rng() % 2 == 0;
        auto intValue = [&]() -> int64_t {
            switch (k.type) {
                case tpBool: return uint8_t(stored[0]);
                case tpInt1: return int8_t(stored[0]);
                case tpInt2: { int16_t v; std::memcpy(&v, stored.data(), 2); return v; }
                case tpInt4: { int32_t v; std::memcpy(&v, stored.data(), 4); return v; }
                default: { int64_t v; std::memcpy(&v, stored.data(), 8); return v; }
            }
        };
        switch (k.type) {
            case tpBool:
            case tpInt1:
            case tpInt2:
            case tpInt4: {
                int64_t v = intValue();
                int bits = k.type == tpInt4 ? 32 : k.type == tpInt2 ? 16 : 8;
                if (outside) {
                    // For example, int1 44 becomes 300 and int2 5 becomes 65,541. Truncated to the
                    // field, each gives back the stored value.
                    v += int64_t(1) << bits;  // the same after truncation to the field
                    expected.clear();
                }
                if (rng() % 2 == 0) {
                    key = bytesOf(v);
                    keyType = tpInt8;
                } else {
                    key = bytesOf(double(v) + (outside ? 0.5 : 0.0));
                    keyType = tpReal8;
                }
                return;
            }
            case tpInt8: {
                // The real8 nearest the value: it equals the rows holding exactly its value
                // (none when it lies outside the int8 range).
                double d = double(intValue());
                // int64_t(d) is taken only for d in [-2^63, 2^63). A value near the int8 maximum
                // can round to 2^63, and then no row may match.
                bool inRange = d >= -9223372036854775808.0 && d < 9223372036854775808.0;
                expected = inRange ? m.expected(bytesOf(int64_t(d))) : std::vector<oid_t>{};
                key = bytesOf(d);
                keyType = tpReal8;
                return;
            }
            case tpReal4: {
                float f;
                std::memcpy(&f, stored.data(), 4);
                double d = f;
                if (outside && std::isfinite(f)) {
                    // The shift is far below the spacing of real4 values near d. For d = 0.125 it
                    // adds 1.125 * 2^-40, while real4 values there are 2^-26 apart. Infinities and
                    // NaN are left as they are.
                    d += std::ldexp(std::fabs(d) + 1.0, -40);  // between two real4 values
                    expected.clear();
                }
                key = bytesOf(d);
                keyType = tpReal8;
                return;
            }
            case tpRawBinary:
                // One extra byte makes the key longer than the field, so nothing may match.
                key = stored + (outside ? "x" : "");
                if (outside) expected.clear();
                keyType = tpRawBinary;
                keySize = int(key.size());
                return;
            default:
                return;  // real8 and references: the field's form only
        }
    }

    // Committed changes cannot be rolled back, so undo is emptied. The file check runs on the 1st,
    // 26th, 51st commit and so on, because commits is tested before it increments.
    void commit() {
        t.db.commit();
        undo.clear();
        // Both large tables must exceed dbHashMinSize in the committed state.
        grownAndCommitted = t.header(tables[3].hashId).size > dbHashMinSize &&
                            t.header(tables[9].hashId).size > dbHashMinSize;
        if (commits++ % 25 == 0) checkFile();
        t.begin();
    }

    void rollback() {
        t.db.rollback();
        rollbacks++;
        // Entries are undone newest first, so an update's two entries come back in the right
        // order.
        for (auto it = undo.rbegin(); it != undo.rend(); ++it) {
            TableModel& m = tables[size_t(it->table)];
            if (it->inserted) {
                m.remove(it->row);
            } else {
                m.add(it->row, it->key);
            }
        }
        undo.clear();
        // After a rollback the index is the committed one: compare a table in full.
        verifyTable(int(rollbacks % tables.size()));
        t.begin();
    }

    void checkFile() {
        checks++;
        dbCheckReport report = t.check();
        if (!report.ok) {
            failures++;
            ADD_FAILURE() << "file check after commit " << commits << describe(report);
        }
    }

    // The whole index against the model: each item in its bucket with the code of its row's
    // key, each row once, every key's rows found, used no lower than the non-empty buckets.
    void verifyTable(int ti) {
        TableModel& m = tables[size_t(ti)];
        SCOPED_TRACE(m.kind->name);
        const dbHashHeader& h = t.header(m.hashId);
        std::unordered_map<oid_t, int> seen;
        uint32_t nonEmpty = 0;
        for (uint32_t b = 0; b <= h.size; b++) {
            oid_t it = t.bucket(m.hashId, b);
            nonEmpty += it != 0;
            for (; it != 0; it = t.item(it).next) {
                const dbHashItem& item = t.item(it);
                auto found = m.keyOf.find(item.record);
                // seen catches a row linked twice. keyOf catches a row that is in the index but
                // has left the model.
                if (found == m.keyOf.end() || seen[item.record]++ != 0) {
                    ADD_FAILURE() << "row " << item.record << " in the index "
                                  << (found == m.keyOf.end() ? "but not in the model" : "twice");
                    failures++;
                    return;
                }
                const std::string& key = found->second;
                EXPECT_EQ(item.hash, hashBytes(key.data(), key.size()));
                // An item's bucket must be its stored code modulo size, the same rule inserts
                // follow.
                EXPECT_EQ(b, item.hash % h.size);
            }
        }
        EXPECT_EQ(seen.size(), m.keyOf.size());
        // Only a lower bound is checked here, since churn raises used above the non-empty count.
        EXPECT_GE(h.used, nonEmpty);
        // Visits each distinct model key once by jumping to the end of its equal range. String
        // keys get their terminator appended for the search.
        for (auto it = m.byKey.begin(); it != m.byKey.end();) {
            const std::string& mk = it->first;
            std::string text = mk + '\0';
            const void* key = m.kind->type == tpString ? text.data() : mk.data();
            FindResult r = find(t.db, m.hashId, *m.kind, key);
            if (sorted(r.rows) != m.expected(mk)) {
                failures++;
                ADD_FAILURE() << "rows of a key differ from the model";
                return;
            }
            it = m.byKey.equal_range(mk).second;
        }
    }

    HashDb& t;
    std::mt19937_64 rng;
    bool grownAndCommitted = false;
    std::vector<Undo> undo;
    std::vector<std::string> words;
    std::vector<int64_t> bigInt8;
    std::vector<std::string> rawPool;
};

TEST(HashIndex, RandomizedAgainstMultimapModel) {
    HashDb t;
    ASSERT_TRUE(t.opened);
    const uint64_t seed = chooseSeed();
    // 150,000 operations are enough for both large tables to grow past 16,383 buckets.
    const uint64_t ops = 150000;
    std::printf("hash index randomized run: seed %llu (replay: KORVEL_HASH_SEED=%llu)\n",
                (unsigned long long)seed, (unsigned long long)seed);
    // The seed is also recorded as a test property, so it appears in the test report.
    RecordProperty("seed", std::to_string(seed));
    RandomRun run(t, seed);
    auto started = std::chrono::steady_clock::now();
    run.run(ops);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%llu operations, %u commits, %u rollbacks, %u finds, %u file checks, %.1f s\n",
                (unsigned long long)ops, run.commits, run.rollbacks, run.finds, run.checks,
                seconds);
    std::printf("both large tables grown and committed after operation %llu\n",
                (unsigned long long)run.grownAt);
    for (const TableModel& m : run.tables) {
        std::printf("  %-9s rows %6zu  buckets %6u  growths %u\n", m.kind->name, m.live.size(),
                    t.header(m.hashId).size, m.growths);
    }
    // The two large tables went past 16,383 rows and grew, for good.
    EXPECT_GE(t.header(run.tables[3].hashId).size, 32767u) << "seed " << seed;
    EXPECT_GE(t.header(run.tables[9].hashId).size, 32767u) << "seed " << seed;
    dbCheckReport report = t.check();
    EXPECT_TRUE(report.ok) << describe(report);
}

}  // namespace
