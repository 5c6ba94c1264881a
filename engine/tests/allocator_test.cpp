// Tests of space allocation and file growth (engine layer).
//
// A table of allocator cases on a new file with the program's settings, each with the exact
// position, bitmap bits and file size the algorithm must produce; a long randomized run of
// allocations, frees, resizes, copies, commits and rollbacks against a model of the live
// objects, with the whole-file check after every commit and rollback; and growth refused at
// the file size limit or by a full disk, after which the transaction still rolls back.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "check.h"
#include "database.h"
#include "fileformat.h"

using namespace dbFormat;

namespace {

// Layout of a new file with the program's settings: the header page, two index arrays of
// 65,536 entries, bitmap pages 2 and 3, the Metatable (992 bytes), then free space.
constexpr uint64_t newFileSize = 1048576;
constexpr uint64_t firstFreePos = 537568;
constexpr uint64_t growthStep = 4194304;
constexpr uint32_t programIndexSize = 65536;

std::string describe(const dbCheckReport& report) {
    std::string text;
    for (const std::string& p : report.problems) text += "\n  " + p;
    return text;
}

uint64_t diskSize(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

// A database in a temporary folder of its own, under a name no other test uses; removes the
// file, the folder and the named shared objects when it goes.
class TempDatabase {
  public:
    explicit TempDatabase(uint32_t indexSize = programIndexSize, const char* under = "/tmp")
        : db(dbDatabase::dbAllAccess, newFileSize, growthStep, indexSize, 1) {
        std::string pattern = std::string(under) + "/korvel-alloc-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            pattern = "/tmp/korvel-alloc-XXXXXX";
            if (mkdtemp(pattern.data()) == nullptr) std::abort();
        }
        folder = std::filesystem::canonical(pattern).string();
        static std::atomic<int> counter{0};
        name = "alloc" + std::to_string(getpid()) + "_" + std::to_string(counter++);
        path = folder + "/Korvel.zek";
        opened = db.open(name.c_str(), path.c_str(), dbDatabase::waitForever, 0);
    }
    ~TempDatabase() {
        if (db.isOpen()) {
            if (inTransaction()) db.rollback();
            db.close();
        }
        dbSharedObjects::removeObjectsOfFilesIn(folder);
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    TempDatabase(const TempDatabase&) = delete;
    TempDatabase& operator=(const TempDatabase&) = delete;

    void begin() { db.beginTransaction(dbDatabase::dbExclusiveLock); }
    bool inTransaction() {
        dbDatabaseThreadContext* ctx = db.getThreadContext();
        return ctx != nullptr && (ctx->holdsExclusiveLock || ctx->holdsSharedLock);
    }

    dbFileHeader* header() { return db.getHeader(); }
    int committedRoot() { return header()->currentRoot; }
    int workingRoot() { return 1 - header()->currentRoot; }
    const offs_t* array(int root) {
        return reinterpret_cast<const offs_t*>(db.getBase() + header()->roots[root].indexOffset);
    }
    dbCheckReport check(int root = -1) {
        return dbCheckImage(reinterpret_cast<const uint8_t*>(db.getBase()), header()->fileSize,
                            root);
    }

    // Quanta of [pos, pos + size) that the bitmap of root marks.
    uint64_t markedQuanta(int root, uint64_t pos, uint64_t size) {
        const offs_t* idx = array(root);
        uint64_t n = 0;
        for (uint64_t q = pos / allocationQuantum; q < (pos + size + 15) / allocationQuantum;
             q++) {
            offs_t e = idx[firstBitmapId + q / quantaPerBitmapPage];
            if (e & freeIdMark) continue;
            uint64_t bit = q % quantaPerBitmapPage;
            const uint8_t* page = reinterpret_cast<const uint8_t*>(db.getBase()) + (e & ~kindMask);
            n += (page[bit / 8] >> (bit % 8)) & 1;
        }
        return n;
    }
    bool allMarked(int root, uint64_t pos, uint64_t size) {
        return markedQuanta(root, pos, size) == (size + 15) / allocationQuantum;
    }
    bool noneMarked(int root, uint64_t pos, uint64_t size) {
        return markedQuanta(root, pos, size) == 0;
    }

    dbDatabase db;
    bool opened = false;
    std::string folder;
    std::string name;
    std::string path;
};

// ---------------------------------------------------------------------------------------------
// The allocator's cases

struct Span {
    uint64_t pos;
    uint64_t size;
};

// What a case's steps share: the database and values the setup hands to the request.
struct CaseState {
    TempDatabase& t;
    dbDatabase& db;
    oid_t oid = 0;
    uint64_t pos = 0;
    int count = 0;
    std::vector<offs_t> committedArray = {};
    offs_t committedOffset = 0;
    offs_t workingOffset = 0;
};

struct AllocationCase {
    const char* name;
    std::function<void(CaseState&)> setup;  // in the case's exclusive transaction; may be empty
    std::function<uint64_t(CaseState&)> request;
    uint64_t expected;                      // position, id or file size the request gives
    std::vector<Span> marked;               // in the working bitmap after the request
    std::vector<Span> unmarked;
    uint64_t fileSize = newFileSize;
    int errorClass = -1;                    // the request raises this class instead
    std::function<void(CaseState&)> then = nullptr;  // further checks; may end the transaction
};

uint64_t positionOf(dbDatabase& db, oid_t oid) { return db.getPos(oid) & ~kindMask; }

void commitAndBegin(CaseState& s) {
    s.db.commit();
    s.t.begin();
}

void expectMappingOfGeneration(CaseState& s, uint32_t generation) {
    EXPECT_EQ(s.db.getMonitor()->version, generation);
    std::string suffix = "." + std::to_string(generation);
    const std::string& mapping = s.db.getFile().getMappingName();
    ASSERT_GE(mapping.size(), suffix.size());
    EXPECT_EQ(mapping.substr(mapping.size() - suffix.size()), suffix) << mapping;
    EXPECT_EQ(diskSize(s.t.path), s.t.header()->fileSize);
    EXPECT_EQ(s.db.getFile().getSize(), s.t.header()->fileSize);
    // The whole new size is mapped and backed: its last byte can be written.
    volatile char* last = s.db.getBase() + s.t.header()->fileSize - 1;
    *last = 0;
}

// Growing the index for n more ids: the working array moves to a new one of the smallest
// doubled capacity that holds them; the committed array stays where it is, as it was. A few committed
// records give both arrays user entries to compare.
void commitRecordsAndSnapshotIndex(CaseState& s) {
    for (int i = 0; i < 3; i++) s.db.allocateRecord(100);
    commitAndBegin(s);
    const offs_t* committed = s.t.array(s.t.committedRoot());
    s.committedArray.assign(committed, committed + s.db.getCommittedIdCount());
    s.committedOffset = s.t.header()->roots[s.t.committedRoot()].indexOffset;
    s.workingOffset = s.t.header()->roots[s.t.workingRoot()].indexOffset;
}
uint64_t allocateIds(CaseState& s, int n) {
    s.oid = s.db.allocateId(n);
    s.count = n;
    return s.oid;
}
void expectIndexGrown(CaseState& s, uint32_t capacity) {
    const dbIndexRoot& w = s.t.header()->roots[s.t.workingRoot()];
    const dbIndexRoot& c = s.t.header()->roots[s.t.committedRoot()];
    EXPECT_EQ(w.indexCapacity, capacity);
    EXPECT_EQ(w.indexOffset % pageSize, 0u);
    EXPECT_NE(w.indexOffset, s.workingOffset);
    EXPECT_TRUE(s.t.allMarked(s.t.workingRoot(), w.indexOffset, capacity * sizeof(offs_t)));
    EXPECT_EQ(s.db.getWorkingIdCount(), s.oid + uint32_t(s.count));
    EXPECT_EQ(c.indexCapacity, programIndexSize);
    EXPECT_EQ(c.indexOffset, s.committedOffset);
    const offs_t* committed = s.t.array(s.t.committedRoot());
    const offs_t* working = s.t.array(s.t.workingRoot());
    EXPECT_EQ(0, std::memcmp(committed, s.committedArray.data(),
                             s.committedArray.size() * sizeof(offs_t)));
    // The moved array keeps every entry the growth did not change itself (it changed the
    // entries of bitmap pages it copied or added).
    for (oid_t id = 0; id < s.committedArray.size(); id++) {
        if (id >= firstBitmapId && id <= lastBitmapId) continue;
        EXPECT_EQ(working[id], s.committedArray[id]) << "id " << id;
    }
    // The new ids become free ids so that the grown index can be committed.
    s.db.freeId(s.oid, s.count);
    s.db.commit();
    const dbFileHeader* h = s.t.header();
    EXPECT_EQ(h->roots[0].indexCapacity, capacity);
    EXPECT_EQ(h->roots[1].indexCapacity, capacity);
    EXPECT_EQ(h->roots[h->currentRoot].indexUsed, s.oid + uint32_t(s.count));
}

std::vector<AllocationCase> allocationCases() {
    const oid_t page3 = firstBitmapId + 1;
    // Growth for 600,000 bytes when only 511,008 are free at the end of page 3: the object
    // takes those and 89,000 bytes of the area of page 4; the 9 new pages (4 MB / 520,192 net
    // bytes each) follow at the next 4096-byte boundary.
    const uint64_t grownPagesPos = 1138688;
    return {
        {"1 byte takes one quantum",
         nullptr,
         [](CaseState& s) { return s.db.allocateSpace(1); },
         firstFreePos,
         {{firstFreePos, 16}},
         {{firstFreePos + 16, 16}},
         newFileSize,
         -1,
         [page3](CaseState& s) {
             // The bitmap page was copied: the committed state knows nothing of it.
             EXPECT_NE(s.t.array(s.t.workingRoot())[page3], s.t.array(s.t.committedRoot())[page3]);
             EXPECT_TRUE(s.t.noneMarked(s.t.committedRoot(), firstFreePos, 16));
         }},
        {"4096 bytes go to the next 4096-byte boundary",
         nullptr,
         [](CaseState& s) { return s.db.allocateSpace(4096); },
         540672,
         {{540672, 4096}},
         {{firstFreePos, 540672 - firstFreePos}}},
        {"4100 bytes take 257 quanta where they are, with no alignment",
         nullptr,
         [](CaseState& s) { return s.db.allocateSpace(4100); },
         firstFreePos,
         {{firstFreePos, 257 * 16}},
         {{firstFreePos + 257 * 16, 16}}},
        {"the next request continues where the last one ended, past an earlier hole",
         [](CaseState& s) {
             s.db.allocateRecord(100);
             // The commit releases the first page 3 at 532,480, and with it moves the hint
             // of the page strategy back, but not the one of the quantum strategy.
             commitAndBegin(s);
         },
         [](CaseState& s) { return positionOf(s.db, s.db.allocateRecord(100)); },
         firstFreePos + 112,
         {{firstFreePos + 112, 100}, {532480, pageSize}},
         {{firstFreePos + 224, 16}},
         newFileSize,
         -1,
         [page3](CaseState& s) {
             // The page was copied for the record, into the hole.
             EXPECT_EQ(s.t.array(s.t.workingRoot())[page3], 532480 + kindPage);
         }},
        {"space released on the page of the hint is taken again at once",
         [](CaseState& s) {
             oid_t first = s.db.allocateRecord(100);
             s.db.allocateRecord(100);
             s.db.freeRecord(first);  // new in this transaction: released at once
         },
         [](CaseState& s) { return positionOf(s.db, s.db.allocateRecord(100)); },
         firstFreePos,
         {{firstFreePos, 224}},
         {}},
        {"a request larger than any hole grows the file and adds 9 bitmap pages",
         nullptr,
         [](CaseState& s) { return positionOf(s.db, s.db.allocateRecord(600000)); },
         firstFreePos,
         {{firstFreePos, 600000}, {grownPagesPos, 9 * pageSize}},
         {{firstFreePos + 600000, grownPagesPos - firstFreePos - 600000},
          {grownPagesPos + 10 * pageSize, 16}},
         2 * newFileSize,
         -1,
         [=](CaseState& s) {
             const offs_t* idx = s.t.array(s.t.workingRoot());
             for (uint32_t m = 0; m < 9; m++) {
                 EXPECT_EQ(idx[firstBitmapId + 2 + m], grownPagesPos + m * pageSize + kindPage)
                     << "page " << firstBitmapId + 2 + m;
                 EXPECT_EQ(s.t.array(s.t.committedRoot())[firstBitmapId + 2 + m], freeIdMark);
             }
             EXPECT_EQ(idx[firstBitmapId + 11], freeIdMark);
             expectMappingOfGeneration(s, 2);
             s.db.commit();
         }},
        {"a free run from the end of page 4 into page 5 is found and marked on both",
         [](CaseState& s) {
             s.db.allocateRecord(600000);  // grows as above; the hint is at the start of page 4
             commitAndBegin(s);
         },
         // Page 4 is free from 1,179,648 (after the new pages and the copy of page 3) to its
         // end at 1,572,864: 393,216 bytes; the rest comes from page 5.
         [](CaseState& s) { return positionOf(s.db, s.db.allocateRecord(500000)); },
         1179648,
         {{1179648, 500000}},
         {{1179648 + 500000, 16}},
         2 * newFileSize,
         -1,
         [](CaseState& s) {
             EXPECT_EQ(s.t.markedQuanta(s.t.workingRoot(), 1179648, 1572864 - 1179648),
                       (1572864 - 1179648) / 16);
             EXPECT_EQ(s.t.markedQuanta(s.t.workingRoot(), 1572864, 1679648 - 1572864),
                       (1679648 - 1572864) / 16);
             for (oid_t page : {firstBitmapId + 2, firstBitmapId + 3}) {
                 EXPECT_NE(s.t.array(0)[page], s.t.array(1)[page]) << "page " << page;
             }
             EXPECT_TRUE(s.t.noneMarked(s.t.committedRoot(), 1179648, 500000));
             s.db.commit();
         }},
        {"a page multiple across the end of the last page still starts on a 4096 boundary",
         nullptr,
         [](CaseState& s) { return s.db.allocateSpace(1048576); },
         540672,
         {{540672, 1048576}},
         {{firstFreePos, 540672 - firstFreePos}},
         2 * newFileSize},
        {"a file of 1,048,576 bytes grown for an end at 1,100,000 doubles",
         nullptr,
         [](CaseState& s) {
             s.db.extend(1100000, 0);
             return uint64_t(s.t.header()->fileSize);
         },
         2 * newFileSize,
         {},
         {},
         2 * newFileSize,
         -1,
         [](CaseState& s) { expectMappingOfGeneration(s, 2); }},
        {"growth for an end at 5,000,000 takes exactly that",
         nullptr,
         [](CaseState& s) {
             s.db.extend(5000000, 0);
             return uint64_t(s.t.header()->fileSize);
         },
         5000000,
         {},
         {},
         5000000,
         -1,
         [](CaseState& s) { expectMappingOfGeneration(s, 2); }},
        {"a committed object released stays marked until the commit",
         [](CaseState& s) {
             s.oid = s.db.allocateRecord(100);
             s.pos = positionOf(s.db, s.oid);
             commitAndBegin(s);
         },
         [](CaseState& s) {
             s.db.freeRecord(s.oid);
             return s.pos;
         },
         firstFreePos,
         {{firstFreePos, 100}},
         {},
         newFileSize,
         -1,
         [](CaseState& s) {
             EXPECT_TRUE(s.t.allMarked(s.t.committedRoot(), s.pos, 100));
             // Its space is not handed out again in this transaction.
             uint64_t other = positionOf(s.db, s.db.allocateRecord(100));
             EXPECT_TRUE(other + 112 <= s.pos || other >= s.pos + 112) << other;
             s.db.commit();
             EXPECT_TRUE(s.t.noneMarked(s.t.committedRoot(), s.pos, 100));
             EXPECT_TRUE(s.t.allMarked(s.t.committedRoot(), other, 100));
         }},
        {"the first user object gets id 8194, the next 8195",
         nullptr,
         [](CaseState& s) { return uint64_t(s.db.allocateRecord(16)); },
         firstUserId,
         {},
         {},
         newFileSize,
         -1,
         [](CaseState& s) {
             EXPECT_EQ(s.db.allocateRecord(16), firstUserId + 1);
             s.db.commit();
         }},
        {"an id freed in the transaction is the next single id handed out",
         [](CaseState& s) {
             s.db.allocateRecord(16);
             s.db.allocateRecord(16);
             commitAndBegin(s);
             s.db.freeRecord(firstUserId);
         },
         [](CaseState& s) { return uint64_t(s.db.allocateRecord(20)); },
         firstUserId,
         {},
         {},
         newFileSize,
         -1,
         [](CaseState& s) {
             EXPECT_EQ(s.db.allocateId(), firstUserId + 2);
             s.db.freeId(firstUserId + 2);
             s.db.commit();  // releases the old record of the reused id
         }},
        {"n ids past the index capacity double it and move the working array",
         commitRecordsAndSnapshotIndex,
         [](CaseState& s) { return allocateIds(s, programIndexSize - (firstUserId + 3) + 1); },
         firstUserId + 3,
         {},
         {},
         2 * newFileSize,  // the 512 KB array does not fit in the first megabyte
         -1,
         [](CaseState& s) { expectIndexGrown(s, 131072); }},
        {"200,000 ids double the capacity until they fit",
         commitRecordsAndSnapshotIndex,
         [](CaseState& s) { return allocateIds(s, 200000); },
         firstUserId + 3,
         {},
         {},
         2 * newFileSize,
         -1,
         [](CaseState& s) { expectIndexGrown(s, 262144); }},
        {"ids of bitmap pages are never handed out",
         [](CaseState& s) { s.db.allocateRecord(600000); },  // adds pages 4..12
         [](CaseState& s) { return uint64_t(s.db.allocateId()); },
         firstUserId + 1,
         {},
         {},
         2 * newFileSize,
         -1,
         [](CaseState& s) {
             for (int i = 0; i < 100; i++) {
                 oid_t id = s.db.allocateId();
                 ASSERT_EQ(id, firstUserId + 2 + oid_t(i));
                 s.db.freeId(id);
                 ASSERT_EQ(s.db.allocateId(), id);
             }
             for (oid_t id = firstBitmapId + 11; id <= lastBitmapId; id++) {
                 ASSERT_EQ(s.t.array(s.t.workingRoot())[id], freeIdMark) << id;
             }
         }},
        {"releasing position 0 is an engine assertion",
         nullptr,
         [](CaseState& s) {
             s.db.deallocate(0, 16);
             return uint64_t(0);
         },
         0,
         {{0, 16}},
         {},
         newFileSize,
         0},
        {"releasing a position that is not a multiple of 16 is an engine assertion",
         [](CaseState& s) { s.pos = s.db.allocateSpace(64); },
         [](CaseState& s) {
             s.db.deallocate(s.pos + 8, 16);
             return uint64_t(0);
         },
         0,
         {{firstFreePos, 64}},
         {},
         newFileSize,
         0},
    };
}

TEST(Allocator, PlacesMarksAndGrowsAsTheAlgorithmSays) {
    for (const AllocationCase& c : allocationCases()) {
        SCOPED_TRACE(c.name);
        TempDatabase t;
        ASSERT_TRUE(t.opened);
        ASSERT_EQ(t.header()->fileSize, newFileSize);
        CaseState s{t, t.db};
        t.begin();
        if (c.setup) c.setup(s);
        if (c.errorClass >= 0) {
            int raised = -1;
            try {
                c.request(s);
            } catch (const dbException& e) {
                raised = e.getErrCode();
            }
            EXPECT_EQ(raised, c.errorClass);
        } else {
            EXPECT_EQ(c.request(s), c.expected);
        }
        for (const Span& span : c.marked) {
            EXPECT_TRUE(t.allMarked(t.workingRoot(), span.pos, span.size))
                << "marked: " << t.markedQuanta(t.workingRoot(), span.pos, span.size)
                << " of the quanta of " << span.size << " bytes at " << span.pos;
        }
        for (const Span& span : c.unmarked) {
            EXPECT_TRUE(t.noneMarked(t.workingRoot(), span.pos, span.size))
                << "marked: " << t.markedQuanta(t.workingRoot(), span.pos, span.size)
                << " of the quanta of " << span.size << " bytes at " << span.pos;
        }
        EXPECT_EQ(t.header()->fileSize, c.fileSize);
        EXPECT_EQ(diskSize(t.path), c.fileSize);
        if (c.then) c.then(s);
        // Whatever is left open is dropped; the committed state is sound either way.
        if (t.inTransaction()) t.db.rollback();
        dbCheckReport report = t.check();
        EXPECT_TRUE(report.ok) << describe(report);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Randomized run against a model of the live objects

namespace {

// One live object as the model knows it; version changes with every rewrite of its contents.
struct ModelObject {
    uint32_t kind;
    uint32_t size;
    uint32_t version;
};
using Model = std::map<oid_t, ModelObject>;

// Contents are written and compared only where they are cheap to check: up to 48 bytes at
// the start of the object (after a record's header) and 16 at its end. A record's next and
// prev words carry a value of its own too, which a resize must keep.
uint8_t patternByte(oid_t oid, uint32_t version, uint32_t i) {
    return uint8_t(oid * 131u + version * 29u + i * 7u + 1u);
}
uint32_t linkWord(oid_t oid, int which) { return oid * 2654435761u + uint32_t(which); }

template <class F>
void forPatternBytes(const ModelObject& o, F&& visit) {
    uint32_t from = o.kind == kindRecord ? sizeof(dbRecordHeader) : 0;
    uint32_t head = std::min(o.size, from + 48);
    for (uint32_t i = from; i < head; i++) visit(i);
    for (uint32_t i = std::max(head, o.size >= 16 ? o.size - 16 : 0); i < o.size; i++) visit(i);
}

void writePattern(char* p, oid_t oid, const ModelObject& o) {
    forPatternBytes(o, [&](uint32_t i) { p[i] = char(patternByte(oid, o.version, i)); });
}

// First byte whose contents differ from the pattern, or -1.
long patternMismatch(const char* p, oid_t oid, const ModelObject& o) {
    long bad = -1;
    forPatternBytes(o, [&](uint32_t i) {
        if (bad < 0 && uint8_t(p[i]) != patternByte(oid, o.version, i)) bad = long(i);
    });
    return bad;
}

class RandomRun {
  public:
    RandomRun(TempDatabase& t_, uint64_t seed) : t(t_), db(t_.db), rng(seed) {}

    // Runs ops operations; returns an empty string or what went wrong first.
    std::string run(long ops) {
        for (op = 0; op < ops; op++) {
            if (!t.inTransaction()) t.begin();
            std::string failure = step();
            if (!failure.empty()) return failure;
        }
        if (t.inTransaction()) {
            db.commit();
            committed = live;
            commits++;
        }
        return verify("the end");
    }

    long commits = 0;
    long rollbacks = 0;
    long allocations = 0;
    long resizes = 0;
    uint32_t largestFile = 0;

  private:
    uint32_t uniform(uint32_t lo, uint32_t hi) {
        return std::uniform_int_distribution<uint32_t>(lo, hi)(rng);
    }

    // Record sizes: mostly small ones and sizes of up to a page, page multiples (the page
    // strategy) up to 68 KB, and other sizes up to 70 KB.
    uint32_t recordSize() {
        uint32_t r = uniform(0, 99);
        if (r < 40) return uniform(sizeof(dbRecordHeader), 256);
        if (r < 70) return uniform(257, pageSize);
        if (r < 82) return pageSize * uniform(1, 17);
        return uniform(pageSize + 1, 70 * 1024);
    }

    oid_t pick(bool recordsOnly) {
        for (int tries = 0; tries < 8; tries++) {
            auto it = live.begin();
            std::advance(it, uniform(0, uint32_t(live.size()) - 1));
            if (!recordsOnly || it->second.kind == kindRecord) return it->first;
        }
        return 0;
    }

    void create(oid_t oid, uint32_t kind, uint32_t size) {
        ModelObject o{kind, size, uniform(0, 1u << 30)};
        char* p = db.get(oid);
        if (kind == kindRecord) {
            auto* rec = reinterpret_cast<dbRecordHeader*>(p);
            rec->next = linkWord(oid, 1);
            rec->prev = linkWord(oid, 2);
        }
        writePattern(p, oid, o);
        live[oid] = o;
        liveBytes += size;
        allocations++;
    }

    std::string step() {
        uint32_t r = uniform(0, 999);
        bool full = live.size() >= 400 || liveBytes >= 6 * 1024 * 1024;
        if (live.empty() && r >= 380 && r < 940) r = 0;
        if (full && r < 380) r = 400;

        if (r < 330) {
            uint32_t size = recordSize();
            create(db.allocateRecord(size), kindRecord, size);
        } else if (r < 380) {
            // Internal objects: the 4- and 12-byte ones are the smallest allocations there are.
            static const dbInternalKind kinds[] = {kindTtreeRoot, kindHashItem, kindHashHeader,
                                                   kindTtreeNode, kindPage};
            dbInternalKind kind = kinds[uniform(0, 4)];
            create(db.allocateObject(kind), kind, internalObjectSize[kind]);
        } else if (r < 580) {
            oid_t oid = pick(false);
            const ModelObject& o = live.at(oid);
            if (o.kind == kindRecord) {
                db.freeRecord(oid);
            } else {
                db.freeObject(oid);
            }
            liveBytes -= o.size;
            live.erase(oid);
        } else if (r < 730) {
            oid_t oid = pick(true);
            if (oid == 0) return std::string();
            ModelObject& o = live.at(oid);
            uint32_t size = uniform(0, 3) == 0 ? o.size + uniform(0, 15) : recordSize();
            auto* rec = reinterpret_cast<dbRecordHeader*>(db.putRow(oid, size));
            if (rec->size != size || rec->next != linkWord(oid, 1) ||
                rec->prev != linkWord(oid, 2)) {
                return where("putRow of " + std::to_string(oid) + " lost the record header");
            }
            liveBytes += size;
            liveBytes -= o.size;
            o.size = size;
            o.version++;
            writePattern(reinterpret_cast<char*>(rec), oid, o);
            resizes++;
        } else if (r < 940) {
            oid_t oid = pick(false);
            ModelObject& o = live.at(oid);
            char* p = db.put(oid);
            long bad = patternMismatch(p, oid, o);
            if (bad >= 0) {
                return where("put of " + std::to_string(oid) + " did not copy byte " +
                             std::to_string(bad));
            }
            o.version++;
            writePattern(p, oid, o);
        } else if (r < 970) {
            // Now and then a burst of ids, as a bulk load would take them, given back at once:
            // the index grows a few times in the run, and the free list gets long.
            if (uniform(0, 63) != 0) return std::string();
            int n = int(uniform(2, 3000));
            oid_t first = db.allocateId(n);
            db.freeId(first, n);
        } else if (r < 985) {
            db.commit();
            committed = live;
            commits++;
            return verify("commit");
        } else if (r < 990) {
            // The working state of the open transaction, old copies included.
            dbCheckReport report = t.check(t.workingRoot());
            if (!report.ok) return where("working state check failed:" + describe(report));
        } else {
            db.rollback();
            live = committed;
            liveBytes = 0;
            for (const auto& [oid, o] : live) liveBytes += o.size;
            rollbacks++;
            return verify("rollback");
        }
        return std::string();
    }

    std::string where(const std::string& what) {
        return "operation " + std::to_string(op) + ": " + what;
    }

    // After a commit or a rollback: the committed state is sound and holds exactly the model.
    std::string verify(const char* after) {
        std::string at = std::string(" after ") + after;
        largestFile = std::max(largestFile, t.header()->fileSize);
        dbCheckReport report = t.check();
        if (!report.ok) return where("check failed" + at + ":" + describe(report));

        const dbIndexRoot& root = t.header()->roots[t.committedRoot()];
        const offs_t* idx = t.array(t.committedRoot());
        auto wrong = [&](oid_t oid, const std::string& what) {
            return where("object " + std::to_string(oid) + " " + what + at);
        };
        // Between transactions the working array is the committed one again.
        const dbIndexRoot& other = t.header()->roots[t.workingRoot()];
        if (other.indexUsed != root.indexUsed || other.freeList != root.freeList) {
            return where("the working root differs from the committed one" + at);
        }
        const offs_t* working = t.array(t.workingRoot());
        size_t found = 0;
        std::vector<std::pair<uint64_t, uint64_t>> spans;
        for (oid_t oid = 1; oid < root.indexUsed; oid++) {
            offs_t e = idx[oid];
            if (working[oid] != e) return wrong(oid, "has another working entry");
            if (oid < firstUserId) continue;
            if (e & freeIdMark) {
                if (live.count(oid)) return wrong(oid, "is free but live in the model");
                continue;
            }
            auto it = live.find(oid);
            if (it == live.end()) return wrong(oid, "is live but not in the model");
            found++;
            const ModelObject& o = it->second;
            const char* p = db.getBase() + (e & ~kindMask);
            if ((e & kindMask) != o.kind) return wrong(oid, "changed its kind");
            if (o.kind == kindRecord &&
                reinterpret_cast<const dbRecordHeader*>(p)->size != o.size) {
                return wrong(oid, "has the wrong size");
            }
            long bad = patternMismatch(p, oid, o);
            if (bad >= 0) return wrong(oid, "lost byte " + std::to_string(bad));
            uint32_t bytes = roundUp(o.size, allocationQuantum);
            if (bytes % pageSize == 0 && (e & ~kindMask) % pageSize != 0) {
                return wrong(oid, "of " + std::to_string(bytes) + " bytes is not page-aligned");
            }
            spans.emplace_back(e & ~kindMask, bytes);
        }
        if (found != live.size()) return where("model objects are missing" + at);
        std::sort(spans.begin(), spans.end());
        for (size_t i = 1; i < spans.size(); i++) {
            if (spans[i - 1].first + spans[i - 1].second > spans[i].first) {
                return where("objects at " + std::to_string(spans[i - 1].first) + " and " +
                             std::to_string(spans[i].first) + " overlap" + at);
            }
        }
        return std::string();
    }

    TempDatabase& t;
    dbDatabase& db;
    std::mt19937_64 rng;
    long op = 0;
    Model live;       // the working state
    Model committed;  // as of the last commit
    uint64_t liveBytes = 0;
};

uint64_t envNumber(const char* name, uint64_t fallback) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? std::strtoull(v, nullptr, 0) : fallback;
}

}  // namespace

// KORVEL_ALLOCATOR_SEED replays a run; KORVEL_ALLOCATOR_OPS changes its length.
TEST(Allocator, RandomizedRunMatchesTheModel) {
    const long defaultOps = 100000;
    uint64_t now = uint64_t(std::chrono::system_clock::now().time_since_epoch().count());
    uint64_t seed = envNumber("KORVEL_ALLOCATOR_SEED", now);
    long ops = long(envNumber("KORVEL_ALLOCATOR_OPS", uint64_t(defaultOps)));
    std::cout << "[ seed     ] KORVEL_ALLOCATOR_SEED=" << seed << " (" << ops << " operations)"
              << std::endl;
    RecordProperty("seed", std::to_string(seed));

    // A small index, so that the run grows it several times, in commits and in rollbacks. The
    // file is in memory (tmpfs) when it can be: on a disk, the msync and fdatasync of some
    // 1,500 commits take most of the run, from 10 s to 40 s with the machine's I/O load, and
    // what this run checks does not depend on them.
    TempDatabase t(8192, "/dev/shm");
    ASSERT_TRUE(t.opened);
    RandomRun run(t, seed);
    auto started = std::chrono::steady_clock::now();
    std::string failure = run.run(ops);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_EQ(failure, "") << "seed " << seed;
    std::cout << "[ run      ] " << ops << " operations, " << run.allocations << " allocations, "
              << run.resizes << " resizes, " << run.commits << " commits, " << run.rollbacks
              << " rollbacks, largest file " << run.largestFile << " bytes, " << seconds << " s"
              << std::endl;
    EXPECT_GT(run.commits, 0);
    EXPECT_GT(run.rollbacks, 0);
    EXPECT_GT(t.header()->roots[t.committedRoot()].indexCapacity, 9216u);
}

// ---------------------------------------------------------------------------------------------
// Growth refused: at the file size limit, and by a full disk

namespace {

// What a refused growth must leave as it was: the file, its mapping and the working bitmap.
struct GrowthState {
    uint32_t fileSize;
    uint64_t diskBytes;
    uint32_t generation;
    std::string mappingName;
    std::vector<offs_t> pageEntries;  // working entries of the bitmap page ids
    std::string pageBytes;            // contents of the working bitmap pages

    static GrowthState of(TempDatabase& t) {
        GrowthState g;
        g.fileSize = t.header()->fileSize;
        g.diskBytes = diskSize(t.path);
        g.generation = t.db.getMonitor()->version;
        g.mappingName = t.db.getFile().getMappingName();
        const offs_t* idx = t.array(t.workingRoot());
        for (oid_t id = firstBitmapId; id <= lastBitmapId && !(idx[id] & freeIdMark); id++) {
            g.pageEntries.push_back(idx[id]);
            g.pageBytes.append(t.db.getBase() + (idx[id] & ~kindMask), pageSize);
        }
        return g;
    }
    bool operator==(const GrowthState&) const = default;
};

// A committed record whose contents every later state must still have.
oid_t commitKeeper(TempDatabase& t) {
    t.begin();
    oid_t oid = t.db.allocateRecord(1000);
    std::memset(t.db.getRecord(oid) + sizeof(dbRecordHeader), 0x5A, 1000 - sizeof(dbRecordHeader));
    t.db.commit();
    return oid;
}

void expectOnlyKeeper(TempDatabase& t, oid_t keeper) {
    const dbIndexRoot& root = t.header()->roots[t.committedRoot()];
    const offs_t* idx = t.array(t.committedRoot());
    for (oid_t id = firstUserId; id < root.indexUsed; id++) {
        EXPECT_EQ(id == keeper, (idx[id] & freeIdMark) == 0) << "id " << id;
    }
    ASSERT_EQ(idx[keeper] & liveRecordMask, 0u);
    const char* rec = t.db.getBase() + idx[keeper];
    EXPECT_EQ(reinterpret_cast<const dbRecordHeader*>(rec)->size, 1000u);
    for (uint32_t i = sizeof(dbRecordHeader); i < 1000; i++) {
        ASSERT_EQ(uint8_t(rec[i]), 0x5A) << "byte " << i;
    }
    dbCheckReport report = t.check();
    EXPECT_TRUE(report.ok) << describe(report);
    EXPECT_EQ(report.liveRecords, 2u);  // the Metatable and the keeper
}

// Allocates records of `size` bytes until one raises; returns its class (-1: none did) and
// expects the raising call to have left the file, the mapping and the bitmap as they were, and
// to have reported the size it was asked for.
int allocateUntilRefused(TempDatabase& t, uint32_t size, int limit) {
    for (int i = 0; i < limit; i++) {
        GrowthState before = GrowthState::of(t);
        testing::internal::CaptureStderr();
        try {
            t.db.allocateRecord(size);
        } catch (const dbException& e) {
            std::string printed = testing::internal::GetCapturedStderr();
            EXPECT_TRUE(GrowthState::of(t) == before) << "the refused growth changed something";
            EXPECT_TRUE(t.inTransaction());
            EXPECT_EQ(e.getArg(), int(size));
            EXPECT_EQ(printed, "Not enough memory: failed to allocate " + std::to_string(size) +
                                   " bytes\n");
            return e.getErrCode();
        }
        testing::internal::GetCapturedStderr();
    }
    return -1;
}

}  // namespace

TEST(Allocator, GrowthPastTheFileSizeLimitIsRefusedAndRollsBack) {
    constexpr uint64_t limit = 8 * 1024 * 1024;
    TempDatabase t;
    ASSERT_TRUE(t.opened);
    t.db.fileSizeLimit = limit;
    oid_t keeper = commitKeeper(t);

    // One request larger than the limit, then requests that fill the file step by step.
    for (uint32_t size : {9000000u, 1000000u}) {
        SCOPED_TRACE(size);
        t.begin();
        EXPECT_EQ(allocateUntilRefused(t, size, 20), int(dbOutOfMemoryError));
        EXPECT_LE(t.header()->fileSize, limit);
        EXPECT_LE(diskSize(t.path), limit);
        t.db.rollback();
        EXPECT_FALSE(t.inTransaction());
        expectOnlyKeeper(t, keeper);
    }
    // The file keeps working within the limit.
    t.begin();
    oid_t oid = t.db.allocateRecord(3000000);
    t.db.commit();
    EXPECT_EQ(t.db.getPos(oid) & liveRecordMask, 0u);
    dbCheckReport report = t.check();
    EXPECT_TRUE(report.ok) << describe(report);
    EXPECT_LE(t.header()->fileSize, limit);
}

TEST(Allocator, PastTheDoublingLimitTheFileGrowsInLargeStepsUpToTheSizeLimit) {
    // Scaled down: doubling stops at 4 MiB, then steps of 3 MiB up to a limit of 15.5 MiB
    // (the last step is cut short by the limit).
    constexpr uint64_t mib = 1048576;
    TempDatabase t;
    ASSERT_TRUE(t.opened);
    t.db.doublingLimit = 4 * mib;
    t.db.growthPastDoubling = 3 * mib;
    t.db.fileSizeLimit = 15 * mib + mib / 2;
    oid_t keeper = commitKeeper(t);
    const size_t nameLength = t.db.getFile().getMappingName().size();

    // Records of 100,000 bytes, each a small growth when the file has to grow for it, until
    // the growth is refused; what the refusal leaves is checked by allocateUntilRefused.
    std::vector<uint32_t> sizes{t.header()->fileSize};
    t.begin();
    int refused = -1;
    for (int i = 0; i < 1000 && refused < 0; i++) {
        refused = allocateUntilRefused(t, 100000, 1);
        if (t.header()->fileSize != sizes.back()) sizes.push_back(t.header()->fileSize);
        EXPECT_EQ(t.db.getFile().getMappingName().size(),
                  nameLength + std::to_string(t.db.getMonitor()->version).size() - 1)
            << "the mapping's name grows with every growth";
    }
    EXPECT_EQ(refused, int(dbOutOfMemoryError));
    t.db.rollback();
    std::vector<uint32_t> expected{1 * mib,  2 * mib,  4 * mib,           7 * mib,
                                   10 * mib, 13 * mib, 15 * mib + mib / 2};
    EXPECT_EQ(sizes, expected);
    EXPECT_EQ(diskSize(t.path), 15 * mib + mib / 2);
    expectOnlyKeeper(t, keeper);

    // The file stays usable at the limit: what fits is stored, what does not is refused.
    t.begin();
    EXPECT_EQ(allocateUntilRefused(t, 16 * mib, 1), int(dbOutOfMemoryError));
    t.db.rollback();
    t.begin();
    oid_t small = t.db.allocateRecord(100000);
    t.db.commit();
    EXPECT_EQ(t.db.getPos(small) & liveRecordMask, 0u);
    t.db.close();
    ASSERT_TRUE(t.db.open(t.name.c_str(), t.path.c_str(), dbDatabase::waitForever, 0));
    EXPECT_EQ(t.header()->fileSize, 15 * mib + mib / 2);
    EXPECT_EQ(diskSize(t.path), 15 * mib + mib / 2);
    dbCheckReport report = t.check();
    EXPECT_TRUE(report.ok) << describe(report);
}

namespace {

int noSpaceLeft(int, off_t, off_t) { return ENOSPC; }

// A disk that fills up half-way through the extension: the file is already longer.
int noSpaceHalfWay(int fd, off_t oldSize, off_t newSize) {
    return ftruncate(fd, oldSize + (newSize - oldSize) / 2) == 0 ? ENOSPC : errno;
}

// Replaces the extension call for the life of the guard.
class ExtendCallGuard {
  public:
    explicit ExtendCallGuard(dbMappedFile::ExtendCall call) : saved(dbMappedFile::extendCall) {
        dbMappedFile::extendCall = call;
    }
    ~ExtendCallGuard() { dbMappedFile::extendCall = saved; }
    ExtendCallGuard(const ExtendCallGuard&) = delete;
    ExtendCallGuard& operator=(const ExtendCallGuard&) = delete;

  private:
    dbMappedFile::ExtendCall saved;
};

}  // namespace

TEST(Allocator, FullDiskRaisesClass5AndTheTransactionRollsBack) {
    // Growth from the end of the address space (new bitmap pages), and growth for space the
    // bitmap already covers beyond the end of the file (after a first growth); the disk full
    // at once or half-way through the extension.
    struct Case {
        bool grownBefore;
        dbMappedFile::ExtendCall extendCall;
    };
    for (auto [grownBefore, extendCall] :
         {Case{false, noSpaceLeft}, Case{true, noSpaceLeft}, Case{false, noSpaceHalfWay},
          Case{true, noSpaceHalfWay}}) {
        SCOPED_TRACE(grownBefore ? "space of existing bitmap pages" : "new bitmap pages");
        SCOPED_TRACE(extendCall == noSpaceLeft ? "full at once" : "full half-way");
        TempDatabase t;
        ASSERT_TRUE(t.opened);
        oid_t keeper = commitKeeper(t);
        if (grownBefore) {
            t.begin();
            oid_t big = t.db.allocateRecord(900000);  // the file grows to 2 MB, the pages
            t.db.commit();                            // cover 5.5 MB
            t.begin();
            t.db.freeRecord(big);
            t.db.commit();
            ASSERT_EQ(t.header()->fileSize, 2 * newFileSize);
        }
        GrowthState atStart = GrowthState::of(t);
        {
            ExtendCallGuard noSpace(extendCall);
            t.begin();
            t.db.allocateRecord(5000);  // fits: no growth
            int raised = -1;
            std::string message;
            int argument = 0;
            GrowthState before = GrowthState::of(t);
            try {
                t.db.allocateRecord(grownBefore ? 1500000 : 2000000);
            } catch (const dbException& e) {
                raised = e.getErrCode();
                message = e.getMsg() ? e.getMsg() : "";
                argument = e.getArg();
            }
            EXPECT_EQ(raised, int(dbFileError));
            EXPECT_EQ(message, "Failed to extend file");
            EXPECT_EQ(argument, ENOSPC);
            EXPECT_TRUE(GrowthState::of(t) == before) << "the failed growth changed something";
            ASSERT_TRUE(t.inTransaction());
            t.db.rollback();
        }
        EXPECT_EQ(t.header()->fileSize, atStart.fileSize);
        EXPECT_EQ(diskSize(t.path), atStart.diskBytes);
        expectOnlyKeeper(t, keeper);
        // Closed clean, the file opens again.
        t.db.close();
        ASSERT_TRUE(t.db.open(t.name.c_str(), t.path.c_str(), dbDatabase::waitForever, 0));

        // With room on the disk again, the same growth succeeds.
        t.begin();
        t.db.allocateRecord(grownBefore ? 1500000 : 2000000);
        t.db.commit();
        EXPECT_GT(t.header()->fileSize, atStart.fileSize);
        dbCheckReport report = t.check();
        EXPECT_TRUE(report.ok) << describe(report);
    }
}
