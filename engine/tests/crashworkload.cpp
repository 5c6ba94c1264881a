// The crash harness's workload: its two tables, the writes it makes through the typed layer,
// its model, the comparison of a database image with the model and the checks of the indexes
// and references of an open database (see crashharness.h).
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <unordered_map>

#include "crashharness.h"
#include "fileformat.h"
#include "hashtab.h"
#include "indexsearch.h"
#include "ttree.h"
#include "typedcursor.h"

using namespace dbFormat;

namespace crashHarness {

namespace {

// compareState recognises the stored table descriptions by these two names and rejects a
// description of any other name.
constexpr const char* lineTableName = "CrashLine";
constexpr const char* orderTableName = "CrashOrder";

// A line with at least this many payload bytes counts as large; the workload keeps at most
// ten, which grow the file to several megabytes.
constexpr uint32_t largeBodySize = 16384;

// The texts the workload puts into the rows it writes, as a window keeps them: valid past the
// insert or update that stores them, and reused by the next write.
zenkaBuffer& texts() {
    // One static pool for every write: insertLine and updateLine reset it before adding a name, so
    // a stored name stays valid only until the next write resets it.
    static zenkaBuffer pool;
    return pool;
}

// ---------------------------------------------------------------------------------------------
// Values

// splitmix64: a well-mixed 64-bit value of x.
uint64_t mix64(uint64_t x) {
    // The same steps as nextRandom, but on a copy of x: mix64(s) equals what nextRandom returns
    // for a state s, and the same x always gives the same value.
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Draws one value below 100: percent 0 never hits, 100 always does, and 15 hits about 15 times in
// a hundred.
bool chance(uint64_t& state, uint32_t percent) { return below(state, 100) < percent; }

int64_t stripeOf(uint32_t key, uint32_t version) {
    // Derived from key and version alone, so compareState can recompute it and catch a row whose
    // version field and stripe disagree.
    return int64_t(mix64((uint64_t(key) << 32) ^ version ^ 0x5157A1E5ull));
}

// The payload of a line, n bytes drawn from its key and body seed: written to out, or, with
// out null, compared with stored. Returns the first differing offset, or n.
uint32_t payload(signed char* out, const signed char* stored, uint32_t key, uint32_t bodySeed,
                 uint32_t n) {
    // The state joins bodySeed in the high half with key in the low half, so a new body seed gives
    // a new payload. Chunks of 4096 bytes use whole 8-byte draws, so the first n bytes of a longer
    // payload equal the payload of n: n = 4100 takes 512 draws for the first chunk and one draw,
    // cut to 4 bytes, for the second.
    uint64_t state = mix64((uint64_t(bodySeed) << 32) | key);
    signed char chunk[4096];
    for (uint32_t at = 0; at < n;) {
        const uint32_t k = std::min<uint32_t>(sizeof chunk, n - at);
        for (uint32_t i = 0; i < k; i += 8) {
            uint64_t v = nextRandom(state);
            std::memcpy(chunk + i, &v, std::min<uint32_t>(8, k - i));
        }
        if (out != nullptr) {
            std::memcpy(out + at, chunk, k);
        } else if (std::memcmp(stored + at, chunk, k) != 0) {
            for (uint32_t i = 0; i < k; i++) {
                if (stored[at + i] != chunk[i]) return at + i;
            }
        }
        at += k;
    }
    return n;
}

// A buffer for the payload of the line being written: the row's array borrows it, and the
// insert or update copies it into the file.
signed char* payloadBuffer(uint32_t key, uint32_t bodySeed, uint32_t n) {
    // Grows and never shrinks; the pointer stays good only until a later call grows the vector, so
    // the row must be written before the next payloadBuffer call.
    static std::vector<signed char> buffer;
    if (buffer.size() < n) buffer.resize(n);
    payload(buffer.data(), nullptr, key, bodySeed, n);
    return buffer.data();
}

// Index keys as the workload draws them: many rows share a few values (one code and one name
// are held by about one row in twenty, so equal codes fill several T-tree nodes), extreme codes
// and the empty name occur, the rest is spread wide.
int32_t drawCode(uint64_t& rng) {
    // Of 100 draws, 0..4 give code 0, 5..6 one of four extremes, 7..26 a code in -15..15
    // (below(31) - 15), and the rest any 32-bit value.
    uint32_t r = below(rng, 100);
    if (r < 5) return 0;
    if (r < 7) {
        static const int32_t extremes[] = {INT32_MIN, INT32_MAX, -1, INT32_MIN + 1};
        return extremes[below(rng, 4)];
    }
    if (r < 27) return int32_t(below(rng, 31)) - 15;
    return int32_t(uint32_t(nextRandom(rng)));
}

// Seed 0 for 5 draws in 100, seed 1 (the empty name) for 2, seeds 2..21 for 20, and 22..100021 for
// the rest.
uint32_t drawNameSeed(uint64_t& rng) {
    uint32_t r = below(rng, 100);
    if (r < 5) return 0;
    if (r < 7) return 1;  // the empty name
    if (r < 27) return 2 + below(rng, 20);
    return 22 + below(rng, 100000);
}

// Removes key from a list of keys the model keeps; the model holds it there by construction.
void eraseKey(std::vector<uint32_t>& list, uint32_t key) {
    // Erases in place and keeps the order of the remaining keys, since an order's key list is
    // compared with the stored array position by position.
    auto it = std::find(list.begin(), list.end(), key);
    if (it == list.end()) throw std::logic_error(format("the model lost key %u", key));
    list.erase(it);
}

// ---------------------------------------------------------------------------------------------
// Bounded reads of one root of an image (arbitrary bytes are safe input).

struct ImageView {
    const uint8_t* image;
    uint64_t limit;  // readable bytes
    // Where this root's object index starts; the entry of an id is the 4-byte word at indexOffset
    // + 4 * id.
    uint64_t indexOffset;
    // Number of ids the index holds; entry treats ids at or past it as free.
    uint32_t used;

    // No bounds check of its own: callers keep pos + 4 within limit.
    uint32_t word(uint64_t pos) const {
        uint32_t v;
        std::memcpy(&v, image + pos, 4);
        return v;
    }
    uint32_t entry(oid_t id) const {
        return id < used ? word(indexOffset + uint64_t(id) * 4) : freeIdMark;
    }
    // A live record of at least `least` bytes, all of it inside the image.
    bool record(oid_t id, uint64_t& pos, uint32_t& size, uint32_t least = 12) const {
        // Id 0, a zero entry, or an entry with any liveRecordMask bit set is no plain record. The
        // first 12 bytes hold the size at 0, next at 4 and prev at 8, as rowList reads them, so
        // they must fit before the size is read.
        const uint32_t e = entry(id);
        if (id == 0 || e == 0 || (e & liveRecordMask) != 0) return false;
        pos = e;
        if (pos + 12 > limit) return false;
        size = word(pos);
        return size >= least && pos + size <= limit;
    }
};

// The rows on a table's list, in list order, or the problem.
std::string rowList(const ImageView& v, oid_t tableId, const char* what, std::vector<oid_t>& rows) {
    // Walks from firstRow along the next links exactly nRows times, checking each row's prev
    // against the row before; an empty result means the list is sound.
    rows.clear();
    uint64_t pos;
    uint32_t size;
    if (!v.record(tableId, pos, size, sizeof(dbStoredTable))) {
        return format("%s (%u) is no table description", what, tableId);
    }
    dbStoredTable t;
    std::memcpy(&t, v.image + pos, sizeof t);
    // Keeping nRows below the index size bounds the walk, even when the next links loop back.
    if (t.nRows >= v.used) return format("%s claims %u rows", what, t.nRows);
    oid_t prev = 0;
    for (oid_t id = t.firstRow; rows.size() < t.nRows;) {
        uint64_t rowPos;
        uint32_t rowSize;
        if (!v.record(id, rowPos, rowSize)) {
            return format("%s: row %zu of %u (%u) is no live record", what, rows.size() + 1,
                          t.nRows, id);
        }
        if (v.word(rowPos + 8) != prev) {
            return format("%s: row %u has prev %u, expected %u", what, id, v.word(rowPos + 8),
                          prev);
        }
        rows.push_back(id);
        prev = id;
        id = v.word(rowPos + 4);
    }
    // An empty table needs firstRow and lastRow 0; otherwise lastRow must be the last row walked.
    if (t.lastRow != prev || (t.nRows == 0 && t.firstRow != 0)) {
        return format("%s: its %u rows end at %u, but lastRow is %u", what, t.nRows, prev,
                      t.lastRow);
    }
    return "";
}

// A zero-terminated text of a span relative to base inside a record.
bool textIn(const uint8_t* rec, uint32_t recSize, uint64_t base, const dbVarying& span,
            std::string& out) {
    // span.size counts the terminating zero, so size 0 is refused; checking at first and then
    // comparing span.size with recSize - at avoids overflow. With recSize 100, base 40, offs 50
    // and size 10 the text is bytes 90..98 and byte 99 must be zero.
    const uint64_t at = base + span.offs;
    if (span.size == 0 || at > recSize || span.size > recSize - at || rec[at + span.size - 1] != 0) {
        return false;
    }
    out.assign(reinterpret_cast<const char*>(rec + at), span.size - 1);
    return true;
}

// What the comparison reads of a stored table description: its name and, per field name, the
// ids of the field's hash index and T-tree (0: none).
struct Description {
    std::string name;
    std::vector<std::pair<std::string, std::pair<oid_t, oid_t>>> indexes;

    // The first field of that name wins; {0, 0} when no field has it.
    std::pair<oid_t, oid_t> indexesOf(const std::string& field) const {
        for (const auto& [name, ids] : indexes) {
            if (name == field) return ids;
        }
        return {0, 0};
    }
};

// Reads the table's name and its field array of dbStoredField entries at fields.offs; each field's
// name span is relative to its own entry, not to the record start.
bool readDescription(const ImageView& v, oid_t id, Description& d) {
    uint64_t pos;
    uint32_t size;
    if (!v.record(id, pos, size, sizeof(dbStoredTable))) return false;
    const uint8_t* rec = v.image + pos;
    dbStoredTable t;
    std::memcpy(&t, rec, sizeof t);
    if (!textIn(rec, size, 0, t.name, d.name)) return false;
    // The sum is taken in 64 bits, so a huge field count cannot wrap around below the record size.
    if (uint64_t(t.fields.offs) + uint64_t(t.fields.size) * sizeof(dbStoredField) > size) {
        return false;
    }
    for (uint32_t i = 0; i < t.fields.size; i++) {
        const uint64_t base = t.fields.offs + uint64_t(i) * sizeof(dbStoredField);
        dbStoredField e;
        std::memcpy(&e, rec + base, sizeof e);
        std::string name;
        if (!textIn(rec, size, base, e.name, name)) return false;
        d.indexes.push_back({name, {e.hashTable, e.tTree}});
    }
    return true;
}

std::string keyList(const std::vector<uint32_t>& keys) {
    std::string text;
    // At most eight keys, then an ellipsis, to keep a message short.
    for (size_t i = 0; i < keys.size() && i < 8; i++) text += (i ? " " : "") + std::to_string(keys[i]);
    if (keys.size() > 8) text += " ...";
    return text;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

std::string nameOf(uint32_t nameSeed) {
    // Traditional Chinese, as the shop names its goods; byte order is not character order.
    static const char* const words[16] = {
        "烏龍茶", "綠茶", "咖啡", "牛奶", "麵包", "蛋糕", "餅乾", "醬油",
        "白米",   "雞蛋", "豆腐", "香蕉", "蘋果", "啤酒", "礦泉水", "紅茶",
    };
    // Otherwise seed % 16 picks a word and rest = seed / 16 picks, by rest % 4, the plain word,
    // two words, a prefix or a weight suffix, with rest / 64 appended once rest reaches 64.
    // Distinct seeds can share a name: 32 and 96 (rest 2 and 6) both give "Tea " and word 0, which
    // is why the checks group lines by the text.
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

// ---------------------------------------------------------------------------------------------
// The tables

dbFieldDescriptor* Line::describeFields(size_t) {
    // code gets a T-tree (dbIndexed), name a hash index (dbHashed), and order is the inverse of
    // Order::lines; compareState accepts exactly these two indexes.
    return dbFieldRing({DB_FIELD(Line, key), DB_FIELD(Line, version), DB_FIELD(Line, bodySeed),
                        DB_FIELD(Line, stripe), DB_FIELD(Line, code, dbIndexed),
                        DB_FIELD(Line, name, dbHashed), DB_FIELD(Line, order, 0, "lines"),
                        DB_FIELD(Line, body)});
}

dbFieldDescriptor* Order::describeFields(size_t) {
    // lines is the owning side (dbOwner) with inverse order; the model treats each line taken out
    // of the array as removed.
    return dbFieldRing({DB_FIELD(Order, key), DB_FIELD(Order, version), DB_FIELD(Order, stripe),
                        DB_FIELD(Order, lines, dbOwner, "order")});
}

// Runs in the initializer of lineTable, before either descriptor is built, so a second Tables
// throws before registering anything.
const char* Tables::claim() {
    if (active) throw std::logic_error("the crash workload's tables exist already");
    active = true;
    return lineTableName;
}

Tables::Tables()
    : lineTable(claim(), [] { return Line::describeFields(); }),
      orderTable(orderTableName, [] { return Order::describeFields(); }) {}

// Cleared, so another Tables can be made once this one is gone.
Tables::~Tables() { active = false; }

// Walks the circular field ring once from columns and throws when no field has that name; the
// do-while needs the table to have at least one column.
const dbFieldDescriptor* Tables::column(const dbTableDescriptor* table, const char* name) {
    const dbFieldDescriptor* f = table->columns;
    do {
        if (std::strcmp(f->name, name) == 0) return f;
        f = f->next;
    } while (f != table->columns);
    throw std::logic_error(format("table %s has no field %s", table->name, name));
}

// Called at each workload point while a database is written; null means no hook.
void (*Workload::pointHook)() = nullptr;

// ---------------------------------------------------------------------------------------------
// The workload

Workload::Workload(uint64_t seed) : seedValue(seed) {}

// The first transactions are fixed, so that a short run meets every kind of commit: inserts,
// changes, a rollback, the file grown from 1 to 4 MB by large lines, an object index that
// doubles in a transaction that rolls back and then in one that commits, orders that adopt,
// lose and give up lines and orders removed with their lines, mass removal, and key changes
// that move rows within both indexes. After them the seed decides.
Workload::Plan Workload::plan(uint32_t n, uint64_t& rng) const {
    // Transactions are numbered from 1; each entry gives the kind, the operation count and whether
    // it commits, so transactions 3 and 5 roll back.
    static const Plan script[] = {
        {Kind::mixed, 40, true}, {Kind::mixed, 10, true},   {Kind::mixed, 10, false},
        {Kind::grow, 10, true},  {Kind::bulk, 1100, false}, {Kind::bulk, 1100, true},
        {Kind::orders, 12, true}, {Kind::shrink, 400, true}, {Kind::rekey, 12, true},
    };
    if (n <= std::size(script)) return script[n - 1];
    // Past the script, 15 in 100 roll back, and the kinds are tried in the order below, so each
    // percentage applies only when the ones before it missed.
    bool commit = !chance(rng, 15);
    size_t live = model.lines.size();
    // Above 2400 lines a shrink takes out a third of them; a bulk insert, further down, only runs
    // below 2200.
    if (live > 2400 && chance(rng, 30)) return {Kind::shrink, uint32_t(live / 3), commit};
    if (chance(rng, 6)) return {Kind::grow, 1 + below(rng, 3), commit};
    if (chance(rng, 4)) return {Kind::rekey, 1 + below(rng, 60), commit};
    if (chance(rng, 4)) return {Kind::orders, 1 + below(rng, 12), commit};
    if (live < 2200 && chance(rng, 2)) return {Kind::bulk, 200 + below(rng, 600), commit};
    return {Kind::mixed, 1 + below(rng, 12), commit};
}

uint32_t Workload::pickSize(uint64_t& rng, bool large) const {
    // Large payloads span 40000..299999 bytes and small ones 40..499, on either side of
    // largeBodySize, so the class a size was drawn from alone decides whether it counts in
    // largeCount.
    return large ? 40000 + below(rng, 260000) : 40 + below(rng, 460);
}

ptrdiff_t Workload::Model::findLine(uint32_t key) const {
    const uint32_t i = key < at.size() ? at[key] : UINT32_MAX;
    // Lines and orders take keys from the one nextKey, so at maps a key to an index in whichever
    // vector holds it and the key check tells them apart: if key 7 is an order at index 2,
    // findLine(7) reads lines[2], whose key is not 7, and gives -1.
    return i < lines.size() && lines[i].key == key ? ptrdiff_t(i) : -1;
}

ptrdiff_t Workload::Model::findOrder(uint32_t key) const {
    const uint32_t j = key < at.size() ? at[key] : UINT32_MAX;
    return j < orders.size() && orders[j].key == key ? ptrdiff_t(j) : -1;
}

size_t Workload::Model::line(uint32_t key) const {
    const ptrdiff_t i = findLine(key);
    if (i < 0) throw std::logic_error(format("the model has no line %u", key));
    return size_t(i);
}

size_t Workload::Model::order(uint32_t key) const {
    const ptrdiff_t j = findOrder(key);
    if (j < 0) throw std::logic_error(format("the model has no order %u", key));
    return size_t(j);
}

void Workload::Model::place(uint32_t key, size_t index) {
    // Grows to at least key + 1 or twice the size, filling with UINT32_MAX, which findLine and
    // findOrder read as absent.
    if (at.size() <= key) at.resize(std::max<size_t>(key + 1, 2 * at.size()), UINT32_MAX);
    at[key] = uint32_t(index);
}

oid_t Workload::orderOid(uint32_t orderKey) const {
    // Order key 0 means no order and gives the null id.
    return orderKey == 0 ? 0 : model.orders[model.order(orderKey)].oid;
}

void Workload::forgetLine(size_t i) {
    // Removes by swapping with the last line, whose at entry is then updated. The removed key's at
    // entry is left in place, but the key check in findLine rejects it from then on.
    const LineState r = model.lines[i];
    if (r.bodySize >= largeBodySize) model.largeCount--;
    if (r.orderKey != 0) eraseKey(model.orders[model.order(r.orderKey)].lines, r.key);
    if (i + 1 != model.lines.size()) {
        model.lines[i] = model.lines.back();
        model.place(model.lines[i].key, i);
    }
    model.lines.pop_back();
}

void Workload::insertLine(dbDatabase* db, uint32_t bodySize, int32_t code, uint32_t nameSeed,
                          uint32_t orderKey) {
    // A new line starts at version 1 with body seed 1; its oid stays 0 when no database is given,
    // and bindTo later fills it in from an image.
    LineState r{model.nextKey++, bodySize, 1, 1, code, nameSeed, orderKey, 0};
    if (db != nullptr) {
        texts().reset();
        Line row{};
        row.key = int32_t(r.key);
        row.version = int32_t(r.version);
        row.bodySeed = int32_t(r.bodySeed);
        row.stripe = stripeOf(r.key, r.version);
        row.code = code;
        row.name = texts().add(nameOf(nameSeed));
        row.order = orderOid(orderKey);
        row.body.assign(payloadBuffer(r.key, r.bodySeed, bodySize), bodySize, false);
        r.oid = insert(row).objectId();
    }
    // The model changes only after the insert has returned, so a throw from the database leaves it
    // as it was.
    if (bodySize >= largeBodySize) model.largeCount++;
    model.place(r.key, model.lines.size());
    model.lines.push_back(r);
    // The insert appends the line to its order's array (the inverse reference).
    if (orderKey != 0) model.orders[model.order(orderKey)].lines.push_back(r.key);
}

void Workload::updateLine(dbDatabase* db, size_t i, const LineChange& change) {
    LineState& r = model.lines[i];
    // Every update bumps the version; a new payload takes the new version as its seed, so it never
    // repeats a payload the line had before.
    r.version++;
    if (change.body) r.bodySeed = r.version;
    if (db != nullptr) {
        // Fetched, changed and written back: what is not changed (the payload, the keys) comes
        // from the stored record, so it must have survived every copy of the record.
        texts().reset();
        dbCursor<Line> cursor(dbAnyCursor::dbCursorForUpdate);
        Line* row = cursor.at(dbReference<Line>(r.oid));
        row->version = int32_t(r.version);
        row->stripe = stripeOf(r.key, r.version);
        if (change.name) row->name = texts().add(nameOf(change.newNameSeed));
        if (change.code) row->code = change.newCode;
        // The reference is written whenever change.order is set, even to the same order; the model
        // changes only on a real move.
        if (change.order) row->order = orderOid(change.newOrderKey);
        if (change.body) {
            row->bodySeed = int32_t(r.bodySeed);
            row->body.assign(payloadBuffer(r.key, r.bodySeed, change.newBodySize),
                             change.newBodySize, false);
        }
        cursor.update();
    }
    if (change.code) r.code = change.newCode;
    if (change.name) r.nameSeed = change.newNameSeed;
    if (change.body) {
        if (r.bodySize >= largeBodySize) model.largeCount--;
        if (change.newBodySize >= largeBodySize) model.largeCount++;
        r.bodySize = change.newBodySize;
    }
    if (change.order && change.newOrderKey != r.orderKey) {
        // Out of the old order's array, appended to the new one's.
        if (r.orderKey != 0) eraseKey(model.orders[model.order(r.orderKey)].lines, r.key);
        if (change.newOrderKey != 0) {
            model.orders[model.order(change.newOrderKey)].lines.push_back(r.key);
        }
        r.orderKey = change.newOrderKey;
    }
}

void Workload::removeLine(dbDatabase* db, size_t i) {
    // The removal takes the line out of its order's array.
    if (db != nullptr) {
        dbCursor<Line> cursor(dbAnyCursor::dbCursorForUpdate);
        // Removing the line also updates its order's inverse array, which forgetLine mirrors in
        // the model.
        cursor.at(dbReference<Line>(model.lines[i].oid));
        cursor.remove();
    }
    forgetLine(i);
}

void Workload::insertOrder(dbDatabase* db, const std::vector<uint32_t>& adopted) {
    // Orders take their keys from nextKey too, so a line key and an order key never coincide.
    OrderState o{model.nextKey++, 1, adopted, 0};
    if (db != nullptr) {
        Order row{};
        row.key = int32_t(o.key);
        row.version = int32_t(o.version);
        row.stripe = stripeOf(o.key, o.version);
        for (uint32_t key : adopted) {
            // The array holds the adopted lines in the order given, the same order the model
            // keeps.
            row.lines.append(dbReference<Line>(model.lines[model.line(key)].oid));
        }
        o.oid = insert(row).objectId();
    }
    // The insert points the adopted lines (of no order before) back to the new one.
    for (uint32_t key : adopted) model.lines[model.line(key)].orderKey = o.key;
    model.place(o.key, model.orders.size());
    model.orders.push_back(std::move(o));
}

void Workload::updateOrder(dbDatabase* db, size_t j, int dropAt) {
    OrderState& o = model.orders[j];
    o.version++;
    // dropAt -1 keeps every line; the dropped key is read before the model changes.
    const uint32_t dropped = dropAt >= 0 ? o.lines[size_t(dropAt)] : 0;
    if (db != nullptr) {
        dbCursor<Order> cursor(dbAnyCursor::dbCursorForUpdate);
        Order* row = cursor.at(dbReference<Order>(o.oid));
        row->version = int32_t(o.version);
        row->stripe = stripeOf(o.key, o.version);
        if (dropAt >= 0) {
            const oid_t line = model.lines[model.line(dropped)].oid;
            // Checks that the stored array holds the model's line at that position before removing
            // it.
            if (size_t(dropAt) >= row->lines.length() ||
                row->lines[size_t(dropAt)].objectId() != line) {
                throw std::logic_error(format("order %u does not hold line %u at %d as the model "
                                              "has it",
                                              o.key, dropped, dropAt));
            }
            row->lines.remove(size_t(dropAt));
        }
        cursor.update();
    }
    // The order owns its lines: the one it lets go of is removed with the update.
    if (dropAt >= 0) forgetLine(model.line(dropped));
}

void Workload::removeOrder(dbDatabase* db, size_t j) {
    // The order's lines are removed with it.
    if (db != nullptr) {
        dbCursor<Order> cursor(dbAnyCursor::dbCursorForUpdate);
        cursor.at(dbReference<Order>(model.orders[j].oid));
        cursor.remove();
    }
    // The key list is moved out and each line's orderKey cleared before forgetLine, so forgetLine
    // does not try to erase the key from a list that is being walked.
    const std::vector<uint32_t> lines = std::move(model.orders[j].lines);
    for (uint32_t key : lines) {
        const size_t i = model.line(key);
        model.lines[i].orderKey = 0;
        forgetLine(i);
    }
    // The last order moves into slot j and its at entry follows, as forgetLine does for lines.
    if (j + 1 != model.orders.size()) {
        model.orders[j] = std::move(model.orders.back());
        model.place(model.orders[j].key, j);
    }
    model.orders.pop_back();
}

bool Workload::runNext(dbDatabase* db) {
    // The typed layer writes to the database its tables are bound to, not to db.
    if (db != nullptr &&
        (!Tables::exist() || Tables::lines()->database != db || Tables::orders()->database != db)) {
        throw std::logic_error("the workload's tables are not bound to the database it runs on");
    }
    // Transactions are numbered from 1; ran counts those that finished.
    const uint32_t n = ran + 1;
    // The generator depends only on the seed and n, so a run without a database (advanceTo,
    // nextCommit) draws the same values for the same n as the run that wrote, as long as its model
    // matches.
    uint64_t rng = mix64(seedValue ^ (uint64_t(n) * 0xD1B54A32D192ED03ull));
    const Plan p = plan(n, rng);
    Model saved;
    // A copy is taken only when it may be restored: for a rollback, or when database calls can
    // throw.
    if (!p.commit || db != nullptr) saved = model;
    auto point = [&] {
        // Points are passed only while a database is written.
        if (db != nullptr && pointHook != nullptr) pointHook();
    };
    // Both need a non-empty vector; every caller below checks the size first or is reached only
    // when it is non-empty.
    auto randomLine = [&] { return size_t(below(rng, uint32_t(model.lines.size()))); };
    auto randomOrder = [&] { return size_t(below(rng, uint32_t(model.orders.size()))); };
    // A new code, a new name or both.
    auto keyChange = [&] {
        LineChange change;
        // which 0 changes the code, 1 the name and 2 both; both new values are drawn each time, so
        // the number of draws does not depend on which.
        uint32_t which = below(rng, 3);
        change.code = which != 1;
        change.name = which != 0;
        change.newCode = drawCode(rng);
        change.newNameSeed = drawNameSeed(rng);
        return change;
    };
    // Another order for a line, or none.
    auto parentChange = [&] {
        LineChange change;
        change.order = true;
        // With no orders, or in 20 cases of 100, the line leaves its order; the order drawn may be
        // the one the line is already in.
        if (!model.orders.empty() && !chance(rng, 20)) {
            change.newOrderKey = model.orders[randomOrder()].key;
        }
        return change;
    };
    // The order of a new line: none for about half of them, else one of the orders (a new one
    // while there are fewer than one per 40 lines).
    auto parentOfNew = [&]() -> uint32_t {
        if (chance(rng, 50)) return 0;
        // Keeps more orders than one per 40 lines: with 80 lines and 2 orders, 3 are wanted, so an
        // empty order is inserted first.
        if (model.orders.size() < 1 + model.lines.size() / 40) insertOrder(db, {});
        return model.orders[randomOrder()].key;
    };
    auto insertDrawn = [&](bool large) {
        uint32_t size = pickSize(rng, large);
        int32_t code = drawCode(rng);
        uint32_t nameSeed = drawNameSeed(rng);
        // Size, code and name are drawn before parentOfNew, which may draw more and insert an
        // order.
        insertLine(db, size, code, nameSeed, parentOfNew());
    };
    // Up to three lines of no order, found among a few random lines, for a new order.
    auto orphans = [&] {
        std::vector<uint32_t> keys;
        // wanted is 0..3; up to 12 random probes look for lines without an order, skipping
        // repeats, so fewer may be found.
        const uint32_t wanted = below(rng, 4);
        for (int probe = 0; probe < 12 && keys.size() < wanted && !model.lines.empty(); probe++) {
            const LineState& l = model.lines[randomLine()];
            if (l.orderKey == 0 && std::find(keys.begin(), keys.end(), l.key) == keys.end()) {
                keys.push_back(l.key);
            }
        }
        return keys;
    };
    enum class OrderOp { insert, update, remove };
    auto orderOp = [&](OrderOp op, uint32_t dropPercent) {
        // With no orders, an update or removal becomes an insert.
        if (op == OrderOp::insert || model.orders.empty()) {
            insertOrder(db, orphans());
            return;
        }
        const size_t j = randomOrder();
        if (op == OrderOp::remove) {
            removeOrder(db, j);
            return;
        }
        const size_t held = model.orders[j].lines.size();
        const bool drop = held != 0 && chance(rng, dropPercent);
        // dropPercent 100 drops a line whenever the order holds one; 0 never drops.
        updateOrder(db, j, drop ? int(below(rng, uint32_t(held))) : -1);
    };
    try {
        // The whole transaction runs under the exclusive lock, which the commit or rollback below
        // ends.
        if (db != nullptr) db->beginTransaction(dbDatabase::dbExclusiveLock);
        point();
        for (uint32_t op = 0; op < p.ops; op++) {
            switch (p.kind) {
                case Kind::mixed: {
                    const size_t live = model.lines.size();
                    const uint32_t r = below(rng, 100);
                    // Under 2500 lines r splits into 35 inserts, 30 updates, 15 payload changes, 6
                    // order operations and 14 removals; at 2500 or more, into 10, 30, 15, 6 and
                    // 39. Below 50 lines every operation inserts.
                    const uint32_t inserts = live < 2500 ? 35 : 10;
                    if (live < 50 || r < inserts) {
                        // A large line has 1 chance in 100 while fewer than 10 exist; at 10 the
                        // chance is not drawn at all.
                        insertDrawn(model.largeCount < 10 && chance(rng, 1));
                    } else if (r < inserts + 30) {
                        // Of the updates, about one in seven moves the line to another order,
                        // two in five of the others change a key.
                        const size_t i = randomLine();
                        LineChange change;
                        if (chance(rng, 15)) {
                            change = parentChange();
                        } else if (chance(rng, 40)) {
                            change = keyChange();
                        }
                        updateLine(db, i, change);
                    } else if (r < inserts + 45) {
                        const size_t i = randomLine();
                        LineChange change;
                        change.body = true;
                        // The new payload keeps the line's class, so this change leaves largeCount
                        // as it was.
                        change.newBodySize =
                            pickSize(rng, model.lines[i].bodySize >= largeBodySize);
                        updateLine(db, i, change);
                    } else if (r < inserts + 51) {
                        const uint32_t w = below(rng, 10);
                        // w 0..2 inserts an order (30 in 100), 3..6 updates one (40) and 7..9
                        // removes one with its lines (30); an update drops a line half of the
                        // time.
                        orderOp(w < 3 ? OrderOp::insert : w < 7 ? OrderOp::update : OrderOp::remove,
                                50);
                    } else {
                        removeLine(db, randomLine());
                    }
                    break;
                }
                case Kind::grow:
                    if (model.largeCount >= 10) {
                        // Free a large line first: the file keeps growing and reusing space.
                        for (size_t i = randomLine(), k = 0; k < model.lines.size(); k++) {
                            size_t j = (i + k) % model.lines.size();
                            if (model.lines[j].bodySize >= largeBodySize) {
                                removeLine(db, j);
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
                    // 3 operations in 100 remove a whole order with its lines.
                    if (!model.orders.empty() && chance(rng, 3)) {
                        removeOrder(db, randomOrder());
                    } else if (!model.lines.empty()) {
                        removeLine(db, randomLine());
                    }
                    break;
                case Kind::rekey:
                    if (!model.lines.empty()) updateLine(db, randomLine(), keyChange());
                    break;
                case Kind::orders:
                    // Adopt, move a line, drop a line, remove an order, in turn.
                    switch (op % 4) {
                        case 0: orderOp(OrderOp::insert, 0); break;
                        case 1:
                            if (!model.lines.empty()) updateLine(db, randomLine(), parentChange());
                            break;
                        case 2: orderOp(OrderOp::update, 100); break;
                        case 3: orderOp(OrderOp::remove, 0); break;
                    }
                    break;
            }
            // Short plans pass a point after every operation and long ones after every hundredth,
            // so a 1100-operation bulk transaction passes 11 points in the loop.
            if (p.ops <= 16 || (op + 1) % 100 == 0) point();
        }
        if (p.commit) {
            // inCommit holds the number of the transaction being committed while the commit runs;
            // it is 0 at every other time, including after a throw.
            inCommit = n;
            if (db != nullptr && steppedCommits) {
                using std::chrono::steady_clock;
                // commitStep is called again and again, with a deadline 1 ms ahead each time,
                // until it returns true.
                while (!db->commitStep(steady_clock::now() + std::chrono::milliseconds(1))) {
                }
            } else if (db != nullptr) {
                db->commit();
            }
            inCommit = 0;
            // committed moves only on a commit; a rolled-back n leaves it as it was.
            committed = n;
        } else {
            if (db != nullptr) db->rollback();
            model = std::move(saved);
        }
    } catch (...) {
        // A throw restores the model, clears inCommit and leaves ran alone, so the next runNext
        // runs the same transaction number again.
        inCommit = 0;
        model = std::move(saved);
        throw;
    }
    ran = n;
    // One more point once the commit or rollback is over.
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
    // Runs a copy ahead without a database, leaving this workload as it is, and returns the number
    // of the next transaction that commits.
    Workload ahead(*this);
    while (!ahead.runNext(nullptr)) {
    }
    return ahead.committed;
}

// ---------------------------------------------------------------------------------------------
// Comparison of an image with the model

std::string Workload::compare(const uint8_t* image, size_t size, int root) const {
    return compareState(image, size, root, nullptr);
}

// On a match the model's oids become those of the image's rows, so a model replayed without a
// database can then check or write the opened file.
std::string Workload::bindTo(const uint8_t* image, size_t size, int root) {
    Binding found;
    std::string diff = compareState(image, size, root, &found);
    if (diff.empty()) {
        for (size_t i = 0; i < model.lines.size(); i++) model.lines[i].oid = found.lines[i];
        for (size_t j = 0; j < model.orders.size(); j++) model.orders[j].oid = found.orders[j];
    }
    return diff;
}

std::string Workload::compareState(const uint8_t* image, size_t size, int root,
                                   Binding* binding) const {
    // Each problem text starts with the committed count, naming the state the image was compared
    // with.
    const std::string where = format("state %u: ", committed);
    if (!Tables::exist()) return where + "the workload's tables are not made in this process";
    if (size < sizeof(dbFileHeader)) return where + "the image is shorter than a file header";
    dbFileHeader h;
    std::memcpy(&h, image, sizeof h);
    if (root != 0 && root != 1) return where + format("there is no root %d", root);
    const dbIndexRoot& ir = h.roots[root];
    // The readable limit is the smaller of the buffer size and the header's fileSize, so bytes
    // past the recorded size never count.
    const ImageView v{image, std::min<uint64_t>(size, h.fileSize), ir.indexOffset, ir.indexUsed};
    // The index must hold at least the ids below firstUserId, fit within its capacity, and lie
    // inside the limit.
    if (ir.indexUsed < firstUserId || ir.indexUsed > ir.indexCapacity ||
        uint64_t(ir.indexOffset) + uint64_t(ir.indexUsed) * 4 > v.limit) {
        return where + format("root %d has no readable object index", root);
    }

    // The tables: none before the first open added them, else exactly the workload's two.
    std::vector<oid_t> descriptions;
    if (std::string d = rowList(v, metatableId, "the Metatable", descriptions); !d.empty()) {
        return where + d;
    }
    oid_t lineTable = 0, orderTable = 0;
    Description lineDescription, orderDescription;
    for (oid_t id : descriptions) {
        Description d;
        if (!readDescription(v, id, d)) {
            return where + format("table description %u does not read", id);
        }
        // Each of the two names is taken once; a second description of either name, or any other
        // name, fails.
        if (d.name == lineTableName && lineTable == 0) {
            lineTable = id;
            lineDescription = std::move(d);
        } else if (d.name == orderTableName && orderTable == 0) {
            orderTable = id;
            orderDescription = std::move(d);
        } else {
            return where + format("table description %u is of table \"%s\"", id, d.name.c_str());
        }
    }
    const bool tables = lineTable != 0;
    if (tables != (orderTable != 0)) return where + "only one of the two tables is stored";
    // A missing pair is accepted only before the first commit.
    if (!tables && committed != 0) return where + "the tables are missing";
    std::vector<oid_t> lineRows, orderRows;
    if (tables) {
        if (std::string d = rowList(v, lineTable, lineTableName, lineRows); !d.empty()) {
            return where + d;
        }
        if (std::string d = rowList(v, orderTable, orderTableName, orderRows); !d.empty()) {
            return where + d;
        }
    }

    // Every user object is a table description, a row, or an object of the indexes.
    std::vector<uint8_t> known(ir.indexUsed, 0);
    for (const std::vector<oid_t>* list : {&descriptions, &lineRows, &orderRows}) {
        for (oid_t id : *list) {
            if (known[id] != 0) return where + format("record %u is on two row lists", id);
            known[id] = 1;
        }
    }
    // Indexed by the kind bits of an entry; kinds beyond kindHashItem are rejected before they are
    // counted.
    uint32_t kinds[8] = {};  // internal objects among the user ids, by kind
    for (oid_t id = firstUserId; id < ir.indexUsed; id++) {
        const uint32_t e = v.entry(id);
        if (e & freeIdMark) continue;
        // Internal objects are counted for the index check at the end; none may exist before the
        // tables do.
        if (e & kindMask) {
            if (!tables || (e & kindMask) > kindHashItem) {
                return where + format("object %u is an internal object of kind %u%s", id,
                                      e & kindMask, tables ? "" : " before the tables were made");
            }
            kinds[e & kindMask]++;
            continue;
        }
        // Any other live record must be a description or a row.
        if (known[id] == 0) return where + format("record %u is on no row list", id);
    }
    if (!tables) {
        // With no tables the binding is empty and there is nothing more to compare.
        if (binding != nullptr) *binding = Binding{};
        return "";
    }

    const auto& lines = model.lines;
    const auto& orders = model.orders;
    if (lineRows.size() != lines.size() || orderRows.size() != orders.size()) {
        return where + format("%zu lines and %zu orders are stored; %zu and %zu expected",
                              lineRows.size(), orderRows.size(), lines.size(), orders.size());
    }
    Binding ids;
    ids.lines.assign(lines.size(), 0);
    ids.orders.assign(orders.size(), 0);

    // Rows are appended and keys only grow, so each list is in key order. With as many rows as
    // the model, each of a live key, every row of the model is there exactly once.
    std::unordered_map<oid_t, uint32_t> orderKeyOf;
    std::vector<std::vector<oid_t>> storedLines(orders.size());
    uint32_t lastKey = 0;
    // Orders are read first, so each line's reference can be resolved to an order key through
    // orderKeyOf.
    for (oid_t id : orderRows) {
        uint64_t pos;
        uint32_t recSize;
        // The result is not checked: rowList has already accepted the record.
        v.record(id, pos, recSize);
        Order row{};
        try {
            // fetchRecord decodes the bytes with this process's descriptor; a dbException means
            // the record does not decode as an order.
            fetchRecord(Tables::orders()->columns, &row,
                        reinterpret_cast<const char*>(image + pos), recSize);
        } catch (const dbException&) {
            return where + format("row %u (%u bytes) does not read as an order", id, recSize);
        }
        const uint32_t key = uint32_t(row.key);
        const ptrdiff_t j = model.findOrder(key);
        // Keys must strictly rise and be live; with the counts equal, that matches each model
        // order to exactly one row.
        if (key <= lastKey || j < 0) {
            return where + format("order row %u holds key %u (version %d) after key %u: %s", id,
                                  key, row.version, lastKey,
                                  key <= lastKey ? "out of order" : "not live");
        }
        lastKey = key;
        const OrderState& o = orders[size_t(j)];
        // The second stripe check, against the row's own version, only shapes the message.
        if (uint32_t(row.version) != o.version || row.stripe != stripeOf(key, o.version)) {
            return where + format("order %u (key %u) is version %d%s; expected version %u", id,
                                  key, row.version,
                                  row.stripe != stripeOf(key, uint32_t(row.version))
                                      ? " with a wrong stripe"
                                      : "",
                                  o.version);
        }
        ids.orders[size_t(j)] = id;
        orderKeyOf.emplace(id, key);
        // The array is kept as ids until all line rows, and so their keys, are known.
        for (size_t k = 0; k < row.lines.length(); k++) {
            storedLines[size_t(j)].push_back(row.lines.elements()[k].objectId());
        }
    }

    std::unordered_map<oid_t, uint32_t> lineKeyOf;
    lastKey = 0;
    // Expected record size is the fixed part, the name with its zero and the payload bytes: an
    // empty name with a 40-byte payload gives fixedSize + 41.
    const uint64_t fixedSize = Tables::lines()->fixedSize;
    for (oid_t id : lineRows) {
        uint64_t pos;
        uint32_t recSize;
        v.record(id, pos, recSize);
        Line row{};
        try {
            fetchRecord(Tables::lines()->columns, &row,
                        reinterpret_cast<const char*>(image + pos), recSize);
        } catch (const dbException&) {
            return where + format("row %u (%u bytes) does not read as a line", id, recSize);
        }
        const uint32_t key = uint32_t(row.key);
        const ptrdiff_t i = model.findLine(key);
        if (key <= lastKey || i < 0) {
            return where + format("line row %u holds key %u (version %d) after key %u: %s", id,
                                  key, row.version, lastKey,
                                  key <= lastKey ? "out of order" : "not live");
        }
        lastKey = key;
        const LineState& r = lines[size_t(i)];
        if (uint32_t(row.version) != r.version || uint32_t(row.bodySeed) != r.bodySeed) {
            return where + format("line %u (key %u) is version %d/%d; expected version %u/%u", id,
                                  key, row.version, row.bodySeed, r.version, r.bodySeed);
        }
        if (row.stripe != stripeOf(key, r.version)) {
            return where +
                   format("line %u (key %u, version %u) has a wrong stripe", id, key, r.version);
        }
        const std::string name = nameOf(r.nameSeed);
        if (row.code != r.code || name != row.name) {
            return where + format("line %u (key %u, version %u) holds code %d, name \"%s\"; "
                                  "expected code %d, name \"%s\"",
                                  id, key, r.version, row.code, row.name, r.code, name.c_str());
        }
        const uint64_t expectedSize = fixedSize + name.size() + 1 + r.bodySize;
        if (row.body.length() != r.bodySize || recSize != expectedSize) {
            return where + format("line %u (key %u, version %u) is %u bytes with a payload of "
                                  "%zu; expected %llu bytes, payload %u",
                                  id, key, r.version, recSize, row.body.length(),
                                  (unsigned long long)expectedSize, r.bodySize);
        }
        // payload returns the first differing offset, or bodySize when every byte matches.
        if (uint32_t at = payload(nullptr, row.body.elements(), key, r.bodySeed, r.bodySize);
            at != r.bodySize) {
            return where + format("line %u (key %u, version %u, payload %u bytes) differs at "
                                  "payload byte %u",
                                  id, key, r.version, r.bodySize, at);
        }
        uint32_t parentKey = 0;
        // A nonzero reference must name one of the order rows just read; 0 means no order.
        if (const oid_t parent = row.order.objectId(); parent != 0) {
            auto o = orderKeyOf.find(parent);
            if (o == orderKeyOf.end()) {
                return where + format("line %u (key %u) refers to %u, which is no order row", id,
                                      key, parent);
            }
            parentKey = o->second;
        }
        if (parentKey != r.orderKey) {
            return where + format("line %u (key %u) is of order %u; expected order %u", id, key,
                                  parentKey, r.orderKey);
        }
        ids.lines[size_t(i)] = id;
        lineKeyOf.emplace(id, key);
    }
    for (size_t j = 0; j < orders.size(); j++) {
        std::vector<uint32_t> keys;
        for (oid_t id : storedLines[j]) {
            auto it = lineKeyOf.find(id);
            // An element that is no line row reads as key 0, which no line has, so the compare
            // fails and the message shows it.
            keys.push_back(it == lineKeyOf.end() ? 0 : it->second);
        }
        if (keys != orders[j].lines) {
            return where + format("order %u (key %u) holds %zu line(s) [%s]; expected %zu [%s] "
                                  "(0: no line row)",
                                  ids.orders[j], orders[j].key, keys.size(), keyList(keys).c_str(),
                                  orders[j].lines.size(), keyList(orders[j].lines).c_str());
        }
    }

    // The indexes: a hash index on the line's name and a T-tree on its code, nothing else; the
    // hash index has its bucket pages and one item per line, the tree at least the nodes the
    // lines fill.
    const auto [hashId, unusedTree] = lineDescription.indexesOf("name");
    // The hash index comes from the name field and the tree from the code field.
    const auto [unusedHash, treeId] = lineDescription.indexesOf("code");
    for (const Description* d : {&lineDescription, &orderDescription}) {
        for (const auto& [field, ix] : d->indexes) {
            // Only Line.name with a hash index alone and Line.code with a T-tree alone are
            // allowed; any other field with an index fails.
            const bool expected = d == &lineDescription && ((field == "name" && ix.first != 0 &&
                                                             ix.second == 0) ||
                                                            (field == "code" && ix.first == 0 &&
                                                             ix.second != 0));
            if (!expected && (ix.first != 0 || ix.second != 0)) {
                return where + format("%s.%s has hash index %u and T-tree %u", d->name.c_str(),
                                      field.c_str(), ix.first, ix.second);
            }
        }
    }
    // Ids below firstUserId, such as a missing index id 0, read as free and so fail the kind
    // check.
    auto entry = [&](oid_t id) { return id >= firstUserId ? v.entry(id) : freeIdMark; };
    const uint32_t hashEntry = entry(hashId), treeEntry = entry(treeId);
    if ((hashEntry & liveRecordMask) != kindHashHeader ||
        (treeEntry & liveRecordMask) != kindTtreeRoot) {
        return where + format("the line table names hash index %u (entry %#x) and T-tree %u "
                              "(entry %#x)",
                              hashId, hashEntry, treeId, treeEntry);
    }
    // The entry with its kind bits cleared is the header's position in the image.
    const uint64_t headerPos = hashEntry & ~kindMask;
    if (headerPos + sizeof(dbHashHeader) > v.limit) {
        return where + "the hash header lies past the file end";
    }
    dbHashHeader hh;
    std::memcpy(&hh, image + headerPos, sizeof hh);
    // The number of bucket pages expected for hh.size buckets.
    const uint64_t pages = (uint64_t(hh.size) + 1) / dbHashBucketsPerPage;
    const uint64_t n = lines.size();
    // The tree needs at least ceil(n / dbTtreePageSize) nodes and may have at most one node per
    // line; the hash index needs one item per line.
    const uint64_t leastNodes = (n + dbTtreePageSize - 1) / dbTtreePageSize;
    if (kinds[kindHashHeader] != 1 || kinds[kindTtreeRoot] != 1 || kinds[kindPage] != pages ||
        kinds[kindHashItem] != n || kinds[kindTtreeNode] < leastNodes ||
        kinds[kindTtreeNode] > n) {
        return where + format("index objects: %u hash header(s), %u bucket page(s) (%llu for "
                              "%u buckets), %u hash item(s), %u tree root(s), %u tree "
                              "node(s), for %zu lines",
                              kinds[kindHashHeader], kinds[kindPage], (unsigned long long)pages,
                              hh.size, kinds[kindHashItem], kinds[kindTtreeRoot],
                              kinds[kindTtreeNode], lines.size());
    }
    if (binding != nullptr) *binding = std::move(ids);
    return "";
}

// ---------------------------------------------------------------------------------------------
// Indexes and references of an open database

namespace {
// Fills a search from the field's stored type, size, comparator and offset, passing the key bounds
// as given.
dbIndexSearch searchOf(dbDatabase& db, dbSearchSink& sink, const dbFieldDescriptor* f,
                       const void* low, const void* high) {
    dbIndexSearch s;
    s.db = &db;
    s.cursor = &sink;
    s.firstKey = low;
    s.lastKey = high;
    s.type = f->type;
    s.sizeofType = f->storedSize;
    s.comparator = f->comparator;
    s.offs = f->storedOffset;
    return s;
}
}  // namespace

std::string Workload::checkIndexes(dbDatabase& db) const {
    std::string problem;
    // The checks run under a shared lock; a dbException becomes a problem text, after which the
    // transaction is ended.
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
    dbTableDescriptor* lineTable = Tables::lines();
    dbTableDescriptor* orderTable = Tables::orders();
    // Both descriptors must be bound to this database and have a table id.
    if (!Tables::exist() || lineTable->database != &db || lineTable->tableId == 0 ||
        orderTable->database != &db || orderTable->tableId == 0) {
        return "the workload's tables are not bound to the database";
    }
    const dbFieldDescriptor* nameField = Tables::column(lineTable, "name");
    const dbFieldDescriptor* codeField = Tables::column(lineTable, "code");
    const auto& live = model.lines;
    tableCheck::Collect sink;

    // Every index equals a scan of its table, and every reference is answered.
    if (auto r = tableCheck::indexesMatchScan(&db, lineTable); !r) return r.message();
    if (auto r = tableCheck::indexesMatchScan(&db, orderTable); !r) return r.message();
    if (auto r = tableCheck::inverseReferencesMatch(&db, {lineTable, orderTable}); !r) {
        return r.message();
    }

    // The hash index: exactly the lines of each name.
    std::unordered_map<std::string, std::vector<oid_t>> byName;
    // Groups the live lines' oids by name text, so lines of different seeds with the same name
    // share a group; the model's oids must already be bound.
    for (const LineState& r : live) byName[nameOf(r.nameSeed)].push_back(r.oid);
    for (auto& [name, rows] : byName) {
        sink.rows.clear();
        dbIndexSearch s = searchOf(db, sink, nameField, name.c_str(), nullptr);
        // Each name must find exactly its lines, compared as sorted id lists.
        hashIndexFind(&db, nameField->hashTable, s);
        std::sort(rows.begin(), rows.end());
        std::sort(sink.rows.begin(), sink.rows.end());
        if (sink.rows != rows) {
            return format("the hash index finds %zu row(s) for name \"%s\", %zu line(s) hold it",
                          sink.rows.size(), name.c_str(), rows.size());
        }
    }
    for (const char* absent : {"烏龍", "不存在的商品", "tea 綠茶", "綠茶 ", "Tea"}) {
        // A probe name that some line happens to hold is skipped.
        if (byName.count(absent) != 0) continue;
        sink.rows.clear();
        dbIndexSearch s = searchOf(db, sink, nameField, absent, nullptr);
        hashIndexFind(&db, nameField->hashTable, s);
        if (!sink.rows.empty()) {
            return format("the hash index finds %zu row(s) for name \"%s\", which no line holds",
                          sink.rows.size(), absent);
        }
    }

    // The T-tree: sound, and walking exactly the live lines in code order.
    const oid_t treeId = codeField->tTree;
    // Checks the tree's structure using the field's type, size, comparator and offset; up to five
    // problems go into the message.
    const dbTtreeCheckReport shape = tTreeCheck(&db, treeId, codeField->type,
                                                codeField->storedSize, codeField->comparator,
                                                codeField->storedOffset);
    if (!shape.ok) {
        std::string text = "the T-tree fails its check:";
        for (size_t i = 0; i < shape.problems.size() && i < 5; i++) {
            text += " [" + shape.problems[i] + "]";
        }
        return text;
    }
    // The tree must hold exactly one item per live line.
    if (shape.items != live.size()) {
        return format("the T-tree holds %llu rows, %zu lines live",
                      (unsigned long long)shape.items, live.size());
    }
    std::vector<std::pair<int32_t, oid_t>> byCode;
    std::unordered_map<oid_t, int32_t> codeOf;
    for (const LineState& r : live) {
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
    // A forward walk must give every live line in code order.
    tTreeTraverseForward(&db, treeId, &sink);
    if (std::string d = sameRows(sink.rows, byCode, "the T-tree walk"); !d.empty()) return d;

    // Searches: the codes of a few lines and the crowded codes, and the crowded range.
    std::vector<int32_t> codes = {0, -1, INT32_MIN, INT32_MAX, 7};
    for (size_t i = 0; i < live.size() && codes.size() < 13; i += live.size() / 8 + 1) {
        codes.push_back(live[i].code);
    }
    std::vector<std::pair<int32_t, int32_t>> ranges;
    for (int32_t c : codes) ranges.emplace_back(c, c);
    // -15..15 is the crowded range drawCode fills, so this search spans many equal and
    // neighbouring codes.
    ranges.emplace_back(-15, 15);
    for (const auto& [low, high] : ranges) {
        std::vector<std::pair<int32_t, oid_t>> expected;
        for (const auto& e : byCode) {
            if (e.first >= low && e.first <= high) expected.push_back(e);
        }
        sink.rows.clear();
        // The bounds point at the pair's own ints, which live until the search is done.
        dbIndexSearch s = searchOf(db, sink, codeField, &low, &high);
        tTreeFind(&db, treeId, s);
        std::string what = format("the T-tree search %d..%d", low, high);
        if (std::string d = sameRows(sink.rows, expected, what); !d.empty()) return d;
    }

    // No T-tree node beyond those the tree holds (compare counted all other kinds).
    uint64_t nodes = 0;
    // Counts live T-tree node entries over the working ids and compares them with the nodes the
    // shape check reached.
    for (oid_t id = firstUserId; id < db.getWorkingIdCount(); id++) {
        nodes += (db.getPos(id) & liveRecordMask) == kindTtreeNode;
    }
    if (nodes != shape.nodes) {
        return format("the file holds %llu T-tree nodes, the tree %llu",
                      (unsigned long long)nodes, (unsigned long long)shape.nodes);
    }
    return "";
}

}  // namespace crashHarness
