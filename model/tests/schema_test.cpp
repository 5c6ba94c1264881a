// The shop's stored schema (model tests): a new database, opened with every table of the model
// registered, holds exactly the 43 shop tables besides the Metatable, and each table's stored
// description (read back from the file) matches expected_schema column by column: the name,
// type code, stored offset and size of every entry, its hash and T-tree indexes, the table it
// refers to and its inverse field. The entries the engine adds for the parts of a column
// follow from the column: a date is a structure whose real8 "stamp" carries its index, an array
// of references has an element "[]" referring to the target table, a byte array an int1 element
// "[]"; a string has no stored parts. Offsets follow the record layout: each column at its
// alignment after the 12-byte record header.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../../engine/tests/testutil.h"
#include "expected_schema.h"
#include "model.h"
#include "stored_schema.h"
#include "zenka.h"

using korvelTest::TempDbFolder;

namespace {

using expectedSchema::Column;
using expectedSchema::Kind;

// One entry of a table description as the expected columns make it.
struct Entry {
    std::string name;
    int32_t type;
    uint32_t offset;
    uint32_t size;
    std::string tableName;
    std::string inverse;
    bool hashed;
    bool tTree;
};

struct Shape {
    int32_t type;
    uint32_t size;
    uint32_t alignment;
};

Shape shapeOf(Kind kind) {
    using namespace dbFormat;
    switch (kind) {
        case Kind::boolean:
            return {tpBool, 1, 1};
        case Kind::int1:
            return {tpInt1, 1, 1};
        case Kind::int2:
            return {tpInt2, 2, 2};
        case Kind::int4:
            return {tpInt4, 4, 4};
        case Kind::real4:
            return {tpReal4, 4, 4};
        case Kind::real8:
            return {tpReal8, 8, 8};
        case Kind::string:
            return {tpString, 8, 4};
        case Kind::date:
            return {tpStructure, 8, 8};
        case Kind::reference:
            return {tpReference, 4, 4};
        case Kind::refArray:
            return {tpArray, 8, 4};
        case Kind::bytes:
            return {tpArray, 8, 4};
    }
    return {};
}

uint32_t alignUp(uint32_t n, uint32_t a) { return (n + a - 1) / a * a; }

// The stored entries of a table whose top-level columns are `columns`, and its fixed size.
std::vector<Entry> expectedEntries(const std::vector<Column>& columns, uint32_t& fixedSize) {
    using namespace dbFormat;
    std::vector<Entry> entries;
    uint32_t end = sizeof(dbRecordHeader);
    for (const Column& c : columns) {
        const Shape s = shapeOf(c.kind);
        const uint32_t offset = alignUp(end, s.alignment);
        end = offset + s.size;
        const bool hashed = (c.flags & expectedSchema::hashed) != 0;
        const bool tTree = (c.flags & expectedSchema::tTree) != 0;
        const std::string target = c.kind == Kind::reference ? c.target : "";
        if (c.kind == Kind::date) {
            entries.push_back({c.name, s.type, offset, s.size, "", "", false, false});
            entries.push_back({c.name + ".stamp", tpReal8, offset, 8, "", "", hashed, tTree});
            continue;
        }
        entries.push_back({c.name, s.type, offset, s.size, target, c.inverse, hashed, tTree});
        if (c.kind == Kind::refArray) {
            entries.push_back({c.name + "[]", tpReference, 0, 4, c.target, "", false, false});
        } else if (c.kind == Kind::bytes) {
            entries.push_back({c.name + "[]", tpInt1, 0, 1, "", "", false, false});
        }
    }
    fixedSize = end;
    return entries;
}

template <class T, class Name>
std::vector<std::string> namesOf(const std::vector<T>& items, Name name) {
    std::vector<std::string> names;
    for (const T& item : items) names.push_back(name(item));
    return names;
}

std::string joined(const std::vector<std::string>& names) {
    std::ostringstream out;
    for (size_t i = 0; i < names.size(); i++) out << (i ? " " : "") << names[i];
    return out.str();
}

// The registered descriptor of the table named name, or null.
dbTableDescriptor* registeredTable(const std::string& name) {
    for (dbTableDescriptor* t = dbTableDescriptor::getChain(); t != nullptr; t = t->next) {
        if (name == t->name) return t;
    }
    return nullptr;
}

class StoredSchema : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(db.open(folder.dbName(), folder.file().c_str()));
        ASSERT_TRUE(db.beginTransaction(dbDatabase::dbSharedLock));
    }
    void TearDown() override {
        if (db.isOpen()) {
            db.commit();
            db.close();
        }
    }

    TempDbFolder folder;
    zenkaDatabase db;
};

}  // namespace

// The expected table itself: 43 tables, each with as many columns as the list of all tables
// gives it, no name twice. A failure here is a slip in expected_schema, not in the model.
TEST(ExpectedSchema, ListsEveryTableWithItsColumnCount) {
    const auto& tables = expectedSchema::tables();
    EXPECT_EQ(tables.size(), 43u);
    std::set<std::string> tableNames;
    for (const auto& t : tables) {
        EXPECT_TRUE(tableNames.insert(t.name).second) << t.name << " listed twice";
        EXPECT_EQ(t.columns.size(), size_t(t.storedColumns)) << t.name;
        std::set<std::string> columnNames;
        for (const auto& c : t.columns) {
            EXPECT_TRUE(columnNames.insert(c.name).second) << t.name << "." << c.name;
            const bool refers = c.kind == Kind::reference || c.kind == Kind::refArray;
            EXPECT_EQ(refers, !c.target.empty()) << t.name << "." << c.name;
        }
    }
    // Every referenced table is one of the 43.
    for (const auto& t : tables) {
        for (const auto& c : t.columns) {
            if (!c.target.empty()) {
                EXPECT_TRUE(tableNames.count(c.target)) << t.name << "." << c.name;
            }
        }
    }
}

// The Metatable describes itself and lists exactly the shop's tables: no table missing, none
// extra, none twice.
TEST_F(StoredSchema, HoldsExactlyTheShopsTablesBesideTheMetatable) {
    const storedSchema::Table meta = storedSchema::readMetatable(&db);
    EXPECT_EQ(meta.name, "Metatable");
    EXPECT_EQ(meta.nColumns, dbFormat::metatableColumns);
    EXPECT_EQ(meta.nRows, 43u) << "stored tables counted by the Metatable";

    const std::vector<storedSchema::Table> stored = storedSchema::readUserTables(&db);
    EXPECT_EQ(stored.size(), 43u) << "description records on the Metatable's row chain";

    std::vector<std::string> storedNames =
        namesOf(stored, [](const storedSchema::Table& t) { return t.name; });
    std::vector<std::string> expectedNames =
        namesOf(expectedSchema::tables(), [](const expectedSchema::Table& t) { return t.name; });
    std::sort(storedNames.begin(), storedNames.end());
    std::sort(expectedNames.begin(), expectedNames.end());
    EXPECT_EQ(std::adjacent_find(storedNames.begin(), storedNames.end()), storedNames.end())
        << "a table stored twice: " << joined(storedNames);
    std::vector<std::string> missing, extra;
    std::set_difference(expectedNames.begin(), expectedNames.end(), storedNames.begin(),
                        storedNames.end(), std::back_inserter(missing));
    std::set_difference(storedNames.begin(), storedNames.end(), expectedNames.begin(),
                        expectedNames.end(), std::back_inserter(extra));
    EXPECT_TRUE(missing.empty()) << "tables not stored: " << joined(missing);
    EXPECT_TRUE(extra.empty()) << "tables stored that the shop does not have: " << joined(extra);
    for (const auto& t : stored) EXPECT_EQ(t.nRows, 0u) << t.name << " rows in a new database";
}

// Every table column by column: the stored entries in order, each with its type, offset,
// size, index, referenced table and inverse, and the table's column count and fixed size.
TEST_F(StoredSchema, EveryTableIsStoredColumnByColumnAsTheShopDefinesIt) {
    std::map<std::string, storedSchema::Table> stored;
    for (auto& t : storedSchema::readUserTables(&db)) stored[t.name] = t;

    size_t tablesCompared = 0, columnsCompared = 0, entriesCompared = 0;
    for (const expectedSchema::Table& want : expectedSchema::tables()) {
        auto found = stored.find(want.name);
        if (found == stored.end()) {
            ADD_FAILURE() << want.name << ": not stored";
            continue;
        }
        const storedSchema::Table& have = found->second;
        tablesCompared++;
        columnsCompared += want.columns.size();

        EXPECT_EQ(have.nColumns, uint32_t(want.storedColumns)) << want.name << ": stored columns";

        uint32_t fixedSize = 0;
        const std::vector<Entry> entries = expectedEntries(want.columns, fixedSize);
        const auto wantNames = namesOf(entries, [](const Entry& e) { return e.name; });
        const auto haveNames =
            namesOf(have.fields, [](const storedSchema::Field& f) { return f.name; });
        if (wantNames != haveNames) {
            size_t i = 0;
            while (i < wantNames.size() && i < haveNames.size() && wantNames[i] == haveNames[i]) {
                i++;
            }
            ADD_FAILURE() << want.name << ": stored entries differ from entry " << i + 1 << " ("
                          << (i < wantNames.size() ? wantNames[i] : "none") << " expected, "
                          << (i < haveNames.size() ? haveNames[i] : "none") << " stored)"
                          << "\n  expected: " << joined(wantNames)
                          << "\n  stored:   " << joined(haveNames);
        } else {
            EXPECT_EQ(have.fixedSize, fixedSize) << want.name << ": fixed part of a record";
        }

        // Each expected entry against the stored one of the same name, wherever it stands, so
        // that a type or index fault is named even when the order is wrong too.
        for (size_t i = 0; i < entries.size(); i++) {
            const Entry& e = entries[i];
            const std::string where = want.name + "." + e.name;
            const storedSchema::Field* f = have.find(e.name);
            if (f == nullptr) {
                ADD_FAILURE() << where << ": not stored";
                continue;
            }
            entriesCompared++;
            EXPECT_EQ(f->type, e.type) << where << ": type code";
            if (wantNames == haveNames) {
                EXPECT_EQ(f->offset, e.offset) << where << ": stored offset";
            }
            EXPECT_EQ(f->size, e.size) << where << ": stored size";
            EXPECT_EQ(f->tableName, e.tableName) << where << ": referenced table";
            EXPECT_EQ(f->inverse, e.inverse) << where << ": inverse field";
            EXPECT_EQ(f->hashTable != 0, e.hashed) << where << ": hash index";
            EXPECT_EQ(f->tTree != 0, e.tTree) << where << ": T-tree index";
        }
    }
    EXPECT_EQ(tablesCompared, 43u);
    EXPECT_EQ(columnsCompared, 506u);
    RecordProperty("tables", int(tablesCompared));
    RecordProperty("columns", int(columnsCompared));
    RecordProperty("entries", int(entriesCompared));
    std::printf("compared %zu tables, %zu columns, %zu stored entries\n", tablesCompared,
                columnsCompared, entriesCompared);
}

// The owner flag is not stored: it is checked on the registered descriptors, together with
// the index bits each top-level column was described with.
TEST_F(StoredSchema, OnlyTheSalesDeliveryOwnsTheRecordItRefersTo) {
    for (const expectedSchema::Table& want : expectedSchema::tables()) {
        dbTableDescriptor* table = registeredTable(want.name);
        if (table == nullptr) {
            ADD_FAILURE() << want.name << ": not registered";
            continue;
        }
        EXPECT_EQ(table->getDatabase(), &db) << want.name << ": bound to the open database";
        std::map<std::string, dbFieldDescriptor*> columns;
        dbFieldDescriptor* c = table->columns;
        do {
            if (!c->isMethod()) columns[c->name] = c;
            c = c->next;
        } while (c != table->columns);
        for (const Column& col : want.columns) {
            auto it = columns.find(col.name);
            if (it == columns.end()) {
                ADD_FAILURE() << want.name << "." << col.name << ": not described";
                continue;
            }
            const int bits = dbHashed | dbIndexed | dbOwner;
            EXPECT_EQ(it->second->indexFlags & bits, col.flags)
                << want.name << "." << col.name << ": index flags (1 hashed, 2 T-tree, 8 owner)";
        }
    }
}
