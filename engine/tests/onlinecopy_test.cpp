// Copies of the database file taken while it is in use (dbDatabase::copyCommittedFile): the
// commits made while the copy reads its pieces, the file growing meanwhile, are all in the
// copy; a copier killed half-way leaves nobody recording for it; a writer killed inside its
// commit neither damages the copy nor keeps it waiting.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "check.h"
#include "crashharness.h"
#include "database.h"
#include "testutil.h"

using namespace korvelTest;
using dbFormat::dbRecordHeader;

namespace {

// The program's settings: a 1 MB file, 4 MB growth, 65,536 index entries.
class TestDb : public dbDatabase {
  public:
    TestDb() : dbDatabase(dbAllAccess, 1048576, 4194304, 65536, 1) {}
    bool open(const std::string& name, const std::string& path) {
        return dbDatabase::open(name.c_str(), path.c_str(), waitForever, 0);
    }
    bool open(const TempDbFolder& t) { return open(t.dbName(), t.file()); }
    oid_t addRecord(const std::string& text, uint32_t size = 64) {
        oid_t oid = allocateRecord(size);
        std::strcpy(get(oid) + sizeof(dbRecordHeader), text.c_str());
        return oid;
    }
    void writeText(oid_t oid, const std::string& text) {
        std::strcpy(put(oid) + sizeof(dbRecordHeader), text.c_str());
    }
    std::string readText(oid_t oid) { return std::string(getRecord(oid) + sizeof(dbRecordHeader)); }
};

// Reads in pieces of bytes and calls between() after each, while it lives.
class CopyPieces {
  public:
    CopyPieces(size_t bytes, std::function<void()> between) {
        dbDatabase::copyPieceBytes = bytes;
        dbDatabase::copyPieceHook = std::move(between);
    }
    ~CopyPieces() {
        dbDatabase::copyPieceHook = nullptr;
        dbDatabase::copyPieceBytes = size_t(8) << 20;
    }
};

dbCheckReport checkFile(int fd) {
    const off_t size = lseek(fd, 0, SEEK_END);
    void* image = mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED, fd, 0);
    if (image == MAP_FAILED) {
        dbCheckReport failed;
        failed.ok = false;
        failed.problems.push_back("cannot map the copy");
        return failed;
    }
    dbCheckReport report = dbCheckImage(static_cast<const uint8_t*>(image), size_t(size), -1);
    munmap(image, size_t(size));
    return report;
}

}  // namespace

// Between its pieces the copy lets this thread commit: records added, large enough to grow the
// file twice, and one record changed each time. The copy is the last of those states: it checks
// whole, has the file's size, and opens with every record as committed.
TEST(OnlineCopy, CommitsAndGrowthDuringTheCopyAreAllInIt) {
    TempDbFolder folder;
    TestDb db;
    ASSERT_TRUE(db.open(folder));
    db.beginTransaction(dbDatabase::dbExclusiveLock);
    const oid_t counter = db.addRecord("0");
    db.commit();
    const uint64_t sizeBefore = db.getHeader()->fileSize;

    std::vector<std::pair<oid_t, std::string>> made;
    int pieces = 0;
    const std::string copyPath = folder.folder() + "/copy/Korvel.zek";
    std::filesystem::create_directory(folder.folder() + "/copy");
    const int out = ::open(copyPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(out, 0);
    {
        CopyPieces slow(64 * 1024, [&] {
            if (++pieces > 6) return;
            db.beginTransaction(dbDatabase::dbExclusiveLock);
            const std::string text = "record " + std::to_string(pieces);
            made.emplace_back(db.addRecord(text, 600 * 1024), text);
            db.writeText(counter, std::to_string(pieces));
            db.commit();
        });
        ASSERT_EQ(db.copyCommittedFile(out), 0);
    }
    ASSERT_EQ(made.size(), 6u);
    const uint64_t sizeAfter = db.getHeader()->fileSize;
    EXPECT_GT(sizeAfter, 2 * sizeBefore) << "the file did not grow during the copy";
    EXPECT_EQ(uint64_t(lseek(out, 0, SEEK_END)), sizeAfter);
    const dbCheckReport report = checkFile(out);
    EXPECT_TRUE(report.ok) << report.problemCount << " problems, the first: "
                           << (report.problems.empty() ? "" : report.problems[0]);
    ::close(out);
    db.close();

    TestDb copy;
    ASSERT_TRUE(copy.open("copy", copyPath));
    copy.beginTransaction(dbDatabase::dbSharedLock);
    EXPECT_EQ(copy.readText(counter), "6");
    for (const auto& [oid, text] : made) EXPECT_EQ(copy.readText(oid), text);
    copy.commit();
    copy.close();
}

// A copier killed while it reads: the next commit finds it dead and nobody records changes for
// it any more, and a copy taken after it works and holds that commit.
TEST(OnlineCopy, AKilledCopierIsDroppedAtTheNextCommit) {
    TempDbFolder folder;
    {
        TestDb db;
        ASSERT_TRUE(db.open(folder));  // made before the copier, which opens it
        db.close();
    }
    ChildProcess copier([&](Channel& channel) {
        TestDb db;
        CHILD_CHECK(db.open(folder));
        CopyPieces stuck(4096, [&] {
            channel.send('p');
            for (;;) pause();
        });
        const int out = ::open((folder.folder() + "/child-copy").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        db.copyCommittedFile(out);
        return 1;
    });
    ASSERT_TRUE(copier.channel().expect('p'));
    TestDb db;
    ASSERT_TRUE(db.open(folder));
    const int32_t& copying = db.getMonitor()->backupInProgress;
    EXPECT_NE(peek(copying), 0);
    copier.kill9();

    db.beginTransaction(dbDatabase::dbExclusiveLock);
    const oid_t oid = db.addRecord("after the copier");
    db.commit();
    EXPECT_EQ(peek(copying), 0) << "writers still record their changes for a dead copier";

    const int out = ::open((folder.folder() + "/copy").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(out, 0);
    EXPECT_EQ(db.copyCommittedFile(out), 0);
    EXPECT_EQ(peek(copying), 0);
    EXPECT_TRUE(checkFile(out).ok);
    ::close(out);
    EXPECT_NE(oid, 0u);
    db.close();
}

// A writer killed inside its commit once its root has flipped, while a copy reads the file:
// the commit is made (the repair keeps the flipped root), so the copy must hold it, with
// everything it wrote, or fail; and it must end whether or not anybody commits after the
// death. The copier, another process with the file open since before the death, reads the
// whole file once and waits there; the writer, a third process, then commits (in one go, or
// in steps as the purge does) and is killed at the flush of its flip; after it, another
// process commits once more, or nobody does. The copy is then let go: it must end by itself,
// say it succeeded, hold exactly the last committed state of the workload in its bytes, and
// open as a fresh process opens it with every row found through its hash index and its T-tree
// (crashHarness::OpenServer).
TEST(OnlineCopy, AWriterKilledAfterItsFlipNeitherDamagesNorHoldsTheCopy) {
    using namespace crashHarness;
    const struct {
        const char* name;
        bool stepped;
        bool writerAfter;
    } cases[] = {
        {"commit, another writer after", false, true},
        {"stepped commit, another writer after", true, true},
        {"commit, nobody after", false, false},
        {"stepped commit, nobody after", true, false},
    };
    constexpr uint64_t seed = 7;
    // The file starts at the eighth transaction's state, where hundreds of removed lines left
    // room inside the file for the next commit's objects; that one changes the keys of a dozen
    // lines, in both indexes.
    constexpr uint32_t start = 8;
    constexpr size_t piece = 64 * 1024;
    constexpr int endBoundMs = 60000;
    Tables tables;
    OpenServer opener(seed);
    Workload atStart(seed);
    atStart.advanceTo(start);
    Workload killed(atStart);
    killed.advanceTo(atStart.nextCommit());
    Workload after(killed);
    after.advanceTo(killed.nextCommit());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string file = folder.file("Korvel.zek"), copyPath = folder.file("copy.zek");
        const std::string dbName = folder.dbName("copied");
        auto runWriter = [&](ChildPlan plan) {
            plan.file = file;
            plan.dbName = dbName;
            plan.seed = seed;
            auto writer = std::make_unique<Child>([plan] { return runWorkloadChild(plan); });
            writer->wait(stepDeadlineMs());
            return writer;
        };
        {
            ChildPlan plan;
            plan.lastTransaction = start;
            auto setup = runWriter(plan);
            ASSERT_EQ(setup->describeStatus(), "exited with 0");
        }
        ChildProcess copier(
            [&](Channel& channel) {
                auto db = makeDatabase();
                CHILD_CHECK(db->open(dbName.c_str(), file.c_str()));
                const uint64_t firstPass = (std::filesystem::file_size(file) + piece - 1) / piece;
                uint64_t read = 0;
                CopyPieces held(piece, [&] {
                    if (++read != firstPass) return;
                    channel.send('p');
                    channel.expect('g', endBoundMs);
                });
                const int out = ::open(copyPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
                CHILD_CHECK(out >= 0);
                channel.sendValue(uint32_t(db->copyCommittedFile(out)));
                ::close(out);
                db->close();
                return 0;
            },
            3 * endBoundMs / 1000);
        ASSERT_TRUE(copier.channel().expect('p')) << "the copy did not read its first pass";
        {
            ChildPlan plan;
            plan.startState = start;
            plan.closeAtEnd = false;
            plan.dieAfterFlip = true;
            plan.steppedCommits = c.stepped;
            auto writer = runWriter(plan);
            ASSERT_EQ(writer->describeStatus(), "ended by signal 9");
        }
        const Workload& last = c.writerAfter ? after : killed;
        if (c.writerAfter) {
            ChildPlan plan;
            plan.startState = killed.state();
            plan.lastTransaction = after.state();
            auto writer = runWriter(plan);
            ASSERT_EQ(writer->describeStatus(), "exited with 0");
        }
        copier.channel().send('g');
        uint32_t rc = 0;
        if (!copier.channel().receiveValue(rc, endBoundMs)) {
            ADD_FAILURE() << "the copy did not end";
            continue;
        }
        EXPECT_TRUE(copier.exitedCleanly());
        ASSERT_EQ(rc, 0u) << std::strerror(int(rc));
        ImageBuffer image;
        ASSERT_TRUE(readFile(copyPath, image));
        int matched = -1;
        EXPECT_EQ(checkCrashImage(image.data(), image.size(), {&last}, matched), "")
            << "the copy is not state " << last.state();
        opener.start(copyPath, folder.dbName("opened"), last.state(), false);
        EXPECT_EQ(opener.result(stepDeadlineMs()), "");
    }
}
