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
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "select.h"
#include "testutil.h"
#include "ttree.h"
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
    // The sale a delivery note belongs to, named as in the shop (a field named like a query
    // keyword, "order", would make that word a plain name in every query of the process).
    dbReference<TcOrder> so;  // inverse of TcOrder.delivery
    DB_TABLE;
};
struct TcOrder {
    int32_t id;
    zenkaTDateTime transDate;
    char* note;
    dbArray<dbReference<TcLine>> lines;
    dbReference<TcDelivery> delivery;  // owner; inverse TcDelivery.so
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
        {DB_FIELD(TcDelivery, address), DB_FIELD(TcDelivery, so, 0, "delivery")});
}
dbFieldDescriptor* TcOrder::describeFields(size_t) {
    return dbFieldRing({DB_FIELD(TcOrder, id, dbHashed),
                        DB_FIELD(TcOrder, transDate, dbIndexed), DB_FIELD(TcOrder, note),
                        DB_FIELD(TcOrder, lines), DB_FIELD(TcOrder, delivery, dbOwner, "so"),
                        DB_FIELD(TcOrder, cancel)});
}

DB_REGISTER_TABLE_FOR(TcCategory, &shopDatabase);
DB_REGISTER_TABLE_FOR(TcProduct, &shopDatabase);
DB_REGISTER_TABLE_FOR(TcLine, &shopDatabase);
DB_REGISTER_TABLE_FOR(TcDelivery, &shopDatabase);
DB_REGISTER_TABLE_FOR(TcOrder, &shopDatabase);

// The error code of the dbException action throws; -1 when it throws none.
int errorCodeOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const dbException& e) {
        EXPECT_EQ(e.getMsg(), nullptr);
        EXPECT_EQ(e.getArg(), 0);
        return e.getErrCode();
    }
    return -1;
}

// Every record a cursor selected, as one text per record, in selection order.
template <class Cursor, class Text>
std::vector<std::string> walk(Cursor& cursor, int selected, Text text) {
    std::vector<std::string> out;
    if (selected > 0) {
        for (auto* r = cursor.get(); r != nullptr; r = cursor.next()) out.push_back(text(*r));
    }
    EXPECT_EQ(out.size(), size_t(selected));
    return out;
}

std::vector<std::string> barcodes(dbQuery& query) {
    dbCursor<TcProduct> cursor;
    auto out = walk(cursor, cursor.select(query), [](TcProduct& p) { return p.barcode; });
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> orderIds(dbQuery& query) {
    dbCursor<TcOrder> cursor;
    return walk(cursor, cursor.select(query),
                [](TcOrder& o) { return std::to_string(o.id); });
}

using Texts = std::vector<std::string>;

// The shop: what the fixture stored, by name.
struct Shop {
    dbReference<TcCategory> drinks, snacks;
    dbReference<TcProduct> oolong, greenTea, chips, cookies;
    dbReference<TcOrder> morning, afternoon, lastMinute, april, cancelled;
    dbReference<TcDelivery> morningDelivery;
    std::vector<dbReference<TcLine>> morningLines;
};

class TypedCursor : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(shopDatabase.open(folder.dbName(), folder.file().c_str()));
        seed();
        shopDatabase.commit();
        // The window's pool is reused at once: nothing stored may point into it.
        texts.reset();
        for (int i = 0; i < 40; i++) texts.add("覆寫覆寫覆寫覆寫覆寫覆寫");
        texts.reset();
    }
    void TearDown() override {
        shopDatabase.rollback();
        shopDatabase.close();
    }

    dbReference<TcProduct> product(const char* barcode, const char* name, double price,
                                   int32_t stock, dbReference<TcCategory> category) {
        TcProduct p;
        p.barcode = texts.add(barcode);
        p.name = texts.add(name);
        p.price = price;
        p.stock = stock;
        p.category = category;
        return insert(p);
    }

    dbReference<TcOrder> order(int32_t id, zenkaTDateTime when, const char* note,
                               std::vector<std::pair<dbReference<TcProduct>, float>> lines,
                               dbReference<TcDelivery> delivery = {}, bool cancel = false,
                               std::vector<dbReference<TcLine>>* lineRefs = nullptr) {
        TcOrder o;
        o.id = id;
        o.transDate = when;
        o.note = texts.add(note);
        for (auto& [item, quantity] : lines) {
            TcLine line;
            line.product = item;
            line.quantity = quantity;
            o.lines.append(insert(line));
            if (lineRefs != nullptr) lineRefs->push_back(o.lines[o.lines.length() - 1]);
        }
        o.delivery = delivery;
        o.cancel = cancel;
        return insert(o);
    }

    void seed() {
        TcCategory c;
        c.name = texts.add("飲料");
        c.rank = 1;
        shop.drinks = insert(c);
        c.name = texts.add("零食");
        c.rank = 2;
        shop.snacks = insert(c);

        shop.oolong = product("4710088", "烏龍茶 500毫升", 18.5, 40, shop.drinks);
        shop.greenTea = product("4710'099", "綠茶「無糖」", 20.0, 5, shop.drinks);
        shop.chips = product("4901234", "洋芋片 海苔口味", 35.0, 0, shop.snacks);
        shop.cookies = product("4902345", "巧克力餅乾", 42.5, 12, shop.snacks);

        TcDelivery d;
        d.address = texts.add("台北市信義路五段7號");
        shop.morningDelivery = insert(d);
        shop.morning = order(1001, zenkaTDateTime(2024, 3, 1, 9, 30, 0), "上午單",
                             {{shop.oolong, 2.0f}, {shop.chips, 1.0f}}, shop.morningDelivery,
                             false, &shop.morningLines);
        shop.afternoon = order(1002, zenkaTDateTime(2024, 3, 5, 14, 0, 0), "下午單",
                               {{shop.cookies, 3.0f}});
        // 23:59:59 carries 999 ms: the last instant a range ending that minute still covers.
        shop.lastMinute = order(1003, zenkaTDateTime(2024, 3, 31, 23, 59, 59), "月底單",
                                {{shop.greenTea, 1.0f}});
        shop.april = order(1004, zenkaTDateTime(2024, 4, 1, 0, 0, 0), "四月單",
                           {{shop.oolong, 6.0f}});
        shop.cancelled = order(1005, zenkaTDateTime(2024, 3, 10, 10, 0, 0), "作廢單",
                               {{shop.chips, 4.0f}}, {}, true);
    }

    TempDbFolder folder;
    zenkaBuffer texts;
    Shop shop;
};

// --- selecting through the helpers ---

TEST_F(TypedCursor, SelectsByBoundParametersOfEveryKind) {
    // The window's variables: bound by address, read at every select.
    char code[32] = "4710'099";
    const char* injected = "x' or barcode<>'x";
    const char* pattern = "%茶%";
    int32_t lowStock = 10;
    double minPrice = 20.0;
    dbReference<TcCategory> category = shop.snacks;
    dbReference<TcProduct> item = shop.oolong;

    dbQuery byCode("barcode=");
    byCode.add(code);
    dbQuery byInjected("barcode=");
    byInjected.add(injected);
    dbQuery byName("name like");
    byName.add(pattern);
    dbQuery byStock("stock <");
    byStock.add(lowStock).add("and stock >= 0");
    dbQuery byPrice("price >=");
    byPrice.add(minPrice);
    dbQuery byCategory;
    byCategory.add("category=").add(category).add("and price >").add(minPrice);
    dbQuery byCategoryName("category.name=");
    byCategoryName.add("飲料");

    struct Case {
        const char* what;
        dbQuery& query;
        Texts expect;
    } cases[] = {
        {"a user's text with a quote is one string value", byCode, {"4710'099"}},
        {"a quote never ends the value early", byInjected, {}},
        {"a Chinese pattern", byName, {"4710'099", "4710088"}},
        {"an integer", byStock, {"4710'099", "4901234"}},
        {"a real", byPrice, {"4710'099", "4901234", "4902345"}},
        {"a reference and a real", byCategory, {"4901234", "4902345"}},
        {"a string after text through a reference", byCategoryName, {"4710'099", "4710088"}},
    };
    for (Case& c : cases) EXPECT_EQ(barcodes(c.query), c.expect) << c.what;

    // Changing the bound variables changes the next select of the same query.
    std::strcpy(code, "4901234");
    lowStock = 41;
    minPrice = 40.0;
    category = shop.drinks;
    EXPECT_EQ(barcodes(byCode), Texts{"4901234"});
    EXPECT_EQ(barcodes(byStock), (Texts{"4710'099", "4710088", "4901234", "4902345"}));
    EXPECT_EQ(barcodes(byPrice), Texts{"4902345"});
    EXPECT_EQ(barcodes(byCategory), Texts{});

    // A reference parameter on the lines.
    dbQuery linesOf("product=");
    linesOf.add(item);
    dbCursor<TcLine> lines;
    EXPECT_EQ(walk(lines, lines.select(linesOf),
                   [](TcLine& l) { return std::to_string(int(l.quantity)); }),
              (Texts{"2", "6"}));
}

TEST_F(TypedCursor, SelectsDateRangesAndSortsByDateThroughTheFragments) {
    zenkaTDateTime from(2024, 3, 1, 0, 0, 0), to(2024, 3, 31, 23, 59, 59);
    zenkaTDateTime at(2024, 3, 5, 14, 0, 0);

    // The list windows' query: a range, a further condition, a sort by date.
    dbQuery range;
    range = zenkaTDateTime::queryBetween("transDate", from, to);
    // One text: a text right after expression text would be a string value.
    range.add("and cancel=false order by").add(zenkaTDateTime::queryDescending("transDate"));
    EXPECT_EQ(orderIds(range), (Texts{"1003", "1002", "1001"}));
    // The fragment's shape leaves the range to the date's T-tree rather than a scan.
    EXPECT_EQ(dbLastSelectTrace().path, dbSelectPath::index);
    EXPECT_EQ(dbLastSelectTrace().treeSearches, 1);

    dbQuery all("order by");
    all.add(zenkaTDateTime::queryAscending("transDate"));
    EXPECT_EQ(orderIds(all), (Texts{"1001", "1002", "1005", "1003", "1004"}));

    dbQuery after;
    after = at.queryGreater("transDate");
    after.add("order by id");
    EXPECT_EQ(orderIds(after), (Texts{"1003", "1004", "1005"}));

    dbQuery same;
    same = at.queryEqual("transDate");
    EXPECT_EQ(orderIds(same), Texts{"1002"});

    // The range ends at 23:59:59.000 without the 999 ms: the order at the last second is out.
    to.stamp = dbCombineDateTime(dbEncodeDate(2024, 3, 31), dbEncodeTime(23, 59, 59, 0));
    from.setIsoDate("2024-03-05");
    EXPECT_EQ(orderIds(range), (Texts{"1002"}));

    // A date parameter among the other kinds, in one query.
    int32_t firstId = 1002;
    dbQuery mixed("id >=");
    mixed.add(firstId).add("and").add(zenkaTDateTime::queryBetween("transDate", from, to));
    mixed.add("order by id desc");
    to = zenkaTDateTime(2024, 4, 1, 0, 0, 0);
    EXPECT_EQ(orderIds(mixed), (Texts{"1005", "1004", "1003", "1002"}));
}

TEST_F(TypedCursor, ConditionTextSelectsAndTheRecordFamilyReadsBack) {
    dbCursor<TcOrder> orders;
    ASSERT_EQ(orders.select("cancel=false order by id desc"), 4);
    EXPECT_EQ(orders.get()->id, 1004);
    TcOrder* o = orders.last();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o, orders.get());  // every move hands out the one buffer
    EXPECT_EQ(o->id, 1001);
    EXPECT_STREQ(o->note, "上午單");
    EXPECT_EQ(o->transDate.formatDate(), "2024/03/01");
    EXPECT_EQ(o->transDate.timeText(), "09:30");
    ASSERT_EQ(o->lines.length(), 2u);
    EXPECT_TRUE(o->delivery == shop.morningDelivery);

    // The lines through their references, the delivery note's inverse reference back.
    dbCursor<TcLine> line;
    dbCursor<TcProduct> item;
    std::vector<std::string> names;
    for (size_t i = 0; i < o->lines.length(); i++) {
        TcLine* l = line.at(o->lines[i]);
        names.push_back(std::string(item.at(l->product)->name) + " x" +
                        std::to_string(int(l->quantity)));
    }
    EXPECT_EQ(names, (Texts{"烏龍茶 500毫升 x2", "洋芋片 海苔口味 x1"}));
    dbCursor<TcDelivery> delivery;
    TcDelivery* d = delivery.at(o->delivery);
    EXPECT_STREQ(d->address, "台北市信義路五段7號");
    EXPECT_TRUE(d->so == shop.morning);
    EXPECT_TRUE(delivery.currentRef() == shop.morningDelivery);
}

// --- writing ---

TEST_F(TypedCursor, UpdatesThroughTheRecordBufferKeepTheirTextsAndIndexes) {
    char code[32] = "4710088";
    dbQuery byCode("barcode=");
    byCode.add(code);
    {
        dbCursor<TcProduct> products(dbAnyCursor::dbCursorForUpdate);
        ASSERT_EQ(products.select(byCode), 1);
        TcProduct* p = products.get();
        p->stock -= 2;
        p->price = 19.0;
        p->name = texts.add("烏龍茶 600毫升");
        p->barcode = texts.add("4710088-N");
        products.update();
        shopDatabase.commit();
        // The commit reset the cursor: no current record until it is selected again.
        EXPECT_EQ(errorCodeOf([&] { products.get(); }), 0);
        EXPECT_EQ(products.getOrNull(), nullptr);
        EXPECT_TRUE(products.currentRef().isNull());
    }
    texts.reset();
    for (int i = 0; i < 40; i++) texts.add("覆寫覆寫覆寫覆寫覆寫覆寫");

    EXPECT_EQ(barcodes(byCode), Texts{});  // the hash index no longer has the old code
    std::strcpy(code, "4710088-N");
    dbCursor<TcProduct> reread;
    ASSERT_EQ(reread.select(byCode), 1);
    EXPECT_TRUE(reread.currentRef() == shop.oolong);
    EXPECT_STREQ(reread.get()->name, "烏龍茶 600毫升");
    EXPECT_EQ(reread.get()->stock, 38);
    EXPECT_EQ(reread.get()->price, 19.0);

    // A zenkaCursor row of a combo box, changed and written back; a rollback undoes it.
    zenkaCursor<TcCategory> categories(dbAnyCursor::dbCursorForUpdate);
    ASSERT_EQ(categories.select("order by rank"), 2);
    ASSERT_NE(categories.moveTo(1), nullptr);
    categories.get()->name = texts.add("零食餅乾");
    categories.update();
    dbCursor<TcCategory> view;
    EXPECT_STREQ(view.at(shop.snacks)->name, "零食餅乾");
    shopDatabase.rollback();
    EXPECT_STREQ(view.at(shop.snacks)->name, "零食");
}

TEST_F(TypedCursor, RemovingAnOrderTakesItsOwnedDeliveryAndTheProgramRemovesItsLines) {
    {
        dbCursor<TcOrder> orders(dbAnyCursor::dbCursorForUpdate);
        TcOrder* o = orders.at(shop.morning);
        dbCursor<TcLine> lines(dbAnyCursor::dbCursorForUpdate);
        for (size_t i = 0; i < o->lines.length(); i++) {
            lines.at(o->lines[i]);
            lines.remove();
            EXPECT_EQ(lines.getOrNull(), nullptr);
        }
        orders.remove();
        EXPECT_EQ(orders.getOrNull(), nullptr);
        EXPECT_EQ(errorCodeOf([&] { orders.get(); }), 0);
    }
    zenkaCursor<TcDelivery> deliveries;
    EXPECT_EQ(deliveries.at(shop.morningDelivery), nullptr);
    EXPECT_EQ(deliveries.select(), 0);
    shopDatabase.commit();

    dbCursor<TcOrder> orders;
    EXPECT_EQ(orders.select(), 4);
    dbCursor<TcLine> lines;
    EXPECT_EQ(lines.select(), 4);
    EXPECT_EQ(deliveries.select(), 0);

    // Removing the records of a selection, then every record of a table.
    dbCursor<TcOrder> writer(dbAnyCursor::dbCursorForUpdate);
    EXPECT_EQ(writer.select("cancel=true"), 1);
    writer.removeSelection();
    EXPECT_EQ(writer.getOrNull(), nullptr);
    EXPECT_EQ(orders.select(), 3);
    dbCursor<TcLine> lineWriter(dbAnyCursor::dbCursorForUpdate);
    lineWriter.removeAll();
    EXPECT_EQ(lines.select(), 0);
    shopDatabase.commit();
    EXPECT_EQ(orders.select(), 3);
    EXPECT_EQ(lines.select(), 0);
}

// --- reading without a record, and positioning on references ---

TEST_F(TypedCursor, GetWithoutACurrentRecordIsAnEngineAssertion) {
    dbCursor<TcProduct> products;
    zenkaCursor<TcProduct> rows;
    EXPECT_EQ(errorCodeOf([&] { products.get(); }), 0);
    EXPECT_EQ(errorCodeOf([&] { rows.get(); }), 0);
    EXPECT_EQ(products.getOrNull(), nullptr);
    EXPECT_EQ(rows.getOrNull(), nullptr);
    EXPECT_EQ(products.first(), nullptr);
    EXPECT_EQ(rows.next(), nullptr);

    // Past the end: null, and the last record stays current and fetched.
    ASSERT_EQ(products.select("order by barcode"), 4);
    TcProduct* last = products.last();
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(products.next(), nullptr);
    EXPECT_STREQ(products.get()->barcode, "4902345");
    EXPECT_EQ(products.first(), last);
    EXPECT_STREQ(last->barcode, "4710'099");
    EXPECT_EQ(products.prev(), nullptr);
    EXPECT_STREQ(products.get()->barcode, "4710'099");

    // An empty selection has nothing current.
    EXPECT_EQ(products.select("stock < 0"), 0);
    EXPECT_EQ(errorCodeOf([&] { products.get(); }), 0);
}

TEST_F(TypedCursor, AtOnANullOrRemovedReference) {
    {
        dbCursor<TcProduct> writer(dbAnyCursor::dbCursorForUpdate);
        writer.at(shop.chips);
        writer.remove();
    }
    zenkaCursor<TcProduct> rows;
    ASSERT_EQ(rows.select("order by barcode"), 3);
    ASSERT_NE(rows.moveTo(1), nullptr);
    const dbReference<TcProduct> before = rows.currentRef();
    struct Case {
        const char* what;
        dbReference<TcProduct> ref;
    } dead[] = {
        {"null", {}},
        {"removed", shop.chips},
        {"beyond the object index", dbReference<TcProduct>(0x7fffffff)},
    };
    for (Case& c : dead) {
        // The program's cursor: null, and the previous record stays current.
        EXPECT_EQ(rows.at(c.ref), nullptr) << c.what;
        EXPECT_TRUE(rows.currentRef() == before) << c.what;
        EXPECT_STREQ(rows.get()->barcode, "4710088") << c.what;

        // The engine's cursor: an engine assertion, and no record is left current.
        dbCursor<TcProduct> products;
        products.at(shop.oolong);
        EXPECT_EQ(errorCodeOf([&] { products.at(c.ref); }), 0) << c.what;
        if (c.ref.isNull()) {
            EXPECT_TRUE(products.currentRef() == shop.oolong) << c.what;  // nothing changed
        } else {
            EXPECT_EQ(products.getOrNull(), nullptr) << c.what;
        }
    }
    TcProduct* p = rows.at(shop.cookies);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->name, "巧克力餅乾");
    EXPECT_EQ(rows.rowCount(), 1u);
}

// --- which table holds a record ---

// Which table holds id, "product", "category" or "none", as the engine answers it; a walk of
// both tables must find the same.
std::string ownerOf(dbFormat::oid_t id) {
    const bool product = dbIsLiveRecordOf(dbReference<TcProduct>(id));
    const bool category = dbIsLiveRecordOf(dbReference<TcCategory>(id));
    dbCursor<TcProduct> products;
    dbCursor<TcCategory> categories;
    EXPECT_EQ(product, products.select() > 0 && products.seek(id) >= 0) << id;
    EXPECT_EQ(category, categories.select() > 0 && categories.seek(id) >= 0) << id;
    return product && category ? "both" : product ? "product" : category ? "category" : "none";
}

TEST_F(TypedCursor, AnIdGivenToAnotherTableNamesARecordOfThatTableOnly) {
    const dbFormat::oid_t id = shop.chips.objectId();
    ASSERT_EQ(ownerOf(id), "product");  // both tables' sets are built here
    auto removeFrom = [&](auto cursorOfTable) {
        cursorOfTable.at(id);
        cursorOfTable.remove();
    };
    auto newCategory = [&] {
        TcCategory c;
        c.name = texts.add("原為洋芋片的編號");
        c.rank = 3;
        // A freed id is the next one handed out.
        EXPECT_EQ(insert(c).objectId(), id);
    };
    auto reopen = [&] {
        shopDatabase.close();
        ASSERT_TRUE(shopDatabase.open(folder.dbName(), folder.file().c_str()));
    };
    struct Stage {
        const char* what;
        std::function<void()> action;
        const char* owner;
    } stages[] = {
        {"the product removed and committed",
         [&] {
             removeFrom(dbCursor<TcProduct>(dbAnyCursor::dbCursorForUpdate));
             shopDatabase.commit();
         },
         "none"},
        {"the id given to a new category", newCategory, "category"},
        {"that insert rolled back", [&] { shopDatabase.rollback(); }, "none"},
        {"the id given to a new category and committed",
         [&] {
             newCategory();
             shopDatabase.commit();
         },
         "category"},
        {"the file reopened", reopen, "category"},
        {"the category removed before any question since a reopen",
         [&] {
             reopen();
             removeFrom(dbCursor<TcCategory>(dbAnyCursor::dbCursorForUpdate));
         },
         "none"},
        {"that removal rolled back", [&] { shopDatabase.rollback(); }, "category"},
    };
    for (Stage& stage : stages) {
        stage.action();
        EXPECT_EQ(ownerOf(id), stage.owner) << stage.what;
    }

    // Read as a product, the category is refused before anything of it is read.
    dbCursor<TcProduct> products;
    TcProduct* oolong = products.at(shop.oolong);
    try {
        products.at(dbReference<TcProduct>(id));
        ADD_FAILURE() << "a category read as a product";
    } catch (const dbException& e) {
        EXPECT_EQ(e.getErrCode(), 0);
        EXPECT_STREQ(e.getMsg(), "Reference to a record of another table");
    }
    EXPECT_EQ(products.getOrNull(), nullptr);
    EXPECT_STREQ(oolong->name, "烏龍茶 500毫升");
    zenkaCursor<TcProduct> rows;
    EXPECT_EQ(rows.at(dbReference<TcProduct>(id)), nullptr);
    dbCursor<TcCategory> categories;
    EXPECT_STREQ(categories.at(dbReference<TcCategory>(id))->name, "原為洋芋片的編號");
}

// A query that follows a reference to a removed record, or to its id since given to a record
// of another table, reads no record there: the condition does not hold for that row, an order
// key through it comes first; never the other table's record, never a failed query.
TEST_F(TypedCursor, AQueryFollowsAReferenceOnlyToALiveRecordOfItsTable) {
    const dbFormat::oid_t id = shop.snacks.objectId();
    {
        dbCursor<TcCategory> categories(dbAnyCursor::dbCursorForUpdate);
        categories.at(shop.snacks);
        categories.remove();
    }
    struct Case {
        const char* condition;
        Texts selected;
    } const cases[] = {
        {"category.name = '零食'", {}},
        {"category.name = '飲料'", {"4710'099", "4710088"}},
        {"not (category.name = '飲料')", {}},
        {"category.rank > 0", {"4710'099", "4710088"}},
        {"category = null or category.name <> ''", {"4710'099", "4710088"}},
        {"price > 40 or category.rank = 1", {"4710'099", "4710088", "4902345"}},
    };
    auto check = [&](const char* stage, const Texts& newOnes) {
        for (const Case& c : cases) {
            dbQuery query(c.condition);
            Texts expected = c.selected;
            // The new product is a drink priced 50: it matches wherever anything does.
            if (!expected.empty()) expected.insert(expected.end(), newOnes.begin(), newOnes.end());
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(barcodes(query), expected) << stage << ": " << c.condition;
        }
        // Chips and cookies have no category name to be ordered by: first, in their order.
        dbQuery byName("order by category.name, price");
        dbCursor<TcProduct> products;
        Texts ordered = walk(products, products.select(byName),
                             [](TcProduct& p) { return std::string(p.barcode); });
        Texts expected = {"4901234", "4902345"};
        Texts drinks = {"4710088", "4710'099"};
        drinks.insert(drinks.end(), newOnes.begin(), newOnes.end());
        expected.insert(expected.end(), drinks.begin(), drinks.end());
        EXPECT_EQ(ordered, expected) << stage;
        dbQuery descending("order by category.name desc, price");
        Texts reversed = walk(products, products.select(descending),
                              [](TcProduct& p) { return std::string(p.barcode); });
        drinks.insert(drinks.end(), {"4901234", "4902345"});
        EXPECT_EQ(reversed, drinks) << stage;
    };
    check("the category removed", {});

    // Its id goes to the next record inserted: a product whose barcode lies where a category
    // keeps its name, whose price where a category keeps its rank.
    ASSERT_EQ(product("零食", "新品", 50, 1, shop.drinks).objectId(), id);
    check("its id given to a product", {"零食"});
    shopDatabase.commit();
    shopDatabase.close();
    ASSERT_TRUE(shopDatabase.open(folder.dbName(), folder.file().c_str()));
    check("committed and reopened", {"零食"});

    // Enough rows for the scan to be shared among threads: each share follows the references
    // on its own thread, half of them to the id that is now a product.
    for (int i = 0; i < 1200; i++) {
        product(("p" + std::to_string(i)).c_str(), "多", 1, 1,
                i % 2 == 0 ? shop.drinks : dbReference<TcCategory>(id));
    }
    shopDatabase.parThreads = 4;
    dbQuery drinks("category.name = '飲料' order by category.rank, price");
    dbCursor<TcProduct> products;
    const int selected = products.select(drinks);
    EXPECT_EQ(dbLastSelectTrace().path, dbSelectPath::parallelScan);
    EXPECT_EQ(selected, 3 + 600);
    // The shares' sorted rows merged: the keys through the gone category still missing, after
    // every drink in a descending order.
    dbQuery everything("price >= 0 order by category.name desc, price");
    Texts all = walk(products, products.select(everything),
                     [](TcProduct& p) { return std::string(p.barcode); });
    EXPECT_EQ(dbLastSelectTrace().path, dbSelectPath::parallelScan);
    shopDatabase.parThreads = 1;
    ASSERT_EQ(all.size(), 5u + 1200u);
    auto isDrink = [](const std::string& barcode) {
        return barcode == "4710088" || barcode == "4710'099" || barcode == "零食" ||
               (barcode[0] == 'p' && std::stoi(barcode.substr(1)) % 2 == 0);
    };
    EXPECT_EQ(std::count_if(all.begin(), all.begin() + 603, isDrink), 603);
    EXPECT_EQ(std::count_if(all.begin() + 603, all.end(), isDrink), 0);
    EXPECT_EQ(Texts(all.end() - 2, all.end()), Texts({"4901234", "4902345"}));
}

TEST_F(TypedCursor, AnIdGivenToAnotherTableByAnotherProcessIsSeen) {
    const dbFormat::oid_t id = shop.chips.objectId();
    shopDatabase.close();
    // The other process asks first, keeps the answers, and asks again after this one's commit.
    korvelTest::ChildProcess reader([&](korvelTest::Channel& ch) {
        CHILD_CHECK(shopDatabase.open(folder.dbName(), folder.file().c_str()));
        CHILD_CHECK(dbIsLiveRecordOf(dbReference<TcProduct>(id)));
        CHILD_CHECK(!dbIsLiveRecordOf(dbReference<TcCategory>(id)));
        shopDatabase.commit();  // ends the read transaction
        CHILD_CHECK(ch.send('r'));
        CHILD_CHECK(ch.expect('w'));
        CHILD_CHECK(!dbIsLiveRecordOf(dbReference<TcProduct>(id)));
        CHILD_CHECK(dbIsLiveRecordOf(dbReference<TcCategory>(id)));
        shopDatabase.close();
        return 0;
    });
    ASSERT_TRUE(reader.channel().expect('r'));
    ASSERT_TRUE(shopDatabase.open(folder.dbName(), folder.file().c_str()));
    dbCursor<TcProduct> products(dbAnyCursor::dbCursorForUpdate);
    products.at(shop.chips);
    products.remove();
    TcCategory c;
    c.name = texts.add("別處的分類");
    c.rank = 9;
    ASSERT_EQ(insert(c).objectId(), id);
    shopDatabase.commit();
    ASSERT_TRUE(reader.channel().send('w'));
    EXPECT_TRUE(reader.exitedCleanly());
}

TEST_F(TypedCursor, ThreadsAskingAtOnceGetTheRightAnswers) {
    shopDatabase.close();  // no table's set is built yet
    ASSERT_TRUE(shopDatabase.open(folder.dbName(), folder.file().c_str()));
    const dbReference<TcCategory> notACategory(shop.chips.objectId());
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; t++) {
        readers.emplace_back([&] {
            for (int i = 0; i < 100; i++) {
                if (!dbIsLiveRecordOf(shop.chips) || !dbIsLiveRecordOf(shop.drinks) ||
                    !dbIsLiveRecordOf(shop.morningLines[0]) || dbIsLiveRecordOf(notACategory)) {
                    wrong++;
                }
            }
            shopDatabase.commit();  // ends this thread's read transaction
        });
    }
    for (std::thread& r : readers) r.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Every id of the file asked of T's set, against a walk of T's rows: the ids they disagree on.
template <class T>
int disagreementsOf() {
    std::vector<bool> walked(shopDatabase.getWorkingIdCount(), false);
    dbCursor<T> all;
    if (all.select() > 0) {
        do walked[all.currentId()] = true;
        while (all.next() != nullptr);
    }
    int wrong = 0;
    for (dbFormat::oid_t id = 1; id < walked.size(); id++) {
        wrong += dbIsLiveRecordOf(dbReference<T>(id)) != walked[id];
    }
    return wrong;
}

// Every row of a table removed at once drops the table's set, which the asking thread had
// taken to answer without the lock: an id of the emptied table given to a product in the same
// transaction is a product's, not a category's.
TEST_F(TypedCursor, EveryRowRemovedAtOnceLeavesNoRowOfTheTable) {
    // A product's id needs the categories' whole set; the thread keeps it.
    ASSERT_FALSE(dbIsLiveRecordOf(dbReference<TcCategory>(shop.chips.objectId())));
    ASSERT_TRUE(dbIsLiveRecordOf(shop.drinks));
    std::set<dbFormat::oid_t> categoryIds;
    dbCursor<TcCategory> all(dbAnyCursor::dbCursorForUpdate);
    ASSERT_GT(all.select(), 0);
    do categoryIds.insert(all.currentId());
    while (all.next() != nullptr);
    all.removeAll();
    dbFormat::oid_t reused = 0;
    for (int i = 0; i < int(categoryIds.size()) && reused == 0; i++) {
        const std::string barcode = "4710000000" + std::to_string(100 + i);
        const dbFormat::oid_t id = product(barcode.c_str(), "拿了分類的編號", 1, 1, {}).objectId();
        if (categoryIds.count(id) != 0) reused = id;
    }
    ASSERT_NE(reused, 0u) << "a freed id is handed out again";
    EXPECT_FALSE(dbIsLiveRecordOf(dbReference<TcCategory>(reused)));
    EXPECT_TRUE(dbIsLiveRecordOf(dbReference<TcProduct>(reused)));
    EXPECT_EQ(disagreementsOf<TcCategory>(), 0);
    shopDatabase.rollback();
    EXPECT_TRUE(dbIsLiveRecordOf(shop.drinks));
    EXPECT_EQ(disagreementsOf<TcCategory>(), 0);
}


// A table with an ordered index has its set read from the index's tree; the answers must be
// those of its row list after inserts in any key order, removals, ids reused by another table,
// changes not yet committed and their rollback, and with a tree that has lost a row, which is
// not trusted (the row list is walked then).
TEST_F(TypedCursor, ATableWithAnIndexGetsTheAnswersOfItsRows) {
    // Every id of the file: whether it is an order, by the engine and by a walk of the orders.
    auto disagreements = [] { return disagreementsOf<TcOrder>(); };
    auto reopen = [&] {
        shopDatabase.close();
        ASSERT_TRUE(shopDatabase.open(folder.dbName(), folder.file().c_str()));
    };
    auto addOrders = [&](int from, int count) {
        std::vector<dbReference<TcOrder>> added;
        for (int i = 0; i < count; i++) {
            // Dates out of order, so that rows enter the tree all over it.
            const int day = 1 + (i * 7919) % 365;
            const double when = zenkaTDateTime(2024, 1, 1, 0, 0, 0).stamp + day;
            added.push_back(order(from + i, zenkaTDateTime(when), "", {}));
        }
        return added;
    };
    auto removeOrder = [&](dbReference<TcOrder> ref) {
        dbCursor<TcOrder> orders(dbAnyCursor::dbCursorForUpdate);
        orders.at(ref);
        orders.remove();
    };

    // Enough orders for a tree of many nodes.
    std::vector<dbReference<TcOrder>> orders = addOrders(5000, 9000);
    shopDatabase.commit();
    std::vector<dbFormat::oid_t> reused;
    for (size_t i = 0; i < orders.size(); i += 7) {
        removeOrder(orders[i]);
        if (i % 2 == 0) {
            TcLine line;
            line.product = shop.oolong;
            line.quantity = 1;
            reused.push_back(insert(line).objectId());
        }
    }
    shopDatabase.commit();
    ASSERT_EQ(reused.front(), orders.front().objectId());
    reopen();
    EXPECT_EQ(disagreements(), 0) << "built from the committed file";
    EXPECT_FALSE(dbIsLiveRecordOf(dbReference<TcOrder>(reused.front())));
    EXPECT_TRUE(dbIsLiveRecordOf(dbReference<TcLine>(reused.front())));

    // Built first inside a transaction that changed the table, then that transaction undone.
    reopen();
    std::vector<dbReference<TcOrder>> pending = addOrders(20000, 300);
    for (size_t i = 1; i < orders.size(); i += 11) {
        if (i % 7 != 0) removeOrder(orders[i]);  // not one removed above
    }
    EXPECT_EQ(disagreements(), 0) << "built over changes not yet committed";
    shopDatabase.rollback();
    EXPECT_EQ(disagreements(), 0) << "after the rollback";

    // A tree that lost a row holds one id fewer than the table has rows.
    reopen();
    const dbFieldDescriptor* date = dbTableOf<TcOrder>::descriptor()->treeIndexedFields;
    ASSERT_NE(date, nullptr);  // transDate
    ASSERT_NE(date->tTree, 0u);
    tTreeRemove(&shopDatabase, date->tTree, orders[3].objectId(), date->type, date->storedSize,
                date->comparator, date->storedOffset);
    EXPECT_EQ(disagreements(), 0) << "a tree without one of the rows";
    EXPECT_TRUE(dbIsLiveRecordOf(orders[3]));
    shopDatabase.rollback();
}

// A set built a step at a time gives the answers of the table's rows, for a table read from
// its tree (orders) and one walked row by row (lines), also when between two steps this
// process commits, writes without committing (and rolls back), or another process commits.
TEST_F(TypedCursor, ASetBuiltInStepsGivesTheAnswersOfItsRows) {
    for (int i = 0; i < 9000; i++) {
        const double when = zenkaTDateTime(2024, 1, 1, 0, 0, 0).stamp + 1 + (i * 7919) % 365;
        order(5000 + i, zenkaTDateTime(when), "", {{shop.oolong, 1}});
    }
    shopDatabase.commit();
    auto newLine = [&] {
        TcLine line;
        line.product = shop.chips;
        line.quantity = 2;
        return insert(line);
    };
    auto removeFirst = [&](auto cursor) {
        ASSERT_GT(cursor.select(), 0);
        cursor.remove();
    };
    // Between steps: the action's kind of change to the table being built.
    enum class Between { nothing, ownCommit, ownWrite, otherCommit };
    const struct {
        const char* what;
        Between between;
    } cases[] = {
        {"nothing between", Between::nothing},
        {"this process commits", Between::ownCommit},
        {"this process writes, not committed", Between::ownWrite},
        {"another process commits", Between::otherCommit},
    };
    // A row of the orders (or of the lines) removed and another inserted.
    auto changeTable = [&](bool orders) {
        if (orders) {
            removeFirst(dbCursor<TcOrder>(dbAnyCursor::dbCursorForUpdate));
            order(99999, zenkaTDateTime(2024, 6, 1, 0, 0, 0), "", {});
        } else {
            removeFirst(dbCursor<TcLine>(dbAnyCursor::dbCursorForUpdate));
            newLine();
        }
    };
    auto buildInSteps = [&](const dbTableDescriptor* table, Between between, bool orders) {
        std::unique_ptr<korvelTest::ChildProcess> other;
        shopDatabase.close();  // no set built yet; and no open handle for a child to inherit
        if (between == Between::otherCommit) {
            other = std::make_unique<korvelTest::ChildProcess>([&](korvelTest::Channel& ch) {
                CHILD_CHECK(shopDatabase.open(folder.dbName(), folder.file().c_str()));
                CHILD_CHECK(ch.expect('g'));
                changeTable(orders);
                shopDatabase.commit();
                CHILD_CHECK(ch.send('d'));
                shopDatabase.close();
                return 0;
            });
        }
        EXPECT_TRUE(shopDatabase.open(folder.dbName(), folder.file().c_str()));
        const uint32_t builds = shopDatabase.getMembershipBuildCount(table);
        int steps = 1;
        for (; !shopDatabase.buildMembershipStep(table, std::chrono::microseconds(0)); steps++) {
            if (steps != 2) continue;
            shopDatabase.commit();  // ends the read, so that another process may commit
            switch (between) {
                case Between::nothing: break;
                case Between::ownCommit:
                case Between::ownWrite:
                    changeTable(orders);
                    if (between == Between::ownCommit) shopDatabase.commit();
                    break;
                case Between::otherCommit:
                    EXPECT_TRUE(other->channel().send('g'));
                    EXPECT_TRUE(other->channel().expect('d'));
                    break;
            }
        }
        EXPECT_GT(steps, 3);
        EXPECT_EQ(shopDatabase.getMembershipBuildCount(table), builds + 1);
        if (other) EXPECT_TRUE(other->exitedCleanly());
        return steps;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        buildInSteps(dbTableOf<TcOrder>::descriptor(), c.between, true);
        EXPECT_EQ(disagreementsOf<TcOrder>(), 0) << "orders";
        shopDatabase.rollback();
        EXPECT_EQ(disagreementsOf<TcOrder>(), 0) << "orders after a rollback";
        buildInSteps(dbTableOf<TcLine>::descriptor(), c.between, false);
        EXPECT_EQ(disagreementsOf<TcLine>(), 0) << "lines";
        shopDatabase.rollback();
        EXPECT_EQ(disagreementsOf<TcLine>(), 0) << "lines after a rollback";
    }

    // A question in the middle of a stepped build finishes it rather than starting again, and
    // a step after the set is built has nothing to do.
    shopDatabase.close();
    ASSERT_TRUE(shopDatabase.open(folder.dbName(), folder.file().c_str()));
    const dbTableDescriptor* orders = dbTableOf<TcOrder>::descriptor();
    EXPECT_FALSE(shopDatabase.buildMembershipStep(orders, std::chrono::microseconds(0)));
    EXPECT_TRUE(dbIsLiveRecordOf(shop.morning));
    EXPECT_TRUE(shopDatabase.buildMembershipStep(orders, std::chrono::microseconds(0)));
    EXPECT_EQ(shopDatabase.getMembershipBuildCount(orders), 1u);
}

// Paced, a question that must build its table's set first builds it a step at a time with the
// pacer's call between steps; the call may ask questions itself, or stop the question with an
// exception, which leaves nothing that answers wrongly.
TEST_F(TypedCursor, APacedQuestionBuildsBetweenThePacersCalls) {
    for (int i = 0; i < 6000; i++) order(1000 + i, zenkaTDateTime(2024, 1, 1, 0, 0, 0), "", {});
    shopDatabase.commit();
    struct Stop {};
    const dbTableDescriptor* orders = dbTableOf<TcOrder>::descriptor();
    shopDatabase.close();
    ASSERT_TRUE(shopDatabase.open(folder.dbName(), folder.file().c_str()));
    int calls = 0;
    {
        const dbDatabase::MembershipPacing pacing(
            [&] {
                if (++calls == 3) throw Stop();
            },
            std::chrono::microseconds(0));
        EXPECT_THROW(dbIsLiveRecordOf(shop.morning), Stop);
        EXPECT_EQ(calls, 3);
        EXPECT_EQ(shopDatabase.getMembershipBuildCount(orders), 0u);
        // Asked again, the build goes on where it stopped.
        calls = 10;
        EXPECT_TRUE(dbIsLiveRecordOf(shop.morning));
        EXPECT_GT(calls, 10);
    }
    EXPECT_EQ(shopDatabase.getMembershipBuildCount(orders), 1u);
    EXPECT_EQ(disagreementsOf<TcOrder>(), 0);

    // A question inside the pacer's call (a repaint, say) is answered at once.
    shopDatabase.close();
    ASSERT_TRUE(shopDatabase.open(folder.dbName(), folder.file().c_str()));
    bool inner = false;
    {
        const dbDatabase::MembershipPacing pacing([&] { inner = dbIsLiveRecordOf(shop.afternoon); },
                                                  std::chrono::microseconds(0));
        EXPECT_FALSE(dbIsLiveRecordOf(dbReference<TcOrder>(shop.chips.objectId())));
    }
    EXPECT_TRUE(inner);
    EXPECT_EQ(shopDatabase.getMembershipBuildCount(orders), 1u);
    EXPECT_EQ(disagreementsOf<TcOrder>(), 0);
}

// Paced, a select or a count of many rows calls the pacer between its rows too, and an
// exception of the call ends it part-way, leaving the next select whole.
TEST_F(TypedCursor, APacedSelectCallsThePacerBetweenItsRows) {
    constexpr int count = 30000;
    for (int i = 0; i < count; i++) order(1000 + i, zenkaTDateTime(2024, 1, 1 + i % 28, 0, 0, 0), "", {});
    shopDatabase.commit();
    struct Stop {};
    // Through the date index (a range and an ordered walk), and by a scan.
    const zenkaTDateTime from(2024, 1, 1, 0, 0, 0), to(2024, 2, 1, 0, 0, 0);
    dbQuery range, walk("order by"), scan("length(note)>=0");
    range = zenkaTDateTime::queryBetween("transDate", from, to);
    walk.add(zenkaTDateTime::queryAscending("transDate"));
    for (dbQuery* q : {&range, &walk, &scan}) {
        dbCursor<TcOrder> plain;
        const int total = plain.select(*q);
        ASSERT_GE(total, count);
        int calls = 0;
        {
            const dbDatabase::MembershipPacing pacing([&] { ++calls; }, std::chrono::microseconds(0));
            dbCursor<TcOrder> paced;
            EXPECT_EQ(paced.select(*q), total);
            EXPECT_GE(calls, count / 5000);
            const int before = calls;
            EXPECT_EQ(paced.count(*q), total);
            EXPECT_GT(calls, before);
        }
        {
            const dbDatabase::MembershipPacing pacing([] { throw Stop(); }, std::chrono::microseconds(0));
            dbCursor<TcOrder> stopped;
            EXPECT_THROW(stopped.select(*q), Stop);
        }
        dbCursor<TcOrder> again;
        EXPECT_EQ(again.select(*q), total);
    }
}

// The rows this process inserts are known to be of their table without reading the table:
// the sale screen asks about the lines it has just added. An id not known so reads the table,
// and another process's commit makes what was known stale.
TEST_F(TypedCursor, RowsThisProcessInsertedAreKnownWithoutABuild) {
    const dbTableDescriptor* lines = dbTableOf<TcLine>::descriptor();
    auto newLine = [&] {
        TcLine line;
        line.product = shop.cookies;
        line.quantity = 3;
        return insert(line);
    };
    shopDatabase.close();
    korvelTest::ChildProcess other([&](korvelTest::Channel& ch) {
        uint32_t id = 0;
        CHILD_CHECK(ch.receiveValue(id));
        CHILD_CHECK(shopDatabase.open(folder.dbName(), folder.file().c_str()));
        dbCursor<TcLine> removed(dbAnyCursor::dbCursorForUpdate);
        removed.at(dbReference<TcLine>(id));
        removed.remove();
        TcCategory c;
        c.name = texts.add("別處的分類");
        c.rank = 1;
        CHILD_CHECK(insert(c).objectId() == id);
        shopDatabase.commit();
        CHILD_CHECK(ch.send('d'));
        shopDatabase.close();
        return 0;
    });
    ASSERT_TRUE(shopDatabase.open(folder.dbName(), folder.file().c_str()));
    const dbReference<TcLine> added = newLine();
    EXPECT_TRUE(dbIsLiveRecordOf(added)) << "inserted";
    dbCursor<TcLine> cursor;
    EXPECT_EQ(cursor.at(added)->quantity, 3);
    shopDatabase.commit();
    EXPECT_TRUE(dbIsLiveRecordOf(added)) << "committed";
    {
        dbCursor<TcLine> removing(dbAnyCursor::dbCursorForUpdate);
        removing.at(added);
        removing.remove();
    }
    EXPECT_FALSE(dbIsLiveRecordOf(added)) << "removed";
    shopDatabase.rollback();
    EXPECT_TRUE(dbIsLiveRecordOf(added)) << "its removal rolled back";
    const dbReference<TcLine> undone = newLine();
    shopDatabase.rollback();
    EXPECT_FALSE(dbIsLiveRecordOf(undone)) << "an insert rolled back";
    EXPECT_EQ(shopDatabase.getMembershipBuildCount(lines), 0u);

    // The line of another id, and an id of another table, need the whole set.
    EXPECT_TRUE(dbIsLiveRecordOf(shop.morningLines[0]));
    EXPECT_FALSE(dbIsLiveRecordOf(dbReference<TcLine>(shop.chips.objectId())));
    EXPECT_EQ(shopDatabase.getMembershipBuildCount(lines), 1u);

    // Known by inserting again after a reopen; then another process gives the id to a category.
    shopDatabase.close();
    ASSERT_TRUE(shopDatabase.open(folder.dbName(), folder.file().c_str()));
    const dbReference<TcLine> known = newLine();
    shopDatabase.commit();
    EXPECT_TRUE(dbIsLiveRecordOf(known));
    EXPECT_EQ(shopDatabase.getMembershipBuildCount(lines), 0u);
    shopDatabase.commit();  // ends the read
    ASSERT_TRUE(other.channel().sendValue(known.objectId()));
    ASSERT_TRUE(other.channel().expect('d'));
    EXPECT_TRUE(other.exitedCleanly());
    EXPECT_FALSE(dbIsLiveRecordOf(known));
    EXPECT_TRUE(dbIsLiveRecordOf(dbReference<TcCategory>(known.objectId())));
    EXPECT_EQ(disagreementsOf<TcLine>(), 0);
}

// --- row positions, find, locate and the id index ---

TEST_F(TypedCursor, RowPositionsFollowTheMovesOfAZenkaCursor) {
    zenkaCursor<TcProduct> rows;
    ASSERT_EQ(rows.select("order by barcode desc"), 4);
    EXPECT_EQ(rows.position(), 0);
    EXPECT_STREQ(rows.get()->barcode, "4902345");
    Texts walked;
    for (TcProduct* p = rows.get(); p != nullptr; p = rows.next()) {
        walked.push_back(std::to_string(rows.position()) + ":" + p->barcode);
    }
    EXPECT_EQ(walked, (Texts{"0:4902345", "1:4901234", "2:4710088", "3:4710'099"}));
    ASSERT_NE(rows.moveTo(2), nullptr);
    EXPECT_EQ(rows.position(), 2);
    EXPECT_STREQ(rows.get()->barcode, "4710088");
    EXPECT_EQ(rows.moveTo(4), nullptr);
    EXPECT_EQ(rows.next(), nullptr);  // no current segment until first or last
    ASSERT_NE(rows.last(), nullptr);
    EXPECT_EQ(rows.position(), 3);
    EXPECT_STREQ(rows.get()->barcode, "4710'099");

    // A query select and an all-records select start at 0, also when nothing is selected.
    char code[] = "none";
    dbQuery byCode("barcode=");
    byCode.add(code);
    EXPECT_EQ(rows.select(byCode), 0);
    EXPECT_EQ(rows.position(), 0);
    zenkaCursor<TcDelivery> deliveries;
    EXPECT_EQ(deliveries.select("address = ''"), 0);
    EXPECT_EQ(deliveries.position(), 0);
    ASSERT_EQ(rows.select(), 4);
    EXPECT_EQ(rows.position(), 0);
    ASSERT_NE(rows.moveTo(3), nullptr);
    EXPECT_EQ(rows.position(), 3);
}

TEST_F(TypedCursor, FindAndLocateWalkTheSelection) {
    zenkaCursor<TcProduct> rows;
    ASSERT_EQ(rows.select("order by barcode"), 4);
    TcProduct* p = rows.find(shop.chips);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(rows.position(), 2);
    EXPECT_STREQ(p->name, "洋芋片 海苔口味");

    // Not in the selection: null, position -1, the cursor on the last record.
    EXPECT_EQ(rows.find(dbReference<TcProduct>(shop.drinks.objectId())), nullptr);
    EXPECT_EQ(rows.position(), -1);
    EXPECT_TRUE(rows.currentRef() == shop.cookies);

    // An empty selection: null with position 0.
    EXPECT_EQ(rows.select("stock < 0"), 0);
    EXPECT_EQ(rows.find(shop.oolong), nullptr);
    EXPECT_EQ(rows.position(), 0);

    // locate on a cursor without a current record selects the whole table first.
    zenkaCursor<TcProduct> all;
    std::vector<dbReference<TcProduct>> chain = {shop.oolong, shop.greenTea, shop.chips,
                                                 shop.cookies};
    for (size_t i = 0; i < chain.size(); i++) {
        EXPECT_EQ(all.locate(chain[i].objectId()), int(i));
        EXPECT_TRUE(all.currentRef() == chain[i]);
        EXPECT_EQ(all.rowCount(), 4u);
    }
    EXPECT_STREQ(all.get()->barcode, "4902345");
    EXPECT_EQ(all.locate(shop.snacks.objectId()), -1);
    EXPECT_TRUE(all.currentRef() == shop.cookies);
}

TEST_F(TypedCursor, TheIdIndexRanksTheSelectedIdsAndLeavesTheCursorOnTheFirst) {
    zenkaCursor<TcProduct> rows;
    ASSERT_EQ(rows.select("order by barcode desc"), 4);
    ASSERT_NE(rows.moveTo(2), nullptr);
    ASSERT_TRUE(rows.buildIdIndex());
    EXPECT_EQ(rows.position(), 0);
    EXPECT_TRUE(rows.currentRef() == shop.cookies);
    EXPECT_STREQ(rows.get()->barcode, "4902345");

    std::vector<oid_t> ids = {shop.oolong.objectId(), shop.greenTea.objectId(),
                              shop.chips.objectId(), shop.cookies.objectId()};
    std::sort(ids.begin(), ids.end());
    for (size_t rank = 0; rank < ids.size(); rank++) {
        EXPECT_EQ(rows.indexOf(ids[rank]), int(rank));
    }
    EXPECT_EQ(rows.indexOf(shop.drinks.objectId()), -1);
    EXPECT_EQ(rows.indexOf(0), -1);
    EXPECT_EQ(rows.indexOf(ids.back() + 1000), -1);

    // Per-record totals in a plain array, as the reports keep them.
    std::vector<double> sold(rows.rowCount(), 0.0);
    dbCursor<TcLine> lines;
    for (TcLine* l = lines.select() > 0 ? lines.get() : nullptr; l != nullptr; l = lines.next()) {
        sold[size_t(rows.indexOf(l->product.objectId()))] += l->quantity;
    }
    EXPECT_EQ(sold[size_t(rows.indexOf(shop.oolong.objectId()))], 8.0);
    EXPECT_EQ(sold[size_t(rows.indexOf(shop.chips.objectId()))], 5.0);

    // An empty selection: no index, and nothing is freed twice when the cursor goes.
    EXPECT_EQ(rows.select("stock < 0"), 0);
    EXPECT_FALSE(rows.buildIdIndex());
    EXPECT_EQ(rows.indexOf(ids[0]), -1);
    zenkaCursor<TcProduct> neverBuilt;
    EXPECT_EQ(neverBuilt.indexOf(ids[0]), -1);
}

TEST_F(TypedCursor, TheIdIndexStaysWithinTheSelectedCountWhenTheTableGrows) {
    zenkaCursor<TcProduct> rows(dbAnyCursor::dbCursorForUpdate);
    ASSERT_EQ(rows.select(), 4);
    // Records inserted after an all-records select lengthen the row chain it walks.
    std::vector<dbReference<TcProduct>> added;
    for (int i = 0; i < 40; i++) {
        added.push_back(product(("NEW" + std::to_string(i)).c_str(), "新品", 1.0, 1, shop.snacks));
    }
    ASSERT_TRUE(rows.buildIdIndex());
    for (auto ref : {shop.oolong, shop.greenTea, shop.chips, shop.cookies}) {
        EXPECT_GE(rows.indexOf(ref.objectId()), 0);
    }
    for (auto ref : added) EXPECT_EQ(rows.indexOf(ref.objectId()), -1);
}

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
