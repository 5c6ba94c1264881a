// Which table each record belongs to, kept in memory per process (engine layer).
//
// A record carries no mark of its table: its id is only live or free. An id freed by a
// removal is handed to the next record inserted, of whatever table, so a reference kept since
// may name a live record of another table. The engine answers "is id a record of table T" from
// a set of the ids of T, built on the first question about T and kept right by every insert and
// remove of this process afterwards. The build reads the ids from the nodes of a T-tree of one
// of T's fields when T has one (a page read for some 125 rows), else walks T's row list.
//
// A build over a big table takes tens of milliseconds, too long for one pause of a window: a
// window that will ask about a big table builds its set beforehand a step at a time
// (dbDatabase::buildMembershipStep), letting the window repaint between steps. The steps keep
// what they read between calls and start over when anything may have moved under them: a
// commit or rollback of any process (the transaction number) or a write of this process.
//
// Before any full set exists, the ids this process inserts into T are remembered in a partial
// set: it answers "yes" for them without a build (the sale screen asks about the lines it has
// just added), and anything it does not hold is asked of a full set, built then.
//
// Validity: a set is stamped with the monitor's transaction number it reflects. That number
// moves at every commit and rollback of any process, so a set whose stamp differs is stale
// (another process committed, or a dead client's changes were dropped) and is built anew. This
// process's own commit re-stamps the sets it kept right; its rollback flips back the ids the
// transaction flipped, or drops a set that cannot be brought back that way (built over pending
// changes, or changed by more ids than are worth remembering).
//
// Nothing of it is stored: a crash at any point leaves nothing to repair, and the next open
// builds the sets from the file as it is.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "fileformat.h"

// A set of object ids: a bitmap cut into chunks of 4096 ids, made only where the set has
// members, so that a table of a few rows spread over a large file costs a few chunks.
class dbIdSet {
  public:
    bool contains(dbFormat::oid_t id) const {
        const uint32_t c = id >> chunkShift;
        if (c >= chunks.size() || chunks[c] == nullptr) return false;
        return (chunks[c][(id & chunkMask) >> 6] >> (id & 63)) & 1;
    }
    // Adds id; false when it was there already.
    bool add(dbFormat::oid_t id) {
        if (contains(id)) return false;
        flip(id);
        return true;
    }
    // Adds a missing id, takes out a present one.
    void flip(dbFormat::oid_t id) {
        const uint32_t c = id >> chunkShift;
        if (c >= chunks.size()) chunks.resize(size_t(c) + 1);
        if (chunks[c] == nullptr) chunks[c] = std::make_unique<uint64_t[]>(wordsPerChunk);
        chunks[c][(id & chunkMask) >> 6] ^= uint64_t(1) << (id & 63);
    }
    // Memory held, in bytes (for the benchmarks).
    size_t bytes() const;

  private:
    static constexpr uint32_t chunkShift = 12;
    static constexpr uint32_t chunkMask = (1u << chunkShift) - 1;
    static constexpr uint32_t wordsPerChunk = (1u << chunkShift) / 64;
    std::vector<std::unique_ptr<uint64_t[]>> chunks;
};

// The ids of one table as of a transaction number, with what the open transaction changed.
// A partial set holds only ids this process inserted (and has not removed) since it was made:
// an id it holds is of the table, one it lacks may be too.
struct dbTableMembership {
    dbIdSet ids;
    uint32_t stamp = 0;             // the monitor's transaction number it reflects
    bool complete = true;           // every row of the table, not only this process's inserts
    std::vector<dbFormat::oid_t> flipped;  // ids flipped by the open transaction
    bool dropOnRollback = false;    // a rollback cannot restore it from `flipped`

    // Ids a transaction may flip before the set is dropped at its rollback instead.
    static constexpr size_t maxRemembered = 65536;
};

// A set under construction a step at a time: what the steps so far have read, and the state
// they read it in. Reading a T-tree, the nodes not read yet wait in pendingNodes; walking the
// row list (a table without a tree, or whose tree cannot be trusted), nextRow is where the
// walk goes on.
struct dbMembershipBuild {
    uint32_t stamp = 0;        // the transaction number at the first step
    uint64_t writes = 0;       // this process's count of writes at the first step
    bool dropOnRollback = false;
    uint32_t nRows = 0;        // the table's rows at the first step
    bool walkingRows = false;  // past the tree, or without one: on the row list
    std::vector<dbFormat::oid_t> pendingNodes;
    uint64_t nodesRead = 0;
    uint32_t treeRows = 0;     // ids the nodes read so far held
    dbFormat::oid_t nextRow = 0;
    uint32_t rowsWalked = 0;
    dbIdSet ids;
};
