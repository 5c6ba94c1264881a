// What writers changed in the database file while copies of it are under way.
//
// A copy of a file in use (dbDatabase::copyCommittedFile) reads the file in pieces without a
// lock, and then copies again what writers changed meanwhile. Those changes are recorded in
// one shared-memory object per database file, "/korvel.<device>.<inode>.cp", beside the
// monitor and removed with it: a table of copiers, each with a bitmap of the file's blocks
// (one bit per 4096 bytes, enough for the largest file the format allows).
//
// A copier enlists under the monitor's latch and sets the monitor's backupInProgress; from
// then on every writer, of any process, sets the bits of the blocks it changed in the bitmap
// of every enlisted copier before it lets the next lock holder in: a commit, a rollback, the
// repair after a dead writer and the close that seals the file. With backupInProgress 0 a
// writer does nothing more than before.
//
// A copier holds an OFD lock on a byte of the object for as long as it is enlisted, so a
// copier that died (killed, or its process ended) is seen at once by the next writer, which
// takes it off the table, and clears backupInProgress once no live copier is left: nobody
// goes on paying for a copy that ended.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

constexpr uint32_t dbCopyBlockSize = 4096;
constexpr int dbMaxCopiers = 8;
// Blocks of the largest file the format allows (2 GiB).
constexpr uint32_t dbCopyBlocks = uint32_t((uint64_t(1) << 31) / dbCopyBlockSize);

struct dbCopierEntry {
    int32_t inUse;
    int32_t pid;
    uint32_t reserved[14];
    uint32_t changed[dbCopyBlocks / 32];
};

struct dbCopyRecord {
    uint32_t magic;
    uint32_t reserved[15];
    dbCopierEntry copiers[dbMaxCopiers];
};

// A byte range of the file, changed.
struct dbCopyRange {
    uint64_t from;
    uint64_t length;
};

// One process's view of the record of changes. Writers and copiers each open their own (an
// OFD lock is seen as another's only through another open of the object).
class dbCopyWatch {
  public:
    dbCopyWatch() = default;
    ~dbCopyWatch() { close(); }
    dbCopyWatch(const dbCopyWatch&) = delete;
    dbCopyWatch& operator=(const dbCopyWatch&) = delete;

    // The object of the monitor named monitorName, made when create is set and it is missing.
    // Returns 0 or an errno value (ENOENT: no copier ever enlisted).
    int open(const std::string& monitorName, bool create);
    void close();
    bool isOpen() const { return record != nullptr; }
    static std::string nameOf(const std::string& monitorName);

    // Copier side, under the monitor's latch: takes a free entry (one whose copier died
    // counts as free), its bitmap cleared. Returns its index, or -1 when all are taken.
    int enlist();
    // Gives the entry up; true when no other live copier is enlisted.
    bool withdraw(int entry);
    // Takes the changed blocks of entry and clears them, as runs of whole blocks; at most
    // limit bytes of the file are looked at.
    std::vector<dbCopyRange> takeChanged(int entry, uint64_t limit);

    // Writer side, under the monitor's latch: the entries of dead copiers are dropped; true
    // when a live copier is left.
    bool liveCopiers();
    // Marks ranges changed for every enlisted copier.
    void mark(const std::vector<dbCopyRange>& ranges);

  private:
    dbCopyRecord* record = nullptr;
    int fd = -1;
};
