// Typed cursors (engine layer): dbCursor<T> and zenkaCursor<T>, an untyped cursor joined with
// a record buffer of the record class T into which every move fetches the current record.
//
// dbCursor<T> is dbAnyCursor plus the buffer; zenkaCursor<T> is zenkaAnyCursor (a dbAnyCursor
// that counts the 0-based row position of its current record) plus the buffer plus an
// optional sorted index of the selected object ids, for windows that map grid rows to records
// or keep per-record totals in plain arrays.
//
// The pointer returned by get and by every move is the address of the buffer itself: it stays
// valid for the cursor's life and its contents change with each fetch. Texts of the buffer
// point into the database file as the fetch leaves them; arrays are the buffer's own copies.
//
// Usage of the windows: construct with dbCursorViewOnly or dbCursorForUpdate, select (all,
// a dbQuery, or a fixed condition text) or at, get, change the buffer, update or remove, and
// commit. A commit or rollback resets every cursor of the thread: get then throws until the
// cursor is selected again; the buffer keeps its last contents.
//
// Row position of a zenkaCursor<T>: 0 after every select (also when nothing was selected),
// follows first, next, prev, last, moveTo and find (-1 after a find without a match over a
// non-empty selection); at and locate leave it as it was, so it is meaningful again after the
// next select, first, last or moveTo.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>

#include "cursor.h"
#include "database.h"
#include "descriptor.h"
#include "exception.h"
#include "query.h"
#include "queryhelpers.h"
#include "reference.h"
#include "zenka.h"

// The typed operations both families share; Base is dbAnyCursor or zenkaAnyCursor, whose
// moves (with or without the row position) the typed moves use.
template <class T, class Base>
class dbTypedCursor : public Base {
  public:
    dbTypedCursor(const dbTypedCursor&) = delete;
    dbTypedCursor& operator=(const dbTypedCursor&) = delete;

    // The record buffer; dbException(0) (no message, argument 0) without a current record.
    // Never fetches: the buffer holds the last fetch plus the caller's changes.
    T* get() {
        if (this->currId == 0) throw dbException(0);
        return &buffer;
    }
    // The record buffer, or null without a current record.
    T* getOrNull() { return this->currId != 0 ? &buffer : nullptr; }
    // The current record's reference; null without a current record.
    dbReference<T> currentRef() const { return dbReference<T>(this->currId); }

    // Each move fetches on success (whatever prefetch says) and returns the buffer; null when
    // the move fails, the cursor then keeping its position.
    T* first() { return Base::first() ? fetched() : nullptr; }
    T* last() { return Base::last() ? fetched() : nullptr; }
    T* next() { return Base::next() ? fetched() : nullptr; }
    T* prev() { return Base::prev() ? fetched() : nullptr; }

  protected:
    explicit dbTypedCursor(int cursorType)
        : Base(*dbTableOf<T>::descriptor(), cursorType, &buffer), buffer() {}
    ~dbTypedCursor() = default;

    T* fetched() {
        dbAnyCursor::fetch();
        return &buffer;
    }

    T buffer;
};

template <class T>
class dbCursor : public dbTypedCursor<T, dbAnyCursor> {
  public:
    explicit dbCursor(int cursorType = dbAnyCursor::dbCursorViewOnly)
        : dbTypedCursor<T, dbAnyCursor>(cursorType) {}

    using dbAnyCursor::select;
    // A condition text, compiled anew on every call (fixed texts such as "checked=false" or
    // "order by id desc"); the cursor's default type.
    int select(const char* condition, void* parameterBase = nullptr) {
        dbQuery query(condition);
        return dbAnyCursor::select(query, this->defaultType, parameterBase);
    }

    // A one-record selection on ref, fetched; returns the buffer. A null reference, one to a
    // record that is not live, or one to a live record of another table throws dbException(0)
    // and leaves the cursor unselected.
    // (A null reference changes nothing; a dead one is found by the fetch after the cursor
    // already stands on it, which must not leave it standing on a record that is not there.)
    T* at(const dbReference<T>& ref) {
        if (ref.isNull()) throw dbException(0);
        try {
            dbAnyCursor::at(ref);
            if (!this->prefetch) dbAnyCursor::fetch();  // the liveness check of the fetch
        } catch (...) {
            dbAnyCursor::reset();
            throw;
        }
        return &this->buffer;
    }
};

template <class T>
class zenkaCursor : public dbTypedCursor<T, zenkaAnyCursor> {
  public:
    explicit zenkaCursor(int cursorType = dbAnyCursor::dbCursorViewOnly)
        : dbTypedCursor<T, zenkaAnyCursor>(cursorType) {}

    // Stands on the record at row position row and fetches it; null when there is none.
    T* moveTo(int row) { return zenkaAnyCursor::moveTo(row) ? this->fetched() : nullptr; }

    // A one-record selection on ref, fetched; returns the buffer. A null reference or one to
    // a record that is not live (removed, never used, an engine object) or not of T's table (a
    // removed record's id given to a record of another table) gives null and leaves the
    // cursor as it was.
    T* at(const dbReference<T>& ref) {
        dbDatabase* database = this->db != nullptr ? this->db : this->table->getDatabase();
        if (database != nullptr && database->isOpen()) {
            // Read the object index inside the transaction the cursor's type needs, so that
            // another process's commit cannot change the entry under the check.
            if (!database->beginTransaction(this->type == dbAnyCursor::dbCursorForUpdate
                                                ? dbDatabase::dbExclusiveLock
                                                : dbDatabase::dbSharedLock)) {
                database->reportError(dbFileError, "Failed to reopen database file");
            }
            const dbFormat::offs_t entry = database->indexEntry(ref.objectId());
            if (entry == 0 || (entry & dbFormat::liveRecordMask) != 0) return nullptr;
            if (!database->isLiveRecordOf(this->table, ref.objectId())) return nullptr;
        }
        dbAnyCursor::at(ref);
        return this->fetched();
    }

    // The record ref names within the selection, found by a walk from the first record that
    // keeps the row position; null (row position -1, the cursor on the last record) when it
    // is not selected, null with row position 0 for an empty selection.
    T* find(const dbReference<T>& ref) {
        if (!zenkaAnyCursor::first()) return nullptr;
        do {
            if (this->currentRef() == ref) return this->fetched();
        } while (zenkaAnyCursor::next());
        this->rowPosition = -1;
        return nullptr;
    }

    // The 0-based place of oid in the selection (the record is then current and fetched), or
    // -1 with the cursor on the last record. A cursor without a current record first selects
    // every record.
    int locate(dbFormat::oid_t oid) {
        if (this->currId == 0) zenkaAnyCursor::select();
        return dbAnyCursor::seek(oid);
    }

    // Builds the ascending index of the selected ids (O(n log n)), then stands on the first
    // record (row position 0, fetched). False, with no index, for an empty selection.
    bool buildIdIndex() {
        idIndex.reset();
        idCount = 0;
        const uint32_t n = this->rowCount();
        if (n < 1 || !zenkaAnyCursor::first()) return false;
        idIndex = std::make_unique<dbFormat::oid_t[]>(n);
        // Bounded by n: an all-records walk follows the row chain, which records inserted
        // after the select make longer than the selected count.
        uint32_t count = 0;
        do {
            idIndex[count++] = this->currId;
        } while (count < n && dbAnyCursor::next());
        std::sort(idIndex.get(), idIndex.get() + count);
        idCount = count;
        this->first();
        return true;
    }

    // The rank of oid among the ids of the last buildIdIndex, or -1 (also without an index).
    int indexOf(dbFormat::oid_t oid) const {
        int32_t low = 0;
        int32_t high = int32_t(idCount) - 1;
        while (low <= high) {
            const int32_t mid = low + (high - low) / 2;
            if (idIndex[mid] < oid) {
                low = mid + 1;
            } else if (idIndex[mid] > oid) {
                high = mid - 1;
            } else {
                return mid;
            }
        }
        return -1;
    }

  private:
    std::unique_ptr<dbFormat::oid_t[]> idIndex;
    uint32_t idCount = 0;
};
