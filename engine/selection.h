// dbSelection: the ordered object ids a select produced for one cursor, and the ORDER BY sort
// of those ids by the records they name (engine layer).
//
// Ids are kept in fixed segments of 1024, linked both ways, so appending never moves what is
// already there and a selection of any size costs one allocation per 1024 results. Segments
// are filled front to back; only a removal through the cursor leaves a segment other than the
// last one partly filled (and frees a segment that becomes empty). The cursor position lives
// here too (curr, pos) and belongs to the cursor that embeds the selection.
//
// Sorting reads each record's ORDER BY keys once, straight from the stored record in the
// mapped file (an expression key through the interpreter), and then sorts the ids by those
// keys. The sort is stable: records equal on every key keep their selection order. An
// expression key that follows a reference to no live record of its table is missing, and a
// missing key sorts before every value (after them when descending).
#pragma once

#include <cstddef>
#include <cstdint>

#include "fileformat.h"

class dbDatabase;
class dbOrderByNode;

class dbSelection {
  public:
    static constexpr int segmentCapacity = 1024;

    struct segment {
        segment* prev;
        segment* next;
        int32_t nRows;  // ids used in rows (1..1024 once linked in)
        dbFormat::oid_t rows[segmentCapacity];
    };

    segment* first = nullptr;
    segment* last = nullptr;
    segment* curr = nullptr;  // segment of the cursor position
    uint32_t nRows = 0;       // ids in all segments (all-records mode: the table's row count)
    int32_t pos = 0;          // cursor position inside curr

    dbSelection() = default;
    ~dbSelection() {
        reset();
        delete spare;
    }
    dbSelection(const dbSelection&) = delete;
    dbSelection& operator=(const dbSelection&) = delete;

    // Appends one id. No limit or duplicate check: the cursor's add does those.
    void add(dbFormat::oid_t oid);
    // Frees every segment; empty selection, no position.
    void reset();
    // Reverses the whole order in place; curr and pos are left as they are.
    void reverse();
    // Sorts the ids by the records they name under the ORDER BY list (nothing for fewer than
    // 2 ids). Every id must name a live record (engine assertion otherwise). The segments keep
    // their shape. paramBase: the cursor's, for keys that read query parameters.
    void sort(dbDatabase* db, const dbOrderByNode* order, const char* paramBase = nullptr);

    // Unlinks and frees one segment, fixing first and last.
    void removeSegment(segment* seg);

  private:
    // One emptied segment kept for the next add: a cursor positioned on record after record
    // (at, or a select of one row) would otherwise allocate and free a segment each time.
    segment* spare = nullptr;
    segment* newSegment();
    void freeSegment(segment* seg);
};

// Compares two stored records (row addresses in the mapped file, header included) under the
// ORDER BY list: negative when a sorts first, 0 when equal on every key, positive when b does.
// oidA/oidB are the records' ids, which an expression key may read (current).
int compareRecords(dbDatabase* db, const char* a, dbFormat::oid_t oidA, const char* b,
                   dbFormat::oid_t oidB, const dbOrderByNode* order,
                   const char* paramBase = nullptr);
