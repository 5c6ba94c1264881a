// Tests of a database file's life outside transactions: the layout of a new file, open and
// close (clean, crashed, read-only), the error reporting of dbDatabase, and how open treats
// damaged, foreign and unfinished files: it refuses them, keeps the process alive and leaves
// every byte of the file as it was, except for the two kinds of file it may lay out afresh
// (an empty file and a creation cut short).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "check.h"
#include "database.h"
#include "fileformat.h"
#include "freshimage.h"

using namespace dbFormat;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// The program's settings: a 1 MB file, 4 MB growth, 65,536 index entries, one thread.
std::unique_ptr<dbDatabase> makeDatabase(
    dbDatabase::dbAccessType access = dbDatabase::dbAllAccess) {
    return std::make_unique<dbDatabase>(access, 1048576, 4194304, 65536, 1);
}

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The file is a new one to the engine: named objects left in /dev/shm by a killed process of
// another test, whose file had the inode this one was given, are not this file's and go.
void writeFile(const std::string& path, const Bytes& bytes) {
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    const std::string prefix = dbSharedObjects::objectPrefixOf(path);
    for (const char* kind : {".dm", ".in", ".cp"}) shm_unlink((prefix + kind).c_str());
}

uint32_t word(const Bytes& image, uint64_t pos) {
    uint32_t v;
    std::memcpy(&v, image.data() + pos, 4);
    return v;
}

void setWord(Bytes& image, uint64_t pos, uint32_t v) { std::memcpy(image.data() + pos, &v, 4); }

dbFileHeader headerOf(const Bytes& image) {
    dbFileHeader h;
    std::memcpy(&h, image.data(), sizeof h);
    return h;
}

void setHeader(Bytes& image, const dbFileHeader& h) { std::memcpy(image.data(), &h, sizeof h); }

// Position of an object's index entry in the committed (or the working) array.
uint64_t entryPos(const Bytes& image, oid_t oid, bool committed = true) {
    dbFileHeader h = headerOf(image);
    int root = committed ? h.currentRoot : 1 - h.currentRoot;
    return h.roots[root].indexOffset + uint64_t(oid) * 4;
}

// First differing offset of two images, or -1 when equal; sizes are compared separately.
long firstDifference(const Bytes& a, const Bytes& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; i++) {
        if (a[i] != b[i]) return long(i);
    }
    return -1;
}

// Runs body in a forked child and returns its exit code, or -SIGKILL when the child killed
// itself and mayKillItself; kills the child and fails when it has not ended within the
// deadline, so a fault fails the test instead of hanging it.
int runChild(const std::function<int()>& body, int deadlineSec = 60, bool mayKillItself = false) {
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork failed: " << std::strerror(errno);
        return -1;
    }
    if (pid == 0) {
        int rc = 97;
        try {
            rc = body();
        } catch (...) {
            rc = 98;
        }
        _exit(rc);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(deadlineSec);
    int status = 0;
    while (true) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (r < 0 && errno != EINTR) {
            ADD_FAILURE() << "waitpid failed";
            return -1;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "child did not finish within " << deadlineSec << " s";
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (mayKillItself && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return -SIGKILL;
    if (!WIFEXITED(status)) {
        ADD_FAILURE() << "child ended abnormally, status " << status;
        return -1;
    }
    return WEXITSTATUS(status);
}

// A temporary folder per test, and a database name no other test uses. TearDown fails the
// test when named shared objects of the folder were left behind, and removes everything.
class DatabaseFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/korvel-dbfile-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = fs::weakly_canonical(pattern).string();
        name = "dbfile" + std::to_string(getpid());
    }

    void TearDown() override {
        std::vector<std::string> left = leftoverObjects();
        for (const std::string& f : left) fs::remove("/dev/shm/" + f);
        EXPECT_TRUE(left.empty()) << "named shared objects left behind, e.g. " << left[0];
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // The objects of the files of the folder (they are named after each file).
    std::vector<std::string> leftoverObjects() const {
        std::vector<std::string> found;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir, ec)) {
            const std::string prefix = dbSharedObjects::objectPrefixOf(e.path().string());
            if (prefix.empty()) continue;
            for (const char* kind : {".dm", ".in"}) {
                if (fs::exists("/dev/shm" + prefix + kind)) found.push_back(prefix.substr(1) + kind);
            }
        }
        return found;
    }

    std::string path(const std::string& file) const { return dir + "/" + file; }

    // Opens in-process, capturing what open prints.
    bool openCapturing(dbDatabase& db, const std::string& file, std::string& printed) {
        testing::internal::CaptureStderr();
        bool ok = db.open(name.c_str(), path(file).c_str(), dbDatabase::waitForever, 0);
        printed = testing::internal::GetCapturedStderr();
        return ok;
    }

    // A valid, closed file made by the engine: a new file plus three records committed in one
    // transaction. Returns the ids of the records.
    std::vector<oid_t> makeValidFile(const std::string& file) {
        std::vector<oid_t> ids;
        auto db = makeDatabase();
        EXPECT_TRUE(db->open(name.c_str(), path(file).c_str()));
        db->beginTransaction(dbDatabase::dbExclusiveLock);
        for (uint32_t size : {40u, 300u, 5000u}) {
            oid_t oid = db->allocateRecord(size);
            std::memset(db->getRecord(oid) + sizeof(dbRecordHeader), int('a' + ids.size()),
                        size - sizeof(dbRecordHeader));
            ids.push_back(oid);
        }
        db->commit();
        db->close();
        return ids;
    }

    std::string dir;
    std::string name;
};

// ---------------------------------------------------------------------------------------------
// The layout of a new file

TEST_F(DatabaseFileTest, NewFileLayout) {
    {
        auto db = makeDatabase();
        EXPECT_FALSE(db->isOpen());
        ASSERT_TRUE(db->open(name.c_str(), path("new.zek").c_str()));
        EXPECT_TRUE(db->isOpen());
        // While the creating process has it open the file counts as changed.
        EXPECT_EQ(db->getHeader()->dirty, 1);
        EXPECT_EQ(db->getHeader()->initialized, 1);
        db->close();
        EXPECT_FALSE(db->isOpen());
    }
    Bytes img = readFile(path("new.zek"));
    ASSERT_EQ(img.size(), 1048576u);

    dbFileHeader h = headerOf(img);
    EXPECT_EQ(h.fileSize, 1048576u);
    EXPECT_EQ(h.currentRoot, 0);
    EXPECT_EQ(h.dirty, 0);
    EXPECT_EQ(h.initialized, 1);
    EXPECT_EQ(h.majorVersion, 2);
    EXPECT_EQ(h.minorVersion, 86);
    EXPECT_EQ(h.usedSize, 536576u);
    const uint32_t arrays[2] = {4096, 266240};
    for (int r = 0; r < 2; r++) {
        SCOPED_TRACE("root " + std::to_string(r));
        EXPECT_EQ(h.roots[r].indexOffset, arrays[r]);
        EXPECT_EQ(h.roots[r].shadowOffset, arrays[1 - r]);
        EXPECT_EQ(h.roots[r].indexCapacity, 65536u);
        EXPECT_EQ(h.roots[r].shadowCapacity, 65536u);
        EXPECT_EQ(h.roots[r].indexUsed, 8194u);
        EXPECT_EQ(h.roots[r].freeList, 0u);
    }
    // The close seal follows the header: "SEAL", the ids it covers, their sum and the
    // header's; the rest of the header page is unused and zero.
    EXPECT_EQ(word(img, 76), 0x4C414553u);
    EXPECT_EQ(word(img, 80), 8194u);
    EXPECT_TRUE(closeSealHolds(img.data(), img.size()));
    for (size_t i = sizeof(dbFileHeader) + sizeof(dbCloseSeal); i < 4096; i++) {
        ASSERT_EQ(img[i], 0) << "at " << i;
    }

    // Both arrays: null, the Metatable, two bitmap pages, free bitmap ids; the user part of
    // the arrays is untouched (zero).
    for (uint32_t base : arrays) {
        SCOPED_TRACE("array at " + std::to_string(base));
        EXPECT_EQ(word(img, base + 0), 0x80000000u);
        EXPECT_EQ(word(img, base + 4 * 1), 536576u);
        EXPECT_EQ(word(img, base + 4 * 2), 528384u + 1);
        EXPECT_EQ(word(img, base + 4 * 3), 532480u + 1);
        for (oid_t id = 4; id <= 8193; id++) ASSERT_EQ(word(img, base + 4 * id), 0x80000000u) << id;
        for (oid_t id = 8194; id < 65536; id++) ASSERT_EQ(word(img, base + 4 * id), 0u) << id;
    }

    // Bitmap: everything below 536,576 (4192 bytes of bits), then the Metatable's 62 quanta
    // (bits 768..829 of the second page), nothing else.
    const uint32_t bitmap = 528384;
    for (uint32_t i = 0; i < 2 * 4096; i++) {
        uint8_t expected = i < 4192 + 7 ? 0xFF : i == 4096 + 103 ? 0x3F : 0x00;
        ASSERT_EQ(img[bitmap + i], expected) << "bitmap byte " << i;
    }

    // The Metatable record, as metatableFields describe it.
    const uint32_t meta = 536576;
    dbStoredTable t;
    std::memcpy(&t, img.data() + meta, sizeof t);
    EXPECT_EQ(t.header.size, 985u);
    EXPECT_EQ(t.header.next, 0u);
    EXPECT_EQ(t.header.prev, 0u);
    EXPECT_EQ(t.fixedSize, 48u);
    EXPECT_EQ(t.nRows, 0u);
    EXPECT_EQ(t.nColumns, 5u);
    EXPECT_EQ(t.firstRow, 0u);
    EXPECT_EQ(t.lastRow, 0u);
    EXPECT_EQ(t.fields.size, 16u);
    EXPECT_EQ(t.fields.offs, 48u);
    uint32_t strings = 48 + 16 * 44;
    EXPECT_EQ(t.name.size, 10u);
    EXPECT_EQ(t.name.offs, strings);
    EXPECT_STREQ(reinterpret_cast<const char*>(img.data() + meta + t.name.offs), "Metatable");
    uint32_t at = strings + 10;  // the strings follow each other in field order
    for (uint32_t i = 0; i < 16; i++) {
        SCOPED_TRACE(metatableFields[i].name);
        uint32_t entry = 48 + i * 44;
        dbStoredField f;
        std::memcpy(&f, img.data() + meta + entry, sizeof f);
        uint32_t len = uint32_t(std::strlen(metatableFields[i].name)) + 1;
        EXPECT_EQ(f.name.size, len);
        EXPECT_EQ(f.name.offs, at - entry);
        EXPECT_STREQ(reinterpret_cast<const char*>(img.data() + meta + entry + f.name.offs),
                     metatableFields[i].name);
        at += len;
        EXPECT_EQ(f.tableName.size, 1u);
        EXPECT_EQ(f.tableName.offs, at - entry);
        EXPECT_EQ(img[meta + at], 0);
        at += 1;
        EXPECT_EQ(f.inverse.size, 1u);
        EXPECT_EQ(f.inverse.offs, at - entry);
        EXPECT_EQ(img[meta + at], 0);
        at += 1;
        EXPECT_EQ(f.type, metatableFields[i].type);
        EXPECT_EQ(f.offset, metatableFields[i].offset);
        EXPECT_EQ(f.size, metatableFields[i].size);
        EXPECT_EQ(f.hashTable, 0u);
        EXPECT_EQ(f.tTree, 0u);
    }
    EXPECT_EQ(at, 985u);
    // Past the Metatable the file is zero.
    for (size_t i = meta + 985; i < img.size(); i++) ASSERT_EQ(img[i], 0) << "at " << i;

    // The independent statement of the layout agrees byte for byte, and the check accepts it.
    Bytes expected = makeFreshImage();
    ASSERT_EQ(expected.size(), img.size());
    long diff = firstDifference(img, expected);
    EXPECT_EQ(diff, -1) << "engine " << int(img[diff < 0 ? 0 : diff]) << " vs hand-made "
                        << int(expected[diff < 0 ? 0 : diff]);
    dbCheckReport report = dbCheckImage(img.data(), img.size());
    EXPECT_TRUE(report.ok) << (report.problems.empty() ? "" : report.problems[0]);
}

// A second run finds the file clean and initialized, does not lay it out again, and an open
// and close without changes writes nothing.
TEST_F(DatabaseFileTest, ReopenAfterNormalClose) {
    std::vector<oid_t> ids = makeValidFile("db.zek");
    Bytes before = readFile(path("db.zek"));
    dbFileHeader h = headerOf(before);
    EXPECT_EQ(h.initialized, 1);
    EXPECT_EQ(h.dirty, 0);
    EXPECT_EQ(h.currentRoot, 1);  // one commit flipped the root

    auto db = makeDatabase();
    ASSERT_TRUE(db->open(name.c_str(), path("db.zek").c_str()));
    EXPECT_EQ(db->getHeader()->dirty, 0);
    db->beginTransaction(dbDatabase::dbSharedLock);
    for (size_t i = 0; i < ids.size(); i++) {
        char* rec = db->getRecord(ids[i]);
        EXPECT_EQ(rec[sizeof(dbRecordHeader)], char('a' + i));
    }
    db->commit();
    db->close();
    Bytes after = readFile(path("db.zek"));
    EXPECT_EQ(after.size(), before.size());
    EXPECT_EQ(firstDifference(after, before), -1);
}

// A file left without close (the process ended) is dirty; the next open drops what was not
// committed and keeps what was.
TEST_F(DatabaseFileTest, FileLeftWithoutCloseIsRepairedAtNextOpen) {
    const std::string file = path("crash.zek");
    const std::string dbName = name;
    // The child reports the ids it used through a file.
    const std::string idFile = path("ids");
    int rc = runChild([&] {
        dbDatabase db(dbDatabase::dbAllAccess, 1048576, 4194304, 65536, 1);
        if (!db.open(dbName.c_str(), file.c_str())) return 2;
        db.beginTransaction(dbDatabase::dbExclusiveLock);
        oid_t kept = db.allocateRecord(64);
        std::strcpy(db.getRecord(kept) + sizeof(dbRecordHeader), "committed");
        db.commit();
        db.beginTransaction(dbDatabase::dbExclusiveLock);
        std::strcpy(db.put(kept) + sizeof(dbRecordHeader), "overwritten");
        oid_t dropped = db.allocateRecord(128);
        FILE* f = std::fopen(idFile.c_str(), "w");
        std::fprintf(f, "%u %u\n", kept, dropped);
        std::fclose(f);
        return 0;  // ends without commit and without close
    });
    ASSERT_EQ(rc, 0);
    unsigned kept = 0, dropped = 0;
    {
        FILE* f = std::fopen(idFile.c_str(), "r");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fscanf(f, "%u %u", &kept, &dropped), 2);
        std::fclose(f);
    }
    Bytes crashed = readFile(file);
    EXPECT_EQ(headerOf(crashed).dirty, 1);
    EXPECT_EQ(headerOf(crashed).initialized, 1);

    auto db = makeDatabase();
    ASSERT_TRUE(db->open(name.c_str(), file.c_str()));
    db->beginTransaction(dbDatabase::dbSharedLock);
    EXPECT_STREQ(db->getRecord(kept) + sizeof(dbRecordHeader), "committed");
    EXPECT_EQ(db->getWorkingIdCount(), dropped);  // the id of the dropped record is unused
    db->commit();
    db->beginTransaction(dbDatabase::dbExclusiveLock);
    EXPECT_EQ(db->allocateRecord(32), oid_t(dropped));
    db->commit();
    db->close();

    Bytes repaired = readFile(file);
    EXPECT_EQ(headerOf(repaired).dirty, 0);
    dbCheckReport report = dbCheckImage(repaired.data(), repaired.size());
    EXPECT_TRUE(report.ok) << (report.problems.empty() ? "" : report.problems[0]);
}

// ---------------------------------------------------------------------------------------------
// Files open lays out afresh

// An empty file, and files a creation cut short (our version numbers, not yet initialized,
// or nothing written yet), become exactly the new file.
TEST_F(DatabaseFileTest, EmptyAndUnfinishedFilesAreLaidOutAfresh) {
    Bytes fresh = makeFreshImage();
    Bytes cutShort = fresh;  // a creation that stopped before it set `initialized`
    {
        dbFileHeader h = headerOf(cutShort);
        h.initialized = 0;
        h.dirty = 1;
        h.roots[1] = dbIndexRoot{};
        setHeader(cutShort, h);
        std::memset(cutShort.data() + 532480, 0, 4096);  // the second bitmap page not yet
        setWord(cutShort, 266240 + 4, 0);                // nor the copy of the index array
    }
    Bytes headerOnly(sizeof(dbFileHeader), 0);
    {
        dbFileHeader h{};
        h.majorVersion = 2;
        h.minorVersion = 86;
        h.dirty = 1;
        setHeader(headerOnly, h);
    }
    struct Case {
        const char* what;
        Bytes content;
    };
    const Case cases[] = {
        {"empty file", Bytes()},
        {"creation cut short", cutShort},
        {"only a header with our version", headerOnly},
        {"zeros of a creation that wrote nothing", Bytes(1048576, 0)},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string file = "fresh" + std::to_string(n++) + ".zek";
        writeFile(path(file), c.content);
        auto db = makeDatabase();
        std::string printed;
        ASSERT_TRUE(openCapturing(*db, file, printed)) << printed;
        db->close();
        Bytes img = readFile(path(file));
        ASSERT_EQ(img.size(), fresh.size());
        EXPECT_EQ(firstDifference(img, fresh), -1);
    }
}

// ---------------------------------------------------------------------------------------------
// Damaged and foreign files

struct Damage {
    const char* what;
    std::function<void(Bytes&)> apply;
    const char* message;  // part of what open prints
};

Bytes textFile(size_t size, uint32_t seed) {
    static const char* const words[] = {"lorem", "ipsum", "dolor", "sit", "amet", "till",
                                        "receipt", "total", "VAT", "\n"};
    Bytes out;
    uint32_t x = seed;
    while (out.size() < size) {
        x = x * 1103515245u + 12345u;
        const char* w = words[(x >> 16) % 10];
        out.insert(out.end(), w, w + std::strlen(w));
        out.push_back(' ');
    }
    out.resize(size);
    return out;
}

const char* const tooShort = "Database file was corrupted: file is too short";
const char* const notOurs = "Database file was corrupted: not a database file";
const char* const sizeDiffers =
    "Database file was corrupted: file size in header differs from actual file size";
const char* const badIndex = "Database file was corrupted: invalid object index";
const char* const badBitmap = "Database file was corrupted: invalid allocation bitmap";

std::vector<Damage> damages() {
    auto header = [](std::function<void(dbFileHeader&)> change) {
        return [change](Bytes& img) {
            dbFileHeader h = headerOf(img);
            change(h);
            setHeader(img, h);
        };
    };
    auto committedRoot = [](Bytes& img) -> uint64_t {
        return 16 + 24 * uint64_t(headerOf(img).currentRoot);
    };
    auto workingRoot = [](Bytes& img) -> uint64_t {
        return 16 + 24 * uint64_t(1 - headerOf(img).currentRoot);
    };
    return {
        {"truncated to 10 bytes", [](Bytes& img) { img.resize(10); }, tooShort},
        {"truncated to 75 bytes", [](Bytes& img) { img.resize(75); }, tooShort},
        {"truncated to 4096 bytes", [](Bytes& img) { img.resize(4096); }, sizeDiffers},
        {"truncated to half", [](Bytes& img) { img.resize(img.size() / 2); }, sizeDiffers},
        {"a text file", [](Bytes& img) { img = textFile(3000, 7); }, notOurs},
        {"a file of 0x41", [](Bytes& img) { img.assign(8192, 0x41); }, notOurs},
        {"a PNG header",
         [](Bytes& img) {
             static const uint8_t png[] = {0x89, 'P',  'N',  'G',  '\r', '\n', 0x1A, '\n',
                                           0,    0,    0,    13,   'I',  'H',  'D',  'R',
                                           0,    0,    1,    0,    0,    0,    1,    0,
                                           8,    6,    0,    0,    0};
             img.assign(2048, 0);
             std::memcpy(img.data(), png, sizeof png);
         },
         notOurs},
        {"a text file with zero where `initialized` is",
         [](Bytes& img) {
             img = textFile(5000, 11);
             setWord(img, 12, 0);
         },
         notOurs},
        {"initialized 0 with another format version",
         header([](dbFileHeader& h) {
             h.initialized = 0;
             h.majorVersion = 3;
             h.minorVersion = 1;
         }),
         notOurs},
        {"initialized 2", header([](dbFileHeader& h) { h.initialized = 2; }), notOurs},
        {"currentRoot 2", header([](dbFileHeader& h) { h.currentRoot = 2; }),
         "Database file was corrupted: invalid root index"},
        {"currentRoot -1", header([](dbFileHeader& h) { h.currentRoot = -1; }),
         "Database file was corrupted: invalid root index"},
        {"header size twice the file, clean",
         header([](dbFileHeader& h) { h.fileSize *= 2; }), sizeDiffers},
        {"header size half the file, clean",
         header([](dbFileHeader& h) { h.fileSize /= 2; }), sizeDiffers},
        // A dirty file whose header alone names a larger size opens (a power loss can lose the
        // growth of the file; crash_test.cpp covers it); one cut inside its committed state not.
        {"dirty, cut short inside the committed state",
         [=](Bytes& img) {
             header([](dbFileHeader& h) { h.dirty = 1; })(img);
             img.resize(img.size() / 2);
         },
         "Database file was corrupted: file is shorter than its header says"},
        {"committed indexOffset beyond the file",
         [=](Bytes& img) { setWord(img, committedRoot(img), uint32_t(img.size()) + 4096); },
         badIndex},
        {"committed indexOffset near the end (array runs past it)",
         [=](Bytes& img) { setWord(img, committedRoot(img), uint32_t(img.size()) - 4096); },
         badIndex},
        {"working indexOffset beyond the file",
         [=](Bytes& img) { setWord(img, workingRoot(img), uint32_t(img.size()) + 4096); },
         badIndex},
        {"committed indexUsed above capacity",
         [=](Bytes& img) { setWord(img, committedRoot(img) + 16, 65537); }, badIndex},
        {"working indexUsed above capacity",
         [=](Bytes& img) { setWord(img, workingRoot(img) + 16, 65537); }, badIndex},
        {"free list head beyond the used ids",
         [=](Bytes& img) { setWord(img, committedRoot(img) + 20, 9000); }, badIndex},
        {"null entry not free",
         [](Bytes& img) { setWord(img, entryPos(img, 0), 4096); }, badIndex},
        {"bitmap page entry not page aligned",
         [](Bytes& img) { setWord(img, entryPos(img, 2), word(img, entryPos(img, 2)) + 16); },
         badBitmap},
        {"bitmap page entry beyond the file",
         [](Bytes& img) { setWord(img, entryPos(img, 3), uint32_t(img.size()) + kindPage); },
         badBitmap},
        {"bitmap page entry beyond the file, working array",
         [](Bytes& img) {
             setWord(img, entryPos(img, 3, false), uint32_t(img.size()) + kindPage);
         },
         badIndex},
        {"first bitmap page missing",
         [](Bytes& img) { setWord(img, entryPos(img, 2), freeIdMark); }, badBitmap},
        {"bitmap page after a missing one",
         [](Bytes& img) { setWord(img, entryPos(img, 5), 4096 * 200 + kindPage); }, badBitmap},
        {"Metatable entry outside the file",
         [](Bytes& img) { setWord(img, entryPos(img, metatableId), uint32_t(img.size()) + 64); },
         "Database file was corrupted: invalid metatable"},
        {"Metatable record running past the end",
         [](Bytes& img) { setWord(img, word(img, entryPos(img, metatableId)), 0x7FFFFFF0u); },
         "Database file was corrupted: invalid metatable"},
        {"Metatable entry free",
         [](Bytes& img) { setWord(img, entryPos(img, metatableId), freeIdMark); },
         "Database file was corrupted: invalid metatable"},
        {"dirty, shadow array on the committed array",
         [=](Bytes& img) {
             dbFileHeader h = headerOf(img);
             h.dirty = 1;
             h.roots[h.currentRoot].shadowOffset = h.roots[h.currentRoot].indexOffset + 4096;
             setHeader(img, h);
         },
         "Database file was corrupted: invalid shadow index"},
        {"dirty, shadow array beyond the file",
         [=](Bytes& img) {
             dbFileHeader h = headerOf(img);
             h.dirty = 1;
             h.roots[h.currentRoot].shadowOffset = h.fileSize;
             setHeader(img, h);
         },
         "Database file was corrupted: invalid shadow index"},
    };
}

// Every damage: open refuses with a message, the process goes on, the file keeps every byte;
// of a file as this version closes it (sealed) and as earlier versions did (no seal).
TEST_F(DatabaseFileTest, DamagedFilesAreRefusedAndLeftUntouched) {
    makeValidFile("valid.zek");
    const Bytes sealed = readFile(path("valid.zek"));
    ASSERT_EQ(sealed.size(), 1048576u);
    ASSERT_TRUE(closeSealHolds(sealed.data(), sealed.size()));
    Bytes unsealed = sealed;
    clearCloseSeal(unsealed.data());
    int n = 0;
    for (const Damage& d : damages()) {
        for (const Bytes* valid : {&sealed, static_cast<const Bytes*>(&unsealed)}) {
            SCOPED_TRACE(std::string(d.what) + (valid == &sealed ? ", sealed" : ", no seal"));
            Bytes damaged = *valid;
            d.apply(damaged);
            std::string file = "damaged" + std::to_string(n++) + ".zek";
            writeFile(path(file), damaged);

            auto db = makeDatabase();
            std::string printed;
            EXPECT_FALSE(openCapturing(*db, file, printed));
            EXPECT_FALSE(db->isOpen());
            EXPECT_NE(printed.find(d.message), std::string::npos) << "printed: " << printed;
            db->close();  // harmless after a failed open

            Bytes after = readFile(path(file));
            EXPECT_EQ(after.size(), damaged.size());
            EXPECT_EQ(firstDifference(after, damaged), -1);
            EXPECT_TRUE(leftoverObjects().empty());
        }
    }
}

// A file the creating process left dirty, or one never initialized, cannot be opened read-only
// (neither repair nor layout may write); a missing file is not created.
TEST_F(DatabaseFileTest, ReadOnlyOpenRefusesDirtyAndUninitializedFiles) {
    const std::string dbName = name;
    const std::string crashFile = path("crashed.zek");
    ASSERT_EQ(runChild([&] {
                  dbDatabase db(dbDatabase::dbAllAccess, 1048576, 4194304, 65536, 1);
                  if (!db.open(dbName.c_str(), crashFile.c_str())) return 2;
                  db.beginTransaction(dbDatabase::dbExclusiveLock);
                  db.allocateRecord(100);
                  db.commit();
                  _exit(0);  // ends as a crash would, without close: the file stays dirty
              }),
              0);
    Bytes cutShort = makeFreshImage(1);
    setWord(cutShort, 12, 0);  // initialized 0, our version numbers
    writeFile(path("cutshort.zek"), cutShort);
    writeFile(path("empty.zek"), Bytes());

    struct Case {
        const char* file;
        const char* message;
    };
    const Case cases[] = {
        {"crashed.zek", "Can not open dirty file in read only moode"},
        {"cutshort.zek", "Can not open uninitialized file in read only mode"},
        {"empty.zek", "Can not open uninitialized file in read only mode"},
    };
    for (auto access : {dbDatabase::dbReadOnly, dbDatabase::dbConcurrentRead}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.file) + " access " + std::to_string(access));
            Bytes before = readFile(path(c.file));
            auto db = makeDatabase(access);
            std::string printed;
            EXPECT_FALSE(openCapturing(*db, c.file, printed));
            EXPECT_NE(printed.find(c.message), std::string::npos) << "printed: " << printed;
            Bytes after = readFile(path(c.file));
            EXPECT_EQ(after.size(), before.size());
            EXPECT_EQ(firstDifference(after, before), -1);
            EXPECT_TRUE(leftoverObjects().empty());
        }
        auto db = makeDatabase(access);
        std::string printed;
        EXPECT_FALSE(openCapturing(*db, "missing.zek", printed));
        EXPECT_FALSE(fs::exists(path("missing.zek")));
    }
    // A writable open repairs the crashed file.
    auto db = makeDatabase();
    ASSERT_TRUE(db->open(name.c_str(), crashFile.c_str()));
    db->close();
    EXPECT_EQ(headerOf(readFile(crashFile)).dirty, 0);
}

// A file that cannot be opened for writing (in a folder that does not exist, or a folder
// itself) is refused with the open error; nothing is created and nothing is left behind.
TEST_F(DatabaseFileTest, FileThatCannotBeOpenedIsRefused) {
    fs::create_directory(path("folder.zek"));
    for (const char* file : {"missing/db.zek", "folder.zek"}) {
        SCOPED_TRACE(file);
        auto db = makeDatabase();
        std::string printed;
        EXPECT_FALSE(openCapturing(*db, file, printed));
        EXPECT_EQ(printed, "Failed to create database file\n");
        EXPECT_FALSE(db->isOpen());
        EXPECT_TRUE(leftoverObjects().empty());
    }
    EXPECT_FALSE(fs::exists(path("missing")));
    EXPECT_TRUE(fs::is_directory(path("folder.zek")));
}

// ---------------------------------------------------------------------------------------------
// Read-only mode

// Every way of changing the file fails with class 12 before a byte is written, also when
// another handle has already made the file dirty (the check must not rest on the header).
TEST_F(DatabaseFileTest, ReadOnlyModificationRaisesClass12BeforeWriting) {
    std::vector<oid_t> ids = makeValidFile("db.zek");
    const Bytes before = readFile(path("db.zek"));
    using Change = std::function<void(dbDatabase&)>;
    struct Case {
        const char* what;
        Change change;
    };
    const oid_t rec = ids[1];
    const Case cases[] = {
        {"allocateRecord", [](dbDatabase& db) { db.allocateRecord(50); }},
        {"allocateId", [](dbDatabase& db) { db.allocateId(); }},
        {"allocateObject", [](dbDatabase& db) { db.allocateObject(kindTtreeNode); }},
        {"allocateSpace", [](dbDatabase& db) { db.allocateSpace(4096); }},
        {"put", [rec](dbDatabase& db) { db.put(rec); }},
        {"putRow", [rec](dbDatabase& db) { db.putRow(rec, 900); }},
        {"freeRecord", [rec](dbDatabase& db) { db.freeRecord(rec); }},
        {"deallocate", [rec](dbDatabase& db) { db.deallocate(db.getPos(rec), 300); }},
    };
    auto tryAll = [&](dbDatabase& db) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            db.beginTransaction(dbDatabase::dbSharedLock);
            testing::internal::CaptureStderr();
            int errorClass = -1;
            try {
                c.change(db);
            } catch (const dbException& e) {
                errorClass = e.getErrCode();
            }
            std::string printed = testing::internal::GetCapturedStderr();
            EXPECT_EQ(errorClass, int(dbDatabaseReadOnly));
            EXPECT_EQ(printed, "Attempt to modify readonly database");
            db.rollback();
        }
    };

    for (auto access : {dbDatabase::dbReadOnly, dbDatabase::dbConcurrentRead}) {
        SCOPED_TRACE("access " + std::to_string(access));
        auto db = makeDatabase(access);
        ASSERT_TRUE(db->open(name.c_str(), path("db.zek").c_str()));
        tryAll(*db);
        db->close();
        Bytes after = readFile(path("db.zek"));
        EXPECT_EQ(after.size(), before.size());
        EXPECT_EQ(firstDifference(after, before), -1);
    }

    // A writer commits and stays open, so the header says dirty while the reader tries.
    auto writer = makeDatabase();
    ASSERT_TRUE(writer->open(name.c_str(), path("db.zek").c_str()));
    writer->beginTransaction(dbDatabase::dbExclusiveLock);
    writer->allocateRecord(64);
    writer->commit();
    ASSERT_EQ(writer->getHeader()->dirty, 1);
    const Bytes dirtyBefore = readFile(path("db.zek"));
    auto reader = makeDatabase(dbDatabase::dbReadOnly);
    ASSERT_TRUE(reader->open(name.c_str(), path("db.zek").c_str()));
    tryAll(*reader);
    reader->close();
    Bytes after = readFile(path("db.zek"));
    EXPECT_EQ(firstDifference(after, dirtyBefore), -1);
    writer->close();
}

// ---------------------------------------------------------------------------------------------
// Close

// A handle that closes while another one has released its lock with changes still pending
// must leave the file dirty: those changes are in the file but not committed. The pending
// handle is one that opened an existing file, or the one that has just created the file.
TEST_F(DatabaseFileTest, CloseKeepsFileDirtyWhileAnotherHandleHasPendingChanges) {
    makeValidFile("existing.zek");
    for (const char* file : {"existing.zek", "created.zek"}) {
        SCOPED_TRACE(file);
        auto pending = makeDatabase();
        auto other = makeDatabase();
        ASSERT_TRUE(pending->open(name.c_str(), path(file).c_str()));
        ASSERT_TRUE(other->open(name.c_str(), path(file).c_str()));
        pending->beginTransaction(dbDatabase::dbExclusiveLock);
        oid_t oid = pending->allocateRecord(200);
        pending->precommit();  // lock released, changes kept for a later commit
        other->beginTransaction(dbDatabase::dbSharedLock);  // maps the file
        other->commit();
        other->close();
        EXPECT_EQ(headerOf(readFile(path(file))).dirty, 1);
        pending->close();  // commits them
        Bytes img = readFile(path(file));
        EXPECT_EQ(headerOf(img).dirty, 0);
        EXPECT_EQ(word(img, entryPos(img, oid)) & liveRecordMask, 0u);
        dbCheckReport report = dbCheckImage(img.data(), img.size());
        EXPECT_TRUE(report.ok) << (report.problems.empty() ? "" : report.problems[0]);
    }
}

// ---------------------------------------------------------------------------------------------
// The close seal

namespace {

// A clean file of 40,000 small records committed in one transaction, so that the committed ids
// (48,194) far outnumber the ids the seal covers (8,194). Returns the ids.
std::vector<oid_t> makeLargeFile(const std::string& file, const std::string& dbName) {
    std::vector<oid_t> ids;
    auto db = makeDatabase();
    EXPECT_TRUE(db->open(dbName.c_str(), file.c_str()));
    db->beginTransaction(dbDatabase::dbExclusiveLock);
    for (uint32_t i = 0; i < 40000; i++) {
        oid_t oid = db->allocateRecord(32);
        std::memcpy(db->getRecord(oid) + sizeof(dbRecordHeader), &i, sizeof i);
        ids.push_back(oid);
    }
    db->commit();
    db->close();
    return ids;
}

uint32_t committedUsed(const Bytes& image) {
    dbFileHeader h = headerOf(image);
    return h.roots[h.currentRoot].indexUsed;
}

}  // namespace

// After a normal close an open compares only the sealed ids of the two index arrays; a clean
// file without a seal (as earlier versions close it) is compared whole, and its close seals it
// without changing anything else. Damage in the working array past the sealed ids shows what
// is read: the sealed open does not see it, the open of the same file without a seal refuses
// it and leaves it byte for byte, and the open of the same file dirty repairs it from the
// committed array.
TEST_F(DatabaseFileTest, OpenAfterANormalCloseComparesOnlyTheSealedIds) {
    const std::vector<oid_t> ids = makeLargeFile(path("db.zek"), name);
    const Bytes sealed = readFile(path("db.zek"));
    ASSERT_TRUE(closeSealHolds(sealed.data(), sealed.size()));
    const uint32_t used = committedUsed(sealed);
    ASSERT_EQ(used, firstUserId + 40000);
    Bytes unsealed = sealed;
    clearCloseSeal(unsealed.data());
    const oid_t deep = ids[30000];
    Bytes damaged = sealed;  // the working entry of a record names another record's place
    setWord(damaged, entryPos(damaged, deep, false), word(damaged, entryPos(damaged, ids[5])));
    Bytes damagedUnsealed = damaged;
    clearCloseSeal(damagedUnsealed.data());
    Bytes damagedDirty = damaged;
    setWord(damagedDirty, 8, 1);

    struct Case {
        const char* what;
        const Bytes& image;
        bool opens;
        uint32_t compared;    // entries of each array compared by the open
        bool identicalAfter;  // the file after open and close equals `sealed`
    };
    const Case cases[] = {
        {"sealed", sealed, true, closeSealIds, true},
        {"no seal", unsealed, true, used, true},
        {"sealed, working array damaged past the sealed ids", damaged, true, closeSealIds, false},
        {"no seal, working array damaged", damagedUnsealed, false, 0, false},
        {"dirty, working array damaged", damagedDirty, true, 0, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = "case" + std::to_string(n++) + ".zek";
        writeFile(path(file), c.image);
        auto db = makeDatabase();
        std::string printed;
        ASSERT_EQ(openCapturing(*db, file, printed), c.opens) << printed;
        Bytes after = readFile(path(file));
        if (!c.opens) {
            EXPECT_NE(printed.find(badIndex), std::string::npos) << printed;
            EXPECT_EQ(firstDifference(after, c.image), -1);
            continue;
        }
        EXPECT_EQ(db->getOpenComparedEntries(), c.compared);
        if (c.identicalAfter) {
            db->beginTransaction(dbDatabase::dbSharedLock);
            uint32_t value = 0;
            std::memcpy(&value, db->getRecord(deep) + sizeof(dbRecordHeader), sizeof value);
            EXPECT_EQ(value, 30000u);
            db->commit();
        }
        db->close();
        after = readFile(path(file));
        if (c.identicalAfter) {
            EXPECT_EQ(firstDifference(after, sealed), -1);
        } else {
            EXPECT_EQ(firstDifference(after, c.image), -1);  // nothing changed, nothing written
        }
    }
}

// A seal that does not hold is no seal: its mark, the ids it covers, its sum or a header word
// changed since the close, or a dirty file whose seal an earlier version kept while it changed
// the file. Each such file is compared whole (a dirty one is
// repaired whole), refused when its working array differs, and sealed anew by its close.
TEST_F(DatabaseFileTest, ASealThatDoesNotHoldIsNotTrusted) {
    const std::vector<oid_t> ids = makeLargeFile(path("db.zek"), name);
    const Bytes sealed = readFile(path("db.zek"));
    const uint32_t used = committedUsed(sealed);
    auto flip = [](uint64_t pos) {
        return [pos](Bytes& img) { setWord(img, pos, word(img, pos) ^ 0x10u); };
    };
    struct Case {
        const char* what;
        std::function<void(Bytes&)> change;
        uint32_t compared;
    };
    const Case cases[] = {
        {"mark", flip(closeSealPos), used},
        {"ids covered", flip(closeSealPos + 4), used},
        {"sum", flip(closeSealPos + 8), used},
        {"usedSize in the header", flip(72), used},
        {"dirty, seal kept", [](Bytes& img) { setWord(img, 8, 1); }, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes changed = sealed;
        c.change(changed);
        ASSERT_FALSE(closeSealHolds(changed.data(), changed.size()));
        for (bool damageWorking : {false, true}) {
            SCOPED_TRACE(damageWorking ? "working array damaged" : "arrays equal");
            Bytes image = changed;
            if (damageWorking) {
                setWord(image, entryPos(image, ids[30000], false),
                        word(image, entryPos(image, ids[5])));
            }
            const std::string file = "case" + std::to_string(n++) + ".zek";
            writeFile(path(file), image);
            auto db = makeDatabase();
            std::string printed;
            const bool refused = damageWorking && c.compared != 0;
            ASSERT_EQ(openCapturing(*db, file, printed), !refused) << printed;
            if (refused) {
                EXPECT_NE(printed.find(badIndex), std::string::npos) << printed;
                EXPECT_EQ(firstDifference(readFile(path(file)), image), -1);
                continue;
            }
            EXPECT_EQ(db->getOpenComparedEntries(), c.compared);
            db->close();
            Bytes after = readFile(path(file));
            EXPECT_TRUE(closeSealHolds(after.data(), after.size()));
            dbCheckReport report = dbCheckImage(after.data(), after.size());
            EXPECT_TRUE(report.ok) << (report.problems.empty() ? "" : report.problems[0]);
        }
    }
}

namespace {
// The flush hook of a child that kills itself at its killAt-th flush hook call.
int flushCalls = 0;
int killAt = 0;
void killAtFlush(dbMappedFile&, int) {
    if (++flushCalls == killAt) kill(getpid(), SIGKILL);
}
}  // namespace

// A writer killed at each point of its close (before and after each of its flushes, the
// commit of its last transaction that close makes included), and of the close that seals a
// clean file of an earlier version: the file is left dirty (repaired whole at the next open),
// or as it was (compared whole), or sealed over two equal arrays and a state the whole check
// accepts; and it opens.
TEST_F(DatabaseFileTest, CrashDuringCloseNeverLeavesAFalseSeal) {
    makeValidFile("base.zek");
    Bytes unsealed = readFile(path("base.zek"));
    clearCloseSeal(unsealed.data());
    const std::string dbName = name;
    for (bool closeCommits : {true, false}) {
        SCOPED_TRACE(closeCommits ? "close commits the last transaction" : "close seals");
        int unsealedFiles = 0, sealedFiles = 0;
        for (int k = 1;; k++) {
            SCOPED_TRACE("killed at flush hook call " + std::to_string(k));
            const std::string file = path("close.zek");
            writeFile(file, unsealed);
            int rc = runChild(
                [&] {
                    dbDatabase db(dbDatabase::dbAllAccess, 1048576, 4194304, 65536, 1);
                    if (!db.open(dbName.c_str(), file.c_str())) return 2;
                    if (closeCommits) {
                        db.beginTransaction(dbDatabase::dbExclusiveLock);
                        oid_t oid = db.allocateRecord(64);
                        std::strcpy(db.getRecord(oid) + sizeof(dbRecordHeader), "last");
                    }
                    flushCalls = 0;
                    killAt = k;
                    dbMappedFile::flushHook = &killAtFlush;
                    db.close();
                    return 0;
                },
                60, true);
            if (rc == 0) break;  // past the last flush of the close
            ASSERT_EQ(rc, -SIGKILL);
            Bytes crashed = readFile(file);
            dbFileHeader h = headerOf(crashed);
            if (closeSealHolds(crashed.data(), crashed.size())) {
                sealedFiles++;
                const dbIndexRoot& c = h.roots[h.currentRoot];
                const dbIndexRoot& w = h.roots[1 - h.currentRoot];
                EXPECT_EQ(c.indexUsed, w.indexUsed);
                EXPECT_EQ(std::memcmp(crashed.data() + c.indexOffset,
                                      crashed.data() + w.indexOffset, size_t(c.indexUsed) * 4),
                          0);
                for (int root : {0, 1}) {
                    dbCheckReport r = dbCheckImage(crashed.data(), crashed.size(), root);
                    EXPECT_TRUE(r.ok) << (r.problems.empty() ? "" : r.problems[0]);
                }
            } else if (closeCommits) {
                EXPECT_EQ(h.dirty, 1);
                unsealedFiles++;
            } else {
                EXPECT_EQ(firstDifference(crashed, unsealed), -1);  // as it was
                unsealedFiles++;
            }
            auto db = makeDatabase();
            ASSERT_TRUE(db->open(name.c_str(), file.c_str()));
            db->close();
            Bytes reopened = readFile(file);
            EXPECT_TRUE(closeSealHolds(reopened.data(), reopened.size()));
            EXPECT_TRUE(dbCheckImage(reopened.data(), reopened.size()).ok);
        }
        EXPECT_GT(unsealedFiles, 0);
        EXPECT_GT(sealedFiles, 0);
    }
}

// ---------------------------------------------------------------------------------------------
// Error reporting, exceptions, list nodes

TEST(DatabaseErrorReporting, PrintsAndThrowsPerClass) {
    struct Case {
        int errorClass;
        const char* message;
        int argument;
        std::string printed;
        bool throws;
    };
    const std::string noSpace = std::strerror(ENOSPC);
    const Case cases[] = {
        {dbQueryError, "Unexpected token", 17, "Unexpected token in position 17\n", false},
        {dbArithmeticError, "Division by zero", 0, "Division by zero\n", true},
        {dbIndexOutOfRangeError, nullptr, 42, "Index 42 is out of range\n", true},
        {dbDatabaseOpenError, "Failed to open", 0, "Failed to open\n", false},
        {dbFileError, "Failed to extend file", ENOSPC, "Failed to extend file: " + noSpace + "\n",
         true},
        {dbOutOfMemoryError, nullptr, 4096, "Not enough memory: failed to allocate 4096 bytes\n",
         true},
        {dbDeadlock, nullptr, 0, "Deadlock is caused by upgrading shared locks to exclusive",
         true},
        {dbNullReferenceError, nullptr, 0, "Null object reference is accessed\n", true},
        {dbLockRevoked, nullptr, 0, "Lock is revoked by some other client", true},
        {dbFileLimitExceeded, "ignored", 1, "", false},
        {dbInconsistentInverseReference, "Inverse reference broken", 0,
         "Inverse reference broken\n", false},
        {dbDatabaseReadOnly, "Attempt to modify readonly database", 0,
         "Attempt to modify readonly database", true},
        {13, "unknown", 5, "", false},
        {-1, "unknown", 5, "", false},
    };
    dbDatabase db;
    for (const Case& c : cases) {
        SCOPED_TRACE("class " + std::to_string(c.errorClass));
        testing::internal::CaptureStderr();
        bool thrown = false;
        try {
            db.reportError(c.errorClass, c.message, c.argument);
        } catch (const dbException& e) {
            thrown = true;
            EXPECT_EQ(e.getErrCode(), c.errorClass);
            EXPECT_EQ(e.getArg(), c.argument);
            if (c.message == nullptr) {
                EXPECT_EQ(e.getMsg(), nullptr);
            } else {
                EXPECT_STREQ(e.getMsg(), c.message);
                EXPECT_NE(e.getMsg(), c.message);  // the exception owns a copy
            }
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.printed);
        EXPECT_EQ(thrown, c.throws);
    }
}

TEST(DatabaseErrorReporting, ExceptionCopiesOwnTheirMessage) {
    char text[] = "Failed to flush";
    auto original = std::make_unique<dbException>(dbFileError, text, 5);
    text[0] = 'X';  // the exception took its own copy
    dbException copy(*original);
    dbException assigned(dbQueryError);
    assigned = *original;
    EXPECT_NE(copy.getMsg(), original->getMsg());
    EXPECT_NE(assigned.getMsg(), original->getMsg());
    original.reset();  // the copies outlive the original
    EXPECT_STREQ(copy.getMsg(), "Failed to flush");
    EXPECT_STREQ(assigned.getMsg(), "Failed to flush");
    EXPECT_EQ(copy.getErrCode(), dbFileError);
    EXPECT_EQ(assigned.getArg(), 5);
    assigned = assigned;  // self-assignment keeps the message
    EXPECT_STREQ(assigned.getMsg(), "Failed to flush");

    dbException none(dbDeadlock);
    dbException noneCopy(none);
    EXPECT_EQ(noneCopy.getMsg(), nullptr);
    copy = none;
    EXPECT_EQ(copy.getMsg(), nullptr);
    EXPECT_EQ(copy.getErrCode(), dbDeadlock);
}

TEST(DatabaseErrorReporting, ListNodeLinksAndUnlinks) {
    dbL2List head, a, b;
    EXPECT_EQ(a.next, &a);
    EXPECT_EQ(a.prev, &a);
    EXPECT_TRUE(head.isEmpty());
    head.link(&a);
    head.link(&b);  // b goes right after the head
    EXPECT_EQ(head.next, &b);
    EXPECT_EQ(b.next, &a);
    EXPECT_EQ(a.next, &head);
    EXPECT_EQ(head.prev, &a);
    b.unlink();
    b.unlink();  // a second unlink is harmless
    EXPECT_EQ(b.next, &b);
    EXPECT_EQ(b.prev, &b);
    EXPECT_EQ(head.next, &a);
    EXPECT_EQ(a.prev, &head);
    a.unlink();
    EXPECT_TRUE(head.isEmpty());
    EXPECT_EQ(head.prev, &head);
}

}  // namespace
