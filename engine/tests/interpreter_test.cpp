// Tests of the expression interpreter (engine layer).
//
// A small shop of records in a database of the test's own: two categories and three items
// whose fields cover every stored type, arrays of every element type, UTF-8 Chinese texts,
// a date field, and references that are set, null or name a removed record. Query texts are
// compiled for the item table and evaluated on one record each; a table of cases covers every
// operator, the errors (arithmetic, index, null reference, removed record) and the EXISTS
// loop. Further tests: parameters re-read between evaluations, trees the compiler never makes
// (EXISTS loops that must still end), temporary text beyond the inline area, the switch of the
// substring search at 512 bytes, and damaged records that must not be read outside their bounds.
#include "interpreter.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "compiler.h"
#include "database.h"
#include "datetime.h"
#include "descriptor.h"
#include "query.h"
#include "testutil.h"

using namespace dbFormat;

namespace {

// Builds a field descriptor from the member's name turned into text, its byte offset inside cls
// and its size, and passes the flags through unchanged; every test table below is described with
// it.
#define FIELD(cls, member, flags) \
    new dbFieldDescriptor(#member, offsetof(cls, member), sizeof(cls::member), flags)

// Application-side layout of the category table; describeCat lists its members in this order, and
// items reach it through their category and tags references.
struct Cat {
    int32_t code = 0;
    const char* name = nullptr;
    zenkaTDateTime since;
};

// Application-side layout of the item table, with one member for each stored kind the interpreter
// reads. sku is four raw bytes with no terminating zero, and it is compared only through its
// field's comparator.
struct Item {
    bool active = false;
    int8_t i1 = 0;
    int16_t i2 = 0;
    int32_t i4 = 0;
    int64_t i8 = 0;
    float r4 = 0;
    double r8 = 0;
    const char* name = nullptr;
    const char* big = nullptr;
    dbReference<Cat> category;
    dbArray<dbReference<Cat>> tags;
    dbArray<signed char> bytes;
    dbArray<const char*> names;
    dbArray<bool> flags;
    dbArray<int16_t> shorts;
    dbArray<int32_t> ints;
    dbArray<int64_t> longs;
    dbArray<float> floats;
    dbArray<double> doubles;
    zenkaTDateTime when;
    char sku[4] = {};
};

dbTableDescriptor* catTable = nullptr;  // for the reference fields of Item

// Nests appendFieldRing calls so that the ring holds code, name and since in that order.
dbFieldDescriptor* describeCat() {
    return appendFieldRing(appendFieldRing(describeInt4Field(FIELD(Cat, code, 0)),
                                           describeStringField(FIELD(Cat, name, 0))),
                           describeDateTimeField(FIELD(Cat, since, 0)));
}

// Builds the element descriptor, named "[]" at offset 0 with sizeof(T) bytes, and lets setter give
// it its type. It then attaches the element to the array field with the dbArray<T> allocator; for
// arrayOf<int16_t> the element is 2 bytes.
template <class T>
dbFieldDescriptor* arrayOf(dbFieldDescriptor* fd,
                           dbFieldDescriptor* (*setter)(dbFieldDescriptor*)) {
    auto* element = setter(new dbFieldDescriptor("[]", 0, sizeof(T), 0));
    return describeArrayField(fd, element, &dbArray<T>::arrayAllocator);
}

// Describes the item table. Each field is built in declaration order and linked into one ring that
// starts at active, and the reference fields take their target from catTable. describeItem can
// therefore only run after catTable has been set.
dbFieldDescriptor* describeItem() {
    // The tags element is built on its own because describeReferenceField needs the target table.
    // It gets 4 bytes, the same element size that the hand-built arrayElement node in
    // ExistsEndsWithoutIndexingByItsVariable puts in its offs.
    auto* tagElement = describeReferenceField(new dbFieldDescriptor("[]", 0, 4, 0), catTable);
    dbFieldDescriptor* fields[] = {
        describeBoolField(FIELD(Item, active, 0)),
        describeInt1Field(FIELD(Item, i1, 0)),
        describeInt2Field(FIELD(Item, i2, 0)),
        describeInt4Field(FIELD(Item, i4, 0)),
        describeInt8Field(FIELD(Item, i8, 0)),
        describeReal4Field(FIELD(Item, r4, 0)),
        describeReal8Field(FIELD(Item, r8, 0)),
        describeStringField(FIELD(Item, name, 0)),
        describeStringField(FIELD(Item, big, 0)),
        describeReferenceField(FIELD(Item, category, 0), catTable),
        describeArrayField(FIELD(Item, tags, 0), tagElement,
                           &dbArray<dbReference<Cat>>::arrayAllocator),
        describeByteArrayField(FIELD(Item, bytes, 0)),
        arrayOf<const char*>(FIELD(Item, names, 0), describeStringField),
        arrayOf<bool>(FIELD(Item, flags, 0), describeBoolField),
        arrayOf<int16_t>(FIELD(Item, shorts, 0), describeInt2Field),
        arrayOf<int32_t>(FIELD(Item, ints, 0), describeInt4Field),
        arrayOf<int64_t>(FIELD(Item, longs, 0), describeInt8Field),
        arrayOf<float>(FIELD(Item, floats, 0), describeReal4Field),
        arrayOf<double>(FIELD(Item, doubles, 0), describeReal8Field),
        describeDateTimeField(FIELD(Item, when, 0)),
        describeRawField(FIELD(Item, sku, 0)),
    };
    // The first descriptor heads the ring, and every later one is appended after it, so the
    // table's field order follows the array.
    dbFieldDescriptor* ring = fields[0];
    for (size_t i = 1; i < std::size(fields); i++) appendFieldRing(ring, fields[i]);
    return ring;
}

// Resizes the array through its own allocator to the list's size, passing a null second argument,
// and then writes the values through elements() in list order. The parameter test also calls it to
// refill a bound array between evaluations.
template <class T>
void fill(dbArray<T>& array, std::initializer_list<T> values) {
    dbArray<T>::arrayAllocator(&array, nullptr, values.size());
    size_t i = 0;
    for (const T& v : values) array.elements()[i++] = v;
}

// The outcome of one evaluation: its value, or the error it raised and what was printed.
struct Outcome {
    // Stays false whenever an error was raised, so it is only meaningful when errorClass is -1.
    bool value = false;
    // run sets -2 when compilation produced no tree; checkCase asserts against that before any
    // other check.
    int errorClass = -1;  // -1: no error
    // The exception's argument; for an index error it is the offending index, for example 12 for
    // name[12].
    int argument = 0;
    // Everything written to standard error during the evaluation, whether or not an error was
    // raised.
    std::string printed;
};

// A database of the test's own with the categories and items below, in an open transaction.
//   A: every field set; category X; tags [X, Y]; a 596-byte text `big` ending in "needle".
//   B: negative i4, name "abc", no category, every array empty, empty `big`.
//   C: name "10%", category naming a removed record.
class ShopDb {
  public:
    // If open fails, opened stays false and every test stops at its ASSERT_TRUE(shop.opened); the
    // rest of the constructor is skipped.
    ShopDb() : db(dbDatabase::dbAllAccess, 1048576, 4194304, 65536, 1) {
        opened = db.open(tmp.dbName(), tmp.file().c_str(), dbDatabase::waitForever, 0);
        if (!opened) return;
        // The exclusive transaction stays open for the fixture's whole life. The destructor rolls
        // it back, so nothing stored here outlives the test.
        db.beginTransaction(dbDatabase::dbExclusiveLock);
        // Built after open, so the tables stay unbound and the rows are stored here directly.
        cats = std::make_unique<dbTableDescriptor>("InterpCat", nullptr, sizeof(Cat), describeCat);
        // This must be set before the item table is constructed below, because describeItem reads
        // catTable for its reference fields.
        catTable = cats.get();
        items =
            std::make_unique<dbTableDescriptor>("InterpItem", nullptr, sizeof(Item), describeItem);

        Cat x;
        x.code = 1;
        x.name = "飲料";
        x.since = dbEncodeDate(2009, 1, 1);
        // catX and catY are kept for the tests: category, tags and the bound references all name
        // them.
        catX = store(*cats, &x);
        Cat y;
        y.code = 2;
        y.name = "食品";
        catY = store(*cats, &y);
        Cat gone;
        // gone is stored only to obtain an id for C's category; the record is freed at the end of
        // the constructor.
        oid_t removed = store(*cats, &gone);

        // 590 + 6 = 596 bytes, more than the 512 at which the substring search switches method, so
        // "'needle' in big" goes through the shift table. bigText is a member because a.big points
        // into it.
        bigText = std::string(590, 'a') + "needle";
        Item a;
        a.active = true;
        a.i1 = -5;
        a.i2 = 300;
        a.i4 = 7;
        // INT64_MIN puts i8 on the overflow edge for the cases -i8 = i8, abs(i8) = i8, i8 / -1 and
        // integer(real(i8) * -1.0).
        a.i8 = std::numeric_limits<int64_t>::min();
        a.r4 = 2.5f;
        a.r8 = -8.0;
        a.name = "中文商品";
        a.big = bigText.c_str();
        a.category = catX;
        fill<dbReference<Cat>>(a.tags, {catX, catY});
        fill<signed char>(a.bytes, {0, 1, -1});
        fill<const char*>(a.names, {"甲", "乙"});
        fill<bool>(a.flags, {false});
        fill<int16_t>(a.shorts, {-2});
        fill<int32_t>(a.ints, {70000});
        fill<int64_t>(a.longs, {5000000000LL});
        fill<float>(a.floats, {0.1f});
        fill<double>(a.doubles, {0.1});
        a.when = 40179.75;  // 2010-01-01 18:00
        // Exactly four bytes and no zero; B's "ABCE" differs from this only in the last byte.
        std::memcpy(a.sku, "ABCD", 4);
        itemA = store(*items, &a);

        // B keeps the default null category, empty arrays, false active and a zero when; the cases
        // read that zero when as year 1899.
        Item b;
        b.i4 = -7;
        b.i8 = 5;
        b.name = "abc";
        b.big = "";
        std::memcpy(b.sku, "ABCE", 4);
        itemB = store(*items, &b);

        // The percent sign in C's name lets LIKE and ESCAPE cases tell a literal % from the
        // wildcard.
        Item c;
        c.name = "10%";
        c.category = removed;
        itemC = store(*items, &c);
        db.freeRecord(removed);  // last, so that no later record takes its id

        // The zeroed table row is handed to every context through row(), and current, first and
        // last are read from its firstRow and lastRow. ParametersAreReadAtEveryEvaluation changes
        // those two fields between evaluations.
        std::memset(&tableRow, 0, sizeof tableRow);
        tableRow.firstRow = itemA;
        tableRow.lastRow = itemC;
    }
    // Only an open database holds the transaction, so rollback and close are skipped when open
    // failed.
    ~ShopDb() {
        if (db.isOpen()) {
            db.rollback();
            db.close();
        }
    }
    ShopDb(const ShopDb&) = delete;
    ShopDb& operator=(const ShopDb&) = delete;

    // Computes the object's stored size from the table's columns, allocates a record of exactly
    // that size and serializes the object into it, returning the new id. The record goes straight
    // into the database rather than through a table insert.
    oid_t store(const dbTableDescriptor& t, const void* app) {
        size_t size = storedRecordSize(t.columns, app, t.fixedSize);
        oid_t oid = db.allocateRecord(uint32_t(size));
        storeRecord(t.columns, db.getRecord(oid), app, t.fixedSize);
        return oid;
    }

    // Any key other than 'A' or 'B' selects C.
    oid_t item(char key) const { return key == 'A' ? itemA : key == 'B' ? itemB : itemC; }
    // The zeroed dbStoredTable seen as bytes, given to each context as the table row of the
    // current record.
    const char* row() const { return reinterpret_cast<const char*>(&tableRow); }

    // Compiles q for the item table (a failure fails the test).
    void compile(dbQuery& q) {
        dbQueryCompiler compiler;
        // Inside this void helper ASSERT_TRUE only returns early. Callers must still check q.tree:
        // run turns a null tree into errorClass -2, and the other tests use ASSERT_NE.
        ASSERT_TRUE(compiler.compileQuery(items.get(), q)) << compiler.lastErrorMessage;
    }

    // Evaluates a compiled tree on the record oid and catches what it raises.
    Outcome evaluate(const dbExprNode* tree, oid_t oid, const char* paramBase = nullptr) {
        // A fresh context is built for each call, so temporaries and EXISTS slots never carry over
        // from an earlier evaluation.
        Outcome out;
        // Capture starts before the context exists and ends after the catch. Any message the
        // interpreter prints before it throws, such as "Division by zero\n", therefore ends up in
        // printed.
        testing::internal::CaptureStderr();
        try {
            dbInheritedAttribute context(&db, row(), oid, db.getRecord(oid), paramBase);
            dbSynthesizedAttribute result;
            evaluateExpression(tree, context, result);
            out.value = result.isTrue();
        } catch (const dbException& e) {
            out.errorClass = e.getErrCode();
            out.argument = e.getArg();
        }
        out.printed = testing::internal::GetCapturedStderr();
        return out;
    }

    // Compiles text for the item table and evaluates it on the record that key names.
    Outcome run(const char* text, char key) {
        dbQuery q(text);
        compile(q);
        if (q.tree == nullptr) return Outcome{false, -2, 0, "not compiled"};
        return evaluate(q.tree, item(key));
    }

    // tmp is declared before db, so the folder exists before the database and is destroyed after
    // it.
    korvelTest::TempDbFolder tmp;
    dbDatabase db;
    bool opened = false;
    std::unique_ptr<dbTableDescriptor> cats;
    std::unique_ptr<dbTableDescriptor> items;
    // Filled by the constructor and zero if open failed.
    oid_t catX = 0, catY = 0, itemA = 0, itemB = 0, itemC = 0;
    std::string bigText;
    // Read through row(); tests may change firstRow and lastRow between evaluations.
    dbStoredTable tableRow;
};

// Walks the table's fields through nextInTable and returns the first one whose name matches
// exactly, or nullptr when none does.
dbFieldDescriptor* fieldNamed(const dbTableDescriptor& table, const char* name) {
    for (dbFieldDescriptor* f = table.firstField; f != nullptr; f = f->nextInTable) {
        if (std::strcmp(f->name, name) == 0) return f;
    }
    return nullptr;
}

// printed is compared only when it is not nullptr. For an index error the expected line is instead
// built from argument.
struct Expect {
    int errorClass;  // -1: a value
    bool value;
    int argument;
    const char* printed;  // the error's line on standard error, when one is expected
};
constexpr Expect yes{-1, true, 0, ""};
constexpr Expect no{-1, false, 0, ""};
// Arithmetic errors carry argument 0 and the given message line.
constexpr Expect arithmetic(const char* line) { return Expect{dbArithmeticError, false, 0, line}; }
// The printed line is left null because checkCase builds it as "Index <n> is out of range\n" from
// the index.
constexpr Expect outOfRange(int index) {
    return Expect{dbIndexOutOfRangeError, false, index, nullptr};
}
constexpr Expect nullRef{dbNullReferenceError, false, 0, "Null object reference is accessed\n"};
// An engine assertion shows up as a dbException with code dbNoError. Its empty printed text means
// nothing may reach standard error.
constexpr Expect assertion{dbNoError, false, 0, ""};

struct Case {
    char record;
    const char* text;
    Expect expect;
};

// Value cases expect the right truth value and nothing printed. Error cases expect the same code
// and argument, and then the index line or the given message unless that message is null.
void checkCase(ShopDb& shop, const Case& c) {
    // The trace names the record and the query text, so a failure in a long table points at its
    // row.
    SCOPED_TRACE(std::string(1, c.record) + ": " + c.text);
    Outcome out = shop.run(c.text, c.record);
    // -2 means the text did not compile, and comparing any outcome would then be meaningless.
    ASSERT_NE(out.errorClass, -2);
    EXPECT_EQ(out.errorClass, c.expect.errorClass) << out.printed;
    if (c.expect.errorClass == -1) {
        EXPECT_EQ(out.value, c.expect.value);
        EXPECT_EQ(out.printed, "");
        return;
    }
    EXPECT_EQ(out.argument, c.expect.argument);
    if (c.expect.errorClass == dbIndexOutOfRangeError) {
        EXPECT_EQ(out.printed, "Index " + std::to_string(c.expect.argument) + " is out of range\n");
    } else if (c.expect.printed != nullptr) {
        EXPECT_EQ(out.printed, c.expect.printed);
    }
}

// ---------------------------------------------------------------------------------------------

TEST(InterpreterTest, FieldsArithmeticAndConversions) {
    ShopDb shop;
    ASSERT_TRUE(shop.opened);
    // Each row runs one compiled query on one record. For example, B's i4 is -7, and "i4 / 2 = -3"
    // holds because division truncates toward zero rather than giving -4. Likewise "(i4 or 8) =
    // 15" holds because 7 | 8 is 15.
    const Case cases[] = {
        // every stored type read from the current record
        {'A', "active", yes},
        {'B', "active", no},
        {'A', "active = true", yes},
        {'B', "active != false", no},
        {'A', "not active", no},
        {'A', "i1 = -5", yes},
        {'A', "i2 = 300", yes},
        {'A', "i4 = 7", yes},
        {'A', "i8 < 0", yes},
        {'A', "r4 = 2.5", yes},
        {'A', "r8 = -8", yes},
        {'A', "when.stamp = 40179.75", yes},
        // integer arithmetic: truncating division, wrapping, errors instead of traps
        {'A', "i4 / 2 = 3", yes},
        {'B', "i4 / 2 = -3", yes},
        {'A', "i4 * 3 - 1 = 20", yes},
        {'A', "i4 + i2 = 307", yes},
        {'A', "i4 / 0 = 1", arithmetic("Division by zero\n")},
        {'A', "i8 / -1 = 0", arithmetic("Integer overflow\n")},
        {'A', "i8 - 1 > 0", yes},
        {'A', "-i8 = i8", yes},
        {'A', "abs(i8) = i8", yes},
        {'B', "abs(i4) = 7", yes},
        {'A', "(not i4) = -8", yes},
        {'A', "(i4 and 3) = 3", yes},
        {'A', "(i4 or 8) = 15", yes},
        {'A', "2 ^ 10 = 1024", yes},
        {'A', "2 ^ 64 = 0", yes},
        {'A', "2 ^ 63 < 0", yes},
        {'A', "2 ^ -1 = 0", yes},
        {'A', "3 ^ -2 = 0", yes},
        {'A', "(-1) ^ -3 = -1", yes},
        {'A', "(-1) ^ i8 = 1", yes},  // an exponent of INT64_MIN has a magnitude too
        {'A', "0 ^ 0 = 1", yes},
        {'A', "0 ^ -1 = 0", arithmetic("Raise zero to negative power\n")},
        // real arithmetic
        {'A', "r8 / 0.0 = 1", arithmetic("Division by zero\n")},
        {'A', "r8 / 2 = -4", yes},
        {'A', "-r8 = 8", yes},
        {'A', "abs(r8) = 8", yes},
        {'A', "r4 * 2 + 1 = 6", yes},
        {'A', "r8 ^ 2.0 = 64", arithmetic("Power operator returns complex result\n")},
        {'A', "r8 ^ 2 = 64", yes},
        {'A', "2.0 ^ -2 = 0.25", yes},
        {'A', "4.0 ^ 0.5 = 2", yes},
        {'A', "0.0 ^ -1 = 1", arithmetic("Raise zero to negative power\n")},
        {'A', "0.0 ^ -1.0 = 1", arithmetic("Raise zero to negative power\n")},
        // conversions, locale-free
        {'A', "integer(2.9) = 2", yes},
        {'A', "integer(-2.9) = -2", yes},
        {'A', "integer(1e300) = 9223372036854775807", arithmetic("Integer overflow\n")},
        {'A', "integer(-1e300) = 0", arithmetic("Integer overflow\n")},
        {'A', "integer(9223372036854775807.0) = 0", arithmetic("Integer overflow\n")},
        {'A', "integer(-9223372036854775808.0) = i8", yes},
        {'A', "integer(real(i8) * -1.0) = 0", arithmetic("Integer overflow\n")},
        {'A', "integer(1e308 * 10 - 1e308 * 10) = 0", arithmetic("Integer overflow\n")},  // NaN
        {'A', "real(i4) = 7.0", yes},
        {'A', "string(5) = '5'", yes},
        {'A', "string(2.5) = '2.500000'", yes},
        {'A', "string(i8) = '-9223372036854775808'", yes},
        {'A', "string(r8 / 3) = '-2.666667'", yes},
        // comparisons and BETWEEN
        {'A', "r4 between 2 and 3", yes},
        {'A', "i4 between 7 and 7", yes},
        {'A', "i4 between 8 and 1", no},
        {'A', "i4 not between 1 and 6", yes},
        {'B', "name between 'abc' and 'abd'", yes},
        {'A', "i4 in (1, 7)", yes},
        {'A', "i4 in (1, 2.5)", no},
        {'A', "r4 in (1, 2.5)", yes},
        {'A', "name in ('x', '中文商品')", yes},
        // the between bound that cannot matter is not evaluated
        {'A', "i4 between 8 and i4 / 0", no},
        {'A', "active or i4 / 0 = 1", yes},
        {'B', "active and i4 / 0 = 1", no},
    };
    // Every row compiles a new query, and all rows share the one database and transaction.
    for (const Case& c : cases) checkCase(shop, c);
}

TEST(InterpreterTest, StringsAndLike) {
    ShopDb shop;
    ASSERT_TRUE(shop.opened);
    // length counts bytes: A's name is four three-byte characters, so it is 12 bytes long and
    // index 12 is already out of range. The one-byte pieces of these characters explain why '_文%'
    // fails while '___文%' matches.
    const Case cases[] = {
        // UTF-8 texts compare byte by byte (0xE4.. above every ASCII byte)
        {'A', "name = '中文商品'", yes},
        {'A', "name > 'zzz'", yes},
        {'A', "name < '中文商品x'", yes},
        {'A', "name <= '中文'", no},
        {'A', "length(name) = 12", yes},
        {'A', "name[0] = 228", yes},
        {'A', "name[11] = 129", yes},
        {'A', "name[12] = 0", outOfRange(12)},
        {'A', "name[-1] = 0", outOfRange(-1)},
        {'B', "length(big) = 0", yes},
        {'A', "name + '!' = '中文商品!'", yes},
        {'A', "'a' || 'b' = 'ab'", yes},
        {'A', "length('x' + big) = 597", yes},
        // case mapping touches ASCII only
        {'A', "upper('aé中z') = 'Aé中Z'", yes},
        {'A', "lower('ÀBC') = 'Àbc'", yes},
        {'B', "upper(name) = 'ABC'", yes},
        {'A', "upper(name) = name", yes},
        // LIKE: byte-wise, % any run, _ exactly one byte
        {'A', "'abc' like 'a%'", yes},
        {'A', "'abc' like '%c'", yes},
        {'A', "'abc' like 'a_c'", yes},
        {'A', "'abc' like 'abc%'", yes},
        {'A', "'abc' like '%%'", yes},
        {'A', "'abc' like 'A%'", no},
        {'A', "'abc' like '%b'", no},
        {'A', "'abc' like ''", no},
        {'A', "'' like '%'", yes},
        {'A', "'' like '_'", no},
        {'A', "'aXbXc' like 'a%b%c'", yes},
        {'A', "'ab' like 'a%b%c'", no},
        {'A', "'abcbc' like '%bc'", yes},
        {'A', "'abc' not like 'b%'", yes},
        {'A', "name like '中%'", yes},
        {'A', "name like '%商品'", yes},
        {'A', "name like '%文商%'", yes},
        {'A', "name like '_文%'", no},  // one byte of a three-byte character
        {'A', "name like '___文%'", yes},
        {'C', "name like '10%'", yes},
        // ESCAPE: the escaped byte matches only itself
        {'C', "name like '10\\%' escape '\\'", yes},
        {'A', "'100' like '10\\%' escape '\\'", no},
        {'A', "'a_c' like 'a\\_c' escape '\\'", yes},
        {'A', "'abc' like 'a\\_c' escape '\\'", no},
        {'A', "'a\\' like 'a\\' escape '\\'", no},  // escape at the pattern's end
        {'A', "'a!b' like 'a!!b' escape '!'", yes},
        {'A', "'abc' like 'a%' escape ''", yes},  // an empty escape escapes nothing
        {'A', "'a_c' like 'a_c' escape ''", yes},
        // substring membership, plain and with the shift table (big is 597 bytes)
        {'A', "'文商' in name", yes},
        {'A', "'文品' in name", no},
        {'A', "'' in name", yes},
        {'A', "'needle' in big", yes},
        {'A', "'needles' in big", no},
        {'A', "'aaaa' in big", yes},
        {'A', "'' in big", yes},
        {'B', "'a' in big", no},
        {'B', "'abcd' in name", no},
    };
    // Rows run in order, and one failing row does not stop the rest.
    for (const Case& c : cases) checkCase(shop, c);
}

TEST(InterpreterTest, ReferencesArraysExistsAndMethods) {
    ShopDb shop;
    ASSERT_TRUE(shop.opened);
    // B's null category raises the null reference error as soon as it is dereferenced, yet
    // "category = null or category.code = 1" is true because the second operand is never reached.
    // Membership compares at the element's width: 4294967296 + 70000 kept to 32 bits is 70000, so
    // it is found in ints.
    const Case cases[] = {
        {'A', "category.code = 1", yes},
        {'A', "category.name = '飲料'", yes},
        {'A', "category.name like '飲%'", yes},
        {'A', "category != null", yes},
        {'A', "category is not null", yes},
        {'B', "category = null", yes},
        {'B', "category is null", yes},
        {'B', "category.code = 1", nullRef},
        {'B', "category = null or category.code = 1", yes},
        {'C', "category.code = 1", assertion},  // names a removed record
        // date-time methods, of the current record and through a reference
        {'A', "when.year = 2010", yes},
        {'A', "when.month = 1 and when.day = 1", yes},
        {'A', "when.dayOfYear = 2", yes},
        {'A', "when.dayOfWeek = 6", yes},
        {'A', "when.hour = 18 and when.minute = 0 and when.second = 0", yes},
        {'A', "category.since.year = 2009", yes},
        {'B', "when.year = 1899", yes},
        // arrays: length, elements, membership of every element type
        {'A', "length(tags) = 2", yes},
        {'B', "length(tags) = 0", yes},
        {'A', "tags[1].code = 2", yes},
        {'A', "tags[2].code = 1", outOfRange(2)},
        {'B', "tags[0].code = 1", outOfRange(0)},
        {'A', "bytes[-1] = 0", outOfRange(-1)},
        {'A', "bytes[2] = -1", yes},
        {'A', "names[1] = '乙'", yes},
        {'A', "category in tags", yes},
        {'B', "category in tags", no},
        {'A', "256 in bytes", yes},  // compared at 8 bits: 256 is 0
        {'A', "-1 in bytes", yes},
        {'A', "2 in bytes", no},
        {'A', "false in flags", yes},
        {'A', "true in flags", no},
        {'A', "65534 in shorts", yes},
        {'A', "70000 in ints", yes},
        {'A', "4294967296 + 70000 in ints", yes},
        {'A', "5000000000 in longs", yes},
        {'A', "705032704 in longs", no},  // 5000000000 at 32 bits; longs compare in full
        {'A', "0.1 in floats", yes},
        {'A', "0.1 in doubles", yes},
        {'A', "0.1000001 in doubles", no},
        {'A', "'乙' in names", yes},
        {'A', "'丙' in names", no},
        // EXISTS
        {'A', "exists i: (tags[i].code = 2)", yes},
        {'A', "exists i: (tags[i].code = 3)", no},
        {'B', "exists i: (tags[i].code = 2)", no},
        {'A', "exists i: (names[i] = '乙')", yes},
        {'A', "exists i: (bytes[i] = -1)", yes},
        {'A', "exists i: (name[i] = 129)", yes},
        {'A', "exists i: (name[i] = 0)", no},
        {'A', "exists i: (i4 = 99 and tags[i].code = 1)", no},  // never indexes: ends at once
        {'A', "exists i: exists j: (tags[i].code = tags[j].code + 1)", yes},
        {'A', "exists i: exists j: (tags[i].code = tags[j].code + 5)", no},
        {'A', "exists i: (tags[i].code = 1) and exists j: (bytes[j] = 1)", yes},
        {'A', "exists i: (tags[i].code = 9 or i4 / 0 = 1)", arithmetic("Division by zero\n")},
    };
    // Date, reference and array cases share one fixture; no case writes to the database.
    for (const Case& c : cases) checkCase(shop, c);
}

TEST(InterpreterTest, ParametersAreReadAtEveryEvaluation) {
    ShopDb shop;
    ASSERT_TRUE(shop.opened);
    // A's values are repeated in the bound variables below, so the whole conjunction starts out
    // true.
    const oid_t a = shop.itemA;

    bool flag = true;
    int8_t i1 = -5;
    int16_t i2 = 300;
    int32_t i4 = 7;
    int64_t i8 = std::numeric_limits<int64_t>::min();
    float r4 = 2.5f;
    double r8 = -8.0;
    char text[16] = "中文商品";
    const char* textPtr = "中文商品";
    dbReference<Cat> ref(shop.catX);
    dbArray<dbReference<Cat>> refs;
    // catY comes first, so "category in" has to look beyond the first element to find catX.
    fill<dbReference<Cat>>(refs, {shop.catY, shop.catX});
    dbAnyArray* refsPtr = &refs;

    struct Param {
        const char* before;
        int type;
        const void* address;
    };
    // Each entry appends its text and then a variable bound by address, so the query reads "active
    // = ? and i1 = ? ..." with one comparison per parameter kind.
    const Param params[] = {
        {"active =", dbQueryElement::qVarBool, &flag},
        {"and i1 =", dbQueryElement::qVarInt1, &i1},
        {"and i2 =", dbQueryElement::qVarInt2, &i2},
        {"and i4 =", dbQueryElement::qVarInt4, &i4},
        {"and i8 =", dbQueryElement::qVarInt8, &i8},
        {"and r4 =", dbQueryElement::qVarReal4, &r4},
        {"and r8 =", dbQueryElement::qVarReal8, &r8},
        {"and name =", dbQueryElement::qVarString, text},
        {"and name =", dbQueryElement::qVarStringPtr, &textPtr},
        {"and category =", dbQueryElement::qVarReference, &ref},
        {"and category in", dbQueryElement::qVarArrayOfRef, &refs},
        {"and category in", dbQueryElement::qVarArrayOfRefPtr, &refsPtr},
    };
    dbQuery q;
    for (const Param& p : params) {
        q.append(dbQueryElement::qExpression, p.before);
        // Every type from qVarReference to qVarArrayOfRefPtr, in dbQueryElement's order, counts as
        // a reference kind and gets the category table as its target.
        bool reference =
            p.type >= dbQueryElement::qVarReference && p.type <= dbQueryElement::qVarArrayOfRefPtr;
        q.append(p.type, p.address, reference ? shop.cats.get() : nullptr);
    }
    shop.compile(q);
    ASSERT_NE(q.tree, nullptr);
    // One compiled tree serves the whole test; everything that follows only changes the variables
    // it points to.
    EXPECT_TRUE(shop.evaluate(q.tree, a).value);

    // Each change of a bound variable alone turns the same compiled tree false, and back.
    struct Change {
        const char* name;
        std::function<void()> set, restore;
    };
    const Change changes[] = {
        {"bool", [&] { flag = false; }, [&] { flag = true; }},
        {"int1", [&] { i1 = 5; }, [&] { i1 = -5; }},
        {"int2", [&] { i2 = 44; }, [&] { i2 = 300; }},  // 300 at 8 bits
        {"int4", [&] { i4 = 8; }, [&] { i4 = 7; }},
        {"int8", [&] { i8 = 0; }, [&] { i8 = std::numeric_limits<int64_t>::min(); }},
        {"real4", [&] { r4 = 2.25f; }, [&] { r4 = 2.5f; }},
        {"real8", [&] { r8 = 8.0; }, [&] { r8 = -8.0; }},
        {"string", [&] { std::strcpy(text, "中文"); }, [&] { std::strcpy(text, "中文商品"); }},
        {"string pointer", [&] { textPtr = nullptr; }, [&] { textPtr = "中文商品"; }},
        {"reference", [&] { ref = dbReference<Cat>(shop.catY); },
         [&] { ref = dbReference<Cat>(shop.catX); }},
        {"array", [&] { fill<dbReference<Cat>>(refs, {shop.catY}); },
         [&] {
             // The restored list again holds catY and then catX, so membership has to find the
             // second element.
             fill<dbReference<Cat>>(refs, {shop.catY, shop.catX});
         }},
        {"array pointer", [&] { refsPtr = nullptr; }, [&] { refsPtr = &refs; }},
    };
    // Each change is undone before the next one, so every comparison is checked with all the other
    // comparisons true.
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        c.set();
        EXPECT_FALSE(shop.evaluate(q.tree, a).value);
        c.restore();
        EXPECT_TRUE(shop.evaluate(q.tree, a).value);
    }

    // current, first and last: the record's id and the table row's first and last rows.
    dbReference<Item> which(a);
    // Compiles "current = which and first = which and last != current". On A, current and first
    // are A and last is C, so it is true. With which at B it is false because first is still A,
    // true once firstRow is B, and false once lastRow is also B.
    dbQuery special;
    special.append(dbQueryElement::qExpression, "current =");
    special.append(dbQueryElement::qVarReference, &which, shop.items.get());
    special.append(dbQueryElement::qExpression, "and first =");
    special.append(dbQueryElement::qVarReference, &which, shop.items.get());
    special.append(dbQueryElement::qExpression, "and last != current");
    shop.compile(special);
    ASSERT_NE(special.tree, nullptr);
    EXPECT_TRUE(shop.evaluate(special.tree, a).value);
    which = dbReference<Item>(shop.itemB);
    EXPECT_FALSE(shop.evaluate(special.tree, shop.itemB).value);  // B is not the first row
    shop.tableRow.firstRow = shop.itemB;
    EXPECT_TRUE(shop.evaluate(special.tree, shop.itemB).value);
    shop.tableRow.lastRow = shop.itemB;
    EXPECT_FALSE(shop.evaluate(special.tree, shop.itemB).value);
}

TEST(InterpreterTest, ParameterAddressesAreOffsetsFromTheParameterBase) {
    ShopDb shop;
    ASSERT_TRUE(shop.opened);
    // pad places code at a nonzero offset, so a read at the base itself would see pad's 0 rather
    // than 7.
    struct Block {
        int64_t pad;
        int32_t code;
    } block{0, 7};
    dbQuery q;
    q.append(dbQueryElement::qExpression, "i4 =");
    // The value passed is an offset rather than a pointer; evaluate adds it to the base passed in
    // as its third argument.
    q.append(dbQueryElement::qVarInt4, reinterpret_cast<const void*>(offsetof(Block, code)));
    shop.compile(q);
    ASSERT_NE(q.tree, nullptr);
    EXPECT_TRUE(shop.evaluate(q.tree, shop.itemA, reinterpret_cast<const char*>(&block)).value);
    block.code = 6;
    EXPECT_FALSE(shop.evaluate(q.tree, shop.itemA, reinterpret_cast<const char*>(&block)).value);
}

// Trees the compiler never builds: an EXISTS must end all the same.
TEST(InterpreterTest, ExistsEndsWithoutIndexingByItsVariable) {
    ShopDb shop;
    ASSERT_TRUE(shop.opened);
    using N = dbExprNode;
    // Builds an EXISTS node whose offs holds the loop's slot number.
    auto exists = [](int slot, N* body) {
        N* n = new N(N::exists, body);
        n->offs = uint16_t(slot);
        return n;
    };
    // Builds a node that reads the index held in the given slot.
    auto var = [](int slot) {
        N* n = new N(N::indexVar);
        n->offs = uint16_t(slot);
        return n;
    };
    dbFieldDescriptor* tags = fieldNamed(*shop.items, "tags");
    dbFieldDescriptor* code = fieldNamed(*shop.cats, "code");
    ASSERT_NE(tags, nullptr);
    ASSERT_NE(code, nullptr);
    // Field nodes take their stored offset from the descriptor, as compiled trees do.
    auto field = [](int kind, N* base, dbFieldDescriptor* fd) {
        N* n = new N(kind, base, fd);
        n->offs = uint16_t(fd->storedOffset);
        return n;
    };
    // tags[var(slot)].code = value
    auto tagCodeIs = [&](int slot, int64_t value) {
        N* element = new N(N::arrayElement, field(N::fieldArray, nullptr, tags), var(slot));
        element->offs = 4;
        N* codeNode =
            field(N::fieldAtInt4,
                  new N(N::deref, field(N::fieldAtReference, element, tags->components)), code);
        N* literal = new N(N::constInteger);
        literal->ivalue = value;
        return new N(N::intEq, codeNode, literal);
    };

    struct TreeCase {
        const char* name;
        N* tree;
        char record;
        bool expected;
    };
    // With two tags, an outer loop over slot 0 whose inner loop on slot 1 never indexes still has
    // to stop. It finds code 2 at index 1, and it ends false for 7 once index 0 runs past the end.
    TreeCase cases[] = {
        {"body without the variable, false", exists(0, new N(N::constFalse)), 'A', false},
        {"body without the variable, true", exists(0, new N(N::constTrue)), 'A', true},
        // the inner loop never indexes with its own variable; the outer one does
        {"inner loop over the outer variable", exists(0, exists(1, tagCodeIs(0, 2))), 'A', true},
        {"outer variable runs out inside the inner loop", exists(0, exists(1, tagCodeIs(0, 7))),
         'A', false},
        {"empty array inside both loops", exists(0, exists(1, tagCodeIs(0, 2))), 'B', false},
        {"a loop on slot 2", exists(2, tagCodeIs(2, 1)), 'A', true},
    };
    // Each tree must evaluate without error to its expected value; it is deleted after its case.
    for (TreeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome out = shop.evaluate(c.tree, shop.item(c.record));
        EXPECT_EQ(out.errorClass, -1);
        EXPECT_EQ(out.value, c.expected);
        delete c.tree;
    }

    // An index variable evaluated outside its loop, a list, a slot beyond the four: the tree
    // is not one the compiler makes, and nothing is read from it.
    N* stray = tagCodeIs(0, 1);
    EXPECT_EQ(shop.evaluate(stray, shop.itemA).errorClass, -1);  // slot 0 holds index 0
    // A list node at the top of a tree is not evaluated; the engine assertion (code dbNoError) is
    // expected instead.
    N* list = new N(N::list, nullptr, new N(N::constTrue));
    EXPECT_EQ(shop.evaluate(list, shop.itemA).errorClass, dbNoError);
    // Slot 4 is past the four slots, so this loop is refused with the assertion as well.
    N* beyond = exists(4, new N(N::constTrue));
    EXPECT_EQ(shop.evaluate(beyond, shop.itemA).errorClass, dbNoError);
    N* runaway = tagCodeIs(0, 1);  // tags[i] with i past the end, outside any loop
    {
        dbInheritedAttribute context(&shop.db, shop.row(), shop.itemA,
                                     shop.db.getRecord(shop.itemA));
        // Slot 0 starts at 5 while tags holds two elements, so tags[i] is out of range and throws.
        // Afterwards unwindSlot must be back at -1.
        context.existsSlots[0].index = 5;
        dbSynthesizedAttribute result;
        EXPECT_THROW(evaluateExpression(runaway, context, result), dbException);
        EXPECT_EQ(context.unwindSlot, -1);
    }
    delete stray;
    delete list;
    delete beyond;
    delete runaway;
}

TEST(InterpreterTest, TemporaryTextsMoveToTheHeapAndAreReleased) {
    // A default-built context used only for its temporary area.
    dbInheritedAttribute area;
    char* first = area.allocateTemporary(8000);
    char* second = area.allocateTemporary(192);
    // The second block starts right after the first, so the inline area is used as one run.
    EXPECT_EQ(second, first + 8000);
    // 8000 + 192 = 8192 bytes still fit inline, and overflow stays null.
    EXPECT_EQ(area.tempUsed, 8192u);
    EXPECT_EQ(area.overflow, nullptr);
    // One more byte no longer fits, so it comes from a heap block outside tempArea.
    char* third = area.allocateTemporary(1);
    EXPECT_NE(area.overflow, nullptr);
    EXPECT_TRUE(third < area.tempArea || third >= area.tempArea + sizeof area.tempArea);
    EXPECT_STREQ(copyToTemporary(area, "中文"), "中文");
    // Releasing the temporaries frees the heap blocks and leaves overflow null.
    area.removeTemporaries();
    EXPECT_EQ(area.overflow, nullptr);
    // setRecord with id 0 and no record also resets the inline use to zero.
    area.setRecord(0, nullptr);
    EXPECT_EQ(area.tempUsed, 0u);

    ShopDb shop;
    ASSERT_TRUE(shop.opened);
    // Sixteen upper-cased copies of the 596-byte text: about 19 KB of temporary text.
    std::string sum = "upper(big)";
    // Each summand is 596 bytes, so the sum is 16 * 596 = 9536 bytes. The query builds that sum
    // twice, well past the 8192 bytes that fit inline.
    for (int i = 1; i < 16; i++) sum += " + upper(big)";
    // The pattern checks the joined text: each copy's "NEEDLE" is followed by the next copy's
    // "AAA", and the last copy ends in "NEEDLE".
    std::string text = "length(" + sum + ") = " + std::to_string(16 * 596) + " and (" + sum +
                       ") like '%NEEDLEAAA%NEEDLE'";
    dbQuery q(text.c_str());
    shop.compile(q);
    ASSERT_NE(q.tree, nullptr);
    {
        dbInheritedAttribute context(&shop.db, shop.row(), shop.itemA,
                                     shop.db.getRecord(shop.itemA));
        dbSynthesizedAttribute result;
        evaluateExpression(q.tree, context, result);
        EXPECT_TRUE(result.isTrue());
        EXPECT_NE(context.overflow, nullptr);
    }  // the blocks go with the context (the sanitizer build checks for leaks)

    // An error after the overflow releases the blocks before it is reported.
    std::string failing = "length(" + sum + ") > 0 and i4 / 0 = 1";
    dbQuery f(failing.c_str());
    shop.compile(f);
    ASSERT_NE(f.tree, nullptr);
    dbInheritedAttribute context(&shop.db, shop.row(), shop.itemA, shop.db.getRecord(shop.itemA));
    dbSynthesizedAttribute result;
    testing::internal::CaptureStderr();
    EXPECT_THROW(evaluateExpression(f.tree, context, result), dbException);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Division by zero\n");
    // The overflow is null right after the throw, while the context still exists.
    EXPECT_EQ(context.overflow, nullptr);
}

// The order key of a sort: an expression's string result read back by the caller.
TEST(InterpreterTest, ExpressionResultsForOrderKeys) {
    ShopDb shop;
    ASSERT_TRUE(shop.opened);
    // Three order keys, linked through next: a string through a reference, a built string and a
    // real.
    dbQuery q("order by category.name, upper(name) + '-' + string(i4), r4 * 2");
    shop.compile(q);
    ASSERT_NE(q.order, nullptr);
    ASSERT_NE(q.order->next, nullptr);
    ASSERT_NE(q.order->next->next, nullptr);
    dbInheritedAttribute context(&shop.db, shop.row(), shop.itemA, shop.db.getRecord(shop.itemA));
    dbSynthesizedAttribute key;
    evaluateExpression(q.order->expr, context, key);
    // A string key's length counts the terminating zero: the 6 bytes of "飲料" plus 1 give 7.
    EXPECT_STREQ(key.base, "飲料");
    EXPECT_EQ(key.length, std::strlen("飲料") + 1);
    evaluateExpression(q.order->next->expr, context, key);
    // upper leaves the Chinese bytes alone, and string(7) adds "-7", which gives 12 + 2 + 1 = 15
    // bytes counted.
    EXPECT_STREQ(key.base, "中文商品-7");
    EXPECT_EQ(key.length, std::strlen("中文商品-7") + 1);
    evaluateExpression(q.order->next->next->expr, context, key);
    // A's r4 is 2.5, so the third key is 5.0.
    EXPECT_EQ(key.fvalue, 5.0);
}

TEST(InterpreterTest, SubstringSearchAgreesOnBothSidesOfTheSwitch) {
    ShopDb shop;
    ASSERT_TRUE(shop.opened);
    std::string needle, haystack;
    const char* needlePtr = nullptr;
    const char* haystackPtr = nullptr;
    dbQuery q;
    // Both sides are bound through pointers, so each iteration swaps texts without recompiling.
    q.append(dbQueryElement::qVarStringPtr, &needlePtr);
    q.append(dbQueryElement::qExpression, "in");
    q.append(dbQueryElement::qVarStringPtr, &haystackPtr);
    shop.compile(q);
    ASSERT_NE(q.tree, nullptr);
    // 511 characters: the plain search; 512 and more: the shift table.
    for (size_t length : {511, 512, 513, 2000}) {
        std::string base;
        // Five letters in an irregular order: i = 0 gives 'a', i = 1 gives (7 % 5) = 2, so 'c',
        // and i = 5 gives (35 + 1) % 5 = 1, so 'b'.
        for (size_t i = 0; i < length; i++) base += char('a' + (i * 7 + i / 5) % 5);
        // The needles cover empty, a prefix, a suffix, a middle piece, the whole text, one byte
        // longer than the text, a letter that never occurs and the text without its two ends. Each
        // result is checked against std::string::find.
        std::vector<std::string> needles = {"",
                                            "a",
                                            base.substr(0, 9),
                                            base.substr(length - 9),
                                            base.substr(length / 2, 40),
                                            base,
                                            base + "a",
                                            "abcabd",
                                            "eeee",
                                            "z",
                                            base.substr(1, length - 2)};
        for (const std::string& n : needles) {
            needle = n;
            haystack = base;
            needlePtr = needle.c_str();
            haystackPtr = haystack.c_str();
            SCOPED_TRACE(std::to_string(length) + " / " + n.substr(0, 20));
            EXPECT_EQ(shop.evaluate(q.tree, shop.itemA).value,
                      haystack.find(needle) != std::string::npos);
        }
    }
}

// Raw binary fields compare through the field's comparator, over the field's size.
TEST(InterpreterTest, RawFieldsCompareWithTheirComparator) {
    ShopDb shop;
    ASSERT_TRUE(shop.opened);
    // low and high are bound by address and filled after compiling, which shows the bounds are
    // read at each evaluation.
    char key[4], low[4], high[4];
    struct Relation {
        const char* text;
        bool a, b;  // with key ABCD: items A (ABCD) and B (ABCE)
    };
    // The key is ABCD: item A equals it and item B (ABCE) is greater, so for example "sku >="
    // holds for both.
    const Relation relations[] = {
        {"sku =", true, false},  {"sku !=", false, true}, {"sku <", false, false},
        {"sku <=", true, false}, {"sku >", false, true},  {"sku >=", true, true},
    };
    std::memcpy(key, "ABCD", 4);
    for (const Relation& r : relations) {
        SCOPED_TRACE(r.text);
        dbQuery q;
        q.append(dbQueryElement::qExpression, r.text);
        q.append(dbQueryElement::qVarRawData, key);
        shop.compile(q);
        ASSERT_NE(q.tree, nullptr);
        EXPECT_EQ(shop.evaluate(q.tree, shop.itemA).value, r.a);
        EXPECT_EQ(shop.evaluate(q.tree, shop.itemB).value, r.b);
    }

    // Starting from ABCD..ABCD, only A matches; raising high to ABCZ lets B in, and raising low to
    // ABCE then shuts A out.
    dbQuery between;
    between.append(dbQueryElement::qExpression, "sku between");
    between.append(dbQueryElement::qVarRawData, low);
    between.append(dbQueryElement::qExpression, "and");
    between.append(dbQueryElement::qVarRawData, high);
    shop.compile(between);
    ASSERT_NE(between.tree, nullptr);
    std::memcpy(low, "ABCD", 4);
    std::memcpy(high, "ABCD", 4);
    EXPECT_TRUE(shop.evaluate(between.tree, shop.itemA).value);
    EXPECT_FALSE(shop.evaluate(between.tree, shop.itemB).value);
    std::memcpy(high, "ABCZ", 4);
    EXPECT_TRUE(shop.evaluate(between.tree, shop.itemB).value);
    std::memcpy(low, "ABCE", 4);
    EXPECT_FALSE(shop.evaluate(between.tree, shop.itemA).value);

    // The node carries the field's comparator: a reversed one reverses the order.
    dbFieldDescriptor* sku = fieldNamed(*shop.items, "sku");
    ASSERT_NE(sku, nullptr);
    // With the arguments swapped, ABCE compares as less than ABCD. The query is compiled again
    // after this change, and "sku <" then holds for B and not for A.
    sku->comparator = [](const void* x, const void* y, size_t size) {
        return std::memcmp(y, x, size);
    };
    dbQuery reversed;
    reversed.append(dbQueryElement::qExpression, "sku <");
    reversed.append(dbQueryElement::qVarRawData, key);
    shop.compile(reversed);
    ASSERT_NE(reversed.tree, nullptr);
    EXPECT_TRUE(shop.evaluate(reversed.tree, shop.itemB).value);
    EXPECT_FALSE(shop.evaluate(reversed.tree, shop.itemA).value);
}

// A damaged record is an engine assertion, and nothing outside it is read.
TEST(InterpreterTest, DamagedRecordsAreNotReadOutsideTheirBounds) {
    ShopDb shop;
    ASSERT_TRUE(shop.opened);
    dbFieldDescriptor* nameField = fieldNamed(*shop.items, "name");
    dbFieldDescriptor* tagsField = fieldNamed(*shop.items, "tags");
    ASSERT_NE(nameField, nullptr);
    ASSERT_NE(tagsField, nullptr);

    struct Damage {
        const char* what;
        dbFieldDescriptor* field;
        int which;  // 0: the count, 1: the offset
        uint32_t value;
        const char* text;
    };
    // Each row overwrites one field's stored size or offset in A's record and runs a query that
    // reads through that field.
    const Damage damages[] = {
        {"string past the record", nameField, 0, 100000, "name = 'x'"},
        {"string offset past the record", nameField, 1, 0xFFFFFFF0u, "length(name) = 1"},
        {"string without its zero byte", nameField, 0, 3, "name like '%'"},
        {"array past the record", tagsField, 0, 0x40000000u, "length(tags) = 0"},
        {"array past the record, indexed", tagsField, 0, 1000, "tags[1] = null"},
        {"array offset past the record", tagsField, 1, 0x7FFFFFFFu, "exists i: (tags[i] = null)"},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        // The record is changed in place, so the saved header is written back before the next row.
        char* rec = shop.db.getRecord(shop.itemA);
        dbVarying saved;
        std::memcpy(&saved, rec + d.field->storedOffset, sizeof saved);
        dbVarying bad = saved;
        (d.which == 0 ? bad.size : bad.offs) = d.value;
        std::memcpy(rec + d.field->storedOffset, &bad, sizeof bad);
        Outcome out = shop.run(d.text, 'A');
        // Each damage must end as the engine assertion, code dbNoError, rather than as a value.
        EXPECT_EQ(out.errorClass, dbNoError);
        std::memcpy(rec + d.field->storedOffset, &saved, sizeof saved);
        // With the header restored, the same query must evaluate again without error.
        EXPECT_EQ(shop.run(d.text, 'A').errorClass, -1);
    }
}

}  // namespace
