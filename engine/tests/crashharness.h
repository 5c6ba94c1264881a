// Crash harness of the engine's transactions: a workload that a child process runs on a
// database file until it is killed, the model of what every commit stored, and the checks of
// a file that a crash or a power loss left behind.
//
// The workload is a function of a seed. Transaction n decides what it inserts, updates,
// resizes or frees and whether it commits or rolls back from the seed, n and the model state
// before it, never from the engine, so any process can replay it in memory and know the exact
// state of every commit. Records carry their logical key, version and a content pattern; the
// object ids the engine hands out are known only to the process that runs the workload on a
// database (and are found again by key when a process resumes on an existing file).
//
// Every record also holds two index keys, an article code (int4) and a name (a string, mostly
// Chinese UTF-8 text), kept in a hash index over the name and a T-tree over the code. The first
// transaction creates both and a root record that names them; every insert, key change and
// removal updates them in the same transaction as the record, so a crash must leave indexes
// that agree with the records of the state it left.
//
// A file that a crash left must hold exactly the state of the last commit that returned, or of
// the commit after it (whose header flip may have reached the file before commit returned):
// never a mix, never anything else. checkCrashImage checks the raw bytes, OpenServer opens the
// file as a fresh process would, under a deadline, and checks what it sees.
//
// Later workloads (typed records through the record layer, references) extend runNext and
// compare; the process plumbing and the checks stay.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "database.h"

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

// Every process of the harness opens the database alike: a 1 MB file that doubles as it
// grows, and an object index of 9,216 entries, so that a thousand inserts make it double too.
std::unique_ptr<dbDatabase> makeDatabase();

struct Record {
    uint32_t key;       // logical identity, stored in the record
    uint32_t size;      // record size, header included
    uint32_t version;   // +1 at every change
    uint32_t bodySeed;  // the version that last wrote the whole record
    int32_t code;       // index key of the T-tree
    uint32_t nameSeed;  // index key of the hash index: the text nameOf(nameSeed)
    oid_t oid;          // only where the workload runs on a database
};

// The name a record with this name seed holds: one or two Chinese words, at times with ASCII
// or digits, or empty (seed 1). Never longer than 47 bytes.
std::string nameOf(uint32_t nameSeed);

class Workload {
  public:
    explicit Workload(uint64_t seed);

    // Runs transaction lastRun() + 1 on the model and, when db is given, on the database (open,
    // with this model bound to it). Returns true when the transaction committed. A database
    // error propagates as dbException with the model unchanged.
    bool runNext(dbDatabase* db);
    // Model only: runs transactions until the state is that of committed transaction `state`
    // (0: nothing committed yet). The state must be a commit of this workload at or after the
    // current one.
    void advanceTo(uint32_t state);
    // The number of the first transaction after the current state that commits.
    uint32_t nextCommit() const;

    uint32_t lastRun() const { return ran; }
    // The last committed transaction, 0 when none.
    uint32_t state() const { return committed; }
    // The transaction whose commit call is running, 0 outside a commit.
    uint32_t committing() const { return inCommit; }
    const std::vector<Record>& records() const { return model.live; }
    uint64_t seed() const { return seedValue; }

    // Compares the state of `root` of a database image with the model: exactly the model's
    // records, each with its size and content, once indexed the root record and as many index
    // objects of each kind as the records need, and no other user object. Returns "" when
    // equal, otherwise the first difference.
    std::string compare(const uint8_t* image, size_t size, int root) const;
    // The same, and on success takes the object ids of the records, the root record and the
    // indexes from the image, so that the workload can go on on that database.
    std::string bindTo(const uint8_t* image, size_t size, int root);
    // On an open database bound to this model (bindTo), outside a transaction: both indexes
    // agree with the records. The hash index finds exactly the rows of every live name and
    // none for names no row holds; the T-tree passes tTreeCheck, walks exactly the live rows
    // in code order and finds exactly the rows of sampled codes; the file holds no index
    // object beyond what they use. Runs in a shared transaction. Returns "" or the problem.
    std::string checkIndexes(dbDatabase& db) const;

    // Called at every operation boundary of a transaction run on a database (kill points).
    static void (*pointHook)();

  private:
    struct Model {
        std::vector<Record> live;
        uint32_t nextKey = 1;
        uint32_t largeCount = 0;
        bool indexed = false;  // the root record and the indexes exist
        // Only where the workload runs on a database.
        oid_t rootId = 0;
        oid_t hashId = 0;
        oid_t treeId = 0;
    };
    // A change of the index keys of a record; a value is changed only when its flag is set.
    struct KeyChange {
        bool code = false;
        bool name = false;
        int32_t newCode = 0;
        uint32_t newNameSeed = 0;
    };
    enum class Kind { mixed, grow, bulk, shrink, rekey };
    struct Plan {
        Kind kind;
        uint32_t ops;
        bool commit;
    };
    Plan plan(uint32_t n, uint64_t& rng) const;
    void createIndexes(dbDatabase* db);
    void insert(dbDatabase* db, uint32_t size, int32_t code, uint32_t nameSeed);
    void update(dbDatabase* db, size_t i, const KeyChange& change);
    void resize(dbDatabase* db, size_t i, uint32_t size);
    void remove(dbDatabase* db, size_t i);
    uint32_t pickSize(uint64_t& rng, bool large) const;
    // The object ids a comparison found.
    struct Binding {
        std::vector<oid_t> records;  // in the order of model.live
        oid_t rootId = 0;
        oid_t hashId = 0;
        oid_t treeId = 0;
    };
    std::string compareRecords(const uint8_t* image, size_t size, int root,
                               Binding* binding) const;
    std::string checkIndexesLocked(dbDatabase& db) const;

    uint64_t seedValue;
    uint32_t ran = 0;
    uint32_t committed = 0;
    uint32_t inCommit = 0;
    Model model;
};

// --- kill points ---

// Arms the kill points of this process: every flush (before and after it) and every operation
// boundary of the workload count as one point, and the process kills itself with SIGKILL at
// point `target` (1 = the first). For children only.
void armKillPoint(uint64_t target);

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

// What a workload child does.
struct ChildPlan {
    std::string file;
    std::string dbName;
    uint64_t seed = 0;
    uint32_t startState = 0;       // the committed state the file holds
    uint32_t lastTransaction = 0;  // run up to this transaction; 0: until killed
    bool closeAtEnd = true;
    int reportFd = -1;       // gets 0 once open, then the number of every commit returned
    uint64_t killPoint = 0;  // 0: none
};
// The body of a workload child: opens the file, binds the model of startState to it (a
// mismatch is a failure), runs the transactions and reports. Returns the exit code.
int runWorkloadChild(const ChildPlan& plan);

// --- checks ---

// The states a crashed file may hold, in order: usually the last reported commit and the next.
using Candidates = std::vector<const Workload*>;

// Checks the raw bytes of a file as a crash left them (before anyone opened it): the
// committed root passes dbCheckImage (with the file size the repair at open would take: the
// header's size word is set to it during the check and restored after) and equals one of the
// candidates. A file not laid out yet passes as state 0. Returns "" and sets matched (index
// into candidates), or returns the problems.
std::string checkCrashImage(uint8_t* image, size_t size, const Candidates& candidates,
                            int& matched);

// A process, forked once, that opens files as a fresh process would after a crash: each in a
// new dbDatabase of its own, one after the other. The open must succeed, the opened state must
// equal state `state` of the seed's workload, and both roots of the opened mapping must pass
// dbCheckImage. thenCommit: it then runs the workload's next transactions up to and including
// its next commit and checks the result the same way. The database is then dropped without
// close, so nothing more reaches the file (a close would flush). A request runs in the
// background until its result is asked for; one request at a time.
class OpenServer {
  public:
    explicit OpenServer(uint64_t seed);
    ~OpenServer();
    OpenServer(const OpenServer&) = delete;
    OpenServer& operator=(const OpenServer&) = delete;

    void start(const std::string& file, const std::string& dbName, uint32_t state, bool thenCommit);
    bool busy() const { return pending; }
    // "" or the problem of the request started last. When no answer comes within deadlineMs,
    // the server is killed (that is the problem) and a new one started.
    std::string result(int deadlineMs);

  private:
    void launch();
    void stop();

    uint64_t seed;
    std::unique_ptr<Child> child;
    int requestFd = -1;
    int answerFd = -1;
    bool pending = false;
};

// dbCheckImage of one root, as text: "" when sound.
std::string checkRoot(const uint8_t* image, size_t size, int root);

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
