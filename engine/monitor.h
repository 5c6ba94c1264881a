// The shared state of one open database: the monitor block and the named objects around it.
//
// Every process that opens a database maps one block of shared memory, the monitor. Its first
// 72 bytes are the lock counters and the transaction bookkeeping, followed by the dirty page
// map of the object index; after them comes this platform's part: the latches (robust,
// process-shared mutexes), the three waiting semaphores and a table of client slots.
//
// Names are derived from the database file itself, its device and inode:
// "/korvel.<device>.<inode>.dm" for the monitor, ".in" for the initialization lock, ".cp" for
// the record of changes that copies of the file under way read (copywatch.h; made by the first
// copy) (all POSIX shared memory objects under /dev/shm, numbers in hexadecimal). Every path that reaches the
// file (a hard link in another folder, a symbolic link, the folder mounted a second time)
// reaches the same objects, so processes that open one file share its locks whatever path
// they took. Which process initializes the
// monitor is decided with flock: every process that has the database open holds a shared
// flock on the monitor object, so an exclusive non-blocking flock succeeds exactly when no
// live process has it open. A process killed with -9 loses its flocks with its life, so the
// next open never waits for it and never finds a stale state it cannot repair.
//
// A process that reaches the file with a /dev/shm of its own (a container that mounts the shop
// folder) finds none of these objects and cannot share them: the file itself tells. Every
// process with the database open holds an OFD lock on one byte of the file, shared; the first
// opener of a set of objects takes it exclusively, checking and taking in one step, and shares
// it only once its initialization is done, so the first opener of another set is refused while
// any process has the file open, and two at one moment cannot both get in.
//
// Dead holders: each client (one open database handle) owns a slot whose liveness is an OFD
// lock on one byte of the monitor object. The kernel drops the lock when the holder dies, so
// a waiter notices a dead holder exactly, without timeouts guessing at it: waits are cut into
// short slices and every slice looks for dead clients, removes what they held from the
// counters, and asks for the dirty-file repair when a dead client had uncommitted changes.
#pragma once

#include <pthread.h>
#include <semaphore.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Qt defines `slots` as a macro; the engine's member of that name must survive a Qt header
// included before this one.
#pragma push_macro("slots")
#undef slots

constexpr uint32_t dbDirtyPageMapBytes = 524288;
constexpr int dbMaxClients = 256;

struct dbClientSlot {
    int32_t pid;
    int32_t inUse;
    // What this client contributes to the monitor's counters.
    int32_t readers;
    int32_t writers;
    int32_t waitingReaders;
    int32_t waitingWriters;
    int32_t upgradeWaiting;
    int32_t users;
    // The client changed the file and has not committed or rolled back yet.
    int32_t uncommittedWork;
    // The client is inside a commit core (it may die between the flushes).
    int32_t committing;
};

// DO NOT REORDER the first 72 bytes: their offsets are fixed.
struct dbMonitor {
    int32_t latchCount;          // 0   (the latch itself is `latch` below)
    int32_t updateLatchCount;    // 4
    int32_t nReaders;            // 8   holders of the shared lock, plus a committing writer
    int32_t nWriters;            // 12  holders of the exclusive lock (0 or 1)
    int32_t nWaitReaders;        // 16
    int32_t nWaitWriters;        // 20  includes an upgrading reader
    int32_t waitForUpgrade;      // 24
    int32_t lockRequests;        // 28
    int32_t backupInProgress;    // 32  a copy of the file is under way (copywatch.h)
    int32_t uncommittedChanges;  // 36  a thread released its lock with changes pending
    int32_t curr;                // 40  committed root as seen by lock holders
    int32_t commitInProgress;    // 44
    uint32_t transactionNumber;  // 48  +1 at every commit and rollback
    uint32_t lastRecoveryTime;   // 52
    uint32_t version;            // 56  generation of the file mapping; +1 at every growth
    int32_t users;               // 60  processes with the database open
    uint32_t ownerThread;        // 64  thread id of the exclusive holder
    uint32_t delayedTransContext;  // 68
    uint32_t dirtyPagesMap[dbDirtyPageMapBytes / 4];  // 72

    // --- this platform's part ---
    uint32_t magic;
    int32_t recoveryNeeded;  // a dead client left uncommitted changes in the file
    // The file this monitor belongs to, as the initializer opened it. An opener that found the
    // file at the path before another was put there (a restore, a file moved over it) would
    // find this monitor with a file that is not its own: its counters, root and mapping
    // generation are the old file's, and an opener compares first.
    uint64_t fileDevice;
    uint64_t fileInode;
    pthread_mutex_t latch;        // guards every field above
    pthread_mutex_t updateLatch;  // concurrent-update mode
    sem_t writersSem;             // writers waiting for the exclusive lock
    sem_t readersSem;             // readers waiting for the shared lock
    sem_t upgradeSem;             // the reader waiting to upgrade
    dbClientSlot slots[dbMaxClients];
};
static_assert(offsetof(dbMonitor, dirtyPagesMap) == 72);

// Two releases of the program may run on one shop file, and each maps the other's monitor. An
// opener that is not the initializer reads `magic` and the size of the monitor object, and
// refuses at once a monitor that is not laid out as its own: read at the wrong offsets, its
// latch and counters would make the opener wait for ever. Every release reads the magic at
// this same offset, so the offset never moves. Whoever changes anything of the layout above
// (a field added, removed, moved or resized, in this platform's part too) gives the layout a
// new magic here, or releases that meet on one file read each other's counters as their own.
// The assertions below fail on such a change until the magic and the recorded layout are
// brought up to date together.
// The same holds for what the fields mean to every process: a release whose writers did not
// record their changes for copies under way (backupInProgress, copywatch.h) would tear the
// copies of one that does, so it has its own magic too.
// A copy may also take for granted that a writer dead after its flip had recorded what its
// transaction wrote before the flip: a release whose writers record it later has a magic of
// its own too.
// "KOR" and the layout's number: 0x4B4F5256 ("KORV") was the layout before fileDevice and
// fileInode, 0x4B4F5202 the one before writers recorded their changes for copies, 0x4B4F5203
// the one whose commits recorded them from the flip on.
constexpr uint32_t dbMonitorMagic = 0x4B4F5204;
static_assert(offsetof(dbMonitor, magic) == 524360);
static_assert(sizeof(dbClientSlot) == 40);
#if defined(__x86_64__) && defined(__GLIBC__)
static_assert(dbMonitorMagic == 0x4B4F5204 && offsetof(dbMonitor, fileDevice) == 524368 &&
                  offsetof(dbMonitor, latch) == 524384 && offsetof(dbMonitor, slots) == 524560 &&
                  sizeof(dbMonitor) == 534800,
              "the monitor's layout changed: give it a new dbMonitorMagic");
#endif

// Keeps every other process from opening a database whose handle was closed so that its file
// can be replaced (dbDatabase::closeForReplacement). It is the initialization lock, and the
// file's own lock held exclusively: an open that shares the objects waits at its very start
// until the hold is released, and then opens whatever file is at the path by then; an open
// that reaches the file with objects of its own (another /dev/shm) is refused. Released by
// release() or the destructor; a process that ends holding it releases it with its life.
class dbReplacementHold {
  public:
    dbReplacementHold() = default;
    ~dbReplacementHold() { release(); }
    dbReplacementHold(const dbReplacementHold&) = delete;
    dbReplacementHold& operator=(const dbReplacementHold&) = delete;

    bool held() const { return !initLocks.empty(); }
    // Keeps the file at path, the one about to be put in place of the replaced file, in the
    // hold too, so that nobody opens it before the hold ends either. False when it cannot be
    // (the file is open or held elsewhere, or it cannot be opened for writing).
    bool cover(const std::string& path);
    // Gives up the files' locks, removes the initialization locks' names (no process has the
    // database open, so it is the last user), then lets the waiting openers go: each starts
    // over with a lock of its own.
    void release();

  private:
    friend class dbSharedObjects;
    std::vector<int> files;                            // each with its lock byte held exclusively
    std::vector<std::pair<int, std::string>> initLocks;  // each flocked, and its name
};

// The named objects of one open database in this process.
class dbSharedObjects {
  public:
    dbSharedObjects();
    ~dbSharedObjects();
    dbSharedObjects(const dbSharedObjects&) = delete;
    dbSharedObjects& operator=(const dbSharedObjects&) = delete;

    // The refusal of a monitor laid out by another release of the program.
    static constexpr const char* otherLayoutMessage =
        "The database is open in another version of the program";
    // The refusal of a file that a process has open without these objects (its /dev/shm is
    // another: a container that mounts the shop folder), whose locks it would not share.
    static constexpr const char* unsharedLocksMessage =
        "The database file is open in a process that does not share its locks";

    // Test hook, called by the opener that initializes the shared objects once it has found the
    // file's lock free for itself, before the open goes on: the moment where a first opener that
    // reaches the file with another /dev/shm must not get in too. Null in normal use.
    static void (*firstOpenerHook)();

    // Takes the initialization lock and maps the monitor. Sets `initializer` when no other
    // live process has the database open; the initializer must then call initializeMonitor.
    // Returns an empty string or the failure text of the step that failed (otherLayoutMessage
    // at once, without waiting, for a monitor of another layout).
    // The objects are those of the file at path (made there, empty, when it is missing and
    // mayCreate is set).
    std::string open(const std::string& path, bool mayCreate, bool& initializer);
    void initializeMonitor();
    // The initializer, once the file is open at fd: the monitor belongs to that file.
    void recordFile(int fd);
    // Whether fd is open on the file the objects are named after (the one found at the path
    // while the initialization lock was taken).
    bool namedAfter(int fd) const;
    // Whether the monitor belongs to the file open at fd, or to the file at path now (a
    // removed or replaced file is another file, or none).
    bool belongsTo(int fd) const;
    bool belongsTo(const std::string& path) const;
    // Takes a client slot (under the latch). False when the table is full.
    bool attachClient();
    // Ends the initialization handshake so that other openers may proceed; the file's lock, held
    // exclusively by a first opener until now, is shared from here on.
    void releaseInitLock();
    // Takes the initialization lock again while the database is open: nobody opens or closes it
    // until releaseInitLock (or a close that hands it over). Waits for an open or a close under
    // way elsewhere, which hold it for a moment.
    void takeInitLock();
    // Under the latch: the handles other than this one that have the database open, in this
    // process or another (dead processes are not counted).
    int otherUsers();
    // Holding the initialization lock, alone with the database: holds the file's lock
    // exclusively until releaseInitLock (which shares it again) or a close that hands it over
    // to a replacement hold. False when another description holds it (a process whose objects
    // are not these has the file open).
    bool takeFileLockAlone();
    // Close: retakes the initialization lock, gives up the slot, and removes the named
    // objects when this was the last process. Safe to call after a failed open. Whatever the
    // slot still holds (a lock of a thread that never ended its transaction, a wait, changes
    // not committed) is taken out of the counters as for a dead client, so that a handle
    // closed or destroyed with a transaction open blocks nobody. With hold, the initialization
    // lock (taken with takeInitLock) is handed over to it instead of released.
    void close(dbReplacementHold* hold = nullptr);

    // The latch: short steps only, never held while waiting on a semaphore. Entering it after
    // its holder died repairs the counters (see reapDeadClients).
    void enterLatch();
    void leaveLatch();
    void enterUpdateLatch();
    void leaveUpdateLatch();

    // Waits on one of the semaphores for at most sliceMs; true when woken by a post.
    bool waitSlice(sem_t* sem, unsigned sliceMs);
    void post(sem_t* sem, int n);

    // Under the latch: removes the contributions of clients whose process is gone. Returns
    // true when something was removed.
    bool reapDeadClients();
    // Under the latch: a client inside its commit core whose process is gone.
    bool committerDied();

    // Counter updates of this client, kept in both the monitor and the client's slot so
    // that a dead client's share can be taken out again.
    void addReaders(int d) { monitor->nReaders += d; slot()->readers += d; }
    void addWriters(int d) { monitor->nWriters += d; slot()->writers += d; }
    void addWaitingReaders(int d) { monitor->nWaitReaders += d; slot()->waitingReaders += d; }
    void addWaitingWriters(int d) { monitor->nWaitWriters += d; slot()->waitingWriters += d; }
    void addUpgradeWaiting(int d) { monitor->waitForUpgrade += d; slot()->upgradeWaiting += d; }
    void addUsers(int d) { monitor->users += d; slot()->users += d; }
    dbClientSlot* slot() { return &monitor->slots[slotIndex]; }

    dbMonitor* monitor;
    bool isOpen() const { return monitor != nullptr; }
    const std::string& monitorName() const { return dmName; }

    // Name prefix of the objects of the database file of a device and inode, and of the file
    // at path (empty when there is none there), for tests and tools.
    static std::string objectPrefix(uint64_t device, uint64_t inode);
    static std::string objectPrefixOf(const std::string& path);
    // Removes the objects of every file in folder (what processes killed with it open left),
    // for tests and tools that remove the folder.
    static void removeObjectsOfFilesIn(const std::string& folder);

  private:
    void lockRobust(pthread_mutex_t* m);
    // Under the latch: takes what the client of slot s contributes out of the counters and
    // frees the slot; asks for the dirty-file repair when it left changes in the file.
    // wakeWaiters then lets every waiter look at the new state.
    void releaseShare(dbClientSlot* s);
    void wakeWaiters();
    // Holding the initialization lock of a file no longer at the path: removes the names
    // when no live process has that file's monitor.
    void removeNamesIfUnused();

    uint64_t fileDevice = 0;
    uint64_t fileInode = 0;
    int inFd;
    int dmFd;
    int fileFd;  // the database file, holding its lock byte
    bool fileLockExclusive = false;
    int slotIndex;
    bool holdsInitLock;
    std::string inName;
    std::string dmName;
};

#pragma pop_macro("slots")
