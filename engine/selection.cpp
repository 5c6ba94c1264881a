// Selections: segment bookkeeping, reversal, and the ORDER BY sort over keys read once per
// record (see selection.h).
#include "selection.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

#include "compiler.h"
#include "database.h"
#include "descriptor.h"
#include "interpreter.h"

using namespace dbFormat;

// ---------------------------------------------------------------------------------------------
// Segments

dbSelection::segment* dbSelection::newSegment() {
    segment* seg = spare != nullptr ? spare : new segment;
    spare = nullptr;
    return seg;
}

void dbSelection::freeSegment(segment* seg) {
    if (spare == nullptr) {
        spare = seg;
    } else {
        delete seg;
    }
}

void dbSelection::add(oid_t oid) {
    if (last == nullptr) {
        segment* seg = newSegment();
        seg->prev = seg->next = nullptr;
        seg->nRows = 0;
        first = last = seg;
    } else if (last->nRows == segmentCapacity) {
        segment* seg = newSegment();
        seg->prev = last;
        seg->next = nullptr;
        seg->nRows = 0;
        last->next = seg;
        last = seg;
    }
    last->rows[last->nRows++] = oid;
    nRows += 1;
}

void dbSelection::reset() {
    segment* seg = first;
    while (seg != nullptr) {
        segment* following = seg->next;
        freeSegment(seg);
        seg = following;
    }
    first = last = curr = nullptr;
    nRows = 0;
    pos = 0;
}

void dbSelection::reverse() {
    for (segment* seg = first; seg != nullptr;) {
        std::reverse(seg->rows, seg->rows + seg->nRows);
        segment* following = seg->next;
        std::swap(seg->next, seg->prev);
        seg = following;
    }
    std::swap(first, last);
}

void dbSelection::removeSegment(segment* seg) {
    if (seg->prev != nullptr) {
        seg->prev->next = seg->next;
    } else {
        first = seg->next;
    }
    if (seg->next != nullptr) {
        seg->next->prev = seg->prev;
    } else {
        last = seg->prev;
    }
    if (curr == seg) curr = nullptr;
    freeSegment(seg);
}

// ---------------------------------------------------------------------------------------------
// Sort keys

namespace {

// How the values of one key column compare.
enum class KeyKind : uint8_t {
    integer,    // signed 64-bit
    unsignedInteger,
    real,       // NaN after every number, equal to NaN
    text,       // unsigned bytes, as strcmp
    raw,        // the field's comparator over its stored size
};

union KeyValue {
    int64_t i;
    uint64_t u;
    double r;
    const char* s;
    size_t arenaOffset;  // an expression's text while the keys are being read
    const void* p;
};

struct KeyColumn {
    const dbOrderByNode* node;
    KeyKind kind;
    bool ascending;
    bool expressionText;  // text values live in the arena until the keys are read
    dbComparator comparator;
    size_t rawSize;
};

// The key columns of an ORDER BY list. A reference-valued expression key never orders
// anything and gets no column.
std::vector<KeyColumn> keyColumns(const dbOrderByNode* order) {
    std::vector<KeyColumn> columns;
    for (const dbOrderByNode* key = order; key != nullptr; key = key->next) {
        KeyColumn c{key, KeyKind::integer, key->ascending, false, nullptr, 0};
        if (key->expr != nullptr) {
            switch (key->expr->type) {
            case exprInteger:
            case exprBoolean: c.kind = KeyKind::integer; break;
            case exprReal: c.kind = KeyKind::real; break;
            case exprString:
                c.kind = KeyKind::text;
                c.expressionText = true;
                break;
            case exprReference: continue;
            default: throw dbException(0);
            }
        } else {
            dbAssert(key->field != nullptr);
            switch (key->field->type) {
            case tpBool:
            case tpInt1:
            case tpInt2:
            case tpInt4:
            case tpInt8:
            case tpArray: c.kind = KeyKind::integer; break;
            case tpReference: c.kind = KeyKind::unsignedInteger; break;
            case tpReal4:
            case tpReal8: c.kind = KeyKind::real; break;
            case tpString: c.kind = KeyKind::text; break;
            case tpRawBinary:
                c.kind = KeyKind::raw;
                c.comparator = key->field->comparator != nullptr ? key->field->comparator
                                                                 : dbCompareBytes;
                c.rawSize = size_t(key->field->storedSize);
                break;
            default: throw dbException(0);
            }
        }
        columns.push_back(c);
    }
    return columns;
}

// Reads a plain field's key from a stored row; every read stays inside the row.
KeyValue readFieldKey(const dbFieldDescriptor* field, const char* row) {
    uint32_t size;
    std::memcpy(&size, row, sizeof size);
    const uint64_t offset = uint64_t(uint32_t(field->storedOffset));
    auto need = [&](uint64_t bytes) {
        if (offset + bytes > size) throw dbException(0);
    };
    const char* at = row + offset;
    KeyValue v;
    v.u = 0;
    switch (field->type) {
    case tpBool: need(1); v.i = uint8_t(*at); break;
    case tpInt1: need(1); v.i = int8_t(*at); break;
    case tpInt2: { need(2); int16_t x; std::memcpy(&x, at, 2); v.i = x; break; }
    case tpInt4: { need(4); int32_t x; std::memcpy(&x, at, 4); v.i = x; break; }
    case tpArray: { need(8); int32_t x; std::memcpy(&x, at, 4); v.i = x; break; }  // count
    case tpInt8: need(8); std::memcpy(&v.i, at, 8); break;
    case tpReference: { need(4); uint32_t x; std::memcpy(&x, at, 4); v.u = x; break; }
    case tpReal4: { need(4); float x; std::memcpy(&x, at, 4); v.r = x; break; }
    case tpReal8: need(8); std::memcpy(&v.r, at, 8); break;
    case tpString: {
        need(sizeof(dbVarying));
        dbVarying span;
        std::memcpy(&span, at, sizeof span);
        if (span.size == 0) {
            v.s = "";
        } else {
            if (uint64_t(span.offs) + span.size > size) throw dbException(0);
            v.s = row + span.offs;
            if (v.s[span.size - 1] != '\0') throw dbException(0);
        }
        break;
    }
    case tpRawBinary: need(uint64_t(field->storedSize)); v.p = at; break;
    default: throw dbException(0);
    }
    return v;
}

// Evaluates expression keys, one record after the other, in one reused context.
class ExpressionReader {
  public:
    ExpressionReader(dbDatabase* db, const char* paramBase) : db(db), paramBase(paramBase) {}

    // Texts go to the arena (the evaluation's temporary space ends with the next record) and
    // are stored as offsets until every key is read. False when the key is missing: it follows
    // a reference to no live record of its table (an empty text or zero is stored then).
    bool read(const KeyColumn& c, oid_t oid, const char* row, KeyValue& out,
              std::vector<char>& arena) {
        const dbOrderByNode* key = c.node;
        if (context == nullptr) {
            context = std::make_unique<dbInheritedAttribute>(
                db, db->getRecord(key->table->tableId), oid, row, paramBase);
        }
        context->setRecord(oid, row);
        dbSynthesizedAttribute value;
        if (!evaluateReachable(key->expr, *context, value)) {
            out.u = 0;
            if (c.expressionText) {
                out.arenaOffset = arena.size();
                arena.push_back('\0');
            }
            return false;
        }
        switch (key->expr->type) {
        case exprInteger: out.i = value.ivalue; break;
        case exprBoolean: out.i = value.ivalue != 0; break;  // false first, any true equal
        case exprReal: out.r = value.fvalue; break;
        case exprString:
            out.arenaOffset = arena.size();
            arena.insert(arena.end(), value.base,
                         value.base + strnlen(value.base, value.length));
            arena.push_back('\0');
            break;
        default: throw dbException(0);
        }
        return true;
    }

  private:
    dbDatabase* db;
    const char* paramBase;
    std::unique_ptr<dbInheritedAttribute> context;  // large: on the heap, made when needed
};

// Reads one record's keys into out (one value per column) and whether each is missing (only
// an expression key can be). Texts of expression keys are copied to the arena (their
// evaluation's temporary space ends with it) and stored as offsets.
void readKeys(ExpressionReader& expressions, const std::vector<KeyColumn>& columns, oid_t oid,
              const char* row, KeyValue* out, bool* missing, std::vector<char>& arena) {
    for (size_t k = 0; k < columns.size(); k++) {
        const KeyColumn& c = columns[k];
        if (c.node->expr == nullptr) {
            out[k] = readFieldKey(c.node->field, row);
            missing[k] = false;
            continue;
        }
        missing[k] = !expressions.read(c, oid, row, out[k], arena);
    }
}

// A missing key comes before every value, as a null reference does in an order by a
// reference field; missing keys are equal.
int compareValues(const KeyColumn& c, const KeyValue& a, bool aMissing, const KeyValue& b,
                  bool bMissing) {
    int r;
    if (aMissing || bMissing) {
        r = int(bMissing) - int(aMissing);
        return c.ascending ? r : -r;
    }
    switch (c.kind) {
    case KeyKind::integer: r = a.i < b.i ? -1 : a.i > b.i ? 1 : 0; break;
    case KeyKind::unsignedInteger: r = a.u < b.u ? -1 : a.u > b.u ? 1 : 0; break;
    case KeyKind::real: {
        bool na = std::isnan(a.r), nb = std::isnan(b.r);
        if (na || nb) {
            r = int(na) - int(nb);
        } else {
            r = a.r < b.r ? -1 : a.r > b.r ? 1 : 0;
        }
        break;
    }
    case KeyKind::text: {
        int s = std::strcmp(a.s, b.s);
        r = s < 0 ? -1 : s > 0 ? 1 : 0;
        break;
    }
    case KeyKind::raw: {
        int s = c.comparator(a.p, b.p, c.rawSize);
        r = s < 0 ? -1 : s > 0 ? 1 : 0;
        break;
    }
    default: throw dbException(0);
    }
    return c.ascending ? r : -r;
}

// The keys of n records, one row of columns.size() values per record.
class KeyTable {
  public:
    KeyTable(dbDatabase* db, const dbOrderByNode* order, const char* paramBase)
        : db(db), columns(keyColumns(order)), expressions(db, paramBase) {}

    void read(const oid_t* ids, size_t n) {
        const size_t width = columns.size();
        values.resize(n * width);
        missing.reset(new bool[n * width]);
        for (size_t i = 0; i < n; i++) {
            readKeys(expressions, columns, ids[i], db->getRecord(ids[i]), &values[i * width],
                     &missing[i * width], arena);
        }
        // The arena no longer grows: texts get their addresses.
        for (size_t k = 0; k < width; k++) {
            if (!columns[k].expressionText) continue;
            for (size_t i = 0; i < n; i++) {
                values[i * width + k].s = arena.data() + values[i * width + k].arenaOffset;
            }
        }
    }

    int compare(size_t i, size_t j) const {
        const size_t width = columns.size();
        const KeyValue* a = &values[i * width];
        const KeyValue* b = &values[j * width];
        const bool* aMissing = &missing[i * width];
        const bool* bMissing = &missing[j * width];
        for (size_t k = 0; k < width; k++) {
            int r = compareValues(columns[k], a[k], aMissing[k], b[k], bMissing[k]);
            if (r != 0) return r;
        }
        return 0;
    }

    bool empty() const { return columns.empty(); }

  private:
    dbDatabase* db;
    std::vector<KeyColumn> columns;
    ExpressionReader expressions;
    std::vector<KeyValue> values;
    std::unique_ptr<bool[]> missing;  // beside values
    std::vector<char> arena;
};

}  // namespace

int compareRecords(dbDatabase* db, const char* a, oid_t oidA, const char* b, oid_t oidB,
                   const dbOrderByNode* order, const char* paramBase) {
    std::vector<KeyColumn> columns = keyColumns(order);
    std::vector<KeyValue> va(columns.size()), vb(columns.size());
    std::unique_ptr<bool[]> ma(new bool[columns.size()]), mb(new bool[columns.size()]);
    std::vector<char> arena;
    ExpressionReader expressions(db, paramBase);
    readKeys(expressions, columns, oidA, a, va.data(), ma.get(), arena);
    readKeys(expressions, columns, oidB, b, vb.data(), mb.get(), arena);
    for (size_t k = 0; k < columns.size(); k++) {
        if (columns[k].expressionText) {
            va[k].s = arena.data() + va[k].arenaOffset;
            vb[k].s = arena.data() + vb[k].arenaOffset;
        }
        int r = compareValues(columns[k], va[k], ma[k], vb[k], mb[k]);
        if (r != 0) return r;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Sort

void dbSelection::sort(dbDatabase* db, const dbOrderByNode* order, const char* paramBase) {
    if (nRows < 2) return;
    std::vector<oid_t> ids;
    ids.reserve(nRows);
    for (segment* seg = first; seg != nullptr; seg = seg->next) {
        ids.insert(ids.end(), seg->rows, seg->rows + seg->nRows);
    }
    const size_t n = ids.size();

    KeyTable keys(db, order, paramBase);
    if (keys.empty()) return;
    keys.read(ids.data(), n);

    // Already in order, or strictly in reverse order: one or two linear passes. Only a
    // strictly descending run is reversed, so that records with equal keys keep their order.
    bool ascending = true, strictlyDescending = true;
    for (size_t i = 0; i + 1 < n && (ascending || strictlyDescending); i++) {
        int r = keys.compare(i, i + 1);
        if (r > 0) ascending = false;
        if (r <= 0) strictlyDescending = false;
    }
    if (ascending) return;

    std::vector<oid_t> sorted(n);
    if (strictlyDescending) {
        std::reverse_copy(ids.begin(), ids.end(), sorted.begin());
    } else {
        std::vector<uint32_t> permutation(n);
        std::iota(permutation.begin(), permutation.end(), 0u);
        std::stable_sort(permutation.begin(), permutation.end(),
                         [&](uint32_t x, uint32_t y) { return keys.compare(x, y) < 0; });
        for (size_t i = 0; i < n; i++) sorted[i] = ids[permutation[i]];
    }

    // Back into the segments, in the same segment shape.
    size_t at = 0;
    for (segment* seg = first; seg != nullptr; seg = seg->next) {
        std::memcpy(seg->rows, &sorted[at], size_t(seg->nRows) * sizeof(oid_t));
        at += size_t(seg->nRows);
    }
}
