// The program's wrappers over the engine: zenkaDatabase, zenkaAnyCursor and zenkaBuffer.
//
// zenkaDatabase is the program's one database object. Its first open fixes baseFolder, the
// folder that is current at that moment, from which every path of help pages, pictures,
// backups, drawer programs and label files is built; the database file is <name>.zek in that
// folder unless an explicit file name is given (the backup reopens it that way). The whole
// path is kept, however long: every path is built from it. A folder on a network file system
// is refused, since the file's locks and shared state only work between processes of one
// machine.
//
// zenkaAnyCursor is the untyped cursor under zenkaCursor<T>: a dbAnyCursor that also counts
// the 0-based position of its current record, so that windows can map grid rows to records.
//
// zenkaBuffer is a string pool: a window copies the texts it puts into the string members of
// a record into its pool, and they stay valid until the pool is reset or destroyed, so past
// the insert or update that stores them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cursor.h"
#include "database.h"
#include "query.h"

class zenkaDatabase : public dbDatabase {
  public:
    // The program's settings are the defaults: read-write, a 1 MB file growing by 4 MB,
    // 65,536 index entries, one thread (no worker is ever started).
    explicit zenkaDatabase(dbAccessType accessMode = dbAllAccess, size_t initialSize = 1048576,
                           size_t growthStep = 4194304, size_t initialIndexSize = 65536,
                           int threadCount = 1);

    // Opens databaseName from fileName, or from <baseFolder>/<databaseName>.zek without one.
    // The first open sets the process locale from the user's environment and fixes
    // baseFolder. False (with the engine's open error printed) when the current folder
    // cannot be read or lies on a network file system, or when the engine's open fails.
    // The program passes lockTimeout waitForever (-1: wait without limit) and commitDelay 0.
    bool open(const char* databaseName, const char* fileName = nullptr,
              unsigned lockTimeout = waitForever, unsigned commitDelay = 0);

    // True when oid may name a record of the program: 1001 <= oid <= 99,999,999, within the
    // working object index, and its entry marks a live record. Windows test stored references
    // with it before following them, so references to removed records are skipped.
    bool isLiveRecordId(oid_t oid) const;

    // The name given to the last open.
    const std::string& getDatabaseName() const { return databaseName; }

    // The current folder at the first open, without a trailing '/' (except the root "/");
    // empty until then, and unchanged by later opens.
    std::string baseFolder;
};

class zenkaAnyCursor : public dbAnyCursor {
  public:
    zenkaAnyCursor(dbTableDescriptor& table, int type, void* record)
        : dbAnyCursor(table, type, record) {}

    // The selects of the default type; each sets the position to 0, also when nothing was
    // selected, and returns the number of records.
    int select();
    int select(dbQuery& query) {
        rowPosition = 0;
        return dbAnyCursor::select(query, defaultType, nullptr);
    }
    // A condition compiled anew on each call (fixed texts such as "order by id desc").
    int select(const char* condition) {
        dbQuery query(condition);
        return select(query);
    }

    bool first();
    bool last();
    bool next();
    bool prev();
    // Stands on the record at position, without fetching it. In all-records mode it steps
    // from the current position; in selection mode it goes straight to the position, and a
    // position at or past the end (or negative) leaves the cursor without a current segment,
    // so next and prev fail until first or last.
    bool moveTo(int position);
    int position() const { return rowPosition; }

  protected:
    int32_t rowPosition = 0;
};

class zenkaBuffer {
  public:
    zenkaBuffer();
    ~zenkaBuffer();
    zenkaBuffer(const zenkaBuffer&) = delete;
    zenkaBuffer& operator=(const zenkaBuffer&) = delete;

    // A copy of text with its terminating zero, valid until reset or destruction. A null or
    // empty text gives one shared empty text, never a pool address; it must not be written.
    char* add(const char* text);
    char* add(std::string_view text);
    // Every block is kept for reuse; every address handed out so far may be overwritten.
    void reset();

  private:
    struct MemBlock {
        char* data;
        uint32_t capacity;
        MemBlock* next;
    };

    uint32_t usedBytes = 0;
    MemBlock* firstBlock;
    MemBlock* currentBlock;
};
