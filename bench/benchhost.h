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
