// Tests of dbCheckImage, the whole-file consistency check (engine layer).
//
// Every test works on images in memory: the hand-built new file of freshimage.h, the same
// file with a user table, and a file with a transaction in progress; and files an engine made,
// whose table indexes are then put wrong through the engine's own index calls. Each damage must
// be reported with a problem naming it, and no byte pattern may crash the check.
#include "check.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <random>

#include "database.h"
#include "fileformat.h"
#include "freshimage.h"
#include "hashtab.h"
#include "tablecheck.h"
#include "testutil.h"
#include "ttree.h"

using namespace dbFormat;
using freshImage::getWord;
using freshImage::putWord;

namespace {

// An image with helpers to place objects the way the engine would.
class TestImage {
  public:
    // Each image starts as the hand-built new file from makeFreshImage. nextPos starts at
    // freshImage::firstFreePos, so allocate places every added object after all the space the
    // fresh file already owns.
    TestImage() : bytes(makeFreshImage()) {}

    // Copies the header out with memcpy instead of casting the byte pointer, so the struct is read
    // without alignment or aliasing concerns. Changes to the copy have no effect until setHeader
    // writes it back.
    dbFileHeader header() const {
        dbFileHeader h;
        std::memcpy(&h, bytes.data(), sizeof h);
        return h;
    }
    void setHeader(const dbFileHeader& h) { std::memcpy(bytes.data(), &h, sizeof h); }
    // Read-modify-write of the whole header. The lambda edits a copy that is then stored back, so
    // a damage case can change a single header field in one expression.
    void editHeader(const std::function<void(dbFileHeader&)>& edit) {
        dbFileHeader h = header();
        edit(h);
        setHeader(h);
    }

    uint32_t word(uint64_t pos) const { return getWord(bytes, pos); }
    void setWord(uint64_t pos, uint32_t value) { putWord(bytes, pos, value); }

    // Entry of id in the index array of the given root, at indexOffset plus 4 bytes per id. With
    // an indexOffset of 4096, id 8194 is read at 4096 + 32776 = 36872. The header is read again on
    // each call, so an earlier editHeader that moved the array is honoured.
    uint32_t entry(int root, oid_t id) const {
        return word(header().roots[root].indexOffset + uint64_t(id) * 4);
    }
    void setEntry(int root, oid_t id, uint32_t value) {
        setWord(header().roots[root].indexOffset + uint64_t(id) * 4, value);
    }
    // Same entry in both arrays: the state a finished commit leaves.
    void setEntryBoth(oid_t id, uint32_t value) {
        setEntry(0, id, value);
        setEntry(1, id, value);
    }
    // Clears the kind bits with ~kindMask to leave the byte position of the object. Callers use it
    // only on live entries; a free entry carries freeIdMark and a link, not a position.
    uint64_t position(int root, oid_t id) const { return entry(root, id) & ~kindMask; }

    // Sets or clears the bitmap bits of [pos, pos + size) through root's bitmap pages.
    void mark(int root, uint64_t pos, uint64_t size, bool on = true) {
        // Walks the 16-byte quanta that touch [pos, pos + size), rounding the end up. For pos
        // 536576 and size 992, q runs from 33536 up to but not including 33598, which is 62
        // quanta.
        for (uint64_t q = pos / 16; q < (pos + size + 15) / 16; q++) {
            // The bitmap page that holds quantum q is looked up in root's own array. Two roots
            // that point at different copies of a page therefore mark different bytes, and
            // TransactionImage depends on this.
            oid_t page = oid_t(firstBitmapId + q / quantaPerBitmapPage);
            uint64_t bit = q % quantaPerBitmapPage;
            // A reference into the page bytes, with the bit chosen least significant first: bit /
            // 8 picks the byte and bit % 8 the bit within it.
            uint8_t& byte = bytes[position(root, page) + bit / 8];
            byte = on ? uint8_t(byte | (1u << (bit % 8))) : uint8_t(byte & ~(1u << (bit % 8)));
        }
    }

    // Next free space; marked in root's bitmap.
    uint64_t allocate(int root, uint64_t size, uint64_t alignment = 16) {
        // Rounds nextPos up to the alignment, then advances it by the size rounded up to a whole
        // quantum. Only root's bitmap is marked here; no index entry is set.
        nextPos = (nextPos + alignment - 1) / alignment * alignment;
        uint64_t pos = nextPos;
        nextPos += (size + 15) / 16 * 16;
        mark(root, pos, size);
        return pos;
    }

    // A committed record with a new id, in both roots.
    oid_t addRecord(const std::vector<uint8_t>& record) {
        // The record goes into fresh space marked in root 0's bitmap only. The new id is the
        // current indexUsed of root 0, read before both counts are raised.
        uint64_t pos = allocate(0, record.size());
        std::memcpy(bytes.data() + pos, record.data(), record.size());
        oid_t id = header().roots[0].indexUsed;
        editHeader([](dbFileHeader& h) {
            h.roots[0].indexUsed++;
            h.roots[1].indexUsed++;
        });
        // Both arrays get the bare position with no kind bits, the form a committed record has.
        setEntryBoth(id, uint32_t(pos));
        return id;
    }

    // Field words of a committed record.
    uint32_t field(oid_t id, uint32_t offset) const { return word(position(0, id) + offset); }
    void setField(oid_t id, uint32_t offset, uint32_t value) {
        setWord(position(0, id) + offset, value);
    }

    // A root of -1 leaves the choice of root to dbCheckImage. For the fresh image the report then
    // names root 0.
    dbCheckReport check(int root = -1) const {
        return dbCheckImage(bytes.data(), bytes.size(), root);
    }

    // Public so that damage lambdas can write raw bytes anywhere in the image.
    std::vector<uint8_t> bytes;
    uint64_t nextPos = freshImage::firstFreePos;
};

// Failure text for the EXPECTs. problemCount can exceed the number of kept problem strings, so the
// count is printed first.
std::string describe(const dbCheckReport& report) {
    std::string text = "problems: " + std::to_string(report.problemCount);
    for (const auto& p : report.problems) text += "\n  " + p;
    return text;
}

// A substring match, so each expectation needs only a fragment of a problem's text. Other problems
// may be reported alongside it.
bool mentions(const dbCheckReport& report, const std::string& fragment) {
    for (const auto& p : report.problems) {
        if (p.find(fragment) != std::string::npos) return true;
    }
    return false;
}

// Offsets in a dbStoredTable.
constexpr uint32_t nextAt = 4, prevAt = 8, nameSizeAt = 12, nRowsAt = 32, firstRowAt = 40,
                   lastRowAt = 44;

// The fresh image plus a table "Item" (id 8194) with rows 8195, 8196, 8197 linked in order.
struct TableImage : TestImage {
    // Ids follow from addRecord: the table becomes firstUserId (8194) and the rows 8195 to 8197.
    // Each row's first word is its size, 24, which equals the byte length of the row.
    TableImage() {
        table = addRecord(freshImage::makeTableRecord(
            "Item", {{"code", tpInt4, 12, 4}, {"price", tpInt8, 16, 8}}, 24, 2));
        for (int i = 0; i < 3; i++) {
            std::vector<uint8_t> row(24, 0);
            putWord(row, 0, 24);
            rows.push_back(addRecord(row));
        }
        // The Metatable's own row list holds exactly the one table description, as both its first
        // and last row.
        setField(metatableId, nRowsAt, 1);
        setField(metatableId, firstRowAt, table);
        setField(metatableId, lastRowAt, table);
        setField(table, nRowsAt, 3);
        setField(table, firstRowAt, rows[0]);
        setField(table, lastRowAt, rows[2]);
        // A doubly linked list: next of the last row is 0, and prev of the first row is 0.
        for (int i = 0; i < 3; i++) {
            setField(rows[i], nextAt, i < 2 ? rows[i + 1] : 0);
            setField(rows[i], prevAt, i > 0 ? rows[i - 1] : 0);
        }
    }
    oid_t table = 0;
    std::vector<oid_t> rows;
};

// The fresh image with a transaction in progress in root 1 that replaced the Metatable: the
// working array points to a new copy of it and to a new copy of bitmap page 3, which marks
// the new copies and still the old ones (released only by the commit).
struct TransactionImage : TestImage {
    // Id of bitmap page 3. The check's messages number bitmap pages by their id.
    static constexpr oid_t page3 = firstBitmapId + 1;
    TransactionImage() {
        // The old page is located through the committed array, then copied into new page-aligned
        // space. The copy therefore still carries every mark the old page had.
        uint64_t oldPage = position(0, page3);
        newPage = allocate(0, pageSize, pageSize);
        std::memcpy(bytes.data() + newPage, bytes.data() + oldPage, pageSize);
        // Root 1 is pointed at the copy before any marking through root 1. Each later mark(1, ...)
        // then writes into the copy and leaves the committed page as it was.
        setEntry(1, page3, uint32_t(newPage) + kindPage);
        // The working Metatable copy is allocated and marked through root 1's bitmap, and root 1's
        // entry is moved to it. Root 0 keeps pointing at the original.
        newMetatable = allocate(1, 992);
        std::memcpy(bytes.data() + newMetatable, bytes.data() + freshImage::metatablePos, 992);
        setEntry(1, metatableId, uint32_t(newMetatable));
        mark(1, newPage, pageSize);
        mark(0, newPage, pageSize, false);  // the committed bitmap knows nothing of it
        mark(0, newMetatable, 992, false);
    }
    uint64_t newPage = 0;
    uint64_t newMetatable = 0;
};

// ---------------------------------------------------------------------------------------------

TEST(CheckFreshImage, MetatableRecordHasTheNewFileSize) {
    // The generated Metatable record must be exactly the size the fresh image reserves for it.
    EXPECT_EQ(freshImage::makeMetatableRecord().size(), freshImage::metatableSize);
}

TEST(CheckFreshImage, PassesWithExactCountsForBothRoots) {
    // The counts are exact, not bounds. There is one live record, two internal objects and no free
    // ids. bytesInUse equals firstFreePos, so all space below it is owned and none above it.
    std::vector<uint8_t> image = makeFreshImage();
    for (int root : {-1, 0, 1}) {
        SCOPED_TRACE(root);
        dbCheckReport report = dbCheckImage(image.data(), image.size(), root);
        EXPECT_TRUE(report.ok) << describe(report);
        EXPECT_EQ(report.problemCount, 0u);
        EXPECT_EQ(report.root, root == -1 ? 0 : root);
        EXPECT_EQ(report.liveRecords, 1u);
        EXPECT_EQ(report.internalObjects, 2u);
        EXPECT_EQ(report.freeIds, 0u);
        EXPECT_EQ(report.tables, 0u);
        EXPECT_EQ(report.bytesInUse, uint64_t(freshImage::firstFreePos));
    }
    // Open (dirty) and closed files are both consistent.
    std::vector<uint8_t> open = makeFreshImage(1);
    EXPECT_TRUE(dbCheckImage(open.data(), open.size()).ok);
}

// Every size tried is shorter than the whole fresh image, from empty to one byte short of the
// largest. Each must give a failed report with at least one problem rather than a read past the
// buffer.
TEST(CheckFreshImage, TruncatedImagesAreReported) {
    std::vector<uint8_t> image = makeFreshImage();
    for (size_t size : {size_t(0), size_t(10), size_t(75), size_t(76), size_t(4095), size_t(4096),
                        size_t(300000), size_t(528384 + 100), size_t(1048575)}) {
        SCOPED_TRACE(size);
        // An exact-size copy, so that a read past its end is caught by the sanitizer.
        std::vector<uint8_t> cut(image.begin(), image.begin() + long(size));
        dbCheckReport report = dbCheckImage(cut.data(), cut.size());
        EXPECT_FALSE(report.ok);
        EXPECT_FALSE(report.problems.empty());
    }
    // A null pointer with size 0 must be refused.
    EXPECT_FALSE(dbCheckImage(nullptr, 0).ok);
}

// A named change to a TestImage, together with the fragment that some reported problem has to
// contain.
struct Damage {
    const char* what;
    std::function<void(TestImage&)> apply;
    std::string expected;  // a fragment of the problem that names the damage
};

TEST(CheckFreshImage, EachDamageIsReported) {
    const uint64_t mt = freshImage::metatablePos;
    const std::vector<Damage> damages = {
        {"currentRoot out of range",
         [](TestImage& t) { t.editHeader([](auto& h) { h.currentRoot = 2; }); },
         "currentRoot is 2"},
        {"header size differs from the image",
         [](TestImage& t) { t.editHeader([](auto& h) { h.fileSize = 2 * 1048576; }); },
         "header says the file has 2097152 bytes"},
        {"bitmap bit cleared under the Metatable", [&](TestImage& t) { t.mark(0, mt, 16, false); },
         "bitmap leaves 16 bytes at 536576 unmarked, in use by object 1"},
        {"bitmap bit cleared under the header page", [](TestImage& t) { t.mark(0, 32, 16, false); },
         "unmarked, in use by the header page"},
        {"bitmap bit cleared under the shadow array",
         [](TestImage& t) { t.mark(0, 300000, 16, false); },
         "unmarked, in use by the index array at 266240"},
        {"extra bitmap bit (leak)", [](TestImage& t) { t.mark(0, 600000, 16); },
         "bitmap marks 16 bytes at 600000 that no object owns"},
        {"two entries on overlapping space",
         [&](TestImage& t) {
             // A second object of hash-header kind, 16 bytes into the Metatable, without any
             // bitmap change. The only fault is the overlap at 536576 + 16 = 536592.
             t.editHeader([](auto& h) { h.roots[0].indexUsed++; });
             t.setEntry(0, firstUserId, uint32_t(mt + 16) + kindHashHeader);
         },
         "object 8194 overlaps object 1 at 536592"},
        {"index arrays overlap",
         [](TestImage& t) { t.editHeader([](auto& h) { h.roots[0].shadowOffset = 4096 + 16; }); },
         "overlaps the index array at 4096"},
        {"record running past the file end",
         [](TestImage& t) {
             // The last quantum of the file is marked and given a size word of 32. The record then
             // ends at 1048560 + 32 = 1048592, past the file end.
             t.editHeader([](auto& h) { h.roots[0].indexUsed++; });
             t.mark(0, 1048560, 16);
             t.setWord(1048560, 32);
             t.setEntry(0, firstUserId, 1048560);
         },
         "object 8194 at 1048560 with size 32 runs past the file end"},
        {"free-chain cycle",
         [](TestImage& t) {
             // Two new ids link to each other through freeIdMark plus the next id, and the head
             // points to 8194. The walk goes 8194, 8195, and then 8194 again.
             t.editHeader([](auto& h) {
                 h.roots[0].indexUsed += 2;
                 h.roots[0].freeList = 8194;
             });
             t.setEntry(0, 8194, freeIdMark + 8195);
             t.setEntry(0, 8195, freeIdMark + 8194);
         },
         "free list visits id 8194 twice"},
        {"free chain past indexUsed",
         [](TestImage& t) { t.editHeader([](auto& h) { h.roots[0].freeList = 9000; }); },
         "free list reaches id 9000"},
        {"free chain through a reserved id",
         [](TestImage& t) { t.editHeader([](auto& h) { h.roots[0].freeList = metatableId; }); },
         "free list reaches the reserved id 1"},
        {"free chain through a live id",
         [](TestImage& t) {
             // The head of the free list is an id whose entry is a live hash item on marked space.
             // The only fault is that a live id is on the chain.
             t.editHeader([](auto& h) {
                 h.roots[0].indexUsed++;
                 h.roots[0].freeList = firstUserId;
             });
             t.mark(0, 600000, 16);
             t.setEntry(0, firstUserId, 600000 + kindHashItem);
         },
         "free list reaches id 8194, which is in use"},
        {"free id not on the chain",
         [](TestImage& t) {
             // The entry is marked free, but the free list head still comes from the fresh header,
             // so nothing reaches this id.
             t.editHeader([](auto& h) { h.roots[0].indexUsed++; });
             t.setEntry(0, firstUserId, freeIdMark);
         },
         "id 8194 is free but not on the free list"},
        {"index offset beyond the file",
         [](TestImage& t) { t.editHeader([](auto& h) { h.roots[0].indexOffset = 2000000; }); },
         "root 0: index array at 2000000"},
        {"indexUsed above capacity",
         [](TestImage& t) { t.editHeader([](auto& h) { h.roots[0].indexUsed = 70000; }); },
         "indexUsed 70000 exceeds indexCapacity 65536"},
        {"Metatable nRows mismatch", [&](TestImage& t) { t.setWord(mt + nRowsAt, 1); },
         "table 1: nRows is 1, the list has 0 rows"},
        {"Metatable missing", [](TestImage& t) { t.setEntry(0, metatableId, freeIdMark); },
         "the Metatable (object 1) is missing"},
        {"Metatable name past the record", [&](TestImage& t) { t.setWord(mt + nameSizeAt, 400); },
         "table description 1: its name runs past the record"},
        {"Metatable field name without its zero",
         [&](TestImage& t) { t.bytes[mt + 762 + 4] = 'x'; },  // after "Metatable\0name"
         "field 0 name is not zero-terminated"},
        {"bitmap page entry not 4096-aligned",
         [](TestImage& t) { t.setEntry(0, firstBitmapId + 1, 532480 + 16 + kindPage); },
         "bitmap page 3 at 532496 is not 4096-aligned"},
        {"bitmap page with a record kind",
         [](TestImage& t) { t.setEntry(0, firstBitmapId + 1, 532480); },
         "bitmap page 3 has kind 0"},
        {"bitmap page missing: objects lie beyond the covered space",
         [](TestImage& t) { t.setEntry(0, firstBitmapId + 1, freeIdMark); },
         "object 1 at 536576 lies beyond the 524288 bytes the bitmap pages cover"},
        {"bitmap page after a missing one",
         [](TestImage& t) { t.setEntry(0, firstBitmapId + 5, 540672 + kindPage); },
         "bitmap page 7 exists after missing page 4"},
        {"null id in use", [](TestImage& t) { t.setEntry(0, nullId, 0); }, "null id 0"},
        {"unknown kind",
         [](TestImage& t) {
             t.editHeader([](auto& h) { h.roots[0].indexUsed++; });
             // Kind 7 is added to a 16-aligned position. The expected problem is the unknown kind,
             // whatever else is reported.
             t.setEntry(0, firstUserId, 600000 + 7);
         },
         "object 8194 has the unknown kind 7"},
        {"record not 16-aligned",
         [](TestImage& t) {
             t.editHeader([](auto& h) { h.roots[0].indexUsed++; });
             // The position lies 8 bytes past a quantum boundary.
             t.setEntry(0, firstUserId, 600008);
         },
         "object 8194 at 600008 is not 16-aligned"},
        {"record smaller than its header",
         [](TestImage& t) {
             t.editHeader([](auto& h) { h.roots[0].indexUsed++; });
             t.setEntry(0, firstUserId, 600000);  // its size word is 0
         },
         "has size 0, smaller than its header"},
        {"never completely laid out",
         [](TestImage& t) { t.editHeader([](auto& h) { h.initialized = 0; }); },
         "initialized is 0"},
        {"other format version",
         [](TestImage& t) { t.editHeader([](auto& h) { h.minorVersion = 85; }); },
         "format version 2.85"},
    };
    // Each damage gets its own new image, so no case sees the changes made by an earlier one.
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        TestImage image;
        d.apply(image);
        dbCheckReport report = image.check();
        EXPECT_FALSE(report.ok);
        EXPECT_TRUE(mentions(report, d.expected)) << describe(report);
    }
}

// The first page alone, as a restore sees a file it has only begun to extract: a sound header
// states the whole file's size; what no database file of this format starts with is refused.
TEST(CheckFreshImage, HeaderPageAloneSaysWhatTheFileIs) {
    // dbCheckHeader is given only the first page. It must judge a header from that page alone and
    // say how large the whole file is.
    const std::vector<Damage> damages = {
        {"zeros", [](TestImage& t) { std::fill(t.bytes.begin(), t.bytes.begin() + 4096, 0); },
         "initialized is 0"},
        {"another format", [](TestImage& t) { t.editHeader([](auto& h) { h.minorVersion = 85; }); },
         "format version 2.85"},
        {"currentRoot out of range",
         [](TestImage& t) { t.editHeader([](auto& h) { h.currentRoot = -1; }); },
         "currentRoot is -1"},
        {"dirty neither 0 nor 1", [](TestImage& t) { t.editHeader([](auto& h) { h.dirty = 7; }); },
         "dirty is 7"},
        {"a size below a page",
         [](TestImage& t) { t.editHeader([](auto& h) { h.fileSize = 100; }); },
         "less than its header page"},
        {"the committed index past the stated size",
         [](TestImage& t) { t.editHeader([](auto& h) { h.fileSize = 8192; }); },
         "lies outside the file"},
    };
    TestImage sound;
    uint64_t stated = 0;
    // A sound header passes on its 4096 bytes alone, and stated receives the full image size.
    const dbCheckReport good = dbCheckHeader(sound.bytes.data(), 4096, &stated);
    EXPECT_TRUE(good.ok) << describe(good);
    EXPECT_EQ(stated, sound.bytes.size());
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        TestImage image;
        d.apply(image);
        // An exact-size copy of the page, so that a read past it is caught by the sanitizer.
        const std::vector<uint8_t> page(image.bytes.begin(), image.bytes.begin() + 4096);
        const dbCheckReport report = dbCheckHeader(page.data(), page.size());
        EXPECT_FALSE(report.ok);
        EXPECT_TRUE(mentions(report, d.expected)) << describe(report);
    }
    // One byte short of a page is too little to judge a header.
    EXPECT_FALSE(dbCheckHeader(sound.bytes.data(), 4095).ok);
    // A refused input also sets stated to 0, even though it still held the full size from the call
    // above.
    EXPECT_FALSE(dbCheckHeader(nullptr, 0, &stated).ok);
    EXPECT_EQ(stated, 0u);
}

TEST(CheckFreshImage, KeepsFiftyProblemsAndCountsTheRest) {
    TestImage image;
    // Ids 8194 up to firstUserId + 2000 are each marked free while the free list stays empty. That
    // makes 2000 separate problems.
    image.editHeader([](auto& h) { h.roots[0].indexUsed = firstUserId + 2000; });
    for (oid_t id = firstUserId; id < firstUserId + 2000; id++) image.setEntry(0, id, freeIdMark);
    dbCheckReport report = image.check();
    EXPECT_FALSE(report.ok);
    // Only dbCheckMaxProblems problem strings are kept, but problemCount and freeIds keep counting
    // past that limit.
    EXPECT_EQ(report.problems.size(), dbCheckMaxProblems);
    EXPECT_EQ(report.problemCount, 2000u);
    EXPECT_EQ(report.freeIds, 2000u);
}

TEST(CheckFreshImage, AFreeListCoveringEveryFreeIdPasses) {
    TestImage image;
    // Three ids, with the chain 8195, 8196, 8194 and then the end, since freeIdMark alone links to
    // 0. The order of ids on the chain does not have to be ascending.
    image.editHeader([](auto& h) {
        h.roots[0].indexUsed = firstUserId + 3;
        h.roots[0].freeList = firstUserId + 1;
    });
    image.setEntry(0, firstUserId + 1, freeIdMark + firstUserId + 2);
    image.setEntry(0, firstUserId + 2, freeIdMark + firstUserId);
    image.setEntry(0, firstUserId, freeIdMark);
    dbCheckReport report = image.check();
    EXPECT_TRUE(report.ok) << describe(report);
    EXPECT_EQ(report.freeIds, 3u);
}

// ---------------------------------------------------------------------------------------------

TEST(CheckTables, UserTableWithRowsPasses) {
    TableImage image;
    // liveRecords 5 counts the Metatable, the table description and the three rows.
    dbCheckReport report = image.check();
    EXPECT_TRUE(report.ok) << describe(report);
    EXPECT_EQ(report.tables, 1u);
    EXPECT_EQ(report.liveRecords, 5u);
    ASSERT_EQ(report.tableRows.size(), 1u);
    EXPECT_EQ(report.tableRows[0].name, "Item");
    EXPECT_EQ(report.tableRows[0].rows, 3u);
}

// The listed row count is what the row list holds; a name that is no sound string is "?".
TEST(CheckTables, TablesAreListedWithTheRowsOfTheirLists) {
    TableImage image;
    // The listed count comes from walking the list, not from nRows. Cutting the list after row
    // 8196 gives 2 while nRows stays 3. A name size of 0 makes the listed name "?".
    image.setField(image.rows[1], nextAt, 0);  // the list ends after its first two rows
    image.setField(image.table, nameSizeAt, 0);
    dbCheckReport report = image.check();
    EXPECT_FALSE(report.ok);
    ASSERT_EQ(report.tableRows.size(), 1u);
    EXPECT_EQ(report.tableRows[0].name, "?");
    EXPECT_EQ(report.tableRows[0].rows, 2u);
}

TEST(CheckTables, EachBrokenListIsReported) {
    const std::vector<Damage> damages = {
        {"prev disagrees with next",
         [](TestImage& t) {
             // The cast is valid because the loop at 517 applies every one of these damages to a
             // TableImage.
             auto& ti = static_cast<TableImage&>(t);
             ti.setField(ti.rows[1], prevAt, 0);
         },
         "table 8194: row 8196 has prev 0, expected 8195"},
        {"next beyond the ids in use",
         [](TestImage& t) {
             auto& ti = static_cast<TableImage&>(t);
             // 8300 is above indexUsed, which is 8198 after the three rows.
             ti.setField(ti.rows[2], nextAt, 8300);
         },
         "table 8194: row list reaches 8300, which is not a live record"},
        {"next to a bitmap page id",
         [](TestImage& t) {
             auto& ti = static_cast<TableImage&>(t);
             ti.setField(ti.rows[2], nextAt, firstBitmapId);
         },
         "row list reaches 2, which is not a live record"},
        {"next to a free id",
         [](TestImage& t) {
             auto& ti = static_cast<TableImage&>(t);
             // Row 8197 is freed in both arrays and put at the head of the free list, so the free
             // list is consistent. The fault is only that the row list still reaches it.
             ti.setEntryBoth(ti.rows[2], freeIdMark);
             ti.editHeader([&](auto& h) { h.roots[0].freeList = ti.rows[2]; });
         },
         "row list reaches 8197, which is not a live record"},
        {"cycle",
         [](TestImage& t) {
             auto& ti = static_cast<TableImage&>(t);
             // The last row links back to the first, so the walk meets 8195 a second time.
             ti.setField(ti.rows[2], nextAt, ti.rows[0]);
         },
         "row 8195 is already on a row list"},
        {"row of two tables: the table is its own row",
         [](TestImage& t) {
             auto& ti = static_cast<TableImage&>(t);
             // The last row links to the table description, which is already the Metatable's row,
             // so one id sits on two lists.
             ti.setField(ti.rows[2], nextAt, ti.table);
         },
         "row 8194 is already on a row list"},
        {"Metatable as a row",
         [](TestImage& t) {
             auto& ti = static_cast<TableImage&>(t);
             ti.setField(ti.table, firstRowAt, metatableId);
         },
         "row 1 is already on a row list"},
        {"lastRow not the list end",
         [](TestImage& t) {
             auto& ti = static_cast<TableImage&>(t);
             // lastRow names 8196 while the walk ends at 8197.
             ti.setField(ti.table, lastRowAt, ti.rows[1]);
         },
         "table 8194: lastRow is 8196, the list ends at 8197"},
        {"nRows mismatch",
         [](TestImage& t) {
             auto& ti = static_cast<TableImage&>(t);
             ti.setField(ti.table, nRowsAt, 2);
         },
         "table 8194: nRows is 2, the list has 3 rows"},
        {"Metatable count of tables", [](TestImage& t) { t.setField(metatableId, nRowsAt, 2); },
         "table 1: nRows is 2, the list has 1 rows"},
        {"table name past its record",
         [](TestImage& t) {
             auto& ti = static_cast<TableImage&>(t);
             ti.setField(ti.table, nameSizeAt, 1000);
         },
         "table description 8194: its name runs past the record"},
        {"field array past its record",
         [](TestImage& t) {
             auto& ti = static_cast<TableImage&>(t);
             // Offset 20 holds the field count, as the trailing comment says. 50 field entries do
             // not fit in the record.
             ti.setField(ti.table, 20, 50);
         },  // fields.size
         "table description 8194: its 50 field entries run past the record"},
        {"table description too short",
         [](TestImage& t) {
             auto& ti = static_cast<TableImage&>(t);
             // The record's size word is shrunk to 40 bytes.
             ti.setField(ti.table, 0, 40);
         },
         "table description 8194 has 40 bytes"},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        TableImage image;
        d.apply(image);
        dbCheckReport report = image.check();
        EXPECT_FALSE(report.ok);
        EXPECT_TRUE(mentions(report, d.expected)) << describe(report);
    }
}

// ---------------------------------------------------------------------------------------------

TEST(CheckTransaction, BothStatesOfARunningTransactionPass) {
    TransactionImage image;
    for (int root : {-1, 1}) {
        SCOPED_TRACE(root);
        // Each of the two root choices must pass with the transaction still uncommitted.
        dbCheckReport report = image.check(root);
        EXPECT_TRUE(report.ok) << describe(report);
    }
    // The working state owns its objects, the old copies and the arrays.
    dbCheckReport working = image.check(1);
    // bytesInUse adds the 992-byte Metatable copy and the one-page bitmap copy to the fresh file's
    // space. liveRecords stays 1 because the Metatable's id counts once, however many copies it
    // has.
    EXPECT_EQ(working.bytesInUse, freshImage::firstFreePos + 992u + pageSize);
    EXPECT_EQ(working.liveRecords, 1u);
}

TEST(CheckTransaction, OldCopiesMustStayOwnedUntilTheCommit) {
    const std::vector<Damage> damages = {
        {"new object over a committed old copy",
         [](TestImage& t) {
             t.editHeader([](auto& h) { h.roots[1].indexUsed++; });
             // A new object 16 bytes into the space of committed bitmap page 3 (532480 + 16).
             t.setEntry(1, firstUserId, 532480 + 16 + kindHashHeader);
         },
         "the committed copy of object 3 overlaps object 8194 at 532496"},
        {"new copy over its own old copy",
         [](TestImage& t) { t.setEntry(1, metatableId, freshImage::metatablePos + 16); },
         "the committed copy of object 1 overlaps object 1 at 536592"},
        {"old copy released early",
         [](TestImage& t) { t.mark(1, freshImage::metatablePos, 992, false); },
         "bitmap leaves 992 bytes at 536576 unmarked, in use by the committed copy of object 1"},
        {"working copy not marked",
         [](TestImage& t) {
             auto& ti = static_cast<TransactionImage&>(t);
             // Clears the first quantum of the working Metatable copy.
             ti.mark(1, ti.newMetatable, 16, false);
         },
         "unmarked, in use by object 1"},
        {"committed array unreadable",
         [](TestImage& t) { t.editHeader([](auto& h) { h.roots[0].indexOffset = 0x7FFFFFF0; }); },
         "root 0: index array at"},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        TransactionImage image;
        d.apply(image);
        dbCheckReport report = image.check(1);
        EXPECT_FALSE(report.ok);
        EXPECT_TRUE(mentions(report, d.expected)) << describe(report);
    }
}

// ---------------------------------------------------------------------------------------------
// Files an engine made, with a table whose rows are reached through hash and T-tree indexes.

struct Part {
    // The comments name the index kinds that describePart gives each field.
    int32_t code;  // hash
    char* name;    // hash and T-tree
    double price;  // T-tree
};

// Builds a dbFieldDescriptor from the member's name as text, its offset in Part and its size,
// followed by the index flags passed in __VA_ARGS__.
#define PART_FIELD(member, ...) \
    new dbFieldDescriptor(#member, offsetof(Part, member), sizeof(Part::member), __VA_ARGS__)

dbFieldDescriptor* describePart() {
    // The three descriptors are joined into a ring starting at code, and the head is returned.
    dbFieldDescriptor* first = describeInt4Field(PART_FIELD(code, dbHashed));
    appendFieldRing(first, describeStringField(PART_FIELD(name, dbHashed | dbIndexed)));
    appendFieldRing(first, describeReal8Field(PART_FIELD(price, dbIndexed)));
    return first;
}

// A database of its own holding 400 parts, committed: a T-tree of several nodes, hash chains
// of one item.
class PartsFile {
  public:
    explicit PartsFile(dbTableDescriptor* table_) : table(table_) {
        // On a failed open the constructor stops and leaves opened false. Each test asserts opened
        // before using the file.
        opened = db.open(folder.dbName(), folder.file().c_str(), dbDatabase::waitForever, 0);
        if (!opened) return;
        for (int i = 0; i < 400; i++) {
            char name[16];
            // 7 and 37 share no factor with 400, so names and prices are all distinct, and so are
            // the codes. For i = 1 the name is part-007 and the price 37.5.
            std::snprintf(name, sizeof name, "part-%03d", i * 7 % 400);
            Part part{i, name, (i * 37) % 400 + 0.5};
            dbAnyReference ref;
            db.insertRecord(table, &ref, &part);
            rows.push_back(ref.objectId());
        }
        // Commits all 400 inserts, so the first check sees them as the committed state.
        db.commit();
    }
    ~PartsFile() {
        // Closes only an open database, so a failed open is not closed.
        if (db.isOpen()) db.close();
    }

    dbFieldDescriptor* field(const char* name) const {
        // A linear search by pathName. It returns nullptr for a name that is not among the table's
        // fields.
        for (dbFieldDescriptor* f = table->firstField; f != nullptr; f = f->nextInTable) {
            if (std::strcmp(f->pathName, name) == 0) return f;
        }
        return nullptr;
    }
    // Index calls and put() during a damage happen inside this exclusive transaction, and
    // commitAndCheck commits them.
    void begin() { db.beginTransaction(dbDatabase::dbExclusiveLock); }
    // The committed state after a commit.
    dbCheckReport commitAndCheck() {
        // The check reads the mapped file in place, with the size taken from the header the commit
        // just wrote.
        db.commit();
        return dbCheckImage(reinterpret_cast<const uint8_t*>(db.getBase()),
                            db.getHeader()->fileSize);
    }
    // The first item of the chain that holds row in the hash index of f.
    oid_t hashItemOf(const dbFieldDescriptor* f, oid_t row) {
        const auto* h = reinterpret_cast<const dbHashHeader*>(db.get(f->hashTable));
        const char* rec = db.getRecord(row);
        // The bucket of the row's key is its stored bytes hashed and taken modulo the table size.
        const uint32_t b = hashBytes(rec + f->storedOffset, size_t(f->storedSize)) % h->size;
        // Bucket heads are stored 1024 per page. Bucket 2500 is on page h->page + 2 at slot 452.
        return reinterpret_cast<const oid_t*>(db.get(h->page + b / 1024))[b % 1024];
    }
    // The first word of the T-tree object is the id of its top node.
    oid_t treeTop(const dbFieldDescriptor* f) { return *reinterpret_cast<const oid_t*>(db.get(f->tTree)); }
    // Within the transaction, put gives a writable copy of the node. Writes to it bypass every
    // index call.
    dbTtreeNode* writableNode(oid_t node) { return reinterpret_cast<dbTtreeNode*>(db.put(node)); }

    dbTableDescriptor* table;
    korvelTest::TempDbFolder folder;
    dbDatabase db{dbDatabase::dbAllAccess, 1048576, 4194304, 65536, 1};
    bool opened = false;
    std::vector<oid_t> rows;
};

// Each way an index can be wrong, made on a sound file: the rows through the engine's own index
// calls (a row left out of an index, an entry left behind by a removed row, a key changed behind
// the index), the index objects through their writable copies where no index call can go (a
// chain or a link that loops, a node with no items, a link to an object of another kind). Each
// is found and named by table, index and row or object; the sound file before it passes.
TEST(CheckIndexes, EachWrongIndexIsNamedWithItsTableAndRow) {
    // Makes Part a table of each PartsFile the test opens while parts is in scope.
    tableCheck::ScopedTable<Part> parts("Part", describePart);
    struct Case {
        const char* what;
        std::function<std::string(PartsFile&, oid_t row)> damage;  // returns the problem expected
    };
    // Formats ids the way the check prints them in its problems.
    auto rowText = [](oid_t row) { return std::to_string(row); };
    const Case cases[] = {
        {"a row missing from a hash index",
         [&](PartsFile& f, oid_t row) {
             const dbFieldDescriptor* code = f.field("code");
             // Removes the row from the code hash index only. The row stays in the table and in
             // its other indexes.
             hashIndexRemove(&f.db, code->hashTable, row, code->type, code->storedSize, code->storedOffset);
             return "table Part: row " + rowText(row) + " is missing from the hash index on code";
         }},
        {"a row missing from the hash index of a string",
         [&](PartsFile& f, oid_t row) {
             const dbFieldDescriptor* name = f.field("name");
             hashIndexRemove(&f.db, name->hashTable, row, name->type, name->storedSize, name->storedOffset);
             return "table Part: row " + rowText(row) + " is missing from the hash index on name";
         }},
        {"a row missing from a T-tree",
         [&](PartsFile& f, oid_t row) {
             const dbFieldDescriptor* price = f.field("price");
             tTreeRemove(&f.db, price->tTree, row, price->type, price->storedSize, price->comparator,
                         price->storedOffset);
             return "table Part: row " + rowText(row) + " is missing from the T-tree index on price";
         }},
        {"a hash entry left at a removed row",
         [&](PartsFile& f, oid_t row) {
             const dbFieldDescriptor* code = f.field("code");
             // Adds a second entry for the row to the code index, then removes the row through the
             // engine. An entry naming the removed id is left behind.
             hashIndexInsert(&f.db, code->hashTable, row, code->type, code->storedSize, code->storedOffset,
                             400);
             f.db.removeRecord(f.table, row);
             return "table Part: the hash index on code leads to " + rowText(row) + ", a removed row";
         }},
        {"a T-tree entry left at a removed row",
         [&](PartsFile& f, oid_t row) {
             const dbFieldDescriptor* name = f.field("name");
             tTreeInsert(&f.db, name->tTree, row, name->type, name->storedSize, name->comparator,
                         name->storedOffset);
             f.db.removeRecord(f.table, row);
             return "table Part: the T-tree index on name leads to " + rowText(row) + ", a removed row";
         }},
        {"a key changed behind a hash index",
         [&](PartsFile& f, oid_t row) {
             const int32_t other = 100000;
             // Writes the new key straight into the row's bytes with no index call. 100000 is none
             // of the codes 0 to 399 the rows were stored under.
             std::memcpy(f.db.put(row) + f.field("code")->storedOffset, &other, sizeof other);
             return "table Part: row " + rowText(row) + " lies in the hash index on code under another key";
         }},
        {"a key changed behind a T-tree",
         [&](PartsFile& f, oid_t row) {
             const double lowest = -1;
             // -1 sorts below every stored price, since the lowest is 0.5, so the row is now out
             // of order in the tree.
             std::memcpy(f.db.put(row) + f.field("price")->storedOffset, &lowest, sizeof lowest);
             return "table Part: row " + rowText(row) + " is out of key order in the T-tree index on price";
         }},
        {"a hash chain that loops",
         [&](PartsFile& f, oid_t row) {
             const oid_t item = f.hashItemOf(f.field("code"), row);
             // The chain's first item links to itself.
             reinterpret_cast<dbHashItem*>(f.db.put(item))->next = item;
             return "table Part: the hash index on code reaches item " + rowText(item) + " again";
         }},
        {"a T-tree link that loops",
         [&](PartsFile& f, oid_t) {
             const oid_t top = f.treeTop(f.field("price"));
             // The top node's right link points back to the top.
             f.writableNode(top)->right = top;
             return "table Part: the T-tree index on price reaches node " + rowText(top) + " again";
         }},
        {"a T-tree node with no items",
         [&](PartsFile& f, oid_t) {
             const oid_t top = f.treeTop(f.field("name"));
             f.writableNode(top)->nItems = 0;
             return "table Part: the T-tree index on name: node " + rowText(top) + " holds 0 items";
         }},
        {"a T-tree link to a hash item",
         [&](PartsFile& f, oid_t row) {
             const oid_t top = f.treeTop(f.field("price"));
             const oid_t item = f.hashItemOf(f.field("code"), row);
             // The left link of a tree node now names an object of hash-item kind.
             f.writableNode(top)->left = item;
             return "node " + rowText(top) + " reaches " + rowText(item) + ", which is no T-tree node";
         }},
        {"a hash bucket that leads to a T-tree node",
         [&](PartsFile& f, oid_t row) {
             const dbFieldDescriptor* code = f.field("code");
             const oid_t top = f.treeTop(f.field("price"));
             const oid_t item = f.hashItemOf(code, row);
             // A hash item's next link now names a T-tree node.
             reinterpret_cast<dbHashItem*>(f.db.put(item))->next = top;
             return "of the hash index on code reaches " + rowText(top) + ", which is no hash item";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new file. Checking it before the damage shows that any later failure
        // comes from the damage alone.
        PartsFile file(parts.get());
        ASSERT_TRUE(file.opened);
        dbCheckReport sound = file.commitAndCheck();
        EXPECT_TRUE(sound.ok) << describe(sound);
        file.begin();
        // The same row, the eighteenth inserted, is damaged in every case, and each lambda returns
        // the problem text to look for.
        const std::string expected = c.damage(file, file.rows[17]);
        dbCheckReport report = file.commitAndCheck();
        EXPECT_FALSE(report.ok);
        EXPECT_TRUE(mentions(report, expected)) << expected << "\n" << describe(report);
    }
}

// Random changes to the words an index is read by (a hash header's size and first page, the
// nonzero bucket heads, every word of an item; a T-tree root, a node's links, balance, count
// and items in use) are each reported: every such change loses a row, doubles one, leads
// elsewhere or breaks the shape. And several random byte changes anywhere in the index objects
// and the rows never crash the check nor make it walk without end. KORVEL_CHECK_SEED repeats a
// run.
TEST(CheckRobustness, EveryChangeToAnIndexIsFoundAndNoneCrashes) {
    // The seed is printed so a failing run can be repeated by setting KORVEL_CHECK_SEED to it.
    unsigned seed = std::random_device{}();
    if (const char* s = std::getenv("KORVEL_CHECK_SEED"))
        seed = unsigned(std::strtoul(s, nullptr, 10));
    std::cout << "check fuzz seed " << seed << std::endl;
    SCOPED_TRACE("KORVEL_CHECK_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);

    tableCheck::ScopedTable<Part> parts("Part", describePart);
    PartsFile file(parts.get());
    ASSERT_TRUE(file.opened);
    // The damage is done to this copy. The live mapping keeps the sound bytes that each change is
    // undone from.
    std::vector<uint8_t> image(file.db.getBase(), file.db.getBase() + file.db.getHeader()->fileSize);
    ASSERT_TRUE(dbCheckImage(image.data(), image.size()).ok);
    dbFileHeader h;
    std::memcpy(&h, image.data(), sizeof h);
    // Offsets are gathered from the current root's array, the state the check examines by default.
    const dbIndexRoot& root = h.roots[h.currentRoot];
    std::vector<std::pair<uint64_t, uint64_t>> words;  // position, bytes: read by an index walk
    std::vector<std::pair<uint64_t, uint64_t>> spans;  // rows and index objects whole
    // Reserved ids below firstUserId are skipped. Records only join the whole-object spans,
    // because their continue also skips the push at the end.
    for (oid_t id = firstUserId; id < root.indexUsed; id++) {
        const uint32_t e = getWord(image, root.indexOffset + uint64_t(id) * 4);
        if (e & freeIdMark) continue;
        const uint64_t pos = e & ~kindMask;
        switch (e & kindMask) {
            case kindRecord:
                spans.emplace_back(pos, getWord(image, pos));
                continue;
            case kindHashHeader:
                // Hash header: the size word and the first-page word.
                words.insert(words.end(), {{pos, 4}, {pos + 8, 4}});
                break;
            case kindHashItem:
                words.insert(words.end(), {{pos, 4}, {pos + 4, 4}, {pos + 8, 4}});
                break;
            case kindTtreeRoot:
                words.emplace_back(pos, 4);
                break;
            case kindTtreeNode: {
                // Node: the two links, the balance byte and the 16-bit item count, followed by one
                // word for each item in use.
                words.insert(words.end(), {{pos, 4}, {pos + 4, 4}, {pos + 8, 1}, {pos + 10, 2}});
                int16_t n;
                std::memcpy(&n, image.data() + pos + 10, sizeof n);
                for (int i = 0; i < n; i++) words.emplace_back(pos + 12 + uint64_t(i) * 4, 4);
                break;
            }
            case kindPage:
                // For pages only the nonzero words are taken, the bucket heads that lead into
                // chains.
                for (uint64_t w = pos; w < pos + pageSize; w += 4) {
                    if (getWord(image, w) != 0) words.emplace_back(w, 4);
                }
                break;
        }
        // The whole index object, at the size its kind is known to have, for the second phase.
        spans.emplace_back(pos, internalObjectSize[e & kindMask]);
    }
    ASSERT_GT(words.size(), 2000u);
    for (int i = 0; i < 2000; i++) {
        // A random read word, a random byte within it, and a nonzero XOR, so the byte always
        // changes.
        const auto& [pos, width] = words[random() % words.size()];
        const uint64_t at = pos + random() % width;
        image[at] ^= uint8_t(1 + random() % 255);
        const dbCheckReport report = dbCheckImage(image.data(), image.size());
        // Every change to such a byte must make the check fail and be attributed to an index.
        EXPECT_FALSE(report.ok) << "byte " << at << " changed unnoticed";
        EXPECT_TRUE(mentions(report, "index on")) << describe(report);
        // Restores the byte from the live mapping before the next change.
        image[at] = file.db.getBase()[at];
        // Stops at the first failure rather than repeating it up to 2000 times.
        if (testing::Test::HasFailure()) break;
    }
    for (int i = 0; i < 2000; i++) {
        // The second phase only requires that the check returns and keeps its report rules. It may
        // or may not notice the 1 to 4 changed bytes.
        const int flips = 1 + int(random() % 4);
        std::vector<std::pair<uint64_t, uint8_t>> saved;
        for (int f = 0; f < flips; f++) {
            const auto& [start, length] = spans[random() % spans.size()];
            const uint64_t pos = start + random() % length;
            saved.emplace_back(pos, image[pos]);
            image[pos] ^= uint8_t(1 + random() % 255);
        }
        const dbCheckReport report = dbCheckImage(image.data(), image.size());
        ASSERT_LE(report.problems.size(), dbCheckMaxProblems);
        ASSERT_EQ(report.ok, report.problemCount == 0);
        // Undoes the flips in reverse, so a byte flipped twice gets its first saved value back.
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) image[it->first] = it->second;
    }
}

// ---------------------------------------------------------------------------------------------

// Random byte changes in the places the check reads must never crash it (the sanitizer
// build runs this too). KORVEL_CHECK_SEED repeats a run.
TEST(CheckRobustness, RandomByteFlipsNeverCrash) {
    unsigned seed = std::random_device{}();
    if (const char* s = std::getenv("KORVEL_CHECK_SEED"))
        seed = unsigned(std::strtoul(s, nullptr, 10));
    std::cout << "check fuzz seed " << seed << std::endl;
    SCOPED_TRACE("KORVEL_CHECK_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);

    // Three base images, each changed and restored in place, so the rounds take turns on them.
    std::vector<std::vector<uint8_t>> bases = {TestImage().bytes, TableImage().bytes,
                                               TransactionImage().bytes};
    // Regions the check reads: header, both arrays' meaningful entries, the bitmap bytes,
    // the records, and anywhere.
    const std::vector<std::pair<uint64_t, uint64_t>> regions = {
        {0, sizeof(dbFileHeader)},         {freshImage::index0Pos, 8200 * 4},
        {freshImage::index1Pos, 8200 * 4}, {freshImage::bitmapRunPos, 4200},
        {freshImage::metatablePos, 2048},  {0, freshImage::fileSize},
    };
    for (int i = 0; i < 2000; i++) {
        std::vector<uint8_t>& image = bases[i % bases.size()];
        int flips = 1 + int(random() % 3);
        std::vector<std::pair<uint64_t, uint8_t>> saved;
        for (int f = 0; f < flips; f++) {
            const auto& [start, length] = regions[random() % regions.size()];
            uint64_t pos = start + random() % length;
            saved.emplace_back(pos, image[pos]);
            image[pos] ^= uint8_t(1 + random() % 255);
        }
        for (int root : {-1, 0, 1}) {
            dbCheckReport report;
            // One round in 50 checks a random-length prefix, which may be empty, instead of the
            // whole image.
            if (i % 50 == 0) {
                std::vector<uint8_t> cut(image.begin(),
                                         image.begin() + long(random() % image.size()));
                report = dbCheckImage(cut.data(), cut.size(), root);
            } else {
                report = dbCheckImage(image.data(), image.size(), root);
            }
            // Report rules: at most the maximum number of kept problems, a count at least the
            // number kept, ok exactly when the count is 0, and no empty problem text.
            ASSERT_LE(report.problems.size(), dbCheckMaxProblems);
            ASSERT_GE(report.problemCount, report.problems.size());
            ASSERT_EQ(report.ok, report.problemCount == 0);
            for (const auto& p : report.problems) ASSERT_FALSE(p.empty());
        }
        // Restores in reverse order, so a position flipped more than once returns to its original
        // byte.
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) image[it->first] = it->second;
    }
}

}  // namespace
