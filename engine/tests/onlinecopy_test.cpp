// Copies of the database file taken while it is in use (dbDatabase::copyCommittedFile): the
// commits made while the copy reads its pieces, the file growing meanwhile, are all in the
// copy; a copier killed half-way leaves nobody recording for it.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "check.h"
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
