// The generic parts of the crash tests, shared by the engine's crash harness and the shop's:
// seeded random numbers, kill points (every flush of the engine and whatever points the
// caller passes), forked children and the pipe they report through, temporary folders and
// whole-file reads and writes. Nothing here knows a table or a workload.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace crashHarness {

// The sanitizer builds run fewer iterations of the long tests.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

// Seeded pseudo-random numbers (splitmix64): the next value of a state, and one below n.
uint64_t nextRandom(uint64_t& state);
uint32_t below(uint64_t& state, uint32_t n);

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The seed of a randomised test: from the clock and the process id, unless KORVEL_CRASH_SEED
// gives one. Printed with `what`, so that a failing run can be repeated from its output.
uint64_t seedOfRun(const char* what);

// --- kill points ---

// Arms the kill points of this process: every flush of the engine (before and after it) and
// every passKillPoint count as one point, and the process kills itself with SIGKILL at point
// `target` (1 = the first). For children only.
void armKillPoint(uint64_t target);
// One more point passed; nothing unless armed.
void passKillPoint();
// The points passed since armKillPoint (a child run with an unreachable target counts them).
uint64_t killPointsPassed();

// --- processes ---

// A forked child that runs body and exits with its result (_exit; 2 when it throws).
class Child {
  public:
    explicit Child(const std::function<int()>& body);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return childPid; }
    // Waits up to timeoutMs for the child to end. False at the deadline (the child still runs).
    bool wait(int timeoutMs);
    // SIGKILL and reap (nothing when it has ended).
    void kill9();
    bool ended() const { return !running; }
    int status() const { return exitStatus; }
    std::string describeStatus() const;
    // In a child: closes every file descriptor but the standard streams and `keep`, so that the
    // child holds no pipe end, file or lock of the test process it does not use.
    static void keepOnly(std::initializer_list<int> keep);

  private:
    pid_t childPid = -1;
    bool running = true;
    int exitStatus = 0;
};

// Writes all of data to fd (what a closed reader refuses is dropped).
void writeAll(int fd, const void* data, size_t size);
// One value into a ReportPipe's write end (nothing for fd < 0).
void reportValue(int fd, uint32_t value);

// A pipe that carries 32-bit values from a child to the parent.
class ReportPipe {
  public:
    ReportPipe();
    ~ReportPipe();
    ReportPipe(const ReportPipe&) = delete;
    ReportPipe& operator=(const ReportPipe&) = delete;

    int writeFd() const { return fds[1]; }
    // In the parent after the fork: the parent only reads.
    void closeWriteEnd();
    // Reads what has arrived, waiting up to timeoutMs for at least one value (0: no wait).
    // Values land in `values`; false when the pipe is closed and empty.
    bool poll(int timeoutMs);
    // Reads until every writer has closed the pipe; false when that takes over timeoutMs.
    bool drain(int timeoutMs);
    std::vector<uint32_t> values;

  private:
    int fds[2] = {-1, -1};
    std::string partial;
};

// --- files ---

// A temporary folder under /tmp, removed with everything in it, and the named shared objects
// of the database names used in it.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return folder; }
    std::string file(const std::string& name) const { return folder + "/" + name; }
    // A database name unique to this folder and process; its shared objects go with the folder.
    std::string dbName(const std::string& stem);

  private:
    std::string folder;
    std::vector<std::string> names;
};

// A byte buffer that forked children do not get: the test process fills it again after every
// fork without each page being copied first (copy-on-write), which costs more than the read.
class ImageBuffer {
  public:
    ImageBuffer() = default;
    ~ImageBuffer();
    ImageBuffer(const ImageBuffer&) = delete;
    ImageBuffer& operator=(const ImageBuffer&) = delete;

    uint8_t* data() { return base; }
    size_t size() const { return used; }
    // Bytes beyond the old size are undefined.
    void resize(size_t size);

  private:
    uint8_t* base = nullptr;
    size_t used = 0;
    size_t capacity = 0;
};

std::vector<uint8_t> readFile(const std::string& path);
// Reads into a buffer kept from call to call; a missing file reads as empty.
bool readFile(const std::string& path, ImageBuffer& into);
// Writes the file to exactly these bytes, over what it held (created when missing).
bool writeFile(const std::string& path, const uint8_t* data, size_t size);
bool copyFile(const std::string& from, const std::string& to);

// Milliseconds the deadlines of the harness allow one open or one step of a child.
int stepDeadlineMs();

}  // namespace crashHarness
