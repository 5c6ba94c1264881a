// Which table holds a record: the per-process sets behind dbDatabase::isLiveRecordOf
// (membership.h explains when a set is built, kept, re-stamped and dropped).
#include "membership.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <system_error>
#include <thread>

#include "database.h"
#include "descriptor.h"
#include "ttree.h"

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

const dbIdSet& dbDatabase::liveRecordsOf(const dbTableDescriptor* table) {
    dbAssert(opened && table != nullptr && table->database == this && table->tableId != 0);
    dbCriticalSection cs(membershipMutex);
    return membershipOf(table->tableId).ids;
}

namespace {

// Reads the ids of the rows of a T-tree, several subtrees at a time.
//
// Each node is read with pread from the file rather than through the mapping: a build touches
// one node in a page here and there over the whole file, and a first touch of a page of the
// mapping costs a page fault that maps the pages around it too, many times the cost of copying
// 512 bytes out of the page cache. The file and the mapping share the page cache, so the read
// sees what this process wrote into the mapping. The nodes are reached through the working
// object index, under the caller's lock: nothing changes them meanwhile.
class TreeIds {
  public:
    TreeIds(dbDatabase* db, uint32_t nRows)
        : db(db), fd(db->getFile().getFd()), idCount(db->getWorkingIdCount()), nRows(nRows) {}

    // Every row id of the tree whose root object is tree; false when a node is not one (a
    // damaged tree), or the tree holds more nodes than the table has rows (a cycle).
    bool collect(oid_t tree, std::vector<oid_t>& rows) {
        if (!isObjectOfKind(tree, kindTtreeRoot)) return false;
        oid_t root;
        std::memcpy(&root, db->get(tree), sizeof root);
        if (root == 0) return true;
        // The top of the tree here, down to enough subtrees to share out; then the subtrees.
        std::vector<oid_t> subtrees{root};
        while (subtrees.size() < wantedSubtrees) {
            std::vector<oid_t> next;
            for (oid_t id : subtrees) {
                dbTtreeNode node;
                if (!read(id, node)) return false;
                rows.insert(rows.end(), node.items, node.items + node.nItems);
                if (node.left != 0) next.push_back(node.left);
                if (node.right != 0) next.push_back(node.right);
            }
            if (next.empty()) return true;
            subtrees = std::move(next);
        }
        const size_t threads = std::min<size_t>(maxThreads, subtrees.size());
        std::vector<Share> shares(threads);
        for (size_t i = 0; i < subtrees.size(); i++) {
            shares[i % threads].roots.push_back(subtrees[i]);
        }
        std::vector<std::thread> workers;
        for (size_t i = 1; i < threads; i++) {
            try {
                workers.emplace_back([this, &share = shares[i]] { walk(share); });
            } catch (const std::system_error&) {
                walk(shares[i]);  // no thread to be had: here instead
            }
        }
        walk(shares[0]);
        for (std::thread& w : workers) w.join();
        for (Share& share : shares) {
            if (share.failed) return false;
            rows.insert(rows.end(), share.rows.begin(), share.rows.end());
        }
        return true;
    }

  private:
    // A thread's part: the subtrees it walks, the rows it found.
    struct Share {
        std::vector<oid_t> roots;
        std::vector<oid_t> rows;
        bool failed = false;
    };
    static constexpr size_t wantedSubtrees = 32;
    static constexpr size_t maxThreads = 4;

    bool isObjectOfKind(oid_t id, uint32_t kind) const {
        return id != 0 && id < idCount && (db->getPos(id) & (freeIdMark | kindMask)) == kind;
    }

    bool read(oid_t id, dbTtreeNode& node) {
        if (!isObjectOfKind(id, kindTtreeNode) || nodes.fetch_add(1) >= nRows) return false;
        const off_t pos = off_t(db->getPos(id) & ~kindMask);
        return pread(fd, &node, sizeof node, pos) == ssize_t(sizeof node) && node.nItems >= 1 &&
               node.nItems <= dbTtreePageSize;
    }

    void walk(Share& share) {
        std::vector<oid_t> pending = share.roots;
        while (!pending.empty()) {
            const oid_t id = pending.back();
            pending.pop_back();
            dbTtreeNode node;
            if (!read(id, node)) {
                share.failed = true;
                return;
            }
            share.rows.insert(share.rows.end(), node.items, node.items + node.nItems);
            if (node.left != 0) pending.push_back(node.left);
            if (node.right != 0) pending.push_back(node.right);
        }
    }

    dbDatabase* db;
    int fd;
    oid_t idCount;
    uint32_t nRows;
    std::atomic<uint64_t> nodes{0};
};

// The ids of a table's rows read from a T-tree of one of its fields: every row of a table is in
// each tree of its fields, and a tree keeps the ids 125 to a 512-byte node, so this reads a
// page for about every 125 rows where the row list reads the page of nearly every row (rows of
// a busy table lie far apart, between the records written with them). Only trusted when the
// tree holds exactly as many distinct ids as the table has rows: a row between its append and
// its entry into the trees (or between leaving a tree and entering it again in an update) makes
// the counts differ, and so does a damaged tree; the caller walks the row list then. False as
// well when no field has a tree.
bool idsFromTree(dbDatabase* db, const dbStoredTable* stored, dbIdSet& ids) {
    const char* base = reinterpret_cast<const char*>(stored);
    if (uint64_t(stored->fields.offs) + uint64_t(stored->fields.size) * sizeof(dbStoredField) >
        stored->header.size) {
        return false;
    }
    oid_t tree = 0;
    for (uint32_t i = 0; i < stored->fields.size && tree == 0; i++) {
        dbStoredField field;
        std::memcpy(&field, base + stored->fields.offs + i * sizeof(dbStoredField), sizeof field);
        tree = field.tTree;
    }
    if (tree == 0) return false;
    std::vector<oid_t> rows;
    rows.reserve(stored->nRows);
    if (!TreeIds(db, stored->nRows).collect(tree, rows) || rows.size() != stored->nRows) {
        return false;
    }
    const oid_t idCount = db->getWorkingIdCount();
    for (oid_t row : rows) {
        if (row == 0 || row >= idCount || !ids.add(row)) return false;
    }
    return true;
}

}  // namespace

dbTableMembership& dbDatabase::membershipOf(oid_t tableId) {
    const uint32_t now = monitor->transactionNumber;
    auto found = memberships.find(tableId);
    if (found != memberships.end() && found->second->stamp == now) return *found->second;

    // The rows as this process's working state has them: rows this process appended or
    // unlinked and has not committed yet are in the set as they stand, which its rollback
    // cannot take back from the set: it drops the set then.
    auto built = std::make_unique<dbTableMembership>();
    built->stamp = now;
    built->dropOnRollback = modifiedFlag;
    const auto* stored = reinterpret_cast<const dbStoredTable*>(getRecord(tableId));
    if (!idsFromTree(this, stored, built->ids)) {
        built->ids = dbIdSet();
        uint32_t count = 0;
        for (oid_t id = stored->firstRow; id != 0;
             id = reinterpret_cast<const dbRecordHeader*>(getRecord(id))->next) {
            dbAssert(count++ < stored->nRows);  // a longer list is a damaged one
            built->ids.flip(id);
        }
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
