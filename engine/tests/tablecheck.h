// Test helper (engine tests): checks of the tables of an open database against their rows.
//
// indexesMatchScan walks every hash index and T-tree of a table whole and asks each of them
// for every key the rows hold (and for one they do not): each must hold exactly the rows a
// scan of the row list finds, each row once, under its current key. inverseReferencesMatch
// checks that every reference through an inverse field is answered by the referenced row.
// imageConsistent runs the whole-file check on the working or the committed state. All of
// them only read, inside the caller's transaction.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "check.h"
#include "database.h"
#include "descriptor.h"
#include "hashtab.h"
#include "indexsearch.h"
#include "ttree.h"

namespace tableCheck {

using dbFormat::oid_t;

class Collect : public dbSearchSink {
  public:
    bool add(oid_t oid) override {
        rows.push_back(oid);
        return true;
    }
    std::vector<oid_t> rows;
};

inline std::vector<oid_t> sorted(std::vector<oid_t> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// The descriptor of record class T in storage whose address is known before it is built, so
// that test tables can refer to each other (dbTableOf<T> returns get()). A ScopedTable builds
// it for one test: it is on the global chain, and so bound by every open, only meanwhile.
template <class T>
struct TableSlot {
    alignas(dbTableDescriptor) static inline unsigned char storage[sizeof(dbTableDescriptor)];
    static dbTableDescriptor* get() { return reinterpret_cast<dbTableDescriptor*>(storage); }
};

template <class T>
class ScopedTable {
  public:
    ScopedTable(const char* name, dbDescribeFunc describe, dbDatabase* database = nullptr) {
        new (TableSlot<T>::storage) dbTableDescriptor(name, database, sizeof(T), describe);
    }
    ~ScopedTable() { TableSlot<T>::get()->~dbTableDescriptor(); }
    ScopedTable(const ScopedTable&) = delete;
    ScopedTable& operator=(const ScopedTable&) = delete;
    dbTableDescriptor* get() const { return TableSlot<T>::get(); }
    dbTableDescriptor* operator->() const { return get(); }
};

// The rows of the table's list, in list order.
inline std::vector<oid_t> rowsOf(dbDatabase* db, const dbTableDescriptor* t) {
    std::vector<oid_t> rows;
    auto* stored = reinterpret_cast<const dbFormat::dbStoredTable*>(db->getRecord(t->tableId));
    for (oid_t id = stored->firstRow; id != 0 && rows.size() <= stored->nRows;) {
        rows.push_back(id);
        id = reinterpret_cast<const dbFormat::dbRecordHeader*>(db->getRecord(id))->next;
    }
    return rows;
}

// The bytes an index keys the row by: a string's text without its zero, else the stored value.
inline std::string keyOf(dbDatabase* db, oid_t row, const dbFieldDescriptor* f) {
    const char* rec = db->getRecord(row);
    if (f->type == dbFormat::tpString) {
        dbFormat::dbVarying v;
        std::memcpy(&v, rec + f->storedOffset, sizeof v);
        return v.size == 0 ? std::string() : std::string(rec + v.offs, v.size - 1);
    }
    return std::string(rec + f->storedOffset, size_t(f->storedSize));
}

inline dbIndexSearch searchFor(dbDatabase* db, const dbFieldDescriptor* f, const std::string& key,
                               dbSearchSink* sink) {
    dbIndexSearch s;
    s.db = db;
    s.cursor = sink;
    s.firstKey = s.lastKey = key.c_str();  // a string key is its text; others their bytes
    s.type = f->type;
    s.sizeofType = f->storedSize;
    s.comparator = f->comparator;
    s.offs = f->storedOffset;
    return s;
}

inline ::testing::AssertionResult indexesMatchScan(dbDatabase* db, const dbTableDescriptor* t) {
    const std::vector<oid_t> rows = sorted(rowsOf(db, t));
    const std::set<oid_t> rowSet(rows.begin(), rows.end());
    auto fail = [&](const dbFieldDescriptor* f, const std::string& what) {
        return ::testing::AssertionFailure() << t->name << "." << f->pathName << ": " << what;
    };
    for (const dbFieldDescriptor* f = t->hashedFields; f != nullptr; f = f->nextHashed) {
        if (f->hashTable == 0) return fail(f, "no hash index");
        // Every item of every bucket: a row of the table, under the hash of its current key.
        auto* h = reinterpret_cast<const dbHashHeader*>(db->get(f->hashTable));
        std::vector<oid_t> items;
        for (uint32_t b = 0; b < h->size; b++) {
            oid_t item = reinterpret_cast<const oid_t*>(
                db->get(h->page + b / dbHashBucketsPerPage))[b % dbHashBucketsPerPage];
            for (size_t guard = 0; item != 0; guard++) {
                if (guard > rows.size() || item >= db->getWorkingIdCount() ||
                    (db->getPos(item) & dbFormat::kindMask) != dbFormat::kindHashItem) {
                    return fail(f, "bucket chain broken");
                }
                auto* it = reinterpret_cast<const dbHashItem*>(db->get(item));
                if (rowSet.count(it->record) == 0) {
                    return fail(f, "holds " + std::to_string(it->record) + ", not a row");
                }
                std::string key = keyOf(db, it->record, f);
                uint32_t code = hashBytes(key.data(), key.size());
                if (it->hash != code || code % h->size != b) {
                    return fail(f, "row " + std::to_string(it->record) + " under a stale key");
                }
                items.push_back(it->record);
                item = it->next;
            }
        }
        if (sorted(items) != rows) return fail(f, "does not hold every row exactly once");
    }
    for (const dbFieldDescriptor* f = t->treeIndexedFields; f != nullptr; f = f->nextTreeIndexed) {
        if (f->tTree == 0) return fail(f, "no T-tree");
        dbTtreeCheckReport shape =
            tTreeCheck(db, f->tTree, f->type, f->storedSize, f->comparator, f->storedOffset);
        if (!shape.ok) return fail(f, shape.problems.empty() ? "bad shape" : shape.problems[0]);
        Collect all;
        tTreeTraverseForward(db, f->tTree, &all);
        if (sorted(all.rows) != rows) return fail(f, "does not hold every row exactly once");
    }
    // Each key the rows hold, and one they do not, finds exactly its rows.
    auto check = [&](const dbFieldDescriptor* f, bool hash) -> ::testing::AssertionResult {
        std::map<std::string, std::vector<oid_t>> byKey;
        for (oid_t r : rows) byKey[keyOf(db, r, f)].push_back(r);
        // A bool key is only 0 or 1: there is no absent one to ask for.
        if (f->type != dbFormat::tpBool) {
            std::string absent = f->type == dbFormat::tpString
                                     ? "no such key"
                                     : std::string(size_t(f->storedSize), '\x5b');
            if (byKey.count(absent) == 0) byKey[absent];
        }
        for (auto& [key, expected] : byKey) {
            Collect found;
            dbIndexSearch s = searchFor(db, f, key, &found);
            if (hash) {
                hashIndexFind(db, f->hashTable, s);
            } else {
                tTreeFind(db, f->tTree, s);
            }
            if (sorted(found.rows) != sorted(expected)) {
                return fail(f, std::string(hash ? "hash" : "T-tree") + " search of a key finds " +
                                   std::to_string(found.rows.size()) + " rows, the scan " +
                                   std::to_string(expected.size()));
            }
        }
        return ::testing::AssertionSuccess();
    };
    for (const dbFieldDescriptor* f = t->hashedFields; f != nullptr; f = f->nextHashed) {
        if (auto r = check(f, true); !r) return r;
    }
    for (const dbFieldDescriptor* f = t->treeIndexedFields; f != nullptr; f = f->nextTreeIndexed) {
        if (auto r = check(f, false); !r) return r;
    }
    return ::testing::AssertionSuccess();
}

// The ids a row holds in a reference or array-of-references field.
inline std::vector<oid_t> referencesOf(dbDatabase* db, oid_t row, const dbFieldDescriptor* f) {
    const char* rec = db->getRecord(row);
    std::vector<oid_t> ids;
    if (f->type == dbFormat::tpReference) {
        oid_t id;
        std::memcpy(&id, rec + f->storedOffset, 4);
        ids.push_back(id);
    } else {
        dbFormat::dbVarying v;
        std::memcpy(&v, rec + f->storedOffset, sizeof v);
        ids.resize(v.size);
        if (v.size != 0) std::memcpy(ids.data(), rec + v.offs, size_t(v.size) * 4);
    }
    return ids;
}

inline ::testing::AssertionResult inverseReferencesMatch(
    dbDatabase* db, const std::vector<dbTableDescriptor*>& tables) {
    std::map<const dbTableDescriptor*, std::set<oid_t>> rowsByTable;
    for (dbTableDescriptor* t : tables) {
        std::vector<oid_t> rows = rowsOf(db, t);
        rowsByTable[t] = std::set<oid_t>(rows.begin(), rows.end());
    }
    for (dbTableDescriptor* t : tables) {
        for (oid_t r : rowsByTable[t]) {
            for (const dbFieldDescriptor* f = t->inverseFields; f != nullptr; f = f->nextInverse) {
                const dbFieldDescriptor* g = f->inverseField;
                if (g == nullptr) {
                    return ::testing::AssertionFailure()
                           << t->name << "." << f->pathName << " has no inverse field";
                }
                for (oid_t x : referencesOf(db, r, f)) {
                    if (x == 0) continue;
                    std::ostringstream where;
                    where << t->name << " " << r << "." << f->pathName << " -> " << x << ": ";
                    if (rowsByTable[g->ownerTable].count(x) == 0) {
                        return ::testing::AssertionFailure()
                               << where.str() << "not a row of " << g->ownerTable->name;
                    }
                    std::vector<oid_t> back = referencesOf(db, x, g);
                    if (std::count(back.begin(), back.end(), r) != 1) {
                        return ::testing::AssertionFailure()
                               << where.str() << g->pathName << " does not point back once";
                    }
                }
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// The whole-file check of the working state (inside a write transaction) or the committed one.
inline ::testing::AssertionResult imageConsistent(dbDatabase* db, bool working) {
    const dbFormat::dbFileHeader* h = db->getHeader();
    dbCheckReport report = dbCheckImage(reinterpret_cast<const uint8_t*>(db->getBase()),
                                        h->fileSize, working ? 1 - h->currentRoot : -1);
    if (report.ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << report.problemCount
           << " problems, first: " << (report.problems.empty() ? "" : report.problems[0]);
}

}  // namespace tableCheck
