// Which table holds a record: the per-process sets behind dbDatabase::isLiveRecordOf
// (membership.h explains when a set is built, kept, re-stamped and dropped).
#include "membership.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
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

namespace {

// Begins the shared lock when the calling thread holds none, so that no other process commits
// while a set is read or built.
void enterRead(dbDatabase* db) {
    const dbDatabaseThreadContext* ctx = db->getThreadContext();
    if (ctx == nullptr || !(ctx->holdsSharedLock || ctx->holdsExclusiveLock ||
                            ctx->holdsUpdateLatch)) {
        if (!db->beginTransaction(dbDatabase::dbSharedLock)) {
            db->reportError(dbFileError, "Failed to reopen database file");
        }
    }
}

// The pacing of the calling thread's builds, innermost first; null while between() runs.
thread_local dbDatabase::MembershipPacing* threadPacing = nullptr;
// When between() last ended on this thread (or the innermost pacing began), and the rows the
// thread's selects looked at since the clock was last read.
thread_local std::chrono::steady_clock::time_point lastPaced;
thread_local unsigned rowsSincePaced = 0;

// Runs pacing's between() outside the pacing: a question asked there is answered at once.
void runBetween(dbDatabase::MembershipPacing* pacing, const std::function<void()>& between) {
    threadPacing = nullptr;
    try {
        between();
    } catch (...) {
        threadPacing = pacing;
        lastPaced = std::chrono::steady_clock::now();
        throw;
    }
    threadPacing = pacing;
    lastPaced = std::chrono::steady_clock::now();
}

}  // namespace

dbDatabase::MembershipPacing::MembershipPacing(std::function<void()> between,
                                               std::chrono::microseconds step)
    : between(std::move(between)), step(step), outer(threadPacing) {
    threadPacing = this;
    lastPaced = std::chrono::steady_clock::now();
}

dbDatabase::MembershipPacing::~MembershipPacing() { threadPacing = outer; }

bool dbDatabase::isLiveRecordOf(const dbTableDescriptor* table, oid_t oid) {
    if (!opened) return false;
    dbAssert(table != nullptr && table->database == this && table->tableId != 0);
    // A set this thread took lately answers without the mutex: while the thread holds a lock
    // in a mode where nobody writes beside a reader, only the thread itself can change a set
    // in place, and whatever takes one out of the map moves the generation.
    dbDatabaseThreadContext* ctx = threadContext.get();
    if (ctx != nullptr && (ctx->holdsSharedLock || ctx->holdsExclusiveLock) &&
        (accessType == dbAllAccess || accessType == dbReadOnly)) {
        const offs_t entry = indexEntry(oid);
        if (oid == 0 || entry == 0 || (entry & liveRecordMask) != 0) return false;
        const uint64_t generation = membershipGeneration.load(std::memory_order_acquire);
        for (const auto& known : ctx->knownSets) {
            if (known.tableId == table->tableId && known.generation == generation &&
                known.set->stamp == monitor->transactionNumber) {
                return known.set->ids.contains(oid);
            }
        }
    }
    for (;;) {
        enterRead(this);
        const offs_t entry = indexEntry(oid);
        if (oid == 0 || entry == 0 || (entry & liveRecordMask) != 0) return false;
        MembershipPacing* pacing = threadPacing;
        {
            dbCriticalSection cs(membershipMutex);
            // A whole set answers at once, without a look at the clock: reports ask for every
            // row they read. A partial set answers for the rows this process inserted; the
            // rest needs the whole set.
            auto found = memberships.find(table->tableId);
            if (found != memberships.end() && found->second->stamp == monitor->transactionNumber) {
                const dbTableMembership& known = *found->second;
                if (known.complete) {
                    remember(table->tableId, found->second);
                    return known.ids.contains(oid);
                }
                if (known.ids.contains(oid)) return true;
            }
            if (pacing == nullptr ||
                membershipBuildStep(table->tableId, std::chrono::steady_clock::now() + pacing->step)) {
                membershipOf(table->tableId);
                const std::shared_ptr<dbTableMembership>& built = memberships.at(table->tableId);
                remember(table->tableId, built);
                return built->ids.contains(oid);
            }
        }
        // Between the steps, with no pacing: a question asked there builds at once. Whatever
        // between() did (a commit, even), the entry is read again.
        runBetween(pacing, pacing->between);
    }
}

void dbDatabase::remember(oid_t tableId, const std::shared_ptr<dbTableMembership>& set) {
    dbDatabaseThreadContext* ctx = threadContext.get();
    if (ctx == nullptr) return;
    auto& known = ctx->knownSets[ctx->nextKnownSet];
    ctx->nextKnownSet = (ctx->nextKnownSet + 1) % dbDatabaseThreadContext::nKnownSets;
    for (auto& same : ctx->knownSets) {
        if (same.tableId == tableId) same = {};  // one entry a table: the newest
    }
    known = {tableId, membershipGeneration.load(std::memory_order_relaxed), set};
}

bool dbDatabase::buildMembershipStep(const dbTableDescriptor* table,
                                     std::chrono::microseconds budget) {
    if (!opened) return true;
    dbAssert(table != nullptr && table->database == this && table->tableId != 0);
    const auto deadline = std::chrono::steady_clock::now() + budget;
    enterRead(this);
    dbCriticalSection cs(membershipMutex);
    return membershipBuildStep(table->tableId, deadline);
}

uint32_t dbDatabase::getMembershipBuildCount(const dbTableDescriptor* table) {
    dbCriticalSection cs(membershipMutex);
    auto found = membershipBuildCounts.find(table->tableId);
    return found == membershipBuildCounts.end() ? 0 : found->second;
}

const dbIdSet& dbDatabase::liveRecordsOf(const dbTableDescriptor* table) {
    dbAssert(opened && table != nullptr && table->database == this && table->tableId != 0);
    dbCriticalSection cs(membershipMutex);
    return membershipOf(table->tableId).ids;
}

namespace {

using Clock = std::chrono::steady_clock;

// Reads the ids of the rows of a T-tree, several subtrees at a time, until a deadline.
//
// Each node is read with pread from the file rather than through the mapping: a build touches
// one node in a page here and there over the whole file, and a first touch of a page of the
// mapping costs a page fault that maps the pages around it too, many times the cost of copying
// 512 bytes out of the page cache. The file and the mapping share the page cache, so the read
// sees what this process wrote into the mapping. The nodes are reached through the working
// object index, under the caller's lock: nothing changes them meanwhile, and nothing between
// two steps either, or the build starts over.
class TreeIds {
  public:
    TreeIds(dbDatabase* db, dbMembershipBuild& build)
        : db(db), build(build), fd(db->getFile().getFd()), idCount(db->getWorkingIdCount()) {}
    ~TreeIds() { build.nodesRead += nodes.load(); }

    // Reads nodes of build.pendingNodes, their ids into build.ids, until none is left or the
    // deadline has passed (one node at least). False when a node is not one or holds an id
    // twice (a damaged tree), or the tree holds more nodes than the table has rows (a cycle).
    bool step(Clock::time_point deadline) {
        std::vector<oid_t>& pending = build.pendingNodes;
        // The top of the tree here, breadth first, down to enough subtrees to share out.
        size_t next = 0;
        bool first = true;
        while (next < pending.size() && pending.size() - next < wantedSubtrees) {
            if (!first && Clock::now() >= deadline) break;
            first = false;
            dbTtreeNode node;
            if (!read(pending[next++], node) || !take(node.items, node.nItems)) return false;
            if (node.left != 0) pending.push_back(node.left);
            if (node.right != 0) pending.push_back(node.right);
        }
        pending.erase(pending.begin(), pending.begin() + ptrdiff_t(next));
        if (pending.size() < wantedSubtrees) return true;  // the deadline, or the tree's end

        // The subtrees, a share of them to a thread, each walked until the deadline.
        const size_t threads = std::min<size_t>(maxThreads, pending.size());
        std::vector<Share> shares(threads);
        for (size_t i = 0; i < pending.size(); i++) {
            shares[i % threads].stack.push_back(pending[i]);
        }
        std::vector<std::thread> workers;
        for (size_t i = 1; i < threads; i++) {
            try {
                workers.emplace_back([this, &share = shares[i], deadline] { walk(share, deadline); });
            } catch (const std::system_error&) {
                walk(shares[i], deadline);  // no thread to be had: here instead
            }
        }
        walk(shares[0], deadline);
        for (std::thread& w : workers) w.join();
        pending.clear();
        for (Share& share : shares) {
            if (share.failed || !take(share.rows.data(), share.rows.size())) return false;
            pending.insert(pending.end(), share.stack.begin(), share.stack.end());
        }
        return true;
    }

  private:
    // A thread's part: the subtrees it has still to walk, the rows it found.
    struct Share {
        std::vector<oid_t> stack;
        std::vector<oid_t> rows;
        bool failed = false;
    };
    static constexpr size_t wantedSubtrees = 32;
    static constexpr size_t maxThreads = 4;

    bool read(oid_t id, dbTtreeNode& node) {
        if (id == 0 || id >= idCount ||
            (db->getPos(id) & (freeIdMark | kindMask)) != kindTtreeNode ||
            nodes.fetch_add(1) + build.nodesRead >= build.nRows) {
            return false;
        }
        const off_t pos = off_t(db->getPos(id) & ~kindMask);
        return pread(fd, &node, sizeof node, pos) == ssize_t(sizeof node) && node.nItems >= 1 &&
               node.nItems <= dbTtreePageSize;
    }

    // The ids of a node or a share into the set; false for one out of range or there already.
    bool take(const oid_t* rows, size_t n) {
        for (size_t i = 0; i < n; i++) {
            if (rows[i] == 0 || rows[i] >= idCount || !build.ids.add(rows[i])) return false;
        }
        build.treeRows += uint32_t(n);
        return true;
    }

    void walk(Share& share, Clock::time_point deadline) {
        bool first = true;
        while (!share.stack.empty()) {
            if (!first && Clock::now() >= deadline) return;
            first = false;
            const oid_t id = share.stack.back();
            share.stack.pop_back();
            dbTtreeNode node;
            if (!read(id, node)) {
                share.failed = true;
                return;
            }
            share.rows.insert(share.rows.end(), node.items, node.items + node.nItems);
            if (node.left != 0) share.stack.push_back(node.left);
            if (node.right != 0) share.stack.push_back(node.right);
        }
    }

    dbDatabase* db;
    dbMembershipBuild& build;
    int fd;
    oid_t idCount;
    std::atomic<uint64_t> nodes{0};
};

// The root node of a T-tree of one of the table's fields; 0 when no field has one, or the
// tree is empty. A tree holds every row of the table.
oid_t firstTreeRoot(dbDatabase* db, const dbStoredTable* stored, bool& damaged) {
    damaged = false;
    const char* base = reinterpret_cast<const char*>(stored);
    if (uint64_t(stored->fields.offs) + uint64_t(stored->fields.size) * sizeof(dbStoredField) >
        stored->header.size) {
        return 0;
    }
    oid_t tree = 0;
    for (uint32_t i = 0; i < stored->fields.size && tree == 0; i++) {
        dbStoredField field;
        std::memcpy(&field, base + stored->fields.offs + i * sizeof(dbStoredField), sizeof field);
        tree = field.tTree;
    }
    if (tree == 0) return 0;
    if (tree >= db->getWorkingIdCount() ||
        (db->getPos(tree) & (freeIdMark | kindMask)) != kindTtreeRoot) {
        damaged = true;
        return 0;
    }
    oid_t root;
    std::memcpy(&root, db->get(tree), sizeof root);
    return root;
}

}  // namespace

// The ids of a table's rows are read from a T-tree of one of its fields when it has one: a tree
// keeps the ids 125 to a 512-byte node, so this reads a page for about every 125 rows where the
// row list reads the page of nearly every row (rows of a busy table lie far apart, between the
// records written with them). Only trusted when the tree holds exactly as many distinct ids as
// the table has rows: a row between its append and its entry into the trees (or between leaving
// a tree and entering it again in an update) makes the counts differ, and so does a damaged
// tree; the row list is walked then.
bool dbDatabase::membershipBuildStep(oid_t tableId, Clock::time_point deadline) {
    const uint32_t now = monitor->transactionNumber;
    auto found = memberships.find(tableId);
    if (found != memberships.end() && found->second->stamp == now && found->second->complete) {
        return true;
    }
    std::unique_ptr<dbMembershipBuild>& build = membershipBuilds[tableId];
    const auto* stored = reinterpret_cast<const dbStoredTable*>(getRecord(tableId));
    if (build == nullptr || build->stamp != now || build->writes != writeCount.load()) {
        // From the start, as this process's working state has them: rows this process
        // appended or unlinked and has not committed yet are in the set as they stand, which
        // its rollback cannot take back from the set: it drops the set then.
        build = std::make_unique<dbMembershipBuild>();
        build->stamp = now;
        build->writes = writeCount.load();
        build->dropOnRollback = modifiedFlag;
        build->nRows = stored->nRows;
        bool damaged;
        const oid_t root = firstTreeRoot(this, stored, damaged);
        if (root != 0) {
            build->pendingNodes.push_back(root);
        } else if (damaged || build->nRows != 0) {
            build->walkingRows = true;  // no tree, or one that cannot hold the rows
            build->nextRow = stored->firstRow;
        }
    }
    dbMembershipBuild& b = *build;
    if (!b.walkingRows) {
        const bool read = TreeIds(this, b).step(deadline);
        if (read && !b.pendingNodes.empty()) return false;
        if (!read || b.treeRows != b.nRows) {
            b.walkingRows = true;
            b.ids = dbIdSet();
            b.nextRow = stored->firstRow;
        }
    }
    if (b.walkingRows) {
        while (b.nextRow != 0) {
            dbAssert(b.rowsWalked++ < b.nRows);  // a longer list is a damaged one
            b.ids.flip(b.nextRow);
            b.nextRow = reinterpret_cast<const dbRecordHeader*>(getRecord(b.nextRow))->next;
            if ((b.rowsWalked & 1023) == 0 && b.nextRow != 0 && Clock::now() >= deadline) {
                return false;
            }
        }
    }
    auto built = std::make_unique<dbTableMembership>();
    built->ids = std::move(b.ids);
    built->stamp = now;
    built->dropOnRollback = b.dropOnRollback;
    memberships[tableId] = std::move(built);
    membershipReplaced();
    membershipBuilds.erase(tableId);
    membershipBuildCounts[tableId] += 1;
    return true;
}

dbTableMembership& dbDatabase::membershipOf(oid_t tableId) {
    membershipBuildStep(tableId, Clock::time_point::max());
    return *memberships.at(tableId);
}

void dbDatabase::membershipFlip(oid_t tableId, oid_t oid, bool added) {
    dbCriticalSection cs(membershipMutex);
    auto found = memberships.find(tableId);
    if (found != memberships.end() && found->second->stamp != monitor->transactionNumber) {
        memberships.erase(found);  // stale: built again when next asked
        membershipReplaced();
        found = memberships.end();
    }
    if (found == memberships.end()) {
        if (!added) return;
        // The row this process inserts is known to be of the table from now on, without a
        // build: a partial set, made here.
        auto partial = std::make_unique<dbTableMembership>();
        partial->stamp = monitor->transactionNumber;
        partial->complete = false;
        found = memberships.emplace(tableId, std::move(partial)).first;
    }
    dbTableMembership& m = *found->second;
    // A partial set lacks the rows it was not told of: a removal of one changes nothing.
    if (!m.complete && m.ids.contains(oid) == added) return;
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
    membershipBuilds.erase(tableId);
    membershipReplaced();
}

void dbDatabase::membershipsEndTransaction(uint32_t before, uint32_t after, bool committed) {
    dbCriticalSection cs(membershipMutex);
    for (auto it = memberships.begin(); it != memberships.end();) {
        dbTableMembership& m = *it->second;
        if (m.stamp != before || (!committed && m.dropOnRollback)) {
            it = memberships.erase(it);
            membershipReplaced();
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
    membershipBuilds.clear();  // what they read may have changed: they start over
}

void dbDatabase::clearMemberships() {
    dbCriticalSection cs(membershipMutex);
    memberships.clear();
    membershipBuilds.clear();
    membershipBuildCounts.clear();
    membershipReplaced();
}

size_t dbDatabase::getMembershipBytes() {
    dbCriticalSection cs(membershipMutex);
    size_t total = 0;
    for (const auto& [tableId, m] : memberships) {
        total += sizeof(*m) + m->ids.bytes() + m->flipped.capacity() * sizeof(oid_t);
    }
    for (const auto& [tableId, b] : membershipBuilds) {
        total += sizeof(*b) + b->ids.bytes() + b->pendingNodes.capacity() * sizeof(oid_t);
    }
    return total;
}

void dbDatabase::paceSelect() {
    // The clock is read every few thousand rows: a row costs well under a microsecond.
    if (++rowsSincePaced < 4096) return;
    rowsSincePaced = 0;
    dbDatabase::MembershipPacing* pacing = threadPacing;
    if (pacing == nullptr || std::chrono::steady_clock::now() - lastPaced < pacing->step) return;
    runBetween(pacing, pacing->between);
}
