// Which table holds a record: the per-process sets behind dbDatabase::isLiveRecordOf
// (membership.h explains when a set is built, kept, re-stamped and dropped).
#include "membership.h"

#include "database.h"
#include "descriptor.h"

using namespace dbFormat;

size_t dbIdSet::bytes() const {
    size_t total = chunks.capacity() * sizeof(chunks[0]);
    for (const auto& chunk : chunks) {
        if (chunk != nullptr) total += wordsPerChunk * sizeof(uint64_t);
    }
    return total;
}

bool dbDatabase::isLiveRecordOf(const dbTableDescriptor* table, oid_t oid) {
    if (!opened) return false;
    dbAssert(table != nullptr && table->database == this && table->tableId != 0);
    // Inside a transaction, so that no other process commits while the set is read or built.
    const dbDatabaseThreadContext* ctx = threadContext.get();
    if (ctx == nullptr || !(ctx->holdsSharedLock || ctx->holdsExclusiveLock ||
                            ctx->holdsUpdateLatch)) {
        if (!beginTransaction(dbSharedLock)) {
            reportError(dbFileError, "Failed to reopen database file");
        }
    }
    const offs_t entry = indexEntry(oid);
    if (oid == 0 || entry == 0 || (entry & liveRecordMask) != 0) return false;
    dbCriticalSection cs(membershipMutex);
    return membershipOf(table->tableId).ids.contains(oid);
}

dbTableMembership& dbDatabase::membershipOf(oid_t tableId) {
    const uint32_t now = monitor->transactionNumber;
    auto found = memberships.find(tableId);
    if (found != memberships.end() && found->second->stamp == now) return *found->second;

    // One walk of the row list as this process's working state has it. Rows this process
    // appended or unlinked and has not committed yet are in it as they stand, which its
    // rollback cannot take back from the set: it drops the set then.
    auto built = std::make_unique<dbTableMembership>();
    built->stamp = now;
    built->dropOnRollback = modifiedFlag;
    const auto* stored = reinterpret_cast<const dbStoredTable*>(getRecord(tableId));
    uint32_t count = 0;
    for (oid_t id = stored->firstRow; id != 0;
         id = reinterpret_cast<const dbRecordHeader*>(getRecord(id))->next) {
        dbAssert(count++ < stored->nRows);  // a longer list is a damaged one
        built->ids.flip(id);
    }
    dbTableMembership& result = *built;
    memberships[tableId] = std::move(built);
    return result;
}

void dbDatabase::membershipFlip(oid_t tableId, oid_t oid) {
    dbCriticalSection cs(membershipMutex);
    auto found = memberships.find(tableId);
    if (found == memberships.end()) return;
    dbTableMembership& m = *found->second;
    if (m.stamp != monitor->transactionNumber) {
        memberships.erase(found);  // stale: built again when next asked
        return;
    }
    m.ids.flip(oid);
    if (m.dropOnRollback) return;
    if (m.flipped.size() < dbTableMembership::maxRemembered) {
        m.flipped.push_back(oid);
    } else {
        m.flipped = {};
        m.dropOnRollback = true;
    }
}

void dbDatabase::membershipDrop(oid_t tableId) {
    dbCriticalSection cs(membershipMutex);
    memberships.erase(tableId);
}

void dbDatabase::membershipsEndTransaction(uint32_t before, uint32_t after, bool committed) {
    dbCriticalSection cs(membershipMutex);
    for (auto it = memberships.begin(); it != memberships.end();) {
        dbTableMembership& m = *it->second;
        if (m.stamp != before || (!committed && m.dropOnRollback)) {
            it = memberships.erase(it);
            continue;
        }
        if (!committed) {
            for (auto id = m.flipped.rbegin(); id != m.flipped.rend(); ++id) m.ids.flip(*id);
        }
        m.flipped = {};
        m.dropOnRollback = false;
        m.stamp = after;
        ++it;
    }
}

void dbDatabase::clearMemberships() {
    dbCriticalSection cs(membershipMutex);
    memberships.clear();
}

size_t dbDatabase::getMembershipBytes() {
    dbCriticalSection cs(membershipMutex);
    size_t total = 0;
    for (const auto& [tableId, m] : memberships) {
        total += sizeof(*m) + m->ids.bytes() + m->flipped.capacity() * sizeof(oid_t);
    }
    return total;
}
