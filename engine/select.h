// The select driver (engine layer): dbSelectRecords (declared in cursor.h) fills a cursor for
// a query by the cheapest path it recognises, and records which path that was.
//
// Paths, in the order they are preferred:
//   current = %ref             the one record the reference names
//   index search               the condition (or the left side of an AND, or every disjunct
//                              of an OR chain) on a field with a hash index or a T-tree, also
//                              through references: inverse references lead back from the
//                              records found in the referenced table, or, without them, an
//                              indexed reference field of the queried table is searched for
//                              each record found
//   ordered walk               ORDER BY one plain field with a T-tree: the tree in key order
//   scan                       the table's row chain; split over the database's worker
//                              threads when it was constructed with more than one and the
//                              table holds dbParallelScanThreshold rows or more
// plus all-records mode (no condition, no ORDER BY) and START FROM ... FOLLOW BY.
//
// A condition the indexes cannot serve is never an error: it is scanned. A query that does not
// compile has been reported by the compiler (class 1) and selects nothing.
#pragma once

#include <cstdint>

enum class dbSelectPath : uint8_t {
    none,          // no select yet, or the query did not compile
    allRecords,    // no condition and no ORDER BY: the table's own row chain
    currentId,     // current = reference parameter
    index,         // answered by index searches (see the counts)
    orderedWalk,   // ORDER BY walked a T-tree
    followBy,      // START FROM ... FOLLOW BY
    scan,          // sequential scan (after index searches of an OR chain, when counted)
    parallelScan,  // scan split over worker threads
};

// What the calling thread's last select did; for tests and diagnostics.
struct dbSelectTrace {
    dbSelectPath path = dbSelectPath::none;
    int hashSearches = 0;   // hash index finds run
    int treeSearches = 0;   // T-tree finds run (exact, range or whole tree)
    bool inverse = false;   // results reached through inverse references
    bool sorted = false;    // the selection was sorted for ORDER BY afterwards
    bool reversed = false;  // an index result in key order was reversed for DESC
    int shares = 0;         // parallel scan: how many shares
};

const dbSelectTrace& dbLastSelectTrace();

// Tests: while set, the calling thread's selects answer every condition by scanning (no index
// search, no current = lookup, no ordered walk), so that what the other paths find can be
// compared with a scan. Off by default.
void dbSetForceScan(bool on);

// A table with fewer rows is never scanned in parallel.
inline constexpr uint32_t dbParallelScanThreshold = 1000;
// A cursor whose limit was lowered below this is never scanned in parallel.
inline constexpr uint32_t dbParallelScanMinLimit = 2000000000u;
