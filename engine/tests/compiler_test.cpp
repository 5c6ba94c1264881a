// Tests of the query compiler (engine layer): query texts over a table with fields of every
// type compile to the expected trees (shown in the compact printed form of dbPrintExpr) or to
// the exact error message and position; ORDER BY keys, START FROM ... FOLLOW BY, parameters
// of every element type, deep copies of nodes, and the per-thread compiler.
//
// Descriptors are built in the fixture, never as statics, so the process-wide chain holds them
// only while a test runs. The fixture makes a compiler before describing any table, so the
// query keywords are registered before a field name could claim one of them.
#include "compiler.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "database.h"
#include "datetime.h"
#include "descriptor.h"
#include "symbols.h"

using namespace dbFormat;

namespace {

// Expands to a new descriptor carrying the member's name as text, its byte offset and its byte
// size, then the flags; for example FIELD(CqLine, qty, 0) yields the name "qty", offsetof(CqLine,
// qty) and size 4. Each descriptor is made with new and passed straight to a describe call that
// puts it into a field ring.
#define FIELD(cls, member, flags) \
    new dbFieldDescriptor(#member, offsetof(cls, member), sizeof(cls::member), flags)

// Declared ahead so the dbTableOf specializations below can name these types before their members
// are written out.
struct CqCategory;
struct CqLine;
// The tables refer to themselves and each other, so their addresses are known before they are
// built: each is constructed in place in its own storage.
alignas(dbTableDescriptor) unsigned char categoryStorage[sizeof(dbTableDescriptor)];
alignas(dbTableDescriptor) unsigned char lineStorage[sizeof(dbTableDescriptor)];
// Only the address is usable until the fixture constructs a table in this storage; the fixture
// also destroys it at the end of each test, so every test sees freshly built descriptors.
dbTableDescriptor* const categoryTable = reinterpret_cast<dbTableDescriptor*>(categoryStorage);
dbTableDescriptor* const lineTable = reinterpret_cast<dbTableDescriptor*>(lineStorage);

}  // namespace

// Maps CqCategory to categoryTable by returning only the fixed address, so it gives a valid
// pointer even while the storage holds no table yet.
template <>
struct dbTableOf<CqCategory> {
    static dbTableDescriptor* descriptor() { return categoryTable; }
};
// The same mapping for CqLine, the element type of CqSale.lines.
template <>
struct dbTableOf<CqLine> {
    static dbTableDescriptor* descriptor() { return lineTable; }
};

namespace {

// Category rows form a tree inside one table: parent points up and children lists the rows below,
// both into CqCategory itself, which is why the START FROM ... FOLLOW BY test runs over this
// table.
struct CqCategory {
    char* name;
    int32_t code;
    bool cash;
    dbReference<CqCategory> parent;
    // An array of references, so category in category.children is a membership test and
    // children[j] yields a reference element of 4 bytes, printed as arrayElement:4.
    dbArray<dbReference<CqCategory>> children;
};

// A line of a sale: a reference to the category sold and a quantity; lines[0].qty first picks the
// reference element, then dereferences it into this table.
struct CqLine {
    dbReference<CqCategory> product;
    int32_t qty;
};

// Element of CqSale.points, stored inline rather than by reference; its size, 16 in the expected
// trees (x at offset 0, y aligned to 8), is the number printed in arrayElement:16 for points[2].
struct CqPoint {
    int32_t x;
    double y;
};

// Fields of every stored type, a date-time structure, references, arrays of references, of
// bytes, of integers, of strings and of structures, and two raw fields.
struct CqSale {
    bool flag;
    int8_t tiny;
    int16_t small;
    int32_t count;
    int64_t big;
    float price;
    double total;
    // Described as a string field, so it compares with strEq and indexes with stringChar, which
    // gives a character code (title[0] = 65).
    char* title;
    dbReference<CqCategory> category;
    dbArray<dbReference<CqLine>> lines;
    // Described by describeByteArrayField, so a membership test over it compiles to inArrayInt1.
    dbArray<signed char> bytes;
    dbArray<int32_t> counts;
    dbArray<char*> names;
    dbArray<CqPoint> points;
    // A structure: stamp is reached as a plain component (fieldReal8:stamp) and year as a method
    // (methodInt4:year); naming it without a dot is an error.
    zenkaTDateTime transDate;
    // Raw bytes of fixed length 6, compared only with each other or with raw parameters (rawEq:6,
    // rawBetween:6); a string literal cannot stand in for them.
    char raw[6];
    char raw2[6];
};

// Builds the category fields as a ring headed by name; appendFieldRing adds each later descriptor
// to the ring given as its first argument, so name stays the head that is returned as the table's
// field list.
dbFieldDescriptor* describeCategory() {
    dbFieldDescriptor* ring = describeStringField(FIELD(CqCategory, name, 0));
    appendFieldRing(ring, describeInt4Field(FIELD(CqCategory, code, 0)));
    appendFieldRing(ring, describeBoolField(FIELD(CqCategory, cash, 0)));
    appendFieldRing(ring, describeReferenceField<CqCategory>(FIELD(CqCategory, parent, 0)));
    appendFieldRing(ring, describeArrayField<CqCategory>(FIELD(CqCategory, children, 0)));
    return ring;
}

// Two fields joined by one appendFieldRing call, whose result is the field list of the line table.
dbFieldDescriptor* describeLine() {
    return appendFieldRing(describeReferenceField<CqCategory>(FIELD(CqLine, product, 0)),
                           describeInt4Field(FIELD(CqLine, qty, 0)));
}

// Component fields of CqPoint, used only as the element description of the points array, not as a
// table of their own.
dbFieldDescriptor* describePoint() {
    return appendFieldRing(describeInt4Field(FIELD(CqPoint, x, 0)),
                           describeReal8Field(FIELD(CqPoint, y, 0)));
}

// One field of each stored kind, so every node family exercised by the tests has a column of the
// sale table to read from.
dbFieldDescriptor* describeSale() {
    dbFieldDescriptor* ring = describeBoolField(FIELD(CqSale, flag, 0));
    appendFieldRing(ring, describeInt1Field(FIELD(CqSale, tiny, 0)));
    appendFieldRing(ring, describeInt2Field(FIELD(CqSale, small, 0)));
    appendFieldRing(ring, describeInt4Field(FIELD(CqSale, count, 0)));
    appendFieldRing(ring, describeInt8Field(FIELD(CqSale, big, 0)));
    appendFieldRing(ring, describeReal4Field(FIELD(CqSale, price, 0)));
    appendFieldRing(ring, describeReal8Field(FIELD(CqSale, total, 0)));
    appendFieldRing(ring, describeStringField(FIELD(CqSale, title, 0)));
    appendFieldRing(ring, describeReferenceField<CqCategory>(FIELD(CqSale, category, 0)));
    appendFieldRing(ring, describeArrayField<CqLine>(FIELD(CqSale, lines, 0)));
    appendFieldRing(ring, describeByteArrayField(FIELD(CqSale, bytes, 0)));
    // Arrays of scalars get an explicit element descriptor named "[]" at offset 0 with the
    // element's size, plus the allocator of the matching dbArray; that name is why element access
    // prints as fieldAtInt4:[] and fieldAtString:[].
    appendFieldRing(ring, describeArrayField(
                              FIELD(CqSale, counts, 0),
                              describeInt4Field(new dbFieldDescriptor("[]", 0, sizeof(int32_t), 0)),
                              &dbArray<int32_t>::arrayAllocator));
    appendFieldRing(ring, describeArrayField(
                              FIELD(CqSale, names, 0),
                              describeStringField(new dbFieldDescriptor("[]", 0, sizeof(char*), 0)),
                              &dbArray<char*>::arrayAllocator));
    // The element here is a structure described by describePoint, so points[2].y resolves to the y
    // component of the element (fieldAtReal8:y).
    appendFieldRing(ring, describeArrayField(FIELD(CqSale, points, 0),
                                             describeStructureField(
                                                 new dbFieldDescriptor("[]", 0, sizeof(CqPoint), 0),
                                                 describePoint()),
                                             &dbArray<CqPoint>::arrayAllocator));
    appendFieldRing(ring, describeDateTimeField(FIELD(CqSale, transDate, 0)));
    // Two raw fields of equal length, so raw = raw2 and raw between raw2 and raw2 have matching
    // operands.
    appendFieldRing(ring, describeRawField(FIELD(CqSale, raw, 0)));
    appendFieldRing(ring, describeRawField(FIELD(CqSale, raw2, 0)));
    return ring;
}

// Receives the errors the compiler reports, as the database's error handler.
class RecordingDatabase : public dbDatabase {
  public:
    // Takes the place of the database's error handler; every report is kept, with a null message
    // stored as an empty string so later comparisons never read through a null pointer. For query
    // errors outcome() treats argument as the position.
    void reportError(int errorClass, const char* message, int argument) override {
        errors.push_back({errorClass, message ? message : "", argument});
    }
    // One report as received; position holds the handler's argument.
    struct Error {
        int errorClass;
        std::string message;
        int position;
    };
    // Cleared by outcome() before each compilation, so its size is the number of reports from that
    // one compilation.
    std::vector<Error> errors;
};

// One query text and the exact string outcome() must return for it.
struct Case {
    const char* text;
    const char* expected;
};

class QueryCompilerTest : public testing::Test {
  public:
    // The category and line tables live in static storage and are constructed in place; the sale
    // table, whose fields refer to both, is made last and owned by saleTable.
    QueryCompilerTest() {
        compiler = std::make_unique<dbQueryCompiler>();
        new (categoryStorage)
            dbTableDescriptor("CqCategory", nullptr, sizeof(CqCategory), describeCategory);
        new (lineStorage) dbTableDescriptor("CqLine", nullptr, sizeof(CqLine), describeLine);
        saleTable =
            std::make_unique<dbTableDescriptor>("CqSale", nullptr, sizeof(CqSale), describeSale);
        // Each table gets the recording database, so compiler errors arrive in db.errors rather
        // than on stderr.
        for (dbTableDescriptor* t : {categoryTable, lineTable, saleTable.get()}) t->database = &db;
    }
    // Tears down in reverse order, sale first since its fields refer to the other two; the
    // in-place tables are destroyed by explicit destructor calls because their storage is static
    // and must not be freed.
    ~QueryCompilerTest() override {
        saleTable.reset();
        lineTable->~dbTableDescriptor();
        categoryTable->~dbTableDescriptor();
    }

    // The printed tree, or "error: <message> @<position>" (checking that exactly one query
    // error was reported and nothing was kept).
    std::string outcome(dbQuery& query, dbTableDescriptor* table = nullptr) {
        // Drops earlier reports so the count checked below belongs to this compilation alone.
        db.errors.clear();
        // With no table given, the query compiles against the sale table.
        bool ok = compiler->compileQuery(table != nullptr ? table : saleTable.get(), query);
        if (ok) {
            EXPECT_TRUE(db.errors.empty());
            return dbPrintExpr(query.tree);
        }
        // A failed compilation must report exactly once and leave the query empty: no tree, no
        // ORDER BY list, no FOLLOW BY list and the default start.
        EXPECT_EQ(db.errors.size(), 1u);
        EXPECT_EQ(query.tree, nullptr);
        EXPECT_EQ(query.order, nullptr);
        EXPECT_EQ(query.follow, nullptr);
        EXPECT_EQ(query.startFrom, dbCompiledQuery::startFromAny);
        // Stops before reading errors[0] when nothing was reported; the EXPECT above has already
        // flagged the count.
        if (db.errors.empty()) return "error without report";
        EXPECT_EQ(db.errors[0].errorClass, dbQueryError);
        // The reported message and position must equal what the compiler keeps as its last error.
        EXPECT_EQ(db.errors[0].message, compiler->lastErrorMessage);
        EXPECT_EQ(db.errors[0].position, compiler->lastErrorPosition);
        return "error: " + db.errors[0].message + " @" + std::to_string(db.errors[0].position);
    }
    std::string outcome(const char* text) {
        dbQuery query(text);
        return outcome(query);
    }

    dbFieldDescriptor* column(const char* name) {
        dbSymbolTable::addSymbol(name, 0, true);
        return saleTable->findColumn(name);
    }

    // ORDER BY keys as "field" / "expr:<tree>", each with " desc" when descending.
    static std::vector<std::string> keys(const dbQuery& query) {
        std::vector<std::string> out;
        // Walks the linked keys in list order; a key on a plain field prints its pathName, so a
        // structure component shows as transDate.stamp, while any other key prints its expression
        // tree. Every key must name the table it sorts.
        for (dbOrderByNode* o = query.order; o != nullptr; o = o->next) {
            std::string key = o->field != nullptr ? std::string(o->field->pathName)
                                                  : "expr:" + dbPrintExpr(o->expr);
            if (!o->ascending) key += " desc";
            EXPECT_NE(o->table, nullptr);
            out.push_back(key);
        }
        return out;
    }

    // SCOPED_TRACE labels each failure with its query text, since one test checks many cases.
    void check(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.text);
            EXPECT_EQ(outcome(c.text), c.expected);
        }
    }

    // Declared first, so it is built before the constructor points the tables at it.
    RecordingDatabase db;
    std::unique_ptr<dbQueryCompiler> compiler;
    std::unique_ptr<dbTableDescriptor> saleTable;
};

}  // namespace

// Besides the field kinds, covers paths: each step through a reference wraps deref, and each array
// index adds an arrayElement node carrying the element's byte size, 4 for a reference element and
// 8 for a char* element. An empty text compiles to alwaysTrue, a leading where is skipped, --
// starts a comment running to the end of the line, 1e3 prints as 1000, and the largest int64,
// 9223372036854775807, is still accepted.
TEST_F(QueryCompilerTest, FieldsPathsAndLiterals) {
    check({
        {"", "alwaysTrue"},
        {"flag", "fieldBool:flag"},
        {"tiny = 1", "intEq(fieldInt1:tiny,constInteger:1)"},
        {"small <> 2", "intNe(fieldInt2:small,constInteger:2)"},
        {"count != 3", "intNe(fieldInt4:count,constInteger:3)"},
        {"big >= 1234567890123", "intGe(fieldInt8:big,constInteger:1234567890123)"},
        {"price > 2", "realGt(fieldReal4:price,constReal:2)"},
        {"total <= 2.5", "realLe(fieldReal8:total,constReal:2.5)"},
        {"total < 1e3", "realLt(fieldReal8:total,constReal:1000)"},
        {"title = 'it''s'", "strEq(fieldString:title,constString:'it's')"},
        {"category = null", "refEq(fieldReference:category,nullReference)"},
        {"category.name = 'x'",
         "strEq(fieldAtString:name(deref(fieldReference:category)),constString:'x')"},
        {"category.parent.cash = true",
         "boolEq(fieldAtBool:cash(deref(fieldAtReference:parent(deref(fieldReference:category)))),"
         "constTrue)"},
        {"transDate.stamp > 0.5", "realGt(fieldReal8:stamp,constReal:0.5)"},
        {"transDate.year = 2024", "intEq(methodInt4:year,constInteger:2024)"},
        {"lines[0].qty = 1",
         "intEq(fieldAtInt4:qty(deref(fieldAtReference:[](arrayElement:4(fieldArray:lines,"
         "constInteger:0)))),constInteger:1)"},
        {"lines[1].product.name = 'a'",
         "strEq(fieldAtString:name(deref(fieldAtReference:product(deref(fieldAtReference:[]("
         "arrayElement:4(fieldArray:lines,constInteger:1)))))),constString:'a')"},
        {"points[2].y > 0",
         "realGt(fieldAtReal8:y(arrayElement:16(fieldArray:points,"
         "constInteger:2)),constReal:0)"},
        {"names[0] = 'n'",
         "strEq(fieldAtString:[](arrayElement:8(fieldArray:names,"
         "constInteger:0)),constString:'n')"},
        {"title[0] = 65", "intEq(stringChar(fieldString:title,constInteger:0),constInteger:65)"},
        {"'abc'[1] = 98", "intEq(stringChar(constString:'abc',constInteger:1),constInteger:98)"},
        {"counts[count] = -7",
         "intEq(fieldAtInt4:[](arrayElement:4(fieldArray:counts,fieldInt4:count)),"
         "constInteger:-7)"},
        {"current = category", "refEq(currentId,fieldReference:category)"},
        {"first.count = last.count",
         "intEq(fieldAtInt4:count(deref(firstId)),fieldAtInt4:count(deref(lastId)))"},
        {"raw = raw2", "rawEq:6(fieldRaw:raw,fieldRaw:raw2)"},
        {"where count = 1", "intEq(fieldInt4:count,constInteger:1)"},
        {"count = 1 -- a comment\n and flag",
         "andBool(intEq(fieldInt4:count,constInteger:1),fieldBool:flag)"},
        {"count = 123456789 or count = 1234567890",
         "orBool(intEq(fieldInt4:count,constInteger:123456789),"
         "intEq(fieldInt4:count,constInteger:1234567890))"},
        {"big = 9223372036854775807", "intEq(fieldInt8:big,constInteger:9223372036854775807)"},
        {"total = 5.", "realEq(fieldReal8:total,constReal:5)"},
        {"total = 2E-2", "realEq(fieldReal8:total,constReal:0.02)"},
    });
}

// One folding to note: (not 5) is computed during compilation as the bitwise complement, ~5 = -6,
// leaving a constant. Powers choose their node by operand types: integer base and integer exponent
// give intPow, a real base with an integer exponent realPowInt, and an integer base with a real
// exponent converts the base and uses realPow. Comparing abs(count) with abs(total) converts the
// integer side with intToReal.
TEST_F(QueryCompilerTest, OperatorsPrecedenceAndTypeRules) {
    check({
        // Right-associative or/and; and binds tighter than or.
        {"flag or flag and flag", "orBool(fieldBool:flag,andBool(fieldBool:flag,fieldBool:flag))"},
        {"(count and 1) = 1", "intEq(intAnd(fieldInt4:count,constInteger:1),constInteger:1)"},
        {"(count or 2 or 4) = 3",
         "intEq(intOr(fieldInt4:count,intOr(constInteger:2,constInteger:4)),constInteger:3)"},
        // not takes a whole comparison: (not (a = b)) and c.
        {"not count = 1 and flag",
         "andBool(notBool(intEq(fieldInt4:count,constInteger:1)),fieldBool:flag)"},
        {"(not 5) = count", "intEq(constInteger:-6,fieldInt4:count)"},
        {"not count = 1", "notBool(intEq(fieldInt4:count,constInteger:1))"},
        // Left-associative sums and products, products first.
        {"count - 1 - 2 = 0",
         "intEq(intSub(intSub(fieldInt4:count,constInteger:1),constInteger:2),constInteger:0)"},
        {"count + 2 * 3 = 0",
         "intEq(intAdd(fieldInt4:count,intMul(constInteger:2,constInteger:3)),constInteger:0)"},
        {"count / 2 = 1", "intEq(intDiv(fieldInt4:count,constInteger:2),constInteger:1)"},
        // The caret is right-associative and a unary minus binds tighter than it.
        {"2 ^ 3 ^ 2 = count",
         "intEq(intPow(constInteger:2,intPow(constInteger:3,constInteger:2)),fieldInt4:count)"},
        {"-count ^ 2 = 4", "intEq(intPow(intNeg(fieldInt4:count),constInteger:2),constInteger:4)"},
        {"-total = -2.5", "realEq(realNeg(fieldReal8:total),constReal:-2.5)"},
        {"total ^ 2 = 4", "realEq(realPowInt(fieldReal8:total,constInteger:2),constReal:4)"},
        {"count ^ 0.5 = 2",
         "realEq(realPow(intToReal(fieldInt4:count),constReal:0.5),constReal:2)"},
        // Integer operands meeting a real: literals turn real in place, others are wrapped.
        {"count + 0.5 > total",
         "realGt(realAdd(intToReal(fieldInt4:count),constReal:0.5),fieldReal8:total)"},
        {"price - count >= 1",
         "realGe(realSub(fieldReal4:price,intToReal(fieldInt4:count)),constReal:1)"},
        {"title + 'x' = 'ax'",
         "strEq(strConcat(fieldString:title,constString:'x'),constString:'ax')"},
        {"title || 'x' = 'ax'",
         "strEq(strConcat(fieldString:title,constString:'x'),constString:'ax')"},
        {"category = 5", "refEq(fieldReference:category,intToRef(constInteger:5))"},
        {"5 = category", "refEq(intToRef(constInteger:5),fieldReference:category)"},
        {"flag = false", "boolEq(fieldBool:flag,constFalse)"},
        {"flag != (count = 1)", "boolNe(fieldBool:flag,intEq(fieldInt4:count,constInteger:1))"},
        // A literal on the left stays there.
        {"1 < count", "intLt(constInteger:1,fieldInt4:count)"},
        // Functions take a term, so the parentheses are optional.
        {"length(title) > 2", "intGt(stringLength(fieldString:title),constInteger:2)"},
        {"length lines = 0", "intEq(arrayLength(fieldArray:lines),constInteger:0)"},
        {"lower(title) = upper title",
         "strEq(strLower(fieldString:title),strUpper(fieldString:title))"},
        {"abs(count) = abs(total)",
         "realEq(intToReal(intAbs(fieldInt4:count)),realAbs(fieldReal8:total))"},
        {"integer(total) = real(count)",
         "realEq(intToReal(realToInt(fieldReal8:total)),intToReal(fieldInt4:count))"},
        {"string(count) + string(total) = ''",
         "strEq(strConcat(intToString(fieldInt4:count),realToString(fieldReal8:total)),"
         "constString:'')"},
        {"string(count)[0] = 49",
         "intEq(stringChar(intToString(fieldInt4:count),constInteger:0),constInteger:49)"},
    });
}

// IN over a list unrolls into one equality per element, joined by orBool from left to right, each
// equality choosing its own types. EXISTS variables are numbered by nesting depth whether or not
// they are used: in exists i: exists j: exists k: only k indexes, so just exists:2 remains around
// the body; when an inner i repeats the name, the inner one, number 1, is the one used.
TEST_F(QueryCompilerTest, PredicatesAndExists) {
    check({
        {"title like 'a%'", "strLike(fieldString:title,constString:'a%')"},
        {"title not like 'a%' escape '\\'",
         "notBool(strLikeEscape(fieldString:title,constString:'a%',constString:'\\'))"},
        {"count between 1 and 5 and flag",
         "andBool(intBetween(fieldInt4:count,constInteger:1,constInteger:5),fieldBool:flag)"},
        {"total between 1 and 5", "realBetween(fieldReal8:total,constReal:1,constReal:5)"},
        {"count not between 1.5 and 5",
         "notBool(realBetween(intToReal(fieldInt4:count),constReal:1.5,constReal:5))"},
        {"title between 'a' and 'b'",
         "strBetween(fieldString:title,constString:'a',constString:'b')"},
        {"raw between raw2 and raw2", "rawBetween:6(fieldRaw:raw,fieldRaw:raw2,fieldRaw:raw2)"},
        {"category is null", "isNull(fieldReference:category)"},
        {"category is not null", "notBool(isNull(fieldReference:category))"},
        {"'ab' in title", "inString(constString:'ab',fieldString:title)"},
        {"1 in bytes", "inArrayInt1(constInteger:1,fieldArray:bytes)"},
        {"count in counts", "inArrayInt4(fieldInt4:count,fieldArray:counts)"},
        {"title not in names", "notBool(inArrayString(fieldString:title,fieldArray:names))"},
        {"category in category.children",
         "inArrayReference(fieldReference:category,fieldAtArray:children(deref("
         "fieldReference:category)))"},
        {"7 in lines", "inArrayReference(intToRef(constInteger:7),fieldArray:lines)"},
        // A list: equality with each element, joined left to right; the integer left operand
        // meets 1 as an integer and 2.5 as a real.
        {"count in (1, 2.5, 3)",
         "orBool(orBool(intEq(fieldInt4:count,constInteger:1),realEq(intToReal(fieldInt4:count),"
         "constReal:2.5)),intEq(fieldInt4:count,constInteger:3))"},
        {"total in (1, 2)",
         "orBool(realEq(fieldReal8:total,constReal:1),realEq(fieldReal8:total,constReal:2))"},
        {"title + 'x' in ('a', 'b')",
         "orBool(strEq(strConcat(fieldString:title,constString:'x'),constString:'a'),"
         "strEq(strConcat(fieldString:title,constString:'x'),constString:'b'))"},
        {"category in (1, null)",
         "orBool(refEq(fieldReference:category,intToRef(constInteger:1)),"
         "refEq(fieldReference:category,nullReference))"},
        {"flag in (true, count = 1)",
         "orBool(boolEq(fieldBool:flag,constTrue),boolEq(fieldBool:flag,"
         "intEq(fieldInt4:count,constInteger:1)))"},
        {"raw in (raw2, raw2)",
         "orBool(rawEq:6(fieldRaw:raw,fieldRaw:raw2),"
         "rawEq:6(fieldRaw:raw,fieldRaw:raw2))"},
        // EXISTS loops when its body indexes with its variable, and is the body alone otherwise.
        {"exists i: (lines[i].qty = 1)",
         "exists:0(intEq(fieldAtInt4:qty(deref(fieldAtReference:[](arrayElement:4("
         "fieldArray:lines,indexVar:0)))),constInteger:1))"},
        {"exists i: (count = 1)", "intEq(fieldInt4:count,constInteger:1)"},
        {"exists i: exists j: (lines[i].product.children[j] = category)",
         "exists:0(exists:1(refEq(fieldAtReference:[](arrayElement:4(fieldAtArray:children("
         "deref(fieldAtReference:product(deref(fieldAtReference:[](arrayElement:4("
         "fieldArray:lines,indexVar:0)))))),indexVar:1)),fieldReference:category)))"},
        {"exists i: exists i: (title[i] = 32)",
         "exists:1(intEq(stringChar(fieldString:title,indexVar:1),constInteger:32))"},
        {"exists i: exists j: exists k: (counts[k] = 0)",
         "exists:2(intEq(fieldAtInt4:[](arrayElement:4(fieldArray:counts,indexVar:2)),"
         "constInteger:0))"},
    });
}

// Positions are zero-based character offsets. A number that cannot be read is reported at its last
// character: in big = 9223372036854775808 the digits take offsets 6 to 24, so the error is @24,
// and total = 1e999 ends at 12. An unterminated literal is reported at the end, 12 for title =
// 'abc. The fourth nested EXISTS is refused at its variable: exists a: exists b: exists c: exists
// takes 37 characters, so d sits at 37.
TEST_F(QueryCompilerTest, ErrorsWithTheirPositions) {
    check({
        // scanner
        {"count = 1 ! 2", "error: Invalid token '!' @10"},
        {"count | 2", "error: Invalid token '|' @6"},
        {"title = 'abc", "error: Unterminated character constant @12"},
        {"count = #", "error: Invalid symbol @8"},
        {"big = 9223372036854775808", "error: Bad integer constant @24"},
        {"big = 99999999999999999999999", "error: Bad integer constant @28"},
        {"total = 1e999", "error: Bad floating point constant @12"},
        // names and paths
        {"nosuch = 1", "error: Field not found @0"},
        {"count = 1 and nosuch = 1", "error: Field not found @13"},
        {"flag and AND", "error: Field not found @8"},
        {"category.nosuch = 1", "error: Field not found @14"},
        {"transDate.nosuch = 1", "error: Field not found @15"},
        {"category. = 1", "error: identifier expected @9"},
        {"count.x = 1", "error: Left operand of '.' should be structure or reference @6"},
        {"transDate = 1", "error: '.' expected @10"},
        {"count[0] = 1", "error: Index can be applied only to arrays @5"},
        {"lines[total].qty = 1", "error: Index should have integer type @11"},
        {"lines[0 .qty = 1", "error: ']' expected @8"},
        {"(count = 1", "error: ')' expected @10"},
        // operators
        {"count = 1 or total", "error: Bad operands for OR operator @12"},
        {"flag and count", "error: Bad operands for AND operator @8"},
        {"title + 1.5 = 'x'",
         "error: operands of arithmetic operators should be of integer or real type @0"},
        {"total + title = 1",
         "error: operands of arithmetic operator should be of integer or real type @7"},
        {"title - title = 'x'", "error: Operation - is not defined for strings @7"},
        {"flag * 2 = 1",
         "error: operands of arithmentic operator should be of integer or real type @6"},
        {"total = title",
         "error: operands of relation operator should be of intger, real or string type @7"},
        {"count = title",
         "error: operands of relation operator should be of integer, real or string type @7"},
        {"category < 5", "error: References can be checked only for equality @10"},
        {"category > null", "error: References can be checked only for equality @10"},
        {"flag < true", "error: Boolean variables can be checked only for equality @6"},
        {"count between 1 5", "error: AND expected @16"},
        {"total between title and 2",
         "error: operand of BETWEEN operator should be of integer, real or string type @13"},
        {"total between 1 and title",
         "error: operand of BETWEEN operator should be of integer, real or string type @19"},
        {"title between 'a' and 2",
         "error: operands of BETWEEN operator should be of integer, real or string type @21"},
        {"count like 'a'", "error: operands of LIKE operator should be of string type @10"},
        {"title like 'a' escape 1", "error: String literal espected after ESCAPE @21"},
        {"count is null", "error: IS [NOT] NULL predicate can be applied only to references @8"},
        {"category is not 1", "error: NULL expected @15"},
        {"category is 1", "error: [NOT] NULL expected @11"},
        {"count not = 1", "error: LIKE, BETWEEN or IN expected @9"},
        {"count in title", "error: Left operand of IN expression hasn't string type @14"},
        {"total in counts",
         "error: Type of selective expression of IN operator doesn't match type of the array "
         "@15"},
        {"count in (1, 'a', 2)",
         "error: Expression 2 in right part of IN operator have incompatible type @20"},
        {"count in 5", "error: List of expressions or array expected @8"},
        {"raw = 'abcdef'",
         "error: operands of relation operator should be of integer, real or string type @5"},
        {"not title",
         "error: NOT operator can be applied only to integer or boolean expressions @3"},
        {"-title = 'a'",
         "error: Unary minus can be applied only to integer or real expressions @1"},
        {"+count = 1", "error: Using of unary plus operator has no sence @0"},
        {"count = )", "error: operand expected @8"},
        {"count = select", "error: operand expected @13"},
        // functions
        {"length(count) = 1", "error: LENGTH function is defined only for arrays and strings @6"},
        {"lower(count) = 'a'", "error: LOWER function can be applied only to string argument @5"},
        {"upper(1) = 'a'", "error: UPPER function can be applied only to string argument @5"},
        {"abs(title) = 1",
         "error: ABS function can be applied only to integer or real expression @3"},
        {"integer(count) = 1",
         "error: INTEGER function can be applied only to expression of real type @7"},
        {"real(total) = 1",
         "error: REAL function can be applied only to expression of integer type @4"},
        {"string(title) = 'a'",
         "error: STRING function can be applied only to integer or real expression @6"},
        // EXISTS
        {"exists 1: (flag)", "error: Free variable name expected @7"},
        {"exists i (flag)", "error: ':' expected @8"},
        {"exists i: (count)", "error: Expresion in EXISTS clause should be of boolean type @17"},
        {"exists a: exists b: exists c: exists d: (counts[d] = 0)",
         "error: Too many nested EXISTS clauses\n @37"},
        // The variable only indexes: it meets no other operator.
        {"exists i: (i = 1)",
         "error: operands of relation operator should be of integer, real or string type @14"},
        {"exists i: (counts[i + 1] = 0)",
         "error: operands of arithmentic operator should be of integer or real type @21"},
        // The whole text must be used: nothing after the last clause is ignored.
        {"count = 1 = 2", "error: End of query expected @10"},
        {"count = 1 nosuch", "error: End of query expected @10"},
        {"(flag).x", "error: End of query expected @6"},
        // The condition must be boolean (or empty).
        {"count", "error: Conditional expression should have boolean type\n @0"},
        {"count + 1 order by count", "error: Conditional expression should have boolean type\n @0"},
        // Positions count from the start of the line, and from the end of a leading where.
        {"flag and\n  nosuch = 1", "error: Field not found @1"},
        {"flag and\n  count = #", "error: Invalid symbol @10"},
        {"where   #", "error: Invalid symbol @8"},
    });
}

// String literals may hold exactly maxStringLength characters; one more is refused at the offset
// of the extra character, 9 (the length of title = ') plus maxStringLength. A name of
// maxNameLength + 1 characters is likewise refused at offset maxNameLength, its first character
// over the limit.
TEST_F(QueryCompilerTest, StringAndNameLengthLimits) {
    std::string longest(dbQueryCompiler::maxStringLength, 'x');
    std::string text = "title = '" + longest + "'";
    dbQuery accepted(text.c_str());
    std::string tree = outcome(accepted);
    EXPECT_EQ(tree, "strEq(fieldString:title,constString:'" + longest + "')");

    std::string tooLong = "title = '" + longest + "y'";
    dbQuery refused(tooLong.c_str());
    EXPECT_EQ(outcome(refused),
              "error: String constant too long @" + std::to_string(9 + longest.size()));

    std::string name = std::string(dbQueryCompiler::maxNameLength + 1, 'n') + " = 1";
    dbQuery longName(name.c_str());
    EXPECT_EQ(outcome(longName),
              "error: Name too long @" + std::to_string(dbQueryCompiler::maxNameLength));
}

// With no database on the table, the report goes to stderr as the message followed by " in
// position " and the offset; a message ending in its own newline keeps it, which gives the
// two-line form of the boolean check.
TEST_F(QueryCompilerTest, ErrorsArePrintedAsQueryErrorsWithoutADatabase) {
    saleTable->database = nullptr;
    dbQuery query("count = 1 and nosuch = 2");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(compiler->compileQuery(saleTable.get(), query));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Field not found in position 13\n");

    dbQuery notBoolean("count");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(compiler->compileQuery(saleTable.get(), notBoolean));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Conditional expression should have boolean type\n in position 0\n");
    // The boolean check comes after the whole text was parsed; failing it must still discard the
    // tree.
    EXPECT_EQ(notBoolean.tree, nullptr);
}

// Each case assembles a query from a text, one parameter and another text, compiles it over the
// sale table, then checks that the parameter node refers to the very variable given. Integer
// parameters keep their width (count compared with an int64_t gives paramInt8 with no conversion),
// while an integer parameter meeting a real is wrapped in intToReal and stays on the left.
TEST_F(QueryCompilerTest, ParametersOfEveryType) {
    bool b = true;
    int8_t i1 = 1;
    int16_t i2 = 2;
    int32_t i4 = 4;
    int64_t i8 = 8;
    float r4 = 4;
    double r8 = 8;
    char s[] = "s";
    const char* sp = s;
    dbReference<CqCategory> ref;
    dbArray<dbReference<CqCategory>> refs;
    dbAnyArray* refsPtr = &refs;
    char raw[6] = {};
    // type is a dbQueryElement parameter kind and address the variable it reads; after is appended
    // behind the parameter.
    struct Param {
        int type;
        const void* address;
        const char* before;  // text before the parameter
        const char* after;
        const char* expected;
    };
    const Param params[] = {
        {dbQueryElement::qVarBool, &b, "flag = ", "", "boolEq(fieldBool:flag,paramBool)"},
        {dbQueryElement::qVarInt1, &i1, "count = ", "", "intEq(fieldInt4:count,paramInt1)"},
        {dbQueryElement::qVarInt2, &i2, "count = ", "", "intEq(fieldInt4:count,paramInt2)"},
        {dbQueryElement::qVarInt4, &i4, "count = ", "", "intEq(fieldInt4:count,paramInt4)"},
        {dbQueryElement::qVarInt8, &i8, "count = ", "", "intEq(fieldInt4:count,paramInt8)"},
        {dbQueryElement::qVarReal4, &r4, "total = ", "", "realEq(fieldReal8:total,paramReal4)"},
        {dbQueryElement::qVarReal8, &r8, "total = ", "", "realEq(fieldReal8:total,paramReal8)"},
        {dbQueryElement::qVarString, s, "title = ", "", "strEq(fieldString:title,paramString)"},
        {dbQueryElement::qVarStringPtr, &sp, "title = ", "",
         "strEq(fieldString:title,paramStringPtr)"},
        {dbQueryElement::qVarReference, &ref, "category = ", "",
         "refEq(fieldReference:category,paramReference)"},
        {dbQueryElement::qVarArrayOfRef, &refs, "category in ", "",
         "inArrayReference(fieldReference:category,paramArray)"},
        {dbQueryElement::qVarArrayOfRefPtr, &refsPtr, "category in ", "",
         "inArrayReference(fieldReference:category,paramArrayPtr)"},
        {dbQueryElement::qVarRawData, raw, "raw = ", "", "rawEq:6(fieldRaw:raw,paramRaw)"},
        // A parameter on the left of a relation moves to the right, the relation mirrored.
        {dbQueryElement::qVarInt4, &i4, "", " < count", "intGt(fieldInt4:count,paramInt4)"},
        {dbQueryElement::qVarInt4, &i4, "", " >= count", "intLe(fieldInt4:count,paramInt4)"},
        {dbQueryElement::qVarString, s, "", " <> title", "strNe(fieldString:title,paramString)"},
        {dbQueryElement::qVarReference, &ref, "", " = category",
         "refEq(fieldReference:category,paramReference)"},
        // ... but not once it was converted, nor for a predicate.
        {dbQueryElement::qVarInt4, &i4, "", " < total",
         "realLt(intToReal(paramInt4),fieldReal8:total)"},
        {dbQueryElement::qVarString, s, "", " like title",
         "strLike(paramString,fieldString:title)"},
        // Paths through parameters: a reference leads into its table, an array's elements are
        // bare references into it.
        {dbQueryElement::qVarReference, &ref, "", ".code = count",
         "intEq(fieldAtInt4:code(deref(paramReference)),fieldInt4:count)"},
        {dbQueryElement::qVarArrayOfRef, &refs, "", "[0].name = title",
         "strEq(fieldAtString:name(deref(fieldAtReference:[](arrayElement:4(paramArray,"
         "constInteger:0)))),fieldString:title)"},
        {dbQueryElement::qVarArrayOfRef, &refs, "exists i: (", "[i] = category)",
         "exists:0(refEq(fieldAtReference:[](arrayElement:4(paramArray,indexVar:0)),"
         "fieldReference:category))"},
        {dbQueryElement::qVarString, s, "", "[0] = 115",
         "intEq(stringChar(paramString,constInteger:0),constInteger:115)"},
        // A parameter is a whole token.
        {dbQueryElement::qVarInt4, &i4, "count = 1", "0", "error: End of query expected @9"},
        {dbQueryElement::qVarBool, &b, "count = ", "",
         "error: operands of relation operator should be of integer, real or string type @7"},
    };
    for (const Param& p : params) {
        // Labels the case as its text with % where the parameter goes.
        SCOPED_TRACE(std::string(p.before) + "%" + p.after);
        dbQuery query;
        // An empty piece is not appended, so a case may start or end with the parameter.
        if (*p.before != '\0') query.append(dbQueryElement::qExpression, p.before);
        // Reference and reference-array parameters carry the table they point into, here the
        // category table, which lets paths such as .code and [0].name continue into CqCategory;
        // other types pass no table.
        query.append(p.type, p.address,
                     p.type == dbQueryElement::qVarReference ||
                             p.type == dbQueryElement::qVarArrayOfRef ||
                             p.type == dbQueryElement::qVarArrayOfRefPtr
                         ? categoryTable
                         : nullptr);
        if (*p.after != '\0') query.append(dbQueryElement::qExpression, p.after);
        EXPECT_EQ(outcome(query), p.expected);
        // A failing case has no tree to search.
        if (query.tree == nullptr) continue;
        // The parameter node holds the variable's address.
        const dbExprNode* node = query.tree;
        // Descends from the root, at each node taking the first child that is itself a parameter
        // or whose printed subtree mentions one, until the parameter node is reached; ASSERT ends
        // the test if no child leads on.
        while (!node->isParameter()) {
            const dbExprNode* next = nullptr;
            for (int i = 0; i < dbExprNode::childCount(node->kind) && next == nullptr; i++) {
                const dbExprNode* c = node->operand[i];
                if (c == nullptr) continue;
                if (c->isParameter()) {
                    next = c;
                } else if (dbPrintExpr(c).find("param") != std::string::npos) {
                    next = c;
                }
            }
            ASSERT_NE(next, nullptr);
            node = next;
        }
        EXPECT_EQ(node->var.address, p.address);
    }
}

// Keys on plain columns and on structure components keep the field; any path through a reference,
// any arithmetic and any method become expression keys, while length(lines) is stored as the lines
// field itself. The error cases include an empty key list refused at the end of the text (@8) and
// a closing parenthesis with no opening one.
TEST_F(QueryCompilerTest, OrderByKeys) {
    struct OrderCase {
        const char* text;
        const char* tree;
        std::vector<std::string> keys;
    };
    const OrderCase cases[] = {
        {"order by count", "alwaysTrue", {"count"}},
        {"flag order by count desc, title asc, total",
         "fieldBool:flag",
         {"count desc", "title", "total"}},
        // A component of a structure of the queried table is a plain field; a path through a
        // reference is an expression; an array is keyed by its length on the array field.
        {"order by transDate.stamp desc, category.name, length(lines)",
         "alwaysTrue",
         {"transDate.stamp desc", "expr:fieldAtString:name(deref(fieldReference:category))",
          "lines"}},
        {"order by count + 1, transDate.year",
         "alwaysTrue",
         {"expr:intAdd(fieldInt4:count,constInteger:1)", "expr:methodInt4:year"}},
        // A key opened with a parenthesis may close it after desc.
        {"order by (count desc), (title)", "alwaysTrue", {"count desc", "title"}},
        // ... or after it, where it is not left over but makes the key descending.
        {"order by (count + 1) desc, lines",
         "alwaysTrue",
         {"expr:intAdd(fieldInt4:count,constInteger:1) desc", "lines"}},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.text);
        dbQuery query(c.text);
        EXPECT_EQ(outcome(query), c.tree);
        EXPECT_EQ(keys(query), c.keys);
        // The compiled form records the table it was compiled for.
        EXPECT_EQ(query.table, saleTable.get());
    }
    check({
        {"order count", "error: BY expected after ORDER @5"},
        {"order by", "error: Expressions in ORDER BY part should have scalar type @8"},
        {"order by count, category.children",
         "error: Expressions in ORDER BY part should have scalar type @15"},
        {"order by count)", "error: Unbalanced parentheses  @14"},
        {"order by count desc total", "error: End of query expected @20"},
        {"order by (count) + 1", "error: End of query expected @17"},
    });
}

// Runs over the category table, whose parent and children fields refer back to it as FOLLOW BY
// needs. A root parameter decides startFrom (one reference, an array, or a pointer to an array)
// and its address is kept as root; the error cases check each keyword in turn and the types of the
// root and of each followed field.
TEST_F(QueryCompilerTest, StartFromAndFollowBy) {
    dbReference<CqCategory> root;
    dbArray<dbReference<CqCategory>> roots;
    dbAnyArray* rootsPtr = &roots;
    dbReference<CqLine> wrongRoot;
    int32_t number = 0;

    dbQuery first("cash start from first follow by parent, children order by name");
    EXPECT_EQ(outcome(first, categoryTable), "fieldBool:cash");
    EXPECT_EQ(first.startFrom, dbCompiledQuery::startFromFirst);
    ASSERT_NE(first.follow, nullptr);
    // Each field goes to the front: the list runs from the last named back to the first.
    EXPECT_STREQ(first.follow->field->name, "children");
    ASSERT_NE(first.follow->next, nullptr);
    EXPECT_STREQ(first.follow->next->field->name, "parent");
    EXPECT_EQ(first.follow->next->next, nullptr);
    EXPECT_EQ(keys(first), std::vector<std::string>{"name"});

    dbQuery last("start from last");
    EXPECT_EQ(outcome(last, categoryTable), "alwaysTrue");
    EXPECT_EQ(last.startFrom, dbCompiledQuery::startFromLast);
    EXPECT_EQ(last.follow, nullptr);

    struct RootCase {
        int type;
        const void* address;
        dbTableDescriptor* table;
        int startFrom;
    };
    // Each kind of root variable with the table its references point into.
    const RootCase roots3[] = {
        {dbQueryElement::qVarReference, &root, categoryTable, dbCompiledQuery::startFromRef},
        {dbQueryElement::qVarArrayOfRef, &roots, categoryTable, dbCompiledQuery::startFromArray},
        {dbQueryElement::qVarArrayOfRefPtr, &rootsPtr, categoryTable,
         dbCompiledQuery::startFromArrayPtr},
    };
    for (const RootCase& r : roots3) {
        dbQuery query("start from ");
        query.append(r.type, r.address, r.table)
            .append(dbQueryElement::qExpression, " follow by parent");
        EXPECT_EQ(outcome(query, categoryTable), "alwaysTrue");
        EXPECT_EQ(query.startFrom, r.startFrom);
        // root keeps the address of the parameter variable itself, so for startFromArrayPtr it is
        // the address of the pointer, not of the array.
        EXPECT_EQ(query.root, r.address);
        ASSERT_NE(query.follow, nullptr);
        EXPECT_STREQ(query.follow->field->name, "parent");
        // Recompiling drops the previous compiled form first.
        EXPECT_EQ(outcome(query, categoryTable), "alwaysTrue");
        // reset returns the query to its uncompiled defaults.
        query.reset();
        EXPECT_EQ(query.startFrom, dbCompiledQuery::startFromAny);
        EXPECT_EQ(query.follow, nullptr);
    }

    struct ErrorCase {
        int type;  // a parameter between the texts, or -1 for none
        const void* address;
        dbTableDescriptor* table;
        const char* before;
        const char* after;
        const char* expected;
    };
    const ErrorCase errors[] = {
        {-1, nullptr, nullptr, "start first", "", "error: FROM expected after START @5"},
        {-1, nullptr, nullptr, "start from name", "",
         "error: FIRST, LAST or reference varaible expected @14"},
        {dbQueryElement::qVarReference, &wrongRoot, lineTable, "start from ", "",
         "error: Incompatiable type of reference variable @11"},
        {dbQueryElement::qVarArrayOfRef, &roots, lineTable, "start from ", "",
         "error: Incompatiable type of array of reference variable @11"},
        {dbQueryElement::qVarInt4, &number, nullptr, "start from ", "",
         "error: Reference or array of reference variable expected @11"},
        {-1, nullptr, nullptr, "start from first follow parent", "",
         "error: BY expected after FOLLOW @23"},
        {-1, nullptr, nullptr, "start from first follow by 1", "",
         "error: Field name expected @27"},
        {-1, nullptr, nullptr, "start from first follow by nosuch", "",
         "error: Field not found @32"},
        {-1, nullptr, nullptr, "start from first follow by code", "",
         "error: Follow field should be of compatibale reference or array of reference type @30"},
        // A failed compilation keeps nothing of the clauses it had parsed.
        {-1, nullptr, nullptr, "start from first follow by parent order by name, parent.children",
         "", "error: Expressions in ORDER BY part should have scalar type @48"},
    };
    for (const ErrorCase& e : errors) {
        SCOPED_TRACE(e.before);
        dbQuery query(e.before);
        if (e.type >= 0) query.append(e.type, e.address, e.table);
        if (*e.after != '\0') query.append(dbQueryElement::qExpression, e.after);
        // Every error case compiles over the category table.
        EXPECT_EQ(outcome(query, categoryTable), e.expected);
    }

    // Structure fields are followed into their components; a component that is no reference
    // to the table is refused like any other field.
    dbQuery viaStructure("start from first follow by transDate.stamp");
    // transDate.stamp resolves to a real component, so the refusal comes after the whole path was
    // read: the text has 42 characters and the error sits at its last, @41.
    EXPECT_EQ(outcome(viaStructure),
              "error: Follow field should be of compatibale reference or array of reference type "
              "@41");
    dbQuery structureWithoutDot("start from first follow by transDate");
    // Here the text ends right after transDate, so the missing dot is reported at offset 36, the
    // end of the text.
    EXPECT_EQ(outcome(structureWithoutDot), "error: '.' expected @36");
}

namespace {

// A table that refers to itself through next and has a field whose name is a query keyword.
struct CqOpening {
    int32_t from;  // as the shop's business hours have it
    dbReference<CqOpening> next;
};
// Static storage like the other tables, constructed only inside the keyword test.
alignas(dbTableDescriptor) unsigned char openingStorage[sizeof(dbTableDescriptor)];
dbTableDescriptor* const openingTable = reinterpret_cast<dbTableDescriptor*>(openingStorage);

// Passes openingTable directly as the reference target instead of naming a record type as template
// argument.
dbFieldDescriptor* describeOpening() {
    return appendFieldRing(describeInt4Field(FIELD(CqOpening, from, 0)),
                           describeReferenceField(FIELD(CqOpening, next, 0), openingTable));
}

}  // namespace

// A field named like a keyword and described before any compiler exists keeps the word a
// plain name: it is the field in a condition, and still the keyword right after START.
TEST(QueryCompilerKeywords, AFieldNamedFromLeavesStartFromUsable) {
    const char* word = "from";
    // A nonzero result is taken to mean the keywords are already registered, which any earlier
    // fixture test does when it makes its compiler; the check cannot be made then and the test is
    // skipped, so it only has an effect when it runs before every fixture test in its process.
    if (dbSymbolTable::addSymbol(word, 0, false) != 0) {
        GTEST_SKIP() << "the keywords were registered earlier in this process";
    }
    new (openingStorage)
        dbTableDescriptor("CqOpening", nullptr, sizeof(CqOpening), describeOpening);
    // Its destructor runs on every exit from the test body, including an ASSERT returning early,
    // so the in-place table is always torn down.
    struct Unbuild {
        ~Unbuild() { openingTable->~dbTableDescriptor(); }
    } unbuild;
    {
        // Only now is a compiler made, after the table was described.
        dbQueryCompiler compiler;
        // from appears three times: as the field in the condition, as the keyword after START, and
        // as the ORDER BY key.
        dbQuery query("from > 8 start from first follow by next order by from desc");
        testing::internal::CaptureStderr();
        bool ok = compiler.compileQuery(openingTable, query);
        // Nothing may be printed, since this table has no database to receive reports.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        ASSERT_TRUE(ok);
        EXPECT_EQ(dbPrintExpr(query.tree), "intGt(fieldInt4:from,constInteger:8)");
        EXPECT_EQ(query.startFrom, dbCompiledQuery::startFromFirst);
        ASSERT_NE(query.follow, nullptr);
        EXPECT_STREQ(query.follow->field->name, "next");
        ASSERT_NE(query.order, nullptr);
        EXPECT_STREQ(query.order->field->name, "from");
        EXPECT_FALSE(query.order->ascending);
    }
}

// The copy constructor duplicates the whole tree, the text of string literals included. In
// andBool(strEq(strConcat(title,'abc'),'x'),...) operand[0] is strEq, its operand[0] is strConcat
// and that node's operand[1] is the literal 'abc', reached the same way in both trees. After reset
// frees the original, the copy must still print the same.
TEST_F(QueryCompilerTest, DeepCopiesShareNothing) {
    dbQuery query("title + 'abc' = 'x' and lines[count].product.name like 'a%' escape '!'");
    ASSERT_TRUE(compiler->compileQuery(saleTable.get(), query));
    std::string printed = dbPrintExpr(query.tree);
    auto* copy = new dbExprNode(*query.tree);
    EXPECT_EQ(dbPrintExpr(copy), printed);
    const dbExprNode* literal = query.tree->operand[0]->operand[0]->operand[1];
    const dbExprNode* copiedLiteral = copy->operand[0]->operand[0]->operand[1];
    ASSERT_EQ(literal->kind, dbExprNode::constString);
    EXPECT_NE(literal, copiedLiteral);
    EXPECT_NE(literal->svalue.text, copiedLiteral->svalue.text);
    query.reset();  // the destroy hook frees the original tree
    EXPECT_EQ(dbPrintExpr(copy), printed);
    delete copy;
}

// intToRealNode turns an integer constant into a real one and returns the same node, but wraps any
// other integer expression in a new intToReal node over it.
TEST_F(QueryCompilerTest, IntegerLiteralsBecomeRealInPlace) {
    auto* literal = new dbExprNode(dbExprNode::constInteger);
    literal->ivalue = 3;
    EXPECT_EQ(intToRealNode(literal), literal);
    EXPECT_EQ(dbPrintExpr(literal), "constReal:3");
    EXPECT_EQ(literal->type, exprReal);
    delete literal;

    dbQuery query("count = 1");
    ASSERT_TRUE(compiler->compileQuery(saleTable.get(), query));
    // The tree is intEq(count, 1), so operand[0] is the count field.
    dbExprNode* field = query.tree->operand[0];
    dbExprNode* wrapped = intToRealNode(field);
    EXPECT_EQ(dbPrintExpr(wrapped), "intToReal(fieldInt4:count)");
    EXPECT_EQ(wrapped->type, exprReal);
    // The wrapper now hangs in the tree, so freeing the tree frees it too; without this assignment
    // the new node would be owned by nothing.
    query.tree->operand[0] = wrapped;  // owned by the tree again
}

// needsCompile is true for any table other than the one the stored form was compiled for, and
// again after setText changes the text.
TEST_F(QueryCompilerTest, CompiledFormIsKeptPerTable) {
    dbQuery query("code = 1 order by name");
    EXPECT_EQ(outcome(query, categoryTable), "intEq(fieldInt4:code,constInteger:1)");
    EXPECT_FALSE(query.needsCompile(categoryTable));
    EXPECT_TRUE(query.needsCompile(saleTable.get()));
    // The same text over another table: a new compilation, here a failing one that keeps
    // nothing of the previous form.
    EXPECT_EQ(outcome(query), "error: Field not found @0");
    // After the failed attempt nothing is kept, so the category table needs a compile again too.
    EXPECT_TRUE(query.needsCompile(categoryTable));
    EXPECT_EQ(outcome(query, categoryTable), "intEq(fieldInt4:code,constInteger:1)");
    query.setText("code = 2");
    EXPECT_TRUE(query.needsCompile(categoryTable));
}

// forContext makes the compiler on first use, stores it in the context and returns that same one
// on later calls.
TEST(QueryCompilerContext, TheThreadContextMakesItsCompilerOnceAndFreesIt) {
    auto* context = new dbDatabaseThreadContext;
    dbQueryCompiler& compiler = dbQueryCompiler::forContext(context);
    EXPECT_EQ(&dbQueryCompiler::forContext(context), &compiler);
    EXPECT_EQ(context->compiler, &compiler);
    delete context;  // frees the compiler (the leak checker of the sanitizer build sees it)
}

// Checks the fixed result type and operand count of a sample of node kinds: arrayElement yields
// raw binary until a fieldAt node reads a typed value from the element, and alwaysTrue, the tree
// of an empty condition, has the empty type.
TEST(QueryCompilerNodes, KindsYieldTheirTypes) {
    struct KindType {
        int kind;
        int type;
        int children;
    };
    const KindType kinds[] = {
        {dbExprNode::fieldAtBool, exprBoolean, 1},
        {dbExprNode::fieldAtArray, exprArray, 1},
        {dbExprNode::methodAtReal8, exprReal, 1},
        {dbExprNode::fieldRaw, exprRawBinary, 0},
        {dbExprNode::fieldString, exprString, 0},
        {dbExprNode::methodReference, exprReference, 0},
        {dbExprNode::inArrayReference, exprBoolean, 2},
        {dbExprNode::arrayElement, exprRawBinary, 2},
        {dbExprNode::paramStringPtr, exprString, 0},
        {dbExprNode::paramRaw, exprRawBinary, 0},
        {dbExprNode::lastId, exprReference, 0},
        {dbExprNode::intPow, exprInteger, 2},
        {dbExprNode::realPowInt, exprReal, 2},
        {dbExprNode::strBetween, exprBoolean, 3},
        {dbExprNode::strLikeEscape, exprBoolean, 3},
        {dbExprNode::rawBetween, exprBoolean, 3},
        {dbExprNode::refNe, exprBoolean, 2},
        {dbExprNode::strConcat, exprString, 2},
        {dbExprNode::realToString, exprString, 1},
        {dbExprNode::deref, exprReference, 1},
        {dbExprNode::exists, exprBoolean, 1},
        {dbExprNode::indexVar, exprIndexVar, 0},
        {dbExprNode::list, exprList, 2},
        {dbExprNode::alwaysTrue, exprEmpty, 0},
    };
    for (const KindType& k : kinds) {
        SCOPED_TRACE(dbExprKindName(k.kind));
        EXPECT_EQ(dbExprNode::typeOf(k.kind), k.type);
        EXPECT_EQ(dbExprNode::childCount(k.kind), k.children);
    }
    // Families follow the stored field types.
    EXPECT_EQ(dbExprNode::fieldAtBool + int(tpArray), dbExprNode::fieldAtArray);
    EXPECT_EQ(dbExprNode::fieldBool + int(tpReference), dbExprNode::fieldReference);
    EXPECT_EQ(dbExprNode::inArrayBool + int(tpReference), dbExprNode::inArrayReference);
    EXPECT_EQ(dbExprNode::paramBool + (dbQueryElement::qVarRawData - 1), dbExprNode::paramRaw);
}
