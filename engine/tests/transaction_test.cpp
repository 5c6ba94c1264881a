// Tests of the engine's transactions: commit, rollback, release without commit, growth of the
// object index and of the file inside a transaction, the repair of a file a process left
// without close, and the repair of row chains that a table append changed in place.
//
// One table of scenarios, among them commits that fail at their flush. Each runs on a new
// database of its own and states what it expects on the way; afterwards every scenario must
// leave the same settled state: no lock held, the two roots paired again (equal arrays,
// capacities and counts, each root's shadow the other's array), an empty dirty-page map, both
// roots passing the whole-file check, and a file that a close and a new open bring back with
// exactly the same committed state.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "check.h"
#include "database.h"
#include "fileformat.h"
#include "freshimage.h"
#include "testutil.h"

using namespace dbFormat;
using namespace korvelTest;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t initialCapacity = 65536;
constexpr uint32_t initialFileSize = 1048576;
// More ids than the initial array has left for user objects (65,536 - 8,194 = 57,342).
constexpr uint32_t idsPastCapacity = 60000;

// The program's settings: a 1 MB file, 4 MB growth, 65,536 index entries, one thread.
std::unique_ptr<dbDatabase> makeDatabase() {
    return std::make_unique<dbDatabase>(dbDatabase::dbAllAccess, 1048576, 4194304, 65536, 1);
}

bool openDatabase(dbDatabase& db, const TempDbFolder& folder) {
    return db.open(folder.dbName(), folder.file().c_str(), dbDatabase::waitForever, 0);
}

// A record holding text; at least `size` bytes.
oid_t addRecord(dbDatabase& db, const std::string& text, uint32_t size = 0) {
    uint32_t needed = uint32_t(sizeof(dbRecordHeader) + text.size() + 1);
    oid_t oid = db.allocateRecord(size > needed ? size : needed);
    std::memcpy(db.getRecord(oid) + sizeof(dbRecordHeader), text.c_str(), text.size() + 1);
    return oid;
}

void writeText(dbDatabase& db, oid_t oid, const std::string& text) {
    std::memcpy(db.put(oid) + sizeof(dbRecordHeader), text.c_str(), text.size() + 1);
}

// A 16-byte record holding its number.
oid_t addNumbered(dbDatabase& db, uint32_t n) {
    oid_t oid = db.allocateRecord(16);
    std::memcpy(db.getRecord(oid) + sizeof(dbRecordHeader), &n, sizeof n);
    return oid;
}

// --- the committed state, read from the image through the header alone ---

const offs_t* rootArray(const dbDatabase& db, int root) {
    return reinterpret_cast<const offs_t*>(db.getBase() +
                                           db.getHeader()->roots[root].indexOffset);
}

const offs_t* committedArray(const dbDatabase& db) {
    return rootArray(db, db.getHeader()->currentRoot);
}

// The committed record of an id, or null when the committed state has no record there.
const char* committedRecord(const dbDatabase& db, oid_t oid) {
    const dbFileHeader* h = db.getHeader();
    if (oid == 0 || oid >= h->roots[h->currentRoot].indexUsed) return nullptr;
    offs_t pos = committedArray(db)[oid];
    if ((pos & liveRecordMask) != 0) return nullptr;
    return db.getBase() + pos;
}

std::string committedText(const dbDatabase& db, oid_t oid) {
    const char* rec = committedRecord(db, oid);
    return rec == nullptr ? "<none>" : std::string(rec + sizeof(dbRecordHeader));
}

uint32_t committedNumber(const dbDatabase& db, oid_t oid) {
    const char* rec = committedRecord(db, oid);
    uint32_t n = ~0u;
    if (rec != nullptr) std::memcpy(&n, rec + sizeof(dbRecordHeader), sizeof n);
    return n;
}

const dbRecordHeader* committedHeader(const dbDatabase& db, oid_t oid) {
    return reinterpret_cast<const dbRecordHeader*>(committedRecord(db, oid));
}

::testing::AssertionResult imagePasses(const char* image, size_t size, int root) {
    dbCheckReport report = dbCheckImage(reinterpret_cast<const uint8_t*>(image), size, root);
    if (report.ok) return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure()
                   << "root " << root << ": " << report.problemCount << " problems:";
    for (const std::string& p : report.problems) failure << "\n  " << p;
    return failure;
}

dbCheckReport checkOf(const dbDatabase& db, int root = -1) {
    return dbCheckImage(reinterpret_cast<const uint8_t*>(db.getBase()),
                        db.getHeader()->fileSize, root);
}

// Every object of the committed state with its bytes, by id.
std::map<oid_t, Bytes> committedObjects(const char* base) {
    auto* h = reinterpret_cast<const dbFileHeader*>(base);
    const dbIndexRoot& root = h->roots[h->currentRoot];
    auto* idx = reinterpret_cast<const offs_t*>(base + root.indexOffset);
    std::map<oid_t, Bytes> objects;
    for (oid_t oid = metatableId; oid < root.indexUsed; oid++) {
        offs_t e = idx[oid];
        if (e & freeIdMark) continue;
        uint32_t kind = e & kindMask;
        const char* at = base + (e & ~kindMask);
        uint32_t size = kind == kindRecord ? reinterpret_cast<const dbRecordHeader*>(at)->size
                                           : internalObjectSize[kind];
        objects[oid] = Bytes(at, at + size);
    }
    return objects;
}

// The committed state as a scenario compares it before and after a step.
struct Committed {
    int root = 0;
    uint32_t transactionNumber = 0;
    dbIndexRoot index{};
    dbIndexRoot working{};
    std::vector<offs_t> entries;

    explicit Committed(const dbDatabase& db) {
        const dbFileHeader* h = db.getHeader();
        root = h->currentRoot;
        transactionNumber = db.getMonitor()->transactionNumber;
        index = h->roots[root];
        working = h->roots[1 - root];
        entries.assign(committedArray(db), committedArray(db) + index.indexUsed);
    }
};

// The two roots hold one state, and no index page is marked changed: what every commit and
// rollback must leave behind.
::testing::AssertionResult rootsPaired(const dbDatabase& db) {
    const dbFileHeader* h = db.getHeader();
    const dbIndexRoot& r0 = h->roots[0];
    const dbIndexRoot& r1 = h->roots[1];
    if (r0.indexUsed != r1.indexUsed || r0.freeList != r1.freeList ||
        r0.indexCapacity != r1.indexCapacity || r0.shadowOffset != r1.indexOffset ||
        r1.shadowOffset != r0.indexOffset || r0.shadowCapacity != r1.indexCapacity ||
        r1.shadowCapacity != r0.indexCapacity || r0.indexOffset == r1.indexOffset) {
        return ::testing::AssertionFailure()
               << "roots differ: {" << r0.indexOffset << ", " << r0.shadowOffset << ", "
               << r0.indexCapacity << ", " << r0.shadowCapacity << ", " << r0.indexUsed << ", "
               << r0.freeList << "} and {" << r1.indexOffset << ", " << r1.shadowOffset << ", "
               << r1.indexCapacity << ", " << r1.shadowCapacity << ", " << r1.indexUsed << ", "
               << r1.freeList << "}";
    }
    const offs_t* a0 = rootArray(db, 0);
    const offs_t* a1 = rootArray(db, 1);
    for (uint32_t i = 0; i < r0.indexUsed; i++) {
        if (a0[i] != a1[i]) {
            return ::testing::AssertionFailure()
                   << "id " << i << " is at " << a0[i] << " in root 0, at " << a1[i]
                   << " in root 1";
        }
    }
    if (db.getWorkingIdCount() != r0.indexUsed || db.getCommittedIdCount() != r0.indexUsed) {
        return ::testing::AssertionFailure()
               << "the process counts " << db.getWorkingIdCount() << " working and "
               << db.getCommittedIdCount() << " committed ids, the roots " << r0.indexUsed;
    }
    const uint32_t* map = db.getMonitor()->dirtyPagesMap;
    for (uint32_t i = 0; i < (r0.indexUsed + 32767) / 32768; i++) {
        if (map[i] != 0) {
            return ::testing::AssertionFailure() << "dirty-page map word " << i << " is " << map[i];
        }
    }
    return ::testing::AssertionSuccess();
}

bool lockIsFree(const dbMonitor* m) {
    return peek(m->nReaders) == 0 && peek(m->nWriters) == 0 && peek(m->nWaitReaders) == 0 &&
           peek(m->nWaitWriters) == 0;
}

// While it lives, flushing db's file fails as on a disk that refuses to sync: fdatasync finds a
// pipe (EINVAL) where the file's descriptor was. Nothing else may use the descriptor meanwhile
// (file growth would fail too), so the scenario makes room in the file beforehand.
class FailingFlush {
  public:
    explicit FailingFlush(dbDatabase& db) : fd(db.getFile().getFd()) {
        saved = dup(fd);
        if (saved < 0 || pipe(ends) != 0 || dup2(ends[0], fd) < 0) std::abort();
    }
    ~FailingFlush() {
        dup2(saved, fd);
        ::close(saved);
        ::close(ends[0]);
        ::close(ends[1]);
    }
    FailingFlush(const FailingFlush&) = delete;
    FailingFlush& operator=(const FailingFlush&) = delete;

  private:
    int fd;
    int saved = -1;
    int ends[2] = {-1, -1};
};

// --- one scenario's database ---

class Session {
  public:
    Session() { open(); }
    ~Session() { close(); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void open() {
        db = makeDatabase();
        ASSERT_TRUE(openDatabase(*db, folder));
    }
    void close() {
        if (db != nullptr) db->close();
        db.reset();
    }
    void reopen() {
        close();
        open();
    }

    void begin() { ASSERT_TRUE(db->beginTransaction(dbDatabase::dbExclusiveLock)); }
    const dbFileHeader& header() const { return *db->getHeader(); }
    uint32_t transactionNumber() const { return db->getMonitor()->transactionNumber; }
    int workingRoot() const { return 1 - header().currentRoot; }
    std::string path(const char* name) const { return folder.folder() + "/" + name; }

    TempDbFolder folder;
    std::unique_ptr<dbDatabase> db;
};

// What a settled database must look like, open and between transactions.
void expectSettled(Session& s) {
    dbDatabase& db = *s.db;
    const dbMonitor* m = db.getMonitor();
    EXPECT_EQ(m->nReaders, 0);
    EXPECT_EQ(m->nWriters, 0);
    EXPECT_EQ(m->curr, s.header().currentRoot);
    EXPECT_TRUE(rootsPaired(db));
    EXPECT_TRUE(imagePasses(db.getBase(), s.header().fileSize, -1));
    EXPECT_TRUE(imagePasses(db.getBase(), s.header().fileSize, s.workingRoot()));
}

// The committed state survives a close and a new open unchanged, and the file, closed
// normally, is clean and passes.
void expectSurvivesReopen(Session& s) {
    Committed before(*s.db);
    std::map<oid_t, Bytes> objects = committedObjects(s.db->getBase());
    s.close();
    Bytes image = readWholeFile(s.folder.file());
    ASSERT_GE(image.size(), sizeof(dbFileHeader));
    EXPECT_EQ(reinterpret_cast<const dbFileHeader*>(image.data())->dirty, 0);
    EXPECT_TRUE(imagePasses(reinterpret_cast<const char*>(image.data()), image.size(), -1));
    s.open();
    Committed after(*s.db);
    EXPECT_EQ(after.root, before.root);
    EXPECT_EQ(0, std::memcmp(&after.index, &before.index, sizeof before.index));
    EXPECT_TRUE(after.entries == before.entries);
    EXPECT_TRUE(committedObjects(s.db->getBase()) == objects);
    s.close();
}

// --- table descriptions and rows, as the stored schema keeps them ---

oid_t addTable(dbDatabase& db, const std::string& name) {
    Bytes rec = freshImage::makeTableRecord(name, {{"value", tpInt4, 12, 4}}, 16, 1);
    oid_t oid = db.allocateRecord(uint32_t(rec.size()));
    std::memcpy(db.getRecord(oid), rec.data(), rec.size());
    return oid;
}

// Appends row to table's row list as a table append does: the previous last row's `next` is
// written where it is, even when that row belongs to the committed state.
void appendRow(dbDatabase& db, oid_t table, oid_t row) {
    auto* t = reinterpret_cast<dbStoredTable*>(db.put(table));
    auto* r = reinterpret_cast<dbRecordHeader*>(db.getRecord(row));
    r->prev = t->lastRow;
    r->next = 0;
    if (t->lastRow != 0) {
        reinterpret_cast<dbRecordHeader*>(db.getRecord(t->lastRow))->next = row;
    } else {
        t->firstRow = row;
    }
    t->lastRow = row;
    t->nRows += 1;
}

struct Tables {
    oid_t item = 0;   // a table description, the Metatable's last row
    oid_t first = 0;  // its only row
    oid_t extra = 0;  // appended later: a second table description
    oid_t second = 0; // appended later: a second row of item
};

// Commits a table description with one row.
Tables commitTable(dbDatabase& db) {
    Tables t;
    db.beginTransaction(dbDatabase::dbExclusiveLock);
    t.item = addTable(db, "Item");
    appendRow(db, metatableId, t.item);
    t.first = db.allocateRecord(16);
    appendRow(db, t.item, t.first);
    db.commit();
    return t;
}

// Appends a second table description and a second row, without committing.
void appendUncommitted(dbDatabase& db, Tables& t) {
    db.beginTransaction(dbDatabase::dbExclusiveLock);
    t.extra = addTable(db, "Extra");
    appendRow(db, metatableId, t.extra);  // the committed `item` gets next = extra in place
    t.second = db.allocateRecord(16);
    appendRow(db, t.item, t.second);      // the committed `first` gets next = second in place
}

// --- the scenarios ---

// Counts the flushes of every mapping while it lives.
class FlushCounter {
  public:
    FlushCounter() {
        count = 0;
        dbMappedFile::flushHook = [](dbMappedFile&, int phase) { count += phase == 0; };
    }
    ~FlushCounter() { dbMappedFile::flushHook = nullptr; }
    FlushCounter(const FlushCounter&) = delete;
    FlushCounter& operator=(const FlushCounter&) = delete;

    static inline int count = 0;
};

struct Scenario {
    const char* name;
    std::function<void(Session&)> run;
};

void commitScenario(Session& s) {
    dbDatabase& db = *s.db;
    s.begin();
    oid_t small = addRecord(db, "alpha");
    oid_t large = addRecord(db, "beta", 6000);
    Committed before(db);
    EXPECT_EQ(committedRecord(db, small), nullptr);
    db.commit();
    EXPECT_EQ(s.header().currentRoot, 1 - before.root);
    EXPECT_EQ(s.transactionNumber(), before.transactionNumber + 1);
    EXPECT_EQ(committedText(db, small), "alpha");
    EXPECT_EQ(committedText(db, large), "beta");
    EXPECT_TRUE(rootsPaired(db));

    // Nothing more to commit: the commit only releases the lock.
    Committed committed(db);
    s.begin();
    db.commit();
    EXPECT_EQ(s.header().currentRoot, committed.root);
    EXPECT_EQ(s.transactionNumber(), committed.transactionNumber);
    EXPECT_EQ(db.getMonitor()->nWriters, 0);

    s.reopen();
    EXPECT_EQ(s.header().dirty, 0);  // closed normally
    EXPECT_EQ(s.header().currentRoot, committed.root);
    EXPECT_EQ(committedText(*s.db, small), "alpha");
    EXPECT_EQ(committedText(*s.db, large), "beta");
}

// Without durable commits nothing waits for the disk, and the commit is the same commit.
void nonDurableCommitScenario(Session& s) {
    dbDatabase& db = *s.db;
    s.begin();
    oid_t first = addRecord(db, "first");
    db.commit();  // the file is dirty from here on: the first change flushed the header
    {
        FlushCounter flushes;
        s.begin();
        writeText(db, first, "changed");
        addRecord(db, "second");
        db.commit();
        EXPECT_EQ(flushes.count, 2);  // before and after the root flips
    }
    db.durableCommits = false;
    Committed before(db);
    oid_t third = 0;
    {
        FlushCounter flushes;
        s.begin();
        writeText(db, first, "again");
        third = addRecord(db, "third", 5000);
        db.commit();
        EXPECT_EQ(flushes.count, 0);
    }
    EXPECT_EQ(s.header().currentRoot, 1 - before.root);
    EXPECT_EQ(committedText(db, first), "again");
    EXPECT_EQ(committedText(db, third), "third");
    EXPECT_TRUE(rootsPaired(db));
}

void rollbackScenario(Session& s) {
    s.begin();
    oid_t kept = addRecord(*s.db, "kept", 100);
    oid_t gone = addRecord(*s.db, "gone");
    s.db->commit();
    s.reopen();  // the allocator starts afresh here, as it does after a rollback
    dbDatabase& db = *s.db;
    Committed before(db);

    // Ids and positions of one and the same transaction.
    auto work = [&] {
        std::vector<uint32_t> seen;
        s.begin();
        for (uint32_t size : {200u, 8192u, 40u}) {
            oid_t oid = addRecord(db, "temporary", size);
            seen.insert(seen.end(), {oid, db.getPos(oid)});
        }
        oid_t item = db.allocateObject(kindHashItem);
        writeText(db, kept, "changed");
        db.freeRecord(gone);
        seen.insert(seen.end(), {item, db.getPos(item), db.getPos(kept), db.getPos(gone)});
        return seen;
    };
    std::vector<uint32_t> first = work();
    db.rollback();
    EXPECT_EQ(s.transactionNumber(), before.transactionNumber + 1);
    EXPECT_EQ(s.header().currentRoot, before.root);
    EXPECT_TRUE(Committed(db).entries == before.entries);
    EXPECT_TRUE(rootsPaired(db));  // ids back: the same count and free list in both roots
    EXPECT_EQ(db.getWorkingIdCount(), before.index.indexUsed);
    EXPECT_EQ(committedText(db, kept), "kept");
    EXPECT_EQ(committedText(db, gone), "gone");

    // The allocation state is back too: the same steps get the same ids and positions.
    std::vector<uint32_t> second = work();
    EXPECT_EQ(second, first);
    db.commit();
    EXPECT_EQ(committedText(db, kept), "changed");
    EXPECT_EQ(committedRecord(db, gone), nullptr);
}

void successiveChangesScenario(Session& s) {
    dbDatabase& db = *s.db;
    s.begin();
    oid_t twice = addRecord(db, "one", 64);
    oid_t removed = addRecord(db, "two", 64);
    oid_t resized = addRecord(db, "three", 64);
    db.commit();
    dbCheckReport before = checkOf(db);

    s.begin();
    // The same object put twice is copied once.
    offs_t committedPos = db.getPos(twice);
    char* copy = db.put(twice);
    offs_t copyPos = db.getPos(twice);
    EXPECT_NE(copyPos, committedPos);
    EXPECT_EQ(db.put(twice), copy);
    EXPECT_EQ(db.getPos(twice), copyPos);
    std::strcpy(copy + sizeof(dbRecordHeader), "one, twice");
    // A record copied, grown, then shrunk again: one live copy.
    writeText(db, resized, "three, copied");
    db.putRow(resized, 3000);
    char* rec = db.putRow(resized, 40);
    std::strcpy(rec + sizeof(dbRecordHeader), "three, resized");
    // Objects created and removed inside the transaction.
    oid_t transient = addRecord(db, "transient", 500);
    oid_t item = db.allocateObject(kindHashHeader);
    db.freeRecord(transient);
    db.freeObject(item);
    // A record changed, then removed.
    writeText(db, removed, "changed");
    db.freeRecord(removed);
    EXPECT_TRUE(imagePasses(db.getBase(), s.header().fileSize, s.workingRoot()));
    db.commit();

    EXPECT_EQ(committedText(db, twice), "one, twice");
    EXPECT_EQ(committedRecord(db, removed), nullptr);
    EXPECT_EQ(committedText(db, resized), "three, resized");
    EXPECT_EQ(committedHeader(db, resized)->size, 40u);
    dbCheckReport after = checkOf(db);
    EXPECT_EQ(after.liveRecords, before.liveRecords - 1);
    EXPECT_EQ(after.internalObjects, before.internalObjects);
    EXPECT_EQ(after.freeIds, before.freeIds + 3);  // removed, transient and item
    EXPECT_EQ(after.bytesInUse, before.bytesInUse - 64 - (64 - 48));
}

void indexGrowthScenario(Session& s) {
    dbDatabase& db = *s.db;
    Committed before(db);
    s.begin();
    std::vector<oid_t> ids;
    for (uint32_t i = 0; i < idsPastCapacity; i++) ids.push_back(addNumbered(db, i));
    const dbIndexRoot& working = s.header().roots[s.workingRoot()];
    const dbIndexRoot& committed = s.header().roots[before.root];
    EXPECT_EQ(working.indexCapacity, 2 * initialCapacity);
    EXPECT_NE(working.indexOffset, before.working.indexOffset);  // the working array moved
    EXPECT_EQ(0, std::memcmp(&committed, &before.index, sizeof committed));
    EXPECT_GT(s.header().fileSize, initialFileSize);
    EXPECT_TRUE(imagePasses(db.getBase(), s.header().fileSize, s.workingRoot()));
    db.commit();

    EXPECT_EQ(s.header().currentRoot, 1 - before.root);
    EXPECT_EQ(s.header().roots[0].indexCapacity, 2 * initialCapacity);
    EXPECT_TRUE(rootsPaired(db));  // the other root took the shadow array
    EXPECT_EQ(committedNumber(db, ids.front()), 0u);
    EXPECT_EQ(committedNumber(db, ids.back()), idsPastCapacity - 1);
    EXPECT_EQ(checkOf(db).liveRecords, idsPastCapacity + 1);

    // Later transactions work on the paired arrays as usual.
    s.begin();
    uint32_t changed = 4242;
    std::memcpy(db.put(ids[7]) + sizeof(dbRecordHeader), &changed, sizeof changed);
    oid_t text = addRecord(db, "after the growth");
    db.freeRecord(ids[8]);
    db.commit();
    EXPECT_EQ(committedNumber(db, ids[7]), changed);
    EXPECT_EQ(committedRecord(db, ids[8]), nullptr);
    EXPECT_EQ(committedText(db, text), "after the growth");
}

void rollbackAfterIndexGrowthScenario(Session& s) {
    dbDatabase& db = *s.db;
    Committed before(db);
    auto work = [&] {
        std::vector<uint32_t> seen;
        s.begin();
        for (uint32_t i = 0; i < idsPastCapacity; i++) {
            oid_t oid = addNumbered(db, i);
            if (i % 997 == 0) seen.insert(seen.end(), {oid, db.getPos(oid)});
        }
        seen.push_back(s.header().roots[s.workingRoot()].indexOffset);
        return seen;
    };
    std::vector<uint32_t> first = work();
    const uint32_t grownFile = s.header().fileSize;
    db.rollback();

    // The working root has the committed capacity, array and entries again.
    const dbIndexRoot& working = s.header().roots[s.workingRoot()];
    EXPECT_EQ(working.indexCapacity, initialCapacity);
    EXPECT_EQ(working.indexOffset, before.working.indexOffset);
    EXPECT_EQ(working.indexOffset, before.index.shadowOffset);
    EXPECT_TRUE(rootsPaired(db));
    EXPECT_TRUE(Committed(db).entries == before.entries);
    EXPECT_EQ(s.header().fileSize, grownFile);  // the file stays as large as it grew

    // Allocation starts from the committed state again, in the file as it now is.
    std::vector<uint32_t> second = work();
    EXPECT_EQ(second, first);
    db.commit();
    EXPECT_EQ(s.header().roots[s.header().currentRoot].indexCapacity, 2 * initialCapacity);
    EXPECT_EQ(checkOf(db).liveRecords, idsPastCapacity + 1);
}

void fileGrowthScenario(Session& s) {
    dbDatabase& db = *s.db;
    const uint32_t bigSize = 3 * 1024 * 1024;
    Committed before(db);
    auto work = [&] {
        s.begin();
        oid_t big = addRecord(db, "big", bigSize);
        std::memset(db.getRecord(big) + 64, 0x5A, bigSize - 64);
        oid_t small = addRecord(db, "small");
        return std::vector<uint32_t>{big, db.getPos(big), small, db.getPos(small)};
    };
    std::vector<uint32_t> first = work();
    const uint32_t grownFile = s.header().fileSize;
    EXPECT_GT(grownFile, initialFileSize + bigSize);
    EXPECT_TRUE(imagePasses(db.getBase(), grownFile, s.workingRoot()));
    db.rollback();
    EXPECT_EQ(s.header().fileSize, grownFile);
    EXPECT_TRUE(Committed(db).entries == before.entries);
    EXPECT_TRUE(rootsPaired(db));
    EXPECT_TRUE(imagePasses(db.getBase(), grownFile, -1));

    std::vector<uint32_t> second = work();
    EXPECT_EQ(second, first);
    EXPECT_EQ(s.header().fileSize, grownFile);  // the room is there already
    db.commit();

    s.reopen();
    const char* big = committedRecord(*s.db, first[0]);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(reinterpret_cast<const dbRecordHeader*>(big)->size, bigSize);
    EXPECT_EQ(big[64], 0x5A);
    EXPECT_EQ(big[bigSize - 1], 0x5A);
    EXPECT_EQ(committedText(*s.db, first[2]), "small");
}

void precommitScenario(Session& s) {
    dbDatabase& db = *s.db;
    Committed before(db);
    s.begin();
    oid_t pending = addRecord(db, "pending");
    db.precommit();
    // The lock is given up; nothing is committed yet.
    EXPECT_TRUE(lockIsFree(db.getMonitor()));
    EXPECT_EQ(db.getThreadContext()->holdsExclusiveLock, 0);
    EXPECT_EQ(s.header().currentRoot, before.root);
    EXPECT_EQ(s.transactionNumber(), before.transactionNumber);
    EXPECT_EQ(committedRecord(db, pending), nullptr);

    // Another process reads in between: a transaction without changes ends nothing.
    ChildProcess reader([&](Channel&) {
        auto other = makeDatabase();
        CHILD_CHECK(openDatabase(*other, s.folder));
        CHILD_CHECK(other->beginTransaction(dbDatabase::dbSharedLock));
        other->commit();
        other->close();
        return 0;
    });
    EXPECT_TRUE(reader.exitedCleanly());
    EXPECT_EQ(s.transactionNumber(), before.transactionNumber);

    db.commit();  // still applies
    EXPECT_EQ(s.header().currentRoot, 1 - before.root);
    EXPECT_EQ(s.transactionNumber(), before.transactionNumber + 1);
    EXPECT_EQ(committedText(db, pending), "pending");

    // So does a rollback.
    Committed committed(db);
    s.begin();
    oid_t dropped = addRecord(db, "dropped");
    writeText(db, pending, "changed");
    db.precommit();
    db.rollback();
    EXPECT_EQ(s.transactionNumber(), committed.transactionNumber + 1);
    EXPECT_TRUE(lockIsFree(db.getMonitor()));
    EXPECT_TRUE(rootsPaired(db));
    EXPECT_TRUE(Committed(db).entries == committed.entries);
    EXPECT_EQ(committedText(db, pending), "pending");
    s.begin();
    EXPECT_EQ(addRecord(db, "again"), dropped);
    db.commit();
}

void precommitVoidedScenario(Session& s) {
    dbDatabase& db = *s.db;
    s.begin();
    oid_t base = addRecord(db, "base");
    db.commit();
    Committed before(db);

    s.begin();
    oid_t pending = addRecord(db, "pending");
    writeText(db, base, "pending change");
    db.precommit();

    // Another process ends a transaction in between: it rolls back, and with it the changes
    // left pending in the working state.
    ChildProcess other([&](Channel&) {
        auto odb = makeDatabase();
        CHILD_CHECK(openDatabase(*odb, s.folder));
        CHILD_CHECK(odb->beginTransaction(dbDatabase::dbExclusiveLock));
        addRecord(*odb, "the other's");
        odb->rollback();
        odb->close();
        return 0;
    });
    EXPECT_TRUE(other.exitedCleanly());
    EXPECT_EQ(s.transactionNumber(), before.transactionNumber + 1);

    db.commit();  // no longer applies
    EXPECT_EQ(s.header().currentRoot, before.root);
    EXPECT_EQ(s.transactionNumber(), before.transactionNumber + 1);
    EXPECT_EQ(committedText(db, base), "base");
    EXPECT_EQ(committedRecord(db, pending), nullptr);

    // The id is free again, and a new transaction commits as usual.
    s.begin();
    EXPECT_EQ(addRecord(db, "again"), pending);
    db.commit();
    EXPECT_EQ(committedText(db, pending), "again");
    EXPECT_EQ(committedText(db, base), "base");
}

// A commit of a grown index fails at its first flush, after it took the shadow array and
// released the old copies in the working bitmap. Returns the id of a committed record.
oid_t failGrowthCommit(Session& s) {
    dbDatabase& db = *s.db;
    // Room for everything below inside the file, so that only the flush can fail.
    s.begin();
    oid_t room = db.allocateRecord(12 * 1024 * 1024);
    oid_t kept = addRecord(db, "kept");
    db.commit();
    s.begin();
    db.freeRecord(room);
    db.commit();

    Committed before(db);
    const uint32_t fileSize = s.header().fileSize;
    s.begin();
    writeText(db, kept, "changed");
    for (uint32_t i = 0; i < idsPastCapacity; i++) addNumbered(db, i);
    EXPECT_EQ(s.header().fileSize, fileSize);
    {
        FailingFlush failing(db);
        testing::internal::CaptureStderr();
        try {
            db.commit();
            ADD_FAILURE() << "the commit did not fail";
        } catch (const dbException& e) {
            EXPECT_EQ(e.errorClass, dbFileError);
        }
        std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_NE(printed.find("Failed to flush database file"), std::string::npos) << printed;
    }
    // Nothing is committed, and the transaction is gone with its changes and its lock: its
    // old copies were already released in the working bitmap, so working on in it could
    // overwrite what the committed state uses.
    EXPECT_EQ(s.header().currentRoot, before.root);
    EXPECT_TRUE(Committed(db).entries == before.entries);
    EXPECT_EQ(db.getThreadContext()->holdsExclusiveLock, 0);
    EXPECT_TRUE(rootsPaired(db));
    EXPECT_EQ(committedText(db, kept), "kept");
    return kept;
}

void failedGrowthCommitRolledBackScenario(Session& s) {
    oid_t kept = failGrowthCommit(s);
    dbDatabase& db = *s.db;
    db.rollback();
    EXPECT_TRUE(rootsPaired(db));  // the working root's shadow is the committed array again
    // Later commits, and the repair of a file left dirty, find sound roots.
    s.begin();
    writeText(db, kept, "after the rollback");
    db.commit();
    EXPECT_TRUE(rootsPaired(db));
    EXPECT_EQ(committedText(db, kept), "after the rollback");
}

void failedGrowthCommitRetriedScenario(Session& s) {
    oid_t kept = failGrowthCommit(s);
    dbDatabase& db = *s.db;
    db.commit();  // the disk syncs again, but the failed transaction is gone: nothing to commit
    EXPECT_EQ(committedText(db, kept), "kept");
    EXPECT_EQ(s.header().roots[s.header().currentRoot].indexCapacity, initialCapacity);
    EXPECT_EQ(checkOf(db).liveRecords, 2u);  // the Metatable and kept
    // The same work done again commits.
    s.begin();
    writeText(db, kept, "changed");
    for (uint32_t i = 0; i < idsPastCapacity; i++) addNumbered(db, i);
    db.commit();
    EXPECT_EQ(committedText(db, kept), "changed");
    EXPECT_EQ(s.header().roots[s.header().currentRoot].indexCapacity, 2 * initialCapacity);
    EXPECT_EQ(checkOf(db).liveRecords, idsPastCapacity + 2);
}

// A child that commits, snapshots the file, then changes, frees, grows the index and the file
// in a transaction it never ends, and exits without close.
void repairDropsUncommittedScenario(Session& s) {
    const std::string snapshot = s.path("committed.img");
    s.close();
    ChildProcess writer([&](Channel& ch) {
        auto db = makeDatabase();
        CHILD_CHECK(openDatabase(*db, s.folder));
        CHILD_CHECK(db->beginTransaction(dbDatabase::dbExclusiveLock));
        oid_t kept = addRecord(*db, "committed");
        oid_t freed = addRecord(*db, "freed later", 300);
        db->commit();
        FILE* f = std::fopen(snapshot.c_str(), "wb");
        CHILD_CHECK(f != nullptr);
        CHILD_CHECK(std::fwrite(db->getBase(), 1, db->getHeader()->fileSize, f) ==
                    db->getHeader()->fileSize);
        std::fclose(f);

        CHILD_CHECK(db->beginTransaction(dbDatabase::dbExclusiveLock));
        writeText(*db, kept, "overwritten");
        db->freeRecord(freed);
        for (uint32_t i = 0; i < idsPastCapacity; i++) addNumbered(*db, i);
        addRecord(*db, "dropped", 2 * 1024 * 1024);
        CHILD_CHECK(db->getHeader()->roots[1 - db->getHeader()->currentRoot].indexCapacity ==
                    2 * initialCapacity);
        CHILD_CHECK(ch.sendValue(kept) && ch.sendValue(freed));
        return 0;  // no commit, no close
    });
    uint32_t kept = 0, freed = 0;
    ASSERT_TRUE(writer.channel().receiveValue(kept));
    ASSERT_TRUE(writer.channel().receiveValue(freed));
    ASSERT_TRUE(writer.exitedCleanly());
    Bytes left = readWholeFile(s.folder.file());
    ASSERT_GE(left.size(), sizeof(dbFileHeader));
    EXPECT_EQ(reinterpret_cast<const dbFileHeader*>(left.data())->dirty, 1);
    Bytes committed = readWholeFile(snapshot);
    ASSERT_GE(committed.size(), sizeof(dbFileHeader));

    s.open();
    dbDatabase& db = *s.db;
    EXPECT_EQ(s.header().dirty, 1);  // until the next normal close
    auto* h = reinterpret_cast<const dbFileHeader*>(committed.data());
    EXPECT_EQ(s.header().currentRoot, h->currentRoot);
    EXPECT_EQ(0, std::memcmp(&s.header().roots[h->currentRoot], &h->roots[h->currentRoot],
                             sizeof(dbIndexRoot)));
    EXPECT_TRUE(committedObjects(db.getBase()) ==
                committedObjects(reinterpret_cast<const char*>(committed.data())));
    EXPECT_TRUE(rootsPaired(db));
    EXPECT_EQ(committedText(db, kept), "committed");
    EXPECT_EQ(committedText(db, freed), "freed later");

    s.begin();
    EXPECT_EQ(addRecord(db, "after the repair"), freed + 1);  // the dropped ids are free
    db.commit();
}

void repairKeepsCommitScenario(Session& s) {
    s.close();
    ChildProcess writer([&](Channel& ch) {
        auto db = makeDatabase();
        CHILD_CHECK(openDatabase(*db, s.folder));
        CHILD_CHECK(db->beginTransaction(dbDatabase::dbExclusiveLock));
        oid_t oid = addRecord(*db, "committed, then exit");
        for (uint32_t i = 0; i < idsPastCapacity; i++) addNumbered(*db, i);
        db->commit();
        CHILD_CHECK(ch.sendValue(oid));
        _exit(0);  // ends as a crash would, without close
    });
    uint32_t oid = 0;
    ASSERT_TRUE(writer.channel().receiveValue(oid));
    ASSERT_TRUE(writer.exitedCleanly());
    s.open();
    EXPECT_EQ(s.header().dirty, 1);
    EXPECT_EQ(committedText(*s.db, oid), "committed, then exit");
    EXPECT_EQ(committedNumber(*s.db, oid + idsPastCapacity), idsPastCapacity - 1);
    EXPECT_EQ(s.header().roots[0].indexCapacity, 2 * initialCapacity);
    EXPECT_TRUE(rootsPaired(*s.db));
}

void expectChainsCut(const dbDatabase& db, const Tables& t) {
    ASSERT_NE(committedHeader(db, t.item), nullptr);
    ASSERT_NE(committedHeader(db, t.first), nullptr);
    EXPECT_EQ(committedHeader(db, t.item)->next, 0u);
    EXPECT_EQ(committedHeader(db, t.first)->next, 0u);
    EXPECT_EQ(committedRecord(db, t.extra), nullptr);
    EXPECT_EQ(committedRecord(db, t.second), nullptr);
    dbCheckReport report = checkOf(db);
    EXPECT_EQ(report.tables, 1u);
}

void appendRollbackScenario(Session& s) {
    dbDatabase& db = *s.db;
    Tables t = commitTable(db);
    appendUncommitted(db, t);
    // The committed rows themselves point past the committed state now.
    EXPECT_EQ(committedHeader(db, t.item)->next, t.extra);
    EXPECT_EQ(committedHeader(db, t.first)->next, t.second);
    EXPECT_TRUE(imagePasses(db.getBase(), s.header().fileSize, s.workingRoot()));
    db.rollback();
    expectChainsCut(db, t);

    // The same appends, committed.
    appendUncommitted(db, t);
    db.commit();
    EXPECT_EQ(committedHeader(db, t.item)->next, t.extra);
    EXPECT_EQ(committedHeader(db, t.first)->next, t.second);
    EXPECT_EQ(checkOf(db).tables, 2u);
}

void appendRepairScenario(Session& s) {
    s.close();
    ChildProcess writer([&](Channel& ch) {
        auto db = makeDatabase();
        CHILD_CHECK(openDatabase(*db, s.folder));
        Tables t = commitTable(*db);
        appendUncommitted(*db, t);
        CHILD_CHECK(ch.sendValue(t.item) && ch.sendValue(t.first) && ch.sendValue(t.extra) &&
                    ch.sendValue(t.second));
        return 0;  // no commit, no close
    });
    Tables t;
    ASSERT_TRUE(writer.channel().receiveValue(t.item));
    ASSERT_TRUE(writer.channel().receiveValue(t.first));
    ASSERT_TRUE(writer.channel().receiveValue(t.extra));
    ASSERT_TRUE(writer.channel().receiveValue(t.second));
    ASSERT_TRUE(writer.exitedCleanly());
    s.open();
    expectChainsCut(*s.db, t);
}

// A commit made a step at a time (each step given no time: the least work a step does) is the
// same commit: its write-back steps leave the transaction its own, its flip commits, its copy
// steps may be read between, and a write between them finishes the copy first.
void steppedCommitScenario(Session& s) {
    dbDatabase& db = *s.db;
    constexpr uint32_t count = 40000;  // 40 index pages: the copy takes several steps
    constexpr uint32_t lastChanged = (count - 1) / 512 * 512;
    s.begin();
    std::vector<oid_t> ids;
    for (uint32_t i = 0; i < count; i++) ids.push_back(addNumbered(db, i));
    db.commit();
    auto changeEvery = [&](uint32_t stride, uint32_t value) {
        s.begin();
        for (uint32_t i = 0; i < count; i += stride) {
            std::memcpy(db.put(ids[i]) + sizeof(dbRecordHeader), &value, sizeof value);
        }
    };
    auto readNumber = [&](oid_t oid) {
        uint32_t n = 0;
        std::memcpy(&n, db.get(oid) + sizeof(dbRecordHeader), sizeof n);
        return n;
    };
    const auto noTime = [] { return std::chrono::steady_clock::now(); };

    // Stopped before the flip (its pages written back, its old copies being released), the
    // transaction is still open: a rollback drops it all.
    Committed before(db);
    changeEvery(512, 7);
    EXPECT_FALSE(db.commitStep(noTime()));
    EXPECT_FALSE(db.commitStep(noTime()));
    EXPECT_FALSE(db.commitStep(noTime()));
    EXPECT_FALSE(db.commitFinishing());
    EXPECT_EQ(committedNumber(db, ids[512]), 512u);
    db.rollback();
    EXPECT_EQ(s.header().currentRoot, before.root);
    EXPECT_EQ(committedNumber(db, ids[512]), 512u);
    EXPECT_TRUE(rootsPaired(db));

    // Run to its end: written back, flipped, copied, each in steps of its own.
    changeEvery(512, 8);
    int steps = 0, copySteps = 0;
    {
        FlushCounter flushes;
        while (!db.commitStep(noTime())) {
            ++steps;
            if (db.commitFinishing()) {
                ++copySteps;
                // Committed already, and read between the steps as committed.
                EXPECT_EQ(s.header().currentRoot, 1 - before.root);
                EXPECT_EQ(committedNumber(db, ids[1024]), 8u);
                ASSERT_TRUE(db.beginTransaction(dbDatabase::dbSharedLock));
                EXPECT_EQ(readNumber(ids[lastChanged]), 8u);
                EXPECT_TRUE(db.commitFinishing());
            }
        }
        EXPECT_GE(flushes.count, 4);  // two write-backs, and the flushes before and after the flip
    }
    EXPECT_GE(copySteps, 2);
    EXPECT_GT(steps, copySteps);
    EXPECT_EQ(s.transactionNumber(), before.transactionNumber + 2);  // the rollback, the commit
    EXPECT_EQ(db.getMonitor()->nWriters, 0);
    EXPECT_TRUE(rootsPaired(db));
    EXPECT_EQ(committedNumber(db, ids[0]), 8u);
    EXPECT_EQ(committedNumber(db, ids[1]), 1u);

    // A write between the copy steps finishes the copy before it changes anything.
    changeEvery(512, 9);
    while (!db.commitFinishing()) ASSERT_FALSE(db.commitStep(noTime()));
    s.begin();
    EXPECT_FALSE(db.commitFinishing());
    EXPECT_TRUE(rootsPaired(db));
    EXPECT_EQ(committedNumber(db, ids[lastChanged]), 9u);
    const oid_t later = addRecord(db, "after the stepped commit");
    db.commit();
    EXPECT_EQ(committedText(db, later), "after the stepped commit");
    EXPECT_EQ(committedNumber(db, ids[2048]), 9u);
}

const std::vector<Scenario> scenarios = {
    {"commit: durable, root flipped, roots paired, number advanced", commitScenario},
    {"rollback: changes gone, the same ids and positions handed out again", rollbackScenario},
    {"successive changes: one copy per object, nothing left of transient objects",
     successiveChangesScenario},
    {"index growth past its capacity: the commit pairs the shadow array", indexGrowthScenario},
    {"rollback after index growth: capacity and entries back", rollbackAfterIndexGrowthScenario},
    {"file growth past 1 MB: kept by a rollback, allocation consistent", fileGrowthScenario},
    {"commit without durable sync: no flush, the same commit, a close flushes",
     nonDurableCommitScenario},
    {"precommit: a later commit or rollback applies while no transaction ended",
     precommitScenario},
    {"precommit: another transaction ended in between, the commit does not apply",
     precommitVoidedScenario},
    {"failed growth commit, then rollback: the roots are paired again",
     failedGrowthCommitRolledBackScenario},
    {"failed growth commit, retried: the first shadow array is not left behind",
     failedGrowthCommitRetriedScenario},
    {"repair: a process's uncommitted work is dropped at the next open",
     repairDropsUncommittedScenario},
    {"repair: a process's commit, with a grown index, is kept at the next open",
     repairKeepsCommitScenario},
    {"append in place: a rollback cuts the committed chains", appendRollbackScenario},
    {"append in place: the repair at open cuts the committed chains", appendRepairScenario},
    {"stepped commit: rolled back before its flip, read between its copy steps, finished by a write",
     steppedCommitScenario},
};

}  // namespace

TEST(Transaction, Scenarios) {
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        Session s;
        Watchdog watchdog(60, s.folder);
        ASSERT_NO_FATAL_FAILURE(scenario.run(s));
        if (s.db == nullptr) ASSERT_NO_FATAL_FAILURE(s.open());
        expectSettled(s);
        ASSERT_NO_FATAL_FAILURE(expectSurvivesReopen(s));
    }
}
