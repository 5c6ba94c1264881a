// Tests of the table and field descriptors (engine layer): stored layout of every field type,
// the store/fetch conversions, change marks, the refusals of a bad description, the descriptor
// chain and copies, and fetches of damaged records.
//
// Descriptors are built inside each test, never as statics, so the process-wide chain holds
// them only while a test runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "descriptor.h"
#include "fileformat.h"
#include "symbols.h"

using namespace dbFormat;

namespace {

// Builds a field descriptor from a member: its name as text, its offset and size in the
// application class, and the index flags. The describe*Field calls then give it a stored type.
#define FIELD(cls, member, flags) \
    new dbFieldDescriptor(#member, offsetof(cls, member), sizeof(cls::member), flags)

// Runs action and returns the error code of a dbException it throws, or -1 when nothing is thrown.
// The tests expect 0 for the engine's refusals and -1 for a fetch that succeeds.
int errorCodeOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const dbException& e) {
        return e.getErrCode();
    }
    return -1;
}

// Adds text to the symbol table and returns the pointer used for lookups. The chain test shows
// that findColumn matches only this returned name: an equal text in another array misses.
const char* interned(const char* text) {
    dbSymbolTable::addSymbol(text, 0, true);
    return text;
}

// Follows nextInTable from firstField, which also reaches array elements and structure components.
// The list therefore has every stored field in numbering order, not only the columns.
std::vector<dbFieldDescriptor*> flatList(const dbTableDescriptor& t) {
    std::vector<dbFieldDescriptor*> fields;
    for (dbFieldDescriptor* f = t.firstField; f != nullptr; f = f->nextInTable) fields.push_back(f);
    return fields;
}

// Builds a descriptor and reports whether its construction printed the under-described warning.
struct Built {
    // Owns the descriptor. Destroying it takes the table off the process-wide chain, as the chain
    // test shows for deleted descriptors.
    std::unique_ptr<dbTableDescriptor> table;
    std::string stderrText;
};
// Captures stderr only around construction, so the text holds just what the constructor printed,
// such as the under-described warning.
Built build(const char* name, size_t classSize, dbDescribeFunc describe) {
    testing::internal::CaptureStderr();
    Built b;
    try {
        b.table = std::make_unique<dbTableDescriptor>(name, nullptr, classSize, describe);
    } catch (...) {
        // Releases the capture before rethrowing, so a refused description does not leave stderr
        // captured for the next build.
        testing::internal::GetCapturedStderr();
        throw;
    }
    b.stderrText = testing::internal::GetCapturedStderr();
    return b;
}

// Owns the bytes of one stored record. data() is the record start that storeRecord and fetchRecord
// take.
struct StoredRow {
    std::vector<char> bytes;
    char* data() { return bytes.data(); }
};
// Stores app as a whole record: header with the size, fixed part, varying parts.
StoredRow storeRow(const dbTableDescriptor& t, const void* app) {
    size_t size = storedRecordSize(t.columns, app, t.fixedSize);
    StoredRow row;
    // Because the bytes are not zeroed first, the fetch checks prove that the store writes every
    // byte they read, including each terminating zero.
    row.bytes.assign(size, char(0x5A));  // stale bytes, as in reused file space
    // The header carries the total size before the store runs. The damaged-record test rewrites
    // this word to check the fetch against it.
    dbRecordHeader header = {uint32_t(size), 0, 0};
    std::memcpy(row.data(), &header, sizeof header);
    // The store must return the same size that storedRecordSize computed, or the row would be the
    // wrong length.
    EXPECT_EQ(storeRecord(t.columns, row.data(), app, t.fixedSize), size);
    return row;
}

// Copies the 8-byte span, first its count and then its offset, out of the record by memcpy because
// the offset need not be aligned for dbVarying.
dbVarying spanAt(const StoredRow& row, int offset) {
    dbVarying v;
    std::memcpy(&v, row.bytes.data() + offset, sizeof v);
    return v;
}

// ---------------------------------------------------------------------------------------------
// Record classes of the tests

struct Target {
    // The referenced class. Its only job is to give dbReference and dbArray fields a table to
    // point at.
    int32_t id;
};
// Set only while a test builds a table that references Target, because the descriptor it points to
// is a local of that test.
dbTableDescriptor* targetTable = nullptr;

}  // namespace

// Lets describeReferenceField<Target> and describeArrayField<Target> find the target descriptor.
// Through this, refTable becomes whatever targetTable holds during the build.
template <>
struct dbTableOf<Target> {
    static dbTableDescriptor* descriptor() { return targetTable; }
};

namespace {

struct Point {
    int32_t x;
    double y;
};
struct Box {
    int16_t tag;
    Point corner;
};
// One member of each field kind, including a nested structure within a structure and a raw byte
// block. The layout test gives the stored offset each one gets.
struct AllTypes {
    bool flag;
    int8_t tiny;
    int16_t small;
    int32_t count;
    int64_t big;
    float price;
    double total;
    char* title;
    dbReference<Target> target;
    dbArray<dbReference<Target>> items;
    dbArray<signed char> bytes;
    Box box;
    char raw[6];
};

// appendFieldRing returns the ring it appends to, so calls can be nested. The ring order (x, then
// y) is the stored order.
dbFieldDescriptor* describePoint() {
    return appendFieldRing(describeInt4Field(FIELD(Point, x, 0)),
                           describeReal8Field(FIELD(Point, y, 0)));
}
dbFieldDescriptor* describeBox() {
    return appendFieldRing(
        describeInt2Field(FIELD(Box, tag, 0)),
        describeStructureField(FIELD(Box, corner, 0), describePoint()));
}
// Appends each field in member order. This ring order fixes the stored offsets the layout test
// expects, from flag at 12 up to raw at 96.
dbFieldDescriptor* describeAllTypes() {
    dbFieldDescriptor* ring = describeBoolField(FIELD(AllTypes, flag, 0));
    appendFieldRing(ring, describeInt1Field(FIELD(AllTypes, tiny, 0)));
    appendFieldRing(ring, describeInt2Field(FIELD(AllTypes, small, 0)));
    appendFieldRing(ring, describeInt4Field(FIELD(AllTypes, count, 0)));
    appendFieldRing(ring, describeInt8Field(FIELD(AllTypes, big, 0)));
    appendFieldRing(ring, describeReal4Field(FIELD(AllTypes, price, 0)));
    appendFieldRing(ring, describeReal8Field(FIELD(AllTypes, total, 0)));
    appendFieldRing(ring, describeStringField(FIELD(AllTypes, title, 0)));
    appendFieldRing(ring, describeReferenceField<Target>(FIELD(AllTypes, target, 0)));
    appendFieldRing(ring, describeArrayField<Target>(FIELD(AllTypes, items, 0)));
    appendFieldRing(ring, describeByteArrayField(FIELD(AllTypes, bytes, 0)));
    appendFieldRing(ring, describeStructureField(FIELD(AllTypes, box, 0), describeBox()));
    appendFieldRing(ring, describeRawField(FIELD(AllTypes, raw, 0)));
    return ring;
}

// The example of the layout rules: int4, real8 and string.
struct Simple {
    int32_t id;
    double amount;
    char* name;
};
// Worked example: id at 12, amount aligned to 8 at 16, and the 8-byte string span at 24, which
// gives a fixed part of 32.
dbFieldDescriptor* describeSimple() {
    return appendFieldRing(appendFieldRing(describeInt4Field(FIELD(Simple, id, 0)),
                                           describeReal8Field(FIELD(Simple, amount, 0))),
                           describeStringField(FIELD(Simple, name, 0)));
}
// The same class with its columns stored in another order than its members.
dbFieldDescriptor* describeSimpleReordered() {
    // Worked example: the name span at 12 ends at 20, id follows at 20, and amount lands on 24,
    // which is already aligned to 8. The fixed part is still 32.
    return appendFieldRing(appendFieldRing(describeStringField(FIELD(Simple, name, 0)),
                                           describeInt4Field(FIELD(Simple, id, 0))),
                           describeReal8Field(FIELD(Simple, amount, 0)));
}
// Missing the member in the middle.
dbFieldDescriptor* describeSimpleWithoutAmount() {
    // Leaves a gap between id and name in the class. The refusal tests expect a warning for this,
    // not an error.
    return appendFieldRing(describeInt4Field(FIELD(Simple, id, 0)),
                           describeStringField(FIELD(Simple, name, 0)));
}
// Missing the last member.
dbFieldDescriptor* describeSimpleWithoutName() {
    return appendFieldRing(describeInt4Field(FIELD(Simple, id, 0)),
                           describeReal8Field(FIELD(Simple, amount, 0)));
}

// A table description record as the program sees it: the format's own Metatable row, which
// exercises an array of structures with strings inside.
struct StoredFieldRow {
    // Each member mirrors a column of the format's field entries. Strings hold char pointers here
    // and 8-byte spans when stored.
    char* name;
    char* tableName;
    char* inverse;
    int32_t type;
    int32_t offset;
    int32_t size;
    dbAnyReference hashTable;
    dbAnyReference tTree;
};
// fields is a dbArray of structures that contain strings, so fetching it must convert each element
// rather than borrow the stored bytes.
struct StoredTableRow {
    char* name;
    dbArray<StoredFieldRow> fields;
    int32_t fixedSize;
    int32_t nRows;
    int32_t nColumns;
    dbAnyReference firstRow;
    dbAnyReference lastRow;
};
dbFieldDescriptor* describeStoredField() {
    dbFieldDescriptor* ring = describeStringField(FIELD(StoredFieldRow, name, 0));
    appendFieldRing(ring, describeStringField(FIELD(StoredFieldRow, tableName, 0)));
    appendFieldRing(ring, describeStringField(FIELD(StoredFieldRow, inverse, 0)));
    appendFieldRing(ring, describeInt4Field(FIELD(StoredFieldRow, type, 0)));
    appendFieldRing(ring, describeInt4Field(FIELD(StoredFieldRow, offset, 0)));
    appendFieldRing(ring, describeInt4Field(FIELD(StoredFieldRow, size, 0)));
    appendFieldRing(ring, describeReferenceField(FIELD(StoredFieldRow, hashTable, 0), nullptr));
    appendFieldRing(ring, describeReferenceField(FIELD(StoredFieldRow, tTree, 0), nullptr));
    return ring;
}
dbFieldDescriptor* describeStoredTable() {
    // The element descriptor is named "[]" and sits at offset 0. Its size is that of one
    // StoredFieldRow, so elements are laid out one struct apart in the application array.
    auto* element = describeStructureField(
        new dbFieldDescriptor("[]", 0, sizeof(StoredFieldRow), 0), describeStoredField());
    dbFieldDescriptor* ring = describeStringField(FIELD(StoredTableRow, name, 0));
    // The allocator lets the fetch size the application array for as many elements as the stored
    // count gives.
    appendFieldRing(ring, describeArrayField(FIELD(StoredTableRow, fields, 0), element,
                                             &dbArray<StoredFieldRow>::arrayAllocator));
    appendFieldRing(ring, describeInt4Field(FIELD(StoredTableRow, fixedSize, 0)));
    appendFieldRing(ring, describeInt4Field(FIELD(StoredTableRow, nRows, 0)));
    appendFieldRing(ring, describeInt4Field(FIELD(StoredTableRow, nColumns, 0)));
    appendFieldRing(ring, describeReferenceField(FIELD(StoredTableRow, firstRow, 0), nullptr));
    appendFieldRing(ring, describeReferenceField(FIELD(StoredTableRow, lastRow, 0), nullptr));
    return ring;
}

// The Metatable record of a new file: fixed part, the 44-byte entries, then the table name and,
// per entry, its name and two empty strings (spans relative to the entry).
std::vector<uint8_t> metatableRecord() {
    // Everything before the name's bytes is the fixed table part followed by n fixed field
    // entries, so the first varying byte is at that sum.
    const uint32_t n = uint32_t(std::size(metatableFields));
    uint32_t at = uint32_t(sizeof(dbStoredTable) + n * sizeof(dbStoredField));
    // Ten bytes hold "Metatable" with its zero. The vector is zero-filled, and per-entry strings
    // are added behind it.
    std::vector<uint8_t> rec(at + 10);
    dbStoredTable table{};
    // The table's own span counts 10 bytes at offset at, which is relative to the record start.
    table.name = {10, at};
    std::memcpy(rec.data() + at, "Metatable", 10);
    at += 10;
    // The entry array starts right after the fixed part, with a count of n.
    table.fields = {n, uint32_t(sizeof(dbStoredTable))};
    table.fixedSize = sizeof(dbStoredTable);
    table.nColumns = metatableColumns;
    for (uint32_t i = 0; i < n; i++) {
        const uint32_t entry = uint32_t(sizeof(dbStoredTable) + i * sizeof(dbStoredField));
        // len includes the zero byte.
        const uint32_t len = uint32_t(std::strlen(metatableFields[i].name)) + 1;
        // The two extra bytes are left zero by resize. They are the empty tableName and inverse
        // strings, each one byte long.
        rec.resize(at + len + 2);
        dbStoredField f{};
        // Entry spans are relative to their own entry, so the record offset at is reduced by the
        // entry's start.
        f.name = {len, at - entry};
        std::memcpy(rec.data() + at, metatableFields[i].name, len);
        f.tableName = {1, at + len - entry};
        f.inverse = {1, at + len + 1 - entry};
        at += len + 2;
        f.type = metatableFields[i].type;
        f.offset = metatableFields[i].offset;
        f.size = metatableFields[i].size;
        std::memcpy(rec.data() + entry, &f, sizeof f);
    }
    // The header size is written last, once every string has been appended and the total length is
    // known.
    table.header.size = uint32_t(rec.size());
    std::memcpy(rec.data(), &table, sizeof table);
    return rec;
}

struct ExpectedField {
    const char* path;
    int type;
    int offset;
    int size;
    int alignment;
};

// Checks each flattened field against one expected row. It also checks that fieldNo equals the
// field's position in the list and that every field's ownerTable is this table.
void expectLayout(const dbTableDescriptor& t, const std::vector<ExpectedField>& expected) {
    std::vector<dbFieldDescriptor*> fields = flatList(t);
    ASSERT_EQ(fields.size(), expected.size());
    EXPECT_EQ(t.nFields, int(expected.size()));
    for (size_t i = 0; i < fields.size(); i++) {
        SCOPED_TRACE(expected[i].path);
        EXPECT_STREQ(fields[i]->pathName, expected[i].path);
        EXPECT_EQ(fields[i]->fieldNo, int(i));
        EXPECT_EQ(fields[i]->type, expected[i].type);
        EXPECT_EQ(fields[i]->storedOffset, expected[i].offset);
        EXPECT_EQ(fields[i]->storedSize, expected[i].size);
        EXPECT_EQ(fields[i]->alignment, expected[i].alignment);
        EXPECT_EQ(fields[i]->ownerTable, &t);
    }
}

// ---------------------------------------------------------------------------------------------
// Layout

TEST(DescriptorLayout, EveryFieldTypeAtItsStoredSizeAndAlignment) {
    // The lambda captures nothing, so it converts to dbDescribeFunc.
    dbTableDescriptor target("Target", nullptr, sizeof(Target), [] {
        return describeInt4Field(FIELD(Target, id, 0));
    });
    // Published only for the build, so the reference fields resolve to this local target. It is
    // reset right after, before target goes out of scope.
    targetTable = &target;
    Built b = build("AllTypes", sizeof(AllTypes), describeAllTypes);
    targetTable = nullptr;
    const dbTableDescriptor& t = *b.table;

    // Stored widths only: a string and an array are 8-byte spans aligned 4 although the
    // members are 8 and 24 bytes here.
    expectLayout(t, {
                        {"flag", tpBool, 12, 1, 1},
                        {"tiny", tpInt1, 13, 1, 1},
                        {"small", tpInt2, 14, 2, 2},
                        {"count", tpInt4, 16, 4, 4},
                        {"big", tpInt8, 24, 8, 8},
                        {"price", tpReal4, 32, 4, 4},
                        {"total", tpReal8, 40, 8, 8},
                        {"title", tpString, 48, 8, 4},
                        {"target", tpReference, 56, 4, 4},
                        {"items", tpArray, 60, 8, 4},
                        {"items[]", tpReference, 0, 4, 4},
                        {"bytes", tpArray, 68, 8, 4},
                        {"bytes[]", tpInt1, 0, 1, 1},
                        {"box", tpStructure, 76, 24, 8},
                        {"box.tag", tpInt2, 76, 2, 2},
                        {"box.corner", tpStructure, 80, 16, 8},
                        {"box.corner.x", tpInt4, 80, 4, 4},
                        {"box.corner.y", tpReal8, 88, 8, 8},
                        {"raw", tpRawBinary, 96, 6, 1},
                    });
    // raw ends at 96 + 6 = 102. The round-trip test puts the first varying byte exactly there.
    EXPECT_EQ(t.fixedSize, 102u);
    // 13 top-level columns, while the flattened list counts 19 fields including elements and
    // components.
    EXPECT_EQ(t.nColumns, 13);
    EXPECT_EQ(t.appSize, sizeof(AllTypes));
    EXPECT_EQ(b.stderrText, "");
    // The reference column and the array's element both resolve to the target table through
    // dbTableOf<Target>.
    EXPECT_EQ(t.findColumn(interned("target"))->refTable, &target);
    EXPECT_EQ(t.findColumn(interned("items"))->components->refTable, &target);
    // The string's element is not a stored field of its own.
    dbFieldDescriptor* title = t.findColumn(interned("title"));
    // The string's element is a one-byte int1, even though it does not appear in the flattened
    // list.
    EXPECT_EQ(title->components->type, tpInt1);
    EXPECT_EQ(title->components->storedSize, 1);

    // Elements are marked as inside their array; arrays of fixed elements keep the same layout.
    dbFieldDescriptor* items = t.findColumn(interned("items"));
    // Elements of references are fixed-size, so the array is flagged to keep the same layout and
    // to have no varying parts of its own.
    EXPECT_TRUE(items->components->layoutFlags & dbInsideArray);
    EXPECT_TRUE(items->layoutFlags & dbSameLayout);
    EXPECT_FALSE(items->layoutFlags & dbHasVaryingParts);
}

TEST(DescriptorLayout, StoredOrderIsRingOrderAndVaryingPartsFollowTheFixedPart) {
    struct Case {
        dbDescribeFunc describe;
        int idOffset, amountOffset, nameOffset;
    };
    // The two rings describe the same class in different orders. Offsets follow the ring, not the
    // member order.
    for (const Case& c :
         {Case{describeSimple, 12, 16, 24}, Case{describeSimpleReordered, 20, 24, 12}}) {
        Built b = build("Simple", sizeof(Simple), c.describe);
        const dbTableDescriptor& t = *b.table;
        EXPECT_EQ(t.findColumn(interned("id"))->storedOffset, c.idOffset);
        EXPECT_EQ(t.findColumn(interned("amount"))->storedOffset, c.amountOffset);
        EXPECT_EQ(t.findColumn(interned("name"))->storedOffset, c.nameOffset);
        EXPECT_EQ(t.fixedSize, 32u);
        EXPECT_EQ(b.stderrText, "");

        // "abc" needs 4 stored bytes with its zero, so the record is the 32-byte fixed part plus
        // 4.
        Simple s = {7, 2.5, const_cast<char*>("abc")};
        StoredRow row = storeRow(t, &s);
        dbVarying name = spanAt(row, c.nameOffset);
        EXPECT_EQ(name.offs, 32u);  // the first varying byte comes right after the fixed part
        EXPECT_EQ(name.size, 4u);
        // The record is exactly fixed part plus string. No padding follows the last varying part.
        EXPECT_EQ(row.bytes.size(), 36u);
        Simple back = {};
        fetchRecord(t.columns, &back, row.data());
        EXPECT_EQ(back.id, 7);
        EXPECT_EQ(back.amount, 2.5);
        EXPECT_STREQ(back.name, "abc");
    }
}

TEST(DescriptorLayout, TableOfTablesMatchesTheFileFormatAndReadsItsStoredRecord) {
    // The class is described like any other. The test then checks that the computed layout equals
    // the format's metatableFields row by row.
    Built b = build("Metatable", sizeof(StoredTableRow), describeStoredTable);
    const dbTableDescriptor& t = *b.table;
    std::vector<dbFieldDescriptor*> fields = flatList(t);
    // The flattened fields, including the array's element and its components, correspond one to
    // one with the metatableFields entries.
    ASSERT_EQ(fields.size(), std::size(metatableFields));
    for (size_t i = 0; i < fields.size(); i++) {
        SCOPED_TRACE(metatableFields[i].name);
        EXPECT_STREQ(fields[i]->pathName, metatableFields[i].name);
        EXPECT_EQ(fields[i]->type, metatableFields[i].type);
        EXPECT_EQ(fields[i]->storedOffset, int(metatableFields[i].offset));
        EXPECT_EQ(fields[i]->storedSize, int(metatableFields[i].size));
    }
    EXPECT_EQ(t.fixedSize, sizeof(dbStoredTable));
    EXPECT_EQ(b.stderrText, "");

    // The record as the engine writes it for a new file, built here from the format's structs.
    std::vector<uint8_t> record = metatableRecord();
    // No zero-initialisation is needed, because the fetch fills every described member.
    StoredTableRow row;
    fetchRecord(t.columns, &row, reinterpret_cast<const char*>(record.data()));
    EXPECT_STREQ(row.name, "Metatable");
    // Reads the values that metatableRecord wrote: sizeof(dbStoredTable) as the fixed size and
    // metatableColumns.
    EXPECT_EQ(row.fixedSize, 48);
    EXPECT_EQ(row.nColumns, 5);
    ASSERT_EQ(row.fields.length(), std::size(metatableFields));
    // An element containing strings cannot point into the record as-is, so the fetch builds its
    // own array. In the round-trip test, by contrast, reference arrays stay borrowed.
    EXPECT_TRUE(row.fields.owned());  // elements with strings are converted, not borrowed
    for (size_t i = 0; i < row.fields.length(); i++) {
        EXPECT_STREQ(row.fields[i].name, metatableFields[i].name);
        EXPECT_STREQ(row.fields[i].tableName, "");
        EXPECT_EQ(row.fields[i].type, metatableFields[i].type);
        EXPECT_EQ(row.fields[i].offset, int32_t(metatableFields[i].offset));
        EXPECT_EQ(row.fields[i].size, int32_t(metatableFields[i].size));
    }
}

// ---------------------------------------------------------------------------------------------
// Store and fetch

TEST(DescriptorStoreFetch, RoundTripOfStringsArraysAndNestedStructures) {
    // The same AllTypes table as in the layout test, so the column offsets 48 and 60 and the
    // varying start at 102 hold here too.
    dbTableDescriptor target("Target", nullptr, sizeof(Target), [] {
        return describeInt4Field(FIELD(Target, id, 0));
    });
    targetTable = &target;
    Built b = build("AllTypes", sizeof(AllTypes), describeAllTypes);
    targetTable = nullptr;
    const dbTableDescriptor& t = *b.table;

    struct Case {
        const char* title;      // null is stored as the empty string
        std::vector<uint32_t> items;
        std::vector<signed char> bytes;
    };
    // The three cases give text with fixed and byte arrays, empty text with empty arrays, and a
    // null title with a one-element array.
    for (const Case& c : {Case{"a title", {8194, 0, 9000}, {1, -2, 3}}, Case{"", {}, {}},
                          Case{nullptr, {5}, {}}}) {
        SCOPED_TRACE(c.title ? c.title : "(null)");
        AllTypes a{};
        a.flag = true;
        a.tiny = -5;
        a.small = -300;
        a.count = 123456;
        a.big = -(int64_t(1) << 40);
        a.price = 1.25f;
        a.total = -1e300;
        a.title = const_cast<char*>(c.title);
        a.target = dbReference<Target>(8200);
        // The allocator sizes the application array, here called with no source data. Elements are
        // then written one by one through operator[].
        dbArray<dbReference<Target>>::arrayAllocator(&a.items, nullptr, c.items.size());
        for (size_t i = 0; i < c.items.size(); i++) a.items[i] = dbReference<Target>(c.items[i]);
        dbArray<signed char>::arrayAllocator(&a.bytes, nullptr, c.bytes.size());
        for (size_t i = 0; i < c.bytes.size(); i++) a.bytes[i] = c.bytes[i];
        a.box.tag = 77;
        a.box.corner = {-1, 0.125};
        // The raw block holds a zero and a 0xff byte to show it is copied byte for byte, not as
        // text.
        std::memcpy(a.raw, "r\0w\xff!?", 6);

        StoredRow row = storeRow(t, &a);
        // A null or empty title both store one byte: the terminating zero.
        size_t titleBytes = c.title ? std::strlen(c.title) + 1 : 1;
        dbVarying title = spanAt(row, 48);
        // The title is the first varying part, so its offset equals the fixed size of 102.
        EXPECT_EQ(title.offs, 102u);
        EXPECT_EQ(title.size, titleBytes);
        EXPECT_EQ(row.bytes[102 + titleBytes - 1], '\0');
        dbVarying items = spanAt(row, 60);
        EXPECT_EQ(items.size, c.items.size());
        // The reference elements are aligned to 4 within the record, wherever the preceding string
        // ends.
        EXPECT_EQ(items.offs % 4, 0u);

        AllTypes back{};
        fetchRecord(t.columns, &back, row.data());
        EXPECT_EQ(back.flag, true);
        EXPECT_EQ(back.tiny, -5);
        EXPECT_EQ(back.small, -300);
        EXPECT_EQ(back.count, 123456);
        EXPECT_EQ(back.big, a.big);
        EXPECT_EQ(back.price, 1.25f);
        EXPECT_EQ(back.total, -1e300);
        EXPECT_STREQ(back.title, c.title ? c.title : "");
        // The fetched string points into row's bytes, so back is only usable while row lives.
        EXPECT_EQ(back.title, row.data() + 102);  // points into the stored record
        EXPECT_EQ(back.target.objectId(), 8200u);
        ASSERT_EQ(back.items.length(), c.items.size());
        for (size_t i = 0; i < c.items.size(); i++) EXPECT_EQ(back.items[i].objectId(), c.items[i]);
        ASSERT_EQ(back.bytes.length(), c.bytes.size());
        for (size_t i = 0; i < c.bytes.size(); i++) EXPECT_EQ(back.bytes[i], c.bytes[i]);
        // Fixed elements are borrowed from the stored record, not copied.
        EXPECT_FALSE(back.items.owned());
        if (!c.items.empty()) {
            // Only checked when the array is non-empty, since an empty span has no element bytes
            // to point at.
            EXPECT_EQ(back.items.base(), row.data() + items.offs);
        }
        EXPECT_EQ(back.box.tag, 77);
        EXPECT_EQ(back.box.corner.x, -1);
        EXPECT_EQ(back.box.corner.y, 0.125);
        EXPECT_EQ(std::memcmp(back.raw, a.raw, 6), 0);

        // A second fetch gives the same string pointers.
        char* firstTitle = back.title;
        // Fetching the same record again gives the same pointers, so the fetch does not allocate a
        // new string copy for each call.
        fetchRecord(t.columns, &back, row.data());
        EXPECT_EQ(back.title, firstTitle);
    }
}

TEST(DescriptorStoreFetch, ElementVaryingPartsFollowAllElementsRelativeToTheirElement) {
    // Stores a table row whose field array holds strings, to show where element strings are
    // placed.
    Built b = build("Metatable", sizeof(StoredTableRow), describeStoredTable);
    const dbTableDescriptor& t = *b.table;
    StoredTableRow table{};
    table.name = const_cast<char*>("T");
    table.nColumns = 2;
    table.firstRow = dbAnyReference(8194);
    dbArray<StoredFieldRow>::arrayAllocator(&table.fields, nullptr, 2);
    // nullptr strings must come back as "". The 9 and 5 go into the reference members through
    // dbAnyReference's constructor from a number.
    table.fields[0] = {const_cast<char*>("a"), nullptr, const_cast<char*>("inv"), 3, 12, 4, {}, 9};
    table.fields[1] = {const_cast<char*>("bb"), const_cast<char*>("Ref"), nullptr, 8, 16, 4, 5, {}};

    // Worked example: name "T" takes 48..49, the array aligns up to 52, and two 44-byte elements
    // end at 140. The element strings come after that.
    StoredRow row = storeRow(t, &table);
    // Fixed part 48, "T" at 48, elements aligned 4 from 52, 2 x 44 bytes, then their strings.
    dbVarying fields = spanAt(row, 20);
    // The fields span sits at 20, after the 8-byte name span at 12.
    EXPECT_EQ(fields.size, 2u);
    EXPECT_EQ(fields.offs, 52u);
    // Element 1 starts one 44-byte element after 52. Its name span is the first word pair of the
    // element, and its offset is counted from the element, not the record.
    const uint32_t element1 = 52 + 44;
    dbVarying name1 = spanAt(row, int(element1));
    EXPECT_GE(element1 + name1.offs, 52u + 2 * 44);  // after all elements
    EXPECT_STREQ(row.data() + element1 + name1.offs, "bb");

    // Fetches into an uninitialised struct, which relies on the fetch writing every described
    // member.
    StoredTableRow back;
    fetchRecord(t.columns, &back, row.data());
    EXPECT_STREQ(back.name, "T");
    ASSERT_EQ(back.fields.length(), 2u);
    EXPECT_STREQ(back.fields[0].name, "a");
    // The null tableName of element 0 was stored as an empty string.
    EXPECT_STREQ(back.fields[0].tableName, "");
    EXPECT_STREQ(back.fields[0].inverse, "inv");
    EXPECT_EQ(back.fields[0].tTree.objectId(), 9u);
    EXPECT_STREQ(back.fields[1].name, "bb");
    EXPECT_STREQ(back.fields[1].tableName, "Ref");
    EXPECT_STREQ(back.fields[1].inverse, "");
    EXPECT_EQ(back.fields[1].hashTable.objectId(), 5u);
    EXPECT_EQ(back.firstRow.objectId(), 8194u);
}

TEST(DescriptorStoreFetch, DamagedRecordIsAnEngineErrorNotACrash) {
    dbTableDescriptor target("Target", nullptr, sizeof(Target), [] {
        return describeInt4Field(FIELD(Target, id, 0));
    });
    targetTable = &target;
    Built b = build("AllTypes", sizeof(AllTypes), describeAllTypes);
    targetTable = nullptr;
    const dbTableDescriptor& t = *b.table;
    // A valid record with a 5-byte title at 102 and three reference elements. Each damage below
    // breaks one span or the size word.
    AllTypes a{};
    a.title = const_cast<char*>("text");
    dbArray<dbReference<Target>>::arrayAllocator(&a.items, nullptr, 3);
    StoredRow good = storeRow(t, &a);
    // The record's true length, used to aim offsets exactly at or near the end.
    const uint32_t size = uint32_t(good.bytes.size());

    // Writes a 32-bit word with memcpy, so the word need not be aligned.
    auto setWord = [](StoredRow& r, size_t at, uint32_t v) { std::memcpy(r.data() + at, &v, 4); };
    struct Damage {
        const char* what;
        std::function<void(StoredRow&)> apply;
    };
    // 48 and 52 are the title's count and offset, 60 and 64 the items' count and offset, and 106
    // the title's zero byte (102 + 4). The wrap cases make offset plus count overflow 32 bits.
    const std::vector<Damage> damages = {
        {"string offset past the end", [&](StoredRow& r) { setWord(r, 48 + 4, size); }},
        {"string count past the end", [&](StoredRow& r) { setWord(r, 48, 1000); }},
        {"string offset wraps", [&](StoredRow& r) { setWord(r, 48 + 4, 0xFFFFFFF0u); }},
        {"string without its zero byte", [&](StoredRow& r) { r.bytes[102 + 4] = 'x'; }},
        {"array count past the end", [&](StoredRow& r) { setWord(r, 60, 0x40000000u); }},
        {"array count wraps", [&](StoredRow& r) { setWord(r, 60, 0xFFFFFFFFu); }},
        {"array offset past the end", [&](StoredRow& r) { setWord(r, 60 + 4, size - 4); }},
        {"size word below the fixed part", [&](StoredRow& r) { setWord(r, 0, 40); }},
    };
    // Each damage is applied to a fresh copy of the good record, so only one fault is present per
    // fetch.
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        StoredRow bad = good;
        d.apply(bad);
        AllTypes back{};
        // Each damaged fetch must throw a dbException with code 0 instead of reading outside the
        // record.
        EXPECT_EQ(errorCodeOf([&] { fetchRecord(t.columns, &back, bad.data()); }), 0);
    }
    AllTypes back{};
    // The undamaged record must fetch without throwing, which shows the checks do not reject valid
    // data.
    EXPECT_EQ(errorCodeOf([&] { fetchRecord(t.columns, &back, good.data()); }), -1);
}

// ---------------------------------------------------------------------------------------------
// Index flags, change marks, inverse references

struct Indexed {
    // code is hashed, barcode both hashed and tree-indexed, price tree-indexed, and plain has no
    // index. owner and lines are inverse references.
    int32_t code;
    char* barcode;
    float price;
    int32_t plain;
    dbReference<Target> owner;
    dbArray<dbReference<Target>> lines;
};
dbFieldDescriptor* describeIndexed() {
    dbFieldDescriptor* ring = describeInt4Field(FIELD(Indexed, code, dbHashed));
    appendFieldRing(ring, describeStringField(FIELD(Indexed, barcode, dbHashed | dbIndexed)));
    appendFieldRing(ring, describeReal4Field(FIELD(Indexed, price, dbIndexed)));
    appendFieldRing(ring, describeInt4Field(FIELD(Indexed, plain, 0)));
    // A size of 4 is given directly for the reference, with dbOwner and the inverse name "back".
    // The nullptr means no target table.
    appendFieldRing(ring, describeReferenceField(
                              new dbFieldDescriptor("owner", offsetof(Indexed, owner), 4,
                                                    dbOwner, "back"),
                              nullptr));
    // The array names "owner" as its inverse, which puts it on the inverse list.
    appendFieldRing(ring, describeArrayField<Target>(new dbFieldDescriptor(
                              "lines", offsetof(Indexed, lines), sizeof(Indexed::lines), 0,
                              "owner")));
    return ring;
}

TEST(DescriptorIndexes, ListsAndChangeMarksOfIndexedFields) {
    // The descriptor is non-const because the test clears layout flags itself.
    Built b = build("Indexed", sizeof(Indexed), describeIndexed);
    dbTableDescriptor& t = *b.table;
    dbFieldDescriptor* code = t.findColumn(interned("code"));
    dbFieldDescriptor* barcode = t.findColumn(interned("barcode"));
    dbFieldDescriptor* price = t.findColumn(interned("price"));
    dbFieldDescriptor* plain = t.findColumn(interned("plain"));
    dbFieldDescriptor* owner = t.findColumn(interned("owner"));
    dbFieldDescriptor* lines = t.findColumn(interned("lines"));

    // Lists grow at the front: reverse field order.
    EXPECT_EQ(t.hashedFields, barcode);
    // Each new indexed field is pushed on the front of its list, so the list runs from the last
    // described field back to the first.
    EXPECT_EQ(barcode->nextHashed, code);
    EXPECT_EQ(code->nextHashed, nullptr);
    EXPECT_EQ(t.treeIndexedFields, price);
    EXPECT_EQ(price->nextTreeIndexed, barcode);
    EXPECT_EQ(t.inverseFields, lines);
    EXPECT_EQ(lines->nextInverse, owner);
    EXPECT_EQ(owner->nextInverse, nullptr);
    EXPECT_EQ(owner->inverseName, interned("back"));

    // The stored record that every case is compared against.
    Indexed rec{};
    rec.code = 1;
    rec.barcode = const_cast<char*>("4711");
    rec.price = 0.0f;
    rec.plain = 5;
    StoredRow row = storeRow(t, &rec);

    struct Case {
        const char* what;
        std::function<void(Indexed&)> change;
        std::vector<dbFieldDescriptor*> marked;
    };
    // Equal text at another address. Comparing contents, not pointers, means it is not marked.
    char sameText[] = "4711";
    const std::vector<Case> cases = {
        {"nothing changed", [](Indexed&) {}, {}},
        {"same text elsewhere", [&](Indexed& r) { r.barcode = sameText; }, {}},
        {"negative zero equals zero", [](Indexed& r) { r.price = -0.0f; }, {}},
        {"unindexed field", [](Indexed& r) { r.plain = 6; }, {}},
        {"hashed int", [](Indexed& r) { r.code = 2; }, {code}},
        {"string content", [](Indexed& r) { r.barcode = const_cast<char*>("4712"); }, {barcode}},
        {"null string against stored text", [](Indexed& r) { r.barcode = nullptr; }, {barcode}},
        {"real value and int", [](Indexed& r) { r.price = 1.5f; r.code = 3; }, {code, price}},
    };
    // A field is marked only when it is indexed and its stored value differs. An unindexed change,
    // equal text and negative zero all leave the marks clear.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The marks are only ever set, so they are cleared first to keep one case from leaking
        // into the next.
        for (dbFieldDescriptor* f = t.firstField; f; f = f->nextInTable) {
            f->layoutFlags &= ~dbChangedByUpdate;
        }
        // Copies the stored values and leaves the reference members empty. Only the four fields
        // checked below matter.
        Indexed changed = {rec.code, rec.barcode, rec.price, rec.plain, {}, {}};
        c.change(changed);
        // Compares the stored row with the application record and sets dbChangedByUpdate on each
        // indexed field whose value differs.
        markChangedFields(t.columns, row.data(), &changed);
        for (dbFieldDescriptor* f : {code, barcode, price, plain}) {
            bool expected = std::find(c.marked.begin(), c.marked.end(), f) != c.marked.end();
            EXPECT_EQ((f->layoutFlags & dbChangedByUpdate) != 0, expected) << f->name;
        }
    }
}

// A date-like structure: one stored real8 and a query-callable method.
struct Stamp {
    // The stored real8 is the only data. day truncates it to an int32, so 40179.75 gives 40179.
    double stamp;
    int32_t day() const { return int32_t(stamp); }
};

// Reads the stamp straight from the stored record at the field's stored offset. This only works
// when the stored layout equals the class layout.
class FastDayTrampoline : public dbAnyMethodTrampoline {
  public:
    using dbAnyMethodTrampoline::dbAnyMethodTrampoline;
    void invoke(char* row, void* result) override {
        Stamp s;
        // memcpy, because the stored offset need not suit a double's alignment.
        std::memcpy(&s.stamp, row + field->storedOffset, sizeof s.stamp);
        int32_t r = s.day();
        std::memcpy(result, &r, sizeof r);
    }
};
// The general path: converts the method's data components out of the record into a Stamp, then
// calls day.
class DayTrampoline : public dbAnyMethodTrampoline {
  public:
    using dbAnyMethodTrampoline::dbAnyMethodTrampoline;
    void invoke(char* row, void* result) override {
        Stamp s = {-1.0};
        // field->components is the stamp field, so this fetch fills only the stamp.
        fetchRecord(field->components, &s, row);
        int32_t r = s.day();
        std::memcpy(result, &r, sizeof r);
    }
    // Replaces itself with the fast form and deletes itself, so the caller must keep only the
    // returned pointer.
    dbAnyMethodTrampoline* makeFast() override {
        auto* fast = new FastDayTrampoline(field);
        delete this;
        return fast;
    }
};

// The method comes after the data field. The refusal tests show that a method before or between
// data fields is rejected.
dbFieldDescriptor* describeStamp() {
    return appendFieldRing(
        describeReal8Field(FIELD(Stamp, stamp, dbHashed | dbIndexed)),
        describeMethodField(new dbFieldDescriptor("day"), tpInt4, new DayTrampoline(nullptr)));
}

// Unpacked, `when` sits where the compiler's own alignment puts it. The test expects its class
// offset and stored offset not to match in the way fast methods need.
struct Dated {
    int32_t id;
    Stamp when;
};
#pragma pack(push, 4)
// Packed to 4, `when` is at class offset 4 and stored at 16. That shift of 12 matches id's shift
// from 0 to 12, so the stored layout equals the class layout.
struct PackedDated {  // `when` at 4: stored at 16, exactly 12 further
    int32_t id;
    Stamp when;
};
#pragma pack(pop)

// Flags go on the structure field and are passed down to its stamp component.
template <class R, int Flags>
dbFieldDescriptor* describeDated() {
    return appendFieldRing(describeInt4Field(FIELD(R, id, 0)),
                           describeStructureField(FIELD(R, when, Flags), describeStamp()));
}

template <class R, int Flags>
void checkDated(bool expectFast) {
    // Builds the Dated table for one class and one set of index flags. The stored layout is the
    // same for both classes: id at 12 and the stamp aligned to 8 at 16.
    Built b = build("Dated", sizeof(R), describeDated<R, Flags>);
    dbTableDescriptor& t = *b.table;
    dbFieldDescriptor* when = t.findColumn(interned("when"));
    dbFieldDescriptor* stamp = findComponent(when, interned("stamp"));
    dbFieldDescriptor* day = findComponent(when, interned("day"));
    ASSERT_TRUE(stamp && day);
    EXPECT_EQ(when->storedOffset, 16);
    EXPECT_EQ(when->storedSize, 8);
    EXPECT_EQ(when->alignment, 8);
    EXPECT_EQ(stamp->storedOffset, 16);
    EXPECT_STREQ(stamp->pathName, "when.stamp");
    // The component keeps only the index kinds the date field itself was given.
    EXPECT_EQ(stamp->indexFlags & (dbHashed | dbIndexed), Flags);
    EXPECT_EQ(t.hashedFields == stamp, (Flags & dbHashed) != 0);
    EXPECT_EQ(t.treeIndexedFields == stamp, (Flags & dbIndexed) != 0);
    // The method stores nothing and is not a stored field.
    EXPECT_EQ(t.nFields, 3);
    // A method's type is tpMethodFirst plus its result type, here tpInt4. It shares the stamp's
    // stored offset.
    EXPECT_EQ(day->type, tpMethodFirst + tpInt4);
    EXPECT_EQ(day->components, stamp);
    EXPECT_EQ(day->storedOffset, 16);
    EXPECT_EQ((when->layoutFlags & dbSameLayout) != 0, expectFast);
    // makeFast runs only when the structure keeps the same layout, which replaces the
    // DayTrampoline.
    EXPECT_EQ(dynamic_cast<FastDayTrampoline*>(day->method) != nullptr, expectFast);

    R rec{};
    rec.id = 3;
    rec.when.stamp = 40179.75;
    StoredRow row = storeRow(t, &rec);
    int32_t result = 0;
    // Whichever trampoline is installed, it must read 40179.75 from the stored row and return
    // 40179.
    day->method->invoke(row.data(), &result);
    EXPECT_EQ(result, 40179);
}

TEST(DescriptorMethods, DateFieldGetsFastMethodsOnlyWhenItsStoredLayoutEqualsTheClass) {
    // The unpacked class keeps the slow method and the packed one gets the fast method, whatever
    // index flags are given.
    checkDated<Dated, 0>(false);
    checkDated<Dated, dbIndexed>(false);
    checkDated<PackedDated, dbHashed>(true);
    checkDated<PackedDated, dbHashed | dbIndexed>(true);
}

// ---------------------------------------------------------------------------------------------
// Refusals and warnings

struct Refused {
    // a and b are int4 members for the misplaced-method cases. list and points are arrays with
    // reference and structure elements.
    int32_t a;
    int32_t b;
    dbArray<dbReference<Target>> list;
    dbArray<Point> points;
};

// Each description is invalid. Construction must throw code 0 and must not leave a half-built
// descriptor on the chain.
TEST(DescriptorRefusals, BadDescriptionsThrowAnEngineAssertionAndLeaveNothingBehind) {
    struct Case {
        const char* what;
        dbDescribeFunc describe;
    };
    // The refusals are inverses outside a top-level reference, indexes on arrays or inside
    // elements, methods not after all data, a table of methods only, and a field given no type.
    const std::vector<Case> cases = {
        {"inverse on an int4",
         [] {
             return describeInt4Field(
                 new dbFieldDescriptor("a", offsetof(Refused, a), 4, 0, "back"));
         }},
        {"inverse inside an array element",
         [] {
             auto* element = describeReferenceField(new dbFieldDescriptor("[]", 0, 4, 0, "x"),
                                                    nullptr);
             return describeArrayField(FIELD(Refused, list, 0), element,
                                       &dbArray<dbReference<Target>>::arrayAllocator);
         }},
        {"index on an array",
         [] { return describeArrayField<Target>(FIELD(Refused, list, dbHashed)); }},
        {"index on an array element",
         [] {
             auto* element = describeReferenceField(
                 new dbFieldDescriptor("[]", 0, 4, dbIndexed), nullptr);
             return describeArrayField(FIELD(Refused, list, 0), element,
                                       &dbArray<dbReference<Target>>::arrayAllocator);
         }},
        {"index inside a structure element",
         [] {
             auto* components = appendFieldRing(describeInt4Field(FIELD(Point, x, dbHashed)),
                                                describeReal8Field(FIELD(Point, y, 0)));
             auto* element = describeStructureField(
                 new dbFieldDescriptor("[]", 0, sizeof(Point), dbHashed), components);
             return describeArrayField(FIELD(Refused, points, 0), element,
                                       &dbArray<Point>::arrayAllocator);
         }},
        {"method before the data",
         [] {
             return appendFieldRing(
                 describeMethodField(new dbFieldDescriptor("day"), tpInt4,
                                     new DayTrampoline(nullptr)),
                 describeInt4Field(FIELD(Refused, a, 0)));
         }},
        {"data after a method",
         [] {
             dbFieldDescriptor* ring = describeInt4Field(FIELD(Refused, a, 0));
             appendFieldRing(ring, describeMethodField(new dbFieldDescriptor("day"), tpInt4,
                                                       new DayTrampoline(nullptr)));
             return appendFieldRing(ring, describeInt4Field(FIELD(Refused, b, 0)));
         }},
        {"methods only",
         [] {
             return describeMethodField(new dbFieldDescriptor("day"), tpInt4,
                                        new DayTrampoline(nullptr));
         }},
        {"no type setter",
         [] { return new dbFieldDescriptor("a", offsetof(Refused, a), 4, 0); }},
    };
    // Each case builds, expects the throw, and compares the chain head before and after.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dbTableDescriptor* before = dbTableDescriptor::getChain();
        EXPECT_EQ(errorCodeOf([&] { build("Refused", sizeof(Refused), c.describe); }), 0);
        // An unchanged head shows that a refused table was never linked, or was unlinked while
        // failing.
        EXPECT_EQ(dbTableDescriptor::getChain(), before);  // the sanitizer build checks leaks
    }
}

// A class with undescribed members still builds. The only sign is the warning on stderr.
TEST(DescriptorRefusals, UnderDescribedClassOnlyWarns) {
    const std::string warning =
        "Warning: may be not all fields of the class 'Simple' were described\n";
    struct Case {
        dbDescribeFunc describe;
        bool warns;
    };
    // Reordering all members gives no warning, while leaving out the middle or the last member
    // does.
    for (const Case& c : {Case{describeSimple, false}, Case{describeSimpleReordered, false},
                          Case{describeSimpleWithoutAmount, true},
                          Case{describeSimpleWithoutName, true}}) {
        Built b = build("Simple", sizeof(Simple), c.describe);
        EXPECT_EQ(b.stderrText, c.warns ? warning : "");
        // The undescribed members are simply not stored.
        Simple s = {1, 2.0, const_cast<char*>("n")};
        StoredRow row = storeRow(*b.table, &s);
        // name starts as nullptr, and only id is checked, because an undescribed member is neither
        // stored nor fetched.
        Simple back = {0, 0.0, nullptr};
        fetchRecord(b.table->columns, &back, row.data());
        EXPECT_EQ(back.id, 1);
    }
}

// ---------------------------------------------------------------------------------------------
// Chain, copies, lookup by interned name

TEST(DescriptorChain, ChainCopiesDatabaseMarkerAndLookups) {
    // The chain head before the test. Every descriptor made here must be gone from the chain when
    // the block closes.
    dbTableDescriptor* before = dbTableDescriptor::getChain();
    {
        // Built on the stack, so leaving the block unlinks them.
        dbTableDescriptor first("ChainA", nullptr, sizeof(Simple), describeSimple);
        dbTableDescriptor second("ChainB", nullptr, sizeof(Simple), describeSimple);
        EXPECT_EQ(dbTableDescriptor::getChain(), &second);  // newest first
        EXPECT_EQ(second.next, &first);
        EXPECT_EQ(first.next, before);
        EXPECT_EQ(first.getDatabase(), nullptr);
        EXPECT_FALSE(first.fixedDatabase);
        EXPECT_EQ(first.name, interned("ChainA"));

        // clone returns a copy that the caller owns, held here by unique_ptr.
        std::unique_ptr<dbTableDescriptor> copy(first.clone());
        EXPECT_EQ(dbTableDescriptor::getChain(), &second);  // a copy is not on the chain
        EXPECT_EQ(copy->copiedFrom, &first);
        EXPECT_EQ(copy->name, first.name);
        EXPECT_EQ(copy->describe, first.describe);
        EXPECT_EQ(copy->fixedSize, first.fixedSize);
        // A copy's database is a marker, not null. getDatabase on it throws code 0, while the
        // original returns nullptr.
        EXPECT_EQ(copy->database, dbTableDescriptor::unboundCopyMarker());
        EXPECT_EQ(errorCodeOf([&] { copy->getDatabase(); }), 0);
        // Its fields are its own.
        EXPECT_NE(copy->columns, first.columns);
        EXPECT_EQ(copy->columns->name, first.columns->name);

        // Names are compared by address: an equal text that is not the interned one misses.
        char text[] = "amount";
        EXPECT_EQ(first.findColumn(text), nullptr);
        // In describeSimple's ring the order is id, amount, name, so amount is the second column.
        EXPECT_EQ(first.findColumn(interned(text)), first.columns->next);
        EXPECT_EQ(first.findColumn(interned("nothing")), nullptr);
        dbFieldDescriptor* name = first.findColumn(interned("name"));
        // A string column's one component is its element, named "[]". An int4 column has none.
        EXPECT_EQ(findComponent(name, interned("[]")), name->components);
        EXPECT_EQ(findComponent(first.columns, interned("[]")), nullptr);

        // Each new descriptor is pushed on the chain head. A class size of 0 is passed here.
        auto* middle = new dbTableDescriptor("ChainC", nullptr, 0, describeSimple);
        auto* newest = new dbTableDescriptor("ChainD", nullptr, 0, describeSimple);
        // Deleting a descriptor that is not the head must relink its neighbours: the newest one
        // then points at second.
        delete middle;  // unlinks from inside the chain
        EXPECT_EQ(dbTableDescriptor::getChain(), newest);
        EXPECT_EQ(newest->next, &second);
        delete newest;
        EXPECT_EQ(dbTableDescriptor::getChain(), &second);
    }
    // Both stack descriptors are destroyed, so the head is back to what it was before the block.
    EXPECT_EQ(dbTableDescriptor::getChain(), before);
}

}  // namespace
