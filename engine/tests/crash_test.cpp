// Crash tests of the engine's transactions.
//
// A writer is killed with SIGKILL at every kill point of its first transactions (each flush,
// before and after, and each operation boundary) and at random moments of a long run; a power
// loss is imitated by images built from what the writer flushed: the file before a flush plus
// any subset of the pages written since. After every crash the file must open at once in a
// fresh process and hold exactly the last commit that returned or the one after it, pass the
// whole-file consistency check (row lists included), and hold a hash index and a T-tree that
// agree with its rows and inverse references that answer every reference. The writer changes
// the rows of two tables, lines and the orders that own them, through the typed layer
// (insert<T>, for-update typed cursors), whose writes keep the indexes and the references in
// the same transaction as the rows. Every process of a test binds the same tables: the test
// makes them before it starts any.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "crashharness.h"
#include "database.h"
#include "fileformat.h"
#include "mappedfile.h"

using namespace crashHarness;
using dbFormat::pageSize;

namespace {

using Bytes = std::vector<uint8_t>;

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The last commit a workload child reported, or `otherwise` when it reported none.
uint32_t lastReported(const ReportPipe& pipe, uint32_t otherwise) {
    for (auto it = pipe.values.rbegin(); it != pipe.values.rend(); ++it) {
        if (*it != 0) return *it;
    }
    return otherwise;
}

// A file a killed writer left. `model` is at the last commit the writer reported; the file must
// hold that state or the next commit's, in its raw bytes and as a fresh process opens it. The
// opener opens openFile: a copy of the file (which then stays as the crash left it), or the
// file itself; with thenCommit it goes on to the next commit. Its answer is waited for, or,
// with `wait` false, left for the caller to ask. On success the model is moved to the state
// found; `afterFlip` tells whether that was the next commit.
::testing::AssertionResult crashedFileHoldsACommit(const std::string& file,
                                                   const std::string& openFile,
                                                   const std::string& openName, bool thenCommit,
                                                   OpenServer& opener, bool wait, Workload& model,
                                                   bool& afterFlip, ImageBuffer& buffer) {
    Workload next(model);
    next.advanceTo(model.nextCommit());
    if (!readFile(file, buffer)) return ::testing::AssertionFailure() << "cannot read " << file;
    int matched = -1;
    std::string problem = checkCrashImage(buffer.data(), buffer.size(), {&model, &next}, matched);
    if (!problem.empty()) {
        return ::testing::AssertionFailure()
               << "raw file after commit " << model.state() << " was reported: " << problem;
    }
    if (openFile != file && !copyFile(file, openFile)) {
        return ::testing::AssertionFailure() << "cannot copy " << file;
    }
    const Workload& found = matched == 0 ? model : next;
    opener.start(openFile, openName, found.state(), thenCommit);
    if (wait) problem = opener.result(stepDeadlineMs());
    if (!problem.empty()) {
        return ::testing::AssertionFailure()
               << "reopened file (state " << found.state() << "): " << problem;
    }
    afterFlip = matched == 1;
    if (afterFlip) model = next;
    return ::testing::AssertionSuccess();
}

// A file closed normally holds `model` in its committed root, carries the close seal, both
// roots pass the check, and, as the opener finds it, its indexes agree with its records. The
// opener leaves the file as it opened it, without a close.
::testing::AssertionResult closedFileHolds(const std::string& file, const std::string& name,
                                           const Workload& model, OpenServer& opener) {
    Bytes image = readFile(file);
    int matched = -1;
    std::string problem = checkCrashImage(image.data(), image.size(), {&model}, matched);
    if (problem.empty() && image.size() >= sizeof(dbFormat::dbFileHeader)) {
        dbFormat::dbFileHeader h;
        std::memcpy(&h, image.data(), sizeof h);
        if (h.dirty != 0) problem = "the file is still marked dirty after a normal close";
        if (problem.empty() && !dbFormat::closeSealHolds(image.data(), image.size())) {
            problem = "the file carries no seal after a normal close";
        }
        if (problem.empty()) problem = checkRoot(image.data(), image.size(), 1 - h.currentRoot);
    }
    if (problem.empty()) {
        opener.start(file, name, model.state(), false);
        problem = opener.result(stepDeadlineMs());
    }
    if (!problem.empty()) return ::testing::AssertionFailure() << problem;
    return ::testing::AssertionSuccess();
}

// The workload run of a child that ends normally: it exits with 0.
::testing::AssertionResult runsToTheEnd(const ChildPlan& plan) {
    Child child([&] { return runWorkloadChild(plan); });
    if (!child.wait(stepDeadlineMs() * 3)) {
        return ::testing::AssertionFailure() << "the workload child did not finish in time";
    }
    if (!WIFEXITED(child.status()) || WEXITSTATUS(child.status()) != 0) {
        return ::testing::AssertionFailure() << "the workload child " << child.describeStatus();
    }
    return ::testing::AssertionSuccess();
}

}  // namespace

// The writer kills itself at kill point k, for every k of its first open (which creates the
// file, then adds the tables and their indexes in a commit of its own) and its first nine
// transactions (which insert, change, roll back, grow the file to 4 MB, double the object index
// in a rolled-back and in a committed transaction, give orders lines of no order, move lines
// between orders, drop lines from orders, remove orders with their lines, free hundreds of rows
// and change keys). Each crashed file is checked and opened by a fresh process (the repair runs
// there), which takes the next commit and drops the file without closing it; after every third
// kill point (ninth under the sanitizers) a writer then finishes the work on it and closes, and
// the file must hold what a run without any crash ends with.
TEST(CrashTest, KillAtEachPointOfTheFirstTransactions) {
    const auto start = std::chrono::steady_clock::now();
    const uint64_t seed = 1103;
    const uint32_t lastTransaction = 9;
    TempFolder tmp;
    const std::string file = tmp.file("Korvel.zek");
    const std::string name = tmp.dbName("kill");
    ImageBuffer buffer;
    Tables tables;
    OpenServer opener(seed);

    Workload finalState(seed);
    while (finalState.lastRun() < lastTransaction) finalState.runNext(nullptr);

    unsigned kills = 0, afterFlip = 0;
    for (uint64_t k = 1;; k++) {
        std::filesystem::remove(file);
        ReportPipe pipe;
        ChildPlan plan{file, name, seed, 0, lastTransaction, true, pipe.writeFd(), k};
        Child child([&] { return runWorkloadChild(plan); });
        pipe.closeWriteEnd();
        ASSERT_TRUE(child.wait(stepDeadlineMs())) << "kill point " << k << ": the writer hangs";
        ASSERT_TRUE(pipe.drain(stepDeadlineMs()));
        if (WIFEXITED(child.status()) && WEXITSTATUS(child.status()) == 0) {
            // Past the last kill point: the run without a crash.
            ASSERT_TRUE(closedFileHolds(file, name, finalState, opener));
            break;
        }
        ASSERT_TRUE(WIFSIGNALED(child.status()) && WTERMSIG(child.status()) == SIGKILL)
            << "kill point " << k << ": the writer " << child.describeStatus();
        kills++;

        Workload model(seed);
        model.advanceTo(lastReported(pipe, 0));
        bool flipped = false;
        ASSERT_TRUE(
            crashedFileHoldsACommit(file, file, name, true, opener, true, model, flipped, buffer))
            << "kill point " << k;
        afterFlip += flipped;
        if (k % (sanitized ? 9 : 3) != 0) continue;

        Workload opened(model);  // what the opener committed
        opened.advanceTo(opened.nextCommit());
        Workload done(opened);
        while (done.lastRun() < lastTransaction) done.runNext(nullptr);
        ChildPlan rest{file, name, seed, opened.state(), done.lastRun(), true, -1, 0};
        ASSERT_TRUE(runsToTheEnd(rest)) << "after kill point " << k;
        ASSERT_TRUE(closedFileHolds(file, name, done, opener)) << "after kill point " << k;
    }
    std::printf(
        "[ crash ] %u kill points, %u of them after a flip before commit returned, "
        "%.1f s\n",
        kills, afterFlip, secondsSince(start));
    // The kill points must really have been met: the flushes of creation and of nine commits.
    EXPECT_GT(kills, 60u);
    EXPECT_GT(afterFlip, 0u);
}

// Writers killed at random moments of one long run, in the first milliseconds (the open and
// its repair included) or shortly after a commit: each next writer goes on from whatever the
// last one left, so the repair of a crashed file runs in a writer and is itself killed at
// times; a copy of every crashed file is meanwhile opened by a fresh process. The seed is
// printed; KORVEL_CRASH_SEED repeats a run.
TEST(CrashTest, RandomKillSoak) {
    const auto start = std::chrono::steady_clock::now();
    const uint64_t seed = seedOfRun("soak");
    SCOPED_TRACE("soak seed " + std::to_string(seed));
    const unsigned kills = sanitized ? 150 : 300;

    TempFolder tmp;
    const std::string file = tmp.file("Korvel.zek"), verifyFile = tmp.file("verify.zek");
    const std::string name = tmp.dbName("soak"), verifyName = tmp.dbName("verify");
    Workload model(seed);
    uint64_t timing = seed * 0x2545F4914F6CDD1Dull + 1;
    unsigned afterFlip = 0, beforeOpen = 0;
    ImageBuffer buffer;
    Tables tables;
    OpenServer opener(seed);

    for (unsigned kill = 0; kill < kills; kill++) {
        SCOPED_TRACE("kill " + std::to_string(kill) + " from state " +
                     std::to_string(model.state()));
        ReportPipe pipe;
        ChildPlan plan{file, name, seed, model.state(), 0, false, pipe.writeFd(), 0};
        Child child([&] { return runWorkloadChild(plan); });
        pipe.closeWriteEnd();
        if (below(timing, 100) < 35) {
            // Anywhere in the first milliseconds, the open and its repair included.
            std::this_thread::sleep_for(std::chrono::microseconds(below(timing, 15000)));
        } else {
            // Shortly after the writer reported its 1st to 4th commit.
            size_t wanted = 1 + below(timing, 4);
            auto commits = [&] {
                size_t n = 0;
                for (uint32_t v : pipe.values) n += v != 0;
                return n;
            };
            auto deadline =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(stepDeadlineMs());
            while (commits() < wanted && std::chrono::steady_clock::now() < deadline) {
                if (!pipe.poll(10)) break;
            }
            child.wait(0);
            ASSERT_GE(commits(), wanted)
                << "the writer did not commit in time; it " << child.describeStatus();
            std::this_thread::sleep_for(std::chrono::microseconds(below(timing, 2000)));
        }
        child.wait(0);
        ASSERT_FALSE(child.ended()) << "the writer ended by itself: " << child.describeStatus();
        child.kill9();
        ASSERT_TRUE(pipe.drain(stepDeadlineMs()));
        bool opened = false;
        for (uint32_t v : pipe.values) opened |= v == 0;
        beforeOpen += !opened;

        // The copy of the file of the kill before was reopened meanwhile.
        ASSERT_EQ(opener.result(stepDeadlineMs()), "") << "the file of the kill before";
        model.advanceTo(lastReported(pipe, model.state()));
        bool flipped = false;
        ASSERT_TRUE(crashedFileHoldsACommit(file, verifyFile, verifyName, false, opener, false,
                                            model, flipped, buffer));
        afterFlip += flipped;
    }
    ASSERT_EQ(opener.result(stepDeadlineMs()), "") << "the file of the last kill";

    // The last writer runs to the end and closes: the file holds its result.
    Workload finalState(model);
    uint32_t last = model.lastRun() + 5;
    while (finalState.lastRun() < last) finalState.runNext(nullptr);
    ASSERT_TRUE(runsToTheEnd({file, name, seed, model.state(), last, true, -1, 0}));
    ASSERT_TRUE(closedFileHolds(file, name, finalState, opener));
    std::printf(
        "[ crash ] %u kills (%u before the writer had opened the file, %u after a flip "
        "before commit returned), %u transactions, %zu lines in %zu orders or none, %zu bytes, "
        "%.1f s\n",
        kills, beforeOpen, afterFlip, finalState.lastRun(), finalState.lines().size(),
        finalState.orders().size(), readFile(file).size(), secondsSince(start));
}

namespace {

// What one flush of the writer wrote: the pages that differ from the file as of the flush
// before, and where the writer's transactions stood when the flush began.
struct Interval {
    uint64_t oldSize = 0;
    uint64_t newSize = 0;
    std::vector<uint32_t> pages;
    Bytes data;               // pageSize bytes per page, in the order of `pages`
    uint32_t committed = 0;   // the writer's last commit that had returned
    uint32_t committing = 0;  // the commit running, 0 when none
};

// Copies the file at the start of every flush, keeping only the pages that changed.
class FlushRecorder {
  public:
    explicit FlushRecorder(const Workload& w) : writer(w) {
        active = this;
        dbMappedFile::flushHook = &hook;
    }
    ~FlushRecorder() {
        dbMappedFile::flushHook = nullptr;
        active = nullptr;
    }
    FlushRecorder(const FlushRecorder&) = delete;
    FlushRecorder& operator=(const FlushRecorder&) = delete;

    Bytes current;  // the file as of the last flush
    std::vector<Interval> intervals;

  private:
    static void hook(dbMappedFile& file, int phase) {
        if (phase == 0 && active != nullptr) {
            active->take(reinterpret_cast<const uint8_t*>(file.getBase()), file.getSize());
        }
    }
    void take(const uint8_t* base, size_t size) {
        Interval iv;
        iv.oldSize = current.size();
        iv.newSize = size;
        iv.committed = writer.state();
        iv.committing = writer.committing();
        current.resize(size, 0);
        for (uint32_t p = 0; uint64_t(p) * pageSize < size; p++) {
            size_t at = size_t(p) * pageSize, n = std::min<size_t>(pageSize, size - at);
            if (std::memcmp(current.data() + at, base + at, n) == 0) continue;
            std::memcpy(current.data() + at, base + at, n);
            iv.pages.push_back(p);
            iv.data.insert(iv.data.end(), base + at, base + at + pageSize);
        }
        intervals.push_back(std::move(iv));
    }

    const Workload& writer;
    static inline FlushRecorder* active = nullptr;
};

}  // namespace

// Power loss: the disk may hold any subset of the pages written since the last completed
// flush. A writer runs 40 transactions (closing and reopening the file halfway) while every
// flush is recorded; then, for each flush interval, images made of the file at the flush before
// plus random subsets of the pages written since (all subsets when there are few), plus the
// file at the flush itself, are opened by fresh processes. Each must open at once as the state
// of the commit before or after the interval and pass the consistency check; the files at the
// flushes and every eighth other image must then take the next commit. Where the interval grew
// the file, the same images cut to the old size stand for a lost size change.
// The workload and the subsets are drawn from the run's own seed (printed; KORVEL_CRASH_SEED
// repeats it), so that every run tries other images.
TEST(CrashTest, PowerLossImagesOpenAsACommittedState) {
    const auto start = std::chrono::steady_clock::now();
    const uint64_t seed = seedOfRun("power-loss");
    SCOPED_TRACE("power-loss seed " + std::to_string(seed));
    const uint32_t transactions = 40;
    const size_t wantedImages = sanitized ? 400 : 1500;
    TempFolder tmp;
    const std::string file = tmp.file("Korvel.zek");
    const std::string name = tmp.dbName("writer");

    Tables tables;
    Workload writer(seed);
    std::vector<Interval> intervals;
    {
        FlushRecorder recorder(writer);
        auto db = makeDatabase();
        ASSERT_TRUE(db->open(name.c_str(), file.c_str()));
        while (writer.lastRun() < transactions / 2) writer.runNext(db.get());
        db->close();
        ASSERT_TRUE(db->open(name.c_str(), file.c_str()));
        while (writer.lastRun() < transactions) writer.runNext(db.get());
        db->close();
        // The recorder saw every byte that reached the file.
        ASSERT_TRUE(readFile(file) == recorder.current);
        intervals = std::move(recorder.intervals);
    }

    // The model of every committed state.
    std::map<uint32_t, Workload> states;
    {
        Workload m(seed);
        states.emplace(0, m);
        while (m.lastRun() < transactions) {
            if (m.runNext(nullptr)) states.emplace(m.state(), m);
        }
    }
    auto following = [&](uint32_t s) {
        auto it = states.upper_bound(s);
        return it == states.end() ? s : it->first;
    };

    // Subsets per interval: all of them for few pages, else enough random ones for the total.
    size_t exhaustive = 0, sampled = 0;
    for (const Interval& iv : intervals) {
        if (iv.pages.size() <= 4) {
            exhaustive += iv.pages.empty() ? 0 : (size_t(1) << iv.pages.size()) - 2;
        } else {
            sampled++;
        }
    }
    const size_t perInterval =
        sampled == 0 ? 0
                     : (wantedImages > exhaustive ? wantedImages - exhaustive : 0) / sampled + 2;

    // Openers open the images, a few at a time, each on a file and name of its own.
    struct Opener {
        std::string file;
        std::string name;
        std::unique_ptr<OpenServer> server;
        std::string context;
    };
    std::vector<Opener> openers(3);
    for (size_t k = 0; k < openers.size(); k++) {
        openers[k].file = tmp.file("image" + std::to_string(k) + ".zek");
        openers[k].name = tmp.dbName("image");
        openers[k].server = std::make_unique<OpenServer>(seed);
    }
    size_t nextOpener = 0;
    auto finish = [&](Opener& opener) {
        if (opener.server->busy()) {
            EXPECT_EQ(opener.server->result(stepDeadlineMs()), "") << opener.context;
        }
    };

    uint64_t rng = seed;
    Bytes base;           // the file as of the flush before the interval
    Bytes image;          // base with some of the interval's pages
    uint32_t before = 0;  // the committed state of base
    size_t images = 0, shortImages = 0, flipIntervals = 0;
    for (size_t i = 0; i < intervals.size(); i++) {
        const Interval& iv = intervals[i];
        const size_t n = iv.pages.size();
        SCOPED_TRACE("flush " + std::to_string(i + 1) + " of " + std::to_string(intervals.size()) +
                     ", " + std::to_string(n) + " pages written, state before " +
                     std::to_string(before));
        // Page k of the interval in the image: as written, or as it was before.
        auto setPage = [&](size_t k, bool written) {
            size_t at = size_t(iv.pages[k]) * pageSize;
            size_t len = std::min<size_t>(pageSize, image.size() - at);
            if (written) {
                std::memcpy(image.data() + at, iv.data.data() + k * pageSize, len);
            } else if (at < base.size()) {
                std::memcpy(image.data() + at, base.data() + at, len);
            } else {
                std::memset(image.data() + at, 0, len);
            }
        };
        // The image (its first `size` bytes) must hold one of `allowed`; returns the state. The
        // fresh process that opens it runs in the background.
        auto verify = [&](size_t size, const std::vector<const Workload*>& allowed, bool thenCommit,
                          const char* what) -> int {
            int matched = -1;
            std::string problem = checkCrashImage(image.data(), size, allowed, matched);
            EXPECT_EQ(problem, "") << what;
            if (!problem.empty()) return -1;
            Opener& opener = openers[nextOpener];
            nextOpener = (nextOpener + 1) % openers.size();
            finish(opener);
            EXPECT_TRUE(writeFile(opener.file, image.data(), size));
            opener.server->start(opener.file, opener.name, allowed[matched]->state(), thenCommit);
            opener.context = "flush " + std::to_string(i + 1) + ": " + what;
            return int(allowed[matched]->state());
        };

        // The file at this flush: the writer had committed iv.committed, or was committing
        // iv.committing; the state follows `before` by at most one commit.
        image = base;
        image.resize(iv.newSize, 0);
        for (size_t k = 0; k < n; k++) setPage(k, true);
        std::vector<const Workload*> snapshotStates;
        for (uint32_t s : {before, following(before)}) {
            bool writerAllows = s == iv.committed || (iv.committing != 0 && s == iv.committing);
            if (writerAllows && (snapshotStates.empty() || snapshotStates[0]->state() != s)) {
                snapshotStates.push_back(&states.at(s));
            }
        }
        ASSERT_FALSE(snapshotStates.empty()) << "the writer's commits " << iv.committed << "/"
                                             << iv.committing << " do not follow state " << before;
        int after = verify(image.size(), snapshotStates, true, "the file at the flush");
        ASSERT_GE(after, 0);
        images++;
        flipIntervals += uint32_t(after) != before;
        Bytes snapshot = image;

        // Subsets of the pages written in the interval, over the file before it.
        std::vector<const Workload*> allowed = {&states.at(before)};
        if (uint32_t(after) != before) allowed.push_back(&states.at(uint32_t(after)));
        auto tryImage = [&](const std::vector<bool>& chosen) {
            for (size_t k = 0; k < n; k++) setPage(k, chosen[k]);
            verify(image.size(), allowed, images % 8 == 0, "a subset of the pages");
            images++;
            if (iv.newSize > iv.oldSize && images % 2 == 0) {
                verify(iv.oldSize, allowed, false, "a subset, with the growth of the file lost");
                shortImages++;
            }
        };
        if (n > 0 && n <= 4) {
            for (uint32_t mask = 1; mask + 1 < (1u << n); mask++) {
                std::vector<bool> chosen(n);
                for (size_t k = 0; k < n; k++) chosen[k] = (mask >> k) & 1;
                tryImage(chosen);
            }
        } else if (n > 4) {
            for (size_t m = 0; m < perInterval; m++) {
                // A share of the pages from almost none to almost all.
                uint32_t share = 1 + below(rng, 99);
                std::vector<bool> chosen(n);
                size_t count = 0;
                for (size_t k = 0; k < n; k++) count += chosen[k] = below(rng, 100) < share;
                if (count == 0) chosen[below(rng, uint32_t(n))] = true;
                if (count == n) chosen[below(rng, uint32_t(n))] = false;
                tryImage(chosen);
            }
        }
        if (::testing::Test::HasFailure()) break;
        base = std::move(snapshot);
        before = uint32_t(after);
    }
    for (Opener& opener : openers) finish(opener);
    EXPECT_EQ(before, writer.state());
    EXPECT_GE(images, wantedImages);
    EXPECT_GT(flipIntervals, transactions / 2);
    std::printf("[ crash ] seed %" PRIu64
                ": %zu flushes, %zu images (+%zu with the growth of the file "
                "lost), each opened by a fresh process, final file %zu bytes, %.1f s\n",
                seed, intervals.size(), images, shortImages, base.size(), secondsSince(start));
}
