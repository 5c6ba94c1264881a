// dbDatabase: the engine's handle on one database file.
//
// It maps the file, hands out object identifiers and space, keeps the copy-on-write
// transaction of the calling process, and takes the reader/writer lock that every process of
// the file shares. The storage structures are in fileformat.h; the shared lock state in
// monitor.h.
//
// Transaction state, per process:
//
//        open ──► (no lock) ──beginTransaction(0)──► shared ──beginTransaction(1)──► exclusive
//                     ▲                                 │  (upgrade: waits for the other   │
//                     │                                 │   readers to finish)             │
//                     └──── commit / rollback / endTransaction ◄────────────────────────────┘
//
// Commit invariants (a crash at any moment leaves either the old or the new committed state):
//   (1) An object of the committed state is never changed in place; the working index array
//       points to a copy (the bitmap pages too, so the allocation state is transactional).
//   (2) The space of old copies is released in the working bitmap, then the whole mapping
//       is flushed (dbMappedFile::flush) before the header's currentRoot is flipped.
//   (3) The flip is flushed before the other array is brought up to date.
//   (4) At open, a file whose header says dirty is repaired from the committed root
//       (recoverDirtyFile): whatever was not committed is dropped.
//   (5) The close seal (fileformat.h) is written only after a flush of the whole file, with
//       `dirty` 0, and cleared with the flushed `dirty` 1 of the first change: no file holds a
//       seal while its arrays may differ, so an open that finds one may skip comparing them.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "copywatch.h"
#include "exception.h"
#include "fileformat.h"
#include "mappedfile.h"
#include "membership.h"
#include "monitor.h"
#include "sync.h"
#include "threadpool.h"

using dbFormat::offs_t;
using dbFormat::oid_t;

class dbTableDescriptor;
class dbFieldDescriptor;
class dbAnyReference;

// Per thread and database: which lock the thread holds and its open cursors.
class dbDatabaseThreadContext : public dbL2List {
  public:
    int holdsSharedLock = 0;
    int holdsExclusiveLock = 0;
    uint32_t savedTransactionNumber = 0;
    int holdsUpdateLatch = 0;
    dbL2List cursors;
    void* compiler = nullptr;  // the thread's query compiler, made on first use
    uint32_t threadId = 0;
    uint8_t flags[4] = {0, 0, 0, 0};  // [2] commit delayed, [3] drop after commit

    bool commitDelayed() const { return flags[2] != 0; }
    bool removeContext() const { return flags[3] != 0; }

    // Whole id sets this thread asked of lately, each as of the database's membership
    // generation it was taken at: a report asks about every row it reads, and the answer
    // from here costs no lock. Owned jointly with the database, so that a set taken out of
    // the database's map meanwhile is still there to see the generation has moved.
    struct KnownSet {
        oid_t tableId = 0;
        uint64_t generation = 0;
        std::shared_ptr<const dbTableMembership> set;
    };
    static constexpr int nKnownSets = 4;
    KnownSet knownSets[nKnownSets];
    int nextKnownSet = 0;

    // The compiler is built above this layer; whoever makes one installs its deleter here.
    static inline void (*compilerDeleter)(void* compiler) = nullptr;
    ~dbDatabaseThreadContext() {
        if (compiler != nullptr && compilerDeleter != nullptr) compilerDeleter(compiler);
    }
};

class dbDatabase {
  public:
    enum dbAccessType {
        dbReadOnly = 0,
        dbAllAccess = 1,
        dbConcurrentRead = 2,    // shared read-only
        dbConcurrentUpdate = 3,
    };
    enum dbLockType { dbSharedLock = 0, dbExclusiveLock = 1, dbCommitLock = 2 };

    static constexpr unsigned waitForever = 0xFFFFFFFFu;
    // Doubling the file stops here; past it the file grows in steps of
    // defaultGrowthPastDoubling, up to the size limit.
    static constexpr uint64_t defaultDoublingLimit = 1080000000u;
    static constexpr uint64_t defaultGrowthPastDoubling = uint64_t(64) << 20;
    // Largest file the format allows (positions must keep bit 31 clear).
    static constexpr uint64_t defaultFileSizeLimit = uint64_t(1) << 31;
    // The open's refusal when another process holds the database under this name for a file
    // that is no longer the one at the path (removed, or made anew there).
    static constexpr const char* replacedFileMessage =
        "Database file was removed or replaced while another process has it open";
    // The error of a handle whose own file was removed, or replaced by another file (a copy put
    // back, a file renamed over it), at its path while the handle had it open: what it stores
    // would go to a file nobody opens any more. Every transaction it begins from then on fails
    // with it (dbFileError, dbException::fileLost), and so does a commit that finds it before
    // it writes (nothing of it is stored). A commit that has begun to write is stored in the
    // handle's file, wherever that file's name has gone, and is reported done: what is said
    // is what the file holds.
    static constexpr const char* lostFileMessage =
        "Database file was removed or replaced while this process has it open";
    // The open's refusal when the database is open in a process of another release of the
    // program, whose shared state is laid out otherwise: refused at once, never waited for.
    static constexpr const char* otherReleaseMessage = dbSharedObjects::otherLayoutMessage;

    dbDatabase(dbAccessType type = dbAllAccess, size_t dbInitSize = 0,
               size_t dbExtensionQuantum = 4 * 1024 * 1024, size_t dbInitIndexSize = 64 * 1024,
               int nThreads = 1);
    virtual ~dbDatabase();
    dbDatabase(const dbDatabase&) = delete;
    dbDatabase& operator=(const dbDatabase&) = delete;

    // Prints the error and, for the classes that throw, throws dbException.
    virtual void reportError(int errorClass, const char* message = nullptr, int argument = 0);

    bool open(const char* databaseName, const char* fileName = nullptr,
              unsigned waitLockTimeoutMs = waitForever, unsigned commitDelaySec = 0);
    bool openDatabase(const char* databaseName, const char* fileName = nullptr,
                      unsigned waitLockTimeoutMs = waitForever, unsigned commitDelaySec = 0) {
        return open(databaseName, fileName, waitLockTimeoutMs, commitDelaySec);
    }
    // Commits the calling thread's transaction, then closes.
    void close();
    // Closes the database so that its file can be replaced (a restore), when no other handle, in
    // this process or another, has it open: commits the calling thread's transaction, closes,
    // and keeps every other process out (an open waits at its start) until hold is released;
    // returns true. When another handle has it open (or this one is not open), nothing changes
    // and the result is false.
    bool closeForReplacement(dbReplacementHold& hold);
    // Closes without committing, as the destructor does: what no transaction committed is
    // dropped as if the process had ended there. The locks, waits and changes of every thread
    // of this handle are taken out of the shared state at once, and the changes are undone by
    // the repair that the next holder of a lock (or the next open) makes before it reads.
    void closeUncommitted();
    bool isOpen() const { return opened; }
    // Stored fields that a class does not have. The engine's own rule: with this permission a
    // conversion drops them; without it a table with rows that stores one is an engine
    // assertion out of open, and an empty table drops it.
    bool setAllowFieldRemoval(bool allow) { return allowFieldRemoval = allow; }
    // A program whose files may meet an older build of itself uses this rule instead: only the
    // fields named in retired ("Table.field", by path name), which its own history dropped,
    // go with a conversion. Any other stored field a class lacks was stored by a newer build,
    // and dropping it would lose what that build keeps there: open refuses the file, empty
    // table or not, before anything is written (openFailure() newerLayout).
    void refuseNewerLayouts(std::vector<std::string> retired = {}) {
        refusingNewerLayouts = true;
        retiredFields = std::move(retired);
    }
    // Why the last open returned false: none after a success, newerLayout for a file a newer
    // build wrote (refuseNewerLayouts), otherRelease when a process of another release has the
    // database open (otherReleaseMessage), replaced when a process has the database open
    // under this name for a file that is no longer the one at the path (replacedFileMessage),
    // unsharedLocks when a process has the file open whose locks this one cannot share
    // (dbSharedObjects::unsharedLocksMessage), refused for any other refusal. An open that
    // throws leaves none.
    enum class OpenFailure { none, refused, newerLayout, otherRelease, replaced, unsharedLocks };
    OpenFailure openFailure() const { return lastOpenFailure; }

    void commit();
    // The commit of a large transaction a step at a time, so that a window keeps repainting
    // while it runs: each call works until about deadline (at least one unit of work) and
    // returns true once the transaction is committed, as commit() leaves it. The first steps
    // write the transaction's pages to the disk; until they end, the transaction is still
    // open (a write joins it, a rollback drops it). Then the old copies are released, the rest
    // written, the file flushed, the root flipped and flushed (the commit itself, all or
    // nothing as with commit()), and the other index array brought up to date, each in steps
    // or a step of its own. The writing and the flushes run on a thread of their own, each
    // ended before the next change that depends on it; a step waits for them until its
    // deadline only. Between two steps the database may be read (a read writes nothing); from
    // the release on, a write, a commit, a rollback or the end of the transaction first makes
    // the rest of the commit at once. Nothing but this database may write the file between
    // two steps.
    bool commitStep(std::chrono::steady_clock::time_point deadline);
    // A stepped commit has flipped its root and still has index pages to bring up to date.
    bool commitFinishing() const { return commitStage == CommitStage::copy; }
    // A stepped commit's thread is writing the file back or flushing it: the steps until it
    // ends only look in on it.
    bool commitWaitsForDisk() const { return !diskJob.idle(); }
    void rollback();
    // Gives up the lock but keeps the changes pending for a later commit by this thread.
    void precommit();
    // Copies the file, as one committed state of it, into out (an empty file open for
    // writing), while other threads and processes go on reading and committing: the file is
    // read in pieces without a lock, then what writers changed meanwhile (copywatch.h) is
    // copied again, until little is left; that last part is copied under the shared lock,
    // which is therefore held for a moment only, whatever the file's size. The calling thread
    // holds no transaction. stopped, when given, is asked between pieces. Returns 0 or an
    // errno value (ECANCELED when stopped, EBUSY when too many copies are under way).
    int copyCommittedFile(int out, const std::function<bool()>& stopped = {});
    // Tests: called between the pieces a copy reads without a lock, and the size of those
    // pieces.
    static inline std::function<void()> copyPieceHook;
    static inline size_t copyPieceBytes = size_t(8) << 20;
    // The open transaction has changed something that neither a commit nor a rollback has
    // ended yet: a window that reads inside its caller's transaction leaves such changes to
    // the caller.
    bool hasPendingChanges() const { return modifiedFlag; }

    // --- object index (fileformat.h) ---
    char* getRecord(oid_t oid);                 // asserts a live record
    char* get(oid_t oid) { return baseAddr + (currIndex[oid] & ~dbFormat::kindMask); }
    offs_t getPos(oid_t oid) const { return currIndex[oid]; }
    // Asks the processor for the index entry of oid ahead of its get: a walk of many chains
    // side by side keeps several reads of memory under way instead of one.
    void prefetchEntry(oid_t oid) const { __builtin_prefetch(currIndex + oid); }
    // The entry of oid in the working object index (a live record has none of the bits of
    // dbFormat::liveRecordMask); freeIdMark for an id beyond the index or a closed database.
    offs_t indexEntry(oid_t oid) const {
        return opened && currIndex != nullptr && oid < currIndexSize ? currIndex[oid]
                                                                     : dbFormat::freeIdMark;
    }
    oid_t allocateId(int n = 1);
    void freeId(oid_t oid, int n = 1);
    oid_t allocateObject(dbFormat::dbInternalKind kind);
    // Binds an id just taken with allocateId to an internal object of this kind at pos, space
    // the caller took with allocateSpace: how one page-aligned run is cut into consecutive
    // page objects (the bucket pages of a hash index).
    void bindObject(oid_t oid, offs_t pos, dbFormat::dbInternalKind kind) {
        setDirty(oid);
        currIndex[oid] = pos + kind;
    }
    void freeObject(oid_t oid);
    // A record of size bytes with a fresh id (header size set, links 0); returns its id.
    oid_t allocateRecord(uint32_t size);
    void freeRecord(oid_t oid);
    bool isShared(oid_t oid) const {
        return oid < committedIndexSize && index[0][oid] == index[1][oid];
    }

    // --- space (allocator.cpp) ---
    offs_t allocateSpace(uint32_t size, oid_t oid = 0);
    void deallocate(offs_t pos, uint32_t size);   // release at once
    void cloneBitmap(offs_t pos, uint32_t size);  // prepare a release for the commit
    char* putBitmapPage(oid_t pageId);            // writable bitmap page
    // File growth to at least end; request is the size of the allocation that needs it, the
    // figure a refusal reports.
    void extend(uint64_t end, uint32_t request);

    // --- transactions (transaction.cpp) ---
    void modified();                              // mark the file modified
    char* put(oid_t oid);                         // writable object, same size
    char* putRow(oid_t oid, uint32_t newSize);    // writable record of a new size
    void setDirty(oid_t oid) {
        monitor->dirtyPagesMap[oid >> 15] |= 1u << ((oid >> 10) & 31);
    }
    bool beginTransaction(dbLockType type);
    void endTransaction() { endTransaction(threadContext.get()); }
    void endTransaction(dbDatabaseThreadContext* ctx);
    void attach();
    void detach(bool commitChanges = true);
    void recoverDirtyFile();
    void restoreTablesConsistency();

    // ---- records and schema (records.cpp, schema.cpp) ------------------------------------
    // Rows of the tables bound at open. Insert and update take the exclusive lock themselves;
    // every change goes to the transaction's working state, so after a failure (a thrown
    // dbException) the caller rolls back and nothing of it remains. The descriptor must be
    // bound to this database (engine assertion otherwise).
    void insertRecord(dbTableDescriptor* table, dbAnyReference* ref, const void* record);
    void updateRecord(oid_t oid, dbTableDescriptor* table, const void* record);
    // With unhashed, the row is taken to be out of the table's hash indexes already
    // (unhashRows).
    void removeRecord(dbTableDescriptor* table, oid_t oid, bool unhashed = false);
    void removeAllRecords(dbTableDescriptor* table);
    // Removing a large share of a big table (the purge of old records): removeRecord takes a
    // row out of a hash index by a walk of its bucket's chain from the head, and a chain
    // holds its oldest rows last, so old rows taken out one by one walk the rest of their
    // chains again for every row. unhashRows takes every row that going(row) names out of
    // the table's hash indexes instead, one walk of each bucket, a step at a time: from
    // position (0 at the start, kept by the caller between steps) until deadline, true once
    // every bucket was walked. Nothing may insert into the table or look a row up by a
    // hashed field until those rows are removed with removeRecord(..., true) in the same
    // transaction.
    bool unhashRows(dbTableDescriptor* table, const std::function<bool(oid_t)>& going, uint64_t& position,
                    std::chrono::steady_clock::time_point deadline);
    // A new row of size bytes appended to the table's row list; unlinks and frees a row.
    oid_t allocateRow(oid_t tableId, uint32_t size);
    void unlinkRow(oid_t tableId, oid_t oid);
    // Keeping the inverse field of a referenced record in step with a reference to it.
    void insertInverseReference(dbFieldDescriptor* field, oid_t referrer, oid_t target);
    void removeInverseReferences(dbTableDescriptor* table, oid_t oid);
    void removeInverseReference(dbFieldDescriptor* field, oid_t referrer, oid_t target);
    // Where the cursor layer hooks in: the calling thread's cursors that stand on oid re-read
    // it, or lose it when it was removed. Nothing to do while there are no cursors.
    void refreshCursors(oid_t oid);
    void removeFromCursors(oid_t oid);
    // Binds the descriptors of the global chain to the tables stored in the file, adding,
    // converting and re-indexing tables as the classes require (run by open). False after a
    // refusal printed as an open error; dbException(0) for a class that cannot take the
    // stored data. Nothing is written before every check has passed.
    bool loadSchema(bool creationRights);
    // Run by close: descriptors are unbound, copies made for this database deleted.
    void unbindTables();

    // State of the record operations under way (records.cpp).
    oid_t updatedRecordId = 0;                        // record whose update is under way
    std::vector<oid_t> removalChain;                  // records whose removal is under way
    const std::vector<oid_t>* removingAll = nullptr;  // sorted rows of a removeAllRecords
    // ---- end of records and schema -------------------------------------------------------

    // --- which table holds a record (membership.cpp, membership.h) ---
    // True when oid names a live record of table, a descriptor bound to this database (engine
    // assertion otherwise), as the calling thread's transaction sees it (begun with the shared
    // lock when the thread holds none). O(1), except that the first question about a table
    // since the open, or since another process changed the file, reads the table's ids once:
    // from the tree of an indexed field when the table has one, else by a walk of its rows.
    // False on a closed database.
    bool isLiveRecordOf(const dbTableDescriptor* table, oid_t oid);
    // The ids of table's live records (a descriptor bound to this database), for a query under
    // way: the caller runs under the lock its select holds (on the select's own thread or on
    // one of its workers), so the set stays as it is while that lock is held. Built as
    // isLiveRecordOf builds it; no transaction is begun here.
    const dbIdSet& liveRecordsOf(const dbTableDescriptor* table);
    // Builds the set behind isLiveRecordOf for table (bound to this database) a step at a
    // time, so that a window can spread the first build over a big table between its
    // repaints: reads for about budget (at least one tree node or a few hundred rows), keeps
    // what it read for the next call, and returns true once the set is built (at once when
    // it already was). A commit or rollback of any process, or a write of this process, since
    // the last step makes the next step start over. Inside the calling thread's transaction
    // (begun with the shared lock when it holds none); true on a closed database.
    bool buildMembershipStep(const dbTableDescriptor* table, std::chrono::microseconds budget);
    // While one lives on a thread, a set that a question of that thread must build first is
    // built a step of about `step` at a time, with between() called after each step outside
    // the engine's locks: a window on the report runner repaints and reads its cancel key
    // meanwhile. An exception of between() leaves the question unanswered (the next question
    // goes on with the build). A question asked inside between() builds at once. A select or
    // count of many rows calls between() every step too (paceSelect).
    class MembershipPacing {
      public:
        MembershipPacing(std::function<void()> between, std::chrono::microseconds step);
        ~MembershipPacing();
        MembershipPacing(const MembershipPacing&) = delete;
        MembershipPacing& operator=(const MembershipPacing&) = delete;

      private:
        friend class dbDatabase;
        std::function<void()> between;
        std::chrono::microseconds step;
        MembershipPacing* outer;
    };
    // Called by selects and counts for every row they look at: every so often, while the
    // calling thread has a pacing whose step is up, its between() runs, so that a select of
    // millions of rows lets a window repaint and take its cancel key as well. An exception of
    // between() ends the select part-way; the caller drops the cursor's selection.
    static void paceSelect();
    // Memory the sets behind isLiveRecordOf hold, in bytes.
    size_t getMembershipBytes();
    // How many whole sets of table this handle has built since it was opened (tests and
    // benchmarks: a road that should answer without one).
    uint32_t getMembershipBuildCount(const dbTableDescriptor* table);

    // --- accessors for tests and tools ---
    dbFormat::dbFileHeader* getHeader() const { return header; }
    char* getBase() const { return baseAddr; }
    dbMonitor* getMonitor() const { return monitor; }
    dbMappedFile& getFile() { return file; }
    const std::string& getFileName() const { return fileName; }
    uint32_t getWorkingIdCount() const { return currIndexSize; }
    uint32_t getCommittedIdCount() const { return committedIndexSize; }
    uint64_t getAllocatedBytes() const { return allocatedSize; }
    dbDatabaseThreadContext* getThreadContext() { return threadContext.get(); }
    // Entries of each index array that the last open of this handle compared with the other
    // array's: the committed ids of an unsealed clean file, only the sealed ids of a file a
    // writer sealed at close, 0 for a dirty or a new file (dbCloseSeal in fileformat.h).
    uint32_t getOpenComparedEntries() const { return openComparedEntries; }

    // The largest file allowed; a growth beyond it is refused with the out-of-space error.
    // Tests lower it to reach the limit without gigabytes.
    uint64_t fileSizeLimit = defaultFileSizeLimit;
    // How the file grows: by doubling up to doublingLimit, then by growthPastDoubling at a
    // time. A large step matters there: a growth costs an extension of the file and a new
    // mapping of the added range, and a loaded shop past a gigabyte grows thousands of times
    // when each growth takes only what one allocation needs. Tests lower both.
    uint64_t doublingLimit = defaultDoublingLimit;
    uint64_t growthPastDoubling = defaultGrowthPastDoubling;

    // Whether a commit waits for the disk: the flushes before and after the root flips
    // (invariants 2 and 3). Turned off, a commit is still all or nothing when the process
    // dies, since its writes are in the kernel's page cache in the order made; but a crash of
    // the machine may lose recent commits or damage the file, as with SQLite's
    // synchronous=OFF or LMDB's MDB_NOSYNC. For bulk loads and benchmarks; the program keeps
    // it on. A close flushes either way.
    bool durableCommits = true;

    // Members the later layers use.
    dbAccessType accessType;
    size_t initSize;
    size_t extensionQuantum;
    size_t initIndexSize;
    int parThreads;
    dbTableDescriptor* tables = nullptr;
    bool allowFieldRemoval = false;
    bool refusingNewerLayouts = false;
    std::vector<std::string> retiredFields;
    // Workers of the parallel scan; started only when parThreads > 1.
    dbThreadPool threadPool;

  protected:
    friend class dbAllocatorTest;

    bool validateCommittedState(const char*& problem);
    void initializeNewFile();
    void writeMetatable();
    bool remapIfNeeded(bool throwOnFailure);
    void commitCore(dbDatabaseThreadContext* ctx);
    // The parts of a commit: whether there is one to make (taking the exclusive lock for it,
    // or ending a transaction without changes); the shadow array of a grown index and the
    // release of the old copies (until deadline: true when done); what a failed flush before
    // the flip does (nothing when it did not fail); the flip, then, once it is flushed, the
    // root flipped from brought up to date; the copy into the next working array (until
    // deadline); the end, which reports a failed flush. A stepped commit writes the file back
    // before the release and before the flush, and flushes, on a thread of its own.
    bool beginCommit(dbDatabaseThreadContext* ctx);
    void startRelease();
    bool releaseOldCopies(std::chrono::steady_clock::time_point deadline);
    void failedFlushBeforeFlip(int rc);
    void switchRoot(dbDatabaseThreadContext* ctx);
    void afterFlip();
    bool copyCommittedPages(std::chrono::steady_clock::time_point deadline);
    void endCommit(dbDatabaseThreadContext* ctx, int flushError);
    // The disk work of a stepped commit, on diskJob: the file written back (a part at a time,
    // stopping early when asked) or flushed. diskStep starts it when none is under way and
    // waits for it until deadline: true once it has ended (its result to take).
    enum class DiskWork : uint8_t { writeBack, flush };
    int writeBackAll(const std::atomic<bool>& stopping);
    bool diskStep(DiskWork work, std::chrono::steady_clock::time_point deadline);
    // A stepped commit ended at once before anything else changes the lock or the file:
    // before the release it is left (the transaction goes on), after it it is made.
    void settleSteppedCommit();
    // The same for a transaction given up: a stepped commit before its flip is dropped.
    void dropOrSettleSteppedCommit();
    void setBits(offs_t pos, uint32_t quanta);
    void resetAllocatorHints();
    void flushOrThrow();
    void recoverAfterDeadClient();
    void closeHandle(bool commitCallingThread, dbReplacementHold* hold = nullptr);
    // Throws lostFileMessage when the file at the path is not the one this handle works in: one
    // stat of the path, compared with the identity the monitor keeps of the file.
    void refuseLostFile();
    // The part of closeUncommitted that ends the calling thread's work: a commit made in steps
    // is made when its root has flipped and dropped before, its cursors are reset, and its
    // context leaves the thread's slot.
    void abandonCallingThread();
    void recoverAndLeaveLatch();
    // Copies under way (onlinecopy.cpp): whether this handle's transaction, rollback or repair
    // records what it changes for them; noteForCopies records one range, noteCommitForCopies
    // all of a commit (before its flip: what the transaction wrote, and apart what the commit
    // writes from the flip on), noteRollbackForCopies the index pages a rollback restores;
    // publishCopyMarks, under the latch once the writes are made, hands them to the copies.
    void noteForCopies(uint64_t from, uint64_t length) {
        if (watchingCopies) copyMarks.push_back({from, length});
    }
    void noteCommitForCopies();
    void noteRollbackForCopies();
    void publishCopyMarks();
    // The copier, holding the shared lock, under the latch: whether a writer is inside its
    // commit. One that died there is found and its commit repaired first.
    bool liveCommitUnderWay();
    bool watchingCopies = false;
    std::vector<dbCopyRange> copyMarks;
    std::vector<dbCopyRange> copyMarksAfterFlip;
    dbCopyWatch copyWatch;
    template <class Ready>
    void waitUnderLatch(sem_t* sem, Ready ready);
    void refreshIndexPointers();

    // The sets behind isLiveRecordOf, by table id. Changed by the holder of the exclusive lock
    // (a row appended or unlinked, every row removed), ended with its transaction (under the
    // latch, right after the transaction number moved), read by the holders of either lock;
    // membershipMutex guards the map, since readers of one process build sets side by side.
    // The complete set of tableId, built at once when need be; under membershipMutex.
    dbTableMembership& membershipOf(oid_t tableId);
    // A step of the build of tableId's set until deadline; true once the set is complete.
    // Under membershipMutex.
    bool membershipBuildStep(oid_t tableId, std::chrono::steady_clock::time_point deadline);
    // An insert (added) or a removal of a row of tableId by this process.
    void membershipFlip(oid_t tableId, oid_t oid, bool added);
    void membershipDrop(oid_t tableId);
    // Keeps a whole, current set among the calling thread's known sets. Under membershipMutex.
    void remember(oid_t tableId, const std::shared_ptr<dbTableMembership>& set);
    void membershipsEndTransaction(uint32_t before, uint32_t after, bool committed);
    void clearMemberships();
    // Takes a set out of the map, or puts another in its place: threads' known sets of it
    // are no longer trusted. Under membershipMutex.
    void membershipReplaced() { membershipGeneration.fetch_add(1, std::memory_order_release); }
    std::unordered_map<oid_t, std::shared_ptr<dbTableMembership>> memberships;
    std::atomic<uint64_t> membershipGeneration{0};
    std::unordered_map<oid_t, std::unique_ptr<dbMembershipBuild>> membershipBuilds;
    std::unordered_map<oid_t, uint32_t> membershipBuildCounts;
    dbMutex membershipMutex;
    // Writes of this process (every modified()): a set built a step at a time starts over
    // when it moved between two steps, since the tree nodes and rows it reads may have.
    std::atomic<uint64_t> writeCount{0};

    // Reservation of a run chosen by an allocation that is still in progress.
    struct Reservation {
        offs_t pos;
        uint32_t size;
        Reservation* next;
    };
    bool overlapsReservation(offs_t pos, uint32_t size) const;
    class ReservationGuard;

    char* baseAddr = nullptr;
    dbFormat::dbFileHeader* header = nullptr;
    offs_t* index[2] = {nullptr, nullptr};
    offs_t* currIndex = nullptr;
    uint32_t committedIndexSize = 0;  // ids in use in the committed root at transaction start
    uint32_t currIndexSize = 0;       // ids in use in the working array
    uint32_t openComparedEntries = 0;
    bool openComparedWhole = false;  // the open compared a clean file's arrays whole

    dbMappedFile file;
    dbSharedObjects shared;
    dbMonitor* monitor = nullptr;
    uint32_t mappingVersion = 0;  // generation of this process's mapping

    // Where a commit made in steps is: the stage its next step starts.
    enum class CommitStage : uint8_t { none, writeBack, release, writeBackReleased, flush, flip, flipFlush, copy };
    CommitStage commitStage = CommitStage::none;
    uint32_t releaseNextPage = 0;   // the next index page whose old copies go
    dbDiskJob diskJob;              // the write-back or flush of the stage under way
    int copySource = 0;             // the root flipped to
    bool copyGrown = false;         // the working array had grown: copied whole
    uint32_t copyNextPage = 0;      // the next index page to look at
    int commitFlushError = 0;       // of the flush after the flip, reported at the end

    bool opened = false;
    OpenFailure lastOpenFailure = OpenFailure::none;
    bool modifiedFlag = false;
    unsigned lockTimeout = waitForever;
    unsigned commitDelay = 0;
    std::string databaseName;
    std::string fileName;
    std::string absoluteFileName;  // fileName from the folder current at the open
    std::string mappingName;

    // Allocator state, per process.
    uint32_t currRBitmapPage = dbFormat::firstBitmapId;  // quantum strategy hint
    uint32_t currRBitmapOffs = 0;
    uint32_t currPBitmapPage = dbFormat::firstBitmapId;  // page strategy hint
    uint32_t currPBitmapOffs = 0;
    int32_t* bitmapPageAvailableSpace = nullptr;        // per bitmap page id
    Reservation* reservedChain = nullptr;
    uint64_t allocatedSize = 0;

    dbThreadContext<dbDatabaseThreadContext> threadContext;
    dbL2List threadContextList;
    dbMutex threadContextListMutex;
};
