// shop_bench: the shop's everyday work on the engine beside SQLite and LMDB, holding the same
// sample shop, timed in one run (bench layer).
//
//   shop_bench [--size small|typical|busy] [--runs N] [--dir FOLDER] [--seed N] [--keep]
//              [--stores engine,sqlite,lmdb] [--only 1,2,...,8,back-office,purge]
//
// It builds the sample shop (tools/sampleshop.h) in all three from one pass over the
// generator, each database timed alone, then times, N runs each, interleaved between the
// databases so that drift of the machine touches all alike, the database that goes first
// turning with every run:
//   1. barcode lookups of existing codes and of missing ones, reading what the sale screen
//      shows; and, on the engine, the sale screen's own scan (its kept look-up and its read
//      of the product), beside the bench's kept query;
//   2. a sale saved: a header and 4 lines inserted, 4 products' stock lowered, one commit
//      each, synced to the disk;
//   3. the same in batches of 100 sales per commit without syncing, the database's own cost;
//   4. one day's and one month's sales through the date index, their lines summed (SQLite
//      counts the sales by a query of their own: COUNT(DISTINCT) over the join is slower);
//   5. a year's lines grouped by product, as a sales report does;
//   6. opening the database and answering the first lookup, with the files in the page cache
//      and with them dropped from it first; and the files' sizes, as blocks allocated and as
//      bytes in use;
//   7. a month's sale detail ("銷售詳表", its returns listed) and
//   8. a year's sales by product ("貨品銷售報表"): on the engine through the report window's
//      own code (its definitions, runner and grid), beside SQLite making the same rows with
//      the joins a developer would write; the rows and the totals shown must agree. The
//      longest pause between two progress steps of the report code is printed too (the
//      window repaints and takes Esc there). Built only with the report layer;
//   back office: the back office's own roads on the engine's shop, through the functions the
//      windows call (backofficebench.h): the daily brief of the last day and of a day a year
//      back beside the sale detail of that day, the income statement of the last month and of
//      the last full year beside 銷售收款 over the same period, the drawer balance at the end
//      of last year and of 5 years back, the delivery list over the last year (its first rows
//      and every row, as print reads them) and its 貨品訂貨報表, one purchase line linked to a
//      sale line, the sales chart by year over all years, and the sale detail over all years
//      through the report window with the peak memory it takes; each with its longest pause
//      between progress steps, and "ratio" to its reference where it has one. The back office
//      is the engine's own: SQLite and LMDB have no figure there. Built only with the window
//      layers. Last, the purge of 銷售記錄 up to the day eight years before the newest sale
//      (settings window, 清除), on a copy of the engine's file, as the window paces it, its one
//      commit included; the reference is the same purge in SQLite on a copy of its file (the
//      sales with their lines, notes and returns deleted, the purchase orders' links cleared,
//      one transaction, synchronous=FULL), and the engine's file must pass the whole-file
//      check afterwards.
// It prints the median of the runs for each database (a run of sales: its median transaction)
// and the ratio of the engine's time to the best of the two others (below 1: the engine is
// faster). The three must find the same answers (lookups, ranges, report, the first lookup
// after an open) and hold the same sales, lines and stock after the write workloads; a
// difference is printed as an error and the exit status is 1.
//
// The databases go to FOLDER/korvel-shopbench-SIZE-SEED (FOLDER defaults to /tmp), removed at
// the end unless --keep keeps them for the next run, which then reuses them (whatever workloads
// either run timed). --only times some of the workloads (to profile one; "purge" is the back
// office's purge alone), --stores some of the databases.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "benchhost.h"
#include "datetime.h"
#include "exception.h"
#include "sampleshop.h"
#include "shopstore.h"
#ifdef KORVEL_BENCH_BACKOFFICE
#include "backofficebench.h"
#endif
#ifdef KORVEL_BENCH_REPORTS
#include "reportbench.h"
#else
namespace shopbench {
// Without the report layer there are no report texts and no windows; the workloads say so.
inline ReportTexts programTexts() { return {}; }
inline void makeApplication() {}
}  // namespace shopbench
#endif

using namespace shopbench;
using sampleshop::SampleShop;
using sampleshop::ShopDay;
using sampleshop::ShopSize;

namespace {

constexpr uint32_t salesPerLoadCommit = 20000;
constexpr uint32_t lookupsPerRun = 20000;  // of existing codes, and as many of missing ones
constexpr uint32_t durableSalesPerRun = 100;
constexpr uint32_t batchedSalesPerRun = 2000;
constexpr uint32_t salesPerBatch = 100;
constexpr int daysPerRun = 30;
constexpr int monthsPerRun = 3;
// --only's names for the back-office workload and for its purge alone.
constexpr int backOfficeWorkload = 9;
constexpr int purgeWorkload = 10;

double median(std::vector<double> v) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// --- the machine ---

std::string cpuModel() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("model name", 0) == 0) {
            const size_t colon = line.find(':');
            if (colon != std::string::npos) return line.substr(colon + 2);
        }
    }
    return "unknown processor";
}

uint64_t bytesOnDisk(const std::vector<std::string>& files) {
    uint64_t total = 0;
    for (const std::string& f : files) {
        struct stat st;
        if (stat(f.c_str(), &st) == 0) total += uint64_t(st.st_blocks) * 512;
    }
    return total;
}

// --- printing ---

std::string withSeparators(uint64_t n) {
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); i++) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// A time in seconds in the unit of the row.
struct Unit {
    const char* name;
    double perSecond;
};
constexpr Unit microseconds{"µs", 1e6};
constexpr Unit milliseconds{"ms", 1e3};
constexpr Unit seconds{"s", 1};

std::string formatted(double value, const Unit& unit) {
    if (std::isnan(value)) return "-";
    char text[32];
    const double v = value * unit.perSecond;
    std::snprintf(text, sizeof text, v < 10 ? "%.2f %s" : v < 100 ? "%.1f %s" : "%.0f %s", v,
                  unit.name);
    return text;
}

// text right-aligned in width columns; a UTF-8 sequence (the µ of µs) takes one column.
std::string rightAligned(const std::string& text, size_t width) {
    size_t columns = 0;
    for (unsigned char c : text) columns += (c & 0xC0) != 0x80;
    return std::string(width > columns ? width - columns : 0, ' ') + text;
}

class Table {
  public:
    explicit Table(std::vector<std::string> storeNames) : names(std::move(storeNames)) {}

    void heading(const char* title) {
        std::printf("\n%-44s", title);
        for (const std::string& n : names) std::printf("%13s", n.c_str());
        if (names.size() > 1 && names[0] == "engine") std::printf("   engine/best");
        std::printf("\n");
    }
    // One row of times; the ratio is the engine's (the first column) to the best other.
    void row(const char* label, const std::vector<double>& values, const Unit& unit) {
        std::printf("%-44s", label);
        for (double v : values) std::printf("%s", rightAligned(formatted(v, unit), 13).c_str());
        printRatio(values);
        std::printf("\n");
    }
    void bytesRow(const char* label, const std::vector<double>& bytes) {
        std::printf("%-44s", label);
        for (double b : bytes) {
            char text[32];
            std::snprintf(text, sizeof text, "%.0f MiB", b / 1048576.0);
            std::printf("%13s", text);
        }
        printRatio(bytes);
        std::printf("\n");
    }

  private:
    void printRatio(const std::vector<double>& values) {
        if (values.size() < 2 || names[0] != "engine") return;
        size_t best = 0;  // none: a figure only the engine has
        for (size_t i = 1; i < values.size(); i++) {
            if (!std::isnan(values[i]) && (best == 0 || values[i] < values[best])) best = i;
        }
        if (best == 0) return;
        std::printf("   %5.2f (%s)", values[0] / values[best], names[best].c_str());
    }
    std::vector<std::string> names;
};

// --- the benchmark ---

struct Options {
    std::string size = "small";
    int runs = 5;
    std::string dir = "/tmp";
    uint64_t seed = sampleshop::defaultSeed;
    bool keep = false;
    std::vector<std::string> stores = {"engine", "sqlite", "lmdb"};
    std::vector<int> workloads;  // empty: all
};

class Bench {
  public:
    Bench(const Options& options, const ShopSize& size)
        : options(options), size(size), shop(size, options.seed) {
        folder = options.dir + "/korvel-shopbench-" + size.name + "-" + std::to_string(options.seed);
        for (const std::string& s : options.stores) {
            if (s == "engine") stores.push_back(makeEngineStore());
            if (s == "sqlite") stores.push_back(makeSqliteStore());
            if (s == "lmdb") stores.push_back(makeLmdbStore());
        }
        for (auto& s : stores) names.push_back(s->name());
    }

    int run() {
        runStart = Clock::now();
        printMachine();
        buildOrReuse();
        makeInputs();
        Table table(names);
        table.heading("workload (median of runs)");
        if (wanted(1)) lookups(table);
        if (wanted(2) || wanted(3)) {
            markIncomplete();
            if (wanted(2)) sales(table, true);
            if (wanted(3)) sales(table, false);
            compareStored();
            markComplete(salesAddedBefore + newSales.size());
        }
        if (wanted(4)) ranges(table);
        if (wanted(5)) yearReport(table);
        if (wanted(7) || wanted(8)) reports(table);
        if (wanted(6)) {
            opens(table);
            sizes(table);
        }
        if (wanted(backOfficeWorkload) || wanted(purgeWorkload)) backOffice();
        for (auto& s : stores) s->close();
        struct rusage usage;
        getrusage(RUSAGE_SELF, &usage);
        std::printf(
            "\nwhole run %.0f s, peak memory %.0f MiB (mapped files' resident pages "
            "included), load average %s\n",
            secondsSince(runStart), double(usage.ru_maxrss) / 1024.0, loadAverage().c_str());
        if (!options.keep) {
            std::error_code ec;
            std::filesystem::remove_all(folder, ec);
        }
        if (disagreements > 0) {
            std::printf("\nERROR: the databases disagreed %d times (see above)\n", disagreements);
            return 1;
        }
        return 0;
    }

  private:
    bool wanted(int workload) const {
        return options.workloads.empty() ||
               std::find(options.workloads.begin(), options.workloads.end(), workload) !=
                   options.workloads.end();
    }
    std::string storeFolder(size_t i) const { return folder + "/" + options.stores[i]; }

    void printMachine() {
        const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
        std::printf("shop_bench: sample shop '%s' (seed %" PRIu64 "): %s products, %s sales over %d years\n",
                    size.name.c_str(), options.seed, withSeparators(size.products).c_str(),
                    withSeparators(size.sales).c_str(), size.years);
        std::printf("machine: %u cores, %s, %.1f GiB memory, load average %s\n",
                    std::thread::hardware_concurrency(), cpuModel().c_str(),
                    double(pages) * double(pageSize) / 1073741824.0, loadAverage().c_str());
        std::printf("databases in %s (%s); %d runs per workload\n", folder.c_str(),
                    fileSystemOf(options.dir).c_str(), options.runs);
        std::printf("engine: the model's tables through typed cursors; SQLite %s: WAL, "
                    "synchronous=FULL, prepared statements, 64 MiB cache, mmap, a range's sales counted by "
                    "a query of their own (no COUNT(DISTINCT)); LMDB: one "
                    "database per table and index, synced commits\n",
                    sqliteVersion().c_str());
        std::fflush(stdout);
    }

    // --- building ---

    // What a store's folder holds, written to its marker file when the store is complete.
    std::string stamp() const {
        std::ostringstream s;
        s << size.name << ' ' << options.seed << ' ' << size.products << ' ' << size.sales;
        return s.str();
    }
    std::string markerOf(size_t i) const { return storeFolder(i) + "/complete"; }

    // With --keep, every store of the run already built for this size and seed is reused;
    // otherwise the stores of the run are built anew (other stores' folders stay). A marker
    // also counts the sales that earlier runs' write workloads added, so that this run's new
    // sales are numbered after them.
    void buildOrReuse() {
        bool reusable = options.keep;
        for (size_t i = 0; i < stores.size() && reusable; i++) {
            std::ifstream in(markerOf(i));
            std::string line;
            uint64_t added = 0;
            reusable = std::getline(in, line) && line == stamp() && (in >> added);
            salesAddedBefore = std::max(salesAddedBefore, added);
        }
        if (reusable) reusable = keptStoresOpen();
        if (reusable) {
            skipHistory();
            return;
        }
        salesAddedBefore = 0;
        std::error_code ec;
        for (size_t i = 0; i < stores.size(); i++) std::filesystem::remove_all(storeFolder(i), ec);
        std::filesystem::create_directories(folder);
        std::vector<double> load(stores.size(), 0);
        for (size_t i = 0; i < stores.size(); i++) {
            std::filesystem::create_directories(storeFolder(i));
            stores[i]->create(storeFolder(i));
        }
        auto timed = [&](size_t i, const std::function<void()>& work) {
            const auto start = Clock::now();
            work();
            load[i] += secondsSince(start);
        };
        const auto start = Clock::now();
        for (size_t i = 0; i < stores.size(); i++) timed(i, [&] { stores[i]->begin(shop); });
        ShopDay day;
        double generating = 0;
        uint32_t salesSinceCommit = 0;
        for (;;) {
            const auto g = Clock::now();
            const bool more = shop.nextDay(day);
            generating += secondsSince(g);
            if (!more) break;
            salesSinceCommit += uint32_t(day.sales.size());
            const bool commit = salesSinceCommit >= salesPerLoadCommit;
            if (commit) salesSinceCommit = 0;
            for (size_t i = 0; i < stores.size(); i++) {
                timed(i, [&] {
                    stores[i]->storeDay(day);
                    if (commit) stores[i]->commitLoad();
                });
            }
        }
        for (size_t i = 0; i < stores.size(); i++) timed(i, [&] { stores[i]->finish(shop); });
        const sampleshop::ShopCounts& c = shop.counts();
        std::printf("\nbuilt in %.0f s: %s sales with %s lines, %s purchase orders with %s lines, "
                    "%s returns, %s stock corrections, %s expenses, %s cash records; the "
                    "generator took %.1f s of it\n",
                    secondsSince(start), withSeparators(c.sales).c_str(),
                    withSeparators(c.saleLines).c_str(), withSeparators(c.purchases).c_str(),
                    withSeparators(c.purchaseLines).c_str(), withSeparators(c.returns).c_str(),
                    withSeparators(c.stockCorrections).c_str(),
                    withSeparators(c.expenses).c_str(), withSeparators(c.cashRecords).c_str(),
                    generating);
        Table table(names);
        table.heading("load (a commit every 20,000 sales, synced)");
        table.row("whole history, each database alone", load, seconds);
        // Complete now, whatever workloads the run goes on with: a later run with --keep
        // reuses the stores even when this one times no write workload.
        markComplete(0);
    }

    // Opens the stores kept by an earlier run. A run stopped at the wrong moment can leave a
    // store's file empty or cut short: such a store is not opened (an empty file would be
    // taken for a new, empty database) or its open refused, and every store is built anew.
    bool keptStoresOpen() {
        for (size_t i = 0; i < stores.size(); i++) {
            const std::string file = stores[i]->files(storeFolder(i)).front();
            std::error_code ec;
            const uintmax_t bytes = std::filesystem::file_size(file, ec);
            if (ec || bytes == 0) {
                std::printf("\nthe kept %s is %s: building the databases anew\n", file.c_str(),
                            ec ? "missing" : "empty");
                return false;
            }
        }
        for (size_t i = 0; i < stores.size(); i++) {
            try {
                stores[i]->open(storeFolder(i));
            } catch (const std::exception& e) {
                std::printf("\nthe kept %s database cannot be opened (%s): building the "
                            "databases anew\n",
                            stores[i]->name(), e.what());
                for (auto& s : stores) s->close();
                return false;
            }
        }
        std::printf("\nreusing the databases built by an earlier run with --keep\n");
        return true;
    }

    // The stores hold the history plus the sales of the write workloads so far.
    void markComplete(uint64_t added) {
        for (size_t i = 0; i < stores.size(); i++)
            std::ofstream(markerOf(i)) << stamp() << '\n' << added << '\n';
    }
    void markIncomplete() {
        for (size_t i = 0; i < stores.size(); i++) std::filesystem::remove(markerOf(i));
    }

    // A reused database already holds the history: the generator only has to reach its end,
    // where the next sale numbers and the final stock are.
    void skipHistory() {
        ShopDay day;
        while (shop.nextDay(day)) {
        }
    }

    // --- inputs, the same for every database ---

    void makeInputs() {
        std::mt19937_64 random(options.seed ^ 0x5EED);
        auto below = [&](uint64_t n) { return random() % n; };
        for (uint32_t i = 0; i < lookupsPerRun; i++) {
            codes.push_back(shop.products[below(shop.products.size())].barcode);
            missingCodes.push_back(shop.missingBarcode(i));
        }
        // New sales on the days after the history (1,000 a day), numbered on from the last sale
        // of the history or of an earlier run's write workloads.
        int32_t id = shop.nextSaleId() + int32_t(salesAddedBefore);
        const Stamp after = shop.dayStamp(shop.dayCount() - 1) + 1;
        const uint32_t count = uint32_t(options.runs) * (durableSalesPerRun + batchedSalesPerRun);
        for (uint64_t n = salesAddedBefore; n < salesAddedBefore + count; n++) {
            NewSale s;
            s.id = id++;
            s.date = after + double(n / 1000) + dbEncodeTime(9, 0, 0, 0) +
                     double(n % 1000) * 40.0 / 86400;
            s.employee = uint32_t(below(shop.employees.size()));
            for (int k = 0; k < 4; k++) {
                sampleshop::SaleLine l;
                l.product = uint32_t(below(shop.products.size()));
                l.quantity = float(1 + below(3));
                l.price = shop.products[l.product].salePrice;
                l.cost = float(shop.productStates()[l.product].averagePrice);
                s.receive += l.price * l.quantity;
                s.lines.push_back(l);
            }
            newSales.push_back(std::move(s));
        }
        for (int i = 0; i < daysPerRun; i++) {
            const Stamp d = shop.dayStamp(uint32_t(below(shop.dayCount())));
            days.push_back({d, d + 1 - 0.0005 / 86400});
        }
        const int firstYear = size.firstYear, months = size.years * 12;
        for (int i = 0; i < monthsPerRun; i++) {
            const int m = int(below(uint64_t(months)));
            const int year = firstYear + m / 12, month = m % 12 + 1;
            const Stamp from = dbEncodeDate(year, month, 1);
            const Stamp to = month == 12 ? dbEncodeDate(year + 1, 1, 1) : dbEncodeDate(year, month + 1, 1);
            monthRanges.push_back({from, to - 0.0005 / 86400});
        }
        const int lastYear = size.firstYear + size.years - 1;
        year = {dbEncodeDate(lastYear, 1, 1), dbEncodeDate(lastYear + 1, 1, 1) - 0.0005 / 86400};
    }

    // --- the workloads ---

    // Runs once(store, its index, run) runs times for every store, interleaved, the store
    // that goes first turning with every run (a store that always ran first, or right after
    // another's writes, would meet the machine in another state each time); the medians.
    std::vector<double> measure(const std::function<double(ShopStore&, size_t, int run)>& once) {
        std::vector<std::vector<double>> samples(stores.size());
        for (int r = 0; r < options.runs; r++) {
            for (size_t k = 0; k < stores.size(); k++) {
                const size_t i = (size_t(r) + k) % stores.size();
                samples[i].push_back(once(*stores[i], i, r));
            }
        }
        std::vector<double> medians;
        for (auto& s : samples) medians.push_back(median(s));
        return medians;
    }

    template <class T>
    void agree(const char* what, const std::vector<T>& results,
               const std::function<bool(const T&, const T&)>& same) {
        for (size_t i = 1; i < results.size(); i++) {
            if (!same(results[0], results[i])) {
                std::printf("ERROR: %s: %s and %s give different answers\n", what,
                            names[0].c_str(), names[i].c_str());
                disagreements++;
            }
        }
    }
    static bool close(double a, double b) {
        return std::fabs(a - b) <= 1e-9 * std::max(std::fabs(a), std::fabs(b)) + 1e-6;
    }

    void lookups(Table& table) {
        struct Seen {
            uint64_t found = 0;
            double prices = 0;
        };
        // The sale screen's path only where a store is the program's; the others' figures
        // are left empty (NaN) and their answers out of the comparison.
        auto timeLookups = [&](const std::vector<std::string>& list, const char* what,
                               bool saleScreen) {
            std::vector<Seen> seen(stores.size());
            std::vector<ProductView> lastView(stores.size());
            const auto times = measure([&](ShopStore& s, size_t i, int) {
                if (saleScreen && !s.hasSaleScreen()) return double(NAN);
                Seen result;
                ProductView view;
                s.beginRead();
                const auto start = Clock::now();
                for (const std::string& code : list) {
                    if (saleScreen ? s.scanAsTheSaleScreen(code, view) : s.lookupBarcode(code, view)) {
                        result.found++;
                        result.prices += view.salePrice + double(view.name.size());
                    }
                }
                const double t = secondsSince(start) / double(list.size());
                s.endRead();
                seen[i] = result;
                return t;
            });
            if (!saleScreen) {
                agree<Seen>(what, seen, [](const Seen& a, const Seen& b) {
                    return a.found == b.found && close(a.prices, b.prices);
                });
            }
            return std::make_pair(times, seen[0]);
        };
        const auto [existing, seen] = timeLookups(codes, "barcode lookups of existing codes", false);
        if (seen.found != codes.size()) {
            std::printf("ERROR: %s of %s existing codes found\n",
                        withSeparators(seen.found).c_str(), withSeparators(codes.size()).c_str());
            disagreements++;
        }
        const auto [missing, wronglySeen] =
            timeLookups(missingCodes, "barcode lookups of missing codes", false);
        if (wronglySeen.found != 0) {
            std::printf("ERROR: %s missing codes found\n",
                        withSeparators(wronglySeen.found).c_str());
            disagreements++;
        }
        table.row("1 barcode lookup, existing code", existing, microseconds);
        table.row("  barcode lookup, missing code", missing, microseconds);
        if (!stores.empty() && stores[0]->hasSaleScreen()) {
            // The program's own scan: the sale screen's kept look-up and its read of the
            // product, beside the bench's kept query above.
            const auto [screen, screenSeen] =
                timeLookups(codes, "the sale screen's scan", true);
            if (screenSeen.found != seen.found || !close(screenSeen.prices, seen.prices)) {
                std::printf("ERROR: the sale screen's scan and the kept query give different "
                            "answers\n");
                disagreements++;
            }
            table.row("  the sale screen's scan, existing code", screen, microseconds);
        }
    }

    void sales(Table& table, bool durable) {
        const uint32_t perRun = durable ? durableSalesPerRun : batchedSalesPerRun;
        const uint32_t batch = durable ? 1 : salesPerBatch;
        const size_t first = durable ? 0 : size_t(options.runs) * durableSalesPerRun;
        const auto times = measure([&](ShopStore& s, size_t, int run) {
            s.setDurable(durable);
            const size_t from = first + size_t(run) * perRun;
            // A commit that waits for the disk is stalled now and then by other work on the
            // machine: a run's figure is its median transaction (per sale), which one stall
            // does not move as it moves the mean.
            std::vector<double> perSale;
            for (uint32_t i = 0; i < perRun; i += batch) {
                const auto start = Clock::now();
                s.beginWrite();
                for (uint32_t k = i; k < i + batch && k < perRun; k++) s.saveSale(newSales[from + k]);
                s.commitWrite();
                perSale.push_back(secondsSince(start) / batch);
            }
            s.setDurable(true);
            return median(perSale);
        });
        if (durable) {
            table.row("2 sale saved (4 lines, 4 stocks), synced", times, milliseconds);
        } else {
            table.row("3 the same, 100 a commit, not synced", times, microseconds);
        }
    }

    void ranges(Table& table) {
        std::vector<RangeTotals> dayTotals(stores.size()), monthTotals(stores.size());
        auto sum = [](std::vector<RangeTotals>& out, size_t i, const RangeTotals& t) {
            out[i].sales += t.sales;
            out[i].lines += t.lines;
            out[i].amount += t.amount;
        };
        const auto dayTimes = measure([&](ShopStore& s, size_t i, int run) {
            const auto start = Clock::now();
            for (const auto& [from, to] : days) {
                const RangeTotals t = s.salesBetween(from, to);
                if (run == 0) sum(dayTotals, i, t);
            }
            return secondsSince(start) / double(days.size());
        });
        const auto monthTimes = measure([&](ShopStore& s, size_t i, int run) {
            const auto start = Clock::now();
            for (const auto& [from, to] : monthRanges) {
                const RangeTotals t = s.salesBetween(from, to);
                if (run == 0) sum(monthTotals, i, t);
            }
            return secondsSince(start) / double(monthRanges.size());
        });
        auto same = [](const RangeTotals& a, const RangeTotals& b) {
            return a.sales == b.sales && a.lines == b.lines && close(a.amount, b.amount);
        };
        agree<RangeTotals>("day totals", dayTotals, same);
        agree<RangeTotals>("month totals", monthTotals, same);
        char label[64];
        std::snprintf(label, sizeof label, "4 a day's sales summed (%" PRIu64 " lines)",
                      dayTotals[0].lines / days.size());
        table.row(label, dayTimes, milliseconds);
        std::snprintf(label, sizeof label, "  a month's sales summed (%" PRIu64 " lines)",
                      monthTotals[0].lines / monthRanges.size());
        table.row(label, monthTimes, milliseconds);
    }

    void yearReport(Table& table) {
        std::vector<ProductReport> reports(stores.size());
        const auto times = measure([&](ShopStore& s, size_t i, int) {
            const auto start = Clock::now();
            reports[i] = s.productReport(year.first, year.second);
            return secondsSince(start);
        });
        agree<ProductReport>("year report", reports, [](const ProductReport& a, const ProductReport& b) {
            return a.products == b.products && close(a.quantity, b.quantity) &&
                   close(a.amount, b.amount) && close(a.topAmount, b.topAmount);
        });
        char label[64];
        std::snprintf(label, sizeof label, "5 a year's lines by product (%s products)",
                      withSeparators(reports[0].products).c_str());
        table.row(label, times, milliseconds);
    }

    // The report workloads, on the stores that have them (the others' figures stay empty).
    void reports(Table& table) {
        if (stores.empty() || !stores[0]->hasReports()) {
            std::printf("7, 8: the report workloads need the report layer (not built)\n");
            return;
        }
        // Made before the first timed run, so that no run's figure includes it.
        makeApplication();
        const ReportTexts texts = programTexts();
        auto timeReport = [&](const char* what, const std::pair<Stamp, Stamp>& range, bool detail,
                              std::vector<ReportResult>& results) {
            const auto times = measure([&](ShopStore& s, size_t i, int) {
                if (!s.hasReports()) return double(NAN);
                const auto start = Clock::now();
                ReportResult r = detail ? s.saleDetail(range.first, range.second, texts)
                                        : s.productSales(range.first, range.second, texts);
                const double t = secondsSince(start);
                results[i].longestPause = std::max(results[i].longestPause, r.longestPause);
                r.longestPause = results[i].longestPause;
                results[i] = r;
                return t;
            });
            std::vector<ReportResult> compared;
            for (size_t i = 0; i < stores.size(); i++)
                if (stores[i]->hasReports()) compared.push_back(results[i]);
            auto same = [](const ReportResult& a, const ReportResult& b) {
                // Totals as shown: equal to the cent.
                auto cents = [](double x, double y) { return std::fabs(x - y) < 0.005; };
                return a.rows == b.rows && a.groups == b.groups && cents(a.quantity, b.quantity) &&
                       cents(a.amount, b.amount) && cents(a.cost, b.cost) && cents(a.receivable, b.receivable) &&
                       cents(a.returned, b.returned);
            };
            for (size_t i = 1; i < compared.size(); i++) {
                if (!same(compared[0], compared[i])) {
                    std::printf("ERROR: %s: the stores give different rows or totals: %" PRIu64 " rows, %" PRIu64
                                " groups, %.2f amount against %" PRIu64 ", %" PRIu64 ", %.2f\n",
                                what, compared[0].rows, compared[0].groups, compared[0].amount, compared[i].rows,
                                compared[i].groups, compared[i].amount);
                    disagreements++;
                }
            }
            return times;
        };
        if (wanted(7)) {
            std::vector<ReportResult> results(stores.size());
            const auto times = timeReport("the month's sale detail", monthRanges[0], true, results);
            char label[96];
            std::snprintf(label, sizeof label, "7 a month's sale detail (%s rows)",
                          withSeparators(results[0].rows).c_str());
            table.row(label, times, milliseconds);
            std::printf("  longest pause between progress steps of the report code: %.1f ms "
                        "(%s sales, %.2f returned)\n",
                        results[0].longestPause * 1e3, withSeparators(results[0].groups).c_str(),
                        results[0].returned);
        }
        if (wanted(8)) {
            std::vector<ReportResult> results(stores.size());
            const auto times = timeReport("the year's product sales", year, false, results);
            char label[96];
            std::snprintf(label, sizeof label, "8 a year's sales by product (%s rows)",
                          withSeparators(results[0].rows).c_str());
            table.row(label, times, milliseconds);
            std::printf("  longest pause between progress steps of the report code: %.1f ms\n",
                        results[0].longestPause * 1e3);
        }
    }

    // The back office runs on the engine's file as the program opens it: the stores close it
    // first.
    void backOffice() {
        const auto engine = std::find(options.stores.begin(), options.stores.end(), "engine");
        if (engine == options.stores.end()) {
            std::printf("\nback office: the engine's own, timed only with the engine store\n");
            return;
        }
#ifdef KORVEL_BENCH_BACKOFFICE
        for (auto& s : stores) s->close();
        const std::string file = storeFolder(size_t(engine - options.stores.begin())) + "/Korvel.zek";
        if (wanted(backOfficeWorkload) && !runBackOffice(file, options.runs)) {
            std::printf("ERROR: back office: cannot open %s\n", file.c_str());
            disagreements++;
        }
        purge(file);
#else
        std::printf("\nback office: needs the window layers (not built)\n");
#endif
    }

#ifdef KORVEL_BENCH_BACKOFFICE
    // A copy written to the disk before it is timed, as a shop's file is: otherwise the first
    // durable write of either database waits for the whole copy to be written.
    static void settle(const std::filesystem::path& file) {
        const int fd = ::open(file.c_str(), O_RDWR);
        if (fd < 0) return;
        fsync(fd);
        ::close(fd);
    }

    // The purge of the sales up to eight years back, on copies of the engine's file and of
    // SQLite's (when it is among the stores): the kept stores stay as they were.
    void purge(const std::string& engineFile) {
        namespace fs = std::filesystem;
        const fs::path copies = fs::path(folder) / "purge";
        std::error_code ec;
        fs::remove_all(copies, ec);
        fs::create_directories(copies / "engine");
        fs::copy_file(engineFile, copies / "engine" / "Korvel.zek");
        settle(copies / "engine" / "Korvel.zek");
        const PurgeFigure engine = purgeOldSales((copies / "engine" / "Korvel.zek").string(), 8);
        if (!engine.opened) {
            std::printf("ERROR: back office: cannot open the copy of %s\n", engineFile.c_str());
            disagreements++;
            return;
        }
        double reference = NAN;
        const auto sqlite = std::find(options.stores.begin(), options.stores.end(), "sqlite");
        if (sqlite != options.stores.end()) {
            const size_t i = size_t(sqlite - options.stores.begin());
            fs::create_directories(copies / "sqlite");
            for (const std::string& f : stores[i]->files(storeFolder(i))) {
                if (!fs::exists(f)) continue;
                fs::copy_file(f, copies / "sqlite" / fs::path(f).filename());
                settle(copies / "sqlite" / fs::path(f).filename());
            }
            auto store = makeSqliteStore();
            store->open((copies / "sqlite").string());
            const auto start = Clock::now();
            const int64_t removed = store->purgeSalesBefore(engine.cutoff);
            reference = secondsSince(start);
            store->close();
            if (removed != engine.removed) {
                std::printf("ERROR: the purge removed %d sales from the engine and %" PRId64 " from SQLite\n",
                            engine.removed, removed);
                disagreements++;
            }
        }
        printPurge(engine, reference, "SQLite");
        if (!engine.check.empty()) disagreements++;
        fs::remove_all(copies, ec);
    }
#endif

    void opens(Table& table) {
        double leftResident = 0;
        std::vector<ProductView> answers(stores.size());
        auto openAndLookUp = [&](ShopStore& s, size_t i, bool cold) {
            s.close();
            if (cold) {
                for (const std::string& f : s.files(storeFolder(i))) {
                    leftResident = std::max(leftResident, evict(f));
                }
            }
            const auto start = Clock::now();
            s.open(storeFolder(i));
            ProductView view;
            s.beginRead();
            s.lookupBarcode(codes[0], view);
            s.endRead();
            const double t = secondsSince(start);
            answers[i] = view;
            return t;
        };
        const auto cold = measure([&](ShopStore& s, size_t i, int) {
            return openAndLookUp(s, i, true);
        });
        const auto warm = measure([&](ShopStore& s, size_t i, int) {
            return openAndLookUp(s, i, false);
        });
        agree<ProductView>("the first lookup after the open", answers,
                           [](const ProductView& a, const ProductView& b) {
                               return a.name == b.name && close(a.salePrice, b.salePrice) &&
                                      close(a.totalQuantity, b.totalQuantity);
                           });
        table.row("6 open + first lookup, files cached", warm, milliseconds);
        table.row("  open + first lookup, files not cached", cold, milliseconds);
        if (leftResident > 0.01) {
            std::printf("  (dropping the files from the page cache left %.0f%% of a file's pages "
                        "resident: the second figure is not a cold one)\n",
                        leftResident * 100);
        }
    }

    void sizes(Table& table) {
        std::vector<double> allocated, inUse;
        for (size_t i = 0; i < stores.size(); i++) {
            stores[i]->close();
            allocated.push_back(double(bytesOnDisk(stores[i]->files(storeFolder(i)))));
            inUse.push_back(double(stores[i]->bytesInUse(storeFolder(i))));
        }
        table.bytesRow("  size of the files, blocks allocated", allocated);
        table.bytesRow("  bytes in use", inUse);
        std::printf("    (engine: the allocation bitmap; SQLite: its pages less the free list; "
                    "LMDB: its pages up to the last one used)\n");
    }

    // What the write workloads stored: the same sales, lines and stock in every store.
    void compareStored() {
        std::vector<StoredTotals> totals;
        for (auto& s : stores) totals.push_back(s->storedTotals());
        agree<StoredTotals>("the sales, lines and stock stored by the write workloads", totals,
                            [](const StoredTotals& a, const StoredTotals& b) {
                                return a.sales == b.sales && a.lines == b.lines &&
                                       close(a.stock, b.stock);
                            });
    }

    const Options& options;
    ShopSize size;
    SampleShop shop;
    std::string folder;
    std::vector<std::unique_ptr<ShopStore>> stores;
    std::vector<std::string> names;
    int disagreements = 0;
    uint64_t salesAddedBefore = 0;
    Clock::time_point runStart;

    std::vector<std::string> codes, missingCodes;
    std::vector<NewSale> newSales;
    std::vector<std::pair<Stamp, Stamp>> days, monthRanges;
    std::pair<Stamp, Stamp> year;
};

void printUsage() {
    std::fprintf(stderr,
                 "usage: shop_bench [--size small|typical|busy] [--runs N] [--dir FOLDER] "
                 "[--seed N] [--keep] [--stores engine,sqlite,lmdb] [--only 1,2,...,8,back-office,purge]\n");
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--size" && hasValue) {
            options.size = argv[++i];
        } else if (arg == "--runs" && hasValue) {
            options.runs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--dir" && hasValue) {
            options.dir = argv[++i];
        } else if (arg == "--seed" && hasValue) {
            options.seed = std::strtoull(argv[++i], nullptr, 10);
        } else if (arg == "--keep") {
            options.keep = true;
        } else if (arg == "--stores" && hasValue) {
            options.stores.clear();
            std::stringstream list(argv[++i]);
            for (std::string s; std::getline(list, s, ',');) {
                if (s != "engine" && s != "sqlite" && s != "lmdb") {
                    printUsage();
                    return 2;
                }
                options.stores.push_back(s);
            }
        } else if (arg == "--only" && hasValue) {
            std::stringstream list(argv[++i]);
            for (std::string w; std::getline(list, w, ',');) {
                const int n = w == "back-office" ? backOfficeWorkload
                              : w == "purge"     ? purgeWorkload
                                                 : std::atoi(w.c_str());
                if (n < 1 || n > purgeWorkload) {
                    printUsage();
                    return 2;
                }
                options.workloads.push_back(n);
            }
        } else {
            printUsage();
            return 2;
        }
    }
    const std::optional<ShopSize> size = sampleshop::shopSizeNamed(options.size);
    if (!size || options.stores.empty()) {
        printUsage();
        return 2;
    }
    try {
        return Bench(options, *size).run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "shop_bench: %s\n", e.what());
        return 1;
    } catch (const dbException& e) {
        std::fprintf(stderr, "shop_bench: engine error %d%s%s\n", e.getErrCode(),
                     e.getMsg() != nullptr ? ": " : "", e.getMsg() != nullptr ? e.getMsg() : "");
        return 1;
    }
}
