// Space allocation on the allocation bitmap, and file growth.
//
// One bit per 16-byte quantum, 8192 bitmap pages of 4096 bytes each covering 512 KB. Sizes
// that are multiples of 4096 are placed on 4096-byte boundaries (page strategy); all others
// anywhere (quantum strategy). Each strategy continues where its last allocation ended (the
// hints); a per-page bound remembers the smallest request a full scan of the page could not
// satisfy, so that failing searches for large sizes skip whole pages. When no existing page
// has room, the space is taken at the end of the address space and new bitmap pages are
// placed right after it.
#include <algorithm>
#include <climits>
#include <cstring>

#include "database.h"

using namespace dbFormat;

namespace {
// Per byte of the bitmap (bit 0 = lowest quantum, 1 = used).
struct ByteTables {
    uint8_t lowFree[256];        // 0 bits below the lowest 1 bit
    uint8_t highFree[256];       // 0 bits above the highest 1 bit
    uint8_t longestFree[256];    // longest run of 0 bits
    uint8_t longestStart[256];   // where the first longest run starts
    ByteTables() {
        for (int v = 0; v < 256; v++) {
            int low = 0;
            while (low < 8 && !(v & (1 << low))) low++;
            int high = 0;
            while (high < 8 && !(v & (0x80 >> high))) high++;
            int best = 0, bestStart = 0, run = 0, runStart = 0;
            for (int b = 0; b < 8; b++) {
                if (v & (1 << b)) {
                    run = 0;
                } else {
                    if (run == 0) runStart = b;
                    run++;
                    if (run > best) {
                        best = run;
                        bestStart = runStart;
                    }
                }
            }
            lowFree[v] = uint8_t(low);
            highFree[v] = uint8_t(high);
            longestFree[v] = uint8_t(best);
            longestStart[v] = uint8_t(bestStart);
        }
    }
};
const ByteTables byteTables;

inline bool pageExists(const offs_t* idx, oid_t pageId) { return idx[pageId] != freeIdMark; }
}  // namespace

// A reservation lives exactly as long as the allocation that made it, also when that
// allocation ends by an exception.
class dbDatabase::ReservationGuard {
  public:
    ReservationGuard(dbDatabase* db_, offs_t pos, uint32_t size) : db(db_) {
        node.pos = pos;
        node.size = size;
        node.next = db->reservedChain;
        db->reservedChain = &node;
    }
    ~ReservationGuard() {
        for (Reservation** pp = &db->reservedChain; *pp != nullptr; pp = &(*pp)->next) {
            if (*pp == &node) {
                *pp = node.next;
                break;
            }
        }
    }

  private:
    dbDatabase* db;
    Reservation node;
};

bool dbDatabase::overlapsReservation(offs_t pos, uint32_t size) const {
    for (const Reservation* r = reservedChain; r != nullptr; r = r->next) {
        if (pos < r->pos + r->size && r->pos < pos + size) return true;
    }
    return false;
}

void dbDatabase::resetAllocatorHints() {
    currRBitmapPage = currPBitmapPage = firstBitmapId;
    currRBitmapOffs = currPBitmapOffs = 0;
}

char* dbDatabase::putBitmapPage(oid_t pageId) {
    if (isShared(pageId)) {
        offs_t oldPos = currIndex[pageId] & ~kindMask;
        setDirty(pageId);
        allocateSpace(pageSize, pageId);  // copies the page and repoints the working entry
        cloneBitmap(oldPos, pageSize);
    }
    return baseAddr + (currIndex[pageId] & ~kindMask);
}

// Sets the bits of `quanta` quanta from pos, on as many pages as the run crosses.
void dbDatabase::setBits(offs_t pos, uint32_t quanta) {
    uint64_t q = pos >> allocationQuantumLog;
    while (quanta > 0) {
        oid_t pageId = oid_t(q / quantaPerBitmapPage) + firstBitmapId;
        uint32_t bit = uint32_t(q % quantaPerBitmapPage);
        uint32_t n = quantaPerBitmapPage - bit < quanta ? quantaPerBitmapPage - bit : quanta;
        uint8_t* map = reinterpret_cast<uint8_t*>(putBitmapPage(pageId));
        uint32_t b = bit, end = bit + n;
        while (b < end && (b & 7) != 0) map[b >> 3] |= uint8_t(1u << (b & 7)), b++;
        if (b + 8 <= end) {
            std::memset(map + (b >> 3), 0xFF, (end - b) >> 3);
            b += (end - b) & ~7u;
        }
        while (b < end) map[b >> 3] |= uint8_t(1u << (b & 7)), b++;
        if (n == quantaPerBitmapPage) bitmapPageAvailableSpace[pageId] = 0;
        q += n;
        quanta -= n;
    }
}

// A sound bitmap marks the space of the object being copied, so its new place never overlaps
// the old one. A damaged file whose bitmap calls that space free would make the copy read
// from the bytes it is writing: refuse such a file with the engine's error, before anything
// of the allocation is written.
offs_t dbDatabase::allocateSpace(uint32_t size, oid_t oid) {
    auto refuseOverlapWithCopied = [this](offs_t pos, uint32_t size, oid_t oid) {
        if (oid == 0) return;
        uint64_t old = currIndex[oid] & ~kindMask;
        dbAssert(uint64_t(pos) + size <= old || old + size <= uint64_t(pos));
    };
    modified();
    size = roundUp(size, allocationQuantum);
    if (size == 0) size = allocationQuantum;
    uint32_t n = size >> allocationQuantumLog;
    allocatedSize += size;

    const bool pageStrategy = size % pageSize == 0;
    uint32_t& hintPage = pageStrategy ? currPBitmapPage : currRBitmapPage;
    uint32_t& hintOffs = pageStrategy ? currPBitmapOffs : currRBitmapOffs;
    const uint32_t startPage = hintPage;
    const uint32_t startOffs = pageStrategy ? roundUp(hintOffs, 32) : hintOffs;

    oid_t firstMissingPage = lastBitmapId + 1;
    uint32_t runAtEnd = 0;

    for (int pass = 0; pass < 2; pass++) {
        uint32_t fromPage = pass == 0 ? startPage : firstBitmapId;
        uint32_t toPage = pass == 0 ? lastBitmapId : startPage;  // inclusive
        if (pass == 1 && startPage == firstBitmapId) break;
        uint32_t run = 0;
        uint32_t offs = pass == 0 ? startOffs : 0;
        for (uint32_t i = fromPage; i <= toPage; i++, offs = 0) {
            if (!pageExists(currIndex, i)) {
                if (pass == 0) {
                    firstMissingPage = i;
                    runAtEnd = run;
                }
                break;
            }
            uint32_t h = n - run > 32767 ? 32768 : n - run;
            if (int32_t(h) >= bitmapPageAvailableSpace[i]) {
                run = 0;
                continue;
            }
            const uint8_t* map = reinterpret_cast<const uint8_t*>(get(i));
            bool fromStart = offs == 0;
            uint32_t j = offs;
            offs_t holePos = 0;
            bool found = false;
            uint32_t foundByte = 0;
            while (j < pageSize) {
                uint8_t v = map[j];
                uint64_t pageBase = uint64_t(i - firstBitmapId) * quantaPerBitmapPage;
                if (!pageStrategy) {
                    if (run + byteTables.lowFree[v] >= n) {
                        holePos = offs_t((pageBase + j * 8 - run) << allocationQuantumLog);
                    } else if (byteTables.longestFree[v] >= n) {
                        holePos = offs_t((pageBase + j * 8 + byteTables.longestStart[v])
                                         << allocationQuantumLog);
                    } else {
                        run = v == 0 ? run + 8 : byteTables.highFree[v];
                        j++;
                        continue;
                    }
                } else {
                    if (v != 0) {
                        run = 0;
                        j = (j / 32 + 1) * 32;
                        continue;
                    }
                    run += 8;
                    j++;
                    if (run < n) continue;
                    j--;
                    holePos = offs_t((pageBase + (j + 1) * 8 - n) << allocationQuantumLog);
                }
                if (overlapsReservation(holePos, size)) {
                    j += (n + 7) / 8;
                    if (pageStrategy) j = roundUp(j, 32);
                    run = 0;
                    fromStart = false;
                    continue;
                }
                found = true;
                foundByte = j;
                break;
            }
            if (found) {
                refuseOverlapWithCopied(holePos, size, oid);
                ReservationGuard reserve(this, holePos, size);
                hintPage = i;
                hintOffs = foundByte;
                if (uint64_t(holePos) + size > header->fileSize) {
                    extend(uint64_t(holePos) + size, size);
                }
                if (oid != 0) {
                    offs_t old = currIndex[oid];
                    std::memcpy(baseAddr + holePos, baseAddr + (old & ~kindMask), size);
                    currIndex[oid] = holePos + (old & kindMask);
                }
                setBits(holePos, n);
                return holePos;
            }
            if (fromStart && run == 0) {
                // A scan of the whole page found no free run of n quanta inside it.
                if (int32_t(n) < bitmapPageAvailableSpace[i]) bitmapPageAvailableSpace[i] = int32_t(n);
            }
        }
    }

    // No room in the existing pages: take the space at the end of the address space.
    oid_t q = firstMissingPage;
    if (q > lastBitmapId) reportError(dbOutOfMemoryError, nullptr, int(size));
    uint32_t run = runAtEnd;
    {
        // The free run at the end of the last page, measured rather than carried, so that a
        // page skipped by its bound or a scan that began mid-page cannot understate it.
        const uint8_t* map = reinterpret_cast<const uint8_t*>(get(q - 1));
        uint32_t free = 0;
        for (int32_t j = int32_t(pageSize) - 1; j >= 0; j--) {
            uint8_t v = map[j];
            if (v == 0) {
                free += 8;
                continue;
            }
            free += byteTables.highFree[v];
            break;
        }
        run = free < n ? free : n - 1;
        // A page-strategy object must start on a 4096-byte boundary here too: the area of
        // page q starts on one, so only a whole number of pages may be taken before it.
        if (pageStrategy) run -= run % (pageSize / allocationQuantum);
        offs_t runPos = offs_t((uint64_t(q - firstBitmapId) * quantaPerBitmapPage - run)
                               << allocationQuantumLog);
        if (run != 0 && overlapsReservation(runPos, run << allocationQuantumLog)) run = 0;
    }
    uint32_t ext = uint32_t(extensionQuantum > size ? extensionQuantum : size);
    uint32_t k = (ext + bitmapPageNetCover - 1) / bitmapPageNetCover;
    if (q + k > lastBitmapId + 1) {
        k = (size + bitmapPageNetCover - 1) / bitmapPageNetCover;
        if (q + k > lastBitmapId + 1) reportError(dbOutOfMemoryError, nullptr, int(size));
    }
    uint32_t r = n - run;
    uint64_t areaStart = uint64_t(q - firstBitmapId) * bytesPerBitmapPage;
    uint64_t pagesPos = areaStart + uint64_t(roundUp(r, pageSize / allocationQuantum)) *
                                        allocationQuantum;
    uint64_t pagesEnd = pagesPos + uint64_t(k) * pageSize;
    refuseOverlapWithCopied(offs_t((uint64_t(q - firstBitmapId) * quantaPerBitmapPage - run)
                                   << allocationQuantumLog),
                            size, oid);
    extend(pagesEnd, size);  // refuses before anything changed when the file cannot grow

    std::memset(baseAddr + pagesPos, 0, size_t(k) * pageSize);
    // Bits of the object's r quanta and of the k pages, all inside the new pages.
    auto setNewBits = [&](uint64_t fromQuantum, uint64_t count) {
        for (uint64_t b = fromQuantum; b < fromQuantum + count; b++) {
            uint64_t pageNo = b / quantaPerBitmapPage;
            uint8_t* map = reinterpret_cast<uint8_t*>(baseAddr + pagesPos + pageNo * pageSize);
            uint32_t bit = uint32_t(b % quantaPerBitmapPage);
            map[bit >> 3] |= uint8_t(1u << (bit & 7));
        }
    };
    setNewBits(0, r);
    setNewBits(uint64_t(roundUp(r, pageSize / allocationQuantum)),
               uint64_t(k) * (pageSize / allocationQuantum));
    for (uint32_t m = 0; m < k; m++) {
        currIndex[q + m] = offs_t(pagesPos + uint64_t(m) * pageSize) + kindPage;
        setDirty(q + m);
    }
    uint32_t lastPage = q + r / quantaPerBitmapPage;
    for (uint32_t i = q; i < lastPage; i++) bitmapPageAvailableSpace[i] = 0;
    hintPage = lastPage;
    hintOffs = 0;

    offs_t pos = offs_t((uint64_t(q - firstBitmapId) * quantaPerBitmapPage - run)
                        << allocationQuantumLog);
    if (oid != 0) {
        offs_t old = currIndex[oid];
        std::memcpy(baseAddr + pos, baseAddr + (old & ~kindMask), size);
        currIndex[oid] = pos + (old & kindMask);
    }
    if (run > 0) {
        ReservationGuard reserve(this, pos, run << allocationQuantumLog);
        setBits(pos, run);
    }
    return pos;
}

void dbDatabase::deallocate(offs_t pos, uint32_t size) {
    dbAssert(pos != 0 && (pos & (allocationQuantum - 1)) == 0);
    uint32_t quanta = (size + allocationQuantum - 1) >> allocationQuantumLog;
    allocatedSize -= uint64_t(quanta) << allocationQuantumLog;
    uint64_t q = pos >> allocationQuantumLog;
    oid_t pageId = oid_t(q / quantaPerBitmapPage) + firstBitmapId;
    uint32_t byte = uint32_t(q % quantaPerBitmapPage) >> 3;
    if ((pos & (pageSize - 1)) != 0 || size < pageSize) {
        if (currRBitmapPage == pageId && currRBitmapOffs > byte) currRBitmapOffs = byte;
    } else {
        if (currPBitmapPage == pageId && currPBitmapOffs > byte) currPBitmapOffs = byte;
    }
    while (quanta > 0) {
        pageId = oid_t(q / quantaPerBitmapPage) + firstBitmapId;
        uint32_t bit = uint32_t(q % quantaPerBitmapPage);
        uint32_t n = quantaPerBitmapPage - bit < quanta ? quantaPerBitmapPage - bit : quanta;
        uint8_t* map = reinterpret_cast<uint8_t*>(putBitmapPage(pageId));
        bitmapPageAvailableSpace[pageId] = INT_MAX;
        uint32_t b = bit, end = bit + n;
        while (b < end && (b & 7) != 0) map[b >> 3] &= uint8_t(~(1u << (b & 7))), b++;
        if (b + 8 <= end) {
            std::memset(map + (b >> 3), 0, (end - b) >> 3);
            b += (end - b) & ~7u;
        }
        while (b < end) map[b >> 3] &= uint8_t(~(1u << (b & 7))), b++;
        q += n;
        quanta -= n;
    }
}

void dbDatabase::cloneBitmap(offs_t pos, uint32_t size) {
    uint64_t first = pos >> allocationQuantumLog;
    uint64_t last = (uint64_t(pos) + roundUp(size, allocationQuantum) - 1) >> allocationQuantumLog;
    for (uint64_t page = first / quantaPerBitmapPage; page <= last / quantaPerBitmapPage; page++) {
        putBitmapPage(oid_t(page) + firstBitmapId);
    }
}

void dbDatabase::extend(uint64_t end, uint32_t request) {
    if (end > header->usedSize && end <= fileSizeLimit) header->usedSize = uint32_t(end);
    if (end <= header->fileSize) return;
    dbDatabaseThreadContext* ctx = threadContext.get();
    dbAssert(ctx != nullptr);
    if (accessType == dbConcurrentUpdate && ctx->holdsUpdateLatch && !ctx->holdsExclusiveLock) {
        beginTransaction(dbCommitLock);
    }
    uint64_t limit = fileSizeLimit < dbMappedFile::reservedSize ? fileSizeLimit
                                                                : dbMappedFile::reservedSize;
    if (end > limit) {
        // The format cannot address more; refuse before anything has changed.
        reportError(dbOutOfMemoryError, nullptr, int(request > INT_MAX ? INT_MAX : request));
    }
    const uint64_t oldSize = header->fileSize;
    uint64_t newSize = oldSize < doublingLimit ? std::min(oldSize * 2, doublingLimit)
                                               : oldSize + growthPastDoubling;
    newSize = std::min(std::max(newSize, end), limit);

    uint32_t generation = monitor->version + 1;
    // Named after the database and the generation alone, as other processes name it when they
    // follow the growth: appending to the old name made it grow with every growth.
    std::string newName = shared.monitorName() + "." + std::to_string(generation);
    int rc = file.remap(size_t(newSize), newName.c_str());
    if (rc != 0) {
        // The header still names the old size, which the file still has.
        reportError(dbFileError, "Failed to extend file", rc);
    }
    monitor->version = mappingVersion = generation;
    mappingName = newName;
    header->fileSize = uint32_t(newSize);
}
