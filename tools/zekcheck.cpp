// zekcheck: checks a database file and reports on it (tools layer, over the engine).
//
//   zekcheck FILE           prints the header, the check of the committed state and every
//                           stored table with its row count
//   zekcheck --create FILE  creates a new database in FILE (which must not exist), then checks it
//
// The check opens the file read-only and joins none of the engine's shared objects (no lock, no
// shared memory), so it can look at the file of a running program without disturbing it;
// what it then sees is the last committed state, which is what a restart would use. A dirty
// file (the program leaves one at every exit) is checked as the next open will repair it: in
// a private mapping, whose changes never reach the file.
// Exit status: 0 consistent, 1 not consistent, 2 usage error or a file that cannot be opened.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "check.h"
#include "database.h"
#include "fileformat.h"

namespace {

constexpr int exitConsistent = 0;
constexpr int exitInconsistent = 1;
constexpr int exitUsage = 2;

void printUsage() {
    std::fprintf(stderr,
                 "usage: zekcheck FILE            check a database file\n"
                 "       zekcheck --create FILE   create a new database file and check it\n");
}

void printRoot(int r, const dbFormat::dbIndexRoot& root) {
    std::printf(
        "root %d: indexOffset %u, shadowOffset %u, indexCapacity %u, shadowCapacity %u, "
        "indexUsed %u, freeList %u\n",
        r, root.indexOffset, root.shadowOffset, root.indexCapacity, root.shadowCapacity,
        root.indexUsed, root.freeList);
}

void printHeader(const uint8_t* image, size_t size) {
    if (size < sizeof(dbFormat::dbFileHeader)) {
        std::printf("header: missing (the file is shorter than %zu bytes)\n",
                    sizeof(dbFormat::dbFileHeader));
        return;
    }
    dbFormat::dbFileHeader h;
    std::memcpy(&h, image, sizeof h);
    std::printf("fileSize: %u\n", h.fileSize);
    std::printf("currentRoot: %d\n", h.currentRoot);
    if (h.dirty == 1) {
        std::printf("dirty: yes (the program was stopped, or is running, without closing the database;"
                    " the next open checks and repairs it)\n");
    } else if (h.dirty == 0) {
        std::printf("dirty: no\n");
        std::printf("%s\n", dbFormat::closeSealHolds(image, size)
                                ? "seal: holds (the next open compares only the sealed ids)"
                                : "seal: none (the next open compares both index arrays whole)");
    } else {
        std::printf("dirty: %d (invalid)\n", h.dirty);
    }
    std::printf("initialized: %d\n", h.initialized);
    std::printf("version: %d.%d\n", h.majorVersion, h.minorVersion);
    std::printf("usedSize: %u\n", h.usedSize);
    printRoot(0, h.roots[0]);
    printRoot(1, h.roots[1]);
}

// Checks the committed state of the file and prints the report; returns the exit status.
int checkFile(const char* path) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "zekcheck: cannot open %s: %s\n", path, std::strerror(errno));
        return exitUsage;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fprintf(stderr, "zekcheck: %s is not a regular file\n", path);
        ::close(fd);
        return exitUsage;
    }
    size_t size = size_t(st.st_size);
    uint8_t* image = nullptr;
    if (size > 0) {
        void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
        if (p == MAP_FAILED) {
            std::fprintf(stderr, "zekcheck: cannot map %s: %s\n", path, std::strerror(errno));
            ::close(fd);
            return exitUsage;
        }
        image = static_cast<uint8_t*>(p);
    }
    ::close(fd);  // the mapping stays

    std::printf("file: %s\n", path);
    std::printf("size: %zu bytes\n", size);
    printHeader(image, size);
    size_t repaired = dbTakeAsRepaired(image, size).size();
    if (repaired != 0) {
        std::printf("checked as the next open repairs it (%zu word%s)\n", repaired,
                    repaired == 1 ? "" : "s");
    }
    dbCheckReport report = dbCheckImage(image, size, -1);
    if (image != nullptr) munmap(image, size);

    if (report.root >= 0) std::printf("checked root: %d (committed)\n", report.root);
    std::printf("records: %u\n", report.liveRecords);
    std::printf("internal objects: %u\n", report.internalObjects);
    std::printf("free ids: %u\n", report.freeIds);
    std::printf("tables: %u\n", report.tables);
    for (const dbCheckTable& t : report.tableRows) {
        std::printf("  %-24s %10u %s\n", t.name.c_str(), t.rows, t.rows == 1 ? "row" : "rows");
    }
    std::printf("bytes in use: %llu\n", (unsigned long long)report.bytesInUse);
    std::printf("problems: %llu\n", (unsigned long long)report.problemCount);
    for (const std::string& problem : report.problems) std::printf("  %s\n", problem.c_str());
    if (report.problemCount > report.problems.size()) {
        std::printf("  ... and %llu more\n",
                    (unsigned long long)(report.problemCount - report.problems.size()));
    }
    std::printf("%s\n", report.ok ? "consistent" : "NOT consistent");
    return report.ok ? exitConsistent : exitInconsistent;
}

// Lays out a new database in path with the program's settings. The file's own stem names
// the engine's shared objects, so creating a file beside a running program's Korvel.zek
// never joins that program's lock.
bool createDatabaseFile(const char* path) {
    std::string name = std::filesystem::path(path).stem().string();
    if (name.empty()) name = "Korvel";
    try {
        dbDatabase db(dbDatabase::dbAllAccess, 1048576, 4194304, 65536, 1);
        if (!db.open(name.c_str(), path, dbDatabase::waitForever, 0)) return false;
        db.close();
        return true;
    } catch (const dbException& e) {
        std::fprintf(stderr, "zekcheck: %s\n", e.getMsg() != nullptr ? e.getMsg() : "engine error");
        return false;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && argv[1][0] != '-') return checkFile(argv[1]);
    if (argc == 3 && std::strcmp(argv[1], "--create") == 0) {
        const char* path = argv[2];
        struct stat st;
        if (lstat(path, &st) == 0) {
            std::fprintf(stderr, "zekcheck: %s already exists\n", path);
            return exitUsage;
        }
        if (!createDatabaseFile(path)) {
            std::fprintf(stderr, "zekcheck: cannot create %s\n", path);
            return exitUsage;
        }
        return checkFile(path);
    }
    printUsage();
    return exitUsage;
}
