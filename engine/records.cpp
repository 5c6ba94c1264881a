// Record insert, update and remove, and inverse references (engine layer).
//
// A table's rows form a doubly linked list (dbRecordHeader next/prev) hung from its stored
// description (dbStoredTable firstRow, lastRow, nRows); new rows go to the end. Every hash
// index and T-tree of the table follows each change of a row. A reference field declared with
// an inverse field keeps the referenced record pointing back: an inverse reference field
// holds the referrer, an inverse array of references lists every referrer. A field with the
// owner flag (dbOwner) removes the referenced record when it lets go of it and the record
// refers back to no other owner.
//
// Every write goes to the transaction's working state (writable copies, new objects), so a
// dbException part-way leaves the transaction to the caller's rollback, which undoes all of
// it. The in-memory state of an operation under way (the change marks of the descriptor, the
// updated record, the removal chain) is reset on every way out, exceptions included.
#include <algorithm>
#include <cstring>
#include <vector>

#include "database.h"
#include "descriptor.h"
#include "hashtab.h"
#include "ttree.h"

using namespace dbFormat;

namespace {

constexpr uint64_t maxStoredBytes = 0x7FFFFFFFu;

uint64_t alignUp(uint64_t n, uint64_t unit) { return unit <= 1 ? n : (n + unit - 1) / unit * unit; }

// Bounds-checked reads of one stored record: a span or element outside the record is an
// engine assertion, never a read past it.
struct RecordView {
    const char* rec;
    uint64_t size;

    void check(uint64_t pos, uint64_t bytes) const {
        if (pos > size || bytes > size - pos) throw dbException(0);
    }
    dbVarying span(uint64_t pos) const {
        check(pos, sizeof(dbVarying));
        dbVarying v;
        std::memcpy(&v, rec + pos, sizeof v);
        return v;
    }
    uint32_t word(uint64_t pos) const {
        check(pos, 4);
        uint32_t w;
        std::memcpy(&w, rec + pos, 4);
        return w;
    }
};

RecordView viewOf(const char* rec) {
    dbRecordHeader h;
    std::memcpy(&h, rec, sizeof h);
    return RecordView{rec, h.size};
}

void putWord(char* p, uint32_t w) { std::memcpy(p, &w, 4); }
void putSpan(char* p, uint32_t count, uint32_t offs) {
    dbVarying v = {count, offs};
    std::memcpy(p, &v, sizeof v);
}

// The ids a record holds in a top-level reference or array-of-references field.
std::vector<oid_t> referencesIn(const RecordView& rec, const dbFieldDescriptor* field) {
    std::vector<oid_t> ids;
    if (field->type == tpReference) {
        ids.push_back(rec.word(uint64_t(field->storedOffset)));
    } else {
        dbVarying v = rec.span(uint64_t(field->storedOffset));
        rec.check(v.offs, uint64_t(v.size) * 4);
        ids.resize(v.size);
        if (v.size != 0) std::memcpy(ids.data(), rec.rec + v.offs, size_t(v.size) * 4);
    }
    return ids;
}

// Copies the varying parts of a ring's fields from an old record into a new one, one after the
// other from end (arrays aligned to their element, as a store would place them), and points
// the new spans at the copies; the fixed part must already be in place. skip is left out.
// Without dst it only measures. oldEnd receives the largest end of a copied part in the old
// record. Returns the new end.
uint64_t repack(const dbFieldDescriptor* first, char* dst, uint64_t dstBase, const RecordView& old,
                uint64_t oldBase, uint64_t end, const dbFieldDescriptor* skip, uint64_t& oldEnd) {
    const dbFieldDescriptor* p = first;
    do {
        if (p->isMethod()) break;
        if (p != skip) {
            switch (p->type) {
                case tpString: {
                    dbVarying v = old.span(oldBase + uint64_t(p->storedOffset));
                    old.check(oldBase + v.offs, v.size);
                    if (v.size != 0) oldEnd = std::max(oldEnd, oldBase + v.offs + v.size);
                    if (dst != nullptr) {
                        putSpan(dst + dstBase + uint64_t(p->storedOffset), v.size,
                                uint32_t(end - dstBase));
                        std::memcpy(dst + end, old.rec + oldBase + v.offs, v.size);
                    }
                    end += v.size;
                    break;
                }
                case tpArray: {
                    const dbFieldDescriptor* element = p->components;
                    const uint64_t stride = uint64_t(element->storedSize);
                    dbVarying v = old.span(oldBase + uint64_t(p->storedOffset));
                    old.check(oldBase + v.offs, uint64_t(v.size) * stride);
                    if (v.size != 0) oldEnd = std::max(oldEnd, oldBase + v.offs + v.size * stride);
                    end = dstBase + alignUp(end - dstBase, uint64_t(element->alignment));
                    const uint64_t at = end;
                    end += uint64_t(v.size) * stride;
                    if (dst != nullptr) {
                        putSpan(dst + dstBase + uint64_t(p->storedOffset), v.size,
                                uint32_t(at - dstBase));
                        std::memcpy(dst + at, old.rec + oldBase + v.offs, size_t(v.size * stride));
                    }
                    if (p->layoutFlags & dbHasVaryingParts) {
                        for (uint64_t i = 0; i < v.size; i++) {
                            end = repack(element, dst, at + i * stride, old,
                                         oldBase + v.offs + i * stride, end, nullptr, oldEnd);
                        }
                    }
                    break;
                }
                case tpStructure:
                    end = repack(p->components, dst, dstBase, old, oldBase, end, skip, oldEnd);
                    break;
                default:
                    break;  // in the fixed part, copied with it
            }
            if (end > maxStoredBytes) throw dbException(0);
        }
        p = p->next;
    } while (p != first);
    return end;
}

// Sets the change marks of an update and clears every mark of the table on the way out.
class ChangeMarks {
  public:
    explicit ChangeMarks(dbTableDescriptor* table) : table(table) { clear(); }
    ~ChangeMarks() { clear(); }
    ChangeMarks(const ChangeMarks&) = delete;
    ChangeMarks& operator=(const ChangeMarks&) = delete;

  private:
    void clear() {
        for (dbFieldDescriptor* f = table->firstField; f != nullptr; f = f->nextInTable) {
            f->layoutFlags &= ~dbChangedByUpdate;
        }
    }
    dbTableDescriptor* table;
};

bool changed(const dbFieldDescriptor* f) { return (f->layoutFlags & dbChangedByUpdate) != 0; }

bool isLiveRecord(dbDatabase* db, oid_t id) {
    if (id == 0 || id >= db->getWorkingIdCount()) return false;
    offs_t pos = db->getPos(id);
    return pos != 0 && (pos & liveRecordMask) == 0;
}

// Takes out of the new form of an updated record the references to records that a cascade of
// this update removed. The removal skipped the record under update, whose new form was made
// before; left in, they would point at nothing. An indexed reference changed so is marked.
void dropRemovedReferences(dbDatabase* db, const dbTableDescriptor* table, char* rec,
                           uint64_t size) {
    const RecordView view{rec, size};
    for (dbFieldDescriptor* f = table->inverseFields; f != nullptr; f = f->nextInverse) {
        if (f->inverseField == nullptr) continue;
        if (f->type == tpReference) {
            oid_t id = view.word(uint64_t(f->storedOffset));
            if (id != 0 && !isLiveRecord(db, id)) {
                putWord(rec + f->storedOffset, 0);
                if (f->indexFlags & (dbHashed | dbIndexed)) f->layoutFlags |= dbChangedByUpdate;
            }
            continue;
        }
        dbVarying v = view.span(uint64_t(f->storedOffset));
        view.check(v.offs, uint64_t(v.size) * 4);
        uint32_t kept = 0;
        for (uint32_t k = 0; k < v.size; k++) {
            oid_t id = view.word(v.offs + uint64_t(k) * 4);
            if (id != 0 && !isLiveRecord(db, id)) continue;
            putWord(rec + v.offs + uint64_t(kept++) * 4, id);
        }
        for (uint32_t k = kept; k < v.size; k++) putWord(rec + v.offs + uint64_t(k) * 4, 0);
        putSpan(rec + f->storedOffset, kept, v.offs);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Guards of the operation state

namespace {

class UpdatedRecord {
  public:
    UpdatedRecord(oid_t& slot, oid_t oid) : slot(slot), saved(slot) { slot = oid; }
    ~UpdatedRecord() { slot = saved; }
    UpdatedRecord(const UpdatedRecord&) = delete;
    UpdatedRecord& operator=(const UpdatedRecord&) = delete;

  private:
    oid_t& slot;
    oid_t saved;
};

class RemovalFrame {
  public:
    RemovalFrame(std::vector<oid_t>& chain, oid_t oid) : chain(chain) { chain.push_back(oid); }
    ~RemovalFrame() { chain.pop_back(); }
    RemovalFrame(const RemovalFrame&) = delete;
    RemovalFrame& operator=(const RemovalFrame&) = delete;

  private:
    std::vector<oid_t>& chain;
};

class RemovingAll {
  public:
    RemovingAll(const std::vector<oid_t>*& slot, const std::vector<oid_t>* rows)
        : slot(slot), saved(slot) {
        slot = rows;
    }
    ~RemovingAll() { slot = saved; }
    RemovingAll(const RemovingAll&) = delete;
    RemovingAll& operator=(const RemovingAll&) = delete;

  private:
    const std::vector<oid_t>*& slot;
    const std::vector<oid_t>* saved;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Row list

oid_t dbDatabase::allocateRow(oid_t tableId, uint32_t size) {
    oid_t oid = allocateRecord(size);
    auto* table = reinterpret_cast<dbStoredTable*>(put(tableId));
    auto* row = reinterpret_cast<dbRecordHeader*>(get(oid));
    row->prev = table->lastRow;
    if (table->lastRow != 0) {
        // Written in place even when the committed state shares that row, which saves a copy
        // of it per append; the link is dropped again by rollback and by the repair of a dirty
        // file (restoreTablesConsistency), and made real by the commit.
        reinterpret_cast<dbRecordHeader*>(getRecord(table->lastRow))->next = oid;
    } else {
        table->firstRow = oid;
    }
    table->lastRow = oid;
    table->nRows += 1;
    membershipFlip(tableId, oid, true);
    return oid;
}

void dbDatabase::unlinkRow(oid_t tableId, oid_t oid) {
    const auto* row = reinterpret_cast<const dbRecordHeader*>(getRecord(oid));
    const oid_t next = row->next, prev = row->prev;
    auto* table = reinterpret_cast<dbStoredTable*>(put(tableId));
    dbAssert(table->nRows > 0);
    table->nRows -= 1;
    if (prev == 0) table->firstRow = next;
    if (next == 0) table->lastRow = prev;
    if (prev != 0) reinterpret_cast<dbRecordHeader*>(put(prev))->next = next;
    if (next != 0) reinterpret_cast<dbRecordHeader*>(put(next))->prev = prev;
    freeRecord(oid);
    membershipFlip(tableId, oid, false);
}

// ---------------------------------------------------------------------------------------------
// Insert, update, remove

namespace {
void checkBound(dbDatabase* db, const dbTableDescriptor* table, bool opened) {
    dbAssert(opened && table != nullptr && table->database == db && table->tableId != 0);
}
}  // namespace

void dbDatabase::insertRecord(dbTableDescriptor* table, dbAnyReference* ref, const void* record) {
    checkBound(this, table, opened);
    beginTransaction(dbExclusiveLock);
    modified();
    const size_t size = storedRecordSize(table->columns, record, table->fixedSize);
    const oid_t oid = allocateRow(table->tableId, uint32_t(size));
    char* rec = get(oid);
    std::memset(rec + sizeof(dbRecordHeader), 0, size - sizeof(dbRecordHeader));
    storeRecord(table->columns, rec, record, table->fixedSize);
    if (ref != nullptr) *ref = dbAnyReference(oid);
    const uint32_t nRows = reinterpret_cast<const dbStoredTable*>(getRecord(table->tableId))->nRows;

    for (dbFieldDescriptor* f = table->inverseFields; f != nullptr; f = f->nextInverse) {
        if (f->inverseField == nullptr) continue;
        std::vector<oid_t> targets = referencesIn(viewOf(getRecord(oid)), f);
        for (size_t i = targets.size(); i-- > 0;) {
            if (targets[i] != 0) insertInverseReference(f, oid, targets[i]);
        }
    }
    for (dbFieldDescriptor* f = table->hashedFields; f != nullptr; f = f->nextHashed) {
        if (f->hashTable != 0) {
            hashIndexInsert(this, f->hashTable, oid, f->type, f->storedSize, f->storedOffset,
                            nRows);
        }
    }
    for (dbFieldDescriptor* f = table->treeIndexedFields; f != nullptr; f = f->nextTreeIndexed) {
        if (f->tTree != 0) {
            tTreeInsert(this, f->tTree, oid, f->type, f->storedSize, f->comparator,
                        f->storedOffset);
        }
    }
}

void dbDatabase::updateRecord(oid_t oid, dbTableDescriptor* table, const void* record) {
    checkBound(this, table, opened);
    beginTransaction(dbExclusiveLock);
    getRecord(oid);  // a live record, or an engine assertion before anything changes

    // The new form first, in a buffer of its own: the record object may point into the stored
    // record (fetched strings and arrays), which the steps below may move.
    const size_t newSize = storedRecordSize(table->columns, record, table->fixedSize);
    dbSmallBuffer buffer(newSize);
    std::memset(buffer.base(), 0, newSize);
    reinterpret_cast<dbRecordHeader*>(buffer.base())->size = uint32_t(newSize);
    storeRecord(table->columns, buffer.base(), record, table->fixedSize);
    const RecordView updated{buffer.base(), newSize};

    ChangeMarks marks(table);
    markChangedFields(table->columns, getRecord(oid), record);
    {
        UpdatedRecord guard(updatedRecordId, oid);
        for (dbFieldDescriptor* f = table->inverseFields; f != nullptr; f = f->nextInverse) {
            if (f->inverseField == nullptr) continue;
            // The stored record itself does not change here: removals skip it as the updated
            // record, and inserts only write the records it refers to.
            const std::vector<oid_t> before = referencesIn(viewOf(getRecord(oid)), f);
            const std::vector<oid_t> after = referencesIn(updated, f);
            if (f->type == tpReference) {
                if (before[0] != after[0]) {
                    if (before[0] != 0) removeInverseReference(f, oid, before[0]);
                    if (after[0] != 0) insertInverseReference(f, oid, after[0]);
                }
                continue;
            }
            // Membership by a moving position: an unchanged or appended list costs one pass.
            auto contains = [](const std::vector<oid_t>& list, size_t& pos, oid_t id) {
                for (size_t k = pos; k < list.size(); k++) {
                    if (list[k] == id) {
                        pos = k + 1;
                        return true;
                    }
                }
                for (size_t k = std::min(pos, list.size()); k-- > 0;) {
                    if (list[k] == id) {
                        pos = k + 1;
                        return true;
                    }
                }
                return false;
            };
            size_t pos = 0;
            for (oid_t id : before) {
                if (id != 0 && !contains(after, pos, id)) removeInverseReference(f, oid, id);
            }
            pos = 0;
            for (oid_t id : after) {
                if (id != 0 && !contains(before, pos, id)) insertInverseReference(f, oid, id);
            }
        }
    }

    dropRemovedReferences(this, table, buffer.base(), newSize);

    // The indexes find a row by its stored key: out before the key changes, in after.
    for (dbFieldDescriptor* f = table->hashedFields; f != nullptr; f = f->nextHashed) {
        if (changed(f) && f->hashTable != 0) {
            hashIndexRemove(this, f->hashTable, oid, f->type, f->storedSize, f->storedOffset);
        }
    }
    for (dbFieldDescriptor* f = table->treeIndexedFields; f != nullptr; f = f->nextTreeIndexed) {
        if (changed(f) && f->tTree != 0) {
            tTreeRemove(this, f->tTree, oid, f->type, f->storedSize, f->comparator,
                        f->storedOffset);
        }
    }
    char* rec = putRow(oid, uint32_t(newSize));
    std::memcpy(rec + sizeof(dbRecordHeader), buffer.base() + sizeof(dbRecordHeader),
                newSize - sizeof(dbRecordHeader));
    modified();
    for (dbFieldDescriptor* f = table->hashedFields; f != nullptr; f = f->nextHashed) {
        if (changed(f) && f->hashTable != 0) {
            hashIndexInsert(this, f->hashTable, oid, f->type, f->storedSize, f->storedOffset, 0);
        }
    }
    for (dbFieldDescriptor* f = table->treeIndexedFields; f != nullptr; f = f->nextTreeIndexed) {
        if (changed(f) && f->tTree != 0) {
            tTreeInsert(this, f->tTree, oid, f->type, f->storedSize, f->comparator,
                        f->storedOffset);
        }
    }
    refreshCursors(oid);
}

void dbDatabase::removeRecord(dbTableDescriptor* table, oid_t oid, bool unhashed) {
    checkBound(this, table, opened);
    beginTransaction(dbExclusiveLock);  // held already inside a cursor or a cascade
    modified();
    getRecord(oid);
    removeInverseReferences(table, oid);
    for (dbFieldDescriptor* f = table->hashedFields; f != nullptr && !unhashed; f = f->nextHashed) {
        if (f->hashTable != 0) {
            hashIndexRemove(this, f->hashTable, oid, f->type, f->storedSize, f->storedOffset);
        }
    }
    for (dbFieldDescriptor* f = table->treeIndexedFields; f != nullptr; f = f->nextTreeIndexed) {
        if (f->tTree != 0) {
            tTreeRemove(this, f->tTree, oid, f->type, f->storedSize, f->comparator,
                        f->storedOffset);
        }
    }
    unlinkRow(table->tableId, oid);
    removeFromCursors(oid);
}

bool dbDatabase::unhashRows(dbTableDescriptor* table, const std::function<bool(oid_t)>& going,
                            uint64_t& position, std::chrono::steady_clock::time_point deadline) {
    checkBound(this, table, opened);
    beginTransaction(dbExclusiveLock);
    modified();
    // position = index of the hashed field in the table's list * 2^32 + bucket.
    uint32_t fieldIndex = 0;
    for (dbFieldDescriptor* f = table->hashedFields; f != nullptr; f = f->nextHashed, fieldIndex++) {
        if (fieldIndex < uint32_t(position >> 32) || f->hashTable == 0) continue;
        const uint32_t buckets = hashIndexBuckets(this, f->hashTable);
        uint32_t b = fieldIndex == uint32_t(position >> 32) ? uint32_t(position) : 0;
        // Every step walks a bucket at least, however short its time.
        while (b < buckets) {
            b += hashIndexRemoveFromBuckets(this, f->hashTable, b, buckets - b, deadline, going);
            if (b < buckets) {
                position = (uint64_t(fieldIndex) << 32) | b;
                return false;
            }
        }
        position = uint64_t(fieldIndex + 1) << 32;
    }
    return true;
}

void dbDatabase::removeAllRecords(dbTableDescriptor* table) {
    checkBound(this, table, opened);
    beginTransaction(dbExclusiveLock);
    modified();
    const auto* stored = reinterpret_cast<const dbStoredTable*>(getRecord(table->tableId));
    std::vector<oid_t> rows;
    rows.reserve(stored->nRows);
    for (oid_t id = stored->firstRow; id != 0; id = viewOf(getRecord(id)).word(4)) {
        dbAssert(rows.size() < stored->nRows);  // a longer list is a damaged one
        rows.push_back(id);
    }
    auto* writable = reinterpret_cast<dbStoredTable*>(put(table->tableId));
    writable->firstRow = 0;
    writable->lastRow = 0;
    writable->nRows = 0;
    membershipDrop(table->tableId);  // built again, from the empty list, when next asked

    // Every row of the table counts as under removal until the end: a cascade that comes back
    // to one of them leaves it alone instead of unlinking it from the list being walked.
    std::vector<oid_t> sorted = rows;
    std::sort(sorted.begin(), sorted.end());
    RemovingAll all(removingAll, &sorted);
    for (oid_t id : rows) {
        removeInverseReferences(table, id);
        freeRecord(id);  // the space is released by the commit when the committed state has it
        removeFromCursors(id);
    }
    for (dbFieldDescriptor* f = table->hashedFields; f != nullptr; f = f->nextHashed) {
        if (f->hashTable != 0) hashIndexClear(this, f->hashTable);
    }
    for (dbFieldDescriptor* f = table->treeIndexedFields; f != nullptr; f = f->nextTreeIndexed) {
        if (f->tTree != 0) tTreeClear(this, f->tTree);
    }
}

// ---------------------------------------------------------------------------------------------
// Inverse references

void dbDatabase::insertInverseReference(dbFieldDescriptor* field, oid_t referrer, oid_t target) {
    if (referrer == target) return;  // a record never refers back to itself
    dbFieldDescriptor* inverse = field->inverseField;
    if (inverse == nullptr) return;
    const RecordView old = viewOf(getRecord(target));

    if (inverse->type == tpReference) {
        old.check(uint64_t(inverse->storedOffset), 4);
        putWord(put(target) + inverse->storedOffset, referrer);
        refreshCursors(target);
        return;
    }

    // An array of references: the array goes to the end of the record, after every other
    // varying part, with room to grow, so that the next referrers are appended in place.
    const dbTableDescriptor* owner = inverse->ownerTable;
    dbAssert(owner->fixedSize <= old.size);
    const dbVarying span = old.span(uint64_t(inverse->storedOffset));
    const uint64_t n = span.size;
    old.check(span.offs, n * 4);
    uint64_t otherEnd = 0;
    const uint64_t len =
        repack(owner->columns, nullptr, 0, old, 0, owner->fixedSize, inverse, otherEnd);
    const uint64_t b = alignUp(len, 4);
    const uint64_t needed = b + 4 * (n + 1);
    const uint64_t newSize = old.size < needed ? b + 8 * (n + 1) : old.size;
    if (newSize > maxStoredBytes) throw dbException(0);

    if (span.offs == b && otherEnd <= b && old.size >= needed) {
        char* rec = put(target);  // same size: in place, or a copy with the same layout
        putWord(rec + b + 4 * n, referrer);
        putSpan(rec + inverse->storedOffset, uint32_t(n + 1), uint32_t(b));
        refreshCursors(target);
        return;
    }

    // Rebuilt from a copy of the old record: the new one may lie where the old one was.
    std::vector<char> copy(old.rec, old.rec + old.size);
    const RecordView from{copy.data(), copy.size()};
    char* rec = putRow(target, uint32_t(newSize));
    std::memset(rec + sizeof(dbRecordHeader), 0, size_t(newSize) - sizeof(dbRecordHeader));
    std::memcpy(rec + sizeof(dbRecordHeader), copy.data() + sizeof(dbRecordHeader),
                owner->fixedSize - sizeof(dbRecordHeader));
    uint64_t ignored = 0;
    repack(owner->columns, rec, 0, from, 0, owner->fixedSize, inverse, ignored);
    putSpan(rec + inverse->storedOffset, uint32_t(n + 1), uint32_t(b));
    std::memcpy(rec + b, copy.data() + span.offs, size_t(n * 4));
    putWord(rec + b + 4 * n, referrer);
    refreshCursors(target);
}

void dbDatabase::removeInverseReferences(dbTableDescriptor* table, oid_t oid) {
    RemovalFrame frame(removalChain, oid);
    for (dbFieldDescriptor* f = table->inverseFields; f != nullptr; f = f->nextInverse) {
        if (f->inverseField == nullptr) continue;
        // The record is on the removal chain, so nothing below changes it.
        const std::vector<oid_t> targets = referencesIn(viewOf(getRecord(oid)), f);
        for (size_t i = targets.size(); i-- > 0;) {
            if (targets[i] != 0) removeInverseReference(f, oid, targets[i]);
        }
    }
}

void dbDatabase::removeInverseReference(dbFieldDescriptor* field, oid_t referrer, oid_t target) {
    if (referrer == target || target == updatedRecordId) return;
    // A reference to a record that is gone (or never was one) has no back reference to drop.
    if (target == 0 || target >= currIndexSize || (currIndex[target] & liveRecordMask) != 0 ||
        currIndex[target] == 0) {
        return;
    }
    if (std::find(removalChain.begin(), removalChain.end(), target) != removalChain.end()) return;
    if (removingAll != nullptr &&
        std::binary_search(removingAll->begin(), removingAll->end(), target)) {
        return;
    }
    dbFieldDescriptor* inverse = field->inverseField;
    if (inverse == nullptr) return;
    const RecordView old = viewOf(getRecord(target));

    if (inverse->type == tpReference) {
        if ((field->indexFlags & dbOwner) != 0) {
            removeRecord(inverse->ownerTable, target);
            return;
        }
        if (old.word(uint64_t(inverse->storedOffset)) == referrer) {
            putWord(put(target) + inverse->storedOffset, 0);
            refreshCursors(target);
        }
        return;
    }
    const dbVarying span = old.span(uint64_t(inverse->storedOffset));
    if ((field->indexFlags & dbOwner) != 0 && span.size < 2) {
        removeRecord(inverse->ownerTable, target);
        return;
    }
    old.check(span.offs, uint64_t(span.size) * 4);
    for (uint32_t k = span.size; k-- > 0;) {
        if (old.word(span.offs + uint64_t(k) * 4) != referrer) continue;
        char* rec = put(target);
        char* elements = rec + span.offs;
        std::memmove(elements + 4 * k, elements + 4 * (k + 1), size_t(span.size - k - 1) * 4);
        putWord(elements + 4 * (span.size - 1), 0);
        putSpan(rec + inverse->storedOffset, span.size - 1, span.offs);
        refreshCursors(target);
        return;
    }
}
