// Every table of the shop across a close and a reopen (model tests): a database that holds a
// record of every table, each column set to a value of its own (Chinese texts, negative
// integers of every width, reals, dates, references to other tables, arrays of references and
// of bytes), is closed, passes the whole-file check with every table listed with its rows, and
// reopens with the same stored tables and columns in the same order and every value back in
// its member. The records are filled and compared column by column through the registered
// descriptors, so no column of the 43 tables is left out.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../../engine/tests/testutil.h"
#include "expected_schema.h"
#include "model.h"
#include "stored_schema.h"
#include "typedcursor.h"
#include "zenka.h"

using korvelTest::TempDbFolder;

namespace {

template <class... T>
struct TableList {
    template <class F>
    static void each(F&& f) {
        (f.template operator()<T>(), ...);
    }
};

using ShopTables =
    TableList<Config, ColWidth, Setting, Employee, BusinessTime, SaleOrderCategory, SaleOrder,
              PackageItem, Package, SaleItem, QuotationItem, ProductCategory, Unit, Discount,
              Product, Stock, StockTake, DiscountItem, PackageDiscount, SupplierCategory, Supplier,
              CustomerCategory, Customer, PurchaseItem, PurchaseOrderCategory, PurchaseOrder,
              ExpenseCategory, Expense, Cash, Delivery, DeliveryCategory, DeliveryPeriod,
              SaleReturn, ReturnItem, Quotation, ReceiptSetup, POSReceiptSetup, POReceiptSetup,
              DeliverySetup, QuotationSetup, ExcelFormat, Http, Zenka>;

using dbFormat::oid_t;

// The value of every column of the probe records, derived from a running column number k so
// that no two columns of a kind hold the same value, and the two plain records of every table
// that references point at.
class Values {
  public:
    // Two records of every table that references and arrays of references point at.
    std::map<const dbTableDescriptor*, std::vector<oid_t>> targets;

    static bool boolean(int) { return true; }
    static int8_t int1(int k) { return int8_t(-1 - k % 100); }
    static int16_t int2(int k) { return int16_t(-1000 - k % 30000); }
    static int32_t int4(int k) { return -100000 - 7 * k; }
    static float real4(int k) { return float(k) + 0.25f; }
    static double real8(int k) { return 1e9 + k + 0.0625; }
    static double stamp(int k) { return 46000.0 + k + 0.75; }  // a day of 2025 at 18:00
    std::string text(const dbTableDescriptor* table, const dbFieldDescriptor* f) const {
        return std::string("「") + table->name + "." + f->name + "」中文 'x' " + "%_";
    }
    static std::vector<signed char> bytes(const dbFieldDescriptor* f, int k) {
        // A font description, or the bytes of a picture.
        std::vector<signed char> b(std::strcmp(f->name, "image") == 0 ? 5000 : 60);
        for (size_t i = 0; i < b.size(); i++) b[i] = static_cast<signed char>(k * 3 + i * 7);
        return b;
    }
    std::vector<oid_t> refs(const dbFieldDescriptor* element) const {
        const std::vector<oid_t>& t = targets.at(element->refTable);
        return {t[1], t[0], t[1]};
    }
    oid_t ref(const dbFieldDescriptor* f) const { return targets.at(f->refTable)[0]; }
};

// Sets every stored column of the record at app (described from first) to its value; the
// texts and array elements stay in pool, which the arrays borrow from.
void fill(const dbTableDescriptor* table, dbFieldDescriptor* first, char* app, int& k,
          const Values& v, std::deque<std::string>& texts,
          std::deque<std::vector<oid_t>>& refArrays,
          std::deque<std::vector<signed char>>& byteArrays) {
    using namespace dbFormat;
    dbFieldDescriptor* f = first;
    do {
        if (f->isMethod()) continue;
        char* at = app + f->appOffset;
        k++;
        switch (f->type) {
            case tpBool: {
                const bool b = Values::boolean(k);
                std::memcpy(at, &b, 1);
                break;
            }
            case tpInt1: {
                const int8_t i = Values::int1(k);
                std::memcpy(at, &i, 1);
                break;
            }
            case tpInt2: {
                const int16_t i = Values::int2(k);
                std::memcpy(at, &i, 2);
                break;
            }
            case tpInt4: {
                const int32_t i = Values::int4(k);
                std::memcpy(at, &i, 4);
                break;
            }
            case tpReal4: {
                const float r = Values::real4(k);
                std::memcpy(at, &r, 4);
                break;
            }
            case tpReal8: {
                const double r = f->name == std::string("stamp") ? Values::stamp(k) : Values::real8(k);
                std::memcpy(at, &r, 8);
                break;
            }
            case tpString: {
                const char* s = texts.emplace_back(v.text(table, f)).c_str();
                std::memcpy(at, &s, sizeof s);
                break;
            }
            case tpReference: {
                const oid_t id = v.ref(f);
                std::memcpy(at, &id, 4);
                break;
            }
            case tpArray: {
                auto* array = reinterpret_cast<dbAnyArray*>(at);
                if (f->components->type == tpReference) {
                    std::vector<oid_t>& ids = refArrays.emplace_back(v.refs(f->components));
                    f->arrayAllocator(array, ids.data(), ids.size());
                } else {
                    std::vector<signed char>& b = byteArrays.emplace_back(Values::bytes(f, k));
                    f->arrayAllocator(array, b.data(), b.size());
                }
                break;
            }
            case tpStructure:
                fill(table, f->components, at, k, v, texts, refArrays, byteArrays);
                break;
            default:
                ADD_FAILURE() << table->name << "." << f->name << ": type " << f->type
                              << " is no type of the shop's tables";
        }
    } while ((f = f->next) != first);
}

// Compares every stored column of the fetched record at app with its value; returns the number
// of columns compared.
int compare(const dbTableDescriptor* table, dbFieldDescriptor* first, const char* app, int& k,
            const Values& v) {
    using namespace dbFormat;
    int compared = 0;
    dbFieldDescriptor* f = first;
    do {
        if (f->isMethod()) continue;
        const char* at = app + f->appOffset;
        const std::string where = std::string(table->name) + "." + f->name;
        k++;
        compared++;
        auto read = [at]<class V>(V) {
            V value;
            std::memcpy(&value, at, sizeof value);
            return value;
        };
        switch (f->type) {
            case tpBool:
                EXPECT_EQ(read(bool{}), Values::boolean(k)) << where;
                break;
            case tpInt1:
                EXPECT_EQ(read(int8_t{}), Values::int1(k)) << where;
                break;
            case tpInt2:
                EXPECT_EQ(read(int16_t{}), Values::int2(k)) << where;
                break;
            case tpInt4:
                EXPECT_EQ(read(int32_t{}), Values::int4(k)) << where;
                break;
            case tpReal4:
                EXPECT_EQ(read(float{}), Values::real4(k)) << where;
                break;
            case tpReal8:
                EXPECT_EQ(read(double{}),
                          f->name == std::string("stamp") ? Values::stamp(k) : Values::real8(k))
                    << where;
                break;
            case tpString: {
                const char* s = read(static_cast<const char*>(nullptr));
                EXPECT_EQ(std::string(s != nullptr ? s : "<null>"), v.text(table, f)) << where;
                break;
            }
            case tpReference:
                EXPECT_EQ(read(oid_t{}), v.ref(f)) << where;
                break;
            case tpArray: {
                const auto* array = reinterpret_cast<const dbAnyArray*>(at);
                const auto* data = static_cast<const char*>(array->base());
                if (f->components->type == tpReference) {
                    const std::vector<oid_t> want = v.refs(f->components);
                    std::vector<oid_t> have(array->length());
                    if (data != nullptr) std::memcpy(have.data(), data, have.size() * 4);
                    EXPECT_EQ(have, want) << where;
                } else {
                    const std::vector<signed char> want = Values::bytes(f, k);
                    std::vector<signed char> have(array->length());
                    if (data != nullptr) std::memcpy(have.data(), data, have.size());
                    EXPECT_EQ(have, want) << where;
                }
                break;
            }
            case tpStructure:
                compared--;  // its component is the stored column
                compared += compare(table, f->components, at, k, v);
                break;
            default:
                ADD_FAILURE() << where << ": type " << f->type;
        }
    } while ((f = f->next) != first);
    return compared;
}

// The top-level column names of a stored table description, in stored order (a date's stamp
// and an array's element are parts of their column).
std::vector<std::string> storedColumns(const storedSchema::Table& t) {
    std::vector<std::string> names;
    for (const storedSchema::Field& f : t.fields) {
        if (f.name.find('.') == std::string::npos && f.name.find('[') == std::string::npos) {
            names.push_back(f.name);
        }
    }
    return names;
}

std::string describeField(const storedSchema::Field& f) {
    return f.name + " type " + std::to_string(f.type) + " at " + std::to_string(f.offset) + "+" +
           std::to_string(f.size) + " ref " + f.tableName + " inverse " + f.inverse +
           (f.hashTable != 0 ? " hashed" : "") + (f.tTree != 0 ? " t-tree" : "");
}

}  // namespace

TEST(ModelReopen, EveryTableKeepsItsColumnsAndARecordOfEveryTableEveryValue) {
    TempDbFolder folder;
    Values values;
    std::deque<std::string> texts;
    std::deque<std::vector<oid_t>> refArrays;
    std::deque<std::vector<signed char>> byteArrays;
    std::map<std::string, oid_t> probes;
    std::map<std::string, std::vector<std::string>> schemaBefore;
    {
        zenkaDatabase db;
        ASSERT_TRUE(db.open(folder.dbName(), folder.file().c_str()));
        ShopTables::each([&]<class T>() {
            const T plain;
            values.targets[dbTableOf<T>::descriptor()] = {insert(plain).objectId(),
                                                          insert(plain).objectId()};
        });
        int k = 0, tableNo = 0;
        ShopTables::each([&]<class T>() {
            dbTableDescriptor* table = dbTableOf<T>::descriptor();
            k = 1000 * tableNo++;
            T probe;
            fill(table, table->columns, reinterpret_cast<char*>(&probe), k, values, texts,
                 refArrays, byteArrays);
            probes[table->name] = insert(probe).objectId();
        });
        db.commit();
        ASSERT_TRUE(db.beginTransaction(dbDatabase::dbSharedLock));
        for (const storedSchema::Table& t : storedSchema::readUserTables(&db)) {
            for (const storedSchema::Field& f : t.fields) {
                schemaBefore[t.name].push_back(describeField(f));
            }
        }
        db.commit();
        db.close();
    }
    ASSERT_EQ(probes.size(), 43u);

    // Closed: the file is consistent, and every table is listed with its three rows.
    const dbCheckReport check = storedSchema::checkFile(folder.file());
    EXPECT_TRUE(check.ok) << (check.problems.empty() ? "" : check.problems.front());
    EXPECT_EQ(check.tables, 43u);
    std::set<std::string> listed;
    for (const dbCheckTable& t : check.tableRows) {
        listed.insert(t.name);
        EXPECT_EQ(t.rows, 3u) << t.name;
    }
    std::set<std::string> expectedNames;
    for (const auto& t : expectedSchema::tables()) expectedNames.insert(t.name);
    EXPECT_EQ(listed, expectedNames);

    zenkaDatabase db;
    ASSERT_TRUE(db.open(folder.dbName(), folder.file().c_str()));
    ASSERT_TRUE(db.beginTransaction(dbDatabase::dbSharedLock));
    std::map<std::string, storedSchema::Table> after;
    for (storedSchema::Table& t : storedSchema::readUserTables(&db)) after[t.name] = t;
    EXPECT_EQ(after.size(), 43u);
    for (const expectedSchema::Table& want : expectedSchema::tables()) {
        const storedSchema::Table& have = after[want.name];
        std::vector<std::string> wantColumns;
        for (const auto& c : want.columns) wantColumns.push_back(c.name);
        EXPECT_EQ(storedColumns(have), wantColumns) << want.name << ": stored column order";
        std::vector<std::string> fields;
        for (const storedSchema::Field& f : have.fields) fields.push_back(describeField(f));
        EXPECT_EQ(fields, schemaBefore[want.name]) << want.name << ": stored entries";
        EXPECT_EQ(have.nRows, 3u) << want.name;
    }
    db.commit();

    int k = 0, tableNo = 0, columns = 0;
    ShopTables::each([&]<class T>() {
        dbTableDescriptor* table = dbTableOf<T>::descriptor();
        k = 1000 * tableNo++;
        dbCursor<T> cursor;
        const T* record = cursor.at(dbReference<T>(probes[table->name]));
        ASSERT_NE(record, nullptr) << table->name;
        columns += compare(table, table->columns, reinterpret_cast<const char*>(record), k, values);
    });
    EXPECT_EQ(columns, 506);
    db.commit();
    db.close();
}
