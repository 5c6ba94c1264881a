// The record classes of the fuzz targets and of their regression test: a category and an item
// whose fields cover every stored type (an own structure, a date-time, references, arrays of
// every element type, an array of structures with texts and references, raw bytes), with hash
// and T-tree indexes and a pair of inverse references; and the rows of hostile values the
// query runner evaluates and the opener's seed file holds.
//
// The descriptors are built in place in storage whose address is known before they exist, so
// the two tables can refer to each other; a FuzzTables object builds them (they join the
// process-wide chain and are bound by every open meanwhile) and takes them down again.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "array.h"
#include "compiler.h"
#include "database.h"
#include "datetime.h"
#include "descriptor.h"
#include "reference.h"
#include "symbols.h"

namespace korvelFuzz {

struct Category;
struct Item;

template <class T>
struct TableStorage {
    alignas(dbTableDescriptor) static inline unsigned char bytes[sizeof(dbTableDescriptor)];
    static dbTableDescriptor* get() { return reinterpret_cast<dbTableDescriptor*>(bytes); }
};

}  // namespace korvelFuzz

template <>
struct dbTableOf<korvelFuzz::Category> {
    static dbTableDescriptor* descriptor() {
        return korvelFuzz::TableStorage<korvelFuzz::Category>::get();
    }
};
template <>
struct dbTableOf<korvelFuzz::Item> {
    static dbTableDescriptor* descriptor() {
        return korvelFuzz::TableStorage<korvelFuzz::Item>::get();
    }
};

namespace korvelFuzz {

// A structure of the program's own, stored in the place of its member.
struct Money {
    int64_t cents;
    int16_t currency;
};

// An element of an array of structures, with varying parts of its own.
struct Line {
    int32_t qty;
    double price;
    char* note;
    dbReference<Category> product;
};

struct Category {
    int32_t code;  // hash
    char* name;    // T-tree
    dbReference<Category> parent;
    dbArray<dbReference<Item>> members;  // inverse of Item.category
};

struct Item {
    bool active;
    int8_t i1;
    int16_t i2;
    int32_t i4;
    int64_t i8;  // hash and T-tree
    float r4;
    double r8;   // T-tree
    char* name;  // hash
    char* note;
    dbReference<Category> category;  // inverse Category.members
    dbArray<dbReference<Category>> tags;
    dbArray<signed char> bytes;
    dbArray<bool> flags;
    dbArray<int16_t> shorts;
    dbArray<int32_t> ints;
    dbArray<int64_t> longs;
    dbArray<float> floats;
    dbArray<double> doubles;
    dbArray<char*> names;
    dbArray<Line> lines;
    Money price;
    zenkaTDateTime when;
    char sku[4];
};

#define KORVEL_FUZZ_FIELD(cls, member, ...) \
    new dbFieldDescriptor(#member, offsetof(cls, member), sizeof(cls::member), __VA_ARGS__)

inline dbFieldDescriptor* ring(std::initializer_list<dbFieldDescriptor*> fields) {
    dbFieldDescriptor* first = *fields.begin();
    for (auto it = fields.begin() + 1; it != fields.end(); ++it) appendFieldRing(first, *it);
    return first;
}

template <class T>
dbFieldDescriptor* arrayOf(dbFieldDescriptor* fd,
                           dbFieldDescriptor* (*setter)(dbFieldDescriptor*)) {
    auto* element = setter(new dbFieldDescriptor("[]", 0, sizeof(T), 0));
    return describeArrayField(fd, element, &dbArray<T>::arrayAllocator);
}

inline dbFieldDescriptor* describeMoney() {
    return ring({describeInt8Field(KORVEL_FUZZ_FIELD(Money, cents, 0)),
                 describeInt2Field(KORVEL_FUZZ_FIELD(Money, currency, 0))});
}

inline dbFieldDescriptor* describeLine() {
    return ring({describeInt4Field(KORVEL_FUZZ_FIELD(Line, qty, 0)),
                 describeReal8Field(KORVEL_FUZZ_FIELD(Line, price, 0)),
                 describeStringField(KORVEL_FUZZ_FIELD(Line, note, 0)),
                 describeReferenceField<Category>(KORVEL_FUZZ_FIELD(Line, product, 0))});
}

inline dbFieldDescriptor* describeCategory() {
    return ring({describeInt4Field(KORVEL_FUZZ_FIELD(Category, code, dbHashed)),
                 describeStringField(KORVEL_FUZZ_FIELD(Category, name, dbIndexed)),
                 describeReferenceField<Category>(KORVEL_FUZZ_FIELD(Category, parent, 0)),
                 describeArrayField<Item>(KORVEL_FUZZ_FIELD(Category, members, 0, "category"))});
}

inline dbFieldDescriptor* describeItem() {
    auto* lineElement =
        describeStructureField(new dbFieldDescriptor("[]", 0, sizeof(Line), 0), describeLine());
    return ring({
        describeBoolField(KORVEL_FUZZ_FIELD(Item, active, 0)),
        describeInt1Field(KORVEL_FUZZ_FIELD(Item, i1, 0)),
        describeInt2Field(KORVEL_FUZZ_FIELD(Item, i2, 0)),
        describeInt4Field(KORVEL_FUZZ_FIELD(Item, i4, 0)),
        describeInt8Field(KORVEL_FUZZ_FIELD(Item, i8, dbHashed | dbIndexed)),
        describeReal4Field(KORVEL_FUZZ_FIELD(Item, r4, 0)),
        describeReal8Field(KORVEL_FUZZ_FIELD(Item, r8, dbIndexed)),
        describeStringField(KORVEL_FUZZ_FIELD(Item, name, dbHashed)),
        describeStringField(KORVEL_FUZZ_FIELD(Item, note, 0)),
        describeReferenceField<Category>(KORVEL_FUZZ_FIELD(Item, category, 0, "members")),
        describeArrayField<Category>(KORVEL_FUZZ_FIELD(Item, tags, 0)),
        describeByteArrayField(KORVEL_FUZZ_FIELD(Item, bytes, 0)),
        arrayOf<bool>(KORVEL_FUZZ_FIELD(Item, flags, 0), describeBoolField),
        arrayOf<int16_t>(KORVEL_FUZZ_FIELD(Item, shorts, 0), describeInt2Field),
        arrayOf<int32_t>(KORVEL_FUZZ_FIELD(Item, ints, 0), describeInt4Field),
        arrayOf<int64_t>(KORVEL_FUZZ_FIELD(Item, longs, 0), describeInt8Field),
        arrayOf<float>(KORVEL_FUZZ_FIELD(Item, floats, 0), describeReal4Field),
        arrayOf<double>(KORVEL_FUZZ_FIELD(Item, doubles, 0), describeReal8Field),
        arrayOf<char*>(KORVEL_FUZZ_FIELD(Item, names, 0), describeStringField),
        describeArrayField(KORVEL_FUZZ_FIELD(Item, lines, 0), lineElement,
                           &dbArray<Line>::arrayAllocator),
        describeStructureField(KORVEL_FUZZ_FIELD(Item, price, 0), describeMoney()),
        describeDateTimeField(KORVEL_FUZZ_FIELD(Item, when, 0)),
        describeRawField(KORVEL_FUZZ_FIELD(Item, sku, 0)),
    });
}

#undef KORVEL_FUZZ_FIELD

// Builds both descriptors (bound to database, or to whichever database opens next when it is
// null) and destroys them again. The query keywords are registered first, so that no field
// name can claim one of them.
class FuzzTables {
  public:
    explicit FuzzTables(dbDatabase* database = nullptr) {
        dbSymbolTable::registerQueryKeywords();
        new (TableStorage<Category>::bytes)
            dbTableDescriptor("FuzzCategory", database, sizeof(Category), describeCategory);
        new (TableStorage<Item>::bytes)
            dbTableDescriptor("FuzzItem", database, sizeof(Item), describeItem);
    }
    ~FuzzTables() {
        item()->~dbTableDescriptor();
        category()->~dbTableDescriptor();
    }
    FuzzTables(const FuzzTables&) = delete;
    FuzzTables& operator=(const FuzzTables&) = delete;

    dbTableDescriptor* category() const { return TableStorage<Category>::get(); }
    dbTableDescriptor* item() const { return TableStorage<Item>::get(); }
};

template <class T>
void fill(dbArray<T>& array, std::initializer_list<T> values) {
    dbArray<T>::arrayAllocator(&array, nullptr, values.size());
    size_t i = 0;
    for (const T& v : values) array.elements()[i++] = v;
}

// The ids of the rows populate() stored, in insertion order.
struct HostileRows {
    std::vector<dbFormat::oid_t> categories;
    std::vector<dbFormat::oid_t> items;
};

// Stores categories and items of hostile values through the record layer, in the caller's
// exclusive transaction: NaN, both infinities, -0 and denormals, the extremes of every integer
// width, empty and long texts (past the 512-byte switch of the substring search and past the
// compiler's longest literal), Chinese text, bytes that are no UTF-8, LIKE's special
// characters, null references, empty arrays, and dates that do not decode.
inline HostileRows populate(dbDatabase& db, const FuzzTables& tables) {
    using limits64 = std::numeric_limits<int64_t>;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const float fnan = std::numeric_limits<float>::quiet_NaN();
    const float finf = std::numeric_limits<float>::infinity();
    static std::string longText = std::string(600, 'a') + "needle%_\\";
    static std::string longerText = std::string(4200, 'x');
    static std::string chinese = "中文商品名稱：飲料、食品";
    static char emptyText[] = "";
    static char oddBytes[] = "\xff\xfe\x80 \xe4\xb8";
    static char likeChars[] = "%_\\'\"[]";

    HostileRows rows;
    auto insert = [&db](dbTableDescriptor* table, const void* record) {
        dbAnyReference ref;
        db.insertRecord(table, &ref, record);
        return ref.objectId();
    };

    Category top{};
    top.code = std::numeric_limits<int32_t>::min();
    top.name = chinese.data();
    rows.categories.push_back(insert(tables.category(), &top));
    Category child{};
    child.code = std::numeric_limits<int32_t>::max();
    child.name = emptyText;
    child.parent = rows.categories[0];
    rows.categories.push_back(insert(tables.category(), &child));
    Category third{};
    third.name = longText.data();
    third.parent = rows.categories[1];
    rows.categories.push_back(insert(tables.category(), &third));
    const dbFormat::oid_t c0 = rows.categories[0], c1 = rows.categories[1];

    static char noteA[] = "甲";
    static char noteB[] = "";
    {
        Item a{};
        a.active = true;
        a.i1 = 127;
        a.i2 = 32767;
        a.i4 = std::numeric_limits<int32_t>::max();
        a.i8 = limits64::max();
        a.r4 = finf;
        a.r8 = nan;
        a.name = chinese.data();
        a.note = longText.data();
        a.category = c0;
        fill<dbReference<Category>>(a.tags, {c0, c1, 0});
        fill<signed char>(a.bytes, {-128, 127, 0});
        fill<bool>(a.flags, {true, false});
        fill<int16_t>(a.shorts, {-32768, 32767});
        fill<int32_t>(a.ints, {std::numeric_limits<int32_t>::min(), -1, 0});
        fill<int64_t>(a.longs, {limits64::min(), limits64::max(), -1});
        fill<float>(a.floats, {fnan, -finf, std::numeric_limits<float>::denorm_min()});
        fill<double>(a.doubles, {nan, inf, -inf, -0.0, std::numeric_limits<double>::max(),
                                 std::numeric_limits<double>::denorm_min()});
        fill<char*>(a.names, {chinese.data(), emptyText, likeChars});
        fill<Line>(a.lines, {Line{-1, nan, noteA, c1}, Line{0, inf, noteB, 0}});
        a.price = Money{limits64::min(), -32768};
        a.when = nan;
        std::memcpy(a.sku, "\xff\x00\x01\x80", 4);
        rows.items.push_back(insert(tables.item(), &a));
    }
    {
        Item b{};  // every extreme the other way, every array empty, no category
        b.i1 = -128;
        b.i2 = -32768;
        b.i4 = std::numeric_limits<int32_t>::min();
        b.i8 = limits64::min();
        b.r4 = -finf;
        b.r8 = -0.0;
        b.name = emptyText;
        b.note = emptyText;
        b.price = Money{limits64::max(), 32767};
        b.when = -1.0;
        rows.items.push_back(insert(tables.item(), &b));
    }
    {
        Item c{};
        c.active = true;
        c.i4 = -1;
        c.i8 = -1;
        c.r4 = fnan;
        c.r8 = inf;
        c.name = likeChars;
        c.note = longerText.data();
        c.category = c1;
        fill<dbReference<Category>>(c.tags, {0});
        fill<char*>(c.names, {longText.data()});
        fill<Line>(c.lines, {Line{std::numeric_limits<int32_t>::min(), -0.0, likeChars, c0}});
        c.when = 1e300;
        std::memcpy(c.sku, "ABCD", 4);
        rows.items.push_back(insert(tables.item(), &c));
    }
    {
        Item d{};
        d.i1 = -1;
        d.i2 = 1;
        d.i4 = 0;
        d.i8 = 0;
        d.r4 = std::numeric_limits<float>::max();
        d.r8 = -inf;
        d.name = oddBytes;
        d.note = chinese.data();
        d.category = c0;
        fill<double>(d.doubles, {0.1});
        fill<int64_t>(d.longs, {0});
        d.when = dbEncodeDate(2010, 1, 1) + 0.75;
        std::memcpy(d.sku, "ABCE", 4);
        rows.items.push_back(insert(tables.item(), &d));
    }
    {
        Item e{};  // the same keys as d: equal keys in every index
        e.i8 = 0;
        e.r8 = -inf;
        e.name = oddBytes;
        e.note = emptyText;
        e.when = -inf;
        rows.items.push_back(insert(tables.item(), &e));
    }
    return rows;
}

}  // namespace korvelFuzz
