// The shared record of what writers changed while copies of the file are under way.
#include "copywatch.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr uint32_t copyRecordMagic = 0x4B435031;  // "KCP1"
// The copiers' liveness locks lie past the object's content.
constexpr off_t copierLockBase = off_t(1) << 30;

// Takes (F_WRLCK) or gives up (F_UNLCK) the lock of entry i; with F_OFD_GETLK, 1 when another
// open of the object holds it, 0 when none does, -1 when it cannot be told.
int copierLock(int fd, int command, short type, int i) {
    struct flock fl = {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = copierLockBase + i;
    fl.l_len = 1;
    if (fcntl(fd, command, &fl) != 0) return -1;
    return command == F_OFD_GETLK && fl.l_type != F_UNLCK ? 1 : 0;
}

// Cannot tell: presumed alive.
bool copierAlive(int fd, int i) { return copierLock(fd, F_OFD_GETLK, F_WRLCK, i) != 0; }

}  // namespace

std::string dbCopyWatch::nameOf(const std::string& monitorName) {
    // "/korvel.<device>.<inode>.dm" -> ".cp"
    const size_t dot = monitorName.rfind('.');
    return (dot == std::string::npos ? monitorName : monitorName.substr(0, dot)) + ".cp";
}

int dbCopyWatch::open(const std::string& monitorName, bool create) {
    if (record != nullptr) return 0;
    const std::string name = nameOf(monitorName);
    fd = shm_open(name.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0666);
    if (fd < 0) return errno;
    struct stat st;
    int rc = 0;
    if (fstat(fd, &st) != 0) {
        rc = errno;
    } else if (size_t(st.st_size) < sizeof(dbCopyRecord)) {
        // Made now (zeros: no copier), or by another release with less in it.
        if (!create || ftruncate(fd, sizeof(dbCopyRecord)) != 0) rc = create ? errno : ENOENT;
    }
    void* p = MAP_FAILED;
    if (rc == 0) p = mmap(nullptr, sizeof(dbCopyRecord), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (rc == 0 && p == MAP_FAILED) rc = errno;
    if (rc != 0) {
        ::close(fd);
        fd = -1;
        return rc;
    }
    record = static_cast<dbCopyRecord*>(p);
    if (record->magic == 0) record->magic = copyRecordMagic;
    return 0;
}

void dbCopyWatch::close() {
    if (record != nullptr) munmap(record, sizeof(dbCopyRecord));
    record = nullptr;
    if (fd >= 0) ::close(fd);  // also gives up the locks taken through it
    fd = -1;
}

int dbCopyWatch::enlist() {
    for (int i = 0; i < dbMaxCopiers; i++) {
        dbCopierEntry& entry = record->copiers[i];
        if (entry.inUse && copierAlive(fd, i)) continue;
        if (copierLock(fd, F_OFD_SETLK, F_WRLCK, i) != 0) continue;
        std::memset(entry.changed, 0, sizeof entry.changed);
        entry.pid = int32_t(getpid());
        __atomic_store_n(&entry.inUse, 1, __ATOMIC_RELEASE);
        return i;
    }
    return -1;
}

bool dbCopyWatch::withdraw(int i) {
    __atomic_store_n(&record->copiers[i].inUse, 0, __ATOMIC_RELEASE);
    copierLock(fd, F_OFD_SETLK, F_UNLCK, i);
    for (int j = 0; j < dbMaxCopiers; j++) {
        if (record->copiers[j].inUse && copierAlive(fd, j)) return false;
    }
    return true;
}

std::vector<dbCopyRange> dbCopyWatch::takeChanged(int i, uint64_t limit) {
    std::vector<dbCopyRange> runs;
    uint32_t* words = record->copiers[i].changed;
    const uint64_t blocks = std::min<uint64_t>(dbCopyBlocks, (limit + dbCopyBlockSize - 1) / dbCopyBlockSize);
    for (uint64_t w = 0; w < (blocks + 31) / 32; w++) {
        if (__atomic_load_n(&words[w], __ATOMIC_RELAXED) == 0) continue;
        // Cleared before the blocks are read: a change made after this is marked again.
        const uint32_t bits = __atomic_exchange_n(&words[w], 0u, __ATOMIC_ACQ_REL);
        for (uint32_t b = 0; b < 32; b++) {
            if ((bits & (1u << b)) == 0) continue;
            const uint64_t from = (w * 32 + b) * uint64_t(dbCopyBlockSize);
            if (!runs.empty() && runs.back().from + runs.back().length == from) {
                runs.back().length += dbCopyBlockSize;
            } else {
                runs.push_back({from, dbCopyBlockSize});
            }
        }
    }
    return runs;
}

bool dbCopyWatch::liveCopiers() {
    bool live = false;
    for (int i = 0; i < dbMaxCopiers; i++) {
        dbCopierEntry& entry = record->copiers[i];
        if (!entry.inUse) continue;
        if (copierAlive(fd, i)) {
            live = true;
        } else {
            __atomic_store_n(&entry.inUse, 0, __ATOMIC_RELEASE);  // it died copying
        }
    }
    return live;
}

void dbCopyWatch::mark(const std::vector<dbCopyRange>& ranges) {
    for (int i = 0; i < dbMaxCopiers; i++) {
        dbCopierEntry& entry = record->copiers[i];
        if (!entry.inUse) continue;
        for (const dbCopyRange& r : ranges) {
            if (r.length == 0) continue;
            const uint64_t first = r.from / dbCopyBlockSize;
            const uint64_t last = std::min<uint64_t>((r.from + r.length - 1) / dbCopyBlockSize, dbCopyBlocks - 1);
            for (uint64_t b = first; b <= last; b++) {
                __atomic_fetch_or(&entry.changed[b / 32], 1u << (b % 32), __ATOMIC_RELEASE);
            }
        }
    }
}
