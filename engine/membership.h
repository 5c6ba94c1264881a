// Which table each record belongs to, kept in memory per process (engine layer).
//
// A record carries no mark of its table: its id is only live or free. An id freed by a
// removal is handed to the next record inserted, of whatever table, so a reference kept since
// may name a live record of another table. The engine answers "is id a record of table T" from
// a set of the ids of T, built on the first question about T and kept right by every insert and
// remove of this process afterwards. The build reads the ids from the nodes of a T-tree of one
// of T's fields when T has one (a page read for some 125 rows), else walks T's row list.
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
struct dbTableMembership {
    dbIdSet ids;
    uint32_t stamp = 0;             // the monitor's transaction number it reflects
    std::vector<dbFormat::oid_t> flipped;  // ids flipped by the open transaction
    bool dropOnRollback = false;    // a rollback cannot restore it from `flipped`

    // Ids a transaction may flip before the set is dropped at its rollback instead.
    static constexpr size_t maxRemembered = 65536;
};
