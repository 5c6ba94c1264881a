// The program's database object, its position-counting cursor and its string pool (see
// zenka.h).
#include "zenka.h"

#include <sys/vfs.h>

#include <clocale>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

// File systems shared between machines: their processes do not see each other's locks and
// shared objects, so two machines would write the file at once.
bool onNetworkFileSystem(const std::string& folder) {
    static constexpr unsigned long networkTypes[] = {
        0x6969,      // NFS
        0x517B,      // SMB
        0xFF534D42,  // CIFS
        0xFE534D42,  // SMB2
        0x5346414F,  // AFS
        0x73757245,  // Coda
        0x564C,      // NCP
        0x01021997,  // 9P
        0x00C36400,  // Ceph
    };
    struct statfs st;
    if (statfs(folder.c_str(), &st) != 0) return false;  // the open reports what is wrong
    for (unsigned long type : networkTypes) {
        if ((unsigned long)(st.f_type) == type) return true;
    }
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// zenkaDatabase

zenkaDatabase::zenkaDatabase(dbAccessType accessMode, size_t initialSize, size_t growthStep,
                             size_t initialIndexSize, int threadCount)
    : dbDatabase(accessMode, initialSize, growthStep, initialIndexSize, threadCount) {}

bool zenkaDatabase::open(const char* name, const char* file, unsigned lockTimeout,
                         unsigned commitDelay) {
    // Texts the program formats afterwards follow the user's settings. The engine itself
    // reads and writes numbers without the locale.
    std::setlocale(LC_ALL, "");

    if (baseFolder.empty()) {
        std::error_code ec;
        std::string folder = std::filesystem::current_path(ec).string();
        if (ec || folder.empty()) {
            reportError(dbDatabaseOpenError, "Failed to read the current folder");
            return false;
        }
        if (onNetworkFileSystem(folder)) {
            reportError(dbDatabaseOpenError, "Database folder is on a network file system");
            return false;
        }
        baseFolder = folder;
    }
    std::string defaultFile;
    if (file == nullptr) {
        // In the base folder, not in whatever folder is current by now.
        defaultFile = baseFolder + (baseFolder == "/" ? "" : "/") + name + ".zek";
        file = defaultFile.c_str();
    }
    return dbDatabase::open(name, file, lockTimeout, commitDelay);
}

bool zenkaDatabase::isLiveRecordId(oid_t oid) const {
    if (oid < 1001 || oid > 99999999) return false;
    return (indexEntry(oid) & dbFormat::liveRecordMask) == 0;
}

// ---------------------------------------------------------------------------------------------
// zenkaAnyCursor

int zenkaAnyCursor::select() {
    rowPosition = 0;
    return dbAnyCursor::select(defaultType);
}

bool zenkaAnyCursor::first() {
    rowPosition = 0;
    return dbAnyCursor::first();
}

bool zenkaAnyCursor::last() {
    rowPosition = int32_t(rowCount()) - 1;
    return dbAnyCursor::last();
}

bool zenkaAnyCursor::next() {
    if (!dbAnyCursor::next()) return false;
    rowPosition += 1;
    return true;
}

bool zenkaAnyCursor::prev() {
    if (!dbAnyCursor::prev()) return false;
    rowPosition -= 1;
    return true;
}

bool zenkaAnyCursor::moveTo(int position) {
    if (allRecords) {
        if (currId == 0) return false;  // an empty table has no position to stand on
        while (rowPosition < position) {
            if (!next()) return false;
        }
        while (rowPosition > position) {
            if (!prev()) return false;
        }
        return true;
    }
    if (position >= 0) {
        int offset = position;
        for (dbSelection::segment* seg = selection.first; seg != nullptr; seg = seg->next) {
            if (offset < seg->nRows) {
                selection.curr = seg;
                selection.pos = offset;
                currId = seg->rows[offset];
                removed = false;
                rowPosition = position;
                return true;
            }
            offset -= seg->nRows;
        }
    }
    selection.curr = nullptr;
    return false;
}

// ---------------------------------------------------------------------------------------------
// zenkaBuffer

namespace {
char sharedEmptyText[1] = {0};
constexpr uint32_t firstBlockSize = 512;
constexpr uint32_t blockSlack = 1026;  // a new block holds its text and about 1 KB more
}  // namespace

zenkaBuffer::zenkaBuffer()
    : firstBlock(new MemBlock{new char[firstBlockSize], firstBlockSize, nullptr}),
      currentBlock(firstBlock) {}

zenkaBuffer::~zenkaBuffer() {
    for (MemBlock* b = firstBlock; b != nullptr;) {
        MemBlock* next = b->next;
        delete[] b->data;
        delete b;
        b = next;
    }
}

char* zenkaBuffer::add(const char* text) {
    return text == nullptr ? sharedEmptyText : add(std::string_view(text));
}

char* zenkaBuffer::add(std::string_view text) {
    if (text.empty()) return sharedEmptyText;
    const size_t length = text.size();
    dbAssert(length < UINT32_MAX - blockSlack);
    // A block keeps at least one byte free; a reused block the text does not fit is skipped.
    while (length + usedBytes + 1 >= currentBlock->capacity) {
        if (currentBlock->next == nullptr) {
            const uint32_t capacity = uint32_t(length + blockSlack);
            currentBlock->next = new MemBlock{new char[capacity], capacity, nullptr};
        }
        currentBlock = currentBlock->next;
        usedBytes = 0;
    }
    char* copy = currentBlock->data + usedBytes;
    std::memcpy(copy, text.data(), length);
    copy[length] = '\0';
    usedBytes += uint32_t(length + 1);
    return copy;
}

void zenkaBuffer::reset() {
    currentBlock = firstBlock;
    usedBytes = 0;
}
