// recordof_bench: what it costs to ask whether an id names a live record of a given table, on
// a copy of a shop file (bench layer, run by hand).
//
//   recordof_bench [--dir FOLDER] SHOPFILE...
//
// Each SHOPFILE (e.g. /work/samples/typical.zek) is copied to FOLDER (default /tmp) and opened
// there. Printed for the sales (SaleOrder) and their lines (SaleItem), the largest tables:
//   - the open, and the first question about each table, which builds the table's set by one
//     walk of its rows (the file is in the page cache after the copy: warm figures);
//   - the memory of the sets built;
//   - the cost of one question once the set is built, over every id of the file in turn;
//   - the cost of one question answered by a walk of the table (select every record, seek
//     the id), as the windows answered it before, for a few ids near the table's end;
//   - queries that follow a reference on every row they test (each followed id asked of the
//     table's set once the set is built): the sales lines through their product, the delivery
//     notes through their sale; best of 3;
//   - first of all, a sale as the sale screen makes it (four lines and the sale inserted, each
//     asked about as the screen asks, rolled back): its time and the sets it built (none);
//   - after a reopen, each table's set built a step of 20 ms at a time, as the windows prepare
//     it between repaints: the steps, the longest one and the whole; and after another reopen
//     the first question again, built at once, to compare with.
// The copy is removed at the end.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "benchhost.h"
#include "database.h"
#include "model.h"
#include "typed.h"
#include "typedcursor.h"

namespace {

double msSince(Clock::time_point start) { return secondsSince(start) * 1000.0; }

// The table's last rows, newest first: ids a walk finds only near its end.
template <class T>
std::vector<dbFormat::oid_t> lastIds(size_t n) {
    std::vector<dbFormat::oid_t> ids;
    dbCursor<T> rows;
    if (rows.select() == 0 || rows.last() == nullptr) return ids;
    do {
        ids.push_back(rows.currentId());
    } while (ids.size() < n && rows.prev() != nullptr);
    return ids;
}

template <class T>
void measure(dbDatabase& db, const char* name) {
    const dbTableDescriptor* table = dbTableOf<T>::descriptor();
    auto start = Clock::now();
    dbCursor<T> all;
    const int rows = all.select();
    const dbFormat::oid_t someId = all.currentId();
    all.reset();
    const double countMs = msSince(start);

    start = Clock::now();
    const bool firstAnswer = db.isLiveRecordOf(table, someId);
    const double firstMs = msSince(start);

    // Every id of the file, once: the set's answer, whatever table holds the id.
    const uint32_t idCount = db.getWorkingIdCount();
    uint32_t found = 0;
    start = Clock::now();
    for (dbFormat::oid_t id = 1; id < idCount; id++) found += db.isLiveRecordOf(table, id);
    const double perCallNs = msSince(start) * 1e6 / double(idCount - 1);

    // The walk the windows made: select every record, then seek the id.
    const std::vector<dbFormat::oid_t> late = lastIds<T>(3);
    start = Clock::now();
    int walked = 0;
    for (dbFormat::oid_t id : late) {
        dbCursor<T> records;
        walked += records.select() > 0 && records.seek(id) >= 0;
    }
    const double walkMs = late.empty() ? 0 : msSince(start) / double(late.size());

    std::printf("  %-10s %8d rows (select all %.1f ms); first question %.1f ms%s\n", name, rows,
                countMs, firstMs, firstAnswer ? "" : " (WRONG ANSWER)");
    std::printf("  %-10s per question: set %.1f ns over %u ids (%u of them %s%s); walk %.1f ms "
                "(%d of %zu found): %.0fx\n",
                name, perCallNs, idCount - 1, found, name,
                int(found) == rows ? "" : ", WRONG COUNT", walkMs, walked, late.size(),
                walkMs * 1e6 / perCallNs);
}

// A condition that follows a reference on every row of T: best of 3 selects.
template <class T>
void measureFollowing(const char* name, const char* condition) {
    double bestMs = 0;
    int selected = 0;
    for (int run = 0; run < 3; run++) {
        dbQuery query(condition);
        dbCursor<T> rows;
        const auto start = Clock::now();
        selected = rows.select(query);
        const double ms = msSince(start);
        if (run == 0 || ms < bestMs) bestMs = ms;
    }
    const double tested = double(dbCursor<T>().select());
    std::printf("  %-10s %-44s %8.1f ms, %5.1f ns a row tested (%d selected)\n", name,
                condition, bestMs, tested > 0 ? bestMs * 1e6 / tested : 0.0, selected);
}

// A sale as the sale screen makes it: its lines inserted one by one, each asked about as the
// screen's line edits ask, then the sale holding them, asked about too; rolled back.
void saleScreen(dbDatabase& db) {
    const dbTableDescriptor* lineTable = dbTableOf<SaleItem>::descriptor();
    const dbTableDescriptor* saleTable = dbTableOf<SaleOrder>::descriptor();
    const auto start = Clock::now();
    bool right = true;
    {
        dbCursor<SaleOrder> sales;
        if (sales.select() == 0 || sales.last() == nullptr) return;
        SaleOrder sale = *sales.get();
        dbArray<dbReference<SaleItem>> lines;
        for (int i = 0; i < 4; i++) {
            SaleItem line;
            line.quantity = 1;
            line.price = 10;
            lines.append(insert(line));
            for (size_t j = 0; j < lines.length(); j++) right &= db.isLiveRecordOf(lineTable, lines[j].objectId());
        }
        sale.saleItems = lines;
        sale.id = -1;
        const dbReference<SaleOrder> stored = insert(sale);
        right &= db.isLiveRecordOf(saleTable, stored.objectId());
    }
    const double ms = msSince(start);
    std::printf("  a sale of four lines made and asked about as the sale screen does: %.2f ms%s; "
                "sets built: SaleItem %u, SaleOrder %u\n",
                ms, right ? "" : " (WRONG ANSWER)", db.getMembershipBuildCount(lineTable),
                db.getMembershipBuildCount(saleTable));
    db.rollback();
}

// The table's set built a step of 20 ms at a time.
template <class T>
void stepped(dbDatabase& db, const char* name) {
    const dbTableDescriptor* table = dbTableOf<T>::descriptor();
    int steps = 0;
    double longest = 0;
    const auto start = Clock::now();
    for (bool done = false; !done; steps++) {
        const auto step = Clock::now();
        done = db.buildMembershipStep(table, std::chrono::milliseconds(20));
        longest = std::max(longest, msSince(step));
    }
    std::printf("  %-10s set built in steps of 20 ms: %d steps, the longest %.1f ms, %.1f ms in all\n", name,
                steps, longest, msSince(start));
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir = "/tmp";
    std::vector<std::string> files;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        if (arg == "--dir" && i + 1 < argc) {
            dir = argv[++i];
        } else if (!arg.empty() && arg[0] != '-') {
            files.push_back(arg);
        } else {
            std::fprintf(stderr, "usage: %s [--dir FOLDER] SHOPFILE...\n", argv[0]);
            return 2;
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: %s [--dir FOLDER] SHOPFILE...\n", argv[0]);
        return 2;
    }
    std::printf("recordof_bench: load %s\n", loadAverage().c_str());
    for (const std::string& source : files) {
        const std::string folder = dir + "/recordof-bench-" + std::to_string(getpid());
        std::filesystem::create_directories(folder);
        const std::string copy = folder + "/Korvel.zek";
        const std::string command = "cp --reflink=auto '" + source + "' '" + copy + "'";
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "cannot copy %s\n", source.c_str());
            return 1;
        }
        std::printf("%s (%.0f MB)\n", source.c_str(),
                    double(std::filesystem::file_size(copy)) / 1048576.0);
        {
            dbDatabase db(dbDatabase::dbAllAccess, 1048576, 4194304, 65536, 1);
            auto start = Clock::now();
            if (!db.open("Korvel", copy.c_str())) {
                std::fprintf(stderr, "cannot open %s\n", copy.c_str());
                return 1;
            }
            std::printf("  open %.1f ms; memory of the sets before any question: %zu bytes\n",
                        msSince(start), db.getMembershipBytes());
            saleScreen(db);
            measure<SaleOrder>(db, "SaleOrder");
            measure<SaleItem>(db, "SaleItem");
            std::printf("  memory of the sets of both tables: %.2f MB\n",
                        double(db.getMembershipBytes()) / 1048576.0);
            std::printf("  queries through a reference:\n");
            measureFollowing<SaleItem>("SaleItem", "product.salePrice < 0");
            measureFollowing<Delivery>("Delivery", "so.cancel = false");
            db.commit();
            db.close();
            if (!db.open("Korvel", copy.c_str())) {
                std::fprintf(stderr, "cannot open %s again\n", copy.c_str());
                return 1;
            }
            stepped<SaleOrder>(db, "SaleOrder");
            stepped<SaleItem>(db, "SaleItem");
            db.commit();
            db.close();
            // The same builds at once, also on a mapping just made, for comparison.
            if (!db.open("Korvel", copy.c_str())) {
                std::fprintf(stderr, "cannot open %s again\n", copy.c_str());
                return 1;
            }
            for (const auto& [table, name] : {std::pair(dbTableOf<SaleOrder>::descriptor(), "SaleOrder"),
                                              std::pair(dbTableOf<SaleItem>::descriptor(), "SaleItem")}) {
                const auto start = Clock::now();
                db.isLiveRecordOf(table, 1);
                std::printf("  %-10s first question again after a reopen, at once: %.1f ms\n", name, msSince(start));
            }
            db.commit();
            db.close();
        }
        std::filesystem::remove_all(folder);
    }
    return 0;
}
