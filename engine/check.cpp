// dbCheckImage: the whole-file consistency check (engine layer, read-only).
//
// One pass over the object index claims the space of every object in a flat bitmap of
// 16-byte quanta (a second claim on a quantum is an overlap); the claims are then compared
// word by word with the file's own allocation bitmap. Then the free-id chain and the row
// lists are followed with one visited bit per id. Owners are named in problems by a second
// pass over the index that only runs when there is something to name, so a sound file costs
// one pass and a few bits per quantum and per id. Last, every index of a table is walked once,
// whole (each hash bucket's chain, the T-tree in key order), with one bit per id for the rows
// it holds and one shared bit per id for the index objects met, which ends every loop. The
// index walks run on a worker of their own beside the walks of the row lists, and read many
// rows at once: the rows an index leads to lie all over the file.
#include "check.h"

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "fileformat.h"
#include "hashtab.h"
#include "threadpool.h"
#include "ttree.h"

using namespace dbFormat;

namespace {

static_assert(std::endian::native == std::endian::little,
              "the bitmap is read a 64-bit word at a time in file byte order");

constexpr uint64_t none = ~uint64_t(0);

uint64_t roundToQuantum(uint64_t n) { return (n + allocationQuantum - 1) & ~uint64_t(15); }

// A fixed-size bit set over ids or quanta.
class BitSet {
  public:
    explicit BitSet(uint64_t n = 0) : words((n + 63) / 64, 0) {}
    bool test(uint64_t i) const { return (words[i >> 6] >> (i & 63)) & 1; }
    void set(uint64_t i) { words[i >> 6] |= uint64_t(1) << (i & 63); }
    std::vector<uint64_t> words;
};

// What owns a span of the file, for naming it in a problem.
struct Owner {
    enum Kind : uint8_t { headerPage, indexArray, object, oldCopy };
    Kind kind = headerPage;
    uint32_t id = 0;  // object id, or the array's position
    bool operator==(const Owner&) const = default;
};

// A problem whose text needs the name of an owner found later.
struct Pending {
    enum Type : uint8_t { overlap, unmarked };
    Type type = overlap;
    Owner who;             // overlap: the owner whose claim clashed
    uint64_t quantum = 0;  // where
    uint64_t bytes = 0;    // unmarked: length of the run
    size_t slot = 0;       // index in report.problems
    bool found = false;
    Owner other;  // the owner found covering the quantum
};

// A field of a table that carries an index, as its table description states it.
struct IndexedField {
    std::string name = "?";  // "?" when the stored name is not a sound string
    int32_t type = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
    oid_t hashTable = 0;
    oid_t tTree = 0;
};

// One table's rows, for checking its indexes: the set of the rows on its list.
struct TableRows {
    std::string name;
    const BitSet* set = nullptr;
};

// Differences between the claims and the bitmap, merged into runs of quanta.
struct Run {
    uint64_t start = 0;
    uint64_t end = 0;
    bool active = false;
};

class ImageChecker {
  public:
    ImageChecker(const uint8_t* image_, size_t size_, dbCheckReport& report_)
        : image(image_), size(size_), report(report_) {}

    void run(int rootWanted);
    void runHeader();

  private:
    // --- reading; a position is read only after fits() said yes ---
    bool fits(uint64_t pos, uint64_t len) const { return pos <= limit && len <= limit - pos; }
    uint32_t word(uint64_t pos) const {
        uint32_t v;
        std::memcpy(&v, image + pos, sizeof v);
        return v;
    }
    uint32_t entry(int r, uint32_t id) const { return word(indexPos[r] + uint64_t(id) * 4); }

    // --- problems ---
    void problem(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // A problem of an index, kept apart while the indexes are checked beside the row lists.
    void indexProblem(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void addPending(Pending::Type type, Owner who, uint64_t quantum, uint64_t bytes);
    static std::string name(Owner who);

    // --- steps ---
    bool headerFields();
    bool readRoot(int r);
    void findBitmapPages();
    template <class F>
    void forEachOwner(bool reporting, F&& visit);
    bool objectSpan(Owner who, uint32_t e, bool reporting, uint64_t& pos, uint64_t& bytes);
    void claim(Owner who, uint64_t pos, uint64_t bytes);
    void compareBitmap();
    void extendRun(Run& run, bool leak, uint64_t start, uint64_t len);
    void flushRun(Run& run, bool leak);
    void checkFreeList();
    void checkTables();
    bool readTable(oid_t id, dbStoredTable& table, std::string* name = nullptr,
                   std::vector<IndexedField>* indexed = nullptr);
    bool checkString(oid_t id, uint64_t recPos, uint64_t recSize, uint64_t base, dbVarying span,
                     const char* what);
    uint32_t walkRows(oid_t tableId, const dbStoredTable& table, std::vector<oid_t>* rows,
                      BitSet* rowSet = nullptr);
    bool objectOf(uint64_t id, uint32_t kind, uint64_t& pos) const;
    bool rowKey(oid_t row, const IndexedField& field, bool forTree, const uint8_t*& key,
                size_t& length) const;
    bool leadsToRow(const TableRows& table, const std::string& index, oid_t row);
    void checkHashIndex(const TableRows& table, const IndexedField& field);
    void checkTreeIndex(const TableRows& table, const IndexedField& field);
    void reportMissing(const TableRows& table, const std::string& index);
    struct IndexedTable {
        std::string name;
        BitSet* rows;  // one of the queue's sets
        std::vector<IndexedField> fields;
    };
    // The tables whose indexes are to be checked, as their lists are walked; nullopt ends them.
    // Two sets of rows serve in turn: one filled by a walk while the worker checks the other's
    // table and then clears it.
    struct IndexQueue {
        ImageChecker* checker = nullptr;
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<std::optional<IndexedTable>> tables;
        BitSet sets[2];
        std::vector<BitSet*> spare;
        void put(std::optional<IndexedTable> table);
        std::optional<IndexedTable> take();  // waits for the next
        BitSet* takeSpare();
        void giveBack(BitSet* set);
        static void run(void* argument);  // the worker's job: checkIndexes
    };
    void checkIndexes(IndexQueue& queue);
    void nameOwners();

    const uint8_t* image;
    uint64_t size;
    dbCheckReport& report;

    dbFileHeader header{};
    uint64_t limit = 0;          // bytes that count as the file: the image, at most fileSize
    int r = 0;                   // the checked root
    int c = 0;                   // the committed root
    bool working = false;        // r is the working root of a transaction
    bool haveCommitted = false;  // working: the committed array can be read
    uint64_t indexPos[2] = {0, 0};
    uint32_t used[2] = {0, 0};  // meaningful ids of each root's array

    std::vector<std::pair<uint64_t, uint64_t>> arrays;  // position, bytes
    uint64_t bitmapPagePos[bitmapPages];                // readable page of each bitmap id, or none
    uint32_t coveredPages = 0;                          // pages before the first missing one
    uint64_t coveredBytes = 0;

    std::vector<uint64_t> owned;  // one bit per quantum below limit
    BitSet recordOk;              // ids of the checked root that are sound records
    BitSet onList;                // ids already met on a row list
    BitSet inIndex;               // index objects (hash items, tree nodes) already met
    BitSet found;                 // rows met in the index being checked
    std::vector<std::string> indexProblems;  // the first dbCheckMaxProblems of the indexes
    uint64_t indexProblemCount = 0;
    std::vector<Pending> pending;
};

// Counts a problem and keeps its text while fewer than dbCheckMaxProblems are kept.
void note(std::vector<std::string>& texts, uint64_t& count, const char* format, va_list args) {
    count++;
    if (texts.size() >= dbCheckMaxProblems) return;
    char text[256];
    std::vsnprintf(text, sizeof text, format, args);
    texts.emplace_back(text);
}

void ImageChecker::problem(const char* format, ...) {
    va_list args;
    va_start(args, format);
    note(report.problems, report.problemCount, format, args);
    va_end(args);
}

void ImageChecker::indexProblem(const char* format, ...) {
    va_list args;
    va_start(args, format);
    note(indexProblems, indexProblemCount, format, args);
    va_end(args);
}

void ImageChecker::addPending(Pending::Type type, Owner who, uint64_t quantum, uint64_t bytes) {
    report.problemCount++;
    if (report.problems.size() >= dbCheckMaxProblems) return;
    Pending p;
    p.type = type;
    p.who = who;
    p.quantum = quantum;
    p.bytes = bytes;
    p.slot = report.problems.size();
    pending.push_back(p);
    report.problems.emplace_back();
}

std::string ImageChecker::name(Owner who) {
    char text[64];
    switch (who.kind) {
        case Owner::headerPage:
            return "the header page";
        case Owner::indexArray:
            std::snprintf(text, sizeof text, "the index array at %u", who.id);
            break;
        case Owner::object:
            std::snprintf(text, sizeof text, "object %u", who.id);
            break;
        case Owner::oldCopy:
            std::snprintf(text, sizeof text, "the committed copy of object %u", who.id);
            break;
    }
    return text;
}

// Header fields of one root; false when its index array cannot be read.
bool ImageChecker::readRoot(int root) {
    const dbIndexRoot& ir = header.roots[root];
    used[root] = std::min(ir.indexUsed, ir.indexCapacity);
    if (ir.indexUsed > ir.indexCapacity) {
        problem("root %d: indexUsed %u exceeds indexCapacity %u", root, ir.indexUsed,
                ir.indexCapacity);
    }
    if (ir.indexUsed < firstUserId) {
        problem("root %d: indexUsed %u is below the first user id %u", root, ir.indexUsed,
                firstUserId);
    }
    if (ir.indexOffset % allocationQuantum != 0 || ir.indexOffset < pageSize ||
        !fits(ir.indexOffset, roundToQuantum(uint64_t(ir.indexCapacity) * 4))) {
        problem("root %d: index array at %u with %u entries lies outside the file", root,
                ir.indexOffset, ir.indexCapacity);
        return false;
    }
    indexPos[root] = ir.indexOffset;
    return true;
}

// The header's words that say what the file is; true when currentRoot names a root.
bool ImageChecker::headerFields() {
    if (header.initialized != 1) {
        problem("initialized is %d: the file was never laid out completely", header.initialized);
    }
    if (header.majorVersion != int32_t(majorVersion) ||
        header.minorVersion != int32_t(minorVersion)) {
        problem("format version %d.%d, expected %u.%u", header.majorVersion, header.minorVersion,
                majorVersion, minorVersion);
    }
    if (header.dirty != 0 && header.dirty != 1) problem("dirty is %d, not 0 or 1", header.dirty);
    const bool rootValid = header.currentRoot == 0 || header.currentRoot == 1;
    if (!rootValid) problem("currentRoot is %d, not 0 or 1", header.currentRoot);
    return rootValid;
}

// The header page alone, as the start of a file of the size it states.
void ImageChecker::runHeader() {
    if (size < pageSize) {
        problem("the first %llu bytes are shorter than a header page", (unsigned long long)size);
        return;
    }
    std::memcpy(&header, image, sizeof header);
    limit = header.fileSize;
    const bool rootValid = headerFields();
    if (limit < pageSize) {
        problem("header says the file has %u bytes, less than its header page", header.fileSize);
        return;
    }
    if (rootValid) {
        report.root = header.currentRoot;
        readRoot(header.currentRoot);
    }
}

void ImageChecker::run(int rootWanted) {
    if (size < sizeof(dbFileHeader)) {
        problem("image of %llu bytes is shorter than the %zu-byte file header",
                (unsigned long long)size, sizeof(dbFileHeader));
        return;
    }
    std::memcpy(&header, image, sizeof header);
    if (header.fileSize != size) {
        problem("header says the file has %u bytes, the image has %llu", header.fileSize,
                (unsigned long long)size);
    }
    limit = std::min<uint64_t>(size, header.fileSize);
    bool rootValid = headerFields();
    if (limit < pageSize) {
        problem("file of %llu bytes is shorter than its header page", (unsigned long long)limit);
        return;
    }
    if (rootWanted == -1) {
        if (!rootValid) return;
        rootWanted = header.currentRoot;
    } else if (rootWanted != 0 && rootWanted != 1) {
        problem("there is no root %d to check", rootWanted);
        return;
    }
    r = rootWanted;
    report.root = r;
    if (!readRoot(r)) return;
    if (rootValid && r != header.currentRoot) {
        c = header.currentRoot;
        working = true;
        haveCommitted = readRoot(c);
    }

    // The arrays in use: both of the checked root, and in a transaction the committed one.
    const dbIndexRoot& ir = header.roots[r];
    arrays.emplace_back(ir.indexOffset, roundToQuantum(uint64_t(ir.indexCapacity) * 4));
    uint64_t shadowBytes = roundToQuantum(uint64_t(ir.shadowCapacity) * 4);
    if (ir.shadowOffset % allocationQuantum != 0 || !fits(ir.shadowOffset, shadowBytes)) {
        problem("root %d: shadow array at %u with %u entries lies outside the file", r,
                ir.shadowOffset, ir.shadowCapacity);
    } else if (ir.shadowOffset == ir.indexOffset) {
        problem("root %d: index and shadow arrays are both at %u", r, ir.indexOffset);
    } else {
        arrays.emplace_back(ir.shadowOffset, shadowBytes);
    }
    if (haveCommitted) {
        const dbIndexRoot& cr = header.roots[c];
        arrays.emplace_back(cr.indexOffset, roundToQuantum(uint64_t(cr.indexCapacity) * 4));
    }
    // The same array named twice is one array.
    std::sort(arrays.begin(), arrays.end());
    for (size_t i = 1; i < arrays.size(); i++) {
        if (arrays[i].first == arrays[i - 1].first) {
            arrays[i - 1].second = std::max(arrays[i - 1].second, arrays[i].second);
            arrays.erase(arrays.begin() + long(i));
            i--;
        }
    }

    findBitmapPages();
    owned.assign((limit / allocationQuantum + 63) / 64, 0);
    recordOk = BitSet(used[r]);
    forEachOwner(true, [this](Owner who, uint64_t pos, uint64_t bytes) { claim(who, pos, bytes); });
    compareBitmap();
    checkFreeList();
    checkTables();
    nameOwners();

    uint64_t quanta = 0;
    for (uint64_t w : owned) quanta += uint64_t(std::popcount(w));
    report.bytesInUse = quanta * allocationQuantum;
}

// The bitmap pages of the checked state: where each is, and how far they cover the file.
void ImageChecker::findBitmapPages() {
    std::fill(std::begin(bitmapPagePos), std::end(bitmapPagePos), none);
    bool ended = false;
    oid_t firstMissing = 0;
    for (oid_t id = firstBitmapId; id <= lastBitmapId && id < used[r]; id++) {
        uint32_t e = entry(r, id);
        if (e & freeIdMark) {
            if (e != freeIdMark) problem("bitmap page id %u has a free-list entry %#x", id, e);
            if (!ended) firstMissing = id;
            ended = true;
            continue;
        }
        if (ended) problem("bitmap page %u exists after missing page %u", id, firstMissing);
        uint64_t pos = e & ~kindMask;
        if ((e & kindMask) != kindPage) {
            problem("bitmap page %u has kind %u, not a page", id, e & kindMask);
            continue;
        }
        if (pos % pageSize != 0) {
            problem("bitmap page %u at %llu is not 4096-aligned", id, (unsigned long long)pos);
        }
        if (!fits(pos, pageSize)) {
            problem("bitmap page %u at %llu lies past the file end", id, (unsigned long long)pos);
            continue;
        }
        bitmapPagePos[id - firstBitmapId] = pos;
    }
    if (!ended) firstMissing = oid_t(std::min<uint32_t>(used[r], lastBitmapId + 1));
    if (firstMissing <= firstBitmapId) {
        problem("root %d has no allocation bitmap page", r);
        firstMissing = firstBitmapId;
    }
    coveredPages = firstMissing - firstBitmapId;
    coveredBytes = uint64_t(coveredPages) * bytesPerBitmapPage;
}

// The space an index entry names (bit 31 clear); false when it names none.
bool ImageChecker::objectSpan(Owner who, uint32_t e, bool reporting, uint64_t& pos,
                              uint64_t& bytes) {
    uint32_t kind = e & kindMask;
    pos = e & ~kindMask;
    if (kind == 7) {
        if (reporting) problem("%s has the unknown kind 7 (entry %#x)", name(who).c_str(), e);
        return false;
    }
    if (pos % allocationQuantum != 0) {
        if (reporting) {
            problem("%s at %llu is not 16-aligned", name(who).c_str(), (unsigned long long)pos);
        }
        return false;
    }
    if (kind == kindRecord) {
        if (!fits(pos, sizeof(dbRecordHeader))) {
            if (reporting) {
                problem("%s at %llu lies past the file end", name(who).c_str(),
                        (unsigned long long)pos);
            }
            return false;
        }
        uint32_t recordSize = word(pos);
        if (recordSize < sizeof(dbRecordHeader)) {
            if (reporting) {
                problem("%s at %llu has size %u, smaller than its header", name(who).c_str(),
                        (unsigned long long)pos, recordSize);
            }
            return false;
        }
        bytes = roundToQuantum(recordSize);
        if (!fits(pos, bytes)) {
            if (reporting) {
                problem("%s at %llu with size %u runs past the file end (%llu)", name(who).c_str(),
                        (unsigned long long)pos, recordSize, (unsigned long long)limit);
            }
            return false;
        }
    } else {
        bytes = roundToQuantum(internalObjectSize[kind]);
    }
    if (!fits(pos, bytes)) {
        if (reporting) {
            problem("%s at %llu runs past the file end (%llu)", name(who).c_str(),
                    (unsigned long long)pos, (unsigned long long)limit);
        }
        return false;
    }
    return true;
}

// Every owner of space, always in the same order, so a second pass can tell which owner an
// earlier claim came from.
template <class F>
void ImageChecker::forEachOwner(bool reporting, F&& visit) {
    visit(Owner{Owner::headerPage, 0}, 0, pageSize);
    for (const auto& [pos, bytes] : arrays)
        visit(Owner{Owner::indexArray, uint32_t(pos)}, pos, bytes);

    if (reporting && used[r] > 0 && entry(r, nullId) != freeIdMark) {
        problem("entry of the null id 0 is %#x, not %#x", entry(r, nullId), freeIdMark);
    }
    for (oid_t id = metatableId; id < used[r]; id++) {
        uint32_t e = entry(r, id);
        bool bitmapId = id >= firstBitmapId && id <= lastBitmapId;
        if (e & freeIdMark) {
            if (reporting && id == metatableId) problem("the Metatable (object 1) is missing");
            if (reporting && id >= firstUserId) report.freeIds++;
            continue;
        }
        if (bitmapId && (e & kindMask) != kindPage) continue;  // reported with the pages
        uint64_t pos, bytes;
        Owner who{Owner::object, id};
        if (reporting && id == metatableId && (e & kindMask) != kindRecord) {
            problem("object 1 (the Metatable) has kind %u, not a record", e & kindMask);
        }
        if (!objectSpan(who, e, reporting, pos, bytes)) continue;
        if (reporting) {
            if ((e & kindMask) == kindRecord) {
                report.liveRecords++;
                recordOk.set(id);
            } else {
                report.internalObjects++;
            }
        }
        visit(who, pos, bytes);
    }

    // Old copies: committed objects the transaction replaced or freed keep their space until
    // the commit releases it.
    if (!haveCommitted) return;
    for (oid_t id = metatableId; id < used[c]; id++) {
        uint32_t e = entry(c, id);
        if (e & freeIdMark) continue;
        if (id < used[r] && entry(r, id) == e) continue;
        uint64_t pos, bytes;
        Owner who{Owner::oldCopy, id};
        if (objectSpan(who, e, reporting, pos, bytes)) visit(who, pos, bytes);
    }
}

void ImageChecker::claim(Owner who, uint64_t pos, uint64_t bytes) {
    if (pos + bytes > coveredBytes) {
        // Arrays and the header page are named by their position already.
        std::string what = name(who);
        if (who.kind == Owner::object || who.kind == Owner::oldCopy) {
            what += " at " + std::to_string(pos);
        }
        problem("%s lies beyond the %llu bytes the bitmap pages cover", what.c_str(),
                (unsigned long long)coveredBytes);
    }
    uint64_t q = pos / allocationQuantum;
    uint64_t end = (pos + bytes) / allocationQuantum;
    uint64_t clash = none;
    while (q < end) {
        uint64_t w = q >> 6;
        unsigned b = unsigned(q & 63);
        uint64_t n = std::min<uint64_t>(64 - b, end - q);
        uint64_t mask = (n == 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1) << b;
        uint64_t hit = owned[w] & mask;
        if (hit != 0 && clash == none) {
            clash = (w << 6) + uint64_t(std::countr_zero(hit));
            // In a file already past describing, stop at the clash: garbage entries that all
            // name one huge record would otherwise cost their number times its size.
            if (report.problemCount >= dbCheckMaxProblems) break;
        }
        owned[w] |= mask;
        q += n;
    }
    if (clash != none) addPending(Pending::overlap, who, clash, 0);
}

void ImageChecker::extendRun(Run& run, bool leak, uint64_t start, uint64_t len) {
    if (run.active && run.end == start) {
        run.end += len;
        return;
    }
    flushRun(run, leak);
    run = Run{start, start + len, true};
}

void ImageChecker::flushRun(Run& run, bool leak) {
    if (!run.active) return;
    run.active = false;
    uint64_t bytes = (run.end - run.start) * allocationQuantum;
    if (leak) {
        problem("bitmap marks %llu bytes at %llu that no object owns", (unsigned long long)bytes,
                (unsigned long long)(run.start * allocationQuantum));
    } else {
        addPending(Pending::unmarked, Owner{}, run.start, bytes);
    }
}

void ImageChecker::compareBitmap() {
    Run leaks, misses;
    auto feed = [this](Run& run, bool leak, uint64_t firstQuantum, uint64_t bits) {
        while (bits != 0) {
            unsigned s = unsigned(std::countr_zero(bits));
            unsigned n = unsigned(std::countr_one(bits >> s));
            extendRun(run, leak, firstQuantum + s, n);
            if (s + n >= 64) break;
            bits &= ~(((uint64_t(1) << n) - 1) << s);
        }
    };
    const uint32_t wordsPerPage = pageSize / 8;
    for (uint32_t k = 0; k < coveredPages; k++) {
        uint64_t pagePos = bitmapPagePos[k];
        if (pagePos == none) continue;  // unreadable: already reported
        for (uint32_t i = 0; i < wordsPerPage; i++) {
            uint64_t w = uint64_t(k) * wordsPerPage + i;
            uint64_t marked;
            std::memcpy(&marked, image + pagePos + uint64_t(i) * 8, 8);
            uint64_t claimed = w < owned.size() ? owned[w] : 0;
            if (marked == claimed) continue;
            feed(leaks, true, w * 64, marked & ~claimed);
            feed(misses, false, w * 64, claimed & ~marked);
        }
    }
    flushRun(leaks, true);
    flushRun(misses, false);
}

void ImageChecker::checkFreeList() {
    const uint32_t n = used[r];
    BitSet onChain(n);
    oid_t id = header.roots[r].freeList;
    while (id != 0) {
        if (id >= n) {
            problem("free list reaches id %u, past the %u ids in use", id, n);
            break;
        }
        if (id < firstUserId) {
            problem("free list reaches the reserved id %u", id);
            break;
        }
        if (onChain.test(id)) {
            problem("free list visits id %u twice (a cycle)", id);
            break;
        }
        onChain.set(id);
        uint32_t e = entry(r, id);
        if (!(e & freeIdMark)) {
            problem("free list reaches id %u, which is in use (entry %#x)", id, e);
            break;
        }
        id = e & ~freeIdMark;
    }
    for (oid_t i = firstUserId; i < n; i++) {
        if ((entry(r, i) & freeIdMark) && !onChain.test(i)) {
            problem("id %u is free but not on the free list", i);
        }
    }
}

// A string span of a table description, relative to base within the record; true when it is
// a zero-terminated string inside the record.
bool ImageChecker::checkString(oid_t id, uint64_t recPos, uint64_t recSize, uint64_t base,
                               dbVarying span, const char* what) {
    uint64_t end = base + span.offs + span.size;
    if (span.size == 0) {
        problem("table description %u: %s has no terminating zero", id, what);
    } else if (end > recSize) {
        problem("table description %u: %s runs past the record", id, what);
    } else if (image[recPos + end - 1] != 0) {
        problem("table description %u: %s is not zero-terminated", id, what);
    } else {
        return true;
    }
    return false;
}

// Reads a table description record and checks its strings and field array lie inside it;
// false when even its fixed part cannot be used. name, when given, receives the table's name
// when it is a sound string.
bool ImageChecker::readTable(oid_t id, dbStoredTable& table, std::string* name,
                             std::vector<IndexedField>* indexed) {
    uint64_t pos = entry(r, id) & ~kindMask;
    uint32_t recSize = word(pos);
    if (recSize < sizeof(dbStoredTable)) {
        problem("table description %u has %u bytes, fewer than its %zu-byte fixed part", id,
                recSize, sizeof(dbStoredTable));
        return false;
    }
    std::memcpy(&table, image + pos, sizeof table);
    if (checkString(id, pos, recSize, 0, table.name, "its name") && name != nullptr) {
        *name = reinterpret_cast<const char*>(image + pos + table.name.offs);
    }
    if (uint64_t(table.fields.offs) + uint64_t(table.fields.size) * sizeof(dbStoredField) >
        recSize) {
        problem("table description %u: its %u field entries run past the record", id,
                table.fields.size);
        return true;
    }
    for (uint32_t i = 0; i < table.fields.size; i++) {
        uint64_t base = table.fields.offs + uint64_t(i) * sizeof(dbStoredField);
        dbStoredField field;
        std::memcpy(&field, image + pos + base, sizeof field);
        char what[48];
        std::snprintf(what, sizeof what, "field %u name", i);
        const bool named = checkString(id, pos, recSize, base, field.name, what);
        std::snprintf(what, sizeof what, "field %u tableName", i);
        checkString(id, pos, recSize, base, field.tableName, what);
        std::snprintf(what, sizeof what, "field %u inverse", i);
        checkString(id, pos, recSize, base, field.inverse, what);
        if (indexed != nullptr && (field.hashTable != 0 || field.tTree != 0)) {
            IndexedField f;
            if (named) f.name = reinterpret_cast<const char*>(image + pos + base + field.name.offs);
            f.type = field.type;
            f.offset = field.offset;
            f.size = field.size;
            f.hashTable = field.hashTable;
            f.tTree = field.tTree;
            indexed->push_back(std::move(f));
        }
    }
    return true;
}

// Follows one table's row list; onList (shared by all lists) catches cycles and rows that
// two lists claim. Returns the rows found on the list.
uint32_t ImageChecker::walkRows(oid_t tableId, const dbStoredTable& table,
                                std::vector<oid_t>* rows, BitSet* rowSet) {
    oid_t prev = 0;
    uint32_t count = 0;
    oid_t id = table.firstRow;
    while (id != 0) {
        if (id >= used[r] || !recordOk.test(id)) {
            problem("table %u: row list reaches %u, which is not a live record", tableId, id);
            return count;
        }
        if (onList.test(id)) {
            problem("table %u: row %u is already on a row list", tableId, id);
            return count;
        }
        onList.set(id);
        uint64_t pos = entry(r, id) & ~kindMask;
        oid_t rowPrev = word(pos + 8);
        if (rowPrev != prev) {
            problem("table %u: row %u has prev %u, expected %u", tableId, id, rowPrev, prev);
        }
        count++;
        if (rows != nullptr) rows->push_back(id);
        if (rowSet != nullptr) rowSet->set(id);
        prev = id;
        id = word(pos + 4);
    }
    if (table.lastRow != prev) {
        problem("table %u: lastRow is %u, the list ends at %u", tableId, table.lastRow, prev);
    }
    if (table.nRows != count) {
        problem("table %u: nRows is %u, the list has %u rows", tableId, table.nRows, count);
    }
    return count;
}

void ImageChecker::checkTables() {
    if (used[r] <= metatableId || !recordOk.test(metatableId)) return;
    dbStoredTable metatable;
    if (!readTable(metatableId, metatable)) return;
    onList = BitSet(used[r]);
    onList.set(metatableId);  // the Metatable is no row of any table
    std::vector<oid_t> tableIds;
    walkRows(metatableId, metatable, &tableIds);
    report.tables = uint32_t(tableIds.size());
    report.tableRows.assign(tableIds.size(), dbCheckTable{"?", 0});
    // The row lists of the tables with indexes are walked here, the largest first, each handed
    // on the moment its list is known to a worker that checks its indexes while the next lists
    // are walked: right after the largest, those of the tables without indexes (a shop's
    // largest: its sale lines), then the other tables with indexes. The worker reads what is
    // settled by then (the sound records, the rows of its tables) and writes only its own bits
    // and problems.
    std::vector<std::pair<size_t, dbStoredTable>> indexedOrder;
    std::vector<std::vector<IndexedField>> fieldsOf(tableIds.size());
    std::vector<std::pair<size_t, dbStoredTable>> plain;
    for (size_t i = 0; i < tableIds.size(); i++) {
        dbStoredTable table;
        if (!readTable(tableIds[i], table, &report.tableRows[i].name, &fieldsOf[i])) continue;
        (fieldsOf[i].empty() ? plain : indexedOrder).emplace_back(i, table);
    }
    std::stable_sort(indexedOrder.begin(), indexedOrder.end(),
                     [](const auto& a, const auto& b) { return a.second.nRows > b.second.nRows; });
    auto walkPlain = [&] {
        for (const auto& [i, table] : plain) report.tableRows[i].rows = walkRows(tableIds[i], table, nullptr);
    };
    IndexQueue queue;
    queue.checker = this;
    for (size_t k = 0; k < std::min<size_t>(2, indexedOrder.size()); k++) {
        queue.sets[k] = BitSet(used[r]);
        queue.spare.push_back(&queue.sets[k]);
    }
    dbThreadPool pool;
    dbPooledThread* worker = indexedOrder.empty() ? nullptr : pool.start(&IndexQueue::run, &queue);
    {
        // The worker is told the end of the tables whatever ends this block.
        struct Last {
            IndexQueue& queue;
            ~Last() { queue.put(std::nullopt); }
        } last{queue};
        for (size_t k = 0; k < indexedOrder.size(); k++) {
            const auto& [i, table] = indexedOrder[k];
            IndexedTable t{report.tableRows[i].name, queue.takeSpare(), std::move(fieldsOf[i])};
            report.tableRows[i].rows = walkRows(tableIds[i], table, nullptr, t.rows);
            queue.put(std::move(t));
            if (k == 0) walkPlain();
        }
    }
    if (indexedOrder.empty()) walkPlain();
    if (worker != nullptr) pool.join(worker);
    report.problemCount += indexProblemCount;
    for (std::string& text : indexProblems) {
        if (report.problems.size() >= dbCheckMaxProblems) break;
        report.problems.push_back(std::move(text));
    }
}

void ImageChecker::IndexQueue::put(std::optional<IndexedTable> table) {
    std::lock_guard<std::mutex> hold(mutex);
    tables.push_back(std::move(table));
    changed.notify_one();
}

BitSet* ImageChecker::IndexQueue::takeSpare() {
    std::unique_lock<std::mutex> hold(mutex);
    changed.wait(hold, [this] { return !spare.empty(); });
    BitSet* set = spare.back();
    spare.pop_back();
    return set;
}

void ImageChecker::IndexQueue::giveBack(BitSet* set) {
    std::fill(set->words.begin(), set->words.end(), 0);
    std::lock_guard<std::mutex> hold(mutex);
    spare.push_back(set);
    changed.notify_all();
}

std::optional<ImageChecker::IndexedTable> ImageChecker::IndexQueue::take() {
    std::unique_lock<std::mutex> hold(mutex);
    changed.wait(hold, [this] { return !tables.empty(); });
    std::optional<IndexedTable> next = std::move(tables.front());
    tables.pop_front();
    return next;
}

void ImageChecker::IndexQueue::run(void* argument) {
    auto* queue = static_cast<IndexQueue*>(argument);
    try {
        queue->checker->checkIndexes(*queue);
    } catch (...) {
        // The walks still wait for the sets: they are handed back to the end, and the join
        // then throws this.
        while (std::optional<IndexedTable> next = queue->take()) queue->giveBack(next->rows);
        throw;
    }
}

void ImageChecker::checkIndexes(IndexQueue& queue) {
    inIndex = BitSet(used[r]);
    found = BitSet(used[r]);
    for (;;) {
        std::optional<IndexedTable> next = queue.take();
        if (!next) return;
        const TableRows rows{next->name, next->rows};
        for (const IndexedField& field : next->fields) {
            if (field.hashTable != 0) checkHashIndex(rows, field);
            if (field.tTree != 0) checkTreeIndex(rows, field);
        }
        queue.giveBack(next->rows);
    }
}

// The position of the internal object id of the given kind in the checked state; false when
// id names no such object inside the file.
bool ImageChecker::objectOf(uint64_t id, uint32_t kind, uint64_t& pos) const {
    if (id == nullId || id >= used[r]) return false;
    const uint32_t e = entry(r, oid_t(id));
    if ((e & freeIdMark) != 0 || (e & kindMask) != kind) return false;
    pos = e & ~kindMask;
    return pos % allocationQuantum == 0 && fits(pos, internalObjectSize[kind]);
}

// The key that row holds in field, as its index reads it: a string's text (for a hash index
// without its zero, and a string never written reads as empty; for a T-tree with its zero),
// any other field's stored bytes. False when the key does not lie inside the row.
bool ImageChecker::rowKey(oid_t row, const IndexedField& field, bool forTree, const uint8_t*& key,
                          size_t& length) const {
    const uint64_t pos = entry(r, row) & ~kindMask;  // a sound record: its whole size fits
    const uint32_t recSize = word(pos);
    if (field.type == tpString) {
        if (uint64_t(field.offset) + sizeof(dbVarying) > recSize) return false;
        dbVarying span;
        std::memcpy(&span, image + pos + field.offset, sizeof span);
        if (span.size == 0 && !forTree) {
            key = image + pos;
            length = 0;
            return true;
        }
        if (span.size == 0 || uint64_t(span.offs) + span.size > recSize) return false;
        if (forTree && image[pos + span.offs + span.size - 1] != 0) return false;
        key = image + pos + span.offs;
        length = span.size - 1;
        return true;
    }
    if (uint64_t(field.offset) + field.size > recSize) return false;
    key = image + pos + field.offset;
    length = field.size;
    return true;
}

// Whether an entry of a table's index names one of the table's rows; says what it names when
// not.
bool ImageChecker::leadsToRow(const TableRows& table, const std::string& index, oid_t row) {
    if (row < used[r] && table.set->test(row)) return true;
    const char* what = "which is no row";
    if (row == nullId || row >= used[r]) {
        what = "which is no object";
    } else if (entry(r, row) & freeIdMark) {
        what = "a removed row";
    } else if (recordOk.test(row)) {
        what = "a row of another table";
    }
    indexProblem("table %s: %s leads to %u, %s", table.name.c_str(), index.c_str(), row, what);
    return false;
}

// Reports the rows of the table the index did not hold, and clears what it held for the next.
void ImageChecker::reportMissing(const TableRows& table, const std::string& index) {
    const std::vector<uint64_t>& rows = table.set->words;
    for (size_t w = 0; w < rows.size(); w++) {
        for (uint64_t missing = rows[w] & ~found.words[w]; missing != 0; missing &= missing - 1) {
            const oid_t row = oid_t(w * 64 + uint64_t(std::countr_zero(missing)));
            indexProblem("table %s: row %u is missing from %s", table.name.c_str(), row, index.c_str());
        }
        found.words[w] = 0;
    }
}

// Walks every bucket's chain once: each item must be a hash item met nowhere else, in the
// bucket of its hash, leading to a row of the table whose key has that hash, and every row of
// the table must be met exactly once. That is what a lookup of each row's key would find.
void ImageChecker::checkHashIndex(const TableRows& table, const IndexedField& field) {
    const std::string index = "the hash index on " + field.name;
    const char* t = table.name.c_str();
    uint64_t headerPos;
    if (!objectOf(field.hashTable, kindHashHeader, headerPos)) {
        indexProblem("table %s: %s is object %u, which is no hash index header", t, index.c_str(),
                field.hashTable);
        return;
    }
    const uint32_t size = word(headerPos);
    const oid_t firstPage = word(headerPos + 8);
    if (size < dbHashMinSize || ((uint64_t(size) + 1) & size) != 0) {
        indexProblem("table %s: %s has %u buckets, not 2^k - 1 and at least %u", t, index.c_str(), size,
                dbHashMinSize);
        return;
    }
    const uint32_t pages = uint32_t((uint64_t(size) + 1) / dbHashBucketsPerPage);
    if (uint64_t(firstPage) + pages > used[r]) {
        indexProblem("table %s: the %u bucket pages of %s from object %u run past the ids in use", t,
                pages, index.c_str(), firstPage);
        return;
    }
    std::vector<uint64_t> pagePos(pages);
    for (uint32_t k = 0; k < pages; k++) {
        if (!objectOf(uint64_t(firstPage) + k, kindPage, pagePos[k])) {
            indexProblem("table %s: bucket page %u of %s (object %llu) is no page", t, k, index.c_str(),
                    (unsigned long long)(uint64_t(firstPage) + k));
            return;
        }
    }
    // The chains are walked side by side, a batch of items at a time and each step of the batch
    // before the next, so that the reads of the index entries, the items and the rows (spread
    // over the whole file in the order the keys hash) are under way together.
    struct Step {
        oid_t item;
        uint32_t bucket;
        uint64_t pos;  // the item's
        oid_t row;
    };
    constexpr size_t batchSize = 256;
    std::vector<Step> batch, further;
    batch.reserve(batchSize * 2);
    further.reserve(batchSize * 2);
    uint32_t b = 0;
    while (b < size || !further.empty()) {
        batch.swap(further);
        further.clear();
        for (; b < size && batch.size() < batchSize; b++) {
            const oid_t head = word(pagePos[b / dbHashBucketsPerPage] + uint64_t(b % dbHashBucketsPerPage) * 4);
            if (head != 0) batch.push_back(Step{head, b, 0, 0});
        }
        for (const Step& step : batch) {
            if (step.item < used[r]) __builtin_prefetch(image + indexPos[r] + uint64_t(step.item) * 4);
        }
        size_t kept = 0;
        for (const Step& step : batch) {
            uint64_t pos;
            if (!objectOf(step.item, kindHashItem, pos)) {
                indexProblem("table %s: bucket %u of %s reaches %u, which is no hash item", t, step.bucket,
                        index.c_str(), step.item);
                continue;
            }
            if (inIndex.test(step.item)) {
                indexProblem("table %s: %s reaches item %u again (a chain loops or is shared)", t,
                        index.c_str(), step.item);
                continue;
            }
            inIndex.set(step.item);
            __builtin_prefetch(image + pos);
            batch[kept++] = Step{step.item, step.bucket, pos, 0};
        }
        batch.resize(kept);
        for (Step& step : batch) {
            step.row = word(step.pos + 4);
            if (step.row < used[r]) __builtin_prefetch(image + indexPos[r] + uint64_t(step.row) * 4);
            const oid_t next = word(step.pos);
            if (next != 0) further.push_back(Step{next, step.bucket, 0, 0});
        }
        for (const Step& step : batch) {
            if (step.row < used[r] && table.set->test(step.row)) {
                const uint64_t rowPos = entry(r, step.row);
                __builtin_prefetch(image + rowPos);
                __builtin_prefetch(image + rowPos + field.offset);
            }
        }
        for (const Step& step : batch) {
            const oid_t row = step.row;
            if (!leadsToRow(table, index, row)) continue;
            const uint32_t code = word(step.pos + 8);
            const uint8_t* key;
            size_t length;
            if (found.test(row)) {
                indexProblem("table %s: %s holds row %u twice", t, index.c_str(), row);
            } else if (!rowKey(row, field, false, key, length)) {
                indexProblem("table %s: row %u holds no readable key for %s", t, row, index.c_str());
            } else if (hashBytes(key, length) != code || code % size != step.bucket) {
                indexProblem("table %s: row %u lies in %s under another key (bucket %u, hash %u)", t,
                        row, index.c_str(), step.bucket, code);
            }
            found.set(row);
        }
    }
    reportMissing(table, index);
}

// Walks the tree once in key order, without recursion (a damaged tree may be as deep as it has
// nodes): each node must be a T-tree node met nowhere else, with 1 to 125 items and the
// balance of its subtrees' heights; the items, read in order, must lead to rows of the table
// with their keys ascending, and every row of the table must be met exactly once. Keys in
// order are what lets a search by each row's key find it.
void ImageChecker::checkTreeIndex(const TableRows& table, const IndexedField& field) {
    const std::string index = "the T-tree index on " + field.name;
    const char* t = table.name.c_str();
    if (!tTreeOrdersType(field.type)) {
        indexProblem("table %s: %s is on a field of type %d, which has no order", t, index.c_str(),
                field.type);
        return;
    }
    // A key is compared at the width of its type, which the field must have.
    constexpr uint32_t typeSize[] = {1, 1, 2, 4, 8, 4, 8, 0, 4};
    if (field.type >= tpBool && field.type <= tpReference && field.type != tpString &&
        field.size != typeSize[field.type]) {
        indexProblem("table %s: %s is on a field of type %d and %u bytes", t, index.c_str(), field.type,
                field.size);
        return;
    }
    uint64_t rootPos;
    if (!objectOf(field.tTree, kindTtreeRoot, rootPos)) {
        indexProblem("table %s: %s is object %u, which is no T-tree root", t, index.c_str(),
                field.tTree);
        return;
    }
    const char* lastKey = nullptr;
    oid_t lastRow = 0;
    bool damaged = false;  // heights below a damaged link say nothing about balance
    struct Frame {
        oid_t id;
        uint64_t pos;
        int stage;  // 0: left subtree next, 1: items and right subtree next, 2: done
        int leftHeight;
    };
    std::vector<Frame> stack;
    int height = 0;  // of the subtree finished last
    auto enter = [&](oid_t id, oid_t from) {
        height = 0;
        if (id == 0) return;
        uint64_t pos;
        if (!objectOf(id, kindTtreeNode, pos)) {
            indexProblem("table %s: %s: %s %u reaches %u, which is no T-tree node", t, index.c_str(),
                    from == 0 ? "root" : "node", from == 0 ? field.tTree : from, id);
            damaged = true;
            return;
        }
        if (inIndex.test(id)) {
            indexProblem("table %s: %s reaches node %u again (its links loop or are shared)", t,
                    index.c_str(), id);
            damaged = true;
            return;
        }
        inIndex.set(id);
        stack.push_back(Frame{id, pos, 0, 0});
    };
    enter(word(rootPos), 0);
    while (!stack.empty()) {
        const Frame f = stack.back();
        if (f.stage == 0) {
            stack.back().stage = 1;
            enter(word(f.pos), f.id);
            continue;
        }
        if (f.stage == 1) {
            stack.back().stage = 2;
            stack.back().leftHeight = height;
            int16_t nItems;
            std::memcpy(&nItems, image + f.pos + 10, sizeof nItems);
            if (nItems < 1 || nItems > dbTtreePageSize) {
                indexProblem("table %s: %s: node %u holds %d items, not 1 to %d", t, index.c_str(), f.id,
                        nItems, dbTtreePageSize);
            }
            const int n = std::clamp<int>(nItems, 0, dbTtreePageSize);
            // The node's rows are read together (index entries first, then the keys), not one
            // after the other.
            for (int i = 0; i < n; i++) {
                const oid_t row = word(f.pos + 12 + uint64_t(i) * 4);
                if (row < used[r]) __builtin_prefetch(image + indexPos[r] + uint64_t(row) * 4);
            }
            for (int i = 0; i < n; i++) {
                const oid_t row = word(f.pos + 12 + uint64_t(i) * 4);
                if (row < used[r] && table.set->test(row)) {
                    __builtin_prefetch(image + entry(r, row) + field.offset);
                }
            }
            for (int i = 0; i < n; i++) {
                const oid_t row = word(f.pos + 12 + uint64_t(i) * 4);
                if (!leadsToRow(table, index, row)) continue;
                if (found.test(row)) {
                    indexProblem("table %s: %s holds row %u twice", t, index.c_str(), row);
                    continue;
                }
                found.set(row);
                const uint8_t* key;
                size_t length;
                if (!rowKey(row, field, true, key, length)) {
                    indexProblem("table %s: row %u holds no readable key for %s", t, row, index.c_str());
                    continue;
                }
                const char* k = reinterpret_cast<const char*>(key);
                if (lastKey != nullptr &&
                    tTreeCompareKeys(field.type, int(field.size), nullptr, lastKey, k) > 0) {
                    indexProblem("table %s: row %u is out of key order in %s (after row %u)", t, row,
                            index.c_str(), lastRow);
                }
                lastKey = k;
                lastRow = row;
            }
            enter(word(f.pos + 4), f.id);
            continue;
        }
        const int rightHeight = height;
        const int8_t balance = int8_t(image[f.pos + 8]);
        if (!damaged && balance != rightHeight - f.leftHeight) {
            indexProblem("table %s: %s: node %u has balance %d, its subtrees' heights differ by %d", t,
                    index.c_str(), f.id, balance, rightHeight - f.leftHeight);
        }
        height = 1 + std::max(f.leftHeight, rightHeight);
        stack.pop_back();
    }
    reportMissing(table, index);
}

// Names the owners in the problems that wait for them: one more pass over the owners, in the
// claiming order, so the first owner met on a quantum is the one that claimed it first.
void ImageChecker::nameOwners() {
    if (pending.empty()) return;
    std::vector<Pending*> byQuantum;
    for (Pending& p : pending) byQuantum.push_back(&p);
    std::sort(byQuantum.begin(), byQuantum.end(),
              [](const Pending* a, const Pending* b) { return a->quantum < b->quantum; });
    size_t left = byQuantum.size();
    forEachOwner(false, [&](Owner who, uint64_t pos, uint64_t bytes) {
        if (left == 0) return;
        uint64_t first = pos / allocationQuantum;
        uint64_t end = (pos + bytes) / allocationQuantum;
        auto it = std::lower_bound(byQuantum.begin(), byQuantum.end(), first,
                                   [](const Pending* p, uint64_t q) { return p->quantum < q; });
        for (; it != byQuantum.end() && (*it)->quantum < end; ++it) {
            Pending& p = **it;
            if (p.found || (p.type == Pending::overlap && p.who == who)) continue;
            p.found = true;
            p.other = who;
            left--;
        }
    });
    for (const Pending& p : pending) {
        char text[256];
        std::string other = p.found ? name(p.other) : std::string("another owner");
        unsigned long long at = p.quantum * allocationQuantum;
        if (p.type == Pending::overlap) {
            std::snprintf(text, sizeof text, "%s overlaps %s at %llu", name(p.who).c_str(),
                          other.c_str(), at);
        } else {
            std::snprintf(text, sizeof text,
                          "bitmap leaves %llu bytes at %llu unmarked, in use by %s",
                          (unsigned long long)p.bytes, at, other.c_str());
        }
        report.problems[p.slot] = text;
    }
}

}  // namespace

dbCheckReport dbCheckImage(const uint8_t* image, size_t size, int root) {
    dbCheckReport report;
    if (image == nullptr) size = 0;
    auto checker = std::make_unique<ImageChecker>(image, size, report);
    checker->run(root);
    report.ok = report.problemCount == 0;
    return report;
}

dbCheckReport dbCheckHeader(const uint8_t* head, size_t length, uint64_t* statedSize) {
    dbCheckReport report;
    if (head == nullptr) length = 0;
    auto checker = std::make_unique<ImageChecker>(head, length, report);
    checker->runHeader();
    report.ok = report.problemCount == 0;
    if (statedSize != nullptr) {
        dbFileHeader h{};
        if (length >= sizeof h) std::memcpy(&h, head, sizeof h);
        *statedSize = h.fileSize;
    }
    return report;
}

std::vector<std::pair<uint64_t, uint32_t>> dbTakeAsRepaired(uint8_t* image, size_t size) {
    std::vector<std::pair<uint64_t, uint32_t>> changed;
    dbFileHeader h;
    if (image == nullptr || size < sizeof h || size > UINT32_MAX) return changed;
    std::memcpy(&h, image, sizeof h);
    if (h.dirty == 0 || (h.currentRoot != 0 && h.currentRoot != 1)) return changed;
    auto read = [&](uint64_t pos) {
        uint32_t v;
        std::memcpy(&v, image + pos, 4);
        return v;
    };
    auto put = [&](uint64_t pos, uint32_t v) {
        if (read(pos) == v) return;
        changed.emplace_back(pos, read(pos));
        std::memcpy(image + pos, &v, 4);
    };
    put(offsetof(dbFileHeader, fileSize), uint32_t(size));
    const dbIndexRoot& root = h.roots[h.currentRoot];
    // The position of a live record of at least `least` bytes in the committed state, or 0.
    auto recordAt = [&](oid_t id, uint64_t least) -> uint64_t {
        if (id == 0 || id >= root.indexUsed ||
            uint64_t(root.indexOffset) + (uint64_t(id) + 1) * 4 > size) {
            return 0;
        }
        const uint32_t e = read(root.indexOffset + uint64_t(id) * 4);
        if (e == 0 || (e & liveRecordMask) != 0 || uint64_t(e) + least > size) return 0;
        return e;
    };
    auto endAtLastRow = [&](uint64_t tablePos) {
        const uint64_t row =
            recordAt(read(tablePos + offsetof(dbStoredTable, lastRow)), sizeof(dbRecordHeader));
        if (row != 0) put(row + offsetof(dbRecordHeader, next), 0);
    };
    const uint64_t meta = recordAt(metatableId, sizeof(dbStoredTable));
    if (meta == 0) return changed;
    endAtLastRow(meta);
    oid_t id = read(meta + offsetof(dbStoredTable, firstRow));
    for (uint32_t guard = 0; guard < root.indexUsed; guard++) {
        const uint64_t table = recordAt(id, sizeof(dbStoredTable));
        if (table == 0) break;
        endAtLastRow(table);
        id = read(table + offsetof(dbRecordHeader, next));
    }
    return changed;
}
