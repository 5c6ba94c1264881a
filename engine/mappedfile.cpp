// The database file mapped at a fixed, reserved range of address space.
#include "mappedfile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

dbMappedFile::ExtendCall dbMappedFile::extendCall = &dbMappedFile::defaultExtend;
dbMappedFile::FlushHook dbMappedFile::flushHook = nullptr;

int dbMappedFile::defaultExtend(int fd, off_t oldSize, off_t newSize) {
    if (newSize <= oldSize) return 0;
    int rc = posix_fallocate(fd, oldSize, newSize - oldSize);
    if (rc == EOPNOTSUPP || rc == EINVAL) {
        // File systems without fallocate: write zeros so the blocks exist all the same.
        static const char zeros[65536] = {};
        off_t pos = oldSize;
        while (pos < newSize) {
            size_t n = size_t(newSize - pos) < sizeof(zeros) ? size_t(newSize - pos) : sizeof(zeros);
            ssize_t w = pwrite(fd, zeros, n, pos);
            if (w < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            pos += w;
        }
        return 0;
    }
    return rc;
}

dbMappedFile::dbMappedFile()
    : fd(-1), base(nullptr), mappedSize(0), originalFileSize(0), readonly(false), newFile(false) {}

dbMappedFile::~dbMappedFile() { close(); }

int dbMappedFile::mapRange(size_t from, size_t to) {
    // Only the added range is mapped: mapping the whole file again would throw away the page
    // tables of everything mapped before, which every later access then faults back in.
    static const size_t page = size_t(sysconf(_SC_PAGESIZE));
    from -= from % page;
    if (to <= from) return 0;
    int prot = readonly ? PROT_READ : PROT_READ | PROT_WRITE;
    void* p = mmap(base + from, to - from, prot, MAP_SHARED | MAP_FIXED, fd, off_t(from));
    if (p == MAP_FAILED) return errno;
    if (singlePages && !readonly) posix_madvise(p, to - from, POSIX_MADV_RANDOM);
    return 0;
}

void dbMappedFile::adviseSinglePages(bool on) {
    if (on != singlePages && base != nullptr && !readonly && mappedSize != 0) {
        posix_madvise(base, mappedSize, on ? POSIX_MADV_RANDOM : POSIX_MADV_NORMAL);
    }
    singlePages = on;
}

int dbMappedFile::open(const char* fileName, const char* name, bool readonly_, size_t initialSize,
                       bool mustExist) {
    close();
    readonly = readonly_;
    newFile = false;
    int flags = (readonly ? O_RDONLY : mustExist ? O_RDWR : O_RDWR | O_CREAT) | O_CLOEXEC;
    fd = ::open(fileName, flags, 0666);
    if (fd < 0) return errno;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        int rc = errno;
        close();
        return rc;
    }
    originalFileSize = size_t(st.st_size);
    // A file may reach the size limit itself (growth stops there), no further.
    if (uint64_t(st.st_size) > reservedSize) {
        close();
        return EFBIG;
    }
    size_t size = originalFileSize;
    if (size == 0 && !readonly) {
        int rc = extendCall(fd, 0, off_t(initialSize));
        if (rc != 0) {
            (void)ftruncate(fd, 0);
            close();
            return rc;
        }
        size = initialSize;
        newFile = true;
    }
    void* reserved = mmap(nullptr, reservedSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                          -1, 0);
    if (reserved == MAP_FAILED) {
        int rc = errno;
        close();
        return rc;
    }
    base = static_cast<char*>(reserved);
    int rc = mapRange(0, size);
    if (rc != 0) {
        close();
        return rc;
    }
    mappedSize = size;
    mappingName = name ? name : "";
    return 0;
}

int dbMappedFile::remap(size_t newSize, const char* newName) {
    if (newSize > reservedSize) return EFBIG;
    struct stat st;
    if (fstat(fd, &st) != 0) return errno;
    // A growth that fails must leave the file at the size the header still names: an
    // extension cut short by a full disk may have lengthened it, and a clean file longer than
    // its header says is refused at the next open.
    auto undoExtension = [&] {
        if (size_t(st.st_size) < newSize) (void)ftruncate(fd, st.st_size);
    };
    if (size_t(st.st_size) < newSize) {
        if (readonly) return EROFS;
        int rc = extendCall(fd, st.st_size, off_t(newSize));
        if (rc != 0) {
            undoExtension();
            return rc;
        }
    }
    if (newSize > mappedSize) {
        int rc = mapRange(mappedSize, newSize);
        if (rc != 0) {
            std::printf("CreateFileMapping failed: %d\n", rc);
            undoExtension();
            return rc;
        }
    } else if (newSize < mappedSize) {
        // Never happens in normal use (files only grow); keep the reservation intact.
        void* p = mmap(base + newSize, mappedSize - newSize, PROT_NONE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
        if (p == MAP_FAILED) return errno;
    }
    mappedSize = newSize;
    if (newName != nullptr) mappingName = newName;
    return 0;
}

int dbMappedFile::flush() {
    if (base == nullptr || readonly) return 0;
    if (flushHook != nullptr) flushHook(*this, 0);
    int rc = 0;
#ifdef __linux__
    // Linux keeps the pages written through a shared mapping in the file's page cache and marks
    // them dirty there, so one fdatasync writes them and waits for the disk. msync(MS_SYNC) does
    // exactly the same over the mapped range; calling both made every flush wait for the disk
    // twice, and a durable commit flushes twice.
    if (fdatasync(fd) != 0) rc = errno;
#else
    if (mappedSize != 0 && msync(base, mappedSize, MS_SYNC) != 0) {
        rc = errno;
    } else if (fdatasync(fd) != 0) {
        rc = errno;
    }
#endif
    if (flushHook != nullptr) flushHook(*this, 1);
    return rc;
}

int dbMappedFile::writeBack(size_t from, size_t length) {
    if (base == nullptr || readonly || from >= mappedSize) return 0;
    length = std::min(length, mappedSize - from);
    if (flushHook != nullptr) flushHook(*this, 0);
    int rc = 0;
#ifdef __linux__
    // The pages written through a shared mapping are dirty in the page cache, where
    // sync_file_range finds them.
    if (sync_file_range(fd, off_t(from), off_t(length),
                        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) != 0)
        rc = errno;
#else
    if (msync(base + from, length, MS_SYNC) != 0) rc = errno;
#endif
    if (flushHook != nullptr) flushHook(*this, 1);
    return rc;
}

int dbMappedFile::close() {
    int result = 0;
    if (base != nullptr) {
        if (munmap(base, reservedSize) != 0 && result == 0) result = errno;
        base = nullptr;
    }
    if (fd >= 0) {
        if (::close(fd) != 0 && result == 0) result = errno;
        fd = -1;
    }
    mappedSize = 0;
    mappingName.clear();
    return result;
}

std::string dbSystemErrorText(int code) {
    char buf[256];
    const char* text = strerror_r(code, buf, sizeof buf);
    if (text == nullptr || *text == '\0') {
        std::snprintf(buf, sizeof buf, "unknown error code %u", unsigned(code));
        return buf;
    }
    std::string s(text);
    if (s.size() > 255) s.resize(255);
    return s;
}
