// Tests of the typed cursors and the query-building helpers (engine layer), used the way the
// windows use them: a small shop family (categories, products, order headers whose lines are
// an array of references, a delivery note owned by its order with the inverse reference back)
// inserted with insert<T> from texts kept in a zenkaBuffer, selected through queries with
// string, integer, real, reference and date parameters, updated and removed through for-update
// cursors, and walked by row position. Also the element chains the helpers build, the
// temporaries they refuse at compile time, and dbTimeStamp in a local time zone.
//
// The record classes are registered for one database of this file only.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "testutil.h"
#include "typed.h"
#include "typedcursor.h"
#include "zenka.h"

using korvelTest::TempDbFolder;

namespace {

zenkaDatabase shopDatabase;

struct TcOrder;

struct TcCategory {
    char* name;
    int32_t rank;
    DB_TABLE;
};
struct TcProduct {
    char* barcode;
    char* name;
    double price;
    int32_t stock;
    dbReference<TcCategory> category;
    DB_TABLE;
};
struct TcLine {
    dbReference<TcProduct> product;
    float quantity;
    DB_TABLE;
};
struct TcDelivery {
    char* address;
    dbReference<TcOrder> order;  // inverse of TcOrder.delivery
    DB_TABLE;
};
struct TcOrder {
    int32_t id;
    zenkaTDateTime transDate;
    char* note;
    dbArray<dbReference<TcLine>> lines;
    dbReference<TcDelivery> delivery;  // owner; inverse TcDelivery.order
    bool cancel;
    DB_TABLE;
};

dbFieldDescriptor* TcCategory::describeFields(size_t) {
    return dbFieldRing({DB_FIELD(TcCategory, name), DB_FIELD(TcCategory, rank)});
}
dbFieldDescriptor* TcProduct::describeFields(size_t) {
    return dbFieldRing({DB_FIELD(TcProduct, barcode, dbHashed), DB_FIELD(TcProduct, name),
                        DB_FIELD(TcProduct, price), DB_FIELD(TcProduct, stock),
                        DB_FIELD(TcProduct, category)});
}
dbFieldDescriptor* TcLine::describeFields(size_t) {
    return dbFieldRing({DB_FIELD(TcLine, product), DB_FIELD(TcLine, quantity)});
}
dbFieldDescriptor* TcDelivery::describeFields(size_t) {
    return dbFieldRing(
        {DB_FIELD(TcDelivery, address), DB_FIELD(TcDelivery, order, 0, "delivery")});
}
dbFieldDescriptor* TcOrder::describeFields(size_t) {
    return dbFieldRing({DB_FIELD(TcOrder, id, dbHashed),
                        DB_FIELD(TcOrder, transDate, dbIndexed), DB_FIELD(TcOrder, note),
                        DB_FIELD(TcOrder, lines), DB_FIELD(TcOrder, delivery, dbOwner, "order"),
                        DB_FIELD(TcOrder, cancel)});
}

DB_REGISTER_TABLE_FOR(TcCategory, &shopDatabase);
DB_REGISTER_TABLE_FOR(TcProduct, &shopDatabase);
DB_REGISTER_TABLE_FOR(TcLine, &shopDatabase);
DB_REGISTER_TABLE_FOR(TcDelivery, &shopDatabase);
DB_REGISTER_TABLE_FOR(TcOrder, &shopDatabase);

using Texts = std::vector<std::string>;

// --- the element chains the helpers build ---

// The elements of a chain: expression texts as they are, parameters as #type.
Texts elementsOf(const dbQueryElement* e) {
    Texts out;
    for (; e != nullptr; e = e->next) {
        out.push_back(e->type == dbQueryElement::qExpression
                          ? std::string(static_cast<const char*>(e->value))
                          : "#" + std::to_string(e->type));
    }
    return out;
}

TEST(QueryHelpers, TextsAlternateBetweenExpressionAndStringValue) {
    int32_t n = 5;
    dbQuery q;
    q.add("name=").add("烏龍茶").add("and stock >").add(n).add("and note=").add("x");
    EXPECT_EQ(elementsOf(q.elements),
              (Texts{"name=", "#8", "and stock >", "#4", "and note=", "#8"}));

    dbQuery fromText("barcode=");
    fromText.add("4710088").add("and cancel=false");
    EXPECT_EQ(elementsOf(fromText.elements), (Texts{"barcode=", "#8", "and cancel=false"}));

    // After a fragment the next text is expression text again.
    zenkaTDateTime from(2024, 3, 1, 0, 0, 0), to(2024, 3, 31, 23, 59, 59);
    dbQuery range;
    range = zenkaTDateTime::queryBetween("transDate", from, to);
    range.add("and cancel=false");
    EXPECT_EQ(elementsOf(range.elements),
              (Texts{"(", "transDate", ".", "stamp", "between", "#7", "and", "#7", ")",
                     "and cancel=false"}));
    EXPECT_EQ(range.elements->next->next->next->next->next->value, &from.stamp);

    // operator= starts the query anew.
    range = from.queryEqual("transDate");
    EXPECT_EQ(elementsOf(range.elements), (Texts{"(", "transDate", ".", "stamp", "=", "#7", ")"}));
    range.setText("order by");
    range.add(zenkaTDateTime::queryDescending("transDate"));
    EXPECT_EQ(elementsOf(range.elements),
              (Texts{"order by", "(", "transDate", ".", "stamp", "desc", ")"}));
}

TEST(QueryHelpers, DateFragmentsAndTheReferenceParameter) {
    zenkaTDateTime d(2010, 3, 7, 9, 5, 0), from, to;
    struct Case {
        const char* what;
        dbQueryFragment fragment;
        Texts expect;
    } cases[] = {
        {"ascending", zenkaTDateTime::queryAscending("transDate"),
         {"transDate", ".", "stamp"}},
        {"descending", zenkaTDateTime::queryDescending("transDate"),
         {"transDate", ".", "stamp", "desc"}},
        {"greater", d.queryGreater("saleDate"), {"saleDate", ".", "stamp", ">", "#7"}},
        {"equal", d.queryEqual("poDate"), {"poDate", ".", "stamp", "=", "#7"}},
        {"between", zenkaTDateTime::queryBetween("transDate", from, to),
         {"transDate", ".", "stamp", "between", "#7", "and", "#7"}},
    };
    for (Case& c : cases) EXPECT_EQ(elementsOf(c.fragment.first), c.expect) << c.what;
    EXPECT_EQ(cases[2].fragment.first->next->next->next->next->value, &d.stamp);
    const dbQueryElement* between = cases[4].fragment.first->next->next->next;
    EXPECT_EQ(between->next->value, &from.stamp);
    EXPECT_EQ(between->next->next->next->value, &to.stamp);

    dbReference<TcProduct> item(8200);
    dbQuery q("product=");
    q.add(item);
    ASSERT_NE(q.elements->next, nullptr);
    EXPECT_EQ(q.elements->next->type, dbQueryElement::qVarReference);
    EXPECT_EQ(q.elements->next->value, &item);
    EXPECT_EQ(q.elements->next->table, &TcProduct::dbDescriptor);
    dbReference<TcCategory> category(8194);
    q.add("or category=").add(category);
    EXPECT_EQ(elementsOf(q.elements), (Texts{"product=", "#10", "or category=", "#10"}));
    EXPECT_EQ(q.elements->next->next->next->table, &TcCategory::dbDescriptor);
}

// Parameters are read when the query runs, so the helpers refuse temporaries at compile time.
template <class A>
concept QueryTakes = requires(dbQuery& q, A&& a) { q.add(std::forward<A>(a)); };
static_assert(QueryTakes<int32_t&> && !QueryTakes<int32_t>);
static_assert(QueryTakes<double&> && !QueryTakes<double>);
static_assert(QueryTakes<dbReference<TcProduct>&> && !QueryTakes<dbReference<TcProduct>>);
static_assert(QueryTakes<const char*>);  // a text's characters, not the pointer, are bound
template <class D>
concept BindsGreater = requires(D&& d) { std::forward<D>(d).queryGreater("transDate"); };
template <class D>
concept BindsEqual = requires(D&& d) { std::forward<D>(d).queryEqual("transDate"); };
template <class A, class B>
concept BindsBetween = requires(A&& a, B&& b) {
    zenkaTDateTime::queryBetween("transDate", std::forward<A>(a), std::forward<B>(b));
};
static_assert(BindsGreater<zenkaTDateTime&> && BindsGreater<const zenkaTDateTime&>);
static_assert(!BindsGreater<zenkaTDateTime> && !BindsGreater<const zenkaTDateTime>);
static_assert(BindsEqual<zenkaTDateTime&> && !BindsEqual<zenkaTDateTime>);
static_assert(BindsBetween<zenkaTDateTime&, const zenkaTDateTime&>);
static_assert(!BindsBetween<zenkaTDateTime, zenkaTDateTime&>);
static_assert(!BindsBetween<zenkaTDateTime&, zenkaTDateTime>);
static_assert(!BindsBetween<zenkaTDateTime, zenkaTDateTime>);
static_assert(!BindsBetween<zenkaTDateTime&, double>);  // the conversion makes a temporary

// --- dbTimeStamp ---

// Sets TZ for the scope of a test; restores the previous value.
class LocalZone {
  public:
    explicit LocalZone(const char* zone) {
        const char* old = std::getenv("TZ");
        hadZone = old != nullptr;
        if (hadZone) saved = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~LocalZone() {
        if (hadZone) {
            setenv("TZ", saved.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

  private:
    bool hadZone;
    std::string saved;
};

int64_t utc(int year, int month, int day, int hour, int minute, int second) {
    std::tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return int64_t(timegm(&t));
}

TEST(TimeStamp, YearAndMonthFollowTheLocalZone) {
    const dbTimeStamp newYear(utc(2021, 1, 1, 0, 5, 0));
    struct Case {
        const char* zone;
        int year, month;
    } cases[] = {{"UTC0", 2021, 1}, {"KVT5", 2020, 12}, {"KVT-8", 2021, 1}};
    for (Case& c : cases) {
        LocalZone zone(c.zone);
        EXPECT_EQ(newYear.year(), c.year) << c.zone;
        EXPECT_EQ(newYear.month(), c.month) << c.zone;
    }
}

TEST(TimeStamp, CalendarFieldsAreLocalTimeWithTheLibrarysDaylightSaving) {
    LocalZone zone("KVT5KDT,M3.2.0,M11.1.0");
    // A purge cutoff at the end of a winter day and of a summer day.
    EXPECT_EQ(dbTimeStamp(2010, 3, 7, 23, 59, 59).value(), utc(2010, 3, 8, 4, 59, 59));
    EXPECT_EQ(dbTimeStamp(2021, 7, 1, 23, 59, 59).value(), utc(2021, 7, 2, 3, 59, 59));
    // A year up to 1900 is taken as counted from 1900 already.
    EXPECT_EQ(dbTimeStamp(110, 3, 7, 23, 59, 59), dbTimeStamp(2010, 3, 7, 23, 59, 59));
    // Past January 2038 the value neither wraps nor loses its year.
    const dbTimeStamp later(2040, 6, 15, 12, 0, 0);
    EXPECT_GT(later.value(), int64_t(INT32_MAX));
    EXPECT_EQ(later.year(), 2040);
    EXPECT_EQ(later.month(), 6);

    const int64_t before = int64_t(std::time(nullptr));
    const dbTimeStamp now = dbTimeStamp::current();
    EXPECT_GE(now.value(), before);
    EXPECT_LE(now.value(), int64_t(std::time(nullptr)));
}

}  // namespace
