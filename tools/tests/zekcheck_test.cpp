// Tests of zekcheck, the database check tool (tools layer): the tool is run as a program on
// files in a folder of the test's own, and its exit status and report are read back. A file
// is sound (0) or not (1) as its committed state is; a dirty file is normal and is checked as
// the next open will repair it; a file whose table indexes do not lead to its rows is not; the
// tool never writes the file and never joins the shared objects of a database that a process has
// open.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "../../model/tests/wrongindex.h"
#include "database.h"
#include "fileformat.h"
#include "model.h"
#include "monitor.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct ToolRun {
    int status = -1;  // exit status; -1 when the tool did not end normally
    std::string out;
};

// Runs zekcheck with the arguments under a deadline (timeout ends a tool that waits).
ToolRun zekcheck(const std::string& args) {
    ToolRun r;
    std::string command = "timeout 20 " + std::string(KORVEL_ZEKCHECK) + " " + args + " 2>&1";
    std::fflush(nullptr);
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return r;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    int status = pclose(p);
    if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
    return r;
}

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

class ZekcheckTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/korvel-zekcheck-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = std::filesystem::canonical(pattern).string();
        name = "zekcheck" + std::to_string(getpid());
    }
    void TearDown() override {
        dbSharedObjects::removeObjectsOfFilesIn(folder);
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    std::string path(const std::string& file) const { return folder + "/" + file; }

    // Opens the file with the shop's tables bound and the program's settings.
    bool open(dbDatabase& db, const std::string& file) {
        return db.open(name.c_str(), path(file).c_str(), dbDatabase::waitForever, 0);
    }

    // Commits two units, then inserts a third in a transaction that never ends: the append
    // links the new row to the committed last row in place.
    void unitsWithAnAppendUnderWay(dbDatabase& db) {
        Unit u;
        u.name = const_cast<char*>("公斤");
        insert(u);
        insert(u);
        db.commit();
        u.name = const_cast<char*>("盒");
        insert(u);
    }

    std::string folder;
    std::string name;
};

TEST_F(ZekcheckTest, ReportsTheHeaderDirtinessAndTheVerdict) {
    // A file a process left as the program does at exit: units committed, no close.
    const std::string left = path("left.zek");
    std::fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dbDatabase db(dbDatabase::dbAllAccess, 1048576, 4194304, 65536, 1);
        if (!db.open(name.c_str(), left.c_str(), dbDatabase::waitForever, 0)) _exit(2);
        Unit u;
        u.name = const_cast<char*>("瓶");
        insert(u);
        db.commit();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // A file whose writer was killed while its append was under way.
    const std::string killed = path("killed.zek");
    pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dbDatabase db(dbDatabase::dbAllAccess, 1048576, 4194304, 65536, 1);
        if (!db.open(name.c_str(), killed.c_str(), dbDatabase::waitForever, 0)) _exit(2);
        unitsWithAnAppendUnderWay(db);
        raise(SIGKILL);
    }
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    // The same file with the Metatable's id marked free in the committed object index: its
    // space is still marked in use, by nothing.
    Bytes damaged = readFile(left);
    ASSERT_GE(damaged.size(), sizeof(dbFormat::dbFileHeader));
    dbFormat::dbFileHeader h;
    std::memcpy(&h, damaged.data(), sizeof h);
    const uint32_t freeMark = dbFormat::freeIdMark;
    std::memcpy(damaged.data() + h.roots[h.currentRoot].indexOffset + 4 * dbFormat::metatableId,
                &freeMark, 4);
    writeFile(path("damaged.zek"), damaged);
    writeFile(path("short.zek"), Bytes(damaged.begin(), damaged.begin() + 40));

    struct Case {
        const char* file;
        int status;
        const char* says;  // a line of the report
    };
    const Case cases[] = {
        {"left.zek", 0,
         "dirty: yes (the program was stopped, or is running, without closing the database; the next"
         " open checks and repairs it)"},
        {"killed.zek", 0, "checked as the next open repairs it"},
        {"damaged.zek", 1, "NOT consistent"},
        {"short.zek", 1, "header: missing"},
        {"missing.zek", 2, "cannot open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Bytes before = readFile(path(c.file));
        ToolRun r = zekcheck(path(c.file));
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("\nconsistent\n") != std::string::npos, c.status == 0) << r.out;
        EXPECT_TRUE(readFile(path(c.file)) == before) << "the tool changed the file";
    }

    // Every stored table is listed with the rows of the committed state: the two committed
    // units of the killed writer, not the one it was appending.
    const std::string killedReport = zekcheck(killed).out;
    EXPECT_NE(killedReport.find("tables: 43\n"), std::string::npos) << killedReport;
    char unitLine[80];
    std::snprintf(unitLine, sizeof unitLine, "  %-24s %10u %s\n", "Unit", 2u, "rows");
    EXPECT_NE(killedReport.find(unitLine), std::string::npos) << killedReport;

    // --create lays out a new, clean file, and never over an existing one.
    ToolRun created = zekcheck("--create " + path("new.zek"));
    EXPECT_EQ(created.status, 0) << created.out;
    EXPECT_NE(created.out.find("dirty: no"), std::string::npos) << created.out;
    EXPECT_NE(created.out.find("seal: holds"), std::string::npos) << created.out;
    EXPECT_EQ(zekcheck("--create " + path("new.zek")).status, 2);
}

// A shop file whose index was put wrong through the engine's own index calls is not consistent
// (1), with a line that names the table, the index and the row; the file before the damage is
// consistent.
TEST_F(ZekcheckTest, AWrongIndexIsReportedWithItsTableIndexAndRow) {
    for (const wrongIndex::Case& c : wrongIndex::cases()) {
        SCOPED_TRACE(c.name);
        const std::string file = std::string(c.name) + ".zek";
        std::string line;
        {
            dbDatabase db(dbDatabase::dbAllAccess, 1048576, 4194304, 65536, 1);
            ASSERT_TRUE(open(db, file));
            const wrongIndex::ShopRows rows = wrongIndex::insertShopRows();
            db.commit();
            db.close();
            ToolRun sound = zekcheck(path(file));
            ASSERT_EQ(sound.status, 0) << sound.out;
            ASSERT_TRUE(open(db, file));
            db.beginTransaction(dbDatabase::dbExclusiveLock);
            line = c.damage(db, rows);
            db.commit();
            db.close();
        }
        ToolRun r = zekcheck(path(file));
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find("  " + line + "\n"), std::string::npos) << line << "\n" << r.out;
        EXPECT_NE(r.out.find("NOT consistent"), std::string::npos) << r.out;
    }
}

// The file of a running program, in the middle of a transaction: the tool neither waits for
// the lock the program holds nor counts as a user, and finds the committed state sound.
TEST_F(ZekcheckTest, LooksAtARunningProgramsFileWithoutJoiningIt) {
    dbDatabase db(dbDatabase::dbAllAccess, 1048576, 4194304, 65536, 1);
    ASSERT_TRUE(open(db, "Korvel.zek"));
    unitsWithAnAppendUnderWay(db);
    const dbMonitor* m = db.getMonitor();
    ASSERT_EQ(m->nWriters, 1);

    ToolRun r = zekcheck(path("Korvel.zek"));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("dirty: yes"), std::string::npos) << r.out;
    EXPECT_EQ(m->users, 1);
    EXPECT_EQ(m->nWriters, 1);
    EXPECT_EQ(m->nReaders, 0);
    db.rollback();
    db.close();
}

}  // namespace
