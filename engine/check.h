// dbCheckImage: the whole-file consistency check of a database image.
//
// Engine layer, read-only: it works on the bytes of a file (a mapping or a copy) and never
// touches a running dbDatabase, its locks or its shared memory. It rebuilds, from the object
// index alone, which bytes of the file are in use, and compares that with the allocation
// bitmap; it follows the free-id chain and every table's row list, and walks every index of a
// table (hash and T-tree): each row of the table must be found through each of its indexes
// under its key, and each index entry must lead to a live row of that table. Arbitrary bytes
// are safe input: every position and size is checked against the image before it is read, and
// every walk of a chain or a tree is bounded by the ids it has met.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Problems past this many are counted but not described.
constexpr size_t dbCheckMaxProblems = 50;

// One table on the Metatable's row list: its stored name and the rows found on its row list.
struct dbCheckTable {
    std::string name;  // "?" when the stored name is not a sound string
    uint32_t rows = 0;
};

struct dbCheckReport {
    bool ok = false;                    // no problem found
    std::vector<std::string> problems;  // the first dbCheckMaxProblems problems
    uint64_t problemCount = 0;          // all problems found, described or not
    int root = -1;                      // the root that was checked (-1: none could be)

    // Of the checked state.
    uint32_t liveRecords = 0;      // records, the Metatable included
    uint32_t internalObjects = 0;  // internal objects, the bitmap pages included
    uint32_t freeIds = 0;          // free ids among the user ids
    uint32_t tables = 0;           // table descriptions on the Metatable's row list
    std::vector<dbCheckTable> tableRows;  // those tables in row-list order, with their rows
    uint64_t bytesInUse = 0;       // bytes the check found owned (16-byte quanta)
};

// Checks one state of a database image. root: 0 or 1, or -1 for the committed root
// (header.currentRoot).
//
// The committed root is checked exactly: the bitmap must mark the header page, both index
// arrays of the root and every live object, and nothing else.
//
// The other root is the working root of a transaction in progress in this image. There the
// space in use is the working state's objects, the committed objects whose index entries
// differ from the working ones (old copies, released only by the commit), the working root's
// two arrays and the committed array; a working object that overlaps a committed old copy is
// an error.
dbCheckReport dbCheckImage(const uint8_t* image, size_t size, int root = -1);

// The first page of an image judged before the rest of it is there (a file still being read
// or extracted): the header words that say it is a laid-out file of this format, and the
// committed root's index, which must lie inside the size the header states. head holds the
// image's first length bytes; fewer than a page is a problem. statedSize, when given, gets the
// size the header states (0 without a header), which the whole file must have.
dbCheckReport dbCheckHeader(const uint8_t* head, size_t length, uint64_t* statedSize = nullptr);

// A dirty file as the repair at open will take it, so that its committed state can be checked
// before anyone opens it (a file a process left without close, or the file of a running
// program): the header's size word becomes the image's size, and every table's row list ends
// at its last row (a transaction that appends a row links it to the committed last row in
// place; a rollback or the repair cuts that link). Changes the image only when its header says
// dirty, and only inside it; returns the words it changed, (position, old value) in the order
// changed, so that the caller can put them back.
std::vector<std::pair<uint64_t, uint32_t>> dbTakeAsRepaired(uint8_t* image, size_t size);
