// Copy-on-write transactions and the reader/writer lock shared by threads and processes.
//
// Lock protocol (all counters in the shared monitor, changed only under its latch):
//   - shared: granted while no writer holds or waits (writers go first);
//   - exclusive: granted when nobody holds the lock; a holder of the shared lock upgrades when
//     it is the only reader, and only one reader may wait to upgrade (a second is a deadlock,
//     error class 7);
//   - a releaser wakes the waiters it could admit; every waiter decides under the latch whether
//     it may go, so a wake-up meant for a process that died in the meantime is never lost;
//   - waits are cut into short slices, after each of which dead clients are removed from the
//     counters (monitor.h). A dead writer's uncommitted changes are dropped by the dirty-file
//     repair before anyone is granted a lock.
#include <cerrno>
#include <cstring>

#include "cursor.h"
#include "database.h"

using namespace dbFormat;

namespace {
constexpr unsigned waitSliceMs = 20;
}

void dbDatabase::attach() {
    if (threadContext.get() == nullptr) {
        auto* ctx = new dbDatabaseThreadContext();
        ctx->threadId = dbThreadSelf();
        {
            dbCriticalSection cs(threadContextListMutex);
            threadContextList.link(ctx);
        }
        threadContext.set(ctx);
    }
}

void dbDatabase::detach(bool commitChanges) {
    dbDatabaseThreadContext* ctx = threadContext.get();
    if (ctx == nullptr) return;
    if (commitChanges) {
        commit();
    } else {
        if (modifiedFlag && monitor != nullptr) {
            shared.enterLatch();
            monitor->uncommittedChanges = 1;
            shared.leaveLatch();
        }
        endTransaction(ctx);
    }
    {
        dbCriticalSection cs(threadContextListMutex);
        ctx->unlink();
    }
    delete ctx;
    threadContext.set(nullptr);
}

void dbDatabase::dropOrSettleSteppedCommit() {
    // Before the flip a commit made in steps is still a transaction to drop; after it, it is
    // made.
    if (commitStage < CommitStage::flip) {
        diskJob.abandon();
        commitStage = CommitStage::none;
    } else {
        settleSteppedCommit();
    }
}

void dbDatabase::abandonCallingThread() {
    dropOrSettleSteppedCommit();
    dbDatabaseThreadContext* ctx = threadContext.get();
    if (ctx == nullptr) return;
    // Its locks stay counted until the slot is given up (dbSharedObjects::close), so that
    // nobody is granted one and reads the changes before the repair is asked for.
    dbAnyCursor::resetAll(ctx->cursors);
    threadContext.set(nullptr);  // the context is deleted with the others by the close
}

void dbDatabase::modified() {
    // A write inside a commit made in steps: before the release it joins the transaction;
    // after, the commit is made first (the write could otherwise take the space of an old copy
    // the committed state still uses).
    if (commitStage > CommitStage::writeBack) settleSteppedCommit();
    // Before it, the write-back under way stops (the file may grow under it); the next step
    // starts it again.
    if (commitStage == CommitStage::writeBack) diskJob.abandon();
    // Checked before the header: another handle may have made the file dirty already, and a
    // read-only mapping must not be written at all.
    if (accessType == dbReadOnly || accessType == dbConcurrentRead) {
        reportError(dbDatabaseReadOnly, "Attempt to modify readonly database");
    }
    writeCount.fetch_add(1, std::memory_order_relaxed);
    if (header->dirty == 0) {
        // The seal of the last close goes in the same flush: from here on the arrays may
        // differ, and the next open must compare them (fileformat.h, dbCloseSeal).
        header->dirty = 1;
        clearCloseSeal(reinterpret_cast<uint8_t*>(baseAddr));
        flushOrThrow();
    }
    // The layout of a new file, made inside open, is complete before open returns: nothing
    // is pending then, and the client has no slot yet.
    if (!modifiedFlag && opened) {
        modifiedFlag = true;
        shared.slot()->uncommittedWork = 1;
    }
}

char* dbDatabase::put(oid_t oid) {
    offs_t pos = currIndex[oid];
    if (isShared(oid)) {
        uint32_t kind = pos & kindMask;
        uint32_t size = kind == kindRecord
                            ? reinterpret_cast<dbRecordHeader*>(baseAddr + pos)->size
                            : internalObjectSize[kind];
        setDirty(oid);
        cloneBitmap(pos & ~kindMask, size);
        allocateSpace(size, oid);
    }
    return baseAddr + (currIndex[oid] & ~kindMask);
}

char* dbDatabase::putRow(oid_t oid, uint32_t newSize) {
    offs_t pos = currIndex[oid];
    auto* old = reinterpret_cast<dbRecordHeader*>(baseAddr + pos);
    oid_t next = old->next, prev = old->prev;
    uint32_t oldSize = old->size;
    if (isShared(oid)) {
        setDirty(oid);
        cloneBitmap(pos, oldSize);
        offs_t newPos = allocateSpace(newSize);
        currIndex[oid] = newPos;
    } else if (roundUp(newSize, allocationQuantum) != roundUp(oldSize, allocationQuantum)) {
        offs_t newPos = allocateSpace(newSize);
        currIndex[oid] = newPos;
        cloneBitmap(pos, oldSize);
        deallocate(pos, oldSize);
    }
    auto* rec = reinterpret_cast<dbRecordHeader*>(baseAddr + currIndex[oid]);
    rec->size = newSize;
    rec->next = next;
    rec->prev = prev;
    return reinterpret_cast<char*>(rec);
}

// ---------------------------------------------------------------------------------------------
// Mapping of other processes' growth

bool dbDatabase::remapIfNeeded(bool throwOnFailure) {
    if (mappingVersion == monitor->version) return true;
    std::string name = shared.monitorName() + "." + std::to_string(monitor->version);
    bool readOnly = accessType == dbReadOnly || accessType == dbConcurrentRead;
    if (file.isOpen()) {
        size_t newSize = reinterpret_cast<dbFileHeader*>(file.getBase())->fileSize;
        int rc = file.remap(newSize, name.c_str());
        if (rc != 0) {
            if (throwOnFailure) reportError(dbFileError, "Failed to reopen database file", rc);
            return false;
        }
    } else {
        // The file the monitor belongs to, which the open found at the path; never one made
        // here, nor one put there since.
        int rc = file.open(fileName.c_str(), name.c_str(), readOnly, 0, true);
        if (rc != 0) {
            reportError(dbDatabaseOpenError, "Failed to open database file");
            return false;
        }
        if (!shared.belongsTo(file.getFd())) {
            file.close();
            reportError(dbDatabaseOpenError, replacedFileMessage);
            return false;
        }
    }
    mappingVersion = monitor->version;
    mappingName = name;
    baseAddr = file.getBase();
    header = reinterpret_cast<dbFileHeader*>(baseAddr);
    dbAssert(file.getSize() >= header->fileSize);
    return true;
}

// ---------------------------------------------------------------------------------------------
// The lock

// Under the latch: after a client died with changes in the file, the first client granted a
// lock drops them before anyone reads.
void dbDatabase::recoverAfterDeadClient() {
    if (!monitor->recoveryNeeded) return;
    // Without the file mapped there is nothing to repair; the lock request fails after this.
    if (!remapIfNeeded(true)) return;
    watchingCopies = monitor->backupInProgress != 0;
    recoverDirtyFile();
    if (watchingCopies) publishCopyMarks();
    monitor->recoveryNeeded = 0;
    monitor->uncommittedChanges = 0;
    monitor->commitInProgress = 0;
    monitor->transactionNumber += 1;
}

// Under the latch: the arrays as the committed root and this process's working root name them.
void dbDatabase::refreshIndexPointers() {
    index[0] = reinterpret_cast<offs_t*>(baseAddr + header->roots[0].indexOffset);
    index[1] = reinterpret_cast<offs_t*>(baseAddr + header->roots[1].indexOffset);
    int curr = monitor->curr;
    if (accessType == dbConcurrentRead) {
        currIndex = index[curr];
        currIndexSize = header->roots[curr].indexUsed;
    } else {
        currIndex = index[1 - curr];
        currIndexSize = header->roots[1 - curr].indexUsed;
    }
    committedIndexSize = header->roots[curr].indexUsed;
}

// Under the latch: waits, in slices that look for dead clients, until ready() holds. The
// latch is left while waiting and held again when this returns.
template <class Ready>
void dbDatabase::waitUnderLatch(sem_t* sem, Ready ready) {
    do {
        shared.leaveLatch();
        shared.waitSlice(sem, waitSliceMs);
        shared.enterLatch();
        shared.reapDeadClients();
    } while (!ready());
}

void dbDatabase::recoverAndLeaveLatch() {
    try {
        recoverAfterDeadClient();
    } catch (...) {
        shared.leaveLatch();
        throw;
    }
    shared.leaveLatch();
}

bool dbDatabase::beginTransaction(dbLockType type) {
    dbDatabaseThreadContext* ctx = threadContext.get();
    if (ctx == nullptr) {
        attach();
        ctx = threadContext.get();
    }
    // Between two steps of a commit this thread may read: before the flip the transaction is
    // still its own, after it its working array is the committed one (being copied from).
    // From the release on, anything else makes the rest of the commit first.
    if (commitStage > CommitStage::writeBack &&
        !(type == dbSharedLock && accessType == dbAllAccess && (ctx->holdsSharedLock || ctx->holdsExclusiveLock))) {
        settleSteppedCommit();
    }
    // Every cursor of a transaction asks again for the lock its thread already holds (a report
    // positions a cursor on each of thousands of lines). While the lock is held nobody else
    // can commit, grow the file or flip the root, and this thread keeps the index pointers and
    // the mapping up to date itself when it writes: there is nothing to wait for, remap or
    // refresh, and the latch is left alone. The concurrent modes, where a reader runs beside
    // a writer, always take the full path.
    if (accessType == dbAllAccess || accessType == dbReadOnly) {
        if (type == dbSharedLock && (ctx->holdsSharedLock || ctx->holdsExclusiveLock)) return true;
        if (type == dbExclusiveLock && ctx->holdsExclusiveLock) {
            if (monitor->ownerThread != ctx->threadId) reportError(dbLockRevoked);
            return true;
        }
    }
    if (accessType == dbConcurrentUpdate && type != dbCommitLock) {
        if (!ctx->holdsUpdateLatch) {
            shared.enterUpdateLatch();
            ctx->holdsUpdateLatch = 1;
        }
    } else if (type != dbSharedLock) {
        if (!ctx->holdsExclusiveLock) {
            dbAssert(accessType == dbAllAccess || accessType == dbConcurrentUpdate);
            shared.enterLatch();
            if (ctx->holdsSharedLock) {
                // Dead clients are otherwise only removed inside a wait: an upgrade waiter
                // killed while waiting would make every later upgrade a deadlock.
                if (monitor->waitForUpgrade) shared.reapDeadClients();
                if (monitor->nReaders == 1 && monitor->nWriters == 0) {
                    shared.addReaders(-1);
                    shared.addWriters(1);
                } else if (monitor->waitForUpgrade) {
                    shared.leaveLatch();
                    reportError(dbDeadlock);
                } else {
                    shared.addUpgradeWaiting(1);
                    shared.addWaitingWriters(1);
                    waitUnderLatch(&monitor->upgradeSem, [&] {
                        return monitor->nReaders == 1 && monitor->nWriters == 0;
                    });
                    shared.addUpgradeWaiting(-1);
                    shared.addWaitingWriters(-1);
                    shared.addReaders(-1);
                    shared.addWriters(1);
                }
                ctx->holdsSharedLock = 0;
            } else if (monitor->nWriters != 0 || monitor->nReaders != 0) {
                shared.addWaitingWriters(1);
                waitUnderLatch(&monitor->writersSem, [&] {
                    return monitor->nWriters == 0 && monitor->nReaders == 0;
                });
                shared.addWaitingWriters(-1);
                shared.addWriters(1);
            } else {
                shared.addWriters(1);
            }
            monitor->ownerThread = ctx->threadId;
            ctx->holdsExclusiveLock = 1;
            file.adviseSinglePages(true);
            recoverAndLeaveLatch();
        } else if (monitor->ownerThread != ctx->threadId) {
            reportError(dbLockRevoked);
        }
    } else if (!ctx->holdsSharedLock && !ctx->holdsExclusiveLock) {
        shared.enterLatch();
        if (monitor->nWriters + monitor->nWaitWriters != 0) {
            shared.addWaitingReaders(1);
            waitUnderLatch(&monitor->readersSem, [&] {
                return monitor->nWriters == 0 && monitor->nWaitWriters == 0;
            });
            shared.addWaitingReaders(-1);
        }
        shared.addReaders(1);
        ctx->holdsSharedLock = 1;
        recoverAndLeaveLatch();
    }
    if (type == dbCommitLock) return true;
    // The file at the path must still be the one this handle works in: after a restore or any
    // other replacement, what this handle reads and stores is a file nobody opens any more.
    try {
        refuseLostFile();
    } catch (...) {
        endTransaction(ctx);
        throw;
    }
    if (!remapIfNeeded(false)) {
        endTransaction(ctx);
        return false;
    }
    shared.enterLatch();
    refreshIndexPointers();
    shared.leaveLatch();
    return true;
}

void dbDatabase::endTransaction(dbDatabaseThreadContext* ctx) {
    settleSteppedCommit();
    if (ctx == nullptr) return;
    // Cursors of the thread lose their selection and current record at the end of every
    // transaction: what they selected is not protected by a lock any more.
    dbAnyCursor::resetAll(ctx->cursors);
    if (ctx->holdsExclusiveLock) {
        file.adviseSinglePages(false);
        shared.enterLatch();
        shared.addWriters(-1);
        monitor->ownerThread = 0;
        if (monitor->nWaitWriters > 0) {
            shared.post(&monitor->writersSem, 1);
        } else if (monitor->nWaitReaders > 0) {
            shared.post(&monitor->readersSem, monitor->nWaitReaders);
        }
        shared.leaveLatch();
    } else if (ctx->holdsSharedLock) {
        shared.enterLatch();
        shared.addReaders(-1);
        if (monitor->nReaders == 1 && monitor->waitForUpgrade) {
            shared.post(&monitor->upgradeSem, 1);
        } else if (monitor->nReaders == 0 && monitor->nWaitWriters > 0) {
            shared.post(&monitor->writersSem, 1);
        }
        shared.leaveLatch();
    }
    ctx->holdsExclusiveLock = 0;
    ctx->holdsSharedLock = 0;
    if (ctx->holdsUpdateLatch) {
        ctx->holdsUpdateLatch = 0;
        shared.leaveUpdateLatch();
    }
}

// ---------------------------------------------------------------------------------------------
// Commit and rollback

bool dbDatabase::beginCommit(dbDatabaseThreadContext* ctx) {
    if (ctx == nullptr || ctx->commitDelayed()) return false;
    if (ctx->holdsExclusiveLock && monitor->ownerThread != ctx->threadId) {
        reportError(dbLockRevoked);
    }
    shared.enterLatch();
    bool hasChanges = modifiedFlag && !monitor->commitInProgress &&
                      (monitor->uncommittedChanges || ctx->holdsExclusiveLock ||
                       ctx->holdsUpdateLatch ||
                       monitor->transactionNumber == ctx->savedTransactionNumber);
    shared.leaveLatch();
    if (!hasChanges) {
        if (ctx->holdsSharedLock || ctx->holdsExclusiveLock || ctx->holdsUpdateLatch) {
            endTransaction(ctx);
        }
        return false;
    }
    if (!ctx->holdsExclusiveLock) {
        beginTransaction(ctx->holdsUpdateLatch ? dbCommitLock : dbExclusiveLock);
    }
    return true;
}

void dbDatabase::commit() {
    settleSteppedCommit();
    dbDatabaseThreadContext* ctx = threadContext.get();
    if (beginCommit(ctx)) {
        // A file gone from the path is found before anything is written, and nothing is
        // stored. Once the commit writes, it is stored in this handle's file wherever its name
        // has gone meanwhile (a folder renamed, a restore made later): it is said to be done,
        // for a cashier told otherwise enters the sale again and it is stored twice.
        refuseLostFile();
        commitCore(ctx);
    }
}

void dbDatabase::refuseLostFile() {
    if (!shared.belongsTo(absoluteFileName)) reportError(dbFileError, lostFileMessage, ESTALE);
}

void dbDatabase::commitCore(dbDatabaseThreadContext* ctx) {
    const auto never = std::chrono::steady_clock::time_point::max();
    startRelease();
    releaseOldCopies(never);
    failedFlushBeforeFlip(durableCommits ? file.flush() : 0);
    switchRoot(ctx);
    // (3) The flip is on disk before the other array is overwritten.
    const int flushError = durableCommits ? file.flush() : 0;
    afterFlip();
    copyCommittedPages(never);
    endCommit(ctx, flushError);
}

namespace {
// The bytes of one write-back call of a stepped commit's disk job: a request to stop waits for
// one of them at most.
constexpr size_t writeBackPart = size_t(8) << 20;
}  // namespace

int dbDatabase::writeBackAll(const std::atomic<bool>& stopping) {
    // A failure is left to the flush before the flip, which meets it again and refuses the
    // commit.
    const uint64_t end = header->fileSize;
    for (uint64_t from = 0; durableCommits && from < end && !stopping.load(); from += writeBackPart) {
        const size_t length = size_t(std::min<uint64_t>(writeBackPart, end - from));
        if (int rc = file.writeBack(size_t(from), length); rc != 0) return rc;
    }
    return 0;
}

bool dbDatabase::diskStep(DiskWork work, std::chrono::steady_clock::time_point deadline) {
    if (diskJob.idle()) {
        switch (work) {
            case DiskWork::writeBack:
                diskJob.start([this](const std::atomic<bool>& stopping) { return writeBackAll(stopping); });
                break;
            case DiskWork::flush:
                diskJob.start([this](const std::atomic<bool>&) { return durableCommits ? file.flush() : 0; });
                break;
        }
    }
    return diskJob.wait(deadline);
}

bool dbDatabase::commitStep(std::chrono::steady_clock::time_point deadline) {
    using Clock = std::chrono::steady_clock;
    dbDatabaseThreadContext* ctx = threadContext.get();
    // Each stage ends its step when the time is up, except the last. The stages that wait for
    // the disk leave the waiting to a thread of their own: this one only looks in on it until
    // the deadline, and nothing writes the file meanwhile (the caller's events only read, and
    // a write between the steps makes or leaves the commit first).
    auto timeUp = [&] { return Clock::now() >= deadline; };
    for (;;) {
        switch (commitStage) {
            case CommitStage::none:
                // Nothing to commit (or a commit already made between the steps): done.
                if (!beginCommit(ctx)) return true;
                commitStage = CommitStage::writeBack;
                if (timeUp()) return false;
                break;
            case CommitStage::writeBack:
                // The transaction's pages go to the disk ahead of the flush. Writing them early
                // is sound: none belongs to the committed state (invariant 1), and the kernel
                // may write any of them at any time anyway.
                if (!diskStep(DiskWork::writeBack, deadline)) return false;
                diskJob.take();
                if (ctx->holdsExclusiveLock && monitor->ownerThread != ctx->threadId) reportError(dbLockRevoked);
                // As in commit: the last moment a lost file leaves nothing stored.
                refuseLostFile();
                startRelease();
                commitStage = CommitStage::release;
                if (timeUp()) return false;
                break;
            case CommitStage::release:
                if (!releaseOldCopies(deadline)) return false;
                commitStage = CommitStage::writeBackReleased;
                if (timeUp()) return false;
                break;
            case CommitStage::writeBackReleased:
                // The bitmap pages the releases changed.
                if (!diskStep(DiskWork::writeBack, deadline)) return false;
                diskJob.take();
                commitStage = CommitStage::flush;
                if (timeUp()) return false;
                break;
            case CommitStage::flush:
                if (!diskStep(DiskWork::flush, deadline)) return false;
                commitStage = CommitStage::none;
                failedFlushBeforeFlip(diskJob.take());
                commitStage = CommitStage::flip;
                if (timeUp()) return false;
                break;
            case CommitStage::flip:
                commitStage = CommitStage::none;
                switchRoot(ctx);
                commitStage = CommitStage::flipFlush;
                if (timeUp()) return false;
                break;
            case CommitStage::flipFlush:
                if (!diskStep(DiskWork::flush, deadline)) return false;
                commitFlushError = diskJob.take();
                afterFlip();
                commitStage = CommitStage::copy;
                if (commitFlushError != 0) {
                    // Not on disk for sure: said at once, the copy made first.
                    settleSteppedCommit();
                    return true;
                }
                if (timeUp()) return false;
                break;
            case CommitStage::copy:
                if (!copyCommittedPages(deadline)) return false;
                commitStage = CommitStage::none;
                endCommit(ctx, commitFlushError);
                return true;
        }
    }
}

void dbDatabase::settleSteppedCommit() {
    const auto never = std::chrono::steady_clock::time_point::max();
    switch (commitStage) {
        case CommitStage::none: return;
        case CommitStage::writeBack:
            // Nothing is changed yet: the transaction goes on as if no step had been made.
            diskJob.abandon();
            commitStage = CommitStage::none;
            return;
        case CommitStage::release:
        case CommitStage::writeBackReleased:
        case CommitStage::flush:
        case CommitStage::flip:
        case CommitStage::flipFlush:
        case CommitStage::copy: {
            // Old copies are released: the commit is made now, before anything else. A flush
            // under way is waited for and counts; a write-back under way is not needed.
            if (commitStage == CommitStage::release) releaseOldCopies(never);
            if (commitStage == CommitStage::release || commitStage == CommitStage::writeBackReleased) {
                diskJob.abandon();
                commitStage = CommitStage::flush;
            }
            if (commitStage == CommitStage::flush) {
                const int rc = diskJob.idle() ? (durableCommits ? file.flush() : 0) : diskJob.take();
                commitStage = CommitStage::none;
                failedFlushBeforeFlip(rc);
                commitStage = CommitStage::flip;
            }
            if (commitStage == CommitStage::flip) {
                commitStage = CommitStage::none;
                switchRoot(threadContext.get());
                commitStage = CommitStage::flipFlush;
            }
            if (commitStage == CommitStage::flipFlush) {
                commitFlushError = diskJob.idle() ? (durableCommits ? file.flush() : 0) : diskJob.take();
                afterFlip();
                commitStage = CommitStage::copy;
            }
            copyCommittedPages(never);
            commitStage = CommitStage::none;
            endCommit(threadContext.get(), commitFlushError);
            return;
        }
    }
}

void dbDatabase::startRelease() {
    const int c = monitor->curr, w = 1 - c;
    dbIndexRoot* roots = header->roots;
    const uint32_t a = roots[c].indexCapacity, b = roots[w].indexCapacity;
    if (b > a) {
        // The working array grew: the other root gets an array of the same capacity, and the
        // committed array's place is free once the new state is committed.
        if (roots[w].shadowOffset != roots[c].indexOffset) {
            // An earlier attempt of this commit failed after taking its shadow array: give
            // that back first, or a retried commit would leave it behind, owned by nothing.
            deallocate(roots[w].shadowOffset, roots[w].shadowCapacity * sizeof(offs_t));
            roots[w].shadowOffset = roots[c].indexOffset;
            roots[w].shadowCapacity = a;
        }
        offs_t shadow = allocateSpace(b * sizeof(offs_t));
        roots[w].shadowOffset = shadow;
        roots[w].shadowCapacity = b;
        cloneBitmap(roots[c].indexOffset, a * sizeof(offs_t));
        deallocate(roots[c].indexOffset, a * sizeof(offs_t));
    }
    copyGrown = b > a;
    releaseNextPage = 0;
}

bool dbDatabase::releaseOldCopies(std::chrono::steady_clock::time_point deadline) {
    // Release, in the working bitmap, the committed copies of every object the transaction
    // changed or removed. The bitmap pages involved were made writable when the change was
    // made, so nothing is allocated here; nothing may be allocated after either, or the space
    // of a committed copy could be taken before the flip.
    const int c = monitor->curr;
    const offs_t* committed = index[c];
    const offs_t* working = currIndex;
    const uint32_t fullPages = committedIndexSize / idsPerIndexPage;
    auto releaseOld = [&](oid_t oid) {
        offs_t pos = committed[oid];
        if (pos != working[oid] && (pos & freeIdMark) == 0) {
            uint32_t kind = pos & kindMask;
            uint32_t size = kind == kindRecord
                                ? reinterpret_cast<dbRecordHeader*>(baseAddr + pos)->size
                                : internalObjectSize[kind];
            deallocate(pos & ~kindMask, size);
        }
    };
    unsigned released = 0;
    for (uint32_t i = releaseNextPage; i < fullPages; i++) {
        if (monitor->dirtyPagesMap[i >> 5] & (1u << (i & 31))) {
            for (oid_t oid = i * idsPerIndexPage; oid < (i + 1) * idsPerIndexPage; oid++) {
                releaseOld(oid);
            }
            if (++released % 8 == 0 && i + 1 < fullPages && std::chrono::steady_clock::now() >= deadline) {
                releaseNextPage = i + 1;
                return false;
            }
        }
    }
    releaseNextPage = fullPages;
    for (oid_t oid = fullPages * idsPerIndexPage; oid < committedIndexSize; oid++) releaseOld(oid);
    return true;
}

void dbDatabase::failedFlushBeforeFlip(int rc) {
    // (2) Everything of the new state is on disk before the root flips. When that cannot be
    // done the transaction cannot go on either: the old copies are already released in the
    // working bitmap, so a later allocation could overwrite what the committed state uses.
    // The changes are dropped and the failure reported; the committed state is intact.
    if (rc != 0) {
        rollback();
        reportError(dbFileError, "Failed to flush database file", rc);
    }
}

void dbDatabase::switchRoot(dbDatabaseThreadContext* ctx) {
    const int w = 1 - monitor->curr;
    copySource = w;
    // A copy enlists only under the shared lock while no commit is in progress: read under the
    // exclusive lock, the flag holds to the end of the commit.
    watchingCopies = __atomic_load_n(&monitor->backupInProgress, __ATOMIC_ACQUIRE) != 0;
    if (watchingCopies) noteCommitForCopies();
    shared.enterLatch();
    if (watchingCopies) {
        // What the transaction wrote is handed to the copies before its root flips: a process
        // that dies after the flip has committed (the repair keeps the flipped root), and
        // nobody else knows what it wrote. What the commit writes after the flip goes at its
        // end, or, should it die first, the repair writes and records again.
        publishCopyMarks();
        copyMarks.swap(copyMarksAfterFlip);
        watchingCopies = true;
    }
    monitor->commitInProgress = 1;
    shared.slot()->committing = 1;
    shared.addWriters(-1);
    shared.addReaders(1);
    monitor->ownerThread = 0;
    if (accessType == dbConcurrentUpdate) monitor->curr ^= 1;
    if (monitor->nWaitReaders > 0) shared.post(&monitor->readersSem, monitor->nWaitReaders);
    ctx->holdsExclusiveLock = 0;
    ctx->holdsSharedLock = 1;
    header->currentRoot = w;
    shared.leaveLatch();
}

void dbDatabase::afterFlip() {
    // The root flipped from: written only once the flip is on disk, since before that it is
    // still the committed one.
    const int w = copySource, c = 1 - w;
    dbIndexRoot* roots = header->roots;
    roots[c].indexUsed = currIndexSize;
    roots[c].freeList = roots[w].freeList;
    copyNextPage = 0;
}

bool dbDatabase::copyCommittedPages(std::chrono::steady_clock::time_point deadline) {
    const int nc = copySource, nw = 1 - nc;
    dbIndexRoot* roots = header->roots;
    uint32_t* map = monitor->dirtyPagesMap;
    const uint32_t fullPages = committedIndexSize / idsPerIndexPage;
    if (!copyGrown) {
        offs_t* src = index[nc];
        offs_t* dst = index[nw];
        unsigned copied = 0;
        for (uint32_t i = copyNextPage; i < fullPages; i++) {
            if (map[i >> 5] & (1u << (i & 31))) {
                std::memcpy(dst + i * idsPerIndexPage, src + i * idsPerIndexPage, pageSize);
                map[i >> 5] &= ~(1u << (i & 31));
                // A page written is a page fault of the mapping or more: the clock is read
                // every few of them.
                if (++copied % 16 == 0 && i + 1 < fullPages &&
                    std::chrono::steady_clock::now() >= deadline) {
                    copyNextPage = i + 1;
                    return false;
                }
            }
        }
        copyNextPage = fullPages;
        uint32_t from = fullPages * idsPerIndexPage;
        if (currIndexSize > from) {
            std::memcpy(dst + from, src + from, size_t(currIndexSize - from) * sizeof(offs_t));
        }
        uint32_t endWord = (currIndexSize + 32767) / 32768;
        for (uint32_t i = fullPages / 32; i < endWord; i++) map[i] = 0;
    } else {
        roots[nw].indexOffset = roots[nc].shadowOffset;
        roots[nw].indexCapacity = roots[nc].shadowCapacity;
        roots[nw].shadowOffset = roots[nc].indexOffset;
        roots[nw].shadowCapacity = roots[nc].indexCapacity;
        offs_t* dst = reinterpret_cast<offs_t*>(baseAddr + roots[nw].indexOffset);
        std::memcpy(dst, index[nc], size_t(currIndexSize) * sizeof(offs_t));
        uint32_t endWord = (currIndexSize + 32767) / 32768;
        for (uint32_t i = 0; i < endWord; i++) map[i] = 0;
    }
    return true;
}

void dbDatabase::endCommit(dbDatabaseThreadContext* ctx, int flushError) {
    const int nc = copySource;
    shared.enterLatch();
    modifiedFlag = false;
    shared.slot()->uncommittedWork = 0;
    shared.slot()->committing = 0;
    monitor->uncommittedChanges = 0;
    monitor->commitInProgress = 0;
    if (accessType != dbConcurrentUpdate) monitor->curr = nc;
    monitor->transactionNumber += 1;
    if (watchingCopies) publishCopyMarks();
    membershipsEndTransaction(monitor->transactionNumber - 1, monitor->transactionNumber, true);
    refreshIndexPointers();
    shared.leaveLatch();
    file.adviseSinglePages(false);  // the copy into the other array above was the last write

    if (ctx->holdsSharedLock || ctx->holdsExclusiveLock || ctx->holdsUpdateLatch) {
        endTransaction(ctx);
    }
    if (flushError != 0) {
        // The new state is committed in the mapping but its root may not be on disk yet.
        reportError(dbFileError, "Failed to flush database file", flushError);
    }
}

void dbDatabase::rollback() {
    // After the flip a stepped commit is made, and there is nothing left to roll back.
    dropOrSettleSteppedCommit();
    dbDatabaseThreadContext* ctx = threadContext.get();
    if (ctx == nullptr) return;
    if (modifiedFlag &&
        (monitor->uncommittedChanges || ctx->holdsExclusiveLock || ctx->holdsUpdateLatch ||
         ctx->savedTransactionNumber == monitor->transactionNumber)) {
        if (!ctx->holdsExclusiveLock && !ctx->holdsUpdateLatch) beginTransaction(dbExclusiveLock);
        // Under the exclusive lock no copy can enlist, so the flag holds to the end.
        watchingCopies = __atomic_load_n(&monitor->backupInProgress, __ATOMIC_ACQUIRE) != 0;
        if (watchingCopies) noteRollbackForCopies();
        resetAllocatorHints();
        for (uint32_t i = 0; i <= lastBitmapId; i++) bitmapPageAvailableSpace[i] = INT32_MAX;
        const int c = monitor->curr, w = 1 - c;
        dbIndexRoot* roots = header->roots;
        const uint32_t n = (committedIndexSize + idsPerIndexPage - 1) / idsPerIndexPage;
        const offs_t* committed = index[c];
        uint32_t* map = monitor->dirtyPagesMap;
        if (roots[w].indexOffset == roots[c].shadowOffset) {
            offs_t* dst = currIndex;
            for (uint32_t i = 0; i < n; i++) {
                if (map[i >> 5] & (1u << (i & 31))) {
                    std::memcpy(dst + i * idsPerIndexPage, committed + i * idsPerIndexPage,
                                pageSize);
                }
            }
        } else {
            std::memcpy(baseAddr + roots[c].shadowOffset, committed, size_t(n) * pageSize);
        }
        roots[w].indexCapacity = roots[c].shadowCapacity;
        roots[w].indexUsed = roots[c].indexUsed;
        roots[w].freeList = roots[c].freeList;
        roots[w].indexOffset = roots[c].shadowOffset;
        // A commit that failed after taking a shadow array for a grown index left it here; the
        // next commit would make it the committed root's shadow, where a repair writes.
        roots[w].shadowOffset = roots[c].indexOffset;
        roots[w].shadowCapacity = roots[c].indexCapacity;
        uint32_t endWord = (currIndexSize + 32767) / 32768;
        for (uint32_t i = 0; i < endWord; i++) map[i] = 0;
        shared.enterLatch();
        modifiedFlag = false;
        shared.slot()->uncommittedWork = 0;
        monitor->uncommittedChanges = 0;
        monitor->transactionNumber += 1;
        membershipsEndTransaction(monitor->transactionNumber - 1, monitor->transactionNumber,
                                  false);
        refreshIndexPointers();
        shared.leaveLatch();
        restoreTablesConsistency();
        if (watchingCopies) {
            shared.enterLatch();
            publishCopyMarks();
            shared.leaveLatch();
        }
    }
    if (monitor->users != 0) endTransaction(ctx);
}

void dbDatabase::precommit() {
    settleSteppedCommit();
    dbDatabaseThreadContext* ctx = threadContext.get();
    dbAssert(accessType != dbConcurrentUpdate);
    if (ctx != nullptr && (ctx->holdsExclusiveLock || ctx->holdsSharedLock)) {
        ctx->savedTransactionNumber = monitor->transactionNumber;
        endTransaction(ctx);
    }
}

// ---------------------------------------------------------------------------------------------
// Repair

namespace {
// A live record id inside the working array, or 0.
bool liveRecord(const offs_t* idx, uint32_t used, uint64_t fileSize, oid_t oid) {
    if (oid == 0 || oid >= used) return false;
    offs_t pos = idx[oid];
    return (pos & liveRecordMask) == 0 && pos != 0 && uint64_t(pos) + sizeof(dbStoredTable) <= fileSize;
}
}  // namespace

// Appending a row changes the committed last row's `next` in place; a rollback or a repair
// cuts the chain at the committed last row again.
void dbDatabase::restoreTablesConsistency() {
    uint64_t size = header->fileSize;
    if (!liveRecord(currIndex, currIndexSize, size, metatableId)) return;
    auto fixLast = [&](oid_t tableId) {
        auto* table = reinterpret_cast<dbStoredTable*>(baseAddr + currIndex[tableId]);
        oid_t last = table->lastRow;
        if (liveRecord(currIndex, currIndexSize, size, last)) {
            auto* rec = reinterpret_cast<dbRecordHeader*>(baseAddr + currIndex[last]);
            if (rec->next != 0) {
                rec->next = 0;
                noteForCopies(currIndex[last], sizeof(dbRecordHeader));
            }
        }
        return table->header.next;
    };
    fixLast(metatableId);
    oid_t tableId = reinterpret_cast<dbStoredTable*>(baseAddr + currIndex[metatableId])->firstRow;
    for (uint32_t guard = 0; liveRecord(currIndex, currIndexSize, size, tableId) && guard < currIndexSize;
         guard++) {
        tableId = fixLast(tableId);
    }
}

void dbDatabase::recoverDirtyFile() {
    // A seal an earlier version kept while it changed the file says nothing any more.
    clearCloseSeal(reinterpret_cast<uint8_t*>(baseAddr));
    header->fileSize = uint32_t(file.getSize());
    const int c = header->currentRoot, w = 1 - c;
    dbIndexRoot* roots = header->roots;
    roots[w].indexUsed = roots[c].indexUsed;
    roots[w].freeList = roots[c].freeList;
    roots[w].indexOffset = roots[c].shadowOffset;
    roots[w].indexCapacity = roots[c].shadowCapacity;
    roots[w].shadowOffset = roots[c].indexOffset;
    roots[w].shadowCapacity = roots[c].indexCapacity;
    offs_t* working = reinterpret_cast<offs_t*>(baseAddr + roots[w].indexOffset);
    const offs_t* committed = reinterpret_cast<const offs_t*>(baseAddr + roots[c].indexOffset);
    for (uint32_t i = 0; i < roots[c].indexUsed; i++) {
        if (working[i] != committed[i]) working[i] = committed[i];
    }
    noteForCopies(0, pageSize);
    noteForCopies(roots[w].indexOffset, uint64_t(roots[c].indexUsed) * sizeof(offs_t));
    index[c] = const_cast<offs_t*>(committed);
    index[w] = working;
    currIndex = working;
    currIndexSize = committedIndexSize = roots[c].indexUsed;
    monitor->curr = c;
    std::memset(monitor->dirtyPagesMap, 0, sizeof(monitor->dirtyPagesMap));
    restoreTablesConsistency();
}
