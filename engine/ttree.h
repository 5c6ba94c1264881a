// The T-tree index: the ordered index of a field marked dbIndexed, kept in the database file.
//
// A T-tree is a height-balanced (AVL) binary tree whose nodes each hold up to 125 ids of rows,
// sorted by the field's value. The tree stores ids only; every key is read from its row in the
// mapped file at the field's offset, so a row must leave the tree (tTreeRemove) before its key
// changes and enter it again afterwards. The root object and the nodes are internal objects of
// the file and every change goes to the transaction's writable copy, so a rollback undoes it.
//
// Stored objects (part of the file format, DO NOT CHANGE):
//
//   root (kind 2, 4 bytes): the id of the root node, 0 = empty tree. Its id is the field's
//   tTree column in the table's stored description.
//
//   node (kind 3, 512 bytes):
//   OFFSET SIZE FIELD
//   0      4    left     left subtree: every key <= this node's first key; 0 = none
//   4      4    right    right subtree: every key >= this node's last key; 0 = none
//   8      1    balance  height of right subtree minus height of left: -1, 0 or +1 (signed)
//   9      1    (padding)
//   10     2    nItems   ids in use, 1..125 (signed 16-bit)
//   12     500  items    125 row ids in ascending key order
//
// Key order by the field's stored type: bool as an unsigned byte, int1..int8 signed, reals
// numerically (a NaN after every number and equal to another NaN, so that rows holding one
// stay in a fixed place and can be removed again), string byte-wise (strcmp: unsigned bytes,
// case-sensitive, so "B" sorts before "a"), reference as an unsigned 32-bit id, raw binary by
// the field's comparator over its stored size. Rows with equal keys keep no particular order.
//
// Searches follow the comparison a scan would make: a key of another kind or width than the
// field (dbIndexSearch::keyType) is compared by its value, never after being cut to the
// field's width, and a NaN matches nothing, so a row holding NaN is in no range and a NaN
// bound selects no row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "descriptor.h"
#include "fileformat.h"
#include "indexsearch.h"

class dbDatabase;
class dbExprNode;

constexpr int dbTtreePageSize = 125;  // row ids per node

struct dbTtreeNode {
    dbFormat::oid_t left;
    dbFormat::oid_t right;
    int8_t balance;
    uint8_t padding;
    int16_t nItems;
    dbFormat::oid_t items[dbTtreePageSize];
};
static_assert(sizeof(dbTtreeNode) == 512);
static_assert(sizeof(dbTtreeNode) == dbFormat::internalObjectSize[dbFormat::kindTtreeNode]);

// A new, empty tree: a root object holding 0. Inside a write transaction.
dbFormat::oid_t tTreeCreate(dbDatabase* db);

// Adds row rowId under its current key (the field of type/size at offs in its stored row; for
// a string field the text its span names). comparator is used for raw binary fields only.
void tTreeInsert(dbDatabase* db, dbFormat::oid_t treeId, dbFormat::oid_t rowId, int type,
                 int sizeofType, dbComparator comparator, int offs);

// Removes row rowId, found under its current key. A row the tree does not hold is an engine
// assertion (dbException code 0).
void tTreeRemove(dbDatabase* db, dbFormat::oid_t treeId, dbFormat::oid_t rowId, int type,
                 int sizeofType, dbComparator comparator, int offs);

// Passes to search.cursor, in ascending key order, every row whose key lies within the
// search's bounds (and on which the search's condition holds, when it has one); a null bound
// leaves that side open. search.type, sizeofType, comparator and offs describe the field;
// keyType/keySize the keys when they are not in the field's form. Counts the nodes it
// examines in search.probes. Returns false when the sink stopped the search.
bool tTreeFind(dbDatabase* db, dbFormat::oid_t treeId, dbIndexSearch& search);

// Pass every row in ascending (forward) or descending (backward) key order, only those on
// which condition holds when one is given. Return false when the sink stopped the walk.
bool tTreeTraverseForward(dbDatabase* db, dbFormat::oid_t treeId, dbSearchSink* sink,
                          const dbExprNode* condition = nullptr);
bool tTreeTraverseBackward(dbDatabase* db, dbFormat::oid_t treeId, dbSearchSink* sink,
                           const dbExprNode* condition = nullptr);

// Frees every node and sets the root to 0.
void tTreeClear(dbDatabase* db, dbFormat::oid_t treeId);
// Clears the tree and frees its root object.
void tTreeDrop(dbDatabase* db, dbFormat::oid_t treeId);

// Whether a field of the stored type has a key order (may carry a T-tree), and two keys of
// such a field compared as the tree orders them (a key as a row stores it: the text of a string
// field, else the field's bytes). comparator is used for raw binary fields only (null: bytes).
bool tTreeOrdersType(int type);
int tTreeCompareKeys(int type, int sizeofType, dbComparator comparator, const char* a, const char* b);

// What tTreeCheck found.
struct dbTtreeCheckReport {
    bool ok = true;
    std::vector<std::string> problems;  // the first few, described
    uint64_t nodes = 0;
    uint64_t items = 0;
    int height = 0;
};

// Walks the tree of the current (working, inside a transaction) state and checks its shape:
// every node id names a node object and is reached once; 1..125 items per node, each a live
// record, reached once in the whole tree; keys ascending inside a node, every key of a left
// subtree <= the node's first key and every key of a right subtree >= its last; balance equal
// to the difference of the subtrees' heights and within -1..+1. Reads only.
dbTtreeCheckReport tTreeCheck(dbDatabase* db, dbFormat::oid_t treeId, int type, int sizeofType,
                              dbComparator comparator, int offs);
