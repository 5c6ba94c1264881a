// Crash harness of the engine's transactions: the workload, its model and its indexes, the kill
// points, the child processes and the checks of crashed files (see crashharness.h).
#include "crashharness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include "check.h"
#include "fileformat.h"
#include "hashtab.h"
#include "indexsearch.h"
#include "mappedfile.h"
#include "monitor.h"
#include "ttree.h"

using namespace dbFormat;

namespace crashHarness {

namespace {

// Stored layout of a workload record after its 12-byte header:
//   12 magic, 16 key, 20 version, 24 bodySeed, 28 stripe (8 bytes: key and version),
//   36 code (int4), 40 name (string span: bytes with the zero, offset 48),
//   48 the name's bytes and zero, the rest of the 48-byte slot zero,
//   96.. body (a stream drawn from key and bodySeed).
// An update rewrites version and stripe (a key change also code, span and slot) only, so the
// body must survive the copy-on-write copy; a resize rewrites everything.
constexpr uint32_t recordMagic = 0x4B435248;
constexpr uint32_t offMagic = 12;
constexpr uint32_t offKey = 16;
constexpr uint32_t offVersion = 20;
constexpr uint32_t offBodySeed = 24;
constexpr uint32_t offStripe = 28;
constexpr uint32_t offCode = 36;
constexpr uint32_t offName = 40;
constexpr uint32_t nameSlot = 48;
constexpr uint32_t nameSlotSize = 48;
constexpr uint32_t bodyStart = nameSlot + nameSlotSize;
constexpr uint32_t minRecordSize = bodyStart + 4;
constexpr uint32_t largeRecordSize = 16384;

// The root record, made by the first transaction: 12 magic, 16 hash index id, 20 T-tree id.
constexpr uint32_t rootMagic = 0x4B495854;
constexpr uint32_t offRootHash = 16;
constexpr uint32_t offRootTree = 20;
constexpr uint32_t rootRecordSize = 24;

// splitmix64: a well-mixed 64-bit value of x.
uint64_t mix64(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

bool chance(uint64_t& state, uint32_t percent) { return below(state, 100) < percent; }

uint64_t stripeOf(uint32_t key, uint32_t version) {
    return mix64((uint64_t(key) << 32) ^ version ^ 0x5157A1E5ull);
}

// The body of a record (bytes bodyStart .. to): written into rec, or, with rec null, compared
// with the stored one; returns the first differing offset, or 0.
uint32_t body(uint8_t* rec, const uint8_t* stored, uint32_t key, uint32_t bodySeed, uint32_t to) {
    uint64_t state = mix64((uint64_t(bodySeed) << 32) | key);
    uint8_t chunk[4096];
    for (uint32_t at = bodyStart; at < to;) {
        uint32_t n = std::min<uint32_t>(sizeof chunk, to - at);
        for (uint32_t i = 0; i < n; i += 8) {
            uint64_t v = nextRandom(state);
            std::memcpy(chunk + i, &v, std::min<uint32_t>(8, n - i));
        }
        if (rec != nullptr) {
            std::memcpy(rec + at, chunk, n);
        } else if (std::memcmp(stored + at, chunk, n) != 0) {
            for (uint32_t i = 0; i < n; i++) {
                if (stored[at + i] != chunk[i]) return at + i;
            }
        }
        at += n;
    }
    return 0;
}

void putWord(uint8_t* p, uint32_t offset, uint32_t v) { std::memcpy(p + offset, &v, 4); }

uint32_t getWord(const uint8_t* p, uint64_t offset) {
    uint32_t v;
    std::memcpy(&v, p + offset, 4);
    return v;
}

// The code and the name of a record, in its fixed part and its name slot.
void writeKeys(uint8_t* rec, int32_t code, uint32_t nameSeed) {
    const std::string name = nameOf(nameSeed);
    putWord(rec, offCode, uint32_t(code));
    putWord(rec, offName, uint32_t(name.size() + 1));
    putWord(rec, offName + 4, nameSlot);
    std::memset(rec + nameSlot, 0, nameSlotSize);
    std::memcpy(rec + nameSlot, name.data(), name.size());
}

// Index keys as the workload draws them: many rows share a few values (one code and one name
// are held by about one row in twenty, so equal codes fill several T-tree nodes), extreme codes
// and the empty name occur, the rest is spread wide.
int32_t drawCode(uint64_t& rng) {
    uint32_t r = below(rng, 100);
    if (r < 5) return 0;
    if (r < 7) {
        static const int32_t extremes[] = {INT32_MIN, INT32_MAX, -1, INT32_MIN + 1};
        return extremes[below(rng, 4)];
    }
    if (r < 27) return int32_t(below(rng, 31)) - 15;
    return int32_t(uint32_t(nextRandom(rng)));
}

uint32_t drawNameSeed(uint64_t& rng) {
    uint32_t r = below(rng, 100);
    if (r < 5) return 0;
    if (r < 7) return 1;  // the empty name
    if (r < 27) return 2 + below(rng, 20);
    return 22 + below(rng, 100000);
}

// ---------------------------------------------------------------------------------------------
// Index upkeep: every index change of the workload goes through these two functions, in the
// transaction that changes the record. The record layer's insert, update and remove are to take
// them over: a table whose code column (int4, T-tree) and name column (string, hashed) sit at
// these offsets. A row leaves an index before its key changes and enters it again after.

struct IndexIds {
    oid_t hash;
    oid_t tree;
};

// Adds the row's current name (hash) and code (tree) where asked; nRows is the row count.
void indexRow(dbDatabase* db, IndexIds ix, oid_t row, uint32_t nRows, bool name, bool code) {
    if (name) hashIndexInsert(db, ix.hash, row, tpString, sizeof(dbVarying), offName, nRows);
    if (code) tTreeInsert(db, ix.tree, row, tpInt4, 4, nullptr, offCode);
}

// Removes the row's entries under its current keys where asked.
void unindexRow(dbDatabase* db, IndexIds ix, oid_t row, bool name, bool code) {
    if (name) hashIndexRemove(db, ix.hash, row, tpString, sizeof(dbVarying), offName);
    if (code) tTreeRemove(db, ix.tree, row, tpInt4, 4, nullptr, offCode);
}

// An index search that gathers the rows it is given.
class RowSink : public dbSearchSink {
  public:
    bool add(oid_t oid) override {
        rows.push_back(oid);
        return true;
    }
    std::vector<oid_t> rows;
};

dbIndexSearch nameSearch(dbDatabase& db, RowSink& sink, const char* name) {
    dbIndexSearch s;
    s.db = &db;
    s.cursor = &sink;
    s.firstKey = name;
    s.type = tpString;
    s.sizeofType = sizeof(dbVarying);
    s.offs = offName;
    return s;
}

dbIndexSearch codeSearch(dbDatabase& db, RowSink& sink, const int32_t* low, const int32_t* high) {
    dbIndexSearch s;
    s.db = &db;
    s.cursor = &sink;
    s.firstKey = low;
    s.lastKey = high;
    s.type = tpInt4;
    s.sizeofType = 4;
    s.offs = offCode;
    return s;
}

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

void writeAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        size -= size_t(n);
    }
}

void report(int fd, uint32_t value) {
    if (fd >= 0) writeAll(fd, &value, sizeof value);
}

// --- kill points ---
uint64_t killTarget = 0;
uint64_t pointsSeen = 0;

void countPoint() {
    if (++pointsSeen == killTarget) kill(getpid(), SIGKILL);
}

void flushPoint(dbMappedFile&, int) { countPoint(); }

}  // namespace

uint64_t nextRandom(uint64_t& state) {
    uint64_t x = state;
    state += 0x9E3779B97F4A7C15ull;
    return mix64(x);
}

uint32_t below(uint64_t& state, uint32_t n) { return uint32_t(nextRandom(state) % n); }

std::string nameOf(uint32_t nameSeed) {
    // Traditional Chinese, as the shop names its goods; byte order is not character order.
    static const char* const words[16] = {
        "烏龍茶", "綠茶", "咖啡", "牛奶", "麵包", "蛋糕", "餅乾", "醬油",
        "白米",   "雞蛋", "豆腐", "香蕉", "蘋果", "啤酒", "礦泉水", "紅茶",
    };
    if (nameSeed == 1) return "";
    std::string name = words[nameSeed % 16];
    uint32_t rest = nameSeed / 16;
    switch (rest % 4) {
        case 0: break;
        case 1: name += words[(rest / 4) % 16]; break;
        case 2: name = "Tea " + name; break;
        case 3: name += " " + std::to_string(rest / 4) + "g"; break;
    }
    if (rest >= 64) name += "#" + std::to_string(rest / 64);
    return name;
}

void (*Workload::pointHook)() = nullptr;

std::unique_ptr<dbDatabase> makeDatabase() {
    return std::make_unique<dbDatabase>(dbDatabase::dbAllAccess, 1048576, 4194304, 8194, 1);
}

// ---------------------------------------------------------------------------------------------
// The workload

Workload::Workload(uint64_t seed) : seedValue(seed) {}

// The first transactions are fixed, so that a short run meets every kind of commit: inserts,
// changes, a rollback, the file grown from 1 to 4 MB by large records, an object index that
// doubles in a transaction that rolls back and then in one that commits, mass removal, and key
// changes that move rows within both indexes. After them the seed decides.
Workload::Plan Workload::plan(uint32_t n, uint64_t& rng) const {
    static const Plan script[] = {
        {Kind::mixed, 40, true}, {Kind::mixed, 10, true},   {Kind::mixed, 10, false},
        {Kind::grow, 10, true},  {Kind::bulk, 1100, false}, {Kind::bulk, 1100, true},
        {Kind::mixed, 12, true}, {Kind::shrink, 400, true}, {Kind::rekey, 12, true},
    };
    if (n <= std::size(script)) return script[n - 1];
    bool commit = !chance(rng, 15);
    size_t live = model.live.size();
    if (live > 2400 && chance(rng, 30)) return {Kind::shrink, uint32_t(live / 3), commit};
    if (chance(rng, 6)) return {Kind::grow, 1 + below(rng, 3), commit};
    if (chance(rng, 4)) return {Kind::rekey, 1 + below(rng, 60), commit};
    if (live < 2200 && chance(rng, 2)) return {Kind::bulk, 200 + below(rng, 600), commit};
    return {Kind::mixed, 1 + below(rng, 12), commit};
}

uint32_t Workload::pickSize(uint64_t& rng, bool large) const {
    return large ? 40000 + below(rng, 260000) : minRecordSize + below(rng, 460);
}

void Workload::createIndexes(dbDatabase* db) {
    model.indexed = true;
    if (db == nullptr) return;
    model.rootId = db->allocateRecord(rootRecordSize);
    model.hashId = hashIndexCreate(db, 0);
    model.treeId = tTreeCreate(db);
    auto* p = reinterpret_cast<uint8_t*>(db->getRecord(model.rootId));
    putWord(p, offMagic, rootMagic);
    putWord(p, offRootHash, model.hashId);
    putWord(p, offRootTree, model.treeId);
}

void Workload::insert(dbDatabase* db, uint32_t size, int32_t code, uint32_t nameSeed) {
    Record r{model.nextKey++, size, 1, 1, code, nameSeed, 0};
    if (size >= largeRecordSize) model.largeCount++;
    if (db != nullptr) {
        r.oid = db->allocateRecord(size);
        auto* p = reinterpret_cast<uint8_t*>(db->getRecord(r.oid));
        putWord(p, offMagic, recordMagic);
        putWord(p, offKey, r.key);
        putWord(p, offVersion, r.version);
        putWord(p, offBodySeed, r.bodySeed);
        uint64_t stripe = stripeOf(r.key, r.version);
        std::memcpy(p + offStripe, &stripe, 8);
        writeKeys(p, r.code, r.nameSeed);
        body(p, nullptr, r.key, r.bodySeed, size);
        indexRow(db, {model.hashId, model.treeId}, r.oid, uint32_t(model.live.size() + 1), true,
                 true);
    }
    model.live.push_back(r);
}

void Workload::update(dbDatabase* db, size_t i, const KeyChange& change) {
    Record& r = model.live[i];
    r.version++;
    if (db != nullptr) {
        const IndexIds ix{model.hashId, model.treeId};
        unindexRow(db, ix, r.oid, change.name, change.code);
        auto* p = reinterpret_cast<uint8_t*>(db->put(r.oid));
        putWord(p, offVersion, r.version);
        uint64_t stripe = stripeOf(r.key, r.version);
        std::memcpy(p + offStripe, &stripe, 8);
        if (change.code || change.name) {
            writeKeys(p, change.code ? change.newCode : r.code,
                      change.name ? change.newNameSeed : r.nameSeed);
        }
        indexRow(db, ix, r.oid, uint32_t(model.live.size()), change.name, change.code);
    }
    if (change.code) r.code = change.newCode;
    if (change.name) r.nameSeed = change.newNameSeed;
}

void Workload::resize(dbDatabase* db, size_t i, uint32_t size) {
    Record& r = model.live[i];
    if (r.size >= largeRecordSize) model.largeCount--;
    if (size >= largeRecordSize) model.largeCount++;
    r.version++;
    r.bodySeed = r.version;
    r.size = size;
    if (db != nullptr) {
        auto* p = reinterpret_cast<uint8_t*>(db->putRow(r.oid, size));
        putWord(p, offMagic, recordMagic);
        putWord(p, offKey, r.key);
        putWord(p, offVersion, r.version);
        putWord(p, offBodySeed, r.bodySeed);
        uint64_t stripe = stripeOf(r.key, r.version);
        std::memcpy(p + offStripe, &stripe, 8);
        writeKeys(p, r.code, r.nameSeed);
        body(p, nullptr, r.key, r.bodySeed, size);
    }
}

void Workload::remove(dbDatabase* db, size_t i) {
    if (model.live[i].size >= largeRecordSize) model.largeCount--;
    if (db != nullptr) {
        unindexRow(db, {model.hashId, model.treeId}, model.live[i].oid, true, true);
        db->freeRecord(model.live[i].oid);
    }
    model.live[i] = model.live.back();
    model.live.pop_back();
}

bool Workload::runNext(dbDatabase* db) {
    const uint32_t n = ran + 1;
    uint64_t rng = mix64(seedValue ^ (uint64_t(n) * 0xD1B54A32D192ED03ull));
    const Plan p = plan(n, rng);
    Model saved;
    if (!p.commit || db != nullptr) saved = model;
    auto point = [&] {
        if (db != nullptr && pointHook != nullptr) pointHook();
    };
    auto randomIndex = [&] { return size_t(below(rng, uint32_t(model.live.size()))); };
    // A new code, a new name or both.
    auto drawChange = [&] {
        KeyChange change;
        uint32_t which = below(rng, 3);
        change.code = which != 1;
        change.name = which != 0;
        change.newCode = drawCode(rng);
        change.newNameSeed = drawNameSeed(rng);
        return change;
    };
    auto insertDrawn = [&](bool large) {
        uint32_t size = pickSize(rng, large);
        int32_t code = drawCode(rng);
        insert(db, size, code, drawNameSeed(rng));
    };
    try {
        if (db != nullptr) db->beginTransaction(dbDatabase::dbExclusiveLock);
        if (!model.indexed) createIndexes(db);
        point();
        for (uint32_t op = 0; op < p.ops; op++) {
            switch (p.kind) {
                case Kind::mixed: {
                    size_t live = model.live.size();
                    uint32_t r = below(rng, 100);
                    uint32_t inserts = live < 2500 ? 35 : 10;
                    if (live < 50 || r < inserts) {
                        insertDrawn(model.largeCount < 10 && chance(rng, 1));
                    } else if (r < inserts + 30) {
                        // Two updates in five change a key.
                        size_t i = randomIndex();
                        update(db, i, chance(rng, 40) ? drawChange() : KeyChange{});
                    } else if (r < inserts + 45) {
                        size_t i = randomIndex();
                        resize(db, i, pickSize(rng, model.live[i].size >= largeRecordSize));
                    } else {
                        remove(db, randomIndex());
                    }
                    break;
                }
                case Kind::grow:
                    if (model.largeCount >= 10) {
                        // Free a large record first: the file keeps growing and reusing space.
                        for (size_t i = randomIndex(), k = 0; k < model.live.size(); k++) {
                            size_t j = (i + k) % model.live.size();
                            if (model.live[j].size >= largeRecordSize) {
                                remove(db, j);
                                break;
                            }
                        }
                    }
                    insertDrawn(true);
                    break;
                case Kind::bulk:
                    insertDrawn(false);
                    break;
                case Kind::shrink:
                    if (!model.live.empty()) remove(db, randomIndex());
                    break;
                case Kind::rekey:
                    if (!model.live.empty()) {
                        size_t i = randomIndex();
                        update(db, i, drawChange());
                    }
                    break;
            }
            if (p.ops <= 16 || (op + 1) % 100 == 0) point();
        }
        if (p.commit) {
            inCommit = n;
            if (db != nullptr) db->commit();
            inCommit = 0;
            committed = n;
        } else {
            if (db != nullptr) db->rollback();
            model = std::move(saved);
        }
    } catch (...) {
        inCommit = 0;
        model = std::move(saved);
        throw;
    }
    ran = n;
    point();
    return p.commit;
}

void Workload::advanceTo(uint32_t target) {
    while (committed < target) runNext(nullptr);
    if (committed != target) {
        throw std::logic_error(format("transaction %u of seed %llu does not commit", target,
                                      (unsigned long long)seedValue));
    }
}

uint32_t Workload::nextCommit() const {
    Workload ahead(*this);
    while (!ahead.runNext(nullptr)) {
    }
    return ahead.committed;
}

std::string Workload::compare(const uint8_t* image, size_t size, int root) const {
    return compareRecords(image, size, root, nullptr);
}

std::string Workload::bindTo(const uint8_t* image, size_t size, int root) {
    Binding found;
    std::string diff = compareRecords(image, size, root, &found);
    if (diff.empty()) {
        for (size_t i = 0; i < model.live.size(); i++) model.live[i].oid = found.records[i];
        model.rootId = found.rootId;
        model.hashId = found.hashId;
        model.treeId = found.treeId;
    }
    return diff;
}

std::string Workload::compareRecords(const uint8_t* image, size_t size, int root,
                                     Binding* binding) const {
    const std::string where = format("state %u: ", committed);
    if (size < sizeof(dbFileHeader)) return where + "the image is shorter than a file header";
    dbFileHeader h;
    std::memcpy(&h, image, sizeof h);
    const uint64_t limit = std::min<uint64_t>(size, h.fileSize);
    if (root != 0 && root != 1) return where + format("there is no root %d", root);
    const dbIndexRoot& ir = h.roots[root];
    if (ir.indexUsed < firstUserId || ir.indexUsed > ir.indexCapacity ||
        uint64_t(ir.indexOffset) + uint64_t(ir.indexUsed) * 4 > limit) {
        return where + format("root %d has no readable object index", root);
    }
    const auto& live = model.live;
    std::unordered_map<uint32_t, uint32_t> byKey;
    byKey.reserve(live.size() * 2);
    for (uint32_t i = 0; i < live.size(); i++) byKey.emplace(live[i].key, i);
    std::vector<oid_t> found(live.size(), 0);
    uint32_t kinds[8] = {};  // internal objects among the user ids, by kind
    oid_t rootRecord = 0;
    for (oid_t id = firstUserId; id < ir.indexUsed; id++) {
        uint32_t e = getWord(image, ir.indexOffset + uint64_t(id) * 4);
        if (e & freeIdMark) continue;
        if (e & kindMask) {
            // Index objects: those of the two indexes, counted below.
            if (!model.indexed || (e & kindMask) > kindHashItem) {
                return where +
                       format("object %u is an internal object of kind %u%s", id, e & kindMask,
                              model.indexed ? "" : " before the indexes were made");
            }
            kinds[e & kindMask]++;
            continue;
        }
        uint64_t pos = e;
        if (pos + rootRecordSize > limit) {
            return where +
                   format("record %u at %llu lies past the file end", id, (unsigned long long)pos);
        }
        const uint8_t* rec = image + pos;
        uint32_t recSize = getWord(rec, 0);
        if (recSize == rootRecordSize && getWord(rec, offMagic) == rootMagic) {
            if (!model.indexed) {
                return where + format("record %u is the root record of indexes not yet made", id);
            }
            if (rootRecord != 0) {
                return where + format("records %u and %u are both root records", rootRecord, id);
            }
            rootRecord = id;
            continue;
        }
        if (recSize < minRecordSize || pos + recSize > limit ||
            getWord(rec, offMagic) != recordMagic) {
            return where + format("object %u (size %u) is not a workload record", id, recSize);
        }
        uint32_t key = getWord(rec, offKey);
        auto it = byKey.find(key);
        if (it == byKey.end()) {
            return where + format("record %u holds key %u (version %u), which is not live", id, key,
                                  getWord(rec, offVersion));
        }
        const Record& r = live[it->second];
        if (found[it->second] != 0) {
            return where +
                   format("key %u is stored twice: records %u and %u", key, found[it->second], id);
        }
        found[it->second] = id;
        if (getWord(rec, 4) != 0 || getWord(rec, 8) != 0) {
            return where + format("record %u (key %u) has row links %u/%u", id, key,
                                  getWord(rec, 4), getWord(rec, 8));
        }
        if (recSize != r.size || getWord(rec, offVersion) != r.version ||
            getWord(rec, offBodySeed) != r.bodySeed) {
            return where + format(
                               "record %u (key %u) is %u bytes, version %u/%u; expected %u "
                               "bytes, version %u/%u",
                               id, key, recSize, getWord(rec, offVersion),
                               getWord(rec, offBodySeed), r.size, r.version, r.bodySeed);
        }
        uint64_t stripe;
        std::memcpy(&stripe, rec + offStripe, 8);
        if (stripe != stripeOf(key, r.version)) {
            return where +
                   format("record %u (key %u, version %u) has a wrong stripe", id, key, r.version);
        }
        if (uint32_t at = body(nullptr, rec, key, r.bodySeed, recSize); at != 0) {
            return where + format("record %u (key %u, version %u, %u bytes) differs at byte %u", id,
                                  key, r.version, recSize, at);
        }
        uint8_t keys[bodyStart];
        writeKeys(keys, r.code, r.nameSeed);
        if (std::memcmp(rec + offCode, keys + offCode, bodyStart - offCode) != 0) {
            return where + format("record %u (key %u, version %u) holds code %d, name span %u/%u; "
                                  "expected code %d, name \"%s\"",
                                  id, key, r.version, int32_t(getWord(rec, offCode)),
                                  getWord(rec, offName), getWord(rec, offName + 4), r.code,
                                  nameOf(r.nameSeed).c_str());
        }
    }
    for (size_t i = 0; i < live.size(); i++) {
        if (found[i] == 0) {
            return where + format("key %u (%u bytes, version %u) is missing (%zu records live)",
                                  live[i].key, live[i].size, live[i].version, live.size());
        }
    }
    Binding ids;
    if (model.indexed) {
        // The root record names a hash header and a tree root; the hash index has its bucket
        // pages and one item per record, the tree at least the nodes the records fill.
        if (rootRecord == 0) return where + "the root record of the indexes is missing";
        const uint8_t* rec = image + getWord(image, ir.indexOffset + uint64_t(rootRecord) * 4);
        ids.rootId = rootRecord;
        ids.hashId = getWord(rec, offRootHash);
        ids.treeId = getWord(rec, offRootTree);
        auto entry = [&](oid_t id) {
            return id >= firstUserId && id < ir.indexUsed
                       ? getWord(image, ir.indexOffset + uint64_t(id) * 4)
                       : freeIdMark;
        };
        const uint32_t hashEntry = entry(ids.hashId), treeEntry = entry(ids.treeId);
        if ((hashEntry & liveRecordMask) != kindHashHeader ||
            (treeEntry & liveRecordMask) != kindTtreeRoot) {
            return where + format("the root record names hash index %u (entry %#x) and T-tree %u "
                                  "(entry %#x)",
                                  ids.hashId, hashEntry, ids.treeId, treeEntry);
        }
        const uint64_t headerPos = hashEntry & ~kindMask;
        if (headerPos + sizeof(dbHashHeader) > limit) {
            return where + "the hash header lies past the file end";
        }
        dbHashHeader hh;
        std::memcpy(&hh, image + headerPos, sizeof hh);
        const uint64_t pages = (uint64_t(hh.size) + 1) / dbHashBucketsPerPage;
        const uint64_t n = live.size();
        const uint64_t leastNodes = (n + dbTtreePageSize - 1) / dbTtreePageSize;
        if (kinds[kindHashHeader] != 1 || kinds[kindTtreeRoot] != 1 || kinds[kindPage] != pages ||
            kinds[kindHashItem] != n || kinds[kindTtreeNode] < leastNodes ||
            kinds[kindTtreeNode] > n) {
            return where + format("index objects: %u hash header(s), %u bucket page(s) (%llu for "
                                  "%u buckets), %u hash item(s), %u tree root(s), %u tree "
                                  "node(s), for %zu records",
                                  kinds[kindHashHeader], kinds[kindPage],
                                  (unsigned long long)pages, hh.size, kinds[kindHashItem],
                                  kinds[kindTtreeRoot], kinds[kindTtreeNode], live.size());
        }
    }
    if (binding != nullptr) {
        ids.records = std::move(found);
        *binding = std::move(ids);
    }
    return "";
}

std::string Workload::checkIndexes(dbDatabase& db) const {
    if (!model.indexed) return "";  // compare found no index object
    std::string problem;
    db.beginTransaction(dbDatabase::dbSharedLock);
    try {
        problem = checkIndexesLocked(db);
    } catch (const dbException& e) {
        problem = format("an index operation failed: class %d %s", e.getErrCode(),
                         e.getMsg() ? e.getMsg() : "");
    }
    db.endTransaction();
    return problem.empty() ? "" : format("state %u: ", committed) + problem;
}

std::string Workload::checkIndexesLocked(dbDatabase& db) const {
    const auto& live = model.live;
    RowSink sink;

    // The hash index: exactly the rows of each name.
    std::unordered_map<std::string, std::vector<oid_t>> byName;
    for (const Record& r : live) byName[nameOf(r.nameSeed)].push_back(r.oid);
    for (auto& [name, rows] : byName) {
        sink.rows.clear();
        dbIndexSearch s = nameSearch(db, sink, name.c_str());
        hashIndexFind(&db, model.hashId, s);
        std::sort(rows.begin(), rows.end());
        std::sort(sink.rows.begin(), sink.rows.end());
        if (sink.rows != rows) {
            return format("the hash index finds %zu row(s) for name \"%s\", %zu record(s) hold it",
                          sink.rows.size(), name.c_str(), rows.size());
        }
    }
    for (const char* absent : {"烏龍", "不存在的商品", "tea 綠茶", "綠茶 ", "Tea"}) {
        if (byName.count(absent) != 0) continue;
        sink.rows.clear();
        dbIndexSearch s = nameSearch(db, sink, absent);
        hashIndexFind(&db, model.hashId, s);
        if (!sink.rows.empty()) {
            return format("the hash index finds %zu row(s) for name \"%s\", which no record holds",
                          sink.rows.size(), absent);
        }
    }

    // The T-tree: sound, and walking exactly the live rows in code order.
    const dbTtreeCheckReport shape = tTreeCheck(&db, model.treeId, tpInt4, 4, nullptr, offCode);
    if (!shape.ok) {
        std::string text = "the T-tree fails its check:";
        for (size_t i = 0; i < shape.problems.size() && i < 5; i++) {
            text += " [" + shape.problems[i] + "]";
        }
        return text;
    }
    if (shape.items != live.size()) {
        return format("the T-tree holds %llu rows, %zu records live",
                      (unsigned long long)shape.items, live.size());
    }
    std::vector<std::pair<int32_t, oid_t>> byCode;
    std::unordered_map<oid_t, int32_t> codeOf;
    for (const Record& r : live) {
        byCode.emplace_back(r.code, r.oid);
        codeOf.emplace(r.oid, r.code);
    }
    std::sort(byCode.begin(), byCode.end());
    // A walk or search gave rows: `expected` (sorted by code) in code order, equal codes in any.
    auto sameRows = [&](const std::vector<oid_t>& got,
                        const std::vector<std::pair<int32_t, oid_t>>& expected,
                        const std::string& what) -> std::string {
        if (got.size() != expected.size()) {
            return format("%s gives %zu row(s) instead of %zu", what.c_str(), got.size(),
                          expected.size());
        }
        for (size_t i = 0; i < got.size(); i++) {
            auto it = codeOf.find(got[i]);
            if (it == codeOf.end()) {
                return format("%s gives row %u, which is not live", what.c_str(), got[i]);
            }
            if (it->second != expected[i].first) {
                return format("%s gives row %u (code %d) at place %zu, where code %d belongs",
                              what.c_str(), got[i], it->second, i, expected[i].first);
            }
        }
        std::vector<oid_t> a(got), b;
        for (const auto& e : expected) b.push_back(e.second);
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        if (a != b) return what + " gives a row twice and misses another";
        return "";
    };
    sink.rows.clear();
    tTreeTraverseForward(&db, model.treeId, &sink);
    if (std::string d = sameRows(sink.rows, byCode, "the T-tree walk"); !d.empty()) return d;

    // Searches: the codes of a few rows and the crowded codes, and the crowded range.
    std::vector<int32_t> codes = {0, -1, INT32_MIN, INT32_MAX, 7};
    for (size_t i = 0; i < live.size() && codes.size() < 13; i += live.size() / 8 + 1) {
        codes.push_back(live[i].code);
    }
    std::vector<std::pair<int32_t, int32_t>> ranges;
    for (int32_t c : codes) ranges.emplace_back(c, c);
    ranges.emplace_back(-15, 15);
    for (const auto& [low, high] : ranges) {
        std::vector<std::pair<int32_t, oid_t>> expected;
        for (const auto& e : byCode) {
            if (e.first >= low && e.first <= high) expected.push_back(e);
        }
        sink.rows.clear();
        dbIndexSearch s = codeSearch(db, sink, &low, &high);
        tTreeFind(&db, model.treeId, s);
        std::string what = format("the T-tree search %d..%d", low, high);
        if (std::string d = sameRows(sink.rows, expected, what); !d.empty()) return d;
    }

    // No index object beyond those the indexes hold (compare counted all other kinds).
    uint64_t nodes = 0;
    for (oid_t id = firstUserId; id < db.getWorkingIdCount(); id++) {
        nodes += (db.getPos(id) & liveRecordMask) == kindTtreeNode;
    }
    if (nodes != shape.nodes) {
        return format("the file holds %llu T-tree nodes, the tree %llu",
                      (unsigned long long)nodes, (unsigned long long)shape.nodes);
    }
    return "";
}

// ---------------------------------------------------------------------------------------------
// Kill points

void armKillPoint(uint64_t target) {
    killTarget = target;
    pointsSeen = 0;
    dbMappedFile::flushHook = &flushPoint;
    Workload::pointHook = &countPoint;
}

// ---------------------------------------------------------------------------------------------
// Processes

Child::Child(const std::function<int()>& body) {
    std::fflush(nullptr);
    childPid = fork();
    if (childPid < 0) {
        std::perror("fork");
        std::abort();
    }
    if (childPid == 0) {
        int rc = 2;
        try {
            rc = body();
        } catch (const dbException& e) {
            std::fprintf(stderr, "child: dbException class %d: %s\n", e.getErrCode(),
                         e.getMsg() ? e.getMsg() : "");
        } catch (const std::exception& e) {
            std::fprintf(stderr, "child: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "child: unknown exception\n");
        }
        std::fflush(nullptr);
        _exit(rc);
    }
}

Child::~Child() { kill9(); }

bool Child::wait(int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (running) {
        int st = 0;
        pid_t r = waitpid(childPid, &st, WNOHANG);
        if (r == childPid) {
            running = false;
            exitStatus = st;
            break;
        }
        if (r < 0 && errno != EINTR) {
            running = false;
            exitStatus = -1;
            break;
        }
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

void Child::kill9() {
    if (!running) return;
    kill(childPid, SIGKILL);
    int st = 0;
    while (waitpid(childPid, &st, 0) < 0 && errno == EINTR) {
    }
    running = false;
    exitStatus = st;
}

void Child::keepOnly(std::initializer_list<int> keep) {
    std::vector<int> fds(keep);
    std::sort(fds.begin(), fds.end());
    unsigned from = 3;
    for (int fd : fds) {
        if (fd < int(from)) continue;
        if (unsigned(fd) > from) close_range(from, unsigned(fd) - 1, 0);
        from = unsigned(fd) + 1;
    }
    close_range(from, ~0u, 0);
}

std::string Child::describeStatus() const {
    if (running) return "still running";
    if (WIFEXITED(exitStatus)) return format("exited with %d", WEXITSTATUS(exitStatus));
    if (WIFSIGNALED(exitStatus)) return format("ended by signal %d", WTERMSIG(exitStatus));
    return "ended";
}

ReportPipe::ReportPipe() {
    if (pipe2(fds, O_CLOEXEC) != 0) {
        std::perror("pipe2");
        std::abort();
    }
}

ReportPipe::~ReportPipe() {
    for (int fd : fds) {
        if (fd >= 0) close(fd);
    }
}

void ReportPipe::closeWriteEnd() {
    if (fds[1] >= 0) close(fds[1]);
    fds[1] = -1;
}

bool ReportPipe::poll(int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t before = values.size();
    while (true) {
        int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                           end - std::chrono::steady_clock::now())
                           .count());
        pollfd p = {fds[0], POLLIN, 0};
        int rc = ::poll(&p, 1, std::max(left, 0));
        if (rc < 0 && errno == EINTR) continue;
        if (rc <= 0) return true;
        char buf[4096];
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        partial.append(buf, size_t(n));
        size_t whole = partial.size() / 4 * 4;
        for (size_t i = 0; i < whole; i += 4) {
            uint32_t v;
            std::memcpy(&v, partial.data() + i, 4);
            values.push_back(v);
        }
        partial.erase(0, whole);
        // Once something has arrived, take only what is already there.
        if (values.size() > before) end = std::chrono::steady_clock::now();
    }
}

bool ReportPipe::drain(int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (poll(10)) {
        if (std::chrono::steady_clock::now() > end) return false;
    }
    return true;
}

int runWorkloadChild(const ChildPlan& plan) {
    Child::keepOnly({plan.reportFd});
    if (plan.killPoint != 0) armKillPoint(plan.killPoint);
    Workload work(plan.seed);
    work.advanceTo(plan.startState);
    auto db = makeDatabase();
    if (!db->open(plan.dbName.c_str(), plan.file.c_str())) {
        std::fprintf(stderr, "workload child: open failed\n");
        return 3;
    }
    const dbFileHeader* h = db->getHeader();
    std::string diff =
        work.bindTo(reinterpret_cast<const uint8_t*>(db->getBase()), h->fileSize, h->currentRoot);
    if (!diff.empty()) {
        std::fprintf(stderr, "workload child: the file it opened is not state %u: %s\n",
                     plan.startState, diff.c_str());
        return 4;
    }
    report(plan.reportFd, 0);
    while (plan.lastTransaction == 0 || work.lastRun() < plan.lastTransaction) {
        if (work.runNext(db.get())) {
            report(plan.reportFd, work.state());
            if (Workload::pointHook != nullptr) Workload::pointHook();
        }
    }
    if (plan.closeAtEnd) db->close();
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Checks

std::string checkRoot(const uint8_t* image, size_t size, int root) {
    dbCheckReport r = dbCheckImage(image, size, root);
    if (r.ok) return "";
    std::string text =
        format("root %d: %llu problem(s):", r.root, (unsigned long long)r.problemCount);
    for (size_t i = 0; i < r.problems.size() && i < 5; i++) text += " [" + r.problems[i] + "]";
    return text;
}

std::string checkCrashImage(uint8_t* image, size_t size, const Candidates& candidates,
                            int& matched) {
    matched = -1;
    dbFileHeader h{};
    if (size >= sizeof h) std::memcpy(&h, image, sizeof h);
    if (size < sizeof h || h.initialized == 0) {
        // A creation cut short: the next open lays the file out afresh, which is state 0.
        for (size_t i = 0; i < candidates.size(); i++) {
            if (candidates[i]->state() == 0) {
                matched = int(i);
                return "";
            }
        }
        return format("the file (%zu bytes) was never laid out, but commit %u was reported", size,
                      candidates.front()->state());
    }
    // The repair at open takes the file's real size; so does the check.
    auto* sizeWord = image + offsetof(dbFileHeader, fileSize);
    const uint32_t headerSize = h.fileSize;
    if (h.dirty != 0) putWord(sizeWord, 0, uint32_t(size));
    std::string problems = checkRoot(image, size, -1);
    std::string diffs;
    if (problems.empty()) {
        for (size_t i = 0; i < candidates.size(); i++) {
            std::string d = candidates[i]->compare(image, size, h.currentRoot);
            if (d.empty()) {
                matched = int(i);
                break;
            }
            diffs += (diffs.empty() ? "" : "; ") + d;
        }
    }
    putWord(sizeWord, 0, headerSize);
    if (!problems.empty()) return "committed " + problems;
    if (matched < 0) return "the committed state is none of the expected ones: " + diffs;
    return "";
}

namespace {
// In the verifying child: the state of the open database equals `work`, both of its roots
// pass the check, and its indexes agree with its records.
std::string checkOpenDatabase(dbDatabase& db, Workload& work) {
    const dbFileHeader* h = db.getHeader();
    const auto* base = reinterpret_cast<const uint8_t*>(db.getBase());
    size_t size = h->fileSize;
    if (size != db.getFile().getSize()) {
        return format("the header says %zu bytes, the mapping has %zu", size,
                      db.getFile().getSize());
    }
    std::string d = work.bindTo(base, size, h->currentRoot);
    if (!d.empty()) return d;
    d = checkRoot(base, size, h->currentRoot);
    if (!d.empty()) return "committed " + d;
    d = checkRoot(base, size, 1 - h->currentRoot);
    if (!d.empty()) return "working " + d;
    d = work.checkIndexes(db);
    if (!d.empty()) return "indexes: " + d;
    return "";
}
}  // namespace

namespace {
bool readAll(int fd, void* data, size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        ssize_t n = read(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

struct OpenRequest {
    uint32_t state;
    uint32_t thenCommit;
    uint32_t fileLength;
    uint32_t nameLength;
};

// One request in the server: "" or the problem.
std::string serveOpen(const std::string& file, const std::string& dbName, Workload& model,
                      bool thenCommit) {
    auto db = makeDatabase();
    if (!db->open(dbName.c_str(), file.c_str())) return "the file does not open";
    Workload work(model);
    std::string problem = checkOpenDatabase(*db, work);
    if (!problem.empty()) return "after open: " + problem;
    if (thenCommit) {
        try {
            while (!work.runNext(db.get())) {
            }
        } catch (const dbException& e) {
            return format("the next commit after open failed: class %d", e.getErrCode());
        }
        problem = checkOpenDatabase(*db, work);
        if (!problem.empty()) return "after the next commit: " + problem;
    }
    // Dropped without close: the repair and the commit stay as they are in the file.
    return "";
}

int runOpenServer(uint64_t seed, int requests, int answers) {
    // The models of recently asked states; another state is replayed from the nearest below.
    std::map<uint32_t, Workload> models;
    models.emplace(0, Workload(seed));
    auto modelOf = [&](uint32_t state) -> Workload& {
        auto it = models.upper_bound(state);
        --it;
        if (it->first == state) return it->second;
        Workload model(it->second);
        model.advanceTo(state);
        if (models.size() >= 8) models.erase(std::next(models.begin()));
        return models.emplace(state, std::move(model)).first->second;
    };
    OpenRequest rq;
    while (readAll(requests, &rq, sizeof rq)) {
        std::string file(rq.fileLength, '\0'), name(rq.nameLength, '\0');
        if (!readAll(requests, file.data(), file.size()) ||
            !readAll(requests, name.data(), name.size())) {
            break;
        }
        std::string problem;
        try {
            problem = serveOpen(file, name, modelOf(rq.state), rq.thenCommit != 0);
        } catch (const dbException& e) {
            problem = format("dbException class %d", e.getErrCode());
        } catch (const std::exception& e) {
            problem = e.what();
        }
        uint32_t length = uint32_t(problem.size());
        writeAll(answers, &length, sizeof length);
        writeAll(answers, problem.data(), problem.size());
    }
    return 0;
}
}  // namespace

OpenServer::OpenServer(uint64_t seed_) : seed(seed_) { launch(); }

OpenServer::~OpenServer() { stop(); }

void OpenServer::launch() {
    int down[2], up[2];
    if (pipe2(down, O_CLOEXEC) != 0 || pipe2(up, O_CLOEXEC) != 0) {
        std::perror("pipe2");
        std::abort();
    }
    child = std::make_unique<Child>([&]() -> int {
        Child::keepOnly({down[0], up[1]});
        return runOpenServer(seed, down[0], up[1]);
    });
    close(down[0]);
    close(up[1]);
    requestFd = down[1];
    answerFd = up[0];
    pending = false;
}

void OpenServer::stop() {
    if (requestFd >= 0) close(requestFd);  // the server ends at the end of its requests
    requestFd = -1;
    if (child && !child->wait(stepDeadlineMs())) child->kill9();
    child.reset();
    if (answerFd >= 0) close(answerFd);
    answerFd = -1;
}

void OpenServer::start(const std::string& file, const std::string& dbName, uint32_t state,
                       bool thenCommit) {
    OpenRequest rq{state, thenCommit ? 1u : 0u, uint32_t(file.size()), uint32_t(dbName.size())};
    std::string message(reinterpret_cast<const char*>(&rq), sizeof rq);
    message += file;
    message += dbName;
    writeAll(requestFd, message.data(), message.size());
    pending = true;
}

std::string OpenServer::result(int deadlineMs) {
    if (!pending) return "";
    pending = false;
    pollfd p = {answerFd, POLLIN, 0};
    int rc;
    while ((rc = ::poll(&p, 1, deadlineMs)) < 0 && errno == EINTR) {
    }
    uint32_t length = 0;
    std::string problem;
    if (rc <= 0) {
        problem = format("opening and checking did not finish within %d ms", deadlineMs);
    } else if (!readAll(answerFd, &length, sizeof length)) {
        child->wait(stepDeadlineMs());
        problem = "the opening process " + child->describeStatus();
    } else {
        problem.resize(length);
        if (!readAll(answerFd, problem.data(), length)) problem = "the answer was cut short";
        return problem;
    }
    // The server hangs or died: start a new one for the next requests.
    if (child) child->kill9();
    stop();
    launch();
    return problem;
}

// ---------------------------------------------------------------------------------------------
// Files

TempFolder::TempFolder() {
    char pattern[] = "/tmp/korvel-crash-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    folder = std::filesystem::canonical(pattern).string();
}

TempFolder::~TempFolder() {
    for (const std::string& name : names) {
        std::string prefix = dbSharedObjects::objectPrefix(folder, name);
        shm_unlink((prefix + ".dm").c_str());
        shm_unlink((prefix + ".in").c_str());
    }
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

std::string TempFolder::dbName(const std::string& stem) {
    static std::atomic<int> counter{0};
    std::string name = stem + "_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
    names.push_back(name);
    return name;
}

ImageBuffer::~ImageBuffer() {
    if (base != nullptr) munmap(base, capacity);
}

void ImageBuffer::resize(size_t size) {
    if (size > capacity) {
        size_t newCapacity = std::max<size_t>(size, capacity * 2);
        newCapacity = (newCapacity + pageSize - 1) / pageSize * pageSize;
        void* p =
            mmap(nullptr, newCapacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED || madvise(p, newCapacity, MADV_DONTFORK) != 0) {
            std::perror("ImageBuffer");
            std::abort();
        }
        if (base != nullptr) {
            std::memcpy(p, base, used);
            munmap(base, capacity);
        }
        base = static_cast<uint8_t*>(p);
        capacity = newCapacity;
    }
    used = size;
}

bool readFile(const std::string& path, ImageBuffer& into) {
    into.resize(0);
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT;
    struct stat st;
    bool ok = fstat(fd, &st) == 0;
    if (ok) {
        into.resize(size_t(st.st_size));
        size_t at = 0;
        while (at < into.size()) {
            ssize_t n = pread(fd, into.data() + at, into.size() - at, off_t(at));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            at += size_t(n);
        }
        into.resize(at);
    }
    close(fd);
    return ok;
}

std::vector<uint8_t> readFile(const std::string& path) {
    ImageBuffer buffer;
    readFile(path, buffer);
    return std::vector<uint8_t>(buffer.data(), buffer.data() + buffer.size());
}

bool writeFile(const std::string& path, const uint8_t* data, size_t size) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    bool ok = ftruncate(fd, off_t(size)) == 0;
    // Only the pages that differ are written, so that a later flush of the file has no more to
    // write than the process that opens it changed.
    uint8_t held[65536];
    for (size_t at = 0; ok && at < size; at += sizeof held) {
        size_t n = std::min(sizeof held, size - at);
        ssize_t got;
        while ((got = pread(fd, held, n, off_t(at))) < 0 && errno == EINTR) {
        }
        for (size_t page = 0; ok && page < n; page += pageSize) {
            size_t len = std::min<size_t>(pageSize, n - page);
            if (got >= ssize_t(page + len) &&
                std::memcmp(held + page, data + at + page, len) == 0) {
                continue;
            }
            ok = pwrite(fd, data + at + page, len, off_t(at + page)) == ssize_t(len);
        }
    }
    return close(fd) == 0 && ok;
}

bool copyFile(const std::string& from, const std::string& to) {
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        // A file the crash left missing: so is its copy.
        if (errno != ENOENT) return false;
        return unlink(to.c_str()) == 0 || errno == ENOENT;
    }
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    struct stat st;
    bool ok = out >= 0 && fstat(in, &st) == 0;
    for (off_t left = ok ? st.st_size : 0; ok && left > 0;) {
        ssize_t n = copy_file_range(in, nullptr, out, nullptr, size_t(left), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            ok = false;
        else
            left -= n;
    }
    close(in);
    if (out >= 0 && close(out) != 0) ok = false;
    return ok;
}

int stepDeadlineMs() { return sanitized ? 60000 : 20000; }

}  // namespace crashHarness
