// dbDatabase: construction, open and close, error reporting, object identifiers, and the
// layout of a new file.
#include "database.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>

using namespace dbFormat;

dbDatabase::dbDatabase(dbAccessType type, size_t dbInitSize, size_t dbExtensionQuantum,
                       size_t dbInitIndexSize, int nThreads)
    : accessType(type),
      initSize(dbInitSize),
      extensionQuantum(dbExtensionQuantum),
      initIndexSize(dbInitIndexSize) {
    if (nThreads == 0) {
        long n = sysconf(_SC_NPROCESSORS_ONLN);
        nThreads = n > 0 ? int(n) : 1;
    }
    parThreads = nThreads > 64 ? 64 : nThreads;
    bitmapPageAvailableSpace = new int32_t[lastBitmapId + 1];
    for (uint32_t i = 0; i <= lastBitmapId; i++) bitmapPageAvailableSpace[i] = INT_MAX;
}

dbDatabase::~dbDatabase() {
    // A handle destroyed open (the process returned from main, or called exit, with the
    // database open) would otherwise leave its locks counted in the shared state, and every
    // other process's next write would wait for ever.
    try {
        closeUncommitted();
    } catch (const dbException&) {
        // The share of the lock is released by the slot's own close below.
    }
    delete[] bitmapPageAvailableSpace;
}

void dbDatabase::reportError(int errorClass, const char* message, int argument) {
    const char* msg = message ? message : "";
    switch (errorClass) {
        case dbQueryError:
            std::fprintf(stderr, "%s in position %d\n", msg, argument);
            return;
        case dbArithmeticError:
            std::fprintf(stderr, "%s\n", msg);
            break;
        case dbIndexOutOfRangeError:
            std::fprintf(stderr, "Index %d is out of range\n", argument);
            break;
        case dbDatabaseOpenError:
            std::fprintf(stderr, "%s\n", msg);
            return;
        case dbFileError:
            std::fprintf(stderr, "%s: %s\n", msg, dbSystemErrorText(argument).c_str());
            break;
        case dbOutOfMemoryError:
            std::fprintf(stderr, "Not enough memory: failed to allocate %d bytes\n", argument);
            break;
        case dbDeadlock:
            std::fprintf(stderr, "Deadlock is caused by upgrading shared locks to exclusive");
            break;
        case dbNullReferenceError:
            std::fprintf(stderr, "Null object reference is accessed\n");
            break;
        case dbLockRevoked:
            std::fprintf(stderr, "Lock is revoked by some other client");
            break;
        case dbFileLimitExceeded:
            return;
        case dbInconsistentInverseReference:
            std::fprintf(stderr, "%s\n", msg);
            return;
        case dbDatabaseReadOnly:
            std::fprintf(stderr, "Attempt to modify readonly database");
            break;
        default:
            return;
    }
    throw dbException(errorClass, message, argument);
}

// ---------------------------------------------------------------------------------------------
// Object identifiers

char* dbDatabase::getRecord(oid_t oid) {
    dbAssert(oid < currIndexSize);
    offs_t pos = currIndex[oid];
    dbAssert((pos & liveRecordMask) == 0);
    // A damaged file can hold an entry, or a record size, that runs past its end: refuse the
    // record rather than let a reader of its fields leave the mapping.
    uint64_t mapped = file.getSize();
    dbAssert(uint64_t(pos) + sizeof(dbRecordHeader) <= mapped);
    dbAssert(uint64_t(pos) + reinterpret_cast<const dbRecordHeader*>(baseAddr + pos)->size <=
             mapped);
    return baseAddr + pos;
}

oid_t dbDatabase::allocateId(int n) {
    modified();
    int w = 1 - header->currentRoot;
    dbIndexRoot& root = header->roots[w];
    if (n == 1 && root.freeList != 0) {
        oid_t oid = root.freeList;
        root.freeList = currIndex[oid] - freeIdMark;
        setDirty(oid);
        return oid;
    }
    if (root.indexCapacity < currIndexSize + uint32_t(n)) {
        uint32_t oldCapacity = root.indexCapacity;
        uint64_t newCapacity = uint64_t(oldCapacity) * 2;
        // The smallest doubling that holds the ids in use and the n new ones.
        while (uint64_t(currIndexSize) + uint64_t(n) > newCapacity) newCapacity *= 2;
        if (newCapacity * sizeof(offs_t) >= fileSizeLimit) {
            reportError(dbOutOfMemoryError, nullptr, int(newCapacity * sizeof(offs_t)));
        }
        offs_t newPos = allocateSpace(uint32_t(newCapacity * sizeof(offs_t)));
        offs_t* newIndex = reinterpret_cast<offs_t*>(baseAddr + newPos);
        std::memcpy(newIndex, currIndex, size_t(currIndexSize) * sizeof(offs_t));
        offs_t oldPos = root.indexOffset;
        currIndex = index[w] = newIndex;
        root.indexOffset = newPos;
        root.indexCapacity = uint32_t(newCapacity);
        deallocate(oldPos, oldCapacity * sizeof(offs_t));
    }
    oid_t oid = currIndexSize;
    currIndexSize += n;
    root.indexUsed = currIndexSize;
    return oid;
}

void dbDatabase::freeId(oid_t oid, int n) {
    int w = 1 - header->currentRoot;
    oid_t head = header->roots[w].freeList;
    for (int i = 0; i < n; i++, oid++) {
        setDirty(oid);
        currIndex[oid] = freeIdMark + head;
        head = oid;
    }
    header->roots[w].freeList = head;
}

oid_t dbDatabase::allocateObject(dbInternalKind kind) {
    oid_t oid = allocateId();
    offs_t pos = allocateSpace(internalObjectSize[kind]);
    currIndex[oid] = pos + kind;
    return oid;
}

void dbDatabase::freeObject(oid_t oid) {
    offs_t pos = currIndex[oid];
    uint32_t kind = pos & kindMask;
    uint32_t size = kind == kindRecord
                        ? reinterpret_cast<dbRecordHeader*>(baseAddr + pos)->size
                        : internalObjectSize[kind];
    pos &= ~kindMask;
    if (isShared(oid)) {
        cloneBitmap(pos, size);  // the committed state still uses it; the commit releases it
    } else {
        deallocate(pos, size);
    }
    freeId(oid);
}

oid_t dbDatabase::allocateRecord(uint32_t size) {
    oid_t oid = allocateId();
    offs_t pos = allocateSpace(size);
    currIndex[oid] = pos;
    auto* rec = reinterpret_cast<dbRecordHeader*>(baseAddr + pos);
    rec->size = size;
    rec->next = 0;
    rec->prev = 0;
    return oid;
}

void dbDatabase::freeRecord(oid_t oid) {
    dbAssert(oid < currIndexSize && (currIndex[oid] & liveRecordMask) == 0);
    freeObject(oid);
}

// ---------------------------------------------------------------------------------------------
// Layout of a new file

void dbDatabase::initializeNewFile() {
    uint32_t d = uint32_t(initIndexSize > firstUserId ? initIndexSize : firstUserId);
    d = roundUp(d, idsPerIndexPage);
    uint32_t size = uint32_t(file.getSize());

    std::memset(header, 0, sizeof(dbFileHeader));
    clearCloseSeal(reinterpret_cast<uint8_t*>(baseAddr));
    header->currentRoot = 0;
    header->fileSize = size;
    header->roots[0].indexOffset = pageSize;
    header->roots[0].indexCapacity = d;
    header->roots[0].indexUsed = firstUserId;
    header->roots[1].indexOffset = pageSize + d * sizeof(offs_t);
    header->roots[1].indexCapacity = d;
    header->roots[1].indexUsed = firstUserId;
    header->roots[0].shadowOffset = header->roots[1].indexOffset;
    header->roots[0].shadowCapacity = d;
    header->roots[1].shadowOffset = header->roots[0].indexOffset;
    header->roots[1].shadowCapacity = d;
    header->majorVersion = int32_t(majorVersion);
    header->minorVersion = int32_t(minorVersion);

    index[0] = reinterpret_cast<offs_t*>(baseAddr + header->roots[0].indexOffset);
    index[1] = reinterpret_cast<offs_t*>(baseAddr + header->roots[1].indexOffset);

    uint32_t u = pageSize + 8 * d;  // the bitmap pages follow the second index array
    uint32_t p = (u + bitmapPageNetCover - 1) / bitmapPageNetCover;
    uint32_t usedEnd = u + pageSize * p;
    std::memset(baseAddr + u, 0, size_t(pageSize) * p);
    std::memset(baseAddr + u, 0xFF, usedEnd / (allocationQuantum * 8));

    offs_t* idx = index[0];
    idx[0] = freeIdMark;
    for (uint32_t i = 1; i < firstUserId; i++) idx[i] = freeIdMark;
    for (uint32_t i = 0; i < p; i++) idx[firstBitmapId + i] = u + i * pageSize + kindPage;
    header->usedSize = usedEnd;

    currIndex = index[0];
    currIndexSize = firstUserId;
    committedIndexSize = 0;

    writeMetatable();
    header->dirty = 1;
    std::memcpy(index[1], index[0], firstUserId * sizeof(offs_t));
    flushOrThrow();
    header->initialized = 1;
    flushOrThrow();
}

void dbDatabase::writeMetatable() {
    uint32_t nameBytes = 0;
    for (const auto& f : metatableFields) nameBytes += uint32_t(std::strlen(f.name)) + 3;
    const uint32_t nFields = sizeof(metatableFields) / sizeof(metatableFields[0]);
    uint32_t size = sizeof(dbStoredTable) + nFields * sizeof(dbStoredField) + 10 + nameBytes;
    offs_t pos = allocateSpace(size);
    currIndex[metatableId] = pos;
    char* rec = baseAddr + pos;
    std::memset(rec, 0, size);
    auto* table = reinterpret_cast<dbStoredTable*>(rec);
    table->header.size = size;
    table->header.next = 0;
    table->header.prev = 0;
    table->fields.size = nFields;
    table->fields.offs = sizeof(dbStoredTable);
    table->fixedSize = sizeof(dbStoredTable);
    table->nRows = 0;
    table->nColumns = metatableColumns;
    table->firstRow = 0;
    table->lastRow = 0;
    uint32_t strOffs = sizeof(dbStoredTable) + nFields * sizeof(dbStoredField);
    table->name.size = 10;
    table->name.offs = strOffs;
    std::memcpy(rec + strOffs, "Metatable", 10);
    strOffs += 10;
    auto* fields = reinterpret_cast<dbStoredField*>(rec + sizeof(dbStoredTable));
    for (uint32_t i = 0; i < nFields; i++) {
        dbStoredField& f = fields[i];
        uint32_t entryOffs = sizeof(dbStoredTable) + i * sizeof(dbStoredField);
        uint32_t len = uint32_t(std::strlen(metatableFields[i].name)) + 1;
        f.name.size = len;
        f.name.offs = strOffs - entryOffs;
        std::memcpy(rec + strOffs, metatableFields[i].name, len);
        strOffs += len;
        f.tableName.size = 1;
        f.tableName.offs = strOffs - entryOffs;
        rec[strOffs++] = '\0';
        f.inverse.size = 1;
        f.inverse.offs = strOffs - entryOffs;
        rec[strOffs++] = '\0';
        f.type = metatableFields[i].type;
        f.offset = metatableFields[i].offset;
        f.size = metatableFields[i].size;
        f.hashTable = 0;
        f.tTree = 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Open and close

namespace {
// Only files we laid out, or a creation cut short, may be laid out afresh.
bool isBlankOrUnfinished(const char* base, size_t size) {
    if (size < sizeof(dbFileHeader)) {
        for (size_t i = 0; i < size; i++) {
            if (base[i] != 0) return false;
        }
        return true;
    }
    auto* h = reinterpret_cast<const dbFileHeader*>(base);
    if (h->initialized != 0) return false;
    if (h->majorVersion == int32_t(majorVersion) && h->minorVersion == int32_t(minorVersion)) {
        return true;
    }
    for (size_t i = 0; i < sizeof(dbFileHeader); i++) {
        if (base[i] != 0) return false;
    }
    return true;
}

// Whether everything the committed state owns lies in the first `size` bytes: its index array
// and every quantum its allocation bitmap marks in use.
bool committedSpaceFits(const char* base, const dbFileHeader* h, uint64_t size) {
    const dbIndexRoot& c = h->roots[h->currentRoot];
    // Runs before the index array's own checks: its words are only read when aligned.
    if (c.indexOffset < pageSize || c.indexOffset % allocationQuantum != 0 ||
        c.indexCapacity <= lastBitmapId ||
        uint64_t(c.indexOffset) + uint64_t(c.indexCapacity) * sizeof(offs_t) > size) {
        return false;
    }
    const offs_t* idx = reinterpret_cast<const offs_t*>(base + c.indexOffset);
    const uint64_t firstOutside = size / allocationQuantum;
    for (oid_t id = firstBitmapId; id <= lastBitmapId && idx[id] != freeIdMark; id++) {
        uint64_t pos = idx[id] & ~kindMask;
        if (pos + pageSize > size) return false;
        uint64_t pageFirst = uint64_t(id - firstBitmapId) * quantaPerBitmapPage;
        const auto* map = reinterpret_cast<const uint8_t*>(base + pos);
        uint64_t bit = firstOutside > pageFirst ? firstOutside - pageFirst : 0;
        if (bit >= quantaPerBitmapPage) continue;
        // Bit by bit up to a whole byte, byte by byte up to a whole word, then whole words: a
        // page past the end of the file is read 8 bytes at a time, so a damaged file that
        // names every bitmap page is refused at once instead of after 268 million bit tests.
        for (; (bit & 7) != 0; bit++) {
            if (map[bit >> 3] & (1u << (bit & 7))) return false;
        }
        uint64_t byte = bit >> 3;
        for (; byte % sizeof(uint64_t) != 0; byte++) {
            if (map[byte] != 0) return false;
        }
        for (; byte < pageSize; byte += sizeof(uint64_t)) {
            uint64_t word;
            std::memcpy(&word, map + byte, sizeof word);
            if (word != 0) return false;
        }
    }
    return true;
}

// Whether the allocation bitmap whose page entries idx holds (already checked to be pages
// inside the file) marks every quantum of [pos, pos + bytes) in use.
bool markedInUse(const char* base, const offs_t* idx, uint64_t pos, uint64_t bytes) {
    uint64_t q = pos / allocationQuantum;
    const uint64_t end = (pos + bytes + allocationQuantum - 1) / allocationQuantum;
    while (q < end) {
        uint64_t page = q / quantaPerBitmapPage;
        if (page >= bitmapPages || idx[firstBitmapId + page] == freeIdMark) return false;
        const auto* map =
            reinterpret_cast<const uint8_t*>(base + (idx[firstBitmapId + page] & ~kindMask));
        // The quanta of [q, end) on this bitmap page: single bits up to a byte boundary, then
        // whole bytes and 64-bit words, single bits after them (the index arrays of a large
        // shop span hundreds of kilobytes of bitmap).
        uint64_t bit = q % quantaPerBitmapPage;
        const uint64_t stop = std::min<uint64_t>(quantaPerBitmapPage, bit + (end - q));
        q += stop - bit;
        for (; bit < stop && (bit & 7) != 0; bit++) {
            if ((map[bit >> 3] & (1u << (bit & 7))) == 0) return false;
        }
        for (; bit + 8 <= stop && (bit & 63) != 0; bit += 8) {
            if (map[bit >> 3] != 0xFF) return false;
        }
        for (; bit + 64 <= stop; bit += 64) {
            uint64_t word;
            std::memcpy(&word, map + (bit >> 3), sizeof word);
            if (word != ~uint64_t(0)) return false;
        }
        for (; bit + 8 <= stop; bit += 8) {
            if (map[bit >> 3] != 0xFF) return false;
        }
        for (; bit < stop; bit++) {
            if ((map[bit >> 3] & (1u << (bit & 7))) == 0) return false;
        }
    }
    return true;
}

// Asks the kernel to read, all at once, the bitmap bytes that stand for [pos, pos + bytes):
// markedInUse then finds them in memory instead of faulting them in a page at a time (the
// bits of a large shop's index arrays are hundreds of kilobytes on pages here and there).
// The bitmap page entries are already checked to lie in the file.
void readAheadMarks(char* base, const offs_t* idx, uint64_t pos, uint64_t bytes) {
    const uint64_t end = (pos + bytes + allocationQuantum - 1) / allocationQuantum;
    for (uint64_t q = pos / allocationQuantum; q < end;) {
        const uint64_t page = q / quantaPerBitmapPage;
        if (page >= bitmapPages || idx[firstBitmapId + page] == freeIdMark) return;
        const uint64_t bit = q % quantaPerBitmapPage;
        const uint64_t stop = std::min<uint64_t>(quantaPerBitmapPage, bit + (end - q));
        const uint64_t map = idx[firstBitmapId + page] & ~kindMask;
        posix_madvise(base + map, size_t((stop + 7) / 8), POSIX_MADV_WILLNEED);
        q += stop - bit;
    }
}

}  // namespace

// Reads, never writes: a damaged file must stay as it is. Checks what recovery and the first
// transaction rely on before they touch anything.
bool dbDatabase::validateCommittedState(const char*& problem) {
    uint64_t size = file.getSize();
    const dbFileHeader* h = header;
    if (h->currentRoot < 0 || h->currentRoot > 1) {
        problem = "Database file was corrupted: invalid root index";
        return false;
    }
    if (h->dirty == 0 && h->fileSize != size) {
        problem = "Database file was corrupted: file size in header differs from actual file size";
        return false;
    }
    // A dirty file may be shorter than its header says: the size there is the working state's,
    // and a power loss can keep the header page of a transaction that grew the file but lose
    // the growth itself. The repair takes the real size; only the committed state must fit.
    if (size < pageSize ||
        (h->fileSize > size && !committedSpaceFits(baseAddr, h, size))) {
        problem = "Database file was corrupted: file is shorter than its header says";
        return false;
    }
    const dbIndexRoot& c = h->roots[h->currentRoot];
    auto arrayFits = [&](offs_t offs, uint32_t capacity) {
        return offs >= pageSize && offs % allocationQuantum == 0 && capacity >= firstUserId &&
               uint64_t(offs) + uint64_t(capacity) * sizeof(offs_t) <= size;
    };
    if (!arrayFits(c.indexOffset, c.indexCapacity) || c.indexUsed < firstUserId ||
        c.indexUsed > c.indexCapacity || c.freeList >= c.indexUsed ||
        (c.freeList != 0 && c.freeList < firstUserId)) {
        problem = "Database file was corrupted: invalid object index";
        return false;
    }
    if (h->dirty != 0) {
        // Recovery rebuilds the working array in the committed root's shadow.
        if (!arrayFits(c.shadowOffset, c.shadowCapacity) || c.shadowCapacity < c.indexUsed ||
            (c.shadowOffset < c.indexOffset + c.indexCapacity * sizeof(offs_t) &&
             c.indexOffset < c.shadowOffset + c.shadowCapacity * sizeof(offs_t))) {
            problem = "Database file was corrupted: invalid shadow index";
            return false;
        }
    }
    const offs_t* idx = reinterpret_cast<const offs_t*>(baseAddr + c.indexOffset);
    if (idx[0] != freeIdMark) {
        problem = "Database file was corrupted: invalid object index";
        return false;
    }
    bool pagesEnded = false;
    for (oid_t i = firstBitmapId; i <= lastBitmapId; i++) {
        offs_t e = idx[i];
        if (e == freeIdMark) {
            pagesEnded = true;
            continue;
        }
        if (pagesEnded || (e & kindMask) != kindPage || ((e & ~kindMask) % pageSize) != 0 ||
            uint64_t(e & ~kindMask) + pageSize > size) {
            problem = "Database file was corrupted: invalid allocation bitmap";
            return false;
        }
    }
    if (idx[firstBitmapId] == freeIdMark) {
        problem = "Database file was corrupted: invalid allocation bitmap";
        return false;
    }
    offs_t meta = idx[metatableId];
    if ((meta & liveRecordMask) != 0 || meta < pageSize ||
        uint64_t(meta) + sizeof(dbStoredTable) > size ||
        uint64_t(meta) + reinterpret_cast<const dbRecordHeader*>(baseAddr + meta)->size > size) {
        problem = "Database file was corrupted: invalid metatable";
        return false;
    }
    // A seal that holds (fileformat.h, dbCloseSeal) says that the last writer flushed the
    // file whole and closed it normally after: both arrays equal, the bitmap marking all the
    // committed state owns. The open then reads only what it reads anyway (the header, the
    // entries of the null id, the Metatable and the bitmap pages, the Metatable record),
    // compares those entries of the two arrays, and leaves the rest to the seal.
    const bool sealed = closeSealHolds(reinterpret_cast<const uint8_t*>(baseAddr), size);
    openComparedEntries = 0;
    openComparedWhole = false;
    if (h->dirty == 0) {
        // After a normal close the other root mirrors the committed one, and the first
        // transaction works in its array as it stands: it must be a separate, equal copy.
        const dbIndexRoot& w = h->roots[1 - h->currentRoot];
        const uint32_t compared = sealed ? std::min(closeSealIds, c.indexUsed) : c.indexUsed;
        // The comparison reads both arrays whole (tens of megabytes in a large shop), where a
        // fault reads only its own page during the open: they are read ahead here, all at
        // once. Linux reads ahead at most its read-ahead window per call, so they are asked
        // for in pieces well under any window.
        if (arrayFits(w.indexOffset, w.indexCapacity)) {
            constexpr uint64_t piece = 128 * 1024;
            for (offs_t offs : {c.indexOffset, w.indexOffset}) {
                const uint64_t end = offs + uint64_t(compared) * sizeof(offs_t);
                for (uint64_t from = offs / pageSize * pageSize; from < end; from += piece) {
                    posix_madvise(baseAddr + from, size_t(std::min(piece, end - from)),
                                  POSIX_MADV_WILLNEED);
                }
            }
        }
        if (!arrayFits(w.indexOffset, w.indexCapacity) || w.indexUsed != c.indexUsed ||
            w.freeList != c.freeList ||
            (w.indexOffset < c.indexOffset + c.indexCapacity * sizeof(offs_t) &&
             c.indexOffset < w.indexOffset + w.indexCapacity * sizeof(offs_t)) ||
            std::memcmp(baseAddr + w.indexOffset, baseAddr + c.indexOffset,
                        size_t(compared) * sizeof(offs_t)) != 0) {
            problem = "Database file was corrupted: invalid object index";
            return false;
        }
        openComparedEntries = compared;
        openComparedWhole = !sealed;
    }
    // Transactions allocate what the committed bitmap calls free: a bitmap that does not mark
    // the header page, the root's two index arrays, its own pages and the Metatable would have
    // the first allocation (the schema's, during this open) overwrite them. The header page's
    // and the Metatable's bits are on the first pages read anyway; the arrays' and the bitmap
    // pages' own bits lie on pages all over a large file (a cold open of a 512 MiB shop spent
    // most of its time faulting them in), and a sealed file needs them not.
    bool marked = markedInUse(baseAddr, idx, 0, pageSize) &&
                  markedInUse(baseAddr, idx, meta, sizeof(dbStoredTable));
    if (marked && !sealed) {
        readAheadMarks(baseAddr, idx, c.indexOffset, uint64_t(c.indexCapacity) * 4);
        readAheadMarks(baseAddr, idx, c.shadowOffset, uint64_t(c.shadowCapacity) * 4);
        marked = markedInUse(baseAddr, idx, c.indexOffset, uint64_t(c.indexCapacity) * 4) &&
                 markedInUse(baseAddr, idx, c.shadowOffset, uint64_t(c.shadowCapacity) * 4);
        for (oid_t i = firstBitmapId; marked && i <= lastBitmapId && idx[i] != freeIdMark; i++) {
            marked = markedInUse(baseAddr, idx, idx[i] & ~kindMask, pageSize);
        }
    }
    if (!marked) {
        problem = "Database file was corrupted: invalid allocation bitmap";
        return false;
    }
    return true;
}

bool dbDatabase::open(const char* dbName, const char* fName, unsigned waitLockTimeoutMs,
                      unsigned commitDelaySec) {
    lockTimeout = waitLockTimeoutMs;
    commitDelay = 0;
    opened = false;
    lastOpenFailure = OpenFailure::none;
    openComparedEntries = 0;
    openComparedWhole = false;
    if (commitDelaySec != 0) {
        // Commits are always immediate: a commit that returns is on disk.
        commitDelaySec = 0;
    }
    databaseName = dbName;
    fileName = fName != nullptr ? fName : databaseName + ".zek";
    {
        std::error_code ec;
        const std::filesystem::path absolute = std::filesystem::absolute(fileName, ec);
        absoluteFileName = ec ? fileName : absolute.string();
    }
    bool readOnly = accessType == dbReadOnly || accessType == dbConcurrentRead;

    bool initializer = false;
    std::string failure = shared.open(fileName, !readOnly, initializer);
    auto fail = [&](const char* message) {
        const bool otherRelease = std::strcmp(message, otherReleaseMessage) == 0;
        const bool replaced = std::strcmp(message, replacedFileMessage) == 0;
        const bool unshared = std::strcmp(message, dbSharedObjects::unsharedLocksMessage) == 0;
        lastOpenFailure = otherRelease ? OpenFailure::otherRelease
                          : replaced   ? OpenFailure::replaced
                          : unshared   ? OpenFailure::unsharedLocks
                                       : OpenFailure::refused;
        reportError(dbDatabaseOpenError, message);
        file.close();
        shared.close();
        monitor = nullptr;
        baseAddr = nullptr;
        header = nullptr;
        return false;
    };
    if (!failure.empty()) return fail(failure.c_str());
    monitor = shared.monitor;

    // The sizes a new file would get.
    uint32_t d = roundUp(uint32_t(initIndexSize > firstUserId ? initIndexSize : firstUserId),
                         idsPerIndexPage);
    uint64_t newFileSize = initSize == 0 ? 1024 * 1024 : initSize;
    if (newFileSize < uint64_t(16) * d) newFileSize = uint64_t(16) * d;
    newFileSize = (newFileSize + bytesPerBitmapPage - 1) / bytesPerBitmapPage * bytesPerBitmapPage;

    for (uint32_t i = 0; i <= lastBitmapId; i++) bitmapPageAvailableSpace[i] = INT_MAX;
    resetAllocatorHints();
    reservedChain = nullptr;
    modifiedFlag = false;
    allocatedSize = 0;
    clearMemberships();

    // The open reads a few pages here and there (header, bitmaps, descriptors, the index
    // arrays ahead of their check) and writes the pages a write transaction writes: a fault
    // reads its own page only (see dbMappedFile::adviseSinglePages), not a read-ahead window
    // around it, which would make a cold open read hundreds of megabytes of a large file.
    file.adviseSinglePages(true);
    if (initializer) {
        shared.initializeMonitor();
        mappingName = shared.monitorName() + ".1";
        int rc = file.open(fileName.c_str(), mappingName.c_str(), readOnly, size_t(newFileSize));
        if (rc != 0) return fail("Failed to create database file");
        // Another file put at the path since the objects were named: not the one they lock.
        if (!shared.namedAfter(file.getFd())) return fail(replacedFileMessage);
        shared.recordFile(file.getFd());
        baseAddr = file.getBase();
        header = reinterpret_cast<dbFileHeader*>(baseAddr);
        monitor->version = mappingVersion = 1;
        size_t size = file.getSize();
        bool fresh = file.createdNew() || isBlankOrUnfinished(baseAddr, size);
        if (fresh) {
            if (readOnly) return fail("Can not open uninitialized file in read only mode");
            if (size < newFileSize) {
                if (file.remap(size_t(newFileSize), nullptr) != 0) {
                    return fail("Failed to create database file");
                }
                baseAddr = file.getBase();
                header = reinterpret_cast<dbFileHeader*>(baseAddr);
            }
            try {
                initializeNewFile();
            } catch (const dbException&) {
                return fail("Failed to create database file");
            }
            monitor->curr = header->currentRoot;
        } else {
            if (size < sizeof(dbFileHeader)) {
                return fail("Database file was corrupted: file is too short");
            }
            if (header->initialized != 1) {
                return fail("Database file was corrupted: not a database file");
            }
            const char* problem = nullptr;
            if (!validateCommittedState(problem)) return fail(problem);
            monitor->curr = header->currentRoot;
            if (header->dirty) {
                if (readOnly) return fail("Can not open dirty file in read only moode");
                recoverDirtyFile();
            }
        }
        // The committed state as the first transaction will see it.
        int c = header->currentRoot;
        index[c] = reinterpret_cast<offs_t*>(baseAddr + header->roots[c].indexOffset);
        index[1 - c] = reinterpret_cast<offs_t*>(baseAddr + header->roots[1 - c].indexOffset);
        currIndex = index[1 - c];
        currIndexSize = header->roots[1 - c].indexUsed;
        committedIndexSize = header->roots[c].indexUsed;
    } else {
        // The monitor of another process is used only for the file that process has open: a
        // file removed or made anew at the path meanwhile is not that file.
        if (!shared.belongsTo(absoluteFileName)) return fail(replacedFileMessage);
        mappingVersion = 0;  // the first lock maps the file
    }
    if (!shared.attachClient()) return fail("Failed to open shared semaphore");
    attach();
    shared.enterLatch();
    shared.addUsers(1);
    shared.leaveLatch();
    opened = true;
    // The stored schema: only the initializer may change stored descriptions, and it holds
    // the initialization lock until they are done so that nobody opens a half-converted file.
    // A failed or refused load closes the database again (a thrown error is passed on).
    if (!initializer) shared.releaseInitLock();
    // A refused open leaves the file byte for byte: its close must not seal it either.
    bool schemaLoaded = false;
    try {
        schemaLoaded = loadSchema(initializer);
    } catch (...) {
        openComparedWhole = false;
        close();
        throw;
    }
    if (!schemaLoaded) {
        if (lastOpenFailure == OpenFailure::none) lastOpenFailure = OpenFailure::refused;
        openComparedWhole = false;
        close();
        return false;
    }
    if (initializer) shared.releaseInitLock();
    file.adviseSinglePages(false);
    return true;
}

void dbDatabase::close() { closeHandle(true); }

bool dbDatabase::closeForReplacement(dbReplacementHold& hold) {
    if (!opened) return false;
    // Nobody opens or closes the database while the initialization lock is held, so the count
    // below stays true until the close hands the lock over to hold.
    shared.takeInitLock();
    shared.enterLatch();
    const bool alone = shared.otherUsers() == 0;
    shared.leaveLatch();
    // The file's lock, exclusive from here to the end of the hold: a process that reaches the
    // file with other objects cannot wait at the initialization lock, and is refused instead.
    if (!alone || !shared.takeFileLockAlone()) {
        shared.releaseInitLock();
        return false;
    }
    try {
        closeHandle(true, &hold);
    } catch (...) {
        // The commit of the calling thread failed: still open, and open to others again.
        if (opened) shared.releaseInitLock();
        throw;
    }
    return true;
}

void dbDatabase::closeUncommitted() { closeHandle(false); }

void dbDatabase::closeHandle(bool commitCallingThread, dbReplacementHold* hold) {
    if (!opened) return;
    if (commitCallingThread) {
        detach(true);
    } else {
        abandonCallingThread();
    }
    {
        dbCriticalSection cs(threadContextListMutex);
        while (!threadContextList.isEmpty()) {
            auto* ctx = static_cast<dbDatabaseThreadContext*>(threadContextList.next);
            ctx->unlink();
            delete ctx;
        }
    }
    opened = false;
    if (monitor != nullptr) {
        shared.enterLatch();
        shared.addUsers(-1);
        bool writable = accessType == dbAllAccess || accessType == dbConcurrentUpdate;
        // Changes another handle made and has not committed yet (it released its lock with
        // them pending, or is between the flushes of its commit) are in the file: it stays
        // dirty, so that a crash of that handle is still repaired at the next open.
        bool pending = monitor->uncommittedChanges != 0 || monitor->commitInProgress != 0;
        for (const dbClientSlot& s : monitor->slots) {
            if (s.inUse && (s.uncommittedWork || s.committing)) pending = true;
        }
        // A clean file without a seal (closed by an earlier version) that this handle's open
        // compared whole is sealed too: it is still clean, so nobody changed it since, or a
        // writer closed it normally again.
        const bool unsealedClean = header != nullptr && header->dirty == 0 && openComparedWhole;
        if (header != nullptr && (header->dirty || unsealedClean) && writable &&
            monitor->nWriters == 0 && !monitor->recoveryNeeded && !pending) {
            remapIfNeeded(false);
            // Everything first, then `dirty` 0 and the seal together in the header page: a
            // crash before the second flush leaves either the file dirty (checked and repaired
            // whole at the next open) or a seal over a file that was already all on disk.
            if (unsealedClean &&
                closeSealHolds(reinterpret_cast<const uint8_t*>(baseAddr), file.getSize())) {
                // Another handle sealed it meanwhile.
            } else if (file.flush() == 0) {
                header->dirty = 0;
                writeCloseSeal(reinterpret_cast<uint8_t*>(baseAddr));
                file.flush();
                if (monitor->backupInProgress) {
                    watchingCopies = true;
                    noteForCopies(0, pageSize);
                    publishCopyMarks();
                }
            }
        }
        shared.leaveLatch();
        copyWatch.close();
    }
    unbindTables();
    clearMemberships();
    file.close();
    shared.close(hold);
    monitor = nullptr;
    baseAddr = nullptr;
    header = nullptr;
    index[0] = index[1] = currIndex = nullptr;
}

void dbDatabase::flushOrThrow() {
    int rc = file.flush();
    if (rc != 0) reportError(dbFileError, "Failed to flush database file", rc);
}
