// The database file mapped into memory.
//
// The file is mapped once at a reserved range of address space as large as the file's size
// limit, so that growing the file never moves the mapping: pointers into records stay valid
// across growth, in this process and in every other process that maps the same file. Space
// is taken with posix_fallocate (never sparse), so that writing into the mapping can never
// meet a full disk (which would be a SIGBUS); a full disk shows as an error of the extension
// call instead.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

class dbMappedFile {
  public:
    // The call that gives the file its blocks when it grows. Tests replace it to simulate a
    // full disk; it returns 0 or an errno value.
    using ExtendCall = int (*)(int fd, off_t oldSize, off_t newSize);
    static ExtendCall extendCall;
    static int defaultExtend(int fd, off_t oldSize, off_t newSize);

    // Test hook called around every flush of a writable mapping: phase 0 before anything is
    // written, phase 1 after (whatever the result). Crash tests kill the process or copy the
    // file there. Null in normal use.
    using FlushHook = void (*)(dbMappedFile& file, int phase);
    static FlushHook flushHook;

    // Address space reserved for one mapping; the file can never grow past it.
    static constexpr size_t reservedSize = size_t(1) << 31;

    dbMappedFile();
    ~dbMappedFile();
    dbMappedFile(const dbMappedFile&) = delete;
    dbMappedFile& operator=(const dbMappedFile&) = delete;

    // Opens (read-only or mustExist: an existing file only; otherwise creating it) and maps the
    // file. A new empty file opened for writing is given initialSize zero bytes. Returns 0 or
    // an errno.
    int open(const char* fileName, const char* mappingName, bool readonly, size_t initialSize,
             bool mustExist = false);
    // Maps the file again at newSize under a new mapping name; the base address stays. When
    // the file is shorter than newSize it is extended first (zero-filled). Returns 0 or errno.
    int remap(size_t newSize, const char* newName);
    // Writes the whole mapping to disk and waits for it: fdatasync on Linux, which writes the
    // pages dirtied through the mapping, elsewhere msync(MS_SYNC) then fdatasync. Returns 0 or
    // errno.
    int flush();
    // Writes the pages dirtied through the mapping in [from, from + length) and waits for them,
    // without the file's metadata and the disk cache's flush that flush() adds: a commit made
    // in steps writes most of its pages this way a part at a time, so that its flush finds
    // little left. Returns 0 or errno. Called around by the flush hook as flush() is.
    int writeBack(size_t from, size_t length);
    // Unmaps and closes; returns the first error.
    int close();
    // On while a write transaction runs and while the database opens: a page fault then reads
    // only the page it needs. The kernel's read-ahead would bring the
    // pages around it into the page cache as one large folio, and a commit that changed one
    // page of a folio writes the whole folio back (a megabyte and more a commit where a few
    // dozen pages changed, measured on ext4). Reads outside write transactions keep the
    // read-ahead, which cold reports need. Writable mappings only; advice, no error.
    void adviseSinglePages(bool on);

    bool isOpen() const { return fd >= 0; }
    char* getBase() const { return base; }
    size_t getSize() const { return mappedSize; }
    // Size of the file on disk when it was opened (before a new empty file got its size).
    size_t getOriginalFileSize() const { return originalFileSize; }
    bool createdNew() const { return newFile; }
    const std::string& getMappingName() const { return mappingName; }
    int getFd() const { return fd; }

  private:
    int mapRange(size_t from, size_t to);

    int fd;
    char* base;
    size_t mappedSize;
    size_t originalFileSize;
    bool readonly;
    bool newFile;
    bool singlePages = false;
    std::string mappingName;
};

// Text of an errno value (at most 256 bytes), "unknown error code %u" when there is none.
std::string dbSystemErrorText(int code);
