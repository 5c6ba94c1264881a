// Tests of the program's database wrapper and string pool (engine layer): the shop's database
// opened by name in the current folder with the program's settings, the base folder fixed by
// the first open (whole, however long), the liveness test of object ids, and the blocks and
// lifetimes of zenkaBuffer texts.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "testutil.h"
#include "zenka.h"

using korvelTest::TempDbFolder;
namespace fs = std::filesystem;

namespace {

// Makes folder current for the scope of a test.
class CurrentFolder {
  public:
    explicit CurrentFolder(const std::string& folder) : saved(fs::current_path()) {
        fs::current_path(folder);
    }
    ~CurrentFolder() {
        std::error_code ec;
        fs::current_path(saved, ec);
    }
    void change(const std::string& folder) { fs::current_path(folder); }

  private:
    fs::path saved;
};

// The named objects of database "Korvel" in folder, removed however the test ends.
class KorvelObjects {
  public:
    explicit KorvelObjects(const std::string& folder) : folder(folder) {}
    ~KorvelObjects() { dbSharedObjects::removeObjectsOfFilesIn(folder); }

  private:
    std::string folder;
};

TEST(ZenkaDatabase, OpensTheShopDatabaseByNameInTheBaseFolderWithTheProgramsSettings) {
    TempDbFolder shop, elsewhere;
    KorvelObjects objects(shop.folder());
    CurrentFolder current(shop.folder());

    zenkaDatabase db;
    EXPECT_EQ(db.accessType, dbDatabase::dbAllAccess);
    EXPECT_EQ(db.initSize, 1048576u);
    EXPECT_EQ(db.extensionQuantum, 4194304u);
    EXPECT_EQ(db.initIndexSize, 65536u);
    EXPECT_EQ(db.parThreads, 1);
    EXPECT_TRUE(db.baseFolder.empty());

    ASSERT_TRUE(db.open("Korvel"));
    EXPECT_EQ(db.baseFolder, shop.folder());
    EXPECT_EQ(db.getDatabaseName(), "Korvel");
    EXPECT_EQ(fs::file_size(shop.folder() + "/Korvel.zek"), 1048576u);
    db.close();

    // A later open keeps the base folder and its file, whatever folder is current by then.
    current.change(elsewhere.folder());
    ASSERT_TRUE(db.open("Korvel"));
    EXPECT_EQ(db.baseFolder, shop.folder());
    EXPECT_EQ(db.getFileName(), shop.folder() + "/Korvel.zek");
    EXPECT_FALSE(fs::exists(elsewhere.folder() + "/Korvel.zek"));
    db.close();

    // An explicit file name (the backup's reopen) is used as given.
    const std::string copy = elsewhere.folder() + "/Copy.zek";
    KorvelObjects copyObjects(elsewhere.folder());
    ASSERT_TRUE(db.open("Korvel", copy.c_str()));
    EXPECT_EQ(db.baseFolder, shop.folder());
    db.close();
    EXPECT_TRUE(fs::exists(copy));
}

TEST(ZenkaDatabase, BaseFolderKeepsACurrentFolderLongerThanEightyCharacters) {
    TempDbFolder shop;
    std::string deep = shop.folder();
    for (int i = 0; deep.size() <= 300; i++) deep += "/folder-of-the-shop-" + std::to_string(i);
    fs::create_directories(deep);
    KorvelObjects objects(deep);
    CurrentFolder current(deep);

    zenkaDatabase db;
    ASSERT_TRUE(db.open("Korvel"));
    EXPECT_EQ(db.baseFolder, deep);
    db.close();
    EXPECT_TRUE(fs::exists(deep + "/Korvel.zek"));
}

TEST(ZenkaDatabase, IsLiveRecordIdOnlyForRecordsOfTheWorkingIndex) {
    TempDbFolder t;
    zenkaDatabase db;
    EXPECT_FALSE(db.isLiveRecordId(dbFormat::firstUserId));  // nothing open
    ASSERT_TRUE(db.open(t.dbName(), t.file().c_str()));
    ASSERT_TRUE(db.beginTransaction(dbDatabase::dbExclusiveLock));
    const oid_t kept = db.allocateRecord(32);
    const oid_t freed = db.allocateRecord(32);
    const oid_t object = db.allocateObject(dbFormat::kindHashHeader);
    db.freeRecord(freed);
    db.commit();
    ASSERT_TRUE(db.beginTransaction(dbDatabase::dbExclusiveLock));
    const oid_t rolledBack = db.allocateRecord(32);
    EXPECT_TRUE(db.isLiveRecordId(rolledBack));
    db.rollback();

    ASSERT_TRUE(db.beginTransaction(dbDatabase::dbSharedLock));
    struct Case {
        oid_t oid;
        bool live;
        const char* what;
    } cases[] = {
        {0, false, "null"},
        {1000, false, "below 1001"},
        {1001, false, "a bitmap page"},
        {kept, true, "a record"},
        {freed, false, "a freed record"},
        {object, false, "an engine object"},
        {rolledBack, false, "a record of a rolled back transaction"},
        {db.getWorkingIdCount(), false, "beyond the index"},
        {100000000, false, "above 99,999,999"},
    };
    for (const Case& c : cases) EXPECT_EQ(db.isLiveRecordId(c.oid), c.live) << c.what;
    db.commit();
    db.close();
    EXPECT_FALSE(db.isLiveRecordId(kept));
}

// The first address a fresh pool hands out: the start of its first block.
char* firstBlockStart(zenkaBuffer& pool) {
    pool.reset();
    char* p = pool.add("x");
    pool.reset();
    return p;
}

TEST(ZenkaBuffer, EmptyTextsShareOneConstantText) {
    zenkaBuffer pool;
    char* empty = pool.add("");
    EXPECT_STREQ(empty, "");
    EXPECT_EQ(pool.add(static_cast<const char*>(nullptr)), empty);
    EXPECT_EQ(pool.add(std::string_view()), empty);
    EXPECT_EQ(pool.add(""), empty);
    zenkaBuffer other;
    EXPECT_EQ(other.add(""), empty);
    EXPECT_NE(firstBlockStart(pool), empty);  // never a pool address
}

TEST(ZenkaBuffer, TextsFillBlocksThatAlwaysKeepOneByteFree) {
    // The first block holds 512 bytes: a text fits while length + used + 1 < capacity, so 510
    // characters and their zero leave the one free byte and 511 go to a new block.
    struct Case {
        size_t length;
        bool inFirstBlock;
    } cases[] = {{1, true}, {510, true}, {511, false}, {600, false}};
    for (const Case& c : cases) {
        zenkaBuffer pool;
        char* start = firstBlockStart(pool);
        std::string text(c.length, 'a');
        char* p = pool.add(text.c_str());
        EXPECT_EQ(p == start, c.inFirstBlock) << c.length;
        EXPECT_EQ(std::string(p), text);
    }

    // A new block holds its text and 1026 bytes more: after 600 characters (601 bytes) of a
    // 1626-byte block, 1023 more fit and 1024 do not.
    for (size_t next : {1023u, 1024u}) {
        zenkaBuffer pool;
        char* big = pool.add(std::string(600, 'b'));
        char* p = pool.add(std::string(next, 'c'));
        EXPECT_EQ(p == big + 601, next == 1023) << next;
    }
}

TEST(ZenkaBuffer, TextsStayUntilResetAndResetReusesTheBlocks) {
    zenkaBuffer pool;
    std::vector<std::pair<char*, std::string>> handedOut;
    for (int i = 0; i < 400; i++) {
        std::string text = "品名 " + std::to_string(i) + std::string(size_t(i % 37) * 5, '#');
        handedOut.emplace_back(pool.add(text), text);
    }
    for (auto& [p, text] : handedOut) ASSERT_EQ(std::string(p), text);  // none moved

    // After a reset the first block is filled again from its start; a text too long for a
    // reused block skips it.
    char* start = handedOut[0].first;
    pool.reset();
    EXPECT_EQ(pool.add("再用"), start);
    char* longer = pool.add(std::string(2000, 'z'));
    EXPECT_EQ(std::string(longer), std::string(2000, 'z'));
    EXPECT_NE(longer, start + std::strlen("再用") + 1);
}

}  // namespace
