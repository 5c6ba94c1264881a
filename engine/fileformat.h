// The database file format: the structures that sit in Korvel.zek byte for byte.
//
// Everything here is shared between program versions and between processes that map the
// same file at once. DO NOT CHANGE THESE LAYOUTS OR RENUMBER THESE CONSTANTS: they are
// embedded in every stored file. All integers are little-endian 32-bit words unless a
// width says otherwise; positions are byte offsets from the start of the file.
//
// File map of a new file (program settings: 65,536 index entries, 1 MB):
//
//   OFFSET    SIZE      CONTENT
//   0         76        dbFileHeader
//   76        16        dbCloseSeal (rest of the first 4096 bytes unused; the page in use)
//   4096      4*d       object index array of root 0
//   4096+4d   4*d       object index array of root 1
//   u=4096+8d 4096*p    allocation bitmap pages (object ids 2 .. 2+p-1)
//   ...                 records and internal objects, each at a multiple of 16
//
// Invariants of the object index (one word per object id):
//   (1) entry & 0x80000000 set      -> free id; entry - 0x80000000 is the next free id (0 ends)
//   (2) entry & 7 == 0, bit 31 clear -> a record at that position; size in its dbRecordHeader
//   (3) entry & 7 == k (1..6)        -> internal object of kind k at (entry & ~7)
//   (4) id 0 is null (entry 0x80000000); id 1 is the Metatable; ids 2..8193 are bitmap pages
//       (0x80000000 while the page does not exist); user objects start at 8194.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace dbFormat {

using offs_t = uint32_t;  // a position in the file
using oid_t = uint32_t;   // an object identifier

constexpr uint32_t pageSize = 4096;
constexpr uint32_t allocationQuantum = 16;
constexpr uint32_t allocationQuantumLog = 4;

// One bitmap page (4096 bytes, 32,768 bits) covers 32,768 quanta of 16 bytes.
constexpr uint32_t quantaPerBitmapPage = pageSize * 8;                              // 32,768
constexpr uint32_t bytesPerBitmapPage = quantaPerBitmapPage * allocationQuantum;    // 524,288
constexpr uint32_t bitmapPages = 8192;                // ids 2 .. 8193: 4 GB of positions
constexpr oid_t firstBitmapId = 2;
constexpr oid_t lastBitmapId = firstBitmapId + bitmapPages - 1;  // 8193
constexpr oid_t firstUserId = lastBitmapId + 1;                  // 8194
constexpr oid_t metatableId = 1;
constexpr oid_t nullId = 0;

// Usable bytes a bitmap page adds when it is placed inside the space it covers.
constexpr uint32_t bitmapPageNetCover = bytesPerBitmapPage - pageSize;  // 520,192

constexpr uint32_t freeIdMark = 0x80000000u;
constexpr uint32_t kindMask = 7;
constexpr uint32_t liveRecordMask = 0x80000007u;

// Ids are grouped by 1024 into index pages for the dirty-page map.
constexpr uint32_t idsPerIndexPage = pageSize / sizeof(offs_t);  // 1024

constexpr uint32_t majorVersion = 2;
constexpr uint32_t minorVersion = 86;

// Internal object kinds (low 3 bits of an index entry).
enum dbInternalKind : uint32_t {
    kindRecord = 0,
    kindPage = 1,       // allocation bitmap page, hash bucket page
    kindTtreeRoot = 2,  // T-tree root
    kindTtreeNode = 3,  // T-tree node
    kindHashHeader = 4, // hash index header
    kindHashItem = 5,   // hash index item
    kindPage6 = 6,      // a page kind no operation creates; kept so files stay readable
};

// Fixed sizes of the internal kinds (index = kind); kind 0 takes the record's own size word.
constexpr uint32_t internalObjectSize[8] = {0, 4096, 4, 512, 12, 12, 4096, 0};

// Stored field type codes.
enum dbStoredType : int32_t {
    tpBool = 0,
    tpInt1 = 1,
    tpInt2 = 2,
    tpInt4 = 3,
    tpInt8 = 4,
    tpReal4 = 5,
    tpReal8 = 6,
    tpString = 7,
    tpReference = 8,
    tpArray = 9,
    tpMethodFirst = 10,  // 10 .. 18: query-callable methods, no storage
    tpMethodLast = 18,
    tpStructure = 19,
    tpRawBinary = 20,
    tpUnknown = 22,  // only during conversion of an old table format; never stored
};

// dbIndexRoot, 24 bytes.
//   OFFSET SIZE FIELD
//   0      4    indexOffset     position of this root's object index array
//   4      4    shadowOffset    position of the array paired with it
//   8      4    indexCapacity   entries the array at indexOffset holds
//   12     4    shadowCapacity  entries the array at shadowOffset holds
//   16     4    indexUsed       ids handed out so far
//   20     4    freeList        head of the free-id chain, 0 when empty
struct dbIndexRoot {
    offs_t indexOffset;
    offs_t shadowOffset;
    uint32_t indexCapacity;
    uint32_t shadowCapacity;
    uint32_t indexUsed;
    oid_t freeList;
};
static_assert(sizeof(dbIndexRoot) == 24);

// dbFileHeader, at position 0, 76 bytes.
//   OFFSET SIZE FIELD
//   0      4    fileSize      size of the file and of its mapping
//   4      4    currentRoot   0 or 1: root of the committed state
//   8      4    dirty         1 from the first change after open until a normal close
//   12     4    initialized   1 once a new file has been laid out completely
//   16     24   roots[0]
//   40     24   roots[1]
//   64     4    majorVersion  2
//   68     4    minorVersion  86
//   72     4    usedSize      high-water mark of file growth requests (informational)
struct dbFileHeader {
    uint32_t fileSize;
    int32_t currentRoot;
    int32_t dirty;
    int32_t initialized;
    dbIndexRoot roots[2];
    int32_t majorVersion;
    int32_t minorVersion;
    uint32_t usedSize;
};
static_assert(sizeof(dbFileHeader) == 76);
static_assert(offsetof(dbFileHeader, roots) == 16);
static_assert(offsetof(dbFileHeader, usedSize) == 72);

// dbCloseSeal, at position 76, right after the header in the header page (bytes that files
// of earlier versions leave zero and that no version reads otherwise).
//   OFFSET SIZE FIELD
//   76     4    mark   closeSealMark: the last writer closed the file normally
//   80     4    ids    closeSealIds: how many entries of the committed array the sum covers
//   84     8    sum    closeSealSum of the header (76 bytes) and those entries
//
// A normal close flushes the whole file, then writes `dirty` 0 and the seal in one page and
// flushes again; the first change after an open writes `dirty` 1 and clears the seal, and
// flushes, before anything else is written. A seal that holds (dirty 0, mark, ids, sum all
// as stated) therefore says that the last writer left both index arrays equal and the state
// sound, and open then reads only the pages it needs instead of comparing both arrays whole.
// No seal, a seal that does not hold, or a dirty file: the whole check, as for every file of
// an earlier version. A program of an earlier version keeps the seal as it finds it; its own
// normal close leaves a sound file too, and its changes almost always alter the header or the
// bitmap page entries, so such a seal stops holding and the whole check runs.
struct dbCloseSeal {
    uint32_t mark;
    uint32_t ids;
    uint64_t sum;
};
static_assert(sizeof(dbCloseSeal) == 16);
constexpr uint32_t closeSealPos = sizeof(dbFileHeader);  // 76
constexpr uint32_t closeSealMark = 0x4C414553u;          // "SEAL"
constexpr uint32_t closeSealIds = lastBitmapId + 1;      // ids 0 .. 8193: null, Metatable, bitmap

// The sum of a seal: 64-bit FNV-1a over the 32-bit words of the header, then over the first
// closeSealIds entries of the committed index array. REQUIRES: that array lies in the image.
inline uint64_t closeSealSum(const uint8_t* image) {
    uint64_t h = 0xCBF29CE484222325ull;
    auto add = [&h](const uint8_t* p, size_t words) {
        for (size_t i = 0; i < words; i++) {
            uint32_t w;
            std::memcpy(&w, p + 4 * i, 4);
            h = (h ^ w) * 0x100000001B3ull;
        }
    };
    add(image, sizeof(dbFileHeader) / 4);
    dbFileHeader hdr;
    std::memcpy(&hdr, image, sizeof hdr);
    add(image + hdr.roots[hdr.currentRoot].indexOffset, closeSealIds);
    return h;
}

// Whether the image carries a seal that holds. Any bytes are safe input.
inline bool closeSealHolds(const uint8_t* image, size_t size) {
    if (size < closeSealPos + sizeof(dbCloseSeal)) return false;
    dbFileHeader hdr;
    dbCloseSeal seal;
    std::memcpy(&hdr, image, sizeof hdr);
    std::memcpy(&seal, image + closeSealPos, sizeof seal);
    if (hdr.dirty != 0 || hdr.initialized != 1 || (hdr.currentRoot != 0 && hdr.currentRoot != 1) ||
        seal.mark != closeSealMark || seal.ids != closeSealIds) {
        return false;
    }
    const dbIndexRoot& c = hdr.roots[hdr.currentRoot];
    if (uint64_t(c.indexOffset) + uint64_t(closeSealIds) * sizeof(offs_t) > size) return false;
    return seal.sum == closeSealSum(image);
}

// Writes the seal of the image as it stands (dirty already 0). REQUIRES: the committed array's
// first closeSealIds entries lie in the image.
inline void writeCloseSeal(uint8_t* image) {
    dbCloseSeal seal{closeSealMark, closeSealIds, closeSealSum(image)};
    std::memcpy(image + closeSealPos, &seal, sizeof seal);
}

inline void clearCloseSeal(uint8_t* image) {
    std::memset(image + closeSealPos, 0, sizeof(dbCloseSeal));
}

// dbRecordHeader, 12 bytes at the start of every record.
//   0 size (whole record), 4 next row id, 8 prev row id
struct dbRecordHeader {
    uint32_t size;
    oid_t next;
    oid_t prev;
};
static_assert(sizeof(dbRecordHeader) == 12);

// A string or array field in the fixed part: element count (a string counts its zero byte)
// and the offset of the first element, relative to the record (top-level field) or to the
// array element that holds the span.
struct dbVarying {
    uint32_t size;
    uint32_t offs;
};
static_assert(sizeof(dbVarying) == 8);

// dbStoredTable: the fixed part of a table description record (a Metatable row), 48 bytes.
//   0 header, 12 name span, 20 fields span (44-byte entries from offset 48),
//   28 fixedSize, 32 nRows, 36 nColumns, 40 firstRow, 44 lastRow
struct dbStoredTable {
    dbRecordHeader header;
    dbVarying name;
    dbVarying fields;
    uint32_t fixedSize;
    uint32_t nRows;
    uint32_t nColumns;
    oid_t firstRow;
    oid_t lastRow;
};
static_assert(sizeof(dbStoredTable) == 48);

// dbStoredField, 44 bytes; spans are relative to the start of the entry.
//   0 name, 8 tableName, 16 inverse, 24 type, 28 offset, 32 size, 36 hashTable, 40 tTree
struct dbStoredField {
    dbVarying name;
    dbVarying tableName;
    dbVarying inverse;
    int32_t type;
    uint32_t offset;
    uint32_t size;
    oid_t hashTable;
    oid_t tTree;
};
static_assert(sizeof(dbStoredField) == 44);

// The Metatable describes the table of table descriptions; its 16 field entries are fixed.
struct dbMetatableField {
    const char* name;
    int32_t type;
    uint32_t offset;
    uint32_t size;
};
constexpr dbMetatableField metatableFields[16] = {
    {"name", tpString, 12, 8},
    {"fields", tpArray, 20, 8},
    {"fields[]", tpStructure, 0, 44},
    {"fields[].name", tpString, 0, 8},
    {"fields[].tableName", tpString, 8, 8},
    {"fields[].inverse", tpString, 16, 8},
    {"fields[].type", tpInt4, 24, 4},
    {"fields[].offset", tpInt4, 28, 4},
    {"fields[].size", tpInt4, 32, 4},
    {"fields[].hashTable", tpReference, 36, 4},
    {"fields[].tTree", tpReference, 40, 4},
    {"fixedSize", tpInt4, 28, 4},
    {"nRows", tpInt4, 32, 4},
    {"nColumns", tpInt4, 36, 4},
    {"firstRow", tpReference, 40, 4},
    {"lastRow", tpReference, 44, 4},
};
constexpr uint32_t metatableColumns = 5;

constexpr uint32_t roundUp(uint32_t n, uint32_t unit) { return (n + unit - 1) / unit * unit; }

}  // namespace dbFormat
