// Named shared objects of an open database on POSIX: shared memory, flock, robust mutexes.
#include "monitor.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "copywatch.h"
#include "exception.h"

namespace {
// Liveness locks of the client slots are taken on bytes past the monitor's content.
constexpr off_t slotLockBase = off_t(1) << 30;

// An OFD lock of one byte: taken (F_RDLCK, F_WRLCK) or given up (F_UNLCK) with F_OFD_SETLK;
// with F_OFD_GETLK, whether another open file description holds a lock that would keep
// type out (1), none does (0), or it cannot be told (-1).
int byteLock(int fd, int command, short type, off_t at) {
    struct flock fl = {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = at;
    fl.l_len = 1;
    if (fcntl(fd, command, &fl) != 0) return -1;
    return command == F_OFD_GETLK && fl.l_type != F_UNLCK ? 1 : 0;
}

bool slotLockHeld(int fd, int index) {
    // Cannot tell: presumed alive.
    return byteLock(fd, F_OFD_GETLK, F_WRLCK, slotLockBase + index) != 0;
}

bool takeSlotLock(int fd, int index) { return byteLock(fd, F_OFD_SETLK, F_WRLCK, slotLockBase + index) == 0; }

void dropSlotLock(int fd, int index) { byteLock(fd, F_OFD_SETLK, F_UNLCK, slotLockBase + index); }

// Every process with the database open holds a read lock on this byte of the file itself (past
// any size the file can reach, so that no read or write of the file meets it). The first opener
// of a set of objects holds it exclusively until its initialization is done, and so does a
// handle closed for a replacement of the file until the hold ends: a process that has the file
// open with other objects (another /dev/shm) is refused, and none gets in beside them.
constexpr off_t fileLockByte = off_t(1) << 40;

// How long a lock byte held elsewhere is tried again before the opener is refused. Processes
// that share the objects never meet an exclusive hold here (the initialization lock keeps them
// apart), but a description on its way out may still hold the byte for a moment: that of a
// handle closing, kept by a child it forked that has not started its program yet.
constexpr int fileLockPatienceMs = 1000;

// Takes the lock byte of the database file open at fd as type (F_RDLCK, F_WRLCK), or converts
// the one held there to it, in one step: F_WRLCK is granted only when no other open file
// description holds the byte in any way. False with errno EAGAIN when another holds it past the
// patience above, or with the error that kept it from being taken.
bool takeFileLock(int fd, short type) {
    for (int waited = 0;; waited += 5) {
        if (byteLock(fd, F_OFD_SETLK, type, fileLockByte) == 0) return true;
        if (errno == EACCES) errno = EAGAIN;
        if (errno != EAGAIN || waited >= fileLockPatienceMs) return false;
        usleep(5000);
    }
}

// Whether another open file description holds the lock byte of the database file open at fd.
bool fileLockHeldElsewhere(int fd) { return byteLock(fd, F_OFD_GETLK, F_WRLCK, fileLockByte) == 1; }

// The object behind fd is still the one the name refers to (not removed by a closing peer).
bool stillLinked(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && st.st_nlink > 0;
}

void initRobustMutex(pthread_mutex_t* m) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(m, &attr);
    pthread_mutexattr_destroy(&attr);
}
}  // namespace

std::string dbSharedObjects::objectPrefix(uint64_t device, uint64_t inode) {
    char name[64];
    std::snprintf(name, sizeof name, "/korvel.%llx.%llx", (unsigned long long)device,
                  (unsigned long long)inode);
    return name;
}

std::string dbSharedObjects::objectPrefixOf(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return std::string();
    return objectPrefix(uint64_t(st.st_dev), uint64_t(st.st_ino));
}

void dbSharedObjects::removeObjectsOfFilesIn(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return;
    while (const dirent* entry = readdir(dir)) {
        const std::string prefix = objectPrefixOf(folder + "/" + entry->d_name);
        if (prefix.empty() || entry->d_name[0] == '.') continue;
        shm_unlink((prefix + ".dm").c_str());
        shm_unlink((prefix + ".in").c_str());
        shm_unlink(dbCopyWatch::nameOf(prefix + ".dm").c_str());
    }
    closedir(dir);
}

void (*dbSharedObjects::firstOpenerHook)() = nullptr;

dbSharedObjects::dbSharedObjects()
    : monitor(nullptr), inFd(-1), dmFd(-1), fileFd(-1), slotIndex(-1), holdsInitLock(false) {}

dbSharedObjects::~dbSharedObjects() { close(); }

std::string dbSharedObjects::open(const std::string& path, bool mayCreate, bool& initializer) {
    initializer = false;
    // Initialization handshake: the lock is held by whoever initializes or closes; a closing
    // last process may remove the names meanwhile, in which case we start over. So does an
    // opener that finds another file at the path once it holds the lock (a restore put it
    // there while this one waited): it takes the lock of the file there now.
    for (int attempt = 0;; attempt++) {
        if (attempt > 1000) return "Failed to start database initialization";
        struct stat st;
        if (stat(path.c_str(), &st) != 0) {
            if (errno != ENOENT || !mayCreate) return "Failed to open database file";
            // Made here, empty, so that it has an identity to name the objects after; the open
            // lays it out (an empty file is a new one).
            int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
            if (fd < 0) return "Failed to create database file";
            ::close(fd);
            continue;
        }
        fileDevice = uint64_t(st.st_dev);
        fileInode = uint64_t(st.st_ino);
        const std::string prefix = objectPrefix(fileDevice, fileInode);
        inName = prefix + ".in";
        dmName = prefix + ".dm";
        inFd = shm_open(inName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (inFd < 0) return "Failed to start database initialization";
        int rc;
        while ((rc = flock(inFd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (rc != 0) {
            ::close(inFd);
            inFd = -1;
            return "Failed to start database initialization";
        }
        if (stillLinked(inFd)) {
            struct stat now;
            if (stat(path.c_str(), &now) == 0 && uint64_t(now.st_dev) == fileDevice &&
                uint64_t(now.st_ino) == fileInode) {
                break;
            }
            // The file named these objects is no longer at the path: they go with it unless a
            // process still has it open.
            removeNamesIfUnused();
        }
        ::close(inFd);
        inFd = -1;
    }
    holdsInitLock = true;

    dmFd = shm_open(dmName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (dmFd < 0) return "Failed to open database monitor";
    if (flock(dmFd, LOCK_EX | LOCK_NB) == 0) {
        initializer = true;  // no live process has the database open
    } else if (errno != EWOULDBLOCK) {
        return "Failed to open database monitor";
    }
    // The file itself, for its lock: a process with the file open whose monitor this is not
    // (one that took its objects from another /dev/shm, in a container that mounts the shop
    // folder) holds the lock byte while no live process holds this monitor.
    // Open for writing where it may be: an exclusive lock needs that.
    fileFd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    const bool writable = fileFd >= 0;
    if (!writable) fileFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fileFd < 0 || !namedAfter(fileFd)) return "Failed to open database file";
    if (initializer && writable) {
        // Checked and taken in one step: two first openers of two sets of objects at one moment
        // cannot both pass.
        if (!takeFileLock(fileFd, F_WRLCK)) {
            return errno == EAGAIN ? unsharedLocksMessage : "Failed to open database file";
        }
        fileLockExclusive = true;
        if (firstOpenerHook != nullptr) firstOpenerHook();
    } else {
        // A file this process may only read cannot be locked exclusively: its first opener
        // checks and then shares the lock, which a reader may, as it changes nothing.
        if (initializer && fileLockHeldElsewhere(fileFd)) return unsharedLocksMessage;
        if (initializer && firstOpenerHook != nullptr) firstOpenerHook();
        if (!takeFileLock(fileFd, F_RDLCK)) {
            return errno == EAGAIN ? unsharedLocksMessage : "Failed to open database file";
        }
    }
    if (initializer && ftruncate(dmFd, sizeof(dbMonitor)) != 0) {
        return "Failed to open database monitor";
    }
    struct stat st;
    if (fstat(dmFd, &st) != 0) return "Failed to open database monitor";
    // Another release's monitor, which that release's live process keeps: its fields lie
    // elsewhere, so nothing of it is read but the size and the magic.
    if (!initializer && size_t(st.st_size) != sizeof(dbMonitor)) return otherLayoutMessage;
    void* p = mmap(nullptr, sizeof(dbMonitor), PROT_READ | PROT_WRITE, MAP_SHARED, dmFd, 0);
    if (p == MAP_FAILED) return "Failed to open database monitor";
    monitor = static_cast<dbMonitor*>(p);
    // From now on this process counts as a user of the monitor object.
    if (flock(dmFd, LOCK_SH) != 0) return "Failed to open database monitor";
    if (!initializer && monitor->magic != dbMonitorMagic) return otherLayoutMessage;
    return std::string();
}

void dbSharedObjects::removeNamesIfUnused() {
    int fd = shm_open(dmName.c_str(), O_RDWR | O_CLOEXEC, 0);
    const bool unused = fd < 0 ? errno == ENOENT : flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (unused) {
        if (fd >= 0) shm_unlink(dmName.c_str());
        shm_unlink(dbCopyWatch::nameOf(dmName).c_str());
        shm_unlink(inName.c_str());
    }
    if (fd >= 0) ::close(fd);
}

bool dbSharedObjects::namedAfter(int fd) const {
    struct stat st;
    return fstat(fd, &st) == 0 && uint64_t(st.st_dev) == fileDevice &&
           uint64_t(st.st_ino) == fileInode;
}

void dbSharedObjects::initializeMonitor() {
    std::memset(static_cast<void*>(monitor), 0, sizeof(dbMonitor));
    initRobustMutex(&monitor->latch);
    initRobustMutex(&monitor->updateLatch);
    sem_init(&monitor->writersSem, 1, 0);
    sem_init(&monitor->readersSem, 1, 0);
    sem_init(&monitor->upgradeSem, 1, 0);
    monitor->latchCount = 1;
    monitor->updateLatchCount = 1;
    monitor->transactionNumber = 1;
    monitor->version = 1;
    monitor->magic = dbMonitorMagic;
}

void dbSharedObjects::recordFile(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return;  // left 0: no later opener is taken for this file
    monitor->fileDevice = uint64_t(st.st_dev);
    monitor->fileInode = uint64_t(st.st_ino);
}

namespace {
bool sameFile(const dbMonitor* monitor, const struct stat& st) {
    return monitor->fileInode != 0 && uint64_t(st.st_dev) == monitor->fileDevice &&
           uint64_t(st.st_ino) == monitor->fileInode;
}
}  // namespace

bool dbSharedObjects::belongsTo(int fd) const {
    struct stat st;
    return fstat(fd, &st) == 0 && sameFile(monitor, st);
}

bool dbSharedObjects::belongsTo(const std::string& path) const {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && sameFile(monitor, st);
}

bool dbSharedObjects::attachClient() {
    enterLatch();
    reapDeadClients();
    int found = -1;
    for (int i = 0; i < dbMaxClients && found < 0; i++) {
        if (!monitor->slots[i].inUse && takeSlotLock(dmFd, i)) found = i;
    }
    if (found >= 0) {
        dbClientSlot* s = &monitor->slots[found];
        std::memset(s, 0, sizeof *s);
        s->inUse = 1;
        s->pid = int32_t(getpid());
        slotIndex = found;
    }
    leaveLatch();
    return found >= 0;
}

void dbSharedObjects::takeInitLock() {
    if (holdsInitLock || inFd < 0) return;
    while (flock(inFd, LOCK_EX) != 0 && errno == EINTR) {
    }
    holdsInitLock = true;
}

int dbSharedObjects::otherUsers() {
    reapDeadClients();
    return monitor->users - slot()->users;
}

bool dbSharedObjects::takeFileLockAlone() {
    if (fileFd < 0 || !takeFileLock(fileFd, F_WRLCK)) return false;
    fileLockExclusive = true;
    return true;
}

bool dbReplacementHold::cover(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        if (fd >= 0) ::close(fd);
        return false;
    }
    // Its initialization lock, under the name the file will be opened by: an opener that
    // shares the objects waits there, as at the replaced file's.
    const std::string name = dbSharedObjects::objectPrefix(uint64_t(st.st_dev), uint64_t(st.st_ino)) + ".in";
    const int in = shm_open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (in < 0 || flock(in, LOCK_EX | LOCK_NB) != 0) {
        if (in >= 0) ::close(in);
        ::close(fd);
        return false;
    }
    initLocks.emplace_back(in, name);
    if (!takeFileLock(fd, F_WRLCK)) {
        ::close(fd);
        return false;
    }
    files.push_back(fd);
    return true;
}

void dbReplacementHold::release() {
    // The files' locks first: an opener let in by its initialization lock finds them free.
    for (int fd : files) ::close(fd);
    files.clear();
    for (const auto& [fd, name] : initLocks) {
        shm_unlink(name.c_str());
        ::close(fd);
    }
    initLocks.clear();
}

void dbSharedObjects::releaseInitLock() {
    if (fileLockExclusive) {
        // Initialized (or no longer to be replaced): the others of these objects share it.
        byteLock(fileFd, F_OFD_SETLK, F_RDLCK, fileLockByte);
        fileLockExclusive = false;
    }
    if (holdsInitLock) {
        flock(inFd, LOCK_UN);
        holdsInitLock = false;
    }
}

void dbSharedObjects::lockRobust(pthread_mutex_t* m) {
    int rc;
    while ((rc = pthread_mutex_lock(m)) == EINTR) {
    }
    if (rc == EOWNERDEAD) {
        // The holder died inside a short step; the counters may be half updated. The slots
        // hold each client's share, so the dead client's share is removed as a whole.
        pthread_mutex_consistent(m);
        if (m == &monitor->latch) reapDeadClients();
        return;
    }
    DB_FATAL_ASSERT(rc == 0);
}

void dbSharedObjects::enterLatch() { lockRobust(&monitor->latch); }
void dbSharedObjects::leaveLatch() { pthread_mutex_unlock(&monitor->latch); }
void dbSharedObjects::enterUpdateLatch() { lockRobust(&monitor->updateLatch); }
void dbSharedObjects::leaveUpdateLatch() { pthread_mutex_unlock(&monitor->updateLatch); }

bool dbSharedObjects::waitSlice(sem_t* sem, unsigned sliceMs) {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    ts.tv_nsec += long(sliceMs) * 1000000L;
    while (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000L;
    }
    int rc;
    while ((rc = sem_timedwait(sem, &ts)) != 0 && errno == EINTR) {
    }
    if (rc == 0) return true;
    DB_FATAL_ASSERT(errno == ETIMEDOUT);
    return false;
}

void dbSharedObjects::post(sem_t* sem, int n) {
    for (int i = 0; i < n; i++) sem_post(sem);
}

void dbSharedObjects::releaseShare(dbClientSlot* s) {
    monitor->nReaders -= s->readers;
    monitor->nWriters -= s->writers;
    monitor->nWaitReaders -= s->waitingReaders;
    monitor->nWaitWriters -= s->waitingWriters;
    monitor->waitForUpgrade -= s->upgradeWaiting;
    monitor->users -= s->users;
    if (s->writers > 0) monitor->ownerThread = 0;
    // Its changes are in the file, and nobody will commit or roll them back: the next holder
    // of a lock (or the next open, when nobody has the file open any more) drops them.
    if (s->uncommittedWork || s->committing || s->writers > 0) {
        monitor->recoveryNeeded = 1;
        monitor->commitInProgress = 0;
        monitor->uncommittedChanges = 0;
    }
    std::memset(s, 0, sizeof *s);
}

void dbSharedObjects::wakeWaiters() {
    // Counters can only have gone wrong by a death inside a step; never let them go negative,
    // and wake every waiter so that each looks at the new state.
    if (monitor->nReaders < 0) monitor->nReaders = 0;
    if (monitor->nWriters < 0) monitor->nWriters = 0;
    if (monitor->nWaitReaders < 0) monitor->nWaitReaders = 0;
    if (monitor->nWaitWriters < 0) monitor->nWaitWriters = 0;
    if (monitor->waitForUpgrade < 0) monitor->waitForUpgrade = 0;
    if (monitor->users < 0) monitor->users = 0;
    post(&monitor->writersSem, monitor->nWaitWriters);
    post(&monitor->readersSem, monitor->nWaitReaders);
    post(&monitor->upgradeSem, monitor->waitForUpgrade);
}

bool dbSharedObjects::reapDeadClients() {
    bool reaped = false;
    for (int i = 0; i < dbMaxClients; i++) {
        dbClientSlot* s = &monitor->slots[i];
        if (!s->inUse || i == slotIndex || slotLockHeld(dmFd, i)) continue;
        releaseShare(s);
        reaped = true;
    }
    if (reaped) wakeWaiters();
    return reaped;
}

bool dbSharedObjects::committerDied() {
    for (int i = 0; i < dbMaxClients; i++) {
        const dbClientSlot* s = &monitor->slots[i];
        if (s->inUse && s->committing && i != slotIndex && !slotLockHeld(dmFd, i)) return true;
    }
    return false;
}

void dbSharedObjects::close(dbReplacementHold* hold) {
    if (inFd >= 0 && !holdsInitLock) {
        while (flock(inFd, LOCK_EX) != 0 && errno == EINTR) {
        }
        holdsInitLock = true;
    }
    if (monitor != nullptr && slotIndex >= 0) {
        enterLatch();
        const dbClientSlot held = *slot();
        releaseShare(slot());
        if (held.readers || held.writers || held.waitingReaders || held.waitingWriters ||
            held.upgradeWaiting) {
            wakeWaiters();
        }
        leaveLatch();
        dropSlotLock(dmFd, slotIndex);
        slotIndex = -1;
    }
    bool last = false;
    if (dmFd >= 0) {
        // Converting our shared flock to an exclusive one succeeds only for the last user.
        last = flock(dmFd, LOCK_EX | LOCK_NB) == 0;
    }
    if (monitor != nullptr) {
        munmap(monitor, sizeof(dbMonitor));
        monitor = nullptr;
    }
    // Handed over only by the last user: a name removed under other users would split them.
    const bool handOver = last && hold != nullptr && holdsInitLock && inFd >= 0;
    if (last) {
        shm_unlink(dmName.c_str());
        shm_unlink(dbCopyWatch::nameOf(dmName).c_str());
        // A held lock keeps its name until the hold ends: a name made anew meanwhile would be
        // another lock, which an opener would take at once.
        if (!handOver) shm_unlink(inName.c_str());
    }
    if (dmFd >= 0) {
        ::close(dmFd);
        dmFd = -1;
    }
    if (handOver) {
        // The file keeps its lock, exclusive since closeForReplacement, and its initialization
        // lock: nobody opens it until the hold ends, whatever objects they use.
        hold->release();
        if (fileFd >= 0) hold->files.push_back(fileFd);
        hold->initLocks.emplace_back(inFd, inName);
        fileFd = -1;
        inFd = -1;
    }
    if (fileFd >= 0) {
        ::close(fileFd);  // also drops the lock on the file
        fileFd = -1;
    }
    fileLockExclusive = false;
    if (inFd >= 0) {
        ::close(inFd);  // also drops the initialization lock
        inFd = -1;
    }
    holdsInitLock = false;
}
