// books_check: the seeded random run over the shop's books, by hand, for as many steps as
// asked. Prints the seed, the steps by kind, the refusals and the violations, the time and
// the peak memory; the exit code is 1 when a rule was broken.
//   books_check [--ops N] [--seed S] [--decimals 0|2] [--check-every K] [--folder DIR]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "booksdriver.h"
#include "ui/application.h"

int main(int argc, char** argv) {
    // The sales list's road opens the program's windows, without a display.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int qtArgc = 1;
    Application application(qtArgc, argv);
    books::Options opts;
    opts.ops = 1000000;
    opts.checkEvery = 10000;
    std::string folder;
    for (int i = 1; i < argc; ++i) {
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : ""; };
        if (!std::strcmp(argv[i], "--ops")) opts.ops = std::atol(value());
        else if (!std::strcmp(argv[i], "--seed")) opts.seed = std::strtoull(value(), nullptr, 10);
        else if (!std::strcmp(argv[i], "--decimals")) opts.decimals = std::atoi(value());
        else if (!std::strcmp(argv[i], "--check-every")) opts.checkEvery = std::atol(value());
        else if (!std::strcmp(argv[i], "--folder")) folder = value();
        else {
            std::fprintf(stderr,
                         "usage: books_check [--ops N] [--seed S] [--decimals 0|2] [--check-every K] "
                         "[--folder DIR]\n");
            return 2;
        }
    }
    const bool ownFolder = folder.empty();
    if (ownFolder) {
        char name[] = "/tmp/korvel-books-XXXXXX";
        if (!mkdtemp(name)) return 2;
        folder = name;
    }
    opts.folder = folder;
    const auto start = std::chrono::steady_clock::now();
    const books::Result result = books::run(opts, stdout);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    books::print(opts, result, stdout);
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    std::error_code ec;
    const auto fileSize = std::filesystem::file_size(folder + "/Korvel.zek", ec);
    std::printf("time %.1f s (%.0f steps/s), peak memory %.0f MiB, file %.0f MiB\n", seconds,
                double(result.steps) / seconds, double(usage.ru_maxrss) / 1024.0,
                ec ? 0.0 : double(fileSize) / (1024.0 * 1024.0));
    if (ownFolder) std::filesystem::remove_all(folder, ec);
    return result.violations > 0 ? 1 : 0;
}
