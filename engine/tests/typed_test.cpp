// Tests of the typed layer (engine layer): dbArray's editing operations (growth, borrowing
// and copy on change, bounds), dbReference values, and insert<T> of a small family of record
// classes described and registered with the model's macros: Chinese texts from a zenkaBuffer,
// a date, references and arrays of references and bytes, read back before and after the
// commit, and undone by a rollback.
//
// The record classes are registered for one database of this file only, so the databases of
// the other engine tests never bind them.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "testutil.h"
#include "typed.h"
#include "zenka.h"

using korvelTest::TempDbFolder;

namespace {

// Runs action and returns the error code of the dbException it throws, or -1 when it throws none;
// an exception of any other type is not caught here and fails the test. The tests expect code 0
// for each out-of-range access and for an insert into a closed database.
int errorCodeOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const dbException& e) {
        return e.getErrCode();
    }
    return -1;
}

using Bytes = dbArray<signed char>;
using Refs = dbArray<dbReference<struct TypedLine>>;

// Collects the object ids in index order, so one vector comparison checks both the contents and
// the order of an array.
std::vector<oid_t> idsOf(const Refs& a) {
    std::vector<oid_t> ids;
    for (size_t i = 0; i < a.length(); i++) ids.push_back(a[i].objectId());
    return ids;
}

// An array borrowing caller-owned elements, as a fetch leaves it.
void borrow(Refs& a, std::vector<dbReference<TypedLine>>& stored) {
    // Gives arrayAllocator the vector's own storage as the source, and the tests then find the
    // array unowned with a.base() equal to stored.data(). The vector must therefore outlive the
    // array and keep its size while the array borrows it.
    Refs::arrayAllocator(&a, stored.data(), stored.size());
}

// Capacity is 8 after the first append and 16 after the ninth, because appending id 9 to a full
// buffer of 8 doubles it. The ids 1 to 9 come back in order, so the move to the larger buffer
// keeps every element in place.
TEST(TypedArray, AppendGrowsByDoublingAndKeepsOrder) {
    Refs a;
    EXPECT_EQ(a.length(), 0u);
    EXPECT_EQ(a.base(), nullptr);
    a.append(1);
    EXPECT_EQ(a.capacity(), 8u);
    for (oid_t id = 2; id <= 9; id++) a.append(id);
    EXPECT_EQ(a.capacity(), 16u);
    EXPECT_EQ(idsOf(a), (std::vector<oid_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

// Each case builds the array by appending, which gives an owned array of capacity 8, or by
// borrowing the start vector. It then applies one edit and checks ids, ownership and capacity. For
// example, inserting 9 at 1 into a borrowed {1, 2, 3} expects an owned {1, 9, 2, 3} of capacity 6.
TEST(TypedArray, InsertAndRemoveAtEveryKindOfPosition) {
    struct Case {
        const char* what;
        std::vector<oid_t> start;
        bool borrowed;
        std::function<void(Refs&)> edit;
        std::vector<oid_t> expect;
        bool owned;
        size_t capacity;
    } cases[] = {
        {"insert at 0", {1, 2}, false, [](Refs& a) { a.insert(9, 0); }, {9, 1, 2}, true, 8},
        {"insert at length", {1, 2}, false, [](Refs& a) { a.insert(9, 2); }, {1, 2, 9}, true, 8},
        {"insert into a full buffer", {1, 2, 3, 4, 5, 6, 7, 8}, false,
         [](Refs& a) { a.insert(9, 3); }, {1, 2, 3, 9, 4, 5, 6, 7, 8}, true, 16},
        {"insert an element of the array itself", {1, 2, 3, 4, 5, 6, 7, 8}, false,
         [](Refs& a) { a.insert(a[7], 0); }, {8, 1, 2, 3, 4, 5, 6, 7, 8}, true, 16},
        {"insert into a borrowed array", {1, 2, 3}, true, [](Refs& a) { a.insert(9, 1); },
         {1, 9, 2, 3}, true, 6},
        {"remove from an owned array", {1, 2, 3}, false, [](Refs& a) { a.remove(0); }, {2, 3},
         true, 8},
        {"remove inside a borrowed array", {1, 2, 3}, true, [](Refs& a) { a.remove(1); },
         {1, 3}, true, 2},
        {"remove the last of a borrowed array", {1, 2, 3}, true, [](Refs& a) { a.remove(2); },
         {1, 2}, false, 0},
        {"clear", {1, 2, 3}, false, [](Refs& a) { a.clear(); }, {}, false, 0},
    };
    for (Case& c : cases) {
        std::vector<dbReference<TypedLine>> stored(c.start.begin(), c.start.end());
        // Kept so the check below can prove that no edit wrote into borrowed elements: a change to
        // a borrowed array must go to a new owned buffer.
        const std::vector<dbReference<TypedLine>> original = stored;
        Refs a;
        if (c.borrowed) {
            borrow(a, stored);
        } else {
            for (oid_t id : c.start) a.append(id);
        }
        c.edit(a);
        EXPECT_EQ(idsOf(a), c.expect) << c.what;
        EXPECT_EQ(a.owned(), c.owned) << c.what;
        EXPECT_EQ(a.capacity(), c.capacity) << c.what;
        EXPECT_TRUE(stored == original) << c.what << ": borrowed elements were written";
        // Only a result that still borrows, such as a borrowed {1, 2, 3} with its last element
        // removed (capacity 0), must still point at the caller's storage.
        if (c.borrowed && !c.owned) {
            EXPECT_EQ(a.base(), stored.data()) << c.what;
        }
    }
}

// Every refused access throws code 0, and the last two checks show that none of the refusals
// changed the contents or the capacity of 8.
TEST(TypedArray, IndexesOutOfRangeAreEngineAssertionsThatChangeNothing) {
    Refs a;
    // On an empty array even index 0 is out of range, for reading and for remove.
    EXPECT_EQ(errorCodeOf([&] { a[0]; }), 0);
    EXPECT_EQ(errorCodeOf([&] { a.remove(0); }), 0);
    a.append(1);
    a.append(2);
    EXPECT_EQ(a[1].objectId(), 2u);
    EXPECT_EQ(errorCodeOf([&] { a[2]; }), 0);
    // Position 3 of a two-element array is refused, while position 2, the length itself, is
    // accepted as the earlier insert-at-length case shows.
    EXPECT_EQ(errorCodeOf([&] { a.insert(3, 3); }), 0);
    EXPECT_EQ(errorCodeOf([&] { a.remove(2); }), 0);
    const Refs& view = a;
    // The same check through the const operator[].
    EXPECT_EQ(errorCodeOf([&] { view[2]; }), 0);
    EXPECT_EQ(idsOf(a), (std::vector<oid_t>{1, 2}));
    EXPECT_EQ(a.capacity(), 8u);
}

TEST(TypedArray, ByteAssignCopiesOrBorrowsAndTheAllocatorOwnsOnlyWhatItMade) {
    signed char font[60];
    // Bytes run from -30 at index 0 to 29 at index 59, the two values checked after the copy.
    for (int i = 0; i < 60; i++) font[i] = static_cast<signed char>(i - 30);

    Bytes copied;
    // With true, assign copies, so the change to font[0] just below must not show in copied.
    copied.assign(font, 60, true);
    font[0] = 99;  // the copy does not follow the caller's bytes
    EXPECT_TRUE(copied.owned());
    EXPECT_EQ(copied.length(), 60u);
    EXPECT_EQ(copied.elements()[0], -30);
    EXPECT_EQ(copied.elements()[59], 29);

    Bytes borrowed;  // its destructor must free nothing (the sanitizer build checks)
    borrowed.assign(font, 60, false);
    EXPECT_FALSE(borrowed.owned());
    EXPECT_EQ(borrowed.elements(), font);

    Bytes empty;
    // An empty copy allocates nothing: length 0 and unowned.
    empty.assign(font, 0, true);
    EXPECT_EQ(empty.length(), 0u);
    EXPECT_FALSE(empty.owned());

    // A fetch sizing an owned array frees what it owned; count 0 leaves it empty and unowned.
    Bytes::arrayAllocator(&copied, nullptr, 0);
    EXPECT_EQ(copied.length(), 0u);
    EXPECT_FALSE(copied.owned());
    // With a null source and count 4, the allocator makes its own buffer, which the array owns at
    // capacity 4.
    Bytes::arrayAllocator(&copied, nullptr, 4);
    EXPECT_TRUE(copied.owned());
    EXPECT_EQ(copied.capacity(), 4u);
    copied.assign(font, 60, false);  // frees the allocator's buffer
    EXPECT_FALSE(copied.owned());
}

TEST(TypedArray, CopiesNeverShareAnOwnedBuffer) {
    Refs a;
    a.append(1);
    a.append(2);
    // Copying an owned array gives the copy its own buffer; writing copy[0] = 7 leaves a at {1,
    // 2}.
    Refs copy = a;
    copy[0] = 7;
    EXPECT_EQ(idsOf(a), (std::vector<oid_t>{1, 2}));
    EXPECT_EQ(idsOf(copy), (std::vector<oid_t>{7, 2}));

    std::vector<dbReference<TypedLine>> stored{4, 5};
    Refs view;
    borrow(view, stored);
    Refs viewCopy(view);
    EXPECT_EQ(viewCopy.base(), stored.data());  // borrows what the source borrows

    // After the move the source is empty (length 0), and the destination keeps {7, 2}.
    Refs moved = std::move(copy);
    EXPECT_EQ(idsOf(moved), (std::vector<oid_t>{7, 2}));
    EXPECT_EQ(copy.length(), 0u);
    // Copy-assigns over an owned array, then move-assigns from an array that borrows; a ends up
    // holding the borrowed 4 and 5.
    a = moved;
    a = std::move(viewCopy);
    EXPECT_EQ(idsOf(a), (std::vector<oid_t>{4, 5}));
}

TEST(TypedReference, NullAndEqualityFollowTheIdentifier) {
    // A default reference has object id 0 and is null. Equality compares ids only: 8200 equals
    // 8200 and differs from 8201.
    dbReference<TypedLine> none, alsoNone, a(8200), b(8200), c(8201);
    EXPECT_TRUE(none.isNull());
    EXPECT_EQ(none.objectId(), 0u);
    EXPECT_TRUE(none == alsoNone);
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(a != c);
    // Assignment takes the other reference's id, so the former null now names 8201.
    none = c;
    EXPECT_EQ(none.objectId(), 8201u);
}

// --- a small record family registered with the model's macros ---

zenkaDatabase typedDatabase;

struct TypedCategory {
    char* name;
    int32_t count;
    DB_TABLE;
};
// One member of each kind the model stores: texts, float, double, date, reference, byte array,
// bool and 8-, 16- and 64-bit integers. A single round trip through expectFamily thus reads back
// every column type.
struct TypedProduct {
    char* id;
    char* name;
    float salePrice;
    double averagePrice;
    zenkaTDateTime saleDate;
    dbReference<TypedCategory> category;
    Bytes font;
    bool removed;
    int8_t level;
    int16_t shelf;
    int64_t total;
    DB_TABLE;
};
// Completes the TypedLine that the Refs alias declared, which is why the array tests above can use
// Refs before the record classes appear.
struct TypedLine {
    dbReference<TypedProduct> product;
    float quantity;
    DB_TABLE;
};
// lines is a Refs column, an array of references to TypedLine records, stored as one member.
struct TypedOrder {
    int32_t id;
    zenkaTDateTime transDate;
    char* note;
    Refs lines;
    dbReference<TypedCategory> category;
    DB_TABLE;
};

dbFieldDescriptor* TypedCategory::describeFields(size_t base) {
    return dbFieldRing({DB_FIELD_AT(base, TypedCategory, name),
                        DB_FIELD_AT(base, TypedCategory, count)});
}
// Stored column order differs from the member order on purpose.
dbFieldDescriptor* TypedProduct::describeFields(size_t base) {
    // id is hashed and saleDate indexed. expectFamily reads every member back by name, so a column
    // placed in the wrong member would fail there despite this shuffled order.
    return dbFieldRing({DB_FIELD_AT(base, TypedProduct, total),
                        DB_FIELD_AT(base, TypedProduct, name),
                        DB_FIELD_AT(base, TypedProduct, id, dbHashed),
                        DB_FIELD_AT(base, TypedProduct, font),
                        DB_FIELD_AT(base, TypedProduct, salePrice),
                        DB_FIELD_AT(base, TypedProduct, level),
                        DB_FIELD_AT(base, TypedProduct, saleDate, dbIndexed),
                        DB_FIELD_AT(base, TypedProduct, removed),
                        DB_FIELD_AT(base, TypedProduct, category),
                        DB_FIELD_AT(base, TypedProduct, shelf),
                        DB_FIELD_AT(base, TypedProduct, averagePrice)});
}
dbFieldDescriptor* TypedLine::describeFields(size_t) {
    return dbFieldRing({DB_FIELD(TypedLine, product), DB_FIELD(TypedLine, quantity)});
}
dbFieldDescriptor* TypedOrder::describeFields(size_t) {
    return dbFieldRing({DB_FIELD(TypedOrder, id, dbHashed), DB_FIELD(TypedOrder, transDate),
                        DB_FIELD(TypedOrder, note), DB_FIELD(TypedOrder, lines),
                        DB_FIELD(TypedOrder, category)});
}

// Each of the four tables is bound to typedDatabase and to no other database.
DB_REGISTER_TABLE_FOR(TypedCategory, &typedDatabase);
DB_REGISTER_TABLE_FOR(TypedProduct, &typedDatabase);
DB_REGISTER_TABLE_FOR(TypedLine, &typedDatabase);
DB_REGISTER_TABLE_FOR(TypedOrder, &typedDatabase);

// Fetches the stored row of ref's object id and fills record through T's column descriptors. Texts
// read this way survive the overwrite of the pool that built them, and a later test shows that
// fetched arrays borrow the row's elements instead of owning them.
template <class T>
void readBack(T& record, dbReference<T> ref) {
    fetchRecord(T::dbDescriptor.columns, &record, typedDatabase.getRecord(ref.objectId()));
}

// Each test gets a fresh database in a temporary folder. TearDown rolls back anything a test left
// uncommitted before closing, including after a failed assertion in mid-transaction.
class TypedInsert : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(typedDatabase.open(folder.dbName(), folder.file().c_str()));
    }
    void TearDown() override {
        typedDatabase.rollback();
        typedDatabase.close();
    }
    TempDbFolder folder;
};

// The references insertFamily got back, plus the font bytes it stored, for expectFamily to compare
// against.
struct Stored {
    dbReference<TypedCategory> category;
    dbReference<TypedProduct> product;
    std::vector<dbReference<TypedLine>> lines;
    dbReference<TypedOrder> order;
    signed char font[60];
};

// A category, a product, two lines and their order, their texts built in a pool that is
// reset and overwritten as soon as the inserts are done.
Stored insertFamily() {
    Stored s;
    zenkaBuffer texts;
    TypedCategory category;
    // texts.add returns a pointer into the pool, which the record keeps until the insert.
    category.name = texts.add("飲料");
    category.count = 3;
    s.category = insert(category);

    TypedProduct product;
    product.id = texts.add("P-0001");
    product.name = texts.add("烏龍茶 500毫升");
    product.salePrice = 18.5f;
    product.averagePrice = 12.345678901;
    // February 29 of a leap year, read back as "2024/02/29" and "13:45".
    product.saleDate = zenkaTDateTime(2024, 2, 29, 13, 45, 0);
    product.category = s.category;
    for (int i = 0; i < 60; i++) s.font[i] = static_cast<signed char>(100 - i * 3);
    // Copies s.font, so product.font owns its 60 bytes.
    product.font.assign(s.font, 60, true);
    product.removed = true;
    product.level = -7;
    product.shelf = -1234;
    // 1 << 40 is 1099511627776, beyond 32 bits, so a column that lost the high half would read
    // back wrong.
    product.total = int64_t(1) << 40;
    s.product = insert(product);

    TypedOrder order;
    order.id = 1001;
    order.transDate = zenkaTDateTime(2024, 3, 1, 9, 30, 59);
    order.note = texts.add("請在下午三點前送達");
    order.category = s.category;
    // Each line is inserted before its reference is appended, so the order's array names records
    // that already exist: 2.5 first, then -1.0.
    for (float q : {2.5f, -1.0f}) {
        TypedLine line;
        line.product = s.product;
        line.quantity = q;
        s.lines.push_back(insert(line));
        order.lines.append(s.lines.back());
    }
    s.order = insert(order);

    // Resets the pool and fills it with other text. If any stored text still pointed into the
    // pool, expectFamily would read the overwrite instead of the original.
    texts.reset();
    for (int i = 0; i < 50; i++) texts.add("覆寫覆寫覆寫覆寫覆寫");
    return s;
}

// Reads back each of the four records and compares every member; it is called once inside the
// inserting transaction and once after a reopen.
void expectFamily(const Stored& s) {
    TypedCategory category;
    readBack(category, s.category);
    EXPECT_STREQ(category.name, "飲料");
    EXPECT_EQ(category.count, 3);

    TypedProduct p;
    readBack(p, s.product);
    EXPECT_STREQ(p.id, "P-0001");
    EXPECT_STREQ(p.name, "烏龍茶 500毫升");
    EXPECT_EQ(p.salePrice, 18.5f);
    // Exact equality for the double shows the value did not pass through a float.
    EXPECT_EQ(p.averagePrice, 12.345678901);
    EXPECT_EQ(p.saleDate.formatDate(), "2024/02/29");
    EXPECT_EQ(p.saleDate.timeText(), "13:45");
    EXPECT_TRUE(p.category == s.category);
    ASSERT_EQ(p.font.length(), 60u);
    EXPECT_EQ(std::memcmp(p.font.elements(), s.font, 60), 0);
    EXPECT_TRUE(p.removed);
    EXPECT_EQ(p.level, -7);
    EXPECT_EQ(p.shelf, -1234);
    EXPECT_EQ(p.total, int64_t(1) << 40);

    TypedOrder o;
    readBack(o, s.order);
    EXPECT_EQ(o.id, 1001);
    EXPECT_EQ(o.transDate.second(), 59);
    EXPECT_STREQ(o.note, "請在下午三點前送達");
    EXPECT_TRUE(o.category == s.category);
    ASSERT_EQ(o.lines.length(), 2u);
    // The order's references must match in their stored order, and each must lead to the line with
    // the right product and quantity.
    for (size_t i = 0; i < 2; i++) {
        EXPECT_TRUE(o.lines[i] == s.lines[i]);
        TypedLine line;
        readBack(line, dbReference<TypedLine>(o.lines[i].objectId()));
        EXPECT_TRUE(line.product == s.product);
        EXPECT_EQ(line.quantity, i == 0 ? 2.5f : -1.0f);
    }
}

// Every id must be live and differ from each earlier one; the inner loop makes 10 comparisons for
// the 5 ids.
TEST_F(TypedInsert, StoresEveryMemberAndReturnsDistinctReferences) {
    Stored s = insertFamily();
    std::vector<oid_t> ids = {s.category.objectId(), s.product.objectId(), s.lines[0].objectId(),
                              s.lines[1].objectId(), s.order.objectId()};
    for (size_t i = 0; i < ids.size(); i++) {
        EXPECT_TRUE(typedDatabase.isLiveRecordId(ids[i]));
        for (size_t j = 0; j < i; j++) EXPECT_NE(ids[i], ids[j]);
    }
    expectFamily(s);  // before the commit, inside the inserting transaction
    // The commit, close and reopen make the second expectFamily read from the file, under a
    // shared-lock transaction begun first.
    typedDatabase.commit();

    typedDatabase.close();
    ASSERT_TRUE(typedDatabase.open(folder.dbName(), folder.file().c_str()));
    ASSERT_TRUE(typedDatabase.beginTransaction(dbDatabase::dbSharedLock));
    expectFamily(s);
}

// Fetched arrays borrow their stored elements, so editing them must copy first and never write
// into the stored row.
TEST_F(TypedInsert, ChangingAFetchedArrayNeverWritesTheStoredRecord) {
    Stored s = insertFamily();
    typedDatabase.commit();
    ASSERT_TRUE(typedDatabase.beginTransaction(dbDatabase::dbExclusiveLock));
    const char* row = typedDatabase.getRecord(s.order.objectId());
    // Copies the whole record, whose length is the size in its header, to compare after the edits.
    const std::string before(row, reinterpret_cast<const dbFormat::dbRecordHeader*>(row)->size);

    TypedOrder o;
    readBack(o, s.order);
    TypedProduct p;
    readBack(p, s.product);
    ASSERT_FALSE(o.lines.owned());  // both borrow their stored elements
    ASSERT_FALSE(p.font.owned());
    // Starting from {L0, L1}: remove(0) leaves {L1}, the insert at 1 gives {L1, L0}, and append
    // gives {L1, L0, L0}, the ids expected below.
    o.lines.remove(0);
    o.lines.insert(dbReference<TypedLine>(s.lines[0]), 1);
    o.lines.append(dbReference<TypedLine>(s.lines[0]));
    p.font.remove(3);
    EXPECT_EQ(std::string(row, before.size()), before);
    EXPECT_EQ(idsOf(o.lines), (std::vector<oid_t>{s.lines[1].objectId(), s.lines[0].objectId(),
                                                  s.lines[0].objectId()}));
}

// Inserting after a rollback and a close must fail, and the database is reopened at the end.
TEST_F(TypedInsert, RollbackUndoesTheInsertsAndAClosedDatabaseRefusesThem) {
    Stored s = insertFamily();
    // The rollback removes all five uncommitted inserts, so none of the checked ids is live any
    // more.
    typedDatabase.rollback();
    for (oid_t id : {s.category.objectId(), s.product.objectId(), s.order.objectId()}) {
        EXPECT_FALSE(typedDatabase.isLiveRecordId(id));
    }
    typedDatabase.close();

    TypedCategory category;
    category.name = const_cast<char*>("飲料");
    category.count = 1;
    // insert on the closed database throws code 0.
    EXPECT_EQ(errorCodeOf([&] { insert(category); }), 0);
    // Reopened so that TearDown's rollback and close act on an open database.
    ASSERT_TRUE(typedDatabase.open(folder.dbName(), folder.file().c_str()));
}

// --- the row position of zenkaAnyCursor ---

class ZenkaAnyCursor : public TypedInsert {};

// One cursor move, the return value expected from it, and the row position expected afterwards.
struct Move {
    const char* what;
    std::function<bool(zenkaAnyCursor&)> move;
    bool ok;
    int position;  // expected afterwards; the current record is the one there
};

// After each move, runMoves checks the return value, the position and that the current id is the
// one at that position. A failed move is therefore expected to leave the cursor where it was, as
// with "next at the end" staying at 1999.
void runMoves(zenkaAnyCursor& c, const std::vector<oid_t>& order, const std::vector<Move>& moves) {
    for (const Move& m : moves) {
        EXPECT_EQ(m.move(c), m.ok) << m.what;
        EXPECT_EQ(c.position(), m.position) << m.what;
        EXPECT_EQ(c.currentId(), order[size_t(m.position)]) << m.what;
    }
}

// 2000 lines are inserted with quantity i and committed, so row i holds quantity i and a fetch is
// visible in buffer.quantity.
TEST_F(ZenkaAnyCursor, PositionFollowsEveryMoveInBothModes) {
    std::vector<oid_t> rows;
    for (int i = 0; i < 2000; i++) {
        TypedLine line;
        line.quantity = float(i);
        rows.push_back(insert(line).objectId());
    }
    typedDatabase.commit();

    TypedLine buffer;
    zenkaAnyCursor c(TypedLine::dbDescriptor, dbAnyCursor::dbCursorViewOnly, &buffer);
    ASSERT_EQ(c.select(), 2000);  // all records, in row order
    EXPECT_EQ(c.position(), 0);
    EXPECT_EQ(buffer.quantity, 0.0f);
    // Builds a move that calls moveTo(p), so each case can name its target position.
    auto moveTo = [](int p) { return [p](zenkaAnyCursor& z) { return z.moveTo(p); }; };
    runMoves(c, rows,
             {{"moveTo forward", moveTo(1500), true, 1500},
              {"moveTo back", moveTo(10), true, 10},
              {"next", [](zenkaAnyCursor& z) { return z.next(); }, true, 11},
              {"prev", [](zenkaAnyCursor& z) { return z.prev(); }, true, 10},
              {"last", [](zenkaAnyCursor& z) { return z.last(); }, true, 1999},
              {"next at the end", [](zenkaAnyCursor& z) { return z.next(); }, false, 1999},
              {"moveTo past the end", moveTo(2000), false, 1999},
              {"first", [](zenkaAnyCursor& z) { return z.first(); }, true, 0},
              {"prev at the start", [](zenkaAnyCursor& z) { return z.prev(); }, false, 0},
              {"moveTo before the start", moveTo(-1), false, 0}});
    // moveTo changed the position but fetched nothing: the buffer still holds row 0.
    EXPECT_EQ(buffer.quantity, 0.0f);  // moveTo fetches nothing

    // A selection over two segments, in reverse row order, filled as the select driver does.
    std::vector<oid_t> reversed(rows.rbegin(), rows.rend());
    // Refills the cursor by hand with the 2000 ids in reverse. The case names treat 1023 as the
    // last of the first segment and 1024 as the first of the second.
    c.reset();
    c.beginSelect();
    for (oid_t id : reversed) c.add(id);
    ASSERT_TRUE(c.first());
    runMoves(c, reversed,
             {{"moveTo inside the second segment", moveTo(1500), true, 1500},
              {"moveTo the last of the first segment", moveTo(1023), true, 1023},
              {"next across segments", [](zenkaAnyCursor& z) { return z.next(); }, true, 1024},
              {"moveTo 0", moveTo(0), true, 0},
              {"last", [](zenkaAnyCursor& z) { return z.last(); }, true, 1999}});
    EXPECT_FALSE(c.moveTo(2000));
    EXPECT_FALSE(c.next());  // no current segment until first or last
    EXPECT_FALSE(c.prev());
    runMoves(c, reversed, {{"first again", [](zenkaAnyCursor& z) { return z.first(); }, true, 0}});

    // A fresh select() starts again at position 0, wherever the cursor stood.
    ASSERT_TRUE(c.moveTo(700));
    EXPECT_EQ(c.select(), 2000);
    EXPECT_EQ(c.position(), 0);

    // An empty table selects nothing; position stays 0, and there is no row 0 to move to.
    TypedCategory category;
    zenkaAnyCursor empty(TypedCategory::dbDescriptor, dbAnyCursor::dbCursorViewOnly, &category);
    EXPECT_EQ(empty.select(), 0);
    EXPECT_EQ(empty.position(), 0);
    EXPECT_FALSE(empty.moveTo(0));
}

}  // namespace
