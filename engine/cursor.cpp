// The untyped cursor: selection and all-records walks, positioning, writes through the cursor,
// the duplicate bitmap, and the reset of a thread's cursors (see cursor.h).
#include "cursor.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "database.h"
#include "interpreter.h"

using namespace dbFormat;

namespace {

// Clears a flag of the cursor when the write it guards ends, also by an exception.
struct FlagScope {
    bool& flag;
    // Sets the flag for the lifetime of the scope, so that refreshCursors skips this cursor while
    // its own write runs; the destructor clears it even when the write throws.
    explicit FlagScope(bool& f) : flag(f) { flag = true; }
    ~FlagScope() { flag = false; }
};

}  // namespace

// A descriptor that carries the unbound-copy marker leaves db null, and the first reset binds the
// cursor through table->getDatabase(). type and defaultType both start as cursorType.
dbAnyCursor::dbAnyCursor(dbTableDescriptor& tableDescriptor, int cursorType, void* recordBuffer)
    : db(tableDescriptor.database == dbTableDescriptor::unboundCopyMarker()
             ? nullptr
             : tableDescriptor.database),
      table(&tableDescriptor),
      type(uint8_t(cursorType)),
      defaultType(uint8_t(cursorType)),
      record(recordBuffer) {}

// The bitmap is freed with free because growBitmap allocates it with realloc. Unlinking last takes
// the cursor out of its thread's list, so refreshCursors and resetAll never reach a destroyed
// cursor.
dbAnyCursor::~dbAnyCursor() {
    selection.reset();
    std::free(bitmap);
    unlink();
}

// ---------------------------------------------------------------------------------------------
// Reset and transactions

void dbAnyCursor::releaseSelection() noexcept {
    // Unlinking is what lets resetAll's loop end; the bitmap stays allocated, and the next
    // checkForDuplicates clears and reuses it.
    unlink();
    selection.reset();
    eliminateDuplicates = false;
    allRecords = false;
    currId = 0;
    updateInProgress = false;
    removed = false;
}

void dbAnyCursor::reset() {
    // A cursor built on an unbound copy is bound here on first use; the table must have an id by
    // then.
    if (db == nullptr) {
        db = table->getDatabase();
        dbAssert(db != nullptr && table->tableId != 0);
    } else if (table->database != db) {
        // A descriptor bound to another database: use this database's own descriptor of the
        // same table (names are interned).
        dbTableDescriptor* own = db->tables;
        while (own != nullptr && own->name != table->name) own = own->nextInDatabase;
        // The database must hold a descriptor with that name, or the assertion stops the cursor
        // here.
        dbAssert(own != nullptr);
        table = own;
    }
    releaseSelection();
}

void dbAnyCursor::resetAll(dbL2List& cursors) noexcept {
    // Each turn releases the head of the list, and releaseSelection unlinks it, so the list
    // shrinks by one cursor per turn until it is empty.
    while (!cursors.isEmpty()) {
        static_cast<dbAnyCursor*>(cursors.next)->releaseSelection();
    }
}

void dbAnyCursor::beginSelect() {
    bool forUpdate = type == dbCursorForUpdate;
    // A for-update cursor takes the exclusive lock and a view cursor the shared one. A false
    // result is reported as a file error, which throws, so the cursor is linked only once its
    // transaction has begun.
    if (!db->beginTransaction(forUpdate ? dbDatabase::dbExclusiveLock
                                        : dbDatabase::dbSharedLock)) {
        db->reportError(dbFileError, "Failed to reopen database file");
    }
    db->getThreadContext()->cursors.link(this);
}

// ---------------------------------------------------------------------------------------------
// Selecting

int dbAnyCursor::select(int cursorType) {
    type = uint8_t(cursorType);
    reset();
    beginSelect();
    // The table's own row holds its chain ends and row count. All-records mode copies no ids; next
    // and prev follow the row headers from firstId.
    auto* stored = reinterpret_cast<const dbStoredTable*>(getRow(db, table->tableId));
    allRecords = true;
    firstId = stored->firstRow;
    lastId = stored->lastRow;
    selection.nRows = stored->nRows;
    // An empty table leaves firstId 0, so first() returns false and nothing is fetched.
    if (first() && prefetch) fetch();
    return int(selection.nRows);
}

void dbAnyCursor::at(dbAnyReference ref) {
    removed = false;
    // A null reference throws before reset, so the cursor keeps its earlier selection.
    if (ref.isNull()) throw dbException(0);
    reset();
    beginSelect();
    // An id freed by a removal and given to a record of another table is live, but no record
    // of this one: refused before the cursor stands on it or reads anything of it.
    const oid_t oid = ref.objectId();
    const offs_t entry = db->indexEntry(oid);
    // The check reads only the index entry and the table membership, and never the record itself,
    // so a record of another table is refused before it is read.
    if (entry != 0 && (entry & liveRecordMask) == 0 && !db->isLiveRecordOf(table, oid)) {
        throw dbException(dbNoError, "Reference to a record of another table", int(oid));
    }
    currId = oid;
    // After reset, eliminateDuplicates is off, so add only applies the limit.
    add(currId);
    // Position on the one entry, so that remove and the moves know where the cursor stands.
    selection.curr = selection.first;
    selection.pos = 0;
    if (prefetch) fetch();
}

// ---------------------------------------------------------------------------------------------
// Positioning

bool dbAnyCursor::first() {
    removed = false;
    // In all-records mode the result depends only on whether firstId is 0. In selection mode a
    // missing first segment leaves currId as it was.
    if (allRecords) {
        currId = firstId;
    } else {
        selection.curr = selection.first;
        selection.pos = 0;
        if (selection.curr != nullptr) {
            currId = selection.curr->rows[0];
            return true;
        }
    }
    return currId != 0;
}

bool dbAnyCursor::last() {
    removed = false;
    if (allRecords) {
        currId = lastId;
    } else {
        selection.curr = selection.last;
        if (selection.curr != nullptr) {
            selection.pos = selection.curr->nRows - 1;
            currId = selection.curr->rows[selection.pos];
            return true;
        }
    }
    return currId != 0;
}

bool dbAnyCursor::next() {
    removed = false;
    if (allRecords) {
        if (currId == 0) return false;
        // The row header's next word links the table's records; 0 marks the last one, and currId
        // stays on it.
        oid_t nextId = reinterpret_cast<const dbRecordHeader*>(getRow(db, currId))->next;
        if (nextId == 0) return false;
        currId = nextId;
        return true;
    }
    dbSelection::segment* seg = selection.curr;
    if (seg == nullptr) return false;
    // For example, with pos 2 in a segment of 3 rows the cursor moves to row 0 of the next
    // segment.
    if (selection.pos + 1 < seg->nRows) {
        selection.pos += 1;
    } else {
        if (seg->next == nullptr) return false;
        selection.curr = seg->next;
        selection.pos = 0;
    }
    currId = selection.curr->rows[selection.pos];
    return true;
}

bool dbAnyCursor::prev() {
    removed = false;
    if (allRecords) {
        if (currId == 0) return false;
        oid_t prevId = reinterpret_cast<const dbRecordHeader*>(getRow(db, currId))->prev;
        if (prevId == 0) return false;
        currId = prevId;
        return true;
    }
    dbSelection::segment* seg = selection.curr;
    if (seg == nullptr) return false;
    // At pos 0 the cursor moves to the last row of the previous segment, because segments are not
    // always full.
    if (selection.pos > 0) {
        selection.pos -= 1;
    } else {
        if (seg->prev == nullptr) return false;
        selection.curr = seg->prev;
        selection.pos = selection.curr->nRows - 1;
    }
    currId = selection.curr->rows[selection.pos];
    return true;
}

// The search is linear from the first record. A hit on the third record returns 2. On a miss,
// next() has already returned false, so the cursor stands on the last record.
int dbAnyCursor::seek(oid_t oid) {
    if (!first()) return -1;
    int position = 0;
    do {
        if (currId == oid) {
            if (prefetch) fetch();
            return position;
        }
        position += 1;
    } while (next());
    return -1;
}

bool dbAnyCursor::locateCurrent() {
    // The scan is linear over every segment. remove uses it only when the stored position no
    // longer points at currId.
    for (dbSelection::segment* seg = selection.first; seg != nullptr; seg = seg->next) {
        for (int32_t i = 0; i < seg->nRows; i++) {
            if (seg->rows[i] == currId) {
                selection.curr = seg;
                selection.pos = i;
                return true;
            }
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Reading

char* dbAnyCursor::getRow(dbDatabase* database, oid_t oid) {
    dbAssert(database != nullptr);
    // getRecord asserts that the id lies inside the index, names a live record, and that the whole
    // record lies inside the mapping.
    return database->getRecord(oid);
}

void dbAnyCursor::fetch() {
    dbAssert(db != nullptr && currId != 0);
    // The row is looked up even when there is no buffer: that lookup is the liveness check.
    char* row = getRow(db, currId);
    if (record == nullptr) return;
    fetchRecordOwningArrays(table->columns, record, row);
}

// ---------------------------------------------------------------------------------------------
// Writing

void dbAnyCursor::update() {
    dbAssert(type == dbCursorForUpdate && currId != 0 && record != nullptr && db != nullptr);
    {
        // The flag is cleared before the fetch below, so this cursor reads its own record again.
        FlagScope writing(updateInProgress);
        db->updateRecord(currId, table, record);
    }
    // The other cursors of the thread were refreshed by the write; this one reads its record
    // again too, so that the buffer's texts point at the record as it is stored now rather
    // than at a copy the update may have released.
    fetch();
}

void dbAnyCursor::remove() {
    dbAssert(type == dbCursorForUpdate && currId != 0 && db != nullptr);
    // The victim is kept because currId moves to a neighbour before the removal. The removal then
    // clears only the cursors still standing on the victim, and this one keeps its neighbour.
    const oid_t victim = currId;
    FlagScope writing(updateInProgress);
    if (allRecords) {
        // The header is read while the record is still stored. The cursor prefers the next record,
        // then the previous one, and firstId and lastId follow the chain ends.
        auto* row = reinterpret_cast<const dbRecordHeader*>(getRow(db, victim));
        if (row->next != 0) {
            if (firstId == victim) firstId = row->next;
            currId = row->next;
        } else if (row->prev != 0) {
            currId = row->prev;
            lastId = row->prev;
        } else {
            currId = firstId = lastId = 0;
        }
    } else {
        if (selection.curr == nullptr || selection.curr->rows[selection.pos] != victim) {
            // The position was lost (a move past the end): find the record again.
            if (!locateCurrent()) selection.curr = nullptr;
        }
        dbSelection::segment* seg = selection.curr;
        if (seg == nullptr) {
            currId = 0;
        } else {
            // For example, rows [a,b,c] with pos 1: nRows becomes 2, c shifts to index 1, and
            // currId becomes c. With pos 2 nothing shifts and p equals nRows, so the cursor takes
            // the next segment's first row, or b at pos 1 when there is no next segment.
            int32_t p = selection.pos;
            seg->nRows -= 1;
            // A segment that loses its last row is dropped, and the cursor moves to the row that
            // followed or preceded it.
            if (seg->nRows == 0) {
                dbSelection::segment* following = seg->next;
                dbSelection::segment* preceding = seg->prev;
                selection.removeSegment(seg);
                if (following != nullptr) {
                    selection.curr = following;
                    selection.pos = 0;
                    currId = following->rows[0];
                } else if (preceding != nullptr) {
                    selection.curr = preceding;
                    selection.pos = preceding->nRows - 1;
                    currId = preceding->rows[selection.pos];
                } else {
                    selection.curr = nullptr;
                    selection.pos = 0;
                    currId = 0;
                }
            } else {
                std::memmove(&seg->rows[p], &seg->rows[p + 1],
                             size_t(seg->nRows - p) * sizeof(oid_t));
                if (p < seg->nRows) {
                    currId = seg->rows[p];
                } else if (seg->next != nullptr) {
                    selection.curr = seg->next;
                    selection.pos = 0;
                    currId = seg->next->rows[0];
                } else {
                    selection.pos = p - 1;
                    currId = seg->rows[p - 1];
                }
            }
        }
    }
    db->removeRecord(table, victim);
    removed = true;
    // removed stays true until the next positioning call clears it.
    if (currId != 0) fetch();
}

void dbAnyCursor::removeSelection() {
    dbAssert(type == dbCursorForUpdate && db != nullptr);
    if (allRecords) {
        removeAll();
        return;
    }
    if (selection.first != nullptr) {
        FlagScope writing(updateInProgress);
        for (dbSelection::segment* seg = selection.first; seg != nullptr; seg = seg->next) {
            for (int32_t i = 0; i < seg->nRows; i++) {
                oid_t oid = seg->rows[i];
                // A record an earlier removal of this loop took with it (an owner relation)
                // is gone already.
                if (oid < db->getWorkingIdCount() && (db->getPos(oid) & liveRecordMask) == 0) {
                    db->removeRecord(table, oid);
                }
            }
        }
        // The reset drops the ids that were just removed, so the cursor has no selection
        // afterwards.
        reset();
    } else if (currId != 0) {
        {
            FlagScope writing(updateInProgress);
            db->removeRecord(table, currId);
        }
        currId = 0;
    }
}

void dbAnyCursor::removeAll() {
    dbAssert(db != nullptr);
    db->removeAllRecords(table);
    reset();
}

// ---------------------------------------------------------------------------------------------
// Results of a search

bool dbAnyCursor::add(oid_t oid) {
    // The limit is checked before the duplicate test. A duplicate returns true, so the search goes
    // on without counting it. With limit 1, the first add makes nRows 1 and returns false.
    if (selection.nRows >= limit) return false;
    if (eliminateDuplicates) {
        if (isMarked(oid)) return true;
        mark(oid);
    }
    if (countOnly) {
        selection.nRows++;
    } else {
        selection.add(oid);
    }
    return selection.nRows < limit;
}

int dbAnyCursor::count(dbQuery& query, void* parameterBase) {
    type = dbCursorViewOnly;
    reset();
    // The scope restores countOnly and paramBase and drops any selection, even when the select
    // driver throws.
    struct CountScope {
        dbAnyCursor* c;
        ~CountScope() {
            c->countOnly = false;
            c->paramBase = nullptr;
            c->releaseSelection();
        }
    } scope{this};
    countOnly = true;
    paramBase = parameterBase;
    dbSelectRecords(db, this, query);
    return int(selection.nRows);
}

bool dbAnyCursor::conditionHolds(const dbExprNode* condition, oid_t oid) {
    // The condition receives the table's stored row and the cursor's parameter base together with
    // the candidate id.
    return evaluateCondition(db, condition, oid, getRow(db, table->tableId),
                             static_cast<const char*>(paramBase));
}

void dbAnyCursor::growBitmap(uint32_t words) {
    if (words <= bitmapSize) return;
    // A failed realloc leaves the old bitmap in place, so it is not freed twice.
    auto* grown = static_cast<uint32_t*>(std::realloc(bitmap, size_t(words) * sizeof(uint32_t)));
    if (grown == nullptr) throw std::bad_alloc();
    // Only the new words are zeroed. For example, growing from 4 to 6 words clears words 4 and 5.
    std::memset(grown + bitmapSize, 0, size_t(words - bitmapSize) * sizeof(uint32_t));
    bitmap = grown;
    bitmapSize = words;
}

void dbAnyCursor::checkForDuplicates() {
    // With a limit below 2 no duplicate can be kept. For 100 working ids the bitmap needs
    // (100+31)/32 = 4 words.
    if (eliminateDuplicates || limit < 2) return;
    eliminateDuplicates = true;
    uint32_t words = (db->getWorkingIdCount() + 31) / 32;
    growBitmap(words);
    // The whole bitmap is cleared, including words left from an earlier, larger selection.
    std::memset(bitmap, 0, size_t(bitmapSize) * sizeof(uint32_t));
}

bool dbAnyCursor::isMarked(oid_t oid) const {
    // Ids past the bitmap count as unmarked. Oid 70 is bit 6 of word 2.
    return bitmap != nullptr && oid / 32 < bitmapSize &&
           (bitmap[oid / 32] & (1u << (oid % 32))) != 0;
}

void dbAnyCursor::mark(oid_t oid) {
    if (bitmap == nullptr) return;
    // Ids handed out after the bitmap was sized (records inserted by this transaction) get
    // room too, instead of a write past the bitmap.
    if (oid / 32 >= bitmapSize) growBitmap(oid / 32 + 1);
    bitmap[oid / 32] |= 1u << (oid % 32);
}

// ---------------------------------------------------------------------------------------------
// Refresh after a write

// The record layer calls these after every write of a record by the calling thread.

void dbDatabase::refreshCursors(oid_t oid) {
    dbDatabaseThreadContext* ctx = threadContext.get();
    // A thread with no context has no cursors to refresh.
    if (ctx == nullptr) return;
    for (dbL2List* node = ctx->cursors.next; node != &ctx->cursors; node = node->next) {
        auto* cursor = static_cast<dbAnyCursor*>(node);
        // The cursor doing the write has its buffer as the record's new contents already.
        if (cursor->currId == oid && cursor->record != nullptr && !cursor->updateInProgress) {
            cursor->fetch();
        }
    }
}

void dbDatabase::removeFromCursors(oid_t oid) {
    dbDatabaseThreadContext* ctx = threadContext.get();
    if (ctx == nullptr) return;
    for (dbL2List* node = ctx->cursors.next; node != &ctx->cursors; node = node->next) {
        auto* cursor = static_cast<dbAnyCursor*>(node);
        // Every cursor of the thread on the id loses its current record, including a writer that
        // has not moved away from it.
        if (cursor->currId == oid) cursor->currId = 0;
    }
}
