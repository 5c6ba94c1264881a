// The benchmark and tool commands the README gives, each run once as a user runs it from a
// terminal, at its smallest size, in a folder of the test's own (bench layer). The figures
// are not judged (speed is measured, never asserted): a command passes when it runs whole,
// ends with status 0 and prints what it exists to print. They are run without a display and
// without a chosen Qt platform, as from a plain terminal or a CI shell: a program that needs
// an application object must make one on the offscreen platform itself.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct CommandRun {
    int status = -1;  // exit status; -1 when the program did not end normally
    std::string out;  // standard output and error together
};

std::ostream& operator<<(std::ostream& s, const CommandRun& r) {
    return s << "exit status " << r.status << ", output:\n" << r.out;
}

// Runs program with args with no display and no Qt platform in its environment; a program
// that hangs is ended by the deadline, long after any of these should have finished.
CommandRun run(const std::string& program, const std::string& args) {
    const std::string command =
        "env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY timeout 240 " + program + " " + args +
        " 2>&1";
    std::fflush(nullptr);
    CommandRun r;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return r;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        r.out.append(buffer.data(), n);
    const int status = pclose(pipe);
    if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
    return r;
}

bool says(const CommandRun& r, const std::string& text) {
    return r.out.find(text) != std::string::npos;
}

class ReadmeCommands : public testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/korvel-readme-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = std::filesystem::canonical(pattern).string();
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    // What the programs left in the folder besides the files the test made itself.
    bool folderEmpty() const { return std::filesystem::is_empty(folder); }
    // A small sample shop made by korvel-sample (and checked by it) at path.
    void makeSampleShop(const std::string& path) {
        const CommandRun made = run(KORVEL_SAMPLE, "--size small --check " + path);
        ASSERT_EQ(made.status, 0) << made;
    }

    std::string folder;
};

// The README's benchmark, whole: every workload on every store, the report window's reports
// (7, 8) and the back office with its purge included.
TEST_F(ReadmeCommands, ShopBenchRunsEveryWorkloadOnEveryStore) {
    const CommandRun r = run(KORVEL_SHOP_BENCH, "--size small --runs 1 --dir " + folder);
    EXPECT_EQ(r.status, 0) << r;
    for (const char* figure :
         {"1 barcode", "2 sale saved", "3 the same, 100 a commit", "4 a day's sales summed",
          "5 a year's lines by product", "6 open + first lookup", "7 a month's sale detail",
          "8 a year's sales by product", "back office on the engine's shop",
          "back office: purge of the sales", "whole run"})
        EXPECT_TRUE(says(r, figure)) << "no line with \"" << figure << "\"; " << r;
    EXPECT_FALSE(says(r, "ERROR")) << r;
    // Without --keep the databases go at the end.
    EXPECT_TRUE(folderEmpty());
}

TEST_F(ReadmeCommands, IndexBenchAtItsSmallestSize) {
    const CommandRun r = run(KORVEL_INDEX_BENCH, "--max-keys 10000 --dir " + folder);
    EXPECT_EQ(r.status, 0) << r;
    EXPECT_TRUE(says(r, "T-tree index")) << r;
    EXPECT_FALSE(says(r, "100,000")) << "more sizes than --max-keys allows; " << r;
    EXPECT_TRUE(folderEmpty());
}

// The tools on the small sample shop: made and checked by korvel-sample, checked again by
// zekcheck; and zekcheck's new empty file, which it then finds sound.
TEST_F(ReadmeCommands, SampleShopAndZekcheck) {
    const std::string shop = folder + "/Korvel.zek";
    makeSampleShop(shop);
    const CommandRun checked = run(KORVEL_ZEKCHECK, shop);
    EXPECT_EQ(checked.status, 0) << checked;

    const std::string created = folder + "/new.zek";
    const CommandRun made = run(KORVEL_ZEKCHECK, "--create " + created);
    EXPECT_EQ(made.status, 0) << made;
    const CommandRun checkedNew = run(KORVEL_ZEKCHECK, created);
    EXPECT_EQ(checkedNew.status, 0) << checkedNew;
}

// The restore's check timed on the small sample shop: it finds the file sound and says so.
TEST_F(ReadmeCommands, CheckBenchOnASmallSampleShop) {
    const std::string shop = folder + "/Korvel.zek";
    makeSampleShop(shop);
    const CommandRun r = run(KORVEL_CHECK_BENCH, "--runs 1 " + shop);
    EXPECT_EQ(r.status, 0) << r;
    EXPECT_TRUE(says(r, "check: consistent, median")) << r;
    EXPECT_TRUE(says(r, "SaleOrder")) << r;
}

TEST_F(ReadmeCommands, StartupBenchOnASmallSampleShop) {
    const std::string shop = folder + "/Korvel.zek";
    makeSampleShop(shop);
    const CommandRun r = run(KORVEL_STARTUP_BENCH, "--runs 1 --dir " + folder + " " + shop);
    EXPECT_EQ(r.status, 0) << r;
    EXPECT_TRUE(says(r, "later start, file not cached")) << r;
    // Only the shop file stays: the copy it started on is removed.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                            std::filesystem::directory_iterator()),
              1)
        << r;
}

// Every sales report's year on the small sample shop comes to the exact figure to the cent.
TEST_F(ReadmeCommands, ReportTotalsOnASmallSampleShop) {
    const std::string shop = folder + "/Korvel.zek";
    makeSampleShop(shop);
    const CommandRun r = run(KORVEL_REPORT_TOTALS, "--year 2025 " + shop);
    EXPECT_EQ(r.status, 0) << r;
    EXPECT_FALSE(says(r, "sales 0,")) << "no sales in the year; " << r;
    // The table's rows: | report | sales shown | exact | off | profit shown | exact | off |
    std::istringstream lines(r.out);
    int rows = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("| ", 0) != 0 || line.rfind("| report", 0) == 0) continue;
        ++rows;
        std::vector<std::string> cells;
        std::istringstream parts(line);
        for (std::string cell; std::getline(parts, cell, '|');) cells.push_back(cell);
        ASSERT_GE(cells.size(), 5u) << line;
        EXPECT_EQ(cells[4], " 0 ") << line;
        if (cells.size() > 7 && cells[7] != " ") {
            EXPECT_EQ(cells[7], " 0 ") << line;
        }
    }
    EXPECT_GE(rows, 15) << r;
}

#ifdef KORVEL_PAUSE_BENCH
TEST_F(ReadmeCommands, PauseBenchOnASmallSampleShop) {
    const std::string shop = folder + "/Korvel.zek";
    makeSampleShop(shop);
    const CommandRun r = run(KORVEL_PAUSE_BENCH, "--dir " + folder + " " + shop);
    EXPECT_EQ(r.status, 0) << r;
    for (const char* line : {"first start of the day, to the login window", "sales list 尋找 over all years",
                             "search by 客戶編號", "search by 銷售編號", "product list opened", "執行備份",
                             "a sale saved, with the backup after each sale"})
        EXPECT_TRUE(says(r, line)) << line << "\n" << r;
    // Only the shop file stays: the copy and its archives are removed.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1)
        << r;
}
#endif

}  // namespace
