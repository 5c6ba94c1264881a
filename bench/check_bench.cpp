// check_bench: the time of the whole-file check that guards a restore (bench layer, run by
// hand), on a shop file such as the busy one of `korvel-sample --size busy`.
//
//   check_bench [--runs N] SHOPFILE
//
// The restore checks the database file it has just extracted, before it replaces the shop's
// file: the file is mapped read-only and its committed state checked whole, indexes included.
// This does the same on SHOPFILE N times (5 unless given), after one read of the whole file so
// that every run finds it in the page cache as the restore does, and prints each run's time,
// their median, the file's size and the records, tables and rows the check found. Exit status:
// 0 consistent, 1 not consistent or unreadable, 2 usage error.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "benchhost.h"
#include "check.h"

int main(int argc, char** argv) {
    int runs = 5;
    const char* file = nullptr;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
        } else if (argv[i][0] != '-' && file == nullptr) {
            file = argv[i];
        } else {
            file = nullptr;
            break;
        }
    }
    if (file == nullptr || runs < 1) {
        std::fprintf(stderr, "usage: check_bench [--runs N] SHOPFILE\n");
        return 2;
    }
    const int fd = ::open(file, O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || st.st_size == 0) {
        std::fprintf(stderr, "check_bench: cannot read %s\n", file);
        return 1;
    }
    const size_t size = size_t(st.st_size);
    void* mapped = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (mapped == MAP_FAILED) {
        std::fprintf(stderr, "check_bench: cannot map %s\n", file);
        return 1;
    }
    const auto* image = static_cast<const uint8_t*>(mapped);
    volatile uint8_t touched = 0;
    for (size_t pos = 0; pos < size; pos += 4096) touched = touched ^ image[pos];

    std::printf("file: %s, %.2f GiB, load %s\n", file, double(size) / (1u << 30), loadAverage().c_str());
    std::vector<double> seconds;
    dbCheckReport report;
    for (int run = 0; run < runs; run++) {
        const Clock::time_point start = Clock::now();
        report = dbCheckImage(image, size, -1);
        seconds.push_back(secondsSince(start));
        std::printf("run %d: %.3f s\n", run + 1, seconds.back());
    }
    munmap(mapped, size);
    std::sort(seconds.begin(), seconds.end());
    std::printf("records: %u in %u tables\n", report.liveRecords, report.tables);
    for (const dbCheckTable& t : report.tableRows) {
        if (t.rows >= 10000) std::printf("  %-24s %10u rows\n", t.name.c_str(), t.rows);
    }
    std::printf("check: %s, median %.3f s of %d runs\n", report.ok ? "consistent" : "NOT consistent",
                seconds[seconds.size() / 2], runs);
    for (const std::string& problem : report.problems) std::printf("  %s\n", problem.c_str());
    return report.ok ? 0 : 1;
}
