// The benchmarks' host facts (see benchhost.h).
#include "benchhost.h"

#include <sys/statfs.h>

#include <cstdint>
#include <cstdio>

std::string fileSystemOf(const std::string& path) {
    struct statfs fs;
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
