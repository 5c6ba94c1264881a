// The generic parts of the crash tests (see crashkit.h).
#include "crashkit.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "database.h"
#include "fileformat.h"
#include "mappedfile.h"
#include "monitor.h"

using namespace dbFormat;

namespace crashHarness {

// Formats printf-style into a 512-byte buffer; vsnprintf cuts a longer result to 511 characters
// plus the terminating zero.
std::string format(const char* fmt, ...) {
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

uint64_t nextRandom(uint64_t& state) {
    // splitmix64
    uint64_t x = state + 0x9E3779B97F4A7C15ull;
    // The state moves by the same constant on every call, so the whole sequence of values follows
    // from the starting seed alone.
    state += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Reduces one draw modulo n, giving 0..n-1, so n must be above zero; with n = 100 each draw lands
// in a percentage slot, as the workload's chance uses it.
uint32_t below(uint64_t& state, uint32_t n) { return uint32_t(nextRandom(state) % n); }

uint64_t seedOfRun(const char* what) {
    // The process id is shifted into the high half, so forked runs started in the same clock tick
    // still get different seeds.
    uint64_t seed = uint64_t(std::chrono::system_clock::now().time_since_epoch().count()) ^
                    (uint64_t(getpid()) << 32);
    // strtoull with base 0 accepts decimal, 0x hexadecimal or leading-zero octal; text that does
    // not parse gives seed 0.
    if (const char* s = std::getenv("KORVEL_CRASH_SEED")) seed = std::strtoull(s, nullptr, 0);
    std::printf("[ crash ] %s seed %" PRIu64 " (KORVEL_CRASH_SEED=%" PRIu64 " repeats it)\n",
                what, seed, seed);
    // Flushed at once, so the seed is in the output even when the process is killed soon after.
    std::fflush(stdout);
    return seed;
}

// ---------------------------------------------------------------------------------------------
// Kill points

namespace {
// Plain variables, set by armKillPoint before any point is passed; only the counter is shared with
// the flushing thread.
bool killArmed = false;
uint64_t killTarget = 0;
// Passed by the flushes too, which a stepped commit makes on a thread of its own.
std::atomic<uint64_t> pointsSeen{0};

// Adapts passKillPoint to the signature of dbMappedFile::flushHook; the file and the integer are
// not used.
void flushPoint(dbMappedFile&, int) { passKillPoint(); }
}  // namespace

void armKillPoint(uint64_t target) {
    killArmed = true;
    killTarget = target;
    // The count restarts here, so target counts the points passed after this call.
    pointsSeen = 0;
    dbMappedFile::flushHook = &flushPoint;
}

void passKillPoint() {
    // fetch_add returns the count before this pass, so adding 1 gives this pass's number: with
    // target 3 the third point kills. Because the increment is atomic, concurrent passes each get
    // their own number and exactly one of them can match the target.
    if (killArmed && pointsSeen.fetch_add(1) + 1 == killTarget) kill(getpid(), SIGKILL);
}

uint64_t killPointsPassed() { return pointsSeen.load(); }

// ---------------------------------------------------------------------------------------------
// Processes

void writeAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    // Loops over partial writes; EINTR retries, and an error or a zero-byte write gives up with
    // the rest unwritten.
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        size -= size_t(n);
    }
}

void reportValue(int fd, uint32_t value) {
    // Four bytes in native byte order, which ReportPipe::poll reassembles with memcpy; a pipe
    // write this small is atomic, so the values of several writers do not interleave.
    if (fd >= 0) writeAll(fd, &value, sizeof value);
}


Child::Child(const std::function<int()>& body) {
    // Every stdio stream is flushed before fork, so text buffered in the parent is not written a
    // second time by the child.
    std::fflush(nullptr);
    childPid = fork();
    if (childPid < 0) {
        std::perror("fork");
        std::abort();
    }
    if (childPid == 0) {
        // Exit code 2 stands for a thrown exception; what was thrown is printed to stderr.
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
        // _exit skips atexit handlers and static destructors, so the child does not tear down its
        // copies of the parent's objects; that is why stdio is flushed by hand just above.
        _exit(rc);
    }
}

// A child still running at destruction is killed and reaped, so no process or zombie outlives its
// Child.
Child::~Child() { kill9(); }

bool Child::wait(int timeoutMs) {
    // Polls with WNOHANG every 200 microseconds; with timeoutMs 0 the child is checked once. A
    // waitpid error other than EINTR counts as ended with status -1, and a child already reaped
    // returns true at once.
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
    // SIGKILL cannot be caught, so the blocking waitpid, retried on EINTR, does end.
    kill(childPid, SIGKILL);
    int st = 0;
    while (waitpid(childPid, &st, 0) < 0 && errno == EINTR) {
    }
    running = false;
    exitStatus = st;
}

void Child::keepOnly(std::initializer_list<int> keep) {
    // Closes the gaps between the sorted kept descriptors from 3 upward: keep {9, 1, 5} closes
    // 3..4, 6..8 and 10 onward; 1 lies below 3 and is skipped, and a repeated 5 finds from already
    // past it.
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
    // The status word is decoded with the wait macros: a normal exit gives its code, a signal its
    // number.
    if (WIFEXITED(exitStatus)) return format("exited with %d", WEXITSTATUS(exitStatus));
    if (WIFSIGNALED(exitStatus)) return format("ended by signal %d", WTERMSIG(exitStatus));
    return "ended";
}

ReportPipe::ReportPipe() {
    // O_CLOEXEC keeps both ends out of programs exec'd later; a forked child still inherits both.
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
    // Until the parent closes its copy of the write end, the pipe never reads as closed, so drain
    // would wait out its whole deadline.
    if (fds[1] >= 0) close(fds[1]);
    fds[1] = -1;
}

bool ReportPipe::poll(int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The wait left is recomputed from the deadline before each ::poll. Returns true when the wait
    // ends with nothing more to read and false at end of file. Bytes of an incomplete value stay
    // in partial for the next call: 6 bytes give one value and keep 2.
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
    // Each poll waits at most 10 ms; the loop ends when poll reports the pipe closed, and fails
    // once the deadline passes while a writer still holds it open.
    while (poll(10)) {
        if (std::chrono::steady_clock::now() > end) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Files


TempFolder::TempFolder() {
    char pattern[] = "/tmp/korvel-crash-XXXXXX";
    // mkdtemp replaces the six X's in place and creates the folder with mode 0700.
    if (mkdtemp(pattern) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    // canonical resolves symbolic links, so the stored path is absolute and free of them.
    folder = std::filesystem::canonical(pattern).string();
}

TempFolder::~TempFolder() {
    // The shared objects named after files in the folder are removed first, then the folder;
    // remove_all with an error_code reports a failure there instead of throwing out of the
    // destructor.
    dbSharedObjects::removeObjectsOfFilesIn(folder);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

std::string TempFolder::dbName(const std::string& stem) {
    // The counter is shared by every TempFolder in the process and the pid keeps forked processes
    // apart: stem "db" gives db_<pid>_0, then db_<pid>_1, and so on.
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
        // Growth at least doubles the capacity and is rounded up to whole pages, so steady growth
        // copies only a logarithmic number of times; only the used bytes move, and resize(0) keeps
        // the mapping for reuse.
        size_t newCapacity = std::max<size_t>(size, capacity * 2);
        newCapacity = (newCapacity + pageSize - 1) / pageSize * pageSize;
        void* p =
            mmap(nullptr, newCapacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // MADV_DONTFORK leaves the mapping out of forked children, so the parent's later writes
        // into it copy no pages; a child has no such buffer to touch.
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
    // Emptied first, so every failure leaves an empty buffer; a missing file is success with zero
    // bytes, while any other open error is failure.
    into.resize(0);
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT;
    struct stat st;
    bool ok = fstat(fd, &st) == 0;
    if (ok) {
        into.resize(size_t(st.st_size));
        size_t at = 0;
        // Reads up to the size fstat gave; a read that ends early leaves the buffer at what was
        // read, and the result is still true.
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
    // The result is not checked: a missing and an unreadable file both give an empty vector.
    readFile(path, buffer);
    return std::vector<uint8_t>(buffer.data(), buffer.data() + buffer.size());
}

bool writeFile(const std::string& path, const uint8_t* data, size_t size) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    // The file is cut or extended to size first, so bytes past the new end are gone and an
    // extension reads as zeros in the compare below.
    bool ok = ftruncate(fd, off_t(size)) == 0;
    // Only the pages that differ are written, so that a later flush of the file has no more to
    // write than the process that opens it changed.
    uint8_t held[65536];
    // Works in 64 KiB chunks held on the stack and compares page by page; a page the read did not
    // fully cover, or one that differs, is written. The last page of the last chunk may be shorter
    // than pageSize.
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
    // close is checked as well, so a write error reported only at close still fails the call.
    return close(fd) == 0 && ok;
}

bool copyFile(const std::string& from, const std::string& to) {
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        // A file the crash left missing: so is its copy.
        if (errno != ENOENT) return false;
        // Success when the copy was removed or was already absent.
        return unlink(to.c_str()) == 0 || errno == ENOENT;
    }
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    struct stat st;
    bool ok = out >= 0 && fstat(in, &st) == 0;
    for (off_t left = ok ? st.st_size : 0; ok && left > 0;) {
        // copy_file_range may copy less than asked; a zero return before the stat size is reached,
        // as with a source that shrank, counts as failure.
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

// The sanitizer builds get three times as long.
int stepDeadlineMs() { return sanitized ? 60000 : 20000; }
}  // namespace crashHarness
