// index_bench: how fast the engine's two indexes insert and look up keys, beside the standard
// library's containers on the same keys in the same run.
//
// For 10^4, 10^5 and 10^6 distinct int4 keys in random order, a fresh database gets one row per
// key (a 16-byte record holding the key), then a hash index and a T-tree over that key. Inserts
// into each index are timed with a commit after every 1,000 (the commits' flushes included);
// lookups are exact searches for every key in another random order, inside one read
// transaction, each checked to find its one row. std::unordered_map and std::map take the same
// keys in the same order. The ratio is how many times faster the container is than the index.
// Below each size come the shapes behind the figures: the hash index's buckets and fill count,
// the T-tree's nodes and height, and how many entries a lookup examined in each.
//
// The database lives in a temporary folder under /tmp (or under --dir), removed at the end. A
// commit flushes the file to its disk, so the insert rates depend on where that folder is: the
// program prints the folder's file system, and whether it is the disk of the working folder
// (where the shop's file lives when the program runs from the repository).
//
//   index_bench [--dir FOLDER] [--max-keys N]
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "benchhost.h"
#include "database.h"
#include "exception.h"
#include "fileformat.h"
#include "hashtab.h"
#include "indexsearch.h"
#include "ttree.h"

using namespace dbFormat;

namespace {

constexpr uint32_t batch = 1000;  // inserts per commit
constexpr int keyOffset = 12;     // the key right after the record header
constexpr uint32_t rowSize = 16;

bool sameDevice(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

// Counts the rows a search finds.
class CountSink : public dbSearchSink {
  public:
    bool add(oid_t) override {
        found++;
        return true;
    }
    uint64_t found = 0;
};

struct Rates {
    double inserts = 0;  // per second
    double lookups = 0;
    double probes = 0;  // index entries (hash items, tree nodes) examined per lookup
};

// Runs body(i) for i in 0..n-1 in transactions of `batch`, each committed; returns the rate.
template <class Body>
double timedBatches(dbDatabase& db, uint32_t n, Body body) {
    auto start = Clock::now();
    for (uint32_t i = 0; i < n;) {
        db.beginTransaction(dbDatabase::dbExclusiveLock);
        for (uint32_t end = std::min(n, i + batch); i < end; i++) body(i);
        db.commit();
    }
    return n / secondsSince(start);
}

// Runs one lookup per key in a read transaction; every lookup must find exactly one row.
// Sets the lookup rate and the entries examined per lookup.
template <class Find>
void timedLookups(dbDatabase& db, const std::vector<int32_t>& probes, Find find, const char* what,
                  Rates& rates) {
    CountSink sink;
    dbIndexSearch s;
    s.db = &db;
    s.cursor = &sink;
    s.type = tpInt4;
    s.sizeofType = 4;
    s.offs = keyOffset;
    db.beginTransaction(dbDatabase::dbSharedLock);
    auto start = Clock::now();
    for (const int32_t& key : probes) {
        s.firstKey = &key;
        s.lastKey = &key;
        find(s);
    }
    rates.lookups = probes.size() / secondsSince(start);
    rates.probes = double(s.probes) / probes.size();
    db.endTransaction();
    if (sink.found != probes.size()) {
        std::fprintf(stderr, "index_bench: the %s found %llu rows for %zu keys\n", what,
                     (unsigned long long)sink.found, probes.size());
        std::exit(1);
    }
}

// Keeps std containers' work from being optimised away.
volatile uint64_t sinkValue;

template <class Map>
Rates timeContainer(const std::vector<int32_t>& keys, const std::vector<int32_t>& probes,
                    const std::vector<oid_t>& rows) {
    Rates r;
    Map map;
    auto start = Clock::now();
    for (size_t i = 0; i < keys.size(); i++) map.emplace(keys[i], rows[i]);
    r.inserts = keys.size() / secondsSince(start);
    uint64_t sum = 0;
    start = Clock::now();
    for (int32_t key : probes) sum += map.find(key)->second;
    r.lookups = probes.size() / secondsSince(start);
    sinkValue = sum;
    return r;
}

std::string grouped(uint64_t n) {
    std::string s = std::to_string(n);
    for (int i = int(s.size()) - 3; i > 0; i -= 3) s.insert(size_t(i), ",");
    return s;
}

std::string rate(double perSecond) {
    char text[32];
    if (perSecond <= 0) return "-";
    if (perSecond >= 1e6) {
        std::snprintf(text, sizeof text, "%7.2f M", perSecond / 1e6);
    } else {
        std::snprintf(text, sizeof text, "%7.1f k", perSecond / 1e3);
    }
    return text;
}

void printRow(uint32_t n, const char* name, const Rates& r, const Rates* index) {
    std::printf("%10s  %-20s %12s %12s", grouped(n).c_str(), name, rate(r.inserts).c_str(),
                rate(r.lookups).c_str());
    if (index != nullptr) {
        std::printf("   %8.1fx %8.1fx", r.inserts / index->inserts, r.lookups / index->lookups);
    }
    std::printf("\n");
}

// One size: a fresh database in folder, rows, both indexes, then the containers.
void runSize(const std::string& folder, uint32_t n, uint64_t seed) {
    std::mt19937_64 rng(seed);
    // Distinct keys over the whole int4 range, in random order: i * an odd constant is a
    // bijection on 32 bits.
    std::vector<int32_t> keys(n);
    for (uint32_t i = 0; i < n; i++) keys[i] = int32_t(i * 2654435761u);
    std::shuffle(keys.begin(), keys.end(), rng);
    std::vector<int32_t> probes(keys);
    std::shuffle(probes.begin(), probes.end(), rng);

    const std::string file = folder + "/bench" + std::to_string(n) + ".zek";
    const std::string name = "index_bench_" + std::to_string(getpid()) + "_" + std::to_string(n);
    auto db = std::make_unique<dbDatabase>(dbDatabase::dbAllAccess, 1048576, 4194304, 65536, 1);
    if (!db->open(name.c_str(), file.c_str())) {
        std::fprintf(stderr, "index_bench: cannot open %s\n", file.c_str());
        std::exit(1);
    }
    auto total = Clock::now();

    std::vector<oid_t> rows(n);
    Rates made;
    made.inserts = timedBatches(*db, n, [&](uint32_t i) {
        rows[i] = db->allocateRecord(rowSize);
        std::memcpy(db->getRecord(rows[i]) + keyOffset, &keys[i], 4);
    });

    db->beginTransaction(dbDatabase::dbExclusiveLock);
    const oid_t hashId = hashIndexCreate(db.get(), 0);
    const oid_t treeId = tTreeCreate(db.get());
    db->commit();

    Rates hash, tree;
    hash.inserts = timedBatches(*db, n, [&](uint32_t i) {
        hashIndexInsert(db.get(), hashId, rows[i], tpInt4, 4, keyOffset, i + 1);
    });
    timedLookups(
        *db, probes, [&](dbIndexSearch& s) { hashIndexFind(db.get(), hashId, s); }, "hash index",
        hash);
    tree.inserts = timedBatches(*db, n, [&](uint32_t i) {
        tTreeInsert(db.get(), treeId, rows[i], tpInt4, 4, nullptr, keyOffset);
    });
    timedLookups(
        *db, probes, [&](dbIndexSearch& s) { tTreeFind(db.get(), treeId, s); }, "T-tree", tree);

    // The shapes behind the figures (untimed): the hash index's buckets and fill count (it
    // grows on an insert once used * 2 / 3 exceeds the buckets), the tree's nodes and height.
    db->beginTransaction(dbDatabase::dbSharedLock);
    const dbHashHeader hashShape = *reinterpret_cast<const dbHashHeader*>(db->get(hashId));
    const dbTtreeCheckReport shape = tTreeCheck(db.get(), treeId, tpInt4, 4, nullptr, keyOffset);
    db->endTransaction();
    if (!shape.ok || shape.items != n) {
        std::fprintf(stderr, "index_bench: the T-tree fails its check\n");
        std::exit(1);
    }
    const uint64_t fileSize = db->getHeader()->fileSize;
    db->close();
    db.reset();
    std::filesystem::remove(file);
    const double seconds = secondsSince(total);

    Rates unordered = timeContainer<std::unordered_map<int32_t, oid_t>>(keys, probes, rows);
    Rates ordered = timeContainer<std::map<int32_t, oid_t>>(keys, probes, rows);

    printRow(n, "rows (records only)", Rates{made.inserts, 0}, nullptr);
    printRow(n, "hash index", hash, nullptr);
    printRow(n, "std::unordered_map", unordered, &hash);
    printRow(n, "T-tree index", tree, nullptr);
    printRow(n, "std::map", ordered, &tree);
    std::printf(
        "%10s  hash index: %s buckets, used %s (grows at %s), %.2f items examined "
        "per lookup\n",
        "", grouped(hashShape.size).c_str(), grouped(hashShape.used).c_str(),
        grouped((uint64_t(hashShape.size) + 1) * 3 / 2).c_str(), hash.probes);
    std::printf("%10s  T-tree: %s nodes, height %d, %.1f nodes examined per lookup\n", "",
                grouped(shape.nodes).c_str(), shape.height, tree.probes);
    std::printf("%10s  database file %.1f MB, %s commits, %.1f s\n\n", "", fileSize / 1048576.0,
                grouped(3 * ((n + batch - 1) / batch) + 1).c_str(), seconds);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::string parent = "/tmp";
    uint32_t maxKeys = 1000000;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        if (arg == "--dir" && i + 1 < argc) {
            parent = argv[++i];
        } else if (arg == "--max-keys" && i + 1 < argc) {
            maxKeys = uint32_t(std::strtoul(argv[++i], nullptr, 10));
        } else {
            std::fprintf(stderr, "usage: %s [--dir FOLDER] [--max-keys N]\n", argv[0]);
            return 2;
        }
    }

    std::string pattern = parent + "/korvel-bench-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror(("index_bench: mkdtemp in " + parent).c_str());
        return 1;
    }
    const std::string folder = std::filesystem::canonical(pattern).string();
    const std::string fs = fileSystemOf(folder);
    const std::string cwd = std::filesystem::current_path().string();

    std::printf(
        "Korvel index benchmark: distinct int4 keys in random order, inserts committed "
        "in batches of %u\n",
        batch);
    std::printf("database folder %s: %s, %s the disk of the working folder %s\n", folder.c_str(),
                fs.c_str(), sameDevice(folder, cwd) ? "on" : "not on", cwd.c_str());
    if (fs == "tmpfs") {
        std::printf(
            "(tmpfs: a commit's flush costs almost nothing here; on a disk inserts are "
            "slower)\n");
    }
    std::printf("ratio: how many times faster the std container is than the index above it\n\n");
    std::printf("%10s  %-20s %12s %12s   %9s %9s\n", "keys", "structure", "inserts/s", "lookups/s",
                "inserts", "lookups");

    int rc = 0;
    auto start = Clock::now();
    try {
        for (uint32_t n = 10000; n <= maxKeys && n <= 1000000; n *= 10) runSize(folder, n, n);
    } catch (const dbException& e) {
        std::fprintf(stderr, "index_bench: database error class %d\n", e.getErrCode());
        rc = 1;
    }
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    std::printf("total %.1f s\n", secondsSince(start));
    return rc;
}
