// Crash harness of the engine's transactions: a workload that a child process runs on a
// database file until it is killed, the model of what every commit stored, and the checks of
// a file that a crash or a power loss left behind.
//
// The workload is a function of a seed. Transaction n decides what it inserts, updates or
// removes and whether it commits or rolls back from the seed, n and the model state before
// it, never from the engine, so any process can replay it in memory and know the exact state
// of every commit. Rows carry their logical key, version and a content pattern; the object ids
// the engine hands out are known only to the process that runs the workload on a database
// (and are found again by key when a process resumes on an existing file).
//
// The rows are records of two described record classes, written through the typed layer as
// the program writes its own (the record layer below it keeps their indexes and inverse
// references): lines (an article code, int4, in a T-tree; a name, a string of mostly Chinese
// UTF-8 text, in a hash index; a payload of up to 300 kB) and orders, each owning an array of
// its lines, every line pointing back to its order. The workload inserts, updates (keys,
// payload and parent order included) and removes lines, inserts orders that adopt lines of no
// order, drops lines from orders and removes orders (their lines go with them). A crash must
// leave indexes that agree with the rows, back references that answer every reference, and
// row lists that hold exactly the rows of the state it left.
//
// A file that a crash left must hold exactly the state of the last commit that returned, or of
// the commit after it (whose header flip may have reached the file before commit returned):
// never a mix, never anything else. checkCrashImage checks the raw bytes, OpenServer opens the
// file as a fresh process would, under a deadline, and checks what it sees.
//
// The typed layer writes the rows: insert<T> stores a new line or order, and a for-update
// dbCursor<T> standing on a row's reference reads it, changes it and writes it back, or removes
// it. Only the checks read below that layer: the raw bytes of a file, and the indexes of an
// open database, which must agree with what the typed writes left.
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

#include "crashkit.h"
#include "database.h"
#include "descriptor.h"
#include "tablecheck.h"
#include "typed.h"
#include "zenka.h"

namespace crashHarness {

// Every process of the harness opens the database alike, as the program does (zenkaDatabase),
// but small: a 1 MB file that doubles as it grows, and an object index of 9,216 entries, so
// that a thousand inserts make it double too.
std::unique_ptr<zenkaDatabase> makeDatabase();

// --- the tables ---

// Record classes described as the program describes its own (DB_TABLE, DB_FIELD), but not
// registered with DB_REGISTER_TABLE: a registered table would be bound by every database the
// other engine tests open in this binary. Their descriptors live in the storage of a Tables
// object instead (dbTableOf below), so the DB_TABLE descriptor member is never defined.

struct Order;

// An article line. key, version and bodySeed tell the model which line and which write of it
// the row holds; stripe is drawn from key and version, body from key and bodySeed.
struct Line {
    int32_t key;
    int32_t version;
    int32_t bodySeed;
    int64_t stripe;
    int32_t code;               // T-tree
    char* name;                 // hash index
    dbReference<Order> order;   // inverse of Order.lines; null for a line of no order
    dbArray<signed char> body;  // the payload
    DB_TABLE;
};

// An order: it owns its lines (removing an order, or dropping a line from its array, removes
// the line).
struct Order {
    int32_t key;
    int32_t version;
    int64_t stripe;
    dbArray<dbReference<Line>> lines;  // owner; inverse of Line.order
    DB_TABLE;
};

}  // namespace crashHarness

template <>
struct dbTableOf<crashHarness::Line> {
    static dbTableDescriptor* descriptor() {
        return tableCheck::TableSlot<crashHarness::Line>::get();
    }
};
template <>
struct dbTableOf<crashHarness::Order> {
    static dbTableDescriptor* descriptor() {
        return tableCheck::TableSlot<crashHarness::Order>::get();
    }
};

namespace crashHarness {

// The workload's tables, "CrashLine" and "CrashOrder". While an object of this class lives,
// every open in this process, and in the processes it forks meanwhile, binds them: a test
// makes one before it opens a database or starts a workload child or an OpenServer, so that
// the writer, the openers and the test's own checks all know the same tables. One at a time.
class Tables {
  public:
    Tables();
    ~Tables();
    Tables(const Tables&) = delete;
    Tables& operator=(const Tables&) = delete;

    static bool exist() { return active; }
    static dbTableDescriptor* lines() { return dbTableOf<Line>::descriptor(); }
    static dbTableDescriptor* orders() { return dbTableOf<Order>::descriptor(); }
    // A top-level field of a table by its name.
    static const dbFieldDescriptor* column(const dbTableDescriptor* table, const char* name);

  private:
    static const char* claim();  // the first table's name, once no other Tables object lives
    tableCheck::ScopedTable<Line> lineTable;
    tableCheck::ScopedTable<Order> orderTable;
    static inline bool active = false;
};

// What the model knows of a line and of an order.
struct LineState {
    uint32_t key;
    uint32_t bodySize;  // payload bytes
    uint32_t version;   // +1 at every change
    uint32_t bodySeed;  // the version that last wrote the payload
    int32_t code;
    uint32_t nameSeed;  // the name is nameOf(nameSeed)
    uint32_t orderKey;  // 0: no order
    oid_t oid;          // only where the workload runs on a database
};
struct OrderState {
    uint32_t key;
    uint32_t version;
    std::vector<uint32_t> lines;  // the keys of its lines, in array order
    oid_t oid;                    // only where the workload runs on a database
};

// The name a line with this name seed holds: one or two Chinese words, at times with ASCII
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
    const std::vector<LineState>& lines() const { return model.lines; }
    const std::vector<OrderState>& orders() const { return model.orders; }
    uint64_t seed() const { return seedValue; }

    // Compares the state of `root` of a database image with the model: the two tables (in
    // state 0 also none: the first open adds them in a commit of its own) holding exactly the
    // model's rows in insertion order, each line with its size, fields and payload, each order
    // with its lines in order, every reference between them as the model has it, one hash
    // index and one T-tree with as many objects as the lines need, and no other user object.
    // Returns "" when equal, otherwise the first difference.
    std::string compare(const uint8_t* image, size_t size, int root) const;
    // The same, and on success takes the object ids of the rows from the image, so that the
    // workload can go on on that database.
    std::string bindTo(const uint8_t* image, size_t size, int root);
    // On an open database bound to this model (bindTo), outside a transaction: the indexes
    // agree with the rows and every inverse reference answers its reference. The hash index
    // finds exactly the lines of every live name and none for names no line holds; the T-tree
    // passes tTreeCheck, walks exactly the live lines in code order and finds exactly the
    // lines of sampled codes; every index equals a scan of its table's row list
    // (indexesMatchScan), references between lines and orders are symmetric
    // (inverseReferencesMatch); the file holds no T-tree node beyond the tree's. Runs in a
    // shared transaction. Returns "" or the problem.
    std::string checkIndexes(dbDatabase& db) const;

    // Called at every operation boundary of a transaction run on a database (kill points).
    static void (*pointHook)();
    // Commits in steps (commitStep, as the purge commits) instead of commit().
    static inline bool steppedCommits = false;

  private:
    struct Model {
        std::vector<LineState> lines;
        std::vector<OrderState> orders;
        // key -> its index in lines or in orders (both draw keys from nextKey). The entry of a
        // key that is gone stays behind, so a lookup checks the key it finds at that index.
        std::vector<uint32_t> at;
        uint32_t nextKey = 1;
        uint32_t largeCount = 0;

        // The index of the live line (order) of a key, or -1.
        ptrdiff_t findLine(uint32_t key) const;
        ptrdiff_t findOrder(uint32_t key) const;
        // The same for a key the model holds (std::logic_error otherwise).
        size_t line(uint32_t key) const;
        size_t order(uint32_t key) const;
        void place(uint32_t key, size_t index);
    };
    // A change of a line; a value is changed only when its flag is set.
    struct LineChange {
        bool code = false;
        bool name = false;
        bool order = false;
        bool body = false;
        int32_t newCode = 0;
        uint32_t newNameSeed = 0;
        uint32_t newOrderKey = 0;
        uint32_t newBodySize = 0;
    };
    enum class Kind { mixed, grow, bulk, shrink, rekey, orders };
    struct Plan {
        Kind kind;
        uint32_t ops;
        bool commit;
    };
    Plan plan(uint32_t n, uint64_t& rng) const;
    uint32_t pickSize(uint64_t& rng, bool large) const;
    // The operations, on the model and, with db, on the database.
    void insertLine(dbDatabase* db, uint32_t bodySize, int32_t code, uint32_t nameSeed,
                    uint32_t orderKey);
    void updateLine(dbDatabase* db, size_t i, const LineChange& change);
    void removeLine(dbDatabase* db, size_t i);
    void insertOrder(dbDatabase* db, const std::vector<uint32_t>& adopted);
    // dropAt: the position in the order's array of a line to drop (and so remove), or -1.
    void updateOrder(dbDatabase* db, size_t j, int dropAt);
    void removeOrder(dbDatabase* db, size_t j);
    // Model bookkeeping.
    void forgetLine(size_t i);
    oid_t orderOid(uint32_t orderKey) const;
    // The object ids a comparison found, in the order of the model's vectors.
    struct Binding {
        std::vector<oid_t> lines;
        std::vector<oid_t> orders;
    };
    std::string compareState(const uint8_t* image, size_t size, int root,
                             Binding* binding) const;
    std::string checkIndexesLocked(dbDatabase& db) const;

    uint64_t seedValue;
    uint32_t ran = 0;
    uint32_t committed = 0;
    uint32_t inCommit = 0;
    Model model;
};

// --- children ---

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
    // Killed (SIGKILL) at the first flush that finds the root flipped since the open: the
    // one that puts its first commit's flip on disk, before anything else of that commit.
    bool dieAfterFlip = false;
    bool steppedCommits = false;  // Workload::steppedCommits
};
// The body of a workload child: opens the file, binds the model of startState to it (a
// mismatch is a failure), runs the transactions and reports. Returns the exit code.
int runWorkloadChild(const ChildPlan& plan);

// --- checks ---

// The states a crashed file may hold, in order: usually the last reported commit and the next.
using Candidates = std::vector<const Workload*>;

// Checks the raw bytes of a file as a crash left them (before anyone opened it): the
// committed root passes dbCheckImage and equals one of the candidates. A dirty file is checked
// as the repair at open will take it: with the file's real size in the header's size word, and
// with every table's row list ending at its last row (a crashed transaction may have linked a
// row it appended to the committed last row, in place); both are changed for the check and
// restored after. A file that carries a close seal must also satisfy checkSeal. A file not
// laid out yet passes as state 0. Returns "" and sets matched (index into candidates), or
// returns the problems.
std::string checkCrashImage(uint8_t* image, size_t size, const Candidates& candidates,
                            int& matched);

// A file whose close seal holds (fileformat.h) is opened without comparing its index arrays:
// then both arrays must be equal for every committed id and the working root must pass the
// check too. "" for such a file and for a file without a seal that holds, else the problem.
std::string checkSeal(const uint8_t* image, size_t size);

// A process, forked once (it binds the tables of the Tables object its parent holds), that
// opens files as a fresh process would after a crash: each in a new dbDatabase of its own, one
// after the other. The open must succeed, the opened state must equal state `state` of the
// seed's workload, both roots of the opened mapping must pass dbCheckImage (row lists
// included) and Workload::checkIndexes must pass (indexes, inverse references). thenCommit: it
// then runs the workload's next transactions up to and including its next commit and checks
// the result the same way. The database is then dropped without close, so nothing more
// reaches the file (a close would flush); its tables are unbound for the next request. A
// request runs in the background until its result is asked for; one request at a time.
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

}  // namespace crashHarness
