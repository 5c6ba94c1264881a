// korvel-sample: fills a new database file with the sample shop (tools layer, over the engine
// and the model), for benchmarks, demonstrations and trying the program on years of history.
//
//   korvel-sample [--size small|typical|busy] [--seed N] [--commit-every SALES] [--check] FILE
//
// FILE must not exist yet. The shop is the same for the same size and seed on every machine
// (sampleshop.h). The tool prints what it loaded, the time the load took, the file's size and
// the process's peak memory; --check then runs the consistency check of the committed state
// over the closed file. Exit status: 0 loaded (and consistent), 1 the load or the check
// failed, 2 usage error.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>

#include "check.h"
#include "database.h"
#include "exception.h"
#include "sampleload.h"
#include "sampleshop.h"

namespace {

constexpr int exitLoaded = 0;
constexpr int exitFailed = 1;
constexpr int exitUsage = 2;

void printUsage() {
    std::fprintf(stderr,
                 "usage: korvel-sample [--size small|typical|busy] [--seed N] "
                 "[--commit-every SALES] [--check] FILE\n");
}

double peakMemoryMiB() {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

bool checkFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        std::fprintf(stderr, "korvel-sample: cannot read %s for the check\n", path.c_str());
        if (fd >= 0) ::close(fd);
        return false;
    }
    void* image = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (image == MAP_FAILED) {
        std::fprintf(stderr, "korvel-sample: cannot map %s for the check\n", path.c_str());
        return false;
    }
    const auto start = std::chrono::steady_clock::now();
    const dbCheckReport report =
        dbCheckImage(static_cast<const uint8_t*>(image), size_t(st.st_size));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    munmap(image, size_t(st.st_size));
    std::printf("check: %s in %.1f s (%u records, %u internal objects, %" PRIu64 " bytes in use)\n",
                report.ok ? "consistent" : "NOT consistent", seconds, report.liveRecords,
                report.internalObjects, report.bytesInUse);
    for (const std::string& problem : report.problems) std::printf("  %s\n", problem.c_str());
    return report.ok;
}

}  // namespace

int main(int argc, char** argv) {
    std::string sizeName = "small";
    uint64_t seed = sampleshop::defaultSeed;
    sampleshop::LoadOptions options;
    bool check = false;
    std::string path;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        if (arg == "--size" && i + 1 < argc) {
            sizeName = argv[++i];
        } else if (arg == "--seed" && i + 1 < argc) {
            seed = std::strtoull(argv[++i], nullptr, 10);
        } else if (arg == "--commit-every" && i + 1 < argc) {
            options.salesPerCommit = uint32_t(std::strtoul(argv[++i], nullptr, 10));
        } else if (arg == "--check") {
            check = true;
        } else if (!arg.empty() && arg[0] != '-' && path.empty()) {
            path = arg;
        } else {
            printUsage();
            return exitUsage;
        }
    }
    const std::optional<sampleshop::ShopSize> size = sampleshop::shopSizeNamed(sizeName);
    if (path.empty() || !size) {
        printUsage();
        return exitUsage;
    }
    if (std::filesystem::exists(path)) {
        std::fprintf(stderr, "korvel-sample: %s exists; the sample shop goes into a new file\n",
                     path.c_str());
        return exitUsage;
    }

    sampleshop::SampleShop shop(*size, seed);
    std::printf("sample shop '%s', seed %" PRIu64
                ": %u products, %u sales over %d years (%u days) into %s\n",
                size->name.c_str(), seed, size->products, size->sales, size->years, shop.dayCount(),
                path.c_str());
    std::fflush(stdout);

    // The program's own settings, so that the file is laid out as the program would grow it.
    dbDatabase db(dbDatabase::dbAllAccess, 1048576, 4194304, 65536);
    // The file's stem names the engine's shared objects, as for the program's own file.
    const std::string name = std::filesystem::path(path).stem().string();
    if (!db.open(name.c_str(), path.c_str())) return exitFailed;

    const uint32_t days = shop.dayCount();
    int lastTenth = 0;
    const auto start = std::chrono::steady_clock::now();
    options.progress = [&](const sampleshop::SampleShop& s) {
        const int tenth = int(uint64_t(s.daysDone()) * 10 / days);
        if (tenth == lastTenth) return;
        lastTenth = tenth;
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("  %3d%%  %10" PRIu64 " sales  %6.1f s\n", tenth * 10, s.counts().sales,
                    seconds);
        std::fflush(stdout);
    };
    sampleshop::LoadReport report;
    try {
        report = sampleshop::loadSampleShop(db, shop, options);
    } catch (const dbException& e) {
        std::fprintf(stderr, "korvel-sample: engine error %d%s%s\n", e.getErrCode(),
                     e.getMsg() ? ": " : "", e.getMsg() ? e.getMsg() : "");
        db.rollback();
        db.close();
        return exitFailed;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korvel-sample: %s\n", e.what());
        db.rollback();
        db.close();
        return exitFailed;
    }
    const auto closeStart = std::chrono::steady_clock::now();
    db.close();
    const double closeSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - closeStart).count();

    const sampleshop::ShopCounts& c = report.counts;
    std::printf("loaded in %.1f s (%" PRIu64 " commits; close %.2f s):\n", report.seconds,
                report.commits, closeSeconds);
    std::printf("  %8" PRIu64 " products (%" PRIu64 " quantity breaks), %" PRIu64
                " customers, %" PRIu64 " employees, %" PRIu64 " suppliers\n",
                report.products, report.priceBreaks, report.customers, report.employees,
                report.suppliers);
    std::printf("  %8" PRIu64 " sales with %" PRIu64 " lines (%.2f a sale), %" PRIu64
                " voided, %" PRIu64 " delivery notes\n",
                c.sales, c.saleLines, c.sales ? double(c.saleLines) / double(c.sales) : 0.0,
                c.cancelledSales, c.deliveries);
    std::printf("  %8" PRIu64 " purchase orders with %" PRIu64 " lines\n", c.purchases,
                c.purchaseLines);
    std::printf("  %8" PRIu64 " returns with %" PRIu64 " lines\n", c.returns, c.returnLines);
    std::printf("  %8" PRIu64 " stock corrections, %" PRIu64 " expenses, %" PRIu64
                " cash records\n",
                c.stockCorrections, c.expenses, c.cashRecords);
    std::error_code ec;
    const uintmax_t bytes = std::filesystem::file_size(path, ec);
    std::printf("file: %.1f MiB; peak memory: %.0f MiB\n", ec ? 0.0 : double(bytes) / 1048576.0,
                peakMemoryMiB());
    std::fflush(stdout);
    if (check && !checkFile(path)) return exitFailed;
    return exitLoaded;
}
