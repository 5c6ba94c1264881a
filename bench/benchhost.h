// What the benchmark programs say about where they ran and how long things took.
#pragma once

#include <chrono>
#include <string>

using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// "ext4", "tmpfs", ... for the common file systems of path, else the magic number.
std::string fileSystemOf(const std::string& path);

// The machine's load over the last 1, 5 and 15 minutes: other work running beside a
// benchmark slows what it compares, and not evenly.
std::string loadAverage();

// Drops a file's pages from the page cache (they must be clean: written and synced) and
// returns the share of its pages still resident afterwards.
double evict(const std::string& path);

// The arguments of a benchmark over a copy of a shop file: [--runs N] [--dir FOLDER] SHOPFILE.
// False (shopFile empty) when they do not read so.
struct ShopCopyArguments {
    int runs = 5;
    std::string dir = "/tmp";
    std::string shopFile;
};
bool readShopCopyArguments(int argc, char** argv, ShopCopyArguments& arguments);
