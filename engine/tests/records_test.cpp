// Tests of record insert, update and remove (engine layer): every hash index and T-tree of a
// table follows each change, inverse references stay paired (owner removal cascading, arrays
// of back references growing in place), all rows removed at once, and a failure part-way
// through any of them undone whole by the rollback.
//
// The record classes are built inside each test (ScopedTable), so only the databases of these
// tests bind them; the databases of the other engine tests stay without these tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "database.h"
#include "descriptor.h"
#include "tablecheck.h"
#include "testutil.h"

using namespace dbFormat;
using korvelTest::TempDbFolder;
using tableCheck::ScopedTable;
using tableCheck::TableSlot;

namespace {
struct Customer;
struct Order;
struct Delivery;
struct Item;
}  // namespace

template <>
struct dbTableOf<Customer> {
    static dbTableDescriptor* descriptor() { return TableSlot<Customer>::get(); }
};
template <>
struct dbTableOf<Order> {
    static dbTableDescriptor* descriptor() { return TableSlot<Order>::get(); }
};
template <>
struct dbTableOf<Delivery> {
    static dbTableDescriptor* descriptor() { return TableSlot<Delivery>::get(); }
};
template <>
struct dbTableOf<Item> {
    static dbTableDescriptor* descriptor() { return TableSlot<Item>::get(); }
};

namespace {

// An order owns its delivery, its items, and its customer while it is the customer's only
// order; a customer lists its orders, a delivery and an item point back to their order.
struct Customer {
    char* name;                          // hash
    int32_t points;                      // T-tree
    dbArray<dbReference<Order>> orders;  // inverse of Order.customer
};
struct Order {
    int32_t number;                    // hash and T-tree
    char* note;                        // T-tree
    dbReference<Customer> customer;    // owner; inverse Customer.orders
    dbReference<Delivery> delivery;    // owner; inverse Delivery.order
    dbArray<dbReference<Item>> items;  // owner; inverse Item.order
};
struct Delivery {
    int32_t code;              // hash
    dbReference<Order> order;  // inverse Order.delivery
};
struct Item {
    double price;               // T-tree
    int16_t qty;                // hash
    dbReference<Order> order;   // inverse Order.items
    dbReference<Item> spare;    // owner; inverse Item.spareOf (an item owns its spare item)
    dbReference<Item> spareOf;  // inverse Item.spare
};

#define FIELD(cls, member, ...) \
    new dbFieldDescriptor(#member, offsetof(cls, member), sizeof(cls::member), __VA_ARGS__)

dbFieldDescriptor* ring(std::initializer_list<dbFieldDescriptor*> fields) {
    dbFieldDescriptor* first = *fields.begin();
    for (auto it = fields.begin() + 1; it != fields.end(); ++it) appendFieldRing(first, *it);
    return first;
}

dbFieldDescriptor* describeCustomer() {
    return ring({describeStringField(FIELD(Customer, name, dbHashed)),
                 describeInt4Field(FIELD(Customer, points, dbIndexed)),
                 describeArrayField<Order>(FIELD(Customer, orders, 0, "customer"))});
}
dbFieldDescriptor* describeOrder() {
    return ring({describeInt4Field(FIELD(Order, number, dbHashed | dbIndexed)),
                 describeStringField(FIELD(Order, note, dbIndexed)),
                 describeReferenceField<Customer>(FIELD(Order, customer, dbOwner, "orders")),
                 describeReferenceField<Delivery>(FIELD(Order, delivery, dbOwner, "order")),
                 describeArrayField<Item>(FIELD(Order, items, dbOwner, "order"))});
}
dbFieldDescriptor* describeDelivery() {
    return ring({describeInt4Field(FIELD(Delivery, code, dbHashed)),
                 describeReferenceField<Order>(FIELD(Delivery, order, 0, "delivery"))});
}
dbFieldDescriptor* describeItem() {
    return ring({describeReal8Field(FIELD(Item, price, dbIndexed)),
                 describeInt2Field(FIELD(Item, qty, dbHashed)),
                 describeReferenceField<Order>(FIELD(Item, order, 0, "items")),
                 describeReferenceField<Item>(FIELD(Item, spare, dbOwner, "spareOf")),
                 describeReferenceField<Item>(FIELD(Item, spareOf, 0, "spare"))});
}

template <class T>
void setRefs(dbArray<dbReference<T>>& array, const std::vector<oid_t>& ids) {
    dbArray<dbReference<T>>::arrayAllocator(&array, nullptr, ids.size());
    for (size_t i = 0; i < ids.size(); i++) array.elements()[i] = dbReference<T>(ids[i]);
}

// A table of Delivery's layout that no open has bound.
struct Stranger {
    int32_t code;
    dbReference<Order> order;
};

// The rows every case starts from.
struct Seed {
    oid_t c1, c2, c3;  // Alice 10, Bob 20, Carol 10
    oid_t d1, d2;
    oid_t i1, i2, i3, i4;               // i4 belongs to no order
    oid_t o1, o2, o3;                   // o1: c1, d1, [i1 i2]; o2: c1, [i3]; o3: c2, d2
    std::map<std::string, oid_t> made;  // rows a case adds
};

using Snapshot = std::map<oid_t, std::string>;

class RecordsTest : public ::testing::Test {
  public:
    TempDbFolder folder;
    ScopedTable<Customer> customers{"RecordsTestCustomer", describeCustomer};
    ScopedTable<Order> orders{"RecordsTestOrder", describeOrder};
    ScopedTable<Delivery> deliveries{"RecordsTestDelivery", describeDelivery};
    ScopedTable<Item> items{"RecordsTestItem", describeItem};
    std::unique_ptr<dbDatabase> db;
    std::string file;

    void SetUp() override { openDb(folder.file()); }
    void TearDown() override { closeDb(); }

    void openDb(const std::string& path) {
        file = path;
        db = std::make_unique<dbDatabase>(dbDatabase::dbAllAccess, 1048576, 4194304, 65536, 1);
        ASSERT_TRUE(db->open(folder.dbName(), file.c_str(), dbDatabase::waitForever, 0));
    }
    void closeDb() {
        if (db != nullptr && db->isOpen()) {
            db->rollback();
            db->close();
        }
        db.reset();
    }

    std::vector<dbTableDescriptor*> all() const {
        return {customers.get(), orders.get(), deliveries.get(), items.get()};
    }

    // --- rows ---
    template <class T>
    oid_t insert(const ScopedTable<T>& table, const T& record) {
        dbAnyReference ref;
        db->insertRecord(table.get(), &ref, &record);
        return ref.objectId();
    }
    oid_t insertCustomer(const char* name, int32_t points) {
        Customer c{};
        c.name = const_cast<char*>(name);
        c.points = points;
        return insert(customers, c);
    }
    oid_t insertOrder(int32_t number, const char* note, oid_t customer, oid_t delivery,
                      const std::vector<oid_t>& itemIds) {
        Order o{};
        o.number = number;
        o.note = const_cast<char*>(note);
        o.customer = customer;
        o.delivery = delivery;
        setRefs(o.items, itemIds);
        return insert(orders, o);
    }
    oid_t insertDelivery(int32_t code, oid_t order) {
        Delivery d{};
        d.code = code;
        d.order = order;
        return insert(deliveries, d);
    }
    oid_t insertItem(double price, int16_t qty, oid_t order) {
        Item i{};
        i.price = price;
        i.qty = qty;
        i.order = order;
        return insert(items, i);
    }
    // Fetches the row, lets change edit it, stores it back.
    template <class T>
    void update(const ScopedTable<T>& table, oid_t id, const std::function<void(T&)>& change) {
        T record{};
        fetchRecord(table->columns, &record, db->getRecord(id));
        change(record);
        db->updateRecord(id, table.get(), &record);
    }
    template <class T>
    std::unique_ptr<T> read(const ScopedTable<T>& table, oid_t id) {
        auto record = std::make_unique<T>();
        fetchRecord(table->columns, record.get(), db->getRecord(id));
        return record;
    }
    std::vector<oid_t> refs(dbTableDescriptor* t, oid_t row, const char* field) {
        for (dbFieldDescriptor* f = t->firstField; f != nullptr; f = f->nextInTable) {
            if (std::strcmp(f->pathName, field) == 0)
                return tableCheck::referencesOf(db.get(), row, f);
        }
        ADD_FAILURE() << "no field " << field;
        return {};
    }
    std::vector<oid_t> rows(dbTableDescriptor* t) {
        return tableCheck::sorted(tableCheck::rowsOf(db.get(), t));
    }
    uint32_t recordSize(oid_t id) {
        return reinterpret_cast<const dbRecordHeader*>(db->getRecord(id))->size;
    }

    Seed seed() {
        Seed s;
        db->beginTransaction(dbDatabase::dbExclusiveLock);
        s.c1 = insertCustomer("Alice", 10);
        s.c2 = insertCustomer("Bob", 20);
        s.c3 = insertCustomer("Carol", 10);
        s.d1 = insertDelivery(7001, 0);
        s.d2 = insertDelivery(7002, 0);
        s.i1 = insertItem(1.5, 2, 0);
        s.i2 = insertItem(2.5, 3, 0);
        update<Item>(items, s.i1, [&](Item& i) { i.spare = s.i2; });
        s.o1 = insertOrder(101, "first", s.c1, s.d1, {s.i1, s.i2});
        s.o2 = insertOrder(102, "second", s.c1, 0, {});
        s.i3 = insertItem(1.5, 2, s.o2);  // appended to o2's items through the inverse
        s.o3 = insertOrder(103, "third", s.c2, s.d2, {});
        s.i4 = insertItem(9.0, 1, 0);
        db->commit();
        return s;
    }

    // Every row of the four tables and their descriptions, byte for byte.
    Snapshot snapshot() {
        Snapshot snap;
        auto add = [&](oid_t id) {
            const char* rec = db->getRecord(id);
            snap[id] = std::string(rec, reinterpret_cast<const dbRecordHeader*>(rec)->size);
        };
        for (dbTableDescriptor* t : all()) {
            add(t->tableId);
            for (oid_t id : tableCheck::rowsOf(db.get(), t)) add(id);
        }
        return snap;
    }

    // Indexes equal a scan, inverse references paired, and the whole file consistent.
    void verify(bool working) {
        for (dbTableDescriptor* t : all()) EXPECT_TRUE(tableCheck::indexesMatchScan(db.get(), t));
        EXPECT_TRUE(tableCheck::inverseReferencesMatch(db.get(), all()));
        EXPECT_TRUE(tableCheck::imageConsistent(db.get(), working));
    }
    // The same on the committed state, from a read transaction.
    void verifyCommitted() {
        db->beginTransaction(dbDatabase::dbSharedLock);
        verify(false);
        db->commit();
    }
};

using Ids = std::vector<oid_t>;

struct RecordCase {
    const char* name;
    std::function<void(RecordsTest&, Seed&)> act;
    std::function<void(RecordsTest&, const Seed&)> expect;
};

std::vector<RecordCase> recordCases() {
    return {
        {"insert refers to existing rows and enters every index",
         [](RecordsTest& t, Seed& s) {
             s.made["o4"] = t.insertOrder(104, "fourth", s.c2, 0, {s.i4});
         },
         [](RecordsTest& t, const Seed& s) {
             oid_t o4 = s.made.at("o4");
             EXPECT_EQ(t.refs(t.customers.get(), s.c2, "orders"), (Ids{s.o3, o4}));
             EXPECT_EQ(t.refs(t.items.get(), s.i4, "order"), Ids{o4});
             EXPECT_EQ(t.rows(t.orders.get()).size(), 4u);
         }},
        {"update of keys and of a reference moves the row in the indexes and between referrers",
         [](RecordsTest& t, Seed& s) {
             t.update<Order>(t.orders, s.o1, [&](Order& o) {
                 o.number = 201;
                 o.note = const_cast<char*>("first, changed and longer than before");
                 o.customer = s.c3;
             });
             t.update<Customer>(t.customers, s.c2, [](Customer& c) {
                 c.name = const_cast<char*>("Bobby");
                 c.points = 25;
             });
         },
         [](RecordsTest& t, const Seed& s) {
             EXPECT_EQ(t.refs(t.customers.get(), s.c1, "orders"), Ids{s.o2});
             EXPECT_EQ(t.refs(t.customers.get(), s.c3, "orders"), Ids{s.o1});
             auto o = t.read(t.orders, s.o1);
             EXPECT_EQ(o->number, 201);
             EXPECT_STREQ(o->note, "first, changed and longer than before");
             EXPECT_EQ(o->delivery.objectId(), s.d1);  // untouched fields stay
             EXPECT_STREQ(t.read(t.customers, s.c2)->name, "Bobby");
         }},
        {"update of an owner array drops the record let go and points the new one back",
         [](RecordsTest& t, Seed& s) {
             t.update<Order>(t.orders, s.o1, [&](Order& o) { setRefs(o.items, {s.i1, s.i4}); });
         },
         [](RecordsTest& t, const Seed& s) {
             EXPECT_EQ(t.rows(t.items.get()), (Ids{s.i1, s.i3, s.i4}));  // i2 removed
             EXPECT_EQ(t.refs(t.items.get(), s.i4, "order"), Ids{s.o1});
             EXPECT_EQ(t.refs(t.orders.get(), s.o1, "items"), (Ids{s.i1, s.i4}));
         }},
        {"update of an inverse array clears the reference of the row it dropped",
         [](RecordsTest& t, Seed& s) {
             t.update<Customer>(t.customers, s.c1, [&](Customer& c) { setRefs(c.orders, {s.o2}); });
         },
         [](RecordsTest& t, const Seed& s) {
             EXPECT_EQ(t.refs(t.orders.get(), s.o1, "customer"), Ids{0});
             EXPECT_EQ(t.rows(t.orders.get()).size(), 3u);
         }},
        {"a null reference set by update and cleared again",
         [](RecordsTest& t, Seed& s) {
             t.update<Item>(t.items, s.i4, [&](Item& i) { i.order = s.o2; });
             EXPECT_EQ(t.refs(t.orders.get(), s.o2, "items"), (Ids{s.i3, s.i4}));
             t.update<Item>(t.items, s.i4, [&](Item& i) {
                 i.order = 0;
                 i.qty = 5;
             });
         },
         [](RecordsTest& t, const Seed& s) {
             EXPECT_EQ(t.refs(t.orders.get(), s.o2, "items"), Ids{s.i3});
             EXPECT_EQ(t.read(t.items, s.i4)->qty, 5);
         }},
        {"an update whose cascade removes a record its new form still lists",
         [](RecordsTest& t, Seed& s) {
             // i1 goes (o1 owns it), and i2 with it (i1 owns its spare), though kept in the list
             t.update<Order>(t.orders, s.o1, [&](Order& o) { setRefs(o.items, {s.i2}); });
         },
         [](RecordsTest& t, const Seed& s) {
             EXPECT_EQ(t.rows(t.items.get()), (Ids{s.i3, s.i4}));
             EXPECT_EQ(t.refs(t.orders.get(), s.o1, "items"), Ids{});
         }},
        {"an owner reference changed from X to Y removes X and points Y back",
         [](RecordsTest& t, Seed& s) {
             s.made["d3"] = t.insertDelivery(7003, 0);
             t.update<Order>(t.orders, s.o1, [&](Order& o) { o.delivery = s.made["d3"]; });
         },
         [](RecordsTest& t, const Seed& s) {
             EXPECT_EQ(t.rows(t.deliveries.get()), (Ids{s.d2, s.made.at("d3")}));
             EXPECT_EQ(t.refs(t.deliveries.get(), s.made.at("d3"), "order"), Ids{s.o1});
         }},
        {"remove drops the row from its referrers and its owned rows",
         [](RecordsTest& t, Seed& s) { t.db->removeRecord(t.orders.get(), s.o2); },
         [](RecordsTest& t, const Seed& s) {
             EXPECT_EQ(t.rows(t.orders.get()), (Ids{s.o1, s.o3}));
             EXPECT_EQ(t.refs(t.customers.get(), s.c1, "orders"), Ids{s.o1});
             EXPECT_EQ(t.rows(t.items.get()), (Ids{s.i1, s.i2, s.i4}));  // i3 went with o2
         }},
        {"owner removal cascades, and stops at a record another owner still refers to",
         [](RecordsTest& t, Seed& s) {
             t.db->removeRecord(t.orders.get(), s.o1);  // c1 keeps o2: only the back reference
             t.db->removeRecord(t.orders.get(), s.o3);  // c2 had only o3: removed with it
         },
         [](RecordsTest& t, const Seed& s) {
             EXPECT_EQ(t.rows(t.orders.get()), Ids{s.o2});
             EXPECT_EQ(t.rows(t.deliveries.get()), Ids{});
             EXPECT_EQ(t.rows(t.items.get()), (Ids{s.i3, s.i4}));
             EXPECT_EQ(t.rows(t.customers.get()), (Ids{s.c1, s.c3}));
             EXPECT_EQ(t.refs(t.customers.get(), s.c1, "orders"), Ids{s.o2});
         }},
        {"removing the referred side clears the reference and keeps the owner",
         [](RecordsTest& t, Seed& s) { t.db->removeRecord(t.deliveries.get(), s.d1); },
         [](RecordsTest& t, const Seed& s) {
             EXPECT_EQ(t.refs(t.orders.get(), s.o1, "delivery"), Ids{0});
             EXPECT_EQ(t.rows(t.orders.get()).size(), 3u);
         }},
        {"an array of back references grows by doubling and is appended in place between",
         [](RecordsTest& t, Seed& s) {
             oid_t c4 = t.insertCustomer("Dave", 40);
             s.made["c4"] = c4;
             // The record is exactly its parts: the empty array is its last, 4-aligned part.
             const uint32_t b = uint32_t((t.customers->fixedSize + 5 + 3) / 4 * 4);
             ASSERT_EQ(t.recordSize(c4), b);
             const uint32_t expected[7] = {b + 8, b + 8, b + 24, b + 24, b + 24, b + 24, b + 56};
             for (int k = 0; k < 7; k++) {
                 offs_t before = t.db->getPos(c4);
                 s.made["order" + std::to_string(k)] = t.insertOrder(300 + k, "", c4, 0, {});
                 EXPECT_EQ(t.recordSize(c4), expected[k]) << "back reference " << k + 1;
                 if (k == 1 || (k >= 3 && k <= 5)) {
                     EXPECT_EQ(t.db->getPos(c4), before) << "back reference " << k + 1;
                 }
             }
         },
         [](RecordsTest& t, const Seed& s) {
             Ids expected;
             for (int k = 0; k < 7; k++) expected.push_back(s.made.at("order" + std::to_string(k)));
             EXPECT_EQ(t.refs(t.customers.get(), s.made.at("c4"), "orders"), expected);
             EXPECT_STREQ(t.read(t.customers, s.made.at("c4"))->name, "Dave");
         }},
        {"remove all rows empties the table and its indexes; cascades run; ids are reused",
         [](RecordsTest& t, Seed& s) {
             const uint32_t idsBefore = t.db->getWorkingIdCount();
             t.db->removeAllRecords(t.orders.get());
             EXPECT_EQ(t.rows(t.orders.get()), Ids{});
             EXPECT_TRUE(tableCheck::indexesMatchScan(t.db.get(), t.orders.get()));
             oid_t again = t.insertOrder(900, "after", s.c3, 0, {});
             EXPECT_LT(again, idsBefore);  // a freed id, not a new one
             s.made["again"] = again;
         },
         [](RecordsTest& t, const Seed& s) {
             EXPECT_EQ(t.rows(t.orders.get()), Ids{s.made.at("again")});
             EXPECT_EQ(t.rows(t.deliveries.get()), Ids{});
             EXPECT_EQ(t.rows(t.items.get()), Ids{s.i4});
             EXPECT_EQ(t.rows(t.customers.get()),
                       Ids{s.c3});  // c1 and c2 went with their last orders
             EXPECT_EQ(t.refs(t.customers.get(), s.c3, "orders"), Ids{s.made.at("again")});
         }},
        {"a removal cascading into its own table",
         [](RecordsTest& t, Seed& s) { t.db->removeRecord(t.items.get(), s.i1); },
         [](RecordsTest& t, const Seed& s) {
             EXPECT_EQ(t.rows(t.items.get()), (Ids{s.i3, s.i4}));  // i2 went with i1
             EXPECT_EQ(t.refs(t.orders.get(), s.o1, "items"), Ids{});
         }},
        {"remove all rows of a table whose rows own each other",
         [](RecordsTest& t, Seed&) { t.db->removeAllRecords(t.items.get()); },
         [](RecordsTest& t, const Seed& s) {
             EXPECT_EQ(t.rows(t.items.get()), Ids{});
             EXPECT_EQ(t.refs(t.orders.get(), s.o1, "items"), Ids{});
             EXPECT_EQ(t.refs(t.orders.get(), s.o2, "items"), Ids{});
             EXPECT_EQ(t.rows(t.orders.get()).size(), 3u);
         }},
        {"remove all rows of the inverse side clears the references to them",
         [](RecordsTest& t, Seed&) { t.db->removeAllRecords(t.customers.get()); },
         [](RecordsTest& t, const Seed& s) {
             EXPECT_EQ(t.rows(t.customers.get()), Ids{});
             for (oid_t o : {s.o1, s.o2, s.o3})
                 EXPECT_EQ(t.refs(t.orders.get(), o, "customer"), Ids{0});
         }},
    };
}

// Each case on a database of its own: done and rolled back (everything as before), then done
// and committed, then checked again after a reopen.
TEST_F(RecordsTest, CasesKeepIndexesAndInverseReferences) {
    int n = 0;
    for (const RecordCase& c : recordCases()) {
        SCOPED_TRACE(c.name);
        closeDb();
        ASSERT_NO_FATAL_FAILURE(openDb(folder.folder() + "/case" + std::to_string(n++) + ".zek"));
        Seed s = seed();
        db->beginTransaction(dbDatabase::dbSharedLock);
        const Snapshot before = snapshot();
        db->commit();

        Seed undone = s;
        db->beginTransaction(dbDatabase::dbExclusiveLock);
        c.act(*this, undone);
        c.expect(*this, undone);
        verify(true);
        db->rollback();
        db->beginTransaction(dbDatabase::dbSharedLock);
        EXPECT_TRUE(snapshot() == before) << "the rollback left a change";
        verify(false);
        db->commit();

        db->beginTransaction(dbDatabase::dbExclusiveLock);
        c.act(*this, s);
        c.expect(*this, s);
        db->commit();
        verifyCommitted();

        const std::string path = file;
        closeDb();
        ASSERT_NO_FATAL_FAILURE(openDb(path));
        db->beginTransaction(dbDatabase::dbSharedLock);
        c.expect(*this, s);
        verify(false);
        db->commit();
    }
}

// The file cannot grow: every operation runs out of space at some step, depending on how much
// free space it is left. Whatever step that is, the rollback restores every row, index and
// inverse reference, and nothing of the operation's state is left behind.
TEST_F(RecordsTest, FailurePartWayIsRolledBackWhole) {
    const Seed s = seed();
    db->beginTransaction(dbDatabase::dbSharedLock);
    const Snapshot before = snapshot();
    db->commit();

    struct Operation {
        const char* name;
        std::function<void()> run;
    };
    const std::string longNote(300, 'n');
    const std::vector<Operation> operations = {
        {"insert", [&] { insertOrder(500, longNote.c_str(), s.c2, 0, {s.i4}); }},
        {"update",
         [&] {
             update<Order>(orders, s.o1, [&](Order& o) {
                 o.number = 601;
                 o.note = const_cast<char*>(longNote.c_str());
                 o.customer = s.c3;
                 setRefs(o.items, {s.i1, s.i4});
             });
         }},
        {"back references",
         [&] {
             for (int k = 0; k < 7; k++) insertOrder(700 + k, "", s.c3, 0, {});
         }},
        {"remove", [&] { db->removeRecord(orders.get(), s.o1); }},
        {"remove all", [&] { db->removeAllRecords(orders.get()); }},
    };

    db->fileSizeLimit = db->getHeader()->fileSize;
    for (const Operation& op : operations) {
        SCOPED_TRACE(op.name);
        int failures = 0, successes = 0;
        for (uint32_t budget : {0u, 16u, 48u, 96u, 160u, 320u, 640u, 1280u, 2560u, 4096u, 6144u,
                                8192u, 12288u, 16384u, 32768u, 65536u, 131072u}) {
            SCOPED_TRACE(budget);
            db->beginTransaction(dbDatabase::dbExclusiveLock);
            // Fill every free byte, then give back one run of `budget` bytes.
            std::vector<std::pair<offs_t, uint32_t>> chunks;
            testing::internal::CaptureStderr();
            for (uint32_t size : {65536u, 4096u, 256u, 16u}) {
                try {
                    while (true) chunks.push_back({db->allocateSpace(size), size});
                } catch (const dbException&) {
                }
            }
            std::sort(chunks.begin(), chunks.end());
            offs_t runStart = 0;
            for (size_t i = 0, start = 0; i < chunks.size() && budget != 0; i++) {
                if (i > start && chunks[i - 1].first + chunks[i - 1].second != chunks[i].first) {
                    start = i;
                }
                if (chunks[i].first + chunks[i].second - chunks[start].first >= budget) {
                    runStart = chunks[start].first;
                    break;
                }
            }
            if (budget != 0) {
                ASSERT_NE(runStart, 0u) << "no free run that long";
                db->deallocate(runStart, budget);
            }
            bool failed = false;
            try {
                op.run();
            } catch (const dbException& e) {
                failed = true;
                EXPECT_EQ(e.getErrCode(), dbOutOfMemoryError);
            }
            testing::internal::GetCapturedStderr();
            (failed ? failures : successes)++;
            EXPECT_EQ(db->updatedRecordId, 0u);
            EXPECT_TRUE(db->removalChain.empty());
            EXPECT_EQ(db->removingAll, nullptr);
            db->rollback();

            db->beginTransaction(dbDatabase::dbSharedLock);
            EXPECT_TRUE(snapshot() == before) << "the rollback left a change";
            verify(false);
            db->commit();
        }
        EXPECT_GT(failures, 2);  // the sweep crossed several failure points
        EXPECT_GT(successes, 0);
    }

    // The engine state is clean: a later update with key changes keeps everything right.
    db->fileSizeLimit = dbDatabase::defaultFileSizeLimit;
    db->beginTransaction(dbDatabase::dbExclusiveLock);
    update<Order>(orders, s.o1, [&](Order& o) {
        o.number = 777;
        o.customer = s.c2;
        setRefs(o.items, {s.i1});
    });
    db->commit();
    verifyCommitted();
    db->beginTransaction(dbDatabase::dbSharedLock);
    EXPECT_EQ(refs(customers.get(), s.c2, "orders"), (Ids{s.o3, s.o1}));
    EXPECT_EQ(rows(items.get()), (Ids{s.i1, s.i3, s.i4}));
    db->commit();
}

// Many rows out of a hash index at once, as the purge takes old sales out: a few codes make
// long chains of different lengths, more than are read side by side; whole runs, chain heads
// and chain ends go.
// In steps that end at once (the chains read beside the first are not read whole, and are
// read again by the next step), in short steps and in one step, the index equals a scan after
// the removes, before and after the commit.
TEST_F(RecordsTest, UnhashRowsTakesTheGoingRowsOutOfLongChains) {
    using Clock = std::chrono::steady_clock;
    struct Way {
        const char* name;
        Clock::duration step;
    };
    const Way ways[] = {{"steps that end at once", Clock::duration::zero()},
                        {"steps of 20 us", std::chrono::microseconds(20)},
                        {"one step", std::chrono::hours(1)}};
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        db->beginTransaction(dbDatabase::dbExclusiveLock);
        std::map<oid_t, int32_t> codes;  // the row's number, 1 to 3000
        for (int32_t n = 1; n <= 3000; n++) codes[insertDelivery(n % 40 < 30 ? n % 5 : n % 40, 0)] = n;
        db->commit();
        // Every row but one in three goes, and the first and last thousand whole.
        auto goes = [&](oid_t id) {
            const auto found = codes.find(id);
            if (found == codes.end()) return false;
            const int32_t n = found->second;
            return n <= 1000 || n > 2000 || n % 3 != 0;
        };
        std::vector<oid_t> going;
        for (const auto& [id, n] : codes) {
            if (goes(id)) going.push_back(id);
        }
        db->beginTransaction(dbDatabase::dbExclusiveLock);
        uint64_t position = 0;
        int steps = 1;
        while (!db->unhashRows(deliveries.get(), goes, position, Clock::now() + way.step)) steps++;
        if (way.step == Clock::duration::zero()) EXPECT_GT(steps, 1);
        for (oid_t id : going) db->removeRecord(deliveries.get(), id, true);
        verify(true);
        EXPECT_EQ(rows(deliveries.get()).size(), codes.size() - going.size());
        db->commit();
        verifyCommitted();
        db->beginTransaction(dbDatabase::dbExclusiveLock);
        db->removeAllRecords(deliveries.get());
        db->commit();
    }
}

// Rows of a table this database has not bound, or of a closed database, are refused before
// anything changes.
TEST_F(RecordsTest, UnboundTableIsRefused) {
    auto codeOf = [](const std::function<void()>& action) {
        try {
            action();
        } catch (const dbException& e) {
            return e.getErrCode();
        }
        return -1;
    };
    ScopedTable<Stranger> stranger{"RecordsTestStranger", describeDelivery};  // made after open
    Delivery d{};
    EXPECT_EQ(codeOf([&] { db->insertRecord(stranger.get(), nullptr, &d); }), 0);
    db->rollback();
    closeDb();
    dbDatabase closed;
    EXPECT_EQ(codeOf([&] { closed.insertRecord(deliveries.get(), nullptr, &d); }), 0);
}

}  // namespace

// A window that reads inside its caller's transaction asks whether the caller has changed
// something: reads and locks alone are no change; a commit or a rollback ends one.
TEST_F(RecordsTest, PendingChangesAreTheTransactionsUnendedWrites) {
    const Seed s = seed();
    EXPECT_FALSE(db->hasPendingChanges());
    db->beginTransaction(dbDatabase::dbExclusiveLock);
    snapshot();
    EXPECT_FALSE(db->hasPendingChanges()) << "an exclusive lock without a write";
    insertOrder(700, "pending", s.c2, 0, {});
    EXPECT_TRUE(db->hasPendingChanges());
    db->commit();
    EXPECT_FALSE(db->hasPendingChanges());
    insertOrder(701, "undone", s.c2, 0, {});
    EXPECT_TRUE(db->hasPendingChanges());
    db->rollback();
    EXPECT_FALSE(db->hasPendingChanges());
}
