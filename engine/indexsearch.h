// dbIndexSearch: one request to an index (hash index or T-tree), and dbSearchSink, the receiver
// of the rows an index finds.
//
// The select driver fills a dbIndexSearch from a comparison on an indexed field and hands it
// to hashIndexFind or tTreeFind; the index walks its entries and passes every matching row to
// the sink. The cursor is the usual sink; tests and internal walks use small sinks of their
// own. A row is passed only when it matches the bounds and, when the search has a condition,
// the sink says the condition holds on it.
//
// Keys: a key of a string field is the address of a zero-terminated text; a key of a raw
// binary field is the address of its bytes; any other key is the address of a value. By
// default a key is in the field's own stored form (keyType -1: type and sizeofType). A caller
// whose key has another width or kind (an int8 query parameter for an int4 field, a real8
// for a real4 field, a raw key of another length) says so in keyType/keySize; the index then
// converts the key itself, and a key the field cannot hold exactly (300 for an int1 field,
// 0.1 for a real4 field, 2.5 for an integer field) matches no row, as a scan would find none.
// As a range bound such a key counts by its value (tTreeFind): on an int1 field, <= 300 holds
// every row and >= 2.5 starts at 3.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fileformat.h"

class dbDatabase;
class dbExprNode;

// Receives the rows an index search finds, in the order the index delivers them.
class dbSearchSink {
  public:
    virtual ~dbSearchSink() = default;
    // Takes one row; returns false to stop the search (a cursor whose limit is reached).
    virtual bool add(dbFormat::oid_t oid) = 0;
    // Whether the search's extra condition holds on the row; called only for a search with a
    // condition. The cursor evaluates it with its own table and parameters. A sink that cannot
    // evaluate conditions must never be given one: the default is an engine assertion.
    virtual bool conditionHolds(const dbExprNode* condition, dbFormat::oid_t oid);
};

struct dbIndexSearch {
    dbDatabase* db = nullptr;
    const dbExprNode* condition = nullptr;  // extra test for every found row; null = none
    dbSearchSink* cursor = nullptr;         // receives the rows
    const void* firstKey = nullptr;         // lower bound, or the key of an exact search
    int32_t firstKeyInclusive = 1;
    const void* lastKey = nullptr;          // upper bound; null = unbounded
    int32_t lastKeyInclusive = 1;
    int32_t type = dbFormat::tpUnknown;     // stored type of the indexed field
    int32_t sizeofType = 0;                 // stored size of the indexed field
    int (*comparator)(const void* a, const void* b, size_t size) = nullptr;
    int32_t offs = 0;                       // offset of the field in the stored row
    uint32_t probes = 0;                    // entries examined (statistics)
    // Kind and width of the values at firstKey/lastKey when they are not in the field's own
    // stored form (see above); -1: they are.
    int32_t keyType = -1;
    int32_t keySize = 0;  // raw binary keys: bytes at the key address; others: ignored
};

// Converts a key of kind keyType (keySize bytes for a raw key) to the stored form of a field of
// fieldType/fieldSize, written to out (fieldSize bytes; strings are not converted). Returns
// false when the field cannot hold the key's value exactly: an integer out of the field's
// range, a real with a fraction for an integer field, a real that a real4 does not hold
// exactly, a NaN, a raw key of another length, or kinds that do not compare (a text for a
// number). keyType -1 means the key is already in the field's form and is copied.
bool dbConvertSearchKey(int keyType, const void* key, int keySize, int fieldType, int fieldSize,
                        void* out);
