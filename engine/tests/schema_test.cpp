// Tests of the stored schema (engine layer): a file written by one build of a record class is
// opened by the next build and its rows are converted (fields added, dropped with the
// permission, retyped, with the defined results for values the new type cannot hold); the
// indexes follow the new flags; refused opens (a lost field without the permission, a type
// that cannot convert, a change without creation rights, a new table in a read-only open, a
// damaged description) leave the file byte for byte as it was.
//
// The record classes are built inside each test (ScopedTable), so only the databases of these
// tests bind them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "database.h"
#include "descriptor.h"
#include "hashtab.h"
#include "tablecheck.h"
#include "testutil.h"

using namespace dbFormat;
using korvelTest::TempDbFolder;
using tableCheck::ScopedTable;

namespace {

#define FIELD(cls, member, ...) \
    new dbFieldDescriptor(#member, offsetof(cls, member), sizeof(cls::member), __VA_ARGS__)

dbFieldDescriptor* ring(std::initializer_list<dbFieldDescriptor*> fields) {
    dbFieldDescriptor* first = *fields.begin();
    for (auto it = fields.begin() + 1; it != fields.end(); ++it) appendFieldRing(first, *it);
    return first;
}

template <class T, dbFieldDescriptor* (*describeElement)(dbFieldDescriptor*)>
dbFieldDescriptor* numberArray(dbFieldDescriptor* fd) {
    auto* element = describeElement(new dbFieldDescriptor("[]", 0, sizeof(T), 0));
    return describeArrayField(fd, element, &dbArray<T>::arrayAllocator);
}

constexpr const char* goodsTable = "SchemaTestGoods";

// Build 1 of the class.
struct GoodsV1 {
    int32_t code;              // hash
    char* name;                // T-tree
    int32_t qty;               // becomes int2
    int32_t count;             // becomes real8
    double price;              // becomes int4
    float ratio;               // becomes int8
    int64_t big;               // becomes int4
    int16_t small;             // becomes int4
    bool flag;                 // becomes int4
    double weight;             // becomes real4
    int32_t level;             // becomes bool
    int32_t legacy;            // dropped
    dbArray<int32_t> history;  // becomes an array of real8
};
dbFieldDescriptor* describeGoodsV1() {
    return ring(
        {describeInt4Field(FIELD(GoodsV1, code, dbHashed)),
         describeStringField(FIELD(GoodsV1, name, dbIndexed)),
         describeInt4Field(FIELD(GoodsV1, qty, 0)), describeInt4Field(FIELD(GoodsV1, count, 0)),
         describeReal8Field(FIELD(GoodsV1, price, 0)), describeReal4Field(FIELD(GoodsV1, ratio, 0)),
         describeInt8Field(FIELD(GoodsV1, big, 0)), describeInt2Field(FIELD(GoodsV1, small, 0)),
         describeBoolField(FIELD(GoodsV1, flag, 0)), describeReal8Field(FIELD(GoodsV1, weight, 0)),
         describeInt4Field(FIELD(GoodsV1, level, 0)), describeInt4Field(FIELD(GoodsV1, legacy, 0)),
         numberArray<int32_t, describeInt4Field>(FIELD(GoodsV1, history, 0))});
}
// Build 1 again, its T-tree no longer declared.
struct GoodsV1Plain : GoodsV1 {};
dbFieldDescriptor* describeGoodsV1Plain() {
    dbFieldDescriptor* fields = describeGoodsV1();
    fields->next->indexFlags = 0;  // name
    return fields;
}

// Build 1 with a hash index asked for on qty: the stored description stays equal.
struct GoodsV1QtyHashed : GoodsV1 {};
dbFieldDescriptor* describeGoodsV1QtyHashed() {
    dbFieldDescriptor* fields = describeGoodsV1();
    fields->next->next->indexFlags |= dbHashed;  // qty
    return fields;
}

// Build 1 with a T-tree asked for on count: the stored description stays equal.
struct GoodsV1CountTree : GoodsV1 {};
dbFieldDescriptor* describeGoodsV1CountTree() {
    dbFieldDescriptor* fields = describeGoodsV1();
    for (dbFieldDescriptor* f = fields->next; f != fields; f = f->next)
        if (std::strcmp(f->name, "count") == 0) f->indexFlags |= dbIndexed;
    return fields;
}

// Build 2: fields reordered (every offset moves), retyped, one dropped, two added, and a hash
// index on qty.
struct GoodsV2 {
    char* name;
    int32_t code;
    int16_t qty;
    double count;
    int32_t price;
    int64_t ratio;
    int32_t big;
    int32_t small;
    int32_t flag;
    float weight;
    bool level;
    dbArray<double> history;
    char* remark;   // new
    int32_t extra;  // new
};
dbFieldDescriptor* describeGoodsV2() {
    return ring(
        {describeStringField(FIELD(GoodsV2, name, dbIndexed)),
         describeInt4Field(FIELD(GoodsV2, code, dbHashed)),
         describeInt2Field(FIELD(GoodsV2, qty, dbHashed)),
         describeReal8Field(FIELD(GoodsV2, count, 0)), describeInt4Field(FIELD(GoodsV2, price, 0)),
         describeInt8Field(FIELD(GoodsV2, ratio, 0)), describeInt4Field(FIELD(GoodsV2, big, 0)),
         describeInt4Field(FIELD(GoodsV2, small, 0)), describeInt4Field(FIELD(GoodsV2, flag, 0)),
         describeReal4Field(FIELD(GoodsV2, weight, 0)), describeBoolField(FIELD(GoodsV2, level, 0)),
         numberArray<double, describeReal8Field>(FIELD(GoodsV2, history, 0)),
         describeStringField(FIELD(GoodsV2, remark, 0)),
         describeInt4Field(FIELD(GoodsV2, extra, 0))});
}

// Build 1 with its name retyped to a number: no conversion exists.
struct GoodsNameAsNumber {
    int32_t code;
    int32_t name;
};
dbFieldDescriptor* describeGoodsNameAsNumber() {
    return ring({describeInt4Field(FIELD(GoodsNameAsNumber, code, dbHashed)),
                 describeInt4Field(FIELD(GoodsNameAsNumber, name, 0))});
}

// A table build 1 did not have.
struct Extra {
    int32_t id;
};
dbFieldDescriptor* describeExtra() { return describeInt4Field(FIELD(Extra, id, 0)); }

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();
constexpr int32_t i32max = std::numeric_limits<int32_t>::max();
constexpr int32_t i32min = std::numeric_limits<int32_t>::min();
constexpr int64_t i64max = std::numeric_limits<int64_t>::max();
constexpr int64_t i64min = std::numeric_limits<int64_t>::min();

// One row of build 1 and what build 2 reads from it.
struct Conversion {
    const char* what;
    int32_t qty, count;
    double price;
    float ratio;
    int64_t big;
    int16_t small;
    bool flag;
    double weight;
    int32_t level;
    // after conversion
    int16_t qty2;
    double count2;
    int32_t price2;
    int64_t ratio2;
    int32_t big2, small2, flag2;
    float weight2;
    bool level2;
};

const Conversion conversions[] = {
    {"values that fit", 7, 12, 3.7, 2.5f, 5, -3, true, 1.25, 0,  //
     7, 12.0, 3, 2, 5, -3, 1, 1.25f, false},
    {"negative values; reals truncate toward zero", -7, -12, -3.7, -2.5f, -5, -32768, false, -0.5,
     5,  //
     -7, -12.0, -3, -2, -5, -32768, 0, -0.5f, true},
    {"integers wider than the new type are cut to its width", 40000, i32max, 0, 0,
     int64_t(0x100000005), 32767, false, 0, -1,  //
     -25536, 2147483647.0, 0, 0, 5, 32767, 0, 0.0f, true},
    {"reals above the new type's range take its largest value", 70000, i32min, 1e20, 1e30f, -1, 0,
     false, 1e300, 0,  //
     4464, -2147483648.0, i32max, i64max, -1, 0, 0, float(inf), false},
    {"reals below the new type's range take its smallest value", -40000, 0, -1e20, float(-inf),
     i64min, 0, false, -1e300, 0,  //
     25536, 0.0, i32min, i64min, 0, 0, 0, float(-inf), false},
    {"NaN becomes 0 in an integer and stays NaN in a real", 0, 0, nan, float(nan), 0, 0, false, nan,
     0,  //
     0, 0.0, 0, 0, 0, 0, 0, float(nan), false},
    {"values at the edges of the range", 0, 0, 2147483647.9, 9.3e18f, 0, 0, false,
     double(std::numeric_limits<float>::max()), 0,  //
     0, 0.0, i32max, i64max, 0, 0, 0, std::numeric_limits<float>::max(), false},
    {"the smallest values", 0, 0, -2147483648.9, -9.3e18f, 0, 0, false, 0, 0,  //
     0, 0.0, i32min, i64min, 0, 0, 0, 0.0f, false},
};

bool sameReal(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// --- database files ---

std::unique_ptr<dbDatabase> makeDb(dbDatabase::dbAccessType mode = dbDatabase::dbAllAccess) {
    return std::make_unique<dbDatabase>(mode, 1048576, 4194304, 65536, 1);
}

dbFieldDescriptor* fieldOf(dbTableDescriptor* t, const char* path) {
    for (dbFieldDescriptor* f = t->firstField; f != nullptr; f = f->nextInTable) {
        if (std::strcmp(f->pathName, path) == 0) return f;
    }
    ADD_FAILURE() << "no field " << path;
    return nullptr;
}

struct Build1 {
    std::vector<oid_t> ids;
    oid_t codeHash = 0;  // the indexes build 1 made
    oid_t nameTree = 0;
};

// Writes build 1's rows (one per conversion case, or none) into a new file.
Build1 writeBuild1(const TempDbFolder& folder, const std::string& file, bool withRows = true) {
    ScopedTable<GoodsV1> goods(goodsTable, describeGoodsV1);
    Build1 b;
    auto db = makeDb();
    EXPECT_TRUE(db->open(folder.dbName(), file.c_str()));
    db->beginTransaction(dbDatabase::dbExclusiveLock);
    int n = 0;
    for (const Conversion& c :
         withRows ? std::vector<Conversion>(std::begin(conversions), std::end(conversions))
                  : std::vector<Conversion>()) {
        std::string name = "goods " + std::to_string(n);
        GoodsV1 g{};
        g.code = 1000 + n % 3;  // repeated keys
        g.name = name.data();
        g.qty = c.qty;
        g.count = c.count;
        g.price = c.price;
        g.ratio = c.ratio;
        g.big = c.big;
        g.small = c.small;
        g.flag = c.flag;
        g.weight = c.weight;
        g.level = c.level;
        g.legacy = 99;
        dbArray<int32_t>::arrayAllocator(&g.history, nullptr, 3);
        g.history.elements()[0] = n;
        g.history.elements()[1] = -n;
        g.history.elements()[2] = 1000000;
        dbAnyReference ref;
        db->insertRecord(goods.get(), &ref, &g);
        b.ids.push_back(ref.objectId());
        n++;
    }
    db->commit();
    b.codeHash = fieldOf(goods.get(), "code")->hashTable;
    b.nameTree = fieldOf(goods.get(), "name")->tTree;
    db->close();
    return b;
}

// The field names of the stored description of a table.
std::vector<std::string> storedFieldNames(dbDatabase* db, oid_t tableId) {
    const char* rec = db->getRecord(tableId);
    const auto* t = reinterpret_cast<const dbStoredTable*>(rec);
    std::vector<std::string> names;
    for (uint32_t i = 0; i < t->fields.size; i++) {
        const char* entry = rec + t->fields.offs + i * sizeof(dbStoredField);
        const auto* f = reinterpret_cast<const dbStoredField*>(entry);
        names.push_back(entry + f->name.offs);
    }
    return names;
}

// ---------------------------------------------------------------------------------------------

TEST(SchemaTest, ChangedClassConvertsRowsAndIndexes) {
    TempDbFolder folder;
    const Build1 b = writeBuild1(folder, folder.file());
    ASSERT_EQ(b.ids.size(), std::size(conversions));

    ScopedTable<GoodsV2> goods(goodsTable, describeGoodsV2);
    {
        auto db = makeDb();
        db->setAllowFieldRemoval(true);
        ASSERT_TRUE(db->open(folder.dbName(), folder.file().c_str()));
        db->beginTransaction(dbDatabase::dbSharedLock);
        EXPECT_EQ(tableCheck::rowsOf(db.get(), goods.get()), b.ids);  // same rows, same order
        for (size_t n = 0; n < b.ids.size(); n++) {
            const Conversion& c = conversions[n];
            SCOPED_TRACE(c.what);
            GoodsV2 g{};
            fetchRecord(goods->columns, &g, db->getRecord(b.ids[n]));
            EXPECT_STREQ(g.name, ("goods " + std::to_string(n)).c_str());
            EXPECT_EQ(g.code, int32_t(1000 + n % 3));
            EXPECT_EQ(g.qty, c.qty2);
            EXPECT_TRUE(sameReal(g.count, c.count2)) << g.count;
            EXPECT_EQ(g.price, c.price2);
            EXPECT_EQ(g.ratio, c.ratio2);
            EXPECT_EQ(g.big, c.big2);
            EXPECT_EQ(g.small, c.small2);
            EXPECT_EQ(g.flag, c.flag2);
            EXPECT_TRUE(sameReal(g.weight, c.weight2)) << g.weight;
            EXPECT_EQ(g.level, c.level2);
            ASSERT_EQ(g.history.length(), 3u);
            EXPECT_EQ(g.history[0], double(n));
            EXPECT_EQ(g.history[1], -double(n));
            EXPECT_EQ(g.history[2], 1000000.0);
            EXPECT_STREQ(g.remark, "");
            EXPECT_EQ(g.extra, 0);
        }
        // The description is build 2's; indexes on unchanged fields are kept, the new one made
        // at its first size and filled.
        std::vector<std::string> names = storedFieldNames(db.get(), goods->tableId);
        EXPECT_EQ(names, (std::vector<std::string>{"name", "code", "qty", "count", "price", "ratio",
                                                   "big", "small", "flag", "weight", "level",
                                                   "history", "history[]", "remark", "extra"}));
        EXPECT_EQ(fieldOf(goods.get(), "code")->hashTable, b.codeHash);
        EXPECT_EQ(fieldOf(goods.get(), "name")->tTree, b.nameTree);
        oid_t qtyHash = fieldOf(goods.get(), "qty")->hashTable;
        ASSERT_NE(qtyHash, 0u);
        EXPECT_EQ(reinterpret_cast<const dbHashHeader*>(db->get(qtyHash))->size, dbHashMinSize);
        EXPECT_TRUE(tableCheck::indexesMatchScan(db.get(), goods.get()));
        EXPECT_TRUE(tableCheck::imageConsistent(db.get(), false));
        db->commit();
        db->close();
    }
    // The same classes again: every table is bound as it is, and nothing is written.
    const auto converted = korvelTest::readWholeFile(folder.file());
    {
        auto db = makeDb();
        ASSERT_TRUE(db->open(folder.dbName(), folder.file().c_str()));
        db->close();
    }
    EXPECT_TRUE(korvelTest::readWholeFile(folder.file()) == converted);
}

// A stored index on a field the class no longer declares stays, and is kept up to date, while
// the description is otherwise the same.
TEST(SchemaTest, UndeclaredStoredIndexIsKeptAndMaintained) {
    TempDbFolder folder;
    const Build1 b = writeBuild1(folder, folder.file());
    ScopedTable<GoodsV1Plain> goods(goodsTable, describeGoodsV1Plain);
    ASSERT_EQ(fieldOf(goods.get(), "name")->indexFlags & dbIndexed, 0);
    auto db = makeDb();
    ASSERT_TRUE(db->open(folder.dbName(), folder.file().c_str()));
    EXPECT_EQ(fieldOf(goods.get(), "name")->tTree, b.nameTree);
    db->beginTransaction(dbDatabase::dbExclusiveLock);
    GoodsV1Plain g{};
    g.name = const_cast<char*>("a new one");
    db->insertRecord(goods.get(), nullptr, &g);
    db->removeRecord(goods.get(), b.ids[2]);
    EXPECT_TRUE(tableCheck::indexesMatchScan(db.get(), goods.get()));
    db->commit();
    db->close();
}

// A file written before a class asked for an index on a field: the first open builds it over
// every stored row and stores it with the description, in the open's own transaction; the
// next open finds it and writes nothing.
TEST(SchemaTest, IndexAskedForLaterIsBuiltOnceAtOpen) {
    TempDbFolder folder;
    const Build1 b = writeBuild1(folder, folder.file());
    ScopedTable<GoodsV1CountTree> goods(goodsTable, describeGoodsV1CountTree);
    oid_t tree = 0;
    {
        auto db = makeDb();
        ASSERT_TRUE(db->open(folder.dbName(), folder.file().c_str()));
        tree = fieldOf(goods.get(), "count")->tTree;
        ASSERT_NE(tree, 0u);
        EXPECT_EQ(fieldOf(goods.get(), "name")->tTree, b.nameTree);
        db->beginTransaction(dbDatabase::dbSharedLock);
        EXPECT_TRUE(tableCheck::indexesMatchScan(db.get(), goods.get()));
        EXPECT_TRUE(tableCheck::imageConsistent(db.get(), false));
        db->commit();
        db->close();
    }
    const auto built = korvelTest::readWholeFile(folder.file());
    {
        auto db = makeDb();
        ASSERT_TRUE(db->open(folder.dbName(), folder.file().c_str()));
        EXPECT_EQ(fieldOf(goods.get(), "count")->tTree, tree) << "the stored index is taken as it is";
        db->close();
    }
    EXPECT_TRUE(korvelTest::readWholeFile(folder.file()) == built) << "built once";
    // Kept up to date from then on.
    auto db = makeDb();
    ASSERT_TRUE(db->open(folder.dbName(), folder.file().c_str()));
    db->beginTransaction(dbDatabase::dbExclusiveLock);
    GoodsV1CountTree g{};
    g.name = const_cast<char*>("a new one");
    g.count = 12;
    db->insertRecord(goods.get(), nullptr, &g);
    db->removeRecord(goods.get(), b.ids[1]);
    EXPECT_TRUE(tableCheck::indexesMatchScan(db.get(), goods.get()));
    db->commit();
    db->close();
}

// Changes open must refuse. Each leaves the file byte for byte as it was and the database
// closed (its named objects removed); the process goes on.
TEST(SchemaTest, RefusedChangesLeaveTheFileAsItWas) {
    TempDbFolder folder;
    writeBuild1(folder, folder.file());
    const auto before = korvelTest::readWholeFile(folder.file());
    auto unchanged = [&] {
        EXPECT_TRUE(korvelTest::readWholeFile(folder.file()) == before) << "the file changed";
        EXPECT_FALSE(korvelTest::shmExists(folder.monitorObject())) << "left open";
    };
    auto thrownCode = [&](dbDatabase& db) {
        try {
            db.open(folder.dbName(), folder.file().c_str());
        } catch (const dbException& e) {
            return e.getErrCode();
        }
        return -1;
    };

    {
        SCOPED_TRACE("a field dropped without the permission");
        ScopedTable<GoodsV2> goods(goodsTable, describeGoodsV2);
        auto db = makeDb();
        EXPECT_EQ(thrownCode(*db), 0);
        EXPECT_FALSE(db->isOpen());
        unchanged();
    }
    {
        SCOPED_TRACE("a string retyped as a number");
        ScopedTable<GoodsNameAsNumber> goods(goodsTable, describeGoodsNameAsNumber);
        auto db = makeDb();
        db->setAllowFieldRemoval(true);
        EXPECT_EQ(thrownCode(*db), 0);
        unchanged();
    }
    {
        SCOPED_TRACE("a new table in a read-only open");
        ScopedTable<GoodsV1> goods(goodsTable, describeGoodsV1);
        ScopedTable<Extra> extra("SchemaTestExtra", describeExtra);
        auto db = makeDb(dbDatabase::dbReadOnly);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(db->open(folder.dbName(), folder.file().c_str()));
        EXPECT_NE(testing::internal::GetCapturedStderr().find(
                      "New table definition can not be added to read only database"),
                  std::string::npos);
        unchanged();
    }
    // Build 1 stays open in a child process while this one opens with another class.
    auto refusedWhileOpenElsewhere = [&](const std::function<std::shared_ptr<void>()>& newClass,
                                         const char* message) {
        auto old = std::make_unique<ScopedTable<GoodsV1>>(goodsTable, describeGoodsV1);
        korvelTest::ChildProcess child([&](korvelTest::Channel& ch) {
            auto db = makeDb();
            CHILD_CHECK(db->open(folder.dbName(), folder.file().c_str()));
            CHILD_CHECK(ch.send('o'));
            CHILD_CHECK(ch.expect('c'));
            db->close();
            return 0;
        });
        ASSERT_TRUE(child.channel().expect('o'));
        old.reset();
        std::shared_ptr<void> goods = newClass();
        auto db = makeDb();
        db->setAllowFieldRemoval(true);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(db->open(folder.dbName(), folder.file().c_str()));
        EXPECT_NE(testing::internal::GetCapturedStderr().find(message), std::string::npos);
        EXPECT_FALSE(db->isOpen());
        child.channel().send('c');
        EXPECT_TRUE(child.exitedCleanly());
        unchanged();
    };
    {
        SCOPED_TRACE("a changed class opened while another process has the file open");
        refusedWhileOpenElsewhere(
            [] { return std::make_shared<ScopedTable<GoodsV2>>(goodsTable, describeGoodsV2); },
            "Incompatible class definition in application");
    }
    {
        SCOPED_TRACE("a new index asked for while another process has the file open");
        refusedWhileOpenElsewhere(
            [] {
                return std::make_shared<ScopedTable<GoodsV1QtyHashed>>(goodsTable,
                                                                       describeGoodsV1QtyHashed);
            },
            "Failed to alter indices with active applications");
    }
    {
        SCOPED_TRACE("with the permission the same file converts");
        ScopedTable<GoodsV2> goods(goodsTable, describeGoodsV2);
        auto db = makeDb();
        db->setAllowFieldRemoval(true);
        ASSERT_TRUE(db->open(folder.dbName(), folder.file().c_str()));
        db->close();
    }
}

// A class that lost a field converts an empty table without the permission: no data is lost.
TEST(SchemaTest, EmptyTableTakesAnyChange) {
    TempDbFolder folder;
    writeBuild1(folder, folder.file(), false);
    ScopedTable<GoodsV2> goods(goodsTable, describeGoodsV2);
    auto db = makeDb();
    ASSERT_TRUE(db->open(folder.dbName(), folder.file().c_str()));
    db->beginTransaction(dbDatabase::dbSharedLock);
    EXPECT_EQ(storedFieldNames(db.get(), goods->tableId).size(), size_t(goods->nFields));
    EXPECT_NE(fieldOf(goods.get(), "qty")->hashTable, 0u);
    EXPECT_TRUE(tableCheck::imageConsistent(db.get(), false));
    db->commit();
    db->close();
}

// Under refuseNewerLayouts a stored field the class lacks is a newer build's: the file is
// refused as such, with rows or without, and stays byte for byte; only a field named retired
// goes with the conversion.
TEST(SchemaTest, NewerLayoutIsRefusedUnlessTheFieldIsRetired) {
    struct Case {
        const char* what;
        bool withRows;
        std::vector<std::string> retired;
        bool opens;
    };
    const Case cases[] = {
        {"a table with rows storing a field the class lacks", true, {}, false},
        {"an empty table storing it", false, {}, false},
        {"another table's field of that name retired", true, {"SchemaTestOther.legacy"}, false},
        {"the field retired", true, {"SchemaTestGoods.legacy"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDbFolder folder;
        writeBuild1(folder, folder.file(), c.withRows);
        const auto before = korvelTest::readWholeFile(folder.file());
        ScopedTable<GoodsV2> goods(goodsTable, describeGoodsV2);  // build 1 without legacy
        auto db = makeDb();
        db->refuseNewerLayouts(c.retired);
        testing::internal::CaptureStderr();
        bool opened = false;
        try {
            opened = db->open(folder.dbName(), folder.file().c_str());
        } catch (const dbException& e) {
            ADD_FAILURE() << "dbException " << e.getErrCode() << " instead of a refusal";
        }
        const std::string printed = testing::internal::GetCapturedStderr();
        ASSERT_EQ(opened, c.opens) << printed;
        if (c.opens) {
            EXPECT_EQ(db->openFailure(), dbDatabase::OpenFailure::none);
            db->beginTransaction(dbDatabase::dbSharedLock);
            EXPECT_EQ(storedFieldNames(db.get(), goods->tableId).size(), size_t(goods->nFields));
            EXPECT_EQ(tableCheck::rowsOf(db.get(), goods.get()).size(), std::size(conversions));
            db->commit();
            db->close();
            continue;
        }
        EXPECT_EQ(db->openFailure(), dbDatabase::OpenFailure::newerLayout);
        EXPECT_NE(printed.find("Database file was written by a newer version of the program: "
                               "unknown stored field SchemaTestGoods.legacy"),
                  std::string::npos)
            << printed;
        EXPECT_FALSE(db->isOpen());
        EXPECT_TRUE(korvelTest::readWholeFile(folder.file()) == before) << "the file changed";
        EXPECT_FALSE(korvelTest::shmExists(folder.monitorObject())) << "left open";
    }
}

// A field dropped and another added in its place (same type, same offset): the new one reads
// as new, zero, not as the bytes the dropped one left there.
struct Pair {
    int32_t code;
    int32_t old;
};
struct PairRenamed {
    int32_t code;
    int32_t fresh;
};
dbFieldDescriptor* describePair() {
    return ring({describeInt4Field(FIELD(Pair, code, 0)), describeInt4Field(FIELD(Pair, old, 0))});
}
dbFieldDescriptor* describePairRenamed() {
    return ring({describeInt4Field(FIELD(PairRenamed, code, 0)),
                 describeInt4Field(FIELD(PairRenamed, fresh, 0))});
}

TEST(SchemaTest, FieldReplacedInPlaceReadsAsNew) {
    TempDbFolder folder;
    oid_t id = 0;
    {
        ScopedTable<Pair> pairs("SchemaTestPair", describePair);
        auto db = makeDb();
        ASSERT_TRUE(db->open(folder.dbName(), folder.file().c_str()));
        Pair p{7, 12345};
        dbAnyReference ref;
        db->insertRecord(pairs.get(), &ref, &p);
        id = ref.objectId();
        db->commit();
        db->close();
    }
    ScopedTable<PairRenamed> pairs("SchemaTestPair", describePairRenamed);
    auto db = makeDb();
    db->setAllowFieldRemoval(true);
    ASSERT_TRUE(db->open(folder.dbName(), folder.file().c_str()));
    db->beginTransaction(dbDatabase::dbSharedLock);
    PairRenamed p{};
    fetchRecord(pairs->columns, &p, db->getRecord(id));
    EXPECT_EQ(p.code, 7);
    EXPECT_EQ(p.fresh, 0);
    db->commit();
    db->close();
}

// --- damaged descriptions ---

// Where the parts of the one-table file of build 1 lie.
struct Places {
    uint64_t metatable;  // the Metatable record
    uint64_t table;      // build 1's description record
    uint32_t tableSize;
    uint64_t entry(const std::vector<uint8_t>& image, uint32_t i) const {
        dbStoredTable t;
        std::memcpy(&t, image.data() + table, sizeof t);
        return table + t.fields.offs + i * sizeof(dbStoredField);
    }
    uint64_t firstRow;  // the table's first row
};

template <class T>
T& at(std::vector<uint8_t>& image, uint64_t pos) {
    return *reinterpret_cast<T*>(image.data() + pos);
}

Places locate(std::vector<uint8_t>& image) {
    auto& h = at<dbFileHeader>(image, 0);
    const uint64_t index = h.roots[h.currentRoot].indexOffset;
    auto pos = [&](oid_t id) { return uint64_t(at<offs_t>(image, index + 4 * id)); };
    Places p;
    p.metatable = pos(metatableId);
    p.table = pos(at<dbStoredTable>(image, p.metatable).firstRow);
    p.tableSize = at<dbStoredTable>(image, p.table).header.size;
    p.firstRow = pos(at<dbStoredTable>(image, p.table).firstRow);
    return p;
}

struct Damage {
    const char* what;
    bool changedClass;  // opened with build 2, so that the rows are converted
    std::function<void(std::vector<uint8_t>&, const Places&)> damage;
    const char* message;
};

const char* const badDescription = "Database file was corrupted: invalid table description";

const Damage damages[] = {
    {"the table name's span outside its record", false,
     [](auto& img, const Places& p) {
         at<dbStoredTable>(img, p.table).name.offs = p.tableSize + 64;
     },
     badDescription},
    {"the table name without its zero", false,
     [](auto& img, const Places& p) {
         const dbStoredTable& t = at<dbStoredTable>(img, p.table);
         img[p.table + t.name.offs + t.name.size - 1] = 'X';
     },
     badDescription},
    {"field entries running past the record", false,
     [](auto& img, const Places& p) { at<dbStoredTable>(img, p.table).fields.size = 10000; },
     badDescription},
    {"a field name's span outside its record", false,
     [](auto& img, const Places& p) {
         at<dbStoredField>(img, p.entry(img, 0)).name.offs = 1u << 20;
     },
     badDescription},
    {"a field's inverse name running past the record", false,
     [](auto& img, const Places& p) {
         at<dbStoredField>(img, p.entry(img, 1)).inverse.size = 100000;
     },
     badDescription},
    {"a field of an unknown type", false,
     [](auto& img, const Places& p) { at<dbStoredField>(img, p.entry(img, 0)).type = 77; },
     badDescription},
    {"an int4 field four bytes wide no more", false,
     [](auto& img, const Places& p) { at<dbStoredField>(img, p.entry(img, 0)).size = 3; },
     badDescription},
    {"a hash index id that names no hash index", false,
     [](auto& img, const Places& p) { at<dbStoredField>(img, p.entry(img, 0)).hashTable = 1; },
     badDescription},
    {"the Metatable counting a table too many", false,
     [](auto& img, const Places& p) { at<dbStoredTable>(img, p.metatable).nRows = 2; },
     badDescription},
    {"the Metatable's first row no record", false,
     [](auto& img, const Places& p) { at<dbStoredTable>(img, p.metatable).firstRow = 60000; },
     badDescription},
    {"a row's string span outside its record, when the rows are converted", true,
     [](auto& img, const Places& p) {
         // name is build 1's second field, after the 4-byte code
         at<dbVarying>(img, p.firstRow + 16).offs = 1u << 20;
     },
     "Database file was corrupted: invalid record of a converted table"},
};

TEST(SchemaTest, DamagedDescriptionIsRefusedAndFileKept) {
    TempDbFolder folder;
    writeBuild1(folder, folder.file());
    const auto good = korvelTest::readWholeFile(folder.file());
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        std::vector<uint8_t> image = good;
        d.damage(image, locate(image));
        {
            std::FILE* f = std::fopen(folder.file().c_str(), "wb");
            ASSERT_NE(f, nullptr);
            ASSERT_EQ(std::fwrite(image.data(), 1, image.size(), f), image.size());
            std::fclose(f);
        }
        std::unique_ptr<ScopedTable<GoodsV1>> v1;
        std::unique_ptr<ScopedTable<GoodsV2>> v2;
        if (d.changedClass) {
            v2 = std::make_unique<ScopedTable<GoodsV2>>(goodsTable, describeGoodsV2);
        } else {
            v1 = std::make_unique<ScopedTable<GoodsV1>>(goodsTable, describeGoodsV1);
        }
        auto db = makeDb();
        db->setAllowFieldRemoval(true);
        testing::internal::CaptureStderr();
        bool opened = true;
        try {
            opened = db->open(folder.dbName(), folder.file().c_str());
        } catch (const dbException& e) {
            ADD_FAILURE() << "dbException " << e.getErrCode() << " instead of a refusal";
        }
        std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(opened);
        EXPECT_NE(printed.find(d.message), std::string::npos) << printed;
        EXPECT_TRUE(korvelTest::readWholeFile(folder.file()) == image) << "the file changed";
        EXPECT_FALSE(korvelTest::shmExists(folder.monitorObject()));
    }
}

// An inverse field that names no field of the referenced table is reported and left unpaired;
// the open goes on and rows are written without it.
struct Parent;
struct Child;
struct Parent {
    int32_t id;
    dbArray<dbReference<Child>> children;  // inverse Child.parent
};
struct Child {
    dbReference<Parent> parent;  // inverse Parent.children
};

struct Left;
struct Right {
    int32_t x;
};
struct Left {
    dbReference<Right> right;
};

// Two reference fields of one table whose inverse names do not pair up.
struct Twisted {
    dbReference<Twisted> up;    // inverse down, whose own inverse is sideways
    dbReference<Twisted> down;  // inverse sideways, which does not exist
};

}  // namespace

template <>
struct dbTableOf<Right> {
    static dbTableDescriptor* descriptor() { return tableCheck::TableSlot<Right>::get(); }
};

template <>
struct dbTableOf<Parent> {
    static dbTableDescriptor* descriptor() { return tableCheck::TableSlot<Parent>::get(); }
};
template <>
struct dbTableOf<Child> {
    static dbTableDescriptor* descriptor() { return tableCheck::TableSlot<Child>::get(); }
};
template <>
struct dbTableOf<Twisted> {
    static dbTableDescriptor* descriptor() { return tableCheck::TableSlot<Twisted>::get(); }
};

namespace {

dbFieldDescriptor* describeLeft() {
    return describeReferenceField<Right>(FIELD(Left, right, 0, "missing"));
}
dbFieldDescriptor* describeRight() { return describeInt4Field(FIELD(Right, x, 0)); }
dbFieldDescriptor* describeTwisted() {
    return ring({describeReferenceField<Twisted>(FIELD(Twisted, up, 0, "down")),
                 describeReferenceField<Twisted>(FIELD(Twisted, down, 0, "sideways"))});
}

TEST(SchemaTest, UnpairedInverseFieldIsReportedAndOpenGoesOn) {
    TempDbFolder folder;
    ScopedTable<Right> right("SchemaTestRight", describeRight);
    ScopedTable<Left> left("SchemaTestLeft", describeLeft);
    auto db = makeDb();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(db->open(folder.dbName(), folder.file().c_str()));
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "Failed to locate inverse reference field SchemaTestRight.missing for field "
                  "SchemaTestLeft.right"),
              std::string::npos);
    EXPECT_EQ(left->columns->inverseField, nullptr);
    db->beginTransaction(dbDatabase::dbExclusiveLock);
    Right r{5};
    dbAnyReference target;
    db->insertRecord(right.get(), &target, &r);
    Left l{target.objectId()};
    db->insertRecord(left.get(), nullptr, &l);
    db->commit();
    db->close();

    // An inverse field that names a field pointing back to a third one.
    ScopedTable<Twisted> twisted("SchemaTestTwisted", describeTwisted);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(db->open(folder.dbName(), folder.file().c_str()));
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("Inverse references for field SchemaTestTwisted.up is "
                           "SchemaTestTwisted.down, but its inverse reference is sideways\n"),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find("Failed to locate inverse reference field SchemaTestTwisted.sideways "
                           "for field SchemaTestTwisted.down\n"),
              std::string::npos)
        << printed;
    db->close();
}

}  // namespace

namespace {

dbFieldDescriptor* describeParent() {
    return ring({describeInt4Field(FIELD(Parent, id, dbHashed)),
                 describeArrayField<Child>(FIELD(Parent, children, 0, "parent"))});
}
dbFieldDescriptor* describeChild() {
    return describeReferenceField<Parent>(FIELD(Child, parent, 0, "children"));
}

// Classes meant for several databases at once get a copy per database, bound and paired
// within it, and deleted by its close; the classes themselves stay unbound.
TEST(SchemaTest, SharedClassesGetACopyPerDatabase) {
    TempDbFolder folders[2];
    ScopedTable<Parent> parents("SchemaTestParent", describeParent,
                                dbTableDescriptor::unboundCopyMarker());
    ScopedTable<Child> children("SchemaTestChild", describeChild,
                                dbTableDescriptor::unboundCopyMarker());
    std::unique_ptr<dbDatabase> dbs[2];
    for (int k = 0; k < 2; k++) {
        dbs[k] = makeDb();
        ASSERT_TRUE(dbs[k]->open(folders[k].dbName(), folders[k].file().c_str()));
    }
    for (int k = 0; k < 2; k++) {
        SCOPED_TRACE(k);
        dbDatabase* db = dbs[k].get();
        dbTableDescriptor *parent = nullptr, *child = nullptr;
        for (dbTableDescriptor* t = db->tables; t != nullptr; t = t->nextInDatabase) {
            if (t->copiedFrom == parents.get()) parent = t;
            if (t->copiedFrom == children.get()) child = t;
        }
        ASSERT_NE(parent, nullptr);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->columns->refTable, parent);
        EXPECT_EQ(parent->database, db);
        db->beginTransaction(dbDatabase::dbExclusiveLock);
        Parent p{};
        p.id = 10 + k;
        dbAnyReference pid;
        db->insertRecord(parent, &pid, &p);
        for (int c = 0; c <= k; c++) {
            Child ch{pid.objectId()};
            db->insertRecord(child, nullptr, &ch);
        }
        EXPECT_EQ(tableCheck::referencesOf(db, pid.objectId(), parent->columns->next).size(),
                  size_t(k + 1));
        EXPECT_TRUE(tableCheck::inverseReferencesMatch(db, {parent, child}));
        EXPECT_TRUE(tableCheck::indexesMatchScan(db, parent));
        db->commit();
    }
    EXPECT_EQ(parents->tableId, 0u);
    EXPECT_EQ(parents->database, dbTableDescriptor::unboundCopyMarker());
    for (auto& db : dbs) db->close();
}

}  // namespace
