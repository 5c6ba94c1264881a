// Crash harness of the engine's transactions: the workload child, the opening server and the
// checks of crashed files (see crashharness.h; the workload is in crashworkload.cpp).
#include "crashharness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <stdexcept>
#include <thread>
#include <utility>

#include "check.h"
#include "fileformat.h"
#include "mappedfile.h"
#include "monitor.h"

using namespace dbFormat;

namespace crashHarness {

namespace {
void putWord(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// The root a dieAfterFlip child opened its file with; -1 while not armed.
std::atomic<int> rootAtOpen{-1};

void killAfterFlip(dbMappedFile& file, int phase) {
    const int root = rootAtOpen.load();
    const auto* header = reinterpret_cast<const dbFileHeader*>(file.getBase());
    if (phase == 0 && root >= 0 && int(header->currentRoot) != root) {
        kill(getpid(), SIGKILL);
    }
}

}  // namespace

std::unique_ptr<zenkaDatabase> makeDatabase() {
    return std::make_unique<zenkaDatabase>(dbDatabase::dbAllAccess, 1048576, 4194304, 8194, 1);
}

int runWorkloadChild(const ChildPlan& plan) {
    Child::keepOnly({plan.reportFd});
    if (!Tables::exist()) {
        std::fprintf(stderr, "workload child: the tables were not made before the fork\n");
        return 5;
    }
    if (plan.killPoint != 0) {
        armKillPoint(plan.killPoint);
        Workload::pointHook = &passKillPoint;
    }
    Workload work(plan.seed);
    work.advanceTo(plan.startState);
    auto db = makeDatabase();
    if (!db->open(plan.dbName.c_str(), plan.file.c_str())) {
        std::fprintf(stderr, "workload child: open failed\n");
        return 3;
    }
    const dbFileHeader* h = db->getHeader();
    std::string diff =
        work.bindTo(reinterpret_cast<const uint8_t*>(db->getBase()), h->fileSize, h->currentRoot);
    if (!diff.empty()) {
        std::fprintf(stderr, "workload child: the file it opened is not state %u: %s\n",
                     plan.startState, diff.c_str());
        return 4;
    }
    Workload::steppedCommits = plan.steppedCommits;
    if (plan.dieAfterFlip) {
        rootAtOpen = int(h->currentRoot);
        dbMappedFile::flushHook = &killAfterFlip;
    }
    reportValue(plan.reportFd, 0);
    while (plan.lastTransaction == 0 || work.lastRun() < plan.lastTransaction) {
        if (work.runNext(db.get())) {
            reportValue(plan.reportFd, work.state());
            if (Workload::pointHook != nullptr) Workload::pointHook();
        }
    }
    if (plan.closeAtEnd) db->close();
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Checks

std::string checkRoot(const uint8_t* image, size_t size, int root) {
    dbCheckReport r = dbCheckImage(image, size, root);
    if (r.ok) return "";
    std::string text =
        format("root %d: %llu problem(s):", r.root, (unsigned long long)r.problemCount);
    for (size_t i = 0; i < r.problems.size() && i < 5; i++) text += " [" + r.problems[i] + "]";
    return text;
}

std::string checkSeal(const uint8_t* image, size_t size) {
    if (!dbFormat::closeSealHolds(image, size)) return "";
    // The next open will compare only the sealed ids: the rest must already be equal, and the
    // working root as sound as the committed one.
    dbFileHeader h;
    std::memcpy(&h, image, sizeof h);
    const dbIndexRoot& c = h.roots[h.currentRoot];
    const dbIndexRoot& w = h.roots[1 - h.currentRoot];
    if (w.indexUsed != c.indexUsed || w.freeList != c.freeList ||
        uint64_t(w.indexOffset) + uint64_t(c.indexUsed) * 4 > size ||
        uint64_t(c.indexOffset) + uint64_t(c.indexUsed) * 4 > size) {
        return "sealed, but the working root is not the committed one's copy";
    }
    if (std::memcmp(image + w.indexOffset, image + c.indexOffset, size_t(c.indexUsed) * 4) != 0) {
        return "sealed over index arrays that differ";
    }
    std::string d = checkRoot(image, size, 1 - h.currentRoot);
    return d.empty() ? "" : "sealed, working " + d;
}

std::string checkCrashImage(uint8_t* image, size_t size, const Candidates& candidates,
                            int& matched) {
    matched = -1;
    dbFileHeader h{};
    if (size >= sizeof h) std::memcpy(&h, image, sizeof h);
    if (size < sizeof h || h.initialized == 0) {
        // A creation cut short: the next open lays the file out afresh, which is state 0.
        for (size_t i = 0; i < candidates.size(); i++) {
            if (candidates[i]->state() == 0) {
                matched = int(i);
                return "";
            }
        }
        return format("the file (%zu bytes) was never laid out, but commit %u was reported", size,
                      candidates.front()->state());
    }
    // The repair at open takes the file's real size and cuts the row lists at their last
    // rows; so does the check.
    const std::vector<std::pair<uint64_t, uint32_t>> changed = dbTakeAsRepaired(image, size);
    std::string problems = checkRoot(image, size, -1);
    if (problems.empty()) problems = checkSeal(image, size);
    std::string diffs;
    if (problems.empty()) {
        for (size_t i = 0; i < candidates.size(); i++) {
            std::string d = candidates[i]->compare(image, size, h.currentRoot);
            if (d.empty()) {
                matched = int(i);
                break;
            }
            diffs += (diffs.empty() ? "" : "; ") + d;
        }
    }
    for (auto it = changed.rbegin(); it != changed.rend(); ++it) {
        putWord(image + it->first, it->second);
    }
    if (!problems.empty()) return "committed " + problems;
    if (matched < 0) return "the committed state is none of the expected ones: " + diffs;
    return "";
}

namespace {
// In the verifying child: the state of the open database equals `work`, both of its roots
// pass the check (row lists included), its indexes agree with its rows and its inverse
// references with its references.
std::string checkOpenDatabase(dbDatabase& db, Workload& work) {
    const dbFileHeader* h = db.getHeader();
    const auto* base = reinterpret_cast<const uint8_t*>(db.getBase());
    size_t size = h->fileSize;
    if (size != db.getFile().getSize()) {
        return format("the header says %zu bytes, the mapping has %zu", size,
                      db.getFile().getSize());
    }
    std::string d = work.bindTo(base, size, h->currentRoot);
    if (!d.empty()) return d;
    d = checkRoot(base, size, h->currentRoot);
    if (!d.empty()) return "committed " + d;
    d = checkRoot(base, size, 1 - h->currentRoot);
    if (!d.empty()) return "working " + d;
    d = work.checkIndexes(db);
    if (!d.empty()) return "indexes and references: " + d;
    return "";
}
}  // namespace

namespace {
bool readAll(int fd, void* data, size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        ssize_t n = read(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

struct OpenRequest {
    uint32_t state;
    uint32_t thenCommit;
    uint32_t fileLength;
    uint32_t nameLength;
};

// One request in the server: "" or the problem.
std::string serveOpen(const std::string& file, const std::string& dbName, Workload& model,
                      bool thenCommit) {
    auto db = makeDatabase();
    if (!db->open(dbName.c_str(), file.c_str())) return "the file does not open";
    // The database is dropped without close, which would unbind the tables: the next
    // request's open must find them unbound.
    struct Unbind {
        dbDatabase& db;
        ~Unbind() { db.unbindTables(); }
    } unbind{*db};
    Workload work(model);
    std::string problem = checkOpenDatabase(*db, work);
    if (!problem.empty()) return "after open: " + problem;
    if (thenCommit) {
        try {
            while (!work.runNext(db.get())) {
            }
        } catch (const dbException& e) {
            return format("the next commit after open failed: class %d", e.getErrCode());
        }
        problem = checkOpenDatabase(*db, work);
        if (!problem.empty()) return "after the next commit: " + problem;
    }
    // Dropped without close: the repair and the commit stay as they are in the file.
    return "";
}

int runOpenServer(uint64_t seed, int requests, int answers) {
    if (!Tables::exist()) {
        std::fprintf(stderr, "open server: the tables were not made before the fork\n");
        return 5;
    }
    // The models of recently asked states; another state is replayed from the nearest below.
    std::map<uint32_t, Workload> models;
    models.emplace(0, Workload(seed));
    auto modelOf = [&](uint32_t state) -> Workload& {
        auto it = models.upper_bound(state);
        --it;
        if (it->first == state) return it->second;
        Workload model(it->second);
        model.advanceTo(state);
        if (models.size() >= 8) models.erase(std::next(models.begin()));
        return models.emplace(state, std::move(model)).first->second;
    };
    OpenRequest rq;
    while (readAll(requests, &rq, sizeof rq)) {
        std::string file(rq.fileLength, '\0'), name(rq.nameLength, '\0');
        if (!readAll(requests, file.data(), file.size()) ||
            !readAll(requests, name.data(), name.size())) {
            break;
        }
        std::string problem;
        try {
            problem = serveOpen(file, name, modelOf(rq.state), rq.thenCommit != 0);
        } catch (const dbException& e) {
            problem = format("dbException class %d", e.getErrCode());
        } catch (const std::exception& e) {
            problem = e.what();
        }
        uint32_t length = uint32_t(problem.size());
        writeAll(answers, &length, sizeof length);
        writeAll(answers, problem.data(), problem.size());
    }
    return 0;
}
}  // namespace

OpenServer::OpenServer(uint64_t seed_) : seed(seed_) { launch(); }

OpenServer::~OpenServer() { stop(); }

void OpenServer::launch() {
    int down[2], up[2];
    if (pipe2(down, O_CLOEXEC) != 0 || pipe2(up, O_CLOEXEC) != 0) {
        std::perror("pipe2");
        std::abort();
    }
    child = std::make_unique<Child>([&]() -> int {
        Child::keepOnly({down[0], up[1]});
        return runOpenServer(seed, down[0], up[1]);
    });
    close(down[0]);
    close(up[1]);
    requestFd = down[1];
    answerFd = up[0];
    pending = false;
}

void OpenServer::stop() {
    if (requestFd >= 0) close(requestFd);  // the server ends at the end of its requests
    requestFd = -1;
    if (child && !child->wait(stepDeadlineMs())) child->kill9();
    child.reset();
    if (answerFd >= 0) close(answerFd);
    answerFd = -1;
}

void OpenServer::start(const std::string& file, const std::string& dbName, uint32_t state,
                       bool thenCommit) {
    OpenRequest rq{state, thenCommit ? 1u : 0u, uint32_t(file.size()), uint32_t(dbName.size())};
    std::string message(reinterpret_cast<const char*>(&rq), sizeof rq);
    message += file;
    message += dbName;
    writeAll(requestFd, message.data(), message.size());
    pending = true;
}

std::string OpenServer::result(int deadlineMs) {
    if (!pending) return "";
    pending = false;
    pollfd p = {answerFd, POLLIN, 0};
    int rc;
    while ((rc = ::poll(&p, 1, deadlineMs)) < 0 && errno == EINTR) {
    }
    uint32_t length = 0;
    std::string problem;
    if (rc <= 0) {
        problem = format("opening and checking did not finish within %d ms", deadlineMs);
    } else if (!readAll(answerFd, &length, sizeof length)) {
        child->wait(stepDeadlineMs());
        problem = "the opening process " + child->describeStatus();
    } else {
        problem.resize(length);
        if (!readAll(answerFd, problem.data(), length)) problem = "the answer was cut short";
        return problem;
    }
    // The server hangs or died: start a new one for the next requests.
    if (child) child->kill9();
    stop();
    launch();
    return problem;
}

}  // namespace crashHarness
