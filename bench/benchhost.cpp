// The benchmarks' host facts (see benchhost.h).
#include "benchhost.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <vector>

// Reads the first three whitespace-separated fields of /proc/loadavg and passes them on as text.
// When the file is missing or holds fewer than three fields, it returns "unknown".
std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    if (!(in >> one >> five >> fifteen)) return "unknown";
    return one + " " + five + " " + fifteen;
}

// The file is opened read-only, and one that cannot be opened returns 0. fdatasync runs first
// because POSIX_FADV_DONTNEED drops only clean pages. Residency is then measured by mapping the
// file and asking mincore about each of its pages.
double evict(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    struct stat st;
    fstat(fd, &st);
    fdatasync(fd);
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    double resident = 0;
    // An empty file is never mapped and reports 0 resident.
    if (st.st_size > 0) {
        void* map = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
        if (map != MAP_FAILED) {
            const size_t page = size_t(sysconf(_SC_PAGESIZE));
            // Rounds up so the partial last page gets its byte in mincore's vector: 10,000 bytes
            // with 4,096-byte pages make 3 pages.
            const size_t pages = (size_t(st.st_size) + page - 1) / page;
            std::vector<unsigned char> in(pages);
            if (mincore(map, size_t(st.st_size), in.data()) == 0) {
                size_t count = 0;
                // Only the low bit of each byte says the page is resident, so the other bits are
                // masked off.
                for (unsigned char c : in) count += c & 1;
                resident = double(count) / double(pages);
            }
            munmap(map, size_t(st.st_size));
        }
    }
    ::close(fd);
    return resident;
}

std::string fileSystemOf(const std::string& path) {
    struct statfs fs;
    // Compares statfs's f_type with a few known magic numbers; any other type is printed as that
    // number in hex.
    if (statfs(path.c_str(), &fs) != 0) return "unknown file system";
    switch (uint64_t(fs.f_type)) {
        case 0x01021994:
            return "tmpfs";
        case 0xEF53:
            return "ext4";
        case 0x58465342:
            return "xfs";
        case 0x9123683E:
            return "btrfs";
        case 0x794C7630:
            return "overlayfs";
        case 0x2FC12FC1:
            return "zfs";
        case 0x6969:
            return "nfs";
    }
    char text[32];
    std::snprintf(text, sizeof text, "file system %#llx", (unsigned long long)fs.f_type);
    return text;
}

// Options may come before or after the shop file, and any option not given keeps its default. A
// --runs value that is not a number reads as 0 and becomes 1. An unknown "--" word, a second file,
// or --runs or --dir as the last word clears shopFile and stops, so the result is false.
bool readShopCopyArguments(int argc, char** argv, ShopCopyArguments& arguments) {
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc) {
            arguments.runs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--dir" && i + 1 < argc) {
            arguments.dir = argv[++i];
        } else if (arguments.shopFile.empty() && arg.rfind("--", 0) != 0) {
            arguments.shopFile = arg;
        } else {
            arguments.shopFile.clear();
            break;
        }
    }
    return !arguments.shopFile.empty();
}
