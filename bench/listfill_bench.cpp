// listfill_bench: how long a list window takes to fill (bench layer), on the sales list over
// the sample shop, a month and a year of its history.
//
//   listfill_bench [--file Korvel.zek] [--runs N]
//
// FILE is a sample shop made by korvel-sample (the typical shop: about 110,000 sales a year);
// without --file the "typical" shop is made in /tmp/korvel-listfill-typical/Korvel.zek on the
// first run and kept for the next. For the last December and the last whole year of the
// shop's history it prints the median of N runs (default 5) of:
//   fill   the list's refresh (the sales of the range selected and handed to the grid);
//   shown  the refresh and the texts of the first 40 rows, what a maximised window shows;
//   every  the refresh and the texts of every row, as print, export and sorting read them.
// The window is built headless (QT_QPA_PLATFORM=offscreen is set when unset).
#include "model.h"
#include "typedcursor.h"
#include "zenka.h"

#include "ui/application.h"
#include <QDateEdit>
#include <QLineEdit>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "benchhost.h"
#include "globals.h"
#include "sampleload.h"
#include "sampleshop.h"
#include "solistform.h"
#include "ui/stringgrid.h"

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

bool makeTypicalShop(const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::printf("making the typical sample shop in %s (once)...\n", path.c_str());
    std::fflush(stdout);
    sampleshop::SampleShop shop(*sampleshop::shopSizeNamed("typical"), sampleshop::defaultSeed);
    dbDatabase db(dbDatabase::dbAllAccess, 1048576, 4194304, 65536);
    if (!db.open("Korvel", path.c_str())) return false;
    sampleshop::loadSampleShop(db, shop);
    db.close();
    return true;
}

// The date of the newest sale.
QDate lastSaleDay() {
    dbCursor<SaleOrder> sales;
    dbQuery query("order by");
    query.add(zenkaTDateTime::queryDescending("transDate"));
    double stamp = 0;
    if (sales.select(query) > 0) stamp = sales.first()->transDate.stamp;
    return QDate(1899, 12, 30).addDays(qint64(stamp));
}

}  // namespace

int main(int argc, char** argv) {
    std::string file;
    int runs = 5;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--file") && i + 1 < argc) file = argv[++i];
        else if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
        else {
            std::fprintf(stderr, "usage: listfill_bench [--file Korvel.zek] [--runs N]\n");
            return 2;
        }
    }
    if (file.empty()) {
        file = "/tmp/korvel-listfill-typical/Korvel.zek";
        if (!std::filesystem::exists(file) && !makeTypicalShop(file)) return 1;
    }
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    Application app(argc, argv);
    const std::string name = std::filesystem::path(file).stem().string();
    if (!database.open(name.c_str(), file.c_str())) {
        std::fprintf(stderr, "cannot open %s\n", file.c_str());
        return 1;
    }
    const QDate last = lastSaleDay();
    std::printf("%s on %s: sales list, median of %d runs\n", file.c_str(),
                fileSystemOf(file).c_str(), runs);
    struct Range {
        const char* name;
        QDate from, to;
    };
    const Range ranges[] = {
        {"month", QDate(last.year() - 1, 12, 1), QDate(last.year() - 1, 12, 31)},
        {"year", QDate(last.year() - 1, 1, 1), QDate(last.year() - 1, 12, 31)},
    };
    std::printf("%-6s %8s %10s %10s %10s\n", "range", "sales", "fill ms", "shown ms", "every ms");
    for (const Range& r : ranges) {
        TSOListForm list(nullptr);
        list.fromDate->setDate(r.from);
        list.toDate->setDate(r.to);
        std::vector<double> fill, shown, every;
        int rows = 0;
        StringGrid& g = list.cells();
        // Each timing starts from an empty grid: dropping the rows of the run before is not
        // part of the fill being timed.
        auto timed = [&](int readRows) {
            g.setDataRows({});
            const auto start = Clock::now();
            list.querySales();
            for (int row = 1; row < std::min(g.rowCount(), readRows + 1); ++row) g.rowCells(row);
            return secondsSince(start) * 1000;
        };
        // One kind of run after the other: a run that formatted every row leaves the heap
        // and the engine's caches otherwise than one that formatted a few.
        for (int run = 0; run < runs; ++run) fill.push_back(timed(0));
        for (int run = 0; run < runs; ++run) shown.push_back(timed(40));
        for (int run = 0; run < runs; ++run) every.push_back(timed(1 << 30));
        rows = g.rowCount() - 1;
        std::printf("%-6s %8d %10.1f %10.1f %10.1f\n", r.name, rows, median(fill), median(shown), median(every));
    }
    database.rollback();
    database.close();
    return 0;
}
