// dbAnyCursor: the untyped cursor over one table (engine layer).
//
// A cursor holds the result of a select, a current record and optionally a record buffer of
// the table's record class into which the current record is fetched. The result is either a
// selection of ids (dbSelection, filled by the select driver and the index searches through
// add) or, for a select of every record, the table's own row chain walked on demand through
// the next/prev words of the row headers (all-records mode: nothing is copied).
//
// A selected cursor is linked into its thread's cursor list and works inside that thread's
// transaction: a view cursor holds the shared lock, a for-update cursor the exclusive one.
// When the transaction ends (commit, rollback, precommit) every cursor of the thread is reset:
// no selection, no current record, unlinked; it must be selected again.
//
// Writes of a record made through any cursor or directly reach the other cursors of the thread
// (dbDatabase::refreshCursors, removeFromCursors, defined here): a cursor standing on an updated
// record with a buffer fetches it again, a cursor standing on a removed record loses its
// current record.
//
// The record buffer never borrows array elements from the mapped file: a fetch gives every
// array of the buffer its own copy, so writing an element through the buffer cannot change a
// stored record behind the transaction (the write reaches the file only through update).
// Strings of the buffer point into the file, as the fetch leaves them, and are read only.
//
//   STATE       first/last/next/prev  update/remove   select/at           end of transaction
//   unselected  false                 assertion       -> selected         -
//   selected    move / false          for update only -> selected (anew)  -> unselected
#pragma once

#include <cstddef>
#include <cstdint>

#include "descriptor.h"
#include "fileformat.h"
#include "indexsearch.h"
#include "reference.h"
#include "selection.h"
#include "sync.h"

class dbDatabase;
class dbQuery;

class dbAnyCursor : public dbL2List, public dbSearchSink {
  public:
    enum dbCursorType : uint8_t { dbCursorViewOnly = 0, dbCursorForUpdate = 1 };

    static constexpr uint32_t defaultLimit = 2000000000u;

    // table: the table to select from; type: view or for update (the default of the selects
    // without a type); record: the buffer a fetch fills (an object of the table's record
    // class), or null.
    dbAnyCursor(dbTableDescriptor& table, int type, void* record);
    ~dbAnyCursor() override;
    dbAnyCursor(const dbAnyCursor&) = delete;
    dbAnyCursor& operator=(const dbAnyCursor&) = delete;

    // --- selecting: each returns the number of selected records ---

    // Every record of the table, in row-chain order (all-records mode).
    int select(int cursorType);
    int select() { return select(defaultType); }
    // The records of a query (select driver). paramBase is added to the offsets of the query's
    // parameters; null when they are bound to absolute addresses.
    int select(dbQuery& query, int cursorType, void* parameterBase = nullptr);
    int select(dbQuery& query, void* parameterBase = nullptr) {
        return select(query, defaultType, parameterBase);
    }
    // The number of records the query selects, found as select finds them (through the same
    // indexes) but without keeping their ids: a count of a million rows takes no memory. The
    // cursor has no selection afterwards; the read transaction stays open.
    int count(dbQuery& query, void* parameterBase = nullptr);
    // Exactly one record: a null reference throws dbException(0), and so does a live record of
    // another table (with a message), before the cursor stands on it. Liveness is checked by
    // the fetch (when prefetch is on).
    void at(dbAnyReference ref);

    // --- positioning: true when the cursor has a current record afterwards ---
    bool first();
    bool last();
    bool next();   // false at the end: the cursor stays on the last record
    bool prev();   // false at the start: the cursor stays on the first record
    // 0-based position of oid in the result, or -1 (the cursor is then on the last record).
    int seek(dbFormat::oid_t oid);

    // --- writing (for-update cursors with a current record; engine assertion otherwise) ---
    // Writes the record buffer over the current record.
    void update();
    // Removes the current record and moves to its neighbour (the following one, or the
    // preceding one at the end).
    void remove();
    // Removes every selected record and resets the cursor.
    void removeSelection();
    // Removes every record of the table and resets the cursor.
    void removeAll();

    // --- reading ---
    // Copies the current record into the buffer (the liveness check only, without a buffer).
    void fetch();
    // Address of the stored row of oid in the mapped file; oid must name a live record.
    static char* getRow(dbDatabase* db, dbFormat::oid_t oid);
    uint32_t rowCount() const { return selection.nRows; }
    dbFormat::oid_t currentId() const { return currId; }
    bool isRemoved() const { return removed; }

    // --- used by the select driver and the index searches ---
    // Takes one id into the selection; false when the limit stops the search.
    bool add(dbFormat::oid_t oid) override;
    // Evaluates a search's extra condition on a row of the cursor's table, with the cursor's
    // parameter base.
    bool conditionHolds(const dbExprNode* condition, dbFormat::oid_t oid) override;
    void checkForDuplicates();
    bool isMarked(dbFormat::oid_t oid) const;
    void mark(dbFormat::oid_t oid);
    bool isLimitReached() const { return selection.nRows >= limit; }
    void setLimit(uint32_t n) { limit = n; }
    // Binds the cursor to its table's database and drops the selection: no current record,
    // unlinked from the thread's list.
    void reset();
    // Begins the transaction the cursor's type needs and links the cursor into the calling
    // thread's cursor list.
    void beginSelect();

    // The end-of-transaction reset of every cursor in a thread's list (never throws).
    static void resetAll(dbL2List& cursors) noexcept;

    dbDatabase* db;
    dbTableDescriptor* table;
    uint8_t type;
    uint8_t defaultType;
    dbSelection selection;
    bool allRecords = false;
    dbFormat::oid_t firstId = 0;
    dbFormat::oid_t lastId = 0;
    dbFormat::oid_t currId = 0;
    void* record;
    uint32_t limit = defaultLimit;
    uint32_t* bitmap = nullptr;
    uint32_t bitmapSize = 0;  // words
    bool eliminateDuplicates = false;
    bool prefetch = true;
    bool removed = false;
    bool updateInProgress = false;
    bool countOnly = false;  // add counts the row in selection.nRows without keeping it
    void* paramBase = nullptr;

  private:
    // Selection mode: finds currId in the selection and makes it the position (curr, pos).
    bool locateCurrent();
    void releaseSelection() noexcept;
    void growBitmap(uint32_t words);
};

// Fills the cursor for a query: the select driver. The cursor's paramBase is set; the selection
// is empty and the cursor reset.
void dbSelectRecords(dbDatabase* db, dbAnyCursor* cursor, dbQuery& query);

inline int dbAnyCursor::select(dbQuery& query, int cursorType, void* parameterBase) {
    type = uint8_t(cursorType);
    reset();
    struct ParamScope {
        dbAnyCursor* c;
        ~ParamScope() { c->paramBase = nullptr; }
    };
    {
        ParamScope scope{this};
        paramBase = parameterBase;
        dbSelectRecords(db, this, query);
    }
    if (first() && prefetch) fetch();
    return int(selection.nRows);
}
