// Crash harness of the engine's transactions: the kill points, the child processes and the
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

std::string format(const char* fmt, ...) {
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

namespace {
void writeAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        size -= size_t(n);
    }
}

void report(int fd, uint32_t value) {
    if (fd >= 0) writeAll(fd, &value, sizeof value);
}

// --- kill points ---
uint64_t killTarget = 0;
uint64_t pointsSeen = 0;

void countPoint() {
    if (++pointsSeen == killTarget) kill(getpid(), SIGKILL);
}

void flushPoint(dbMappedFile&, int) { countPoint(); }

void putWord(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

}  // namespace

std::unique_ptr<zenkaDatabase> makeDatabase() {
    return std::make_unique<zenkaDatabase>(dbDatabase::dbAllAccess, 1048576, 4194304, 8194, 1);
}

// ---------------------------------------------------------------------------------------------
// Kill points

void armKillPoint(uint64_t target) {
    killTarget = target;
    pointsSeen = 0;
    dbMappedFile::flushHook = &flushPoint;
    Workload::pointHook = &countPoint;
}

// ---------------------------------------------------------------------------------------------
// Processes

Child::Child(const std::function<int()>& body) {
    std::fflush(nullptr);
    childPid = fork();
    if (childPid < 0) {
        std::perror("fork");
        std::abort();
    }
    if (childPid == 0) {
        int rc = 2;
        try {
            rc = body();
        } catch (const dbException& e) {
            std::fprintf(stderr, "child: dbException class %d: %s\n", e.getErrCode(),
                         e.getMsg() ? e.getMsg() : "");
        } catch (const std::exception& e) {
            std::fprintf(stderr, "child: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "child: unknown exception\n");
        }
        std::fflush(nullptr);
        _exit(rc);
    }
}

Child::~Child() { kill9(); }

bool Child::wait(int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (running) {
        int st = 0;
        pid_t r = waitpid(childPid, &st, WNOHANG);
        if (r == childPid) {
            running = false;
            exitStatus = st;
            break;
        }
        if (r < 0 && errno != EINTR) {
            running = false;
            exitStatus = -1;
            break;
        }
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

void Child::kill9() {
    if (!running) return;
    kill(childPid, SIGKILL);
    int st = 0;
    while (waitpid(childPid, &st, 0) < 0 && errno == EINTR) {
    }
    running = false;
    exitStatus = st;
}

void Child::keepOnly(std::initializer_list<int> keep) {
    std::vector<int> fds(keep);
    std::sort(fds.begin(), fds.end());
    unsigned from = 3;
    for (int fd : fds) {
        if (fd < int(from)) continue;
        if (unsigned(fd) > from) close_range(from, unsigned(fd) - 1, 0);
        from = unsigned(fd) + 1;
    }
    close_range(from, ~0u, 0);
}

std::string Child::describeStatus() const {
    if (running) return "still running";
    if (WIFEXITED(exitStatus)) return format("exited with %d", WEXITSTATUS(exitStatus));
    if (WIFSIGNALED(exitStatus)) return format("ended by signal %d", WTERMSIG(exitStatus));
    return "ended";
}

ReportPipe::ReportPipe() {
    if (pipe2(fds, O_CLOEXEC) != 0) {
        std::perror("pipe2");
        std::abort();
    }
}

ReportPipe::~ReportPipe() {
    for (int fd : fds) {
        if (fd >= 0) close(fd);
    }
}

void ReportPipe::closeWriteEnd() {
    if (fds[1] >= 0) close(fds[1]);
    fds[1] = -1;
}

bool ReportPipe::poll(int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t before = values.size();
    while (true) {
        int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                           end - std::chrono::steady_clock::now())
                           .count());
        pollfd p = {fds[0], POLLIN, 0};
        int rc = ::poll(&p, 1, std::max(left, 0));
        if (rc < 0 && errno == EINTR) continue;
        if (rc <= 0) return true;
        char buf[4096];
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        partial.append(buf, size_t(n));
        size_t whole = partial.size() / 4 * 4;
        for (size_t i = 0; i < whole; i += 4) {
            uint32_t v;
            std::memcpy(&v, partial.data() + i, 4);
            values.push_back(v);
        }
        partial.erase(0, whole);
        // Once something has arrived, take only what is already there.
        if (values.size() > before) end = std::chrono::steady_clock::now();
    }
}

bool ReportPipe::drain(int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (poll(10)) {
        if (std::chrono::steady_clock::now() > end) return false;
    }
    return true;
}

int runWorkloadChild(const ChildPlan& plan) {
    Child::keepOnly({plan.reportFd});
    if (!Tables::exist()) {
        std::fprintf(stderr, "workload child: the tables were not made before the fork\n");
        return 5;
    }
    if (plan.killPoint != 0) armKillPoint(plan.killPoint);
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
    report(plan.reportFd, 0);
    while (plan.lastTransaction == 0 || work.lastRun() < plan.lastTransaction) {
        if (work.runNext(db.get())) {
            report(plan.reportFd, work.state());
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

// ---------------------------------------------------------------------------------------------
// Files

TempFolder::TempFolder() {
    char pattern[] = "/tmp/korvel-crash-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    folder = std::filesystem::canonical(pattern).string();
}

TempFolder::~TempFolder() {
    for (const std::string& name : names) {
        std::string prefix = dbSharedObjects::objectPrefix(folder, name);
        shm_unlink((prefix + ".dm").c_str());
        shm_unlink((prefix + ".in").c_str());
    }
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

std::string TempFolder::dbName(const std::string& stem) {
    static std::atomic<int> counter{0};
    std::string name = stem + "_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
    names.push_back(name);
    return name;
}

ImageBuffer::~ImageBuffer() {
    if (base != nullptr) munmap(base, capacity);
}

void ImageBuffer::resize(size_t size) {
    if (size > capacity) {
        size_t newCapacity = std::max<size_t>(size, capacity * 2);
        newCapacity = (newCapacity + pageSize - 1) / pageSize * pageSize;
        void* p =
            mmap(nullptr, newCapacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED || madvise(p, newCapacity, MADV_DONTFORK) != 0) {
            std::perror("ImageBuffer");
            std::abort();
        }
        if (base != nullptr) {
            std::memcpy(p, base, used);
            munmap(base, capacity);
        }
        base = static_cast<uint8_t*>(p);
        capacity = newCapacity;
    }
    used = size;
}

bool readFile(const std::string& path, ImageBuffer& into) {
    into.resize(0);
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT;
    struct stat st;
    bool ok = fstat(fd, &st) == 0;
    if (ok) {
        into.resize(size_t(st.st_size));
        size_t at = 0;
        while (at < into.size()) {
            ssize_t n = pread(fd, into.data() + at, into.size() - at, off_t(at));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            at += size_t(n);
        }
        into.resize(at);
    }
    close(fd);
    return ok;
}

std::vector<uint8_t> readFile(const std::string& path) {
    ImageBuffer buffer;
    readFile(path, buffer);
    return std::vector<uint8_t>(buffer.data(), buffer.data() + buffer.size());
}

bool writeFile(const std::string& path, const uint8_t* data, size_t size) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    bool ok = ftruncate(fd, off_t(size)) == 0;
    // Only the pages that differ are written, so that a later flush of the file has no more to
    // write than the process that opens it changed.
    uint8_t held[65536];
    for (size_t at = 0; ok && at < size; at += sizeof held) {
        size_t n = std::min(sizeof held, size - at);
        ssize_t got;
        while ((got = pread(fd, held, n, off_t(at))) < 0 && errno == EINTR) {
        }
        for (size_t page = 0; ok && page < n; page += pageSize) {
            size_t len = std::min<size_t>(pageSize, n - page);
            if (got >= ssize_t(page + len) &&
                std::memcmp(held + page, data + at + page, len) == 0) {
                continue;
            }
            ok = pwrite(fd, data + at + page, len, off_t(at + page)) == ssize_t(len);
        }
    }
    return close(fd) == 0 && ok;
}

bool copyFile(const std::string& from, const std::string& to) {
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        // A file the crash left missing: so is its copy.
        if (errno != ENOENT) return false;
        return unlink(to.c_str()) == 0 || errno == ENOENT;
    }
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    struct stat st;
    bool ok = out >= 0 && fstat(in, &st) == 0;
    for (off_t left = ok ? st.st_size : 0; ok && left > 0;) {
        ssize_t n = copy_file_range(in, nullptr, out, nullptr, size_t(left), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            ok = false;
        else
            left -= n;
    }
    close(in);
    if (out >= 0 && close(out) != 0) ok = false;
    return ok;
}

int stepDeadlineMs() { return sanitized ? 60000 : 20000; }

}  // namespace crashHarness
