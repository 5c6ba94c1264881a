// The hash index of a field: a chained hash table from the field's value to the rows that hold
// it, kept entirely in database objects so that transactions version it like the records.
//
// Stored form (part of the file format):
//
//   header (kind 4, 12 bytes)   0 size  buckets, 2^k - 1, at least 16,383
//                               4 used  fill count that drives growth (below)
//                               8 page  first of (size + 1) / 1024 consecutive bucket-page ids
//   bucket page (kind 1, 4096)  1024 words: id of the first item of each bucket, 0 = empty;
//                               bucket b is word b % 1024 of page `page + b / 1024`. A table's
//                               pages are made as one page-aligned run cut into consecutive ids
//   item (kind 5, 12 bytes)     0 next  next item of the chain, 0 = end
//                               4 record the row
//                               8 hash  full hash code of the row's key
//
// The hash code runs h = h * 31 + byte (bytes unsigned, modulo 2^32) over the key: a string's
// stored bytes without its zero, any other field's stored bytes. A key lives in bucket
// hash % size; a new item goes to the head of its chain.
//
// Growth: an insert into a table with more rows than buckets grows the table when
// used * 2 / 3 > size. used is raised by 2 when an insert fills an empty bucket and lowered by
// 1 when a removal empties one; a growth doubles the buckets (2^(k+1) - 1), moves every item
// into the new run in one pass (each chain comes out reversed) and sets used to twice the
// number of non-empty buckets, the measure inserts keep. The growth is done whole inside that insert: the header holds
// no place for an old page run or a rehash position, and every reader of the file expects
// every item in bucket hash % size, so the work cannot be spread without changing the format.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "fileformat.h"
#include "indexsearch.h"

class dbDatabase;

struct dbHashHeader {
    uint32_t size;
    uint32_t used;
    dbFormat::oid_t page;
};
static_assert(sizeof(dbHashHeader) == 12);

struct dbHashItem {
    dbFormat::oid_t next;
    dbFormat::oid_t record;
    uint32_t hash;
};
static_assert(sizeof(dbHashItem) == 12);

constexpr uint32_t dbHashMinSize = 16383;
constexpr uint32_t dbHashBucketsPerPage = dbFormat::pageSize / sizeof(dbFormat::oid_t);  // 1024

// h = h * 31 + byte over n bytes.
uint32_t hashBytes(const void* bytes, size_t n);

// A new, empty index sized for initialRows rows: 16,383 buckets, doubled (2^k - 1) while the
// size does not exceed initialRows. Returns the header's id.
dbFormat::oid_t hashIndexCreate(dbDatabase* db, uint32_t initialRows);

// Adds row's current key (field of type/size at offset in the stored row). nRows is the
// table's row count, which decides whether the index may grow.
void hashIndexInsert(dbDatabase* db, dbFormat::oid_t hashId, dbFormat::oid_t row, int type,
                     int size, int offset, uint32_t nRows);

// Removes row's entry; its stored key must be the one it was inserted with. A row that is not
// in its bucket's chain is an engine assertion.
void hashIndexRemove(dbDatabase* db, dbFormat::oid_t hashId, dbFormat::oid_t row, int type,
                     int size, int offset);

// Passes to search.cursor every row whose field equals search.firstKey (the search's type,
// sizeofType and offs describe the field; keyType/keySize the key when it is not in the
// field's form) and on which search.condition, when given, holds; chain order. A key the field
// cannot hold, or a NaN, finds nothing; a real zero finds both +0 and -0. Returns false when
// the sink stopped the search.
bool hashIndexFind(dbDatabase* db, dbFormat::oid_t hashId, dbIndexSearch& search);

// Frees every item; the buckets stay, empty, and used becomes 0.
void hashIndexClear(dbDatabase* db, dbFormat::oid_t hashId);

// Frees the items, the bucket pages and the header.
void hashIndexDrop(dbDatabase* db, dbFormat::oid_t hashId);

// Takes out of the buckets from first on (at most count of them) the items of every row that
// going(row) names, in one walk of each chain, until about deadline (a bucket at least);
// returns how many buckets it walked. For removing many rows at once (see
// dbDatabase::unhashRows): a chain holds its oldest rows last, so taking old rows out one by
// one walks the rest of the chain again for each of them. The chains are read side by side (a
// chain is one read of memory after the other; several keep several reads under way).
uint32_t hashIndexRemoveFromBuckets(dbDatabase* db, dbFormat::oid_t hashId, uint32_t first, uint32_t count,
                                    std::chrono::steady_clock::time_point deadline,
                                    const std::function<bool(dbFormat::oid_t)>& going);
// The number of buckets of the index.
uint32_t hashIndexBuckets(dbDatabase* db, dbFormat::oid_t hashId);
