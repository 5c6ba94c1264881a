// Copies of the database file taken while it is in use, and what writers record for them.
//
// The copy reads the file without a lock, so what it read of a block may be torn by a writer
// or outdated by a later commit. Every writer records the blocks it changed (copywatch.h)
// once its writes are made and before the next lock holder is let in, and the copy clears a
// block's mark before it reads the block again: a block changed after the copy last read it
// is always marked, and the last marks are copied under the shared lock, when no writer is
// at work. The bytes that make up a committed state are the header page, the index arrays
// and the objects the committed array names; writers change them only in these ways:
//   - a transaction writes objects it allocated (new objects and its copies of changed
//     ones), both index arrays (the working one, and the other brought up to date after the
//     flip) and the header; the committed last row of a table gets its `next` in place;
//   - a rollback restores the working array's dirty pages and the header, and cuts those
//     `next` links again; the repair after a dead writer does the same over the whole array;
//   - the close that seals the file writes the header page.
// Space freed or never allocated belongs to no committed state, and is not recorded.
//
// A process may die at any moment of its commit. Once its root has flipped the commit is made
// (the repair keeps it), so what the transaction wrote is recorded before the flip; what the
// commit writes from the flip on (the header, the other array) is recorded at its end, or
// written again and recorded by the repair when it died first. A copier that finds a commit
// under way whose writer is gone makes that repair itself rather than wait for it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>

#include "database.h"

using namespace dbFormat;

namespace {

// A pass that copied no more than this goes on to the last part, under the lock.
constexpr uint64_t smallPass = uint64_t(1) << 20;
// Passes without the lock before the last part, however much writers keep changing.
constexpr int maxPasses = 8;

// Copies length bytes at from of in to the same place of out: in the kernel where it can be,
// otherwise through a buffer. Returns 0 or an errno value.
int copyRange(int in, int out, uint64_t from, uint64_t length) {
    bool byKernel = true;
    std::unique_ptr<char[]> buffer;
    constexpr size_t bufferSize = 1 << 20;
    while (length > 0) {
        ssize_t n;
        if (byKernel) {
            loff_t inPos = loff_t(from), outPos = loff_t(from);
            n = copy_file_range(in, &inPos, out, &outPos, size_t(length), 0);
            if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) {
                byKernel = false;  // another file system or an old kernel: read and write
                continue;
            }
        } else {
            if (!buffer) buffer = std::make_unique<char[]>(bufferSize);
            n = pread(in, buffer.get(), size_t(std::min<uint64_t>(bufferSize, length)), off_t(from));
            for (ssize_t done = 0; n > 0 && done < n;) {
                const ssize_t w = pwrite(out, buffer.get() + done, size_t(n - done), off_t(from + done));
                if (w < 0) return errno;
                done += w;
            }
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // A growth that failed gives its blocks back: the file is shorter than when this
        // pass looked. The last part, under the lock, copies up to the size it has then.
        if (n == 0) return 0;
        from += uint64_t(n);
        length -= uint64_t(n);
    }
    return 0;
}

uint64_t fileSizeOf(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 ? uint64_t(st.st_size) : 0;
}

}  // namespace

int dbDatabase::copyCommittedFile(int out, const std::function<bool()>& stopped) {
    if (!opened || monitor == nullptr) return EBADF;
    dbCopyWatch watch;
    if (int rc = watch.open(shared.monitorName(), true); rc != 0) return rc;
    const int in = file.getFd();
    auto isStopped = [&] { return stopped && stopped(); };

    // Enlisted under the shared lock while no commit is in progress, so that no writer is
    // half-way through changes it would not record.
    int entry = -1;
    for (;;) {
        if (isStopped()) return ECANCELED;
        if (!beginTransaction(dbSharedLock)) return EIO;
        shared.enterLatch();
        const bool committing = liveCommitUnderWay();
        if (!committing) {
            entry = watch.enlist();
            if (entry >= 0) monitor->backupInProgress = 1;
        }
        shared.leaveLatch();
        endTransaction();
        if (entry >= 0) break;
        if (!committing) return EBUSY;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    struct Withdrawal {
        dbDatabase& db;
        dbCopyWatch& watch;
        int entry;
        ~Withdrawal() {
            db.shared.enterLatch();
            if (watch.withdraw(entry)) db.monitor->backupInProgress = 0;
            db.shared.leaveLatch();
        }
    } withdrawal{*this, watch, entry};

    uint64_t copied = 0;  // the file up to here has been read at least once
    // Copies the runs, then whatever the file grew by, in pieces; returns 0 or an errno
    // value. locked: the last part, under the lock (no test pauses, nothing to stop).
    auto copyPass = [&](std::vector<dbCopyRange> runs, uint64_t size, bool locked, uint64_t& bytes) {
        if (size > copied) runs.push_back({copied, size - copied});
        bytes = 0;
        for (const dbCopyRange& run : runs) {
            const uint64_t end = std::min(run.from + run.length, size);
            for (uint64_t from = run.from; from < end;) {
                if (!locked && isStopped()) return ECANCELED;
                const uint64_t length = locked ? end - from : std::min<uint64_t>(copyPieceBytes, end - from);
                if (int rc = copyRange(in, out, from, length); rc != 0) return rc;
                from += length;
                bytes += length;
                if (!locked && copyPieceHook) copyPieceHook();
            }
        }
        copied = std::max(copied, size);
        return 0;
    };

    uint64_t bytes = 0;
    if (int rc = copyPass({}, fileSizeOf(in), false, bytes); rc != 0) return rc;
    for (int pass = 0; pass < maxPasses && bytes > smallPass; pass++) {
        const uint64_t size = fileSizeOf(in);
        if (int rc = copyPass(watch.takeChanged(entry, size), size, false, bytes); rc != 0) return rc;
    }
    // The last part: what changed since, and the size the file has, under the shared lock.
    // A commit that has flipped its root but not yet brought the other array up to date
    // holds the shared lock itself; it is let finish first.
    for (;;) {
        if (isStopped()) return ECANCELED;
        if (!beginTransaction(dbSharedLock)) return EIO;
        shared.enterLatch();
        const bool committing = liveCommitUnderWay();
        shared.leaveLatch();
        if (!committing) break;
        endTransaction();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const uint64_t size = fileSizeOf(in);
    int rc = copyPass(watch.takeChanged(entry, size), size, true, bytes);
    if (rc == 0 && ftruncate(out, off_t(size)) != 0) rc = errno;
    endTransaction();
    return rc;
}

bool dbDatabase::liveCommitUnderWay() {
    // A writer that died inside its commit leaves the flag set and its share of the lock
    // counted; a shared lock is granted beside that share without a wait, so nobody looks for
    // the dead. The copier looks, and repairs its commit as a lock request that had to wait
    // for it would: the copy never waits for a writer that will not end.
    if (monitor->commitInProgress != 0 && shared.committerDied()) {
        shared.reapDeadClients();
        try {
            recoverAfterDeadClient();
        } catch (...) {
            shared.leaveLatch();
            throw;
        }
    }
    return monitor->commitInProgress != 0;
}

void dbDatabase::noteCommitForCopies() {
    // Before the flip: committed is the state to flip from, working the new one; the dirty
    // page map names the index pages the transaction changed. copyMarks gets what the
    // transaction wrote, copyMarksAfterFlip what the commit writes from its flip on: the
    // header and the other array, brought up to date.
    const int w = copySource, c = 1 - w;
    const offs_t* committed = index[c];
    const offs_t* working = currIndex;
    const dbIndexRoot* roots = header->roots;
    const uint32_t* map = monitor->dirtyPagesMap;
    auto offsetOf = [this](const void* p) { return uint64_t(static_cast<const char*>(p) - baseAddr); };
    auto noteObject = [&](offs_t pos) {
        if ((pos & freeIdMark) != 0 || pos == 0) return;
        const uint32_t kind = pos & kindMask;
        const offs_t at = pos & ~kindMask;
        const uint64_t size = kind == kindRecord ? reinterpret_cast<const dbRecordHeader*>(baseAddr + at)->size
                                                 : internalObjectSize[kind];
        noteForCopies(at, size);
    };
    copyMarksAfterFlip.clear();
    auto noteAfterFlip = [&](uint64_t from, uint64_t length) {
        copyMarksAfterFlip.push_back({from, length});
    };
    noteForCopies(0, pageSize);
    noteAfterFlip(0, pageSize);
    const uint32_t fullPages = committedIndexSize / idsPerIndexPage;
    if (copyGrown) {
        // Both arrays are new and written whole, the shadow after the flip.
        noteForCopies(roots[w].indexOffset, uint64_t(roots[w].indexCapacity) * sizeof(offs_t));
        noteAfterFlip(roots[w].shadowOffset, uint64_t(roots[w].shadowCapacity) * sizeof(offs_t));
    }
    for (uint32_t i = 0; i < fullPages; i++) {
        if ((map[i >> 5] & (1u << (i & 31))) == 0) continue;
        if (!copyGrown) {
            noteAfterFlip(offsetOf(committed + i * idsPerIndexPage), pageSize);
            noteForCopies(offsetOf(working + i * idsPerIndexPage), pageSize);
        }
        for (oid_t oid = i * idsPerIndexPage; oid < (i + 1) * idsPerIndexPage; oid++) {
            if (working[oid] != committed[oid]) noteObject(working[oid]);
        }
    }
    const oid_t tail = fullPages * idsPerIndexPage;
    if (!copyGrown && currIndexSize > tail) {
        const uint64_t bytes = uint64_t(currIndexSize - tail) * sizeof(offs_t);
        noteAfterFlip(offsetOf(committed + tail), bytes);
        noteForCopies(offsetOf(working + tail), bytes);
    }
    for (oid_t oid = tail; oid < currIndexSize; oid++) {
        if (oid >= committedIndexSize || working[oid] != committed[oid]) noteObject(working[oid]);
    }
    // The committed last row of every table the transaction appended to: its `next` was
    // written in place.
    auto live = [&](const offs_t* idx, oid_t oid, uint32_t used) {
        return oid != 0 && oid < used && (idx[oid] & liveRecordMask) == 0 && idx[oid] != 0;
    };
    oid_t table = metatableId;
    for (uint32_t guard = 0; live(working, table, currIndexSize) && guard < currIndexSize; guard++) {
        if (live(committed, table, committedIndexSize) && committed[table] != working[table]) {
            const oid_t last = reinterpret_cast<const dbStoredTable*>(baseAddr + committed[table])->lastRow;
            if (live(working, last, currIndexSize)) noteForCopies(working[last], sizeof(dbRecordHeader));
            if (live(committed, last, committedIndexSize)) noteForCopies(committed[last], sizeof(dbRecordHeader));
        }
        const auto* stored = reinterpret_cast<const dbStoredTable*>(baseAddr + working[table]);
        table = table == metatableId ? stored->firstRow : stored->header.next;
    }
}

void dbDatabase::noteRollbackForCopies() {
    const int c = monitor->curr, w = 1 - c;
    const dbIndexRoot* roots = header->roots;
    const uint32_t n = (committedIndexSize + idsPerIndexPage - 1) / idsPerIndexPage;
    const uint32_t* map = monitor->dirtyPagesMap;
    noteForCopies(0, pageSize);
    if (roots[w].indexOffset == roots[c].shadowOffset) {
        const uint64_t array = uint64_t(reinterpret_cast<char*>(currIndex) - baseAddr);
        for (uint32_t i = 0; i < n; i++) {
            if (map[i >> 5] & (1u << (i & 31))) noteForCopies(array + uint64_t(i) * pageSize, pageSize);
        }
    } else {
        noteForCopies(roots[c].shadowOffset, uint64_t(n) * pageSize);
    }
}

void dbDatabase::publishCopyMarks() {
    if (monitor->backupInProgress != 0 && !copyMarks.empty()) {
        if (!copyWatch.isOpen()) copyWatch.open(shared.monitorName(), false);
        if (copyWatch.isOpen() && copyWatch.liveCopiers()) {
            copyWatch.mark(copyMarks);
        } else {
            monitor->backupInProgress = 0;  // the copies died under way
        }
    }
    copyMarks.clear();
    watchingCopies = false;
}
