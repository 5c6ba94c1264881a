// Helpers for engine tests that use several processes or threads.
//
// TempDbFolder gives a test its own folder under /tmp and a database name of its own, and
// removes both, the named shared objects of the database included, when the test ends.
// ChildProcess forks a child that runs a function under its own deadline and talks to the
// test through a pair of pipes (one byte per step, or a 32-bit value). Watchdog bounds the
// blocking calls the test process itself makes. Every wait has a deadline, so a fault in the
// engine fails a test instead of hanging it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "monitor.h"

namespace korvelTest {

// Default deadline of one wait on another process or thread.
constexpr int stepTimeoutMs = 10000;

// In a child: a failed condition prints where it failed and ends the child's body with 1.
#define CHILD_CHECK(cond)                                                                     \
    do {                                                                                      \
        if (!(cond)) {                                                                        \
            std::fprintf(stderr, "child check failed at %s:%d: %s\n", __FILE__, __LINE__,     \
                         #cond);                                                              \
            return 1;                                                                         \
        }                                                                                     \
    } while (0)

// Reads a word another process or thread may change, without tearing or caching.
inline int32_t peek(const int32_t& word) { return __atomic_load_n(&word, __ATOMIC_ACQUIRE); }
inline uint32_t peek(const uint32_t& word) { return __atomic_load_n(&word, __ATOMIC_ACQUIRE); }

// Polls cond every millisecond until it holds; false once timeoutMs have passed.
inline bool waitUntil(const std::function<bool()>& cond, int timeoutMs = stepTimeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline bool shmExists(const std::string& name) {
    struct stat st;
    return stat(("/dev/shm" + name).c_str(), &st) == 0;
}

inline std::vector<uint8_t> readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A folder and a database name that belong to one test.
class TempDbFolder {
  public:
    TempDbFolder() {
        char pattern[] = "/tmp/korvel-test-XXXXXX";
        if (mkdtemp(pattern) == nullptr) std::abort();
        folderPath = std::filesystem::canonical(pattern).string();
        static std::atomic<int> counter{0};
        name = "t" + std::to_string(getpid()) + "_" + std::to_string(counter++);
    }
    ~TempDbFolder() {
        dbSharedObjects::removeObjectsOfFilesIn(folderPath);
        std::error_code ec;
        std::filesystem::remove_all(folderPath, ec);
    }
    TempDbFolder(const TempDbFolder&) = delete;
    TempDbFolder& operator=(const TempDbFolder&) = delete;

    const std::string& folder() const { return folderPath; }
    const char* dbName() const { return name.c_str(); }
    std::string file() const { return folderPath + "/Korvel.zek"; }
    // The objects are named after the file: of the file at file() now, none when it is missing.
    std::string prefix() const { return dbSharedObjects::objectPrefixOf(file()); }
    std::string monitorObject() const { return prefix() + ".dm"; }
    std::string initObject() const { return prefix() + ".in"; }

  private:
    std::string folderPath;
    std::string name;
};

// The two ends one side of a parent/child pair uses.
class Channel {
  public:
    Channel(int readFd, int writeFd) : in(readFd), out(writeFd) {}

    bool send(char step) { return write(out, &step, 1) == 1; }
    bool sendValue(uint32_t v) { return write(out, &v, sizeof v) == ssize_t(sizeof v); }

    // Reads one byte; false on timeout or a closed pipe.
    bool receive(char& step, int timeoutMs = stepTimeoutMs) {
        return readExactly(&step, 1, timeoutMs);
    }
    bool receiveValue(uint32_t& v, int timeoutMs = stepTimeoutMs) {
        return readExactly(&v, sizeof v, timeoutMs);
    }
    // The next byte is `step`.
    bool expect(char step, int timeoutMs = stepTimeoutMs) {
        char c = 0;
        return receive(c, timeoutMs) && c == step;
    }
    // Something has been sent and not read yet (or the other side has gone).
    bool pending() {
        pollfd p = {in, POLLIN, 0};
        return poll(&p, 1, 0) > 0;
    }

    int readFd() const { return in; }
    int writeFd() const { return out; }

  private:
    bool readExactly(void* buf, size_t n, int timeoutMs) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        char* p = static_cast<char*>(buf);
        while (n > 0) {
            int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                               end - std::chrono::steady_clock::now())
                               .count());
            if (left < 0) return false;
            pollfd pfd = {in, POLLIN, 0};
            int rc = poll(&pfd, 1, left);
            if (rc < 0 && errno == EINTR) continue;
            if (rc <= 0) return false;
            ssize_t got = read(in, p, n);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            p += got;
            n -= size_t(got);
        }
        return true;
    }

    int in;
    int out;
};

// A forked child running body(channel). The child keeps only its pipe ends and the standard
// streams (so it holds no file description, and therefore no flock or OFD lock, of the test
// process), ends itself with SIGALRM when it outlives deadlineSec, and exits with body's
// result (2 when body throws).
class ChildProcess {
  public:
    explicit ChildProcess(const std::function<int(Channel&)>& body, unsigned deadlineSec = 20) {
        int down[2], up[2];
        if (pipe(down) != 0 || pipe(up) != 0) std::abort();
        std::fflush(nullptr);
        childPid = fork();
        if (childPid < 0) std::abort();
        if (childPid == 0) {
            ::close(down[1]);
            ::close(up[0]);
            keepOnly(down[0], up[1]);
            signal(SIGALRM, SIG_DFL);  // not the test's watchdog, which cleans up after it
            alarm(deadlineSec);
            Channel ch(down[0], up[1]);
            int rc = 2;
            try {
                rc = body(ch);
            } catch (...) {
                std::fprintf(stderr, "child: uncaught exception\n");
            }
            _exit(rc);
        }
        ::close(down[0]);
        ::close(up[1]);
        parentEnds = new Channel(up[0], down[1]);
    }
    ~ChildProcess() {
        if (running) kill9();
        ::close(parentEnds->readFd());
        ::close(parentEnds->writeFd());
        delete parentEnds;
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    Channel& channel() { return *parentEnds; }
    pid_t pid() const { return childPid; }

    // Waits for the child to end; it must exit with 0. Killed and failed at the deadline.
    ::testing::AssertionResult exitedCleanly(int timeoutMs = stepTimeoutMs) {
        int status = 0;
        bool ended = waitUntil(
            [&] {
                pid_t r = waitpid(childPid, &status, WNOHANG);
                return r == childPid || r < 0;
            },
            timeoutMs);
        if (!ended) {
            kill9();
            return ::testing::AssertionFailure() << "child did not end within its deadline";
        }
        running = false;
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            return ::testing::AssertionSuccess();
        }
        if (WIFSIGNALED(status)) {
            return ::testing::AssertionFailure() << "child ended by signal " << WTERMSIG(status);
        }
        return ::testing::AssertionFailure() << "child exited with " << WEXITSTATUS(status);
    }

    // SIGKILL, then reap.
    void kill9() {
        if (!running) return;
        ::kill(childPid, SIGKILL);
        int status;
        while (waitpid(childPid, &status, 0) < 0 && errno == EINTR) {
        }
        running = false;
    }

  private:
    static void keepOnly(int a, int b) {
        unsigned lo = unsigned(a < b ? a : b), hi = unsigned(a < b ? b : a);
        if (lo > 3) close_range(3, lo - 1, 0);
        if (hi > lo + 1) close_range(lo + 1, hi - 1, 0);
        close_range(hi + 1, ~0u, 0);
    }

    pid_t childPid = -1;
    bool running = true;
    Channel* parentEnds = nullptr;
};

// In a child: moves it into a mount namespace of its own with an empty /dev/shm of its own, as a
// process in a container that mounts the shop folder has: it reaches the same files, and none
// of the named objects of the processes outside. Returns why not (where the machine does not
// permit it), or "".
inline std::string intoOwnDevShm() {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", "/dev/shm", "tmpfs", 0, nullptr) != 0) {
        return std::string("no /dev/shm of its own: ") + std::strerror(errno);
    }
    return std::string();
}

// A child that cannot run its case says so as its first words: 's', then why; it exits with 0.
inline int reportSkip(Channel& ch, const std::string& why) {
    return ch.send('s') && ch.sendValue(uint32_t(why.size())) &&
                   write(ch.writeFd(), why.data(), why.size()) == ssize_t(why.size())
               ? 0
               : 3;
}

// The test's side: the child's first byte in first; when it is 's', why it cannot run in why.
// False when nothing came.
inline bool receiveFirst(Channel& ch, char& first, std::string& why) {
    if (!ch.receive(first)) return false;
    if (first != 's') return true;
    uint32_t size = 0;
    if (!ch.receiveValue(size) || size > 4096) return false;
    why.assign(size, '\0');
    for (char& c : why) {
        if (!ch.receive(c)) return false;
    }
    return true;
}

// Ends the test process with a message when a blocking call of the test itself outlives
// seconds (a lock that is never granted), removing the test's database file, folder and named
// objects first. Children have their own deadlines.
class Watchdog {
  public:
    Watchdog(unsigned seconds, const TempDbFolder& t) {
        copy(paths.monitorObject, t.monitorObject());
        copy(paths.initObject, t.initObject());
        copy(paths.file, t.file());
        copy(paths.folder, t.folder());
        struct sigaction sa = {};
        sa.sa_handler = &Watchdog::fire;
        sigaction(SIGALRM, &sa, &previous);
        alarm(seconds);
    }
    ~Watchdog() {
        alarm(0);
        sigaction(SIGALRM, &previous, nullptr);
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

  private:
    struct Paths {
        char monitorObject[256];
        char initObject[256];
        char file[512];
        char folder[512];
    };
    static inline Paths paths;

    template <size_t N>
    static void copy(char (&dst)[N], const std::string& src) {
        std::snprintf(dst, N, "%s", src.c_str());
    }
    static void fire(int) {
        static const char text[] = "watchdog: the test blocked past its deadline\n";
        (void)!write(2, text, sizeof text - 1);
        shm_unlink(paths.monitorObject);
        shm_unlink(paths.initObject);
        unlink(paths.file);
        rmdir(paths.folder);
        _exit(124);
    }
    struct sigaction previous;
};

}  // namespace korvelTest
