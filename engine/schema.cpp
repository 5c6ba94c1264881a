// The stored schema (engine layer): at open, the table descriptors of the program are bound to
// the table descriptions stored in the file (the rows of the Metatable, object 1).
//
// A class the file does not know yet gets a new description; a class whose description equals
// the stored one is bound as it is; a class that changed has its description rewritten and
// every row converted field by field: new fields get zero or an empty string, dropped fields
// go (only with setAllowFieldRemoval, or those named retired under refuseNewerLayouts, which
// refuses a file storing any other), numbers convert among the numeric types. Then each
// table's hash and T-tree indexes are made to match the index flags of its class, and inverse
// reference fields are paired.
//
// Open works in two passes. The first only reads: it checks every stored description and
// every row to be converted against the bounds of its record, and makes every refusal (a
// damaged file, a class the process may not or cannot change, a field the class lost without
// the permission); so a refused open leaves the file as it was, byte for byte. The second pass
// binds, converts and re-indexes inside the open's transaction.
//
// Conversion of a stored number into a field of another type:
//   to bool:            1 when the old value is not 0 (a NaN is not 0);
//   int to int:         sign-extended, or cut to the new width (two's complement);
//   real to int:        truncated toward zero; a value out of the new type's range becomes
//                       the nearest value the type holds, a NaN becomes 0;
//   to real:            the value (an int8 rounds to the nearest real); a real8 beyond the
//                       range of a real4 becomes an infinity of its sign;
//   from bool:          0 or 1.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "database.h"
#include "descriptor.h"
#include "hashtab.h"
#include "ttree.h"

using namespace dbFormat;

namespace {

constexpr uint64_t maxStoredBytes = 0x7FFFFFFFu;
const char* const damagedDescription = "Database file was corrupted: invalid table description";
const char* const damagedRow = "Database file was corrupted: invalid record of a converted table";

uint64_t alignUp(uint64_t n, uint64_t unit) { return unit <= 1 ? n : (n + unit - 1) / unit * unit; }

// Bounds-checked reads of one record (a copy or the mapping).
struct RecordView {
    const char* rec;
    uint64_t size;

    bool fits(uint64_t pos, uint64_t bytes) const { return pos <= size && bytes <= size - pos; }
    void check(uint64_t pos, uint64_t bytes) const {
        if (!fits(pos, bytes)) throw dbException(0);
    }
    dbVarying span(uint64_t pos) const {
        check(pos, sizeof(dbVarying));
        dbVarying v;
        std::memcpy(&v, rec + pos, sizeof v);
        return v;
    }
    template <class T>
    T load(uint64_t pos) const {
        check(pos, sizeof(T));
        T value;
        std::memcpy(&value, rec + pos, sizeof value);
        return value;
    }
};

// ---------------------------------------------------------------------------------------------
// Stored descriptions, read with every span checked

struct StoredField {
    std::string name;
    std::string tableName;
    std::string inverse;
    int32_t type;
    uint32_t offset;
    uint32_t size;
    oid_t hashTable;
    oid_t tTree;
};

struct StoredTable {
    oid_t id = 0;
    std::string name;
    uint32_t fixedSize = 0;
    uint32_t nRows = 0;
    uint32_t nColumns = 0;
    oid_t firstRow = 0;
    oid_t lastRow = 0;
    std::vector<StoredField> fields;

    int find(const char* fieldName) const {
        for (size_t i = 0; i < fields.size(); i++) {
            if (fields[i].name == fieldName) return int(i);
        }
        return -1;
    }
};

// The stored width of a field of this type, 0 for the types of any width.
uint32_t storedWidth(int type) {
    switch (type) {
        case tpBool:
        case tpInt1:
            return 1;
        case tpInt2:
            return 2;
        case tpInt4:
        case tpReal4:
        case tpReference:
            return 4;
        case tpInt8:
        case tpReal8:
        case tpString:
        case tpArray:
            return 8;
        default:
            return 0;
    }
}

bool validStoredType(int type) {
    return (type >= tpBool && type <= tpArray) || type == tpStructure || type == tpRawBinary;
}

// A live record of the working state that lies inside the file and holds at least minSize
// bytes; its view through out.
bool liveRecord(dbDatabase& db, oid_t id, uint64_t minSize, RecordView* out = nullptr) {
    if (id == 0 || id >= db.getWorkingIdCount()) return false;
    const offs_t pos = db.getPos(id);
    const uint64_t fileSize = db.getHeader()->fileSize;
    if ((pos & liveRecordMask) != 0 || pos == 0 ||
        pos + uint64_t(sizeof(dbRecordHeader)) > fileSize) {
        return false;
    }
    const char* rec = db.getBase() + pos;
    const uint32_t size = reinterpret_cast<const dbRecordHeader*>(rec)->size;
    if (size < minSize || pos + uint64_t(size) > fileSize) return false;
    if (out != nullptr) *out = RecordView{rec, size};
    return true;
}

// An internal object of this kind, or 0.
bool internalObject(dbDatabase& db, oid_t id, uint32_t kind) {
    if (id == 0) return true;
    if (id >= db.getWorkingIdCount()) return false;
    const offs_t pos = db.getPos(id);
    return (pos & freeIdMark) == 0 && (pos & kindMask) == kind &&
           (pos & ~kindMask) + uint64_t(internalObjectSize[kind]) <= db.getHeader()->fileSize;
}

bool readText(const RecordView& rec, uint64_t base, const dbVarying& v, std::string& out) {
    if (v.size == 0 || !rec.fits(base + v.offs, v.size)) return false;
    const char* chars = rec.rec + base + v.offs;
    if (chars[v.size - 1] != '\0') return false;
    out.assign(chars, std::strlen(chars));
    return true;
}

// Reads the description stored in record id; false when it is damaged.
bool readStoredTable(dbDatabase& db, oid_t id, StoredTable& t) {
    RecordView rec;
    if (!liveRecord(db, id, sizeof(dbStoredTable), &rec)) return false;
    dbStoredTable fixed;
    std::memcpy(&fixed, rec.rec, sizeof fixed);
    t.id = id;
    t.fixedSize = fixed.fixedSize;
    t.nRows = fixed.nRows;
    t.nColumns = fixed.nColumns;
    t.firstRow = fixed.firstRow;
    t.lastRow = fixed.lastRow;
    if (!readText(rec, 0, fixed.name, t.name)) return false;
    if (t.fixedSize < sizeof(dbRecordHeader) || t.fixedSize > maxStoredBytes) return false;
    if (!rec.fits(fixed.fields.offs, uint64_t(fixed.fields.size) * sizeof(dbStoredField))) {
        return false;
    }
    t.fields.resize(fixed.fields.size);
    for (uint32_t i = 0; i < fixed.fields.size; i++) {
        const uint64_t base = fixed.fields.offs + uint64_t(i) * sizeof(dbStoredField);
        dbStoredField e;
        std::memcpy(&e, rec.rec + base, sizeof e);
        StoredField& f = t.fields[i];
        if (!readText(rec, base, e.name, f.name) ||
            !readText(rec, base, e.tableName, f.tableName) ||
            !readText(rec, base, e.inverse, f.inverse)) {
            return false;
        }
        f.type = e.type;
        f.offset = e.offset;
        f.size = e.size;
        f.hashTable = e.hashTable;
        f.tTree = e.tTree;
        if (!validStoredType(f.type) || f.offset > maxStoredBytes || f.size > maxStoredBytes) {
            return false;
        }
        if (storedWidth(f.type) != 0 && f.size != storedWidth(f.type)) return false;
        if (!internalObject(db, f.hashTable, kindHashHeader) ||
            !internalObject(db, f.tTree, kindTtreeRoot)) {
            return false;
        }
    }
    return true;
}

// The rows of a list from first, checked: live records of at least minSize bytes, linked both
// ways, exactly nRows of them, ending at last. False when the list is damaged.
bool readRowList(dbDatabase& db, oid_t first, oid_t last, uint32_t nRows, uint64_t minSize,
                 std::vector<oid_t>& rows) {
    rows.clear();
    oid_t prev = 0;
    for (oid_t id = first; id != 0;) {
        RecordView rec;
        if (rows.size() >= nRows || !liveRecord(db, id, minSize, &rec)) return false;
        const auto* h = reinterpret_cast<const dbRecordHeader*>(rec.rec);
        if (h->prev != prev) return false;
        rows.push_back(id);
        prev = id;
        id = h->next;
    }
    return rows.size() == nRows && prev == last;
}

// ---------------------------------------------------------------------------------------------
// Descriptors

const char* refTableName(const dbFieldDescriptor* f) {
    return f->refTable != nullptr ? f->refTable->name : "";
}
const char* orEmpty(const char* s) { return s != nullptr ? s : ""; }

bool equalDescription(const dbTableDescriptor* d, const StoredTable& s) {
    if (s.nColumns != uint32_t(d->nColumns) || s.fields.size() != size_t(d->nFields) ||
        s.fixedSize != d->fixedSize) {
        return false;
    }
    size_t i = 0;
    for (const dbFieldDescriptor* f = d->firstField; f != nullptr; f = f->nextInTable, i++) {
        const StoredField& e = s.fields[i];
        if (e.name != f->pathName || e.tableName != refTableName(f) ||
            e.inverse != orEmpty(f->inverseName) || e.offset != uint32_t(f->storedOffset) ||
            e.type != f->type) {
            return false;
        }
    }
    return true;
}

// Pairs the class's fields with the stored ones by path name. With apply, every field learns
// its stored format (oldType tpUnknown when it is new) and takes over the stored indexes it
// keeps, which are then cleared in s so that they are not dropped. Returns whether the stored
// layout is exactly the class's. Engine assertion for a type that cannot be converted, or for
// a stored field the class lost while removal is not allowed.
bool matchFields(dbTableDescriptor* d, StoredTable& s, bool allowRemoval, bool apply) {
    bool same = s.fields.size() == size_t(d->nFields) && s.fixedSize == d->fixedSize;
    size_t found = 0;
    for (dbFieldDescriptor* f = d->firstField; f != nullptr; f = f->nextInTable) {
        if (apply) {
            f->oldType = tpUnknown;
            f->oldOffset = 0;
            f->oldSize = 0;
        }
        int k = s.find(f->pathName);
        if (k < 0) {
            same = false;  // a new field reads as zero, not as whatever bytes lie at its place
            continue;
        }
        StoredField& e = s.fields[size_t(k)];
        const bool convertible =
            (f->type == tpReference && e.type == tpReference && e.tableName == refTableName(f)) ||
            (f->type <= tpReal8 && e.type < tpString) ||
            (f->type == tpString && e.type == tpString) ||
            (f->type > tpReference && f->type == e.type);
        dbAssert(convertible);
        if (e.type != f->type || e.offset != uint32_t(f->storedOffset) ||
            e.size != uint32_t(f->storedSize)) {
            same = false;
        }
        found += 1;
        if (!apply) continue;
        f->oldType = e.type;
        f->oldOffset = int(e.offset);
        f->oldSize = int(e.size);
        f->hashTable = 0;
        f->tTree = 0;
        if (e.type == f->type) {
            if ((f->indexFlags & dbHashed) && e.hashTable != 0) {
                f->hashTable = e.hashTable;
                e.hashTable = 0;
            }
            if ((f->indexFlags & dbIndexed) && e.tTree != 0) {
                f->tTree = e.tTree;
                e.tTree = 0;
            }
        }
    }
    if (!allowRemoval) dbAssert(found == s.fields.size());
    return same;
}

// ---------------------------------------------------------------------------------------------
// Conversion of one record

struct OldValue {
    enum Kind { none, integer, real } kind = none;
    int64_t i = 0;
    double r = 0;
};

OldValue readOld(const RecordView& old, uint64_t pos, int oldType) {
    OldValue v;
    switch (oldType) {
        case tpBool:
            v.kind = OldValue::integer;
            v.i = old.load<uint8_t>(pos) != 0 ? 1 : 0;
            break;
        case tpInt1:
            v.kind = OldValue::integer;
            v.i = old.load<int8_t>(pos);
            break;
        case tpInt2:
            v.kind = OldValue::integer;
            v.i = old.load<int16_t>(pos);
            break;
        case tpInt4:
            v.kind = OldValue::integer;
            v.i = old.load<int32_t>(pos);
            break;
        case tpInt8:
            v.kind = OldValue::integer;
            v.i = old.load<int64_t>(pos);
            break;
        case tpReal4:
            v.kind = OldValue::real;
            v.r = old.load<float>(pos);
            break;
        case tpReal8:
            v.kind = OldValue::real;
            v.r = old.load<double>(pos);
            break;
        default:
            break;  // absent
    }
    return v;
}

// A real truncated toward zero into [lo, hi]; NaN is 0.
int64_t realToInteger(double r, int64_t lo, int64_t hi) {
    if (std::isnan(r)) return 0;
    // Compared as reals: 2^63 is the first real above the int8 range.
    if (r >= std::ldexp(1.0, 63) || r >= double(hi)) return hi;
    if (r <= double(lo)) return lo;
    return int64_t(std::trunc(r));
}

template <class T>
void store(char* p, T value) {
    std::memcpy(p, &value, sizeof value);
}

void writeScalar(char* dst, int type, const OldValue& v) {
    switch (type) {
        case tpBool:
            store<uint8_t>(dst, v.kind == OldValue::integer ? v.i != 0
                                : v.kind == OldValue::real  ? v.r != 0.0
                                                            : 0);
            break;
        case tpInt1:
        case tpInt2:
        case tpInt4:
        case tpInt8: {
            const uint32_t width = storedWidth(type);
            const int64_t hi = width == 8 ? std::numeric_limits<int64_t>::max()
                                          : (int64_t(1) << (8 * width - 1)) - 1;
            const int64_t lo = -hi - 1;
            int64_t n = v.kind == OldValue::integer ? v.i
                        : v.kind == OldValue::real  ? realToInteger(v.r, lo, hi)
                                                    : 0;
            const uint64_t bits =
                uint64_t(n);  // little-endian: the low bytes are the narrower value
            std::memcpy(dst, &bits, width);
            break;
        }
        case tpReal4: {
            float f = 0;
            if (v.kind == OldValue::integer) {
                f = float(v.i);
            } else if (v.kind == OldValue::real) {
                if (std::isfinite(v.r) &&
                    std::fabs(v.r) > double(std::numeric_limits<float>::max())) {
                    f = std::copysign(std::numeric_limits<float>::infinity(),
                                      float(v.r > 0 ? 1 : -1));
                } else {
                    f = float(v.r);
                }
            }
            store<float>(dst, f);
            break;
        }
        case tpReal8:
            store<double>(dst, v.kind == OldValue::integer ? double(v.i)
                               : v.kind == OldValue::real  ? v.r
                                                           : 0.0);
            break;
        default:
            break;
    }
}

// Converts the fields of a ring from the old record (element or record base oldBase) into the
// new one (dstBase), varying parts from end on; without dst only measures. Returns the new
// end. Every read is checked against the old record.
uint64_t convertRing(const dbFieldDescriptor* first, char* dst, uint64_t dstBase,
                     const RecordView& old, uint64_t oldBase, uint64_t end) {
    const dbFieldDescriptor* p = first;
    do {
        if (p->isMethod()) break;
        const bool existed = p->oldType != tpUnknown;
        const uint64_t from = oldBase + uint64_t(p->oldOffset);
        char* at = dst != nullptr ? dst + dstBase + uint64_t(p->storedOffset) : nullptr;
        switch (p->type) {
            case tpBool:
            case tpInt1:
            case tpInt2:
            case tpInt4:
            case tpInt8:
            case tpReal4:
            case tpReal8: {
                OldValue v = existed ? readOld(old, from, p->oldType) : OldValue{};
                if (at != nullptr) writeScalar(at, p->type, v);
                break;
            }
            case tpReference: {
                oid_t id = existed ? old.load<uint32_t>(from) : 0;
                if (at != nullptr) store<uint32_t>(at, id);
                break;
            }
            case tpString: {
                const char* chars = "";
                uint32_t count = 1;
                if (existed) {
                    dbVarying v = old.span(from);
                    if (v.size != 0) {
                        old.check(oldBase + v.offs, v.size);
                        chars = old.rec + oldBase + v.offs;
                        if (chars[v.size - 1] != '\0') throw dbException(0);
                        count = v.size;
                    }
                }
                if (at != nullptr) {
                    store(at, dbVarying{count, uint32_t(end - dstBase)});
                    std::memcpy(dst + end, chars, count);
                }
                end += count;
                break;
            }
            case tpArray: {
                const dbFieldDescriptor* element = p->components;
                const uint64_t stride = uint64_t(element->storedSize);
                const uint64_t oldStride = uint64_t(element->oldSize);
                dbVarying v = {0, 0};
                if (existed) {
                    v = old.span(from);
                    old.check(oldBase + v.offs, uint64_t(v.size) * oldStride);
                }
                end = dstBase + alignUp(end - dstBase, uint64_t(element->alignment));
                const uint64_t elements = end;
                end += uint64_t(v.size) * stride;
                if (end > maxStoredBytes) throw dbException(0);
                if (at != nullptr) store(at, dbVarying{v.size, uint32_t(elements - dstBase)});
                for (uint64_t i = 0; i < v.size; i++) {
                    end = convertRing(element, dst, elements + i * stride, old,
                                      oldBase + v.offs + i * oldStride, end);
                }
                break;
            }
            case tpStructure:
                end = convertRing(p->components, dst, dstBase, old, oldBase, end);
                break;
            case tpRawBinary:
                if (at != nullptr && p->oldType == tpRawBinary) {
                    uint64_t n = std::min<uint64_t>(uint64_t(p->oldSize), uint64_t(p->storedSize));
                    old.check(from, n);
                    std::memcpy(at, old.rec + from, size_t(n));
                }
                break;
            default:
                throw dbException(0);
        }
        if (end > maxStoredBytes) throw dbException(0);
        p = p->next;
    } while (p != first);
    return end;
}

// ---------------------------------------------------------------------------------------------
// Writing descriptions

std::vector<char> buildDescription(const dbTableDescriptor* d, uint32_t nRows, oid_t firstRow,
                                   oid_t lastRow) {
    const uint64_t entries = sizeof(dbStoredTable) + uint64_t(d->nFields) * sizeof(dbStoredField);
    uint64_t size = entries + std::strlen(d->name) + 1;
    for (const dbFieldDescriptor* f = d->firstField; f != nullptr; f = f->nextInTable) {
        size += std::strlen(f->pathName) + std::strlen(orEmpty(f->inverseName)) +
                std::strlen(refTableName(f)) + 3;
    }
    dbAssert(size <= maxStoredBytes);
    std::vector<char> rec(size_t(size), 0);

    dbStoredTable t{};
    t.header.size = uint32_t(size);
    t.name = {uint32_t(std::strlen(d->name) + 1), uint32_t(entries)};
    t.fields = {uint32_t(d->nFields), uint32_t(sizeof(dbStoredTable))};
    t.fixedSize = uint32_t(d->fixedSize);
    t.nRows = nRows;
    t.nColumns = uint32_t(d->nColumns);
    t.firstRow = firstRow;
    t.lastRow = lastRow;
    std::memcpy(rec.data(), &t, sizeof t);

    uint64_t at = entries;
    auto text = [&](const char* s) {
        size_t n = std::strlen(s) + 1;
        std::memcpy(rec.data() + at, s, n);
        at += n;
        return uint32_t(n);
    };
    text(d->name);
    uint64_t entry = sizeof(dbStoredTable);
    for (const dbFieldDescriptor* f = d->firstField; f != nullptr; f = f->nextInTable) {
        dbStoredField e{};
        e.name.offs = uint32_t(at - entry);
        e.name.size = text(f->pathName);
        e.tableName.offs = uint32_t(at - entry);
        e.tableName.size = text(refTableName(f));
        e.inverse.offs = uint32_t(at - entry);
        e.inverse.size = text(orEmpty(f->inverseName));
        e.type = f->type;
        e.offset = uint32_t(f->storedOffset);
        e.size = uint32_t(f->storedSize);
        e.hashTable = f->hashTable;
        e.tTree = f->tTree;
        std::memcpy(rec.data() + entry, &e, sizeof e);
        entry += sizeof(dbStoredField);
    }
    return rec;
}

void writeRecordBody(char* rec, const std::vector<char>& bytes) {
    std::memcpy(rec + sizeof(dbRecordHeader), bytes.data() + sizeof(dbRecordHeader),
                bytes.size() - sizeof(dbRecordHeader));
}

void bindTable(dbDatabase& db, dbTableDescriptor* d, oid_t id) {
    dbAssert(d->tableId == 0);
    d->database = &db;
    d->nextInDatabase = db.tables;
    db.tables = d;
    d->tableId = id;
}

// Binds d to table s.id and gives it the description of d. The stored indexes that d did not
// take over are dropped.
void rewriteDescription(dbDatabase& db, dbTableDescriptor* d, const StoredTable& s) {
    bindTable(db, d, s.id);
    for (const StoredField& e : s.fields) {
        if (e.hashTable != 0) hashIndexDrop(&db, e.hashTable);
        if (e.tTree != 0) tTreeDrop(&db, e.tTree);
    }
    std::vector<char> bytes = buildDescription(d, s.nRows, s.firstRow, s.lastRow);
    writeRecordBody(db.putRow(s.id, uint32_t(bytes.size())), bytes);
}

void convertTable(dbDatabase& db, dbTableDescriptor* d, StoredTable s, bool allowRemoval) {
    if (matchFields(d, s, allowRemoval, true)) {
        rewriteDescription(db, d, s);
        return;
    }
    rewriteDescription(db, d, s);
    for (oid_t row = s.firstRow; row != 0;) {
        const char* stored = db.getRecord(row);
        const std::vector<char> copy(
            stored, stored + reinterpret_cast<const dbRecordHeader*>(stored)->size);
        const RecordView old{copy.data(), copy.size()};
        const uint64_t size = convertRing(d->columns, nullptr, 0, old, 0, d->fixedSize);
        std::vector<char> converted(size_t(size), 0);
        convertRing(d->columns, converted.data(), 0, old, 0, d->fixedSize);
        char* rec = db.putRow(row, uint32_t(size));
        writeRecordBody(rec, converted);
        row = reinterpret_cast<const dbRecordHeader*>(rec)->next;
    }
}

void addTable(dbDatabase& db, dbTableDescriptor* d) {
    std::vector<char> bytes = buildDescription(d, 0, 0, 0);
    oid_t id = db.allocateRow(metatableId, uint32_t(bytes.size()));
    bindTable(db, d, id);
    writeRecordBody(db.get(id), bytes);
}

// Keeps an index list in reverse field order, as the layout builds it.
void linkIndexed(dbFieldDescriptor*& head, dbFieldDescriptor* dbFieldDescriptor::*link,
                 dbFieldDescriptor* f) {
    for (dbFieldDescriptor* p = head; p != nullptr; p = p->*link) {
        if (p == f) return;
    }
    dbFieldDescriptor** pp = &head;
    while (*pp != nullptr && (*pp)->fieldNo > f->fieldNo) pp = &((*pp)->*link);
    f->*link = *pp;
    *pp = f;
}

// A stored index on a field the class does not declare indexed is kept and maintained.
void adoptStoredIndexes(dbTableDescriptor* d) {
    for (dbFieldDescriptor* f = d->firstField; f != nullptr; f = f->nextInTable) {
        if (f->tTree != 0) {
            f->indexFlags |= dbIndexed;
            linkIndexed(d->treeIndexedFields, &dbFieldDescriptor::nextTreeIndexed, f);
        } else if (f->hashTable != 0) {
            f->indexFlags |= dbHashed;
            linkIndexed(d->hashedFields, &dbFieldDescriptor::nextHashed, f);
        }
    }
}

// The indexes of the class's flags: made (and filled with every row) or given up. Without
// creation rights a change of an index of a table other processes use is refused.
bool updateIndexes(dbDatabase& db, bool rights, dbTableDescriptor* d) {
    const auto* t = reinterpret_cast<const dbStoredTable*>(db.getRecord(d->tableId));
    const uint32_t nRows = t->nRows;
    const oid_t firstRow = t->firstRow;
    std::vector<dbFieldDescriptor*> newHash, newTree;
    bool dropped = false;
    for (dbFieldDescriptor* f = d->firstField; f != nullptr; f = f->nextInTable) {
        const bool structure = f->type == tpStructure;
        if ((f->indexFlags & dbHashed) && f->hashTable == 0 && !structure) {
            if (!rights && db.isShared(d->tableId)) return false;
            f->hashTable = hashIndexCreate(&db, nRows);
            newHash.push_back(f);
        } else if (!(f->indexFlags & dbHashed) && f->hashTable != 0) {
            if (!rights) return false;
            f->hashTable = 0;
            dropped = true;
        }
        if ((f->indexFlags & dbIndexed) && f->tTree == 0 && !structure) {
            if (!rights && db.isShared(d->tableId)) return false;
            f->tTree = tTreeCreate(&db);
            newTree.push_back(f);
        } else if (!(f->indexFlags & dbIndexed) && f->tTree != 0) {
            if (!rights) return false;
            f->tTree = 0;
            dropped = true;
        }
    }
    if (!newHash.empty() || !newTree.empty()) {
        db.modified();
        for (oid_t row = firstRow; row != 0;) {
            for (dbFieldDescriptor* f : newHash) {
                hashIndexInsert(&db, f->hashTable, row, f->type, f->storedSize, f->storedOffset,
                                2 * nRows);
            }
            for (dbFieldDescriptor* f : newTree) {
                tTreeInsert(&db, f->tTree, row, f->type, f->storedSize, f->comparator,
                            f->storedOffset);
            }
            row = reinterpret_cast<const dbRecordHeader*>(db.getRecord(row))->next;
        }
    } else if (!dropped) {
        return true;
    }
    char* rec = db.put(d->tableId);
    const auto* fixed = reinterpret_cast<const dbStoredTable*>(rec);
    uint64_t entry = fixed->fields.offs;
    for (dbFieldDescriptor* f = d->firstField; f != nullptr; f = f->nextInTable) {
        auto* e = reinterpret_cast<dbStoredField*>(rec + entry);
        if (e->hashTable != f->hashTable) {
            if (e->hashTable != 0) {
                dbAssert(f->hashTable == 0);
                hashIndexDrop(&db, e->hashTable);
            }
            e->hashTable = f->hashTable;
        }
        if (e->tTree != f->tTree) {
            if (e->tTree != 0) {
                dbAssert(f->tTree == 0);
                tTreeDrop(&db, e->tTree);
            }
            e->tTree = f->tTree;
        }
        entry += sizeof(dbStoredField);
    }
    return true;
}

// This database's descriptor that is target or a copy of it, or null.
dbTableDescriptor* findBound(dbDatabase& db, const dbTableDescriptor* target) {
    for (dbTableDescriptor* t = db.tables; t != nullptr; t = t->nextInDatabase) {
        if (t == target || t->copiedFrom == target) return t;
    }
    return nullptr;
}

void checkRelationships(dbDatabase& db, dbTableDescriptor* d) {
    for (dbFieldDescriptor* f = d->inverseFields; f != nullptr; f = f->nextInverse) {
        f->inverseField = nullptr;
        dbTableDescriptor* target = f->type == tpArray ? f->components->refTable : f->refTable;
        dbFieldDescriptor* g = nullptr;
        // Only a table of this database can point back: another one's rows live elsewhere.
        if (target != nullptr && target->database == &db && target->tableId != 0) {
            g = target->findColumn(f->inverseName);
            if (g != nullptr && (g->isMethod() || g->inverseName == nullptr)) g = nullptr;
        }
        char message[512];
        if (g == nullptr) {
            std::snprintf(message, sizeof message,
                          "Failed to locate inverse reference field %s.%s for field %s.%s",
                          target != nullptr ? target->name : "", f->inverseName, d->name,
                          f->pathName);
            db.reportError(dbInconsistentInverseReference, message);
        } else if (g->inverseName != f->name) {
            std::snprintf(message, sizeof message,
                          "Inverse references for field %s.%s is %s.%s, but its inverse "
                          "reference is %s",
                          d->name, f->pathName, target->name, f->inverseName, g->inverseName);
            db.reportError(dbInconsistentInverseReference, message);
        } else {
            f->inverseField = g;
        }
    }
}

// A stored field of s that the class d does not have and that is not among the retired
// fields ("Table.field"), or null.
const StoredField* newerField(const dbTableDescriptor* d, const StoredTable& s,
                              const std::vector<std::string>& retired) {
    for (const StoredField& e : s.fields) {
        bool known = false;
        for (const dbFieldDescriptor* f = d->firstField; f != nullptr && !known;
             f = f->nextInTable) {
            known = e.name == f->pathName;
        }
        if (known) continue;
        const std::string qualified = std::string(d->name) + "." + e.name;
        bool isRetired = false;
        for (const std::string& r : retired) isRetired = isRetired || r == qualified;
        if (!isRetired) return &e;
    }
    return nullptr;
}

// What the open does with one class.
struct Plan {
    dbTableDescriptor* d;
    int stored;  // index into the stored tables, -1 for a new table
    bool equal;
};

// The second pass for one class: d (the class, or this database's copy of it) is bound to its
// stored table, which is converted when the class changed, or to a new table.
void applyPlan(dbDatabase& db, const Plan& plan, dbTableDescriptor* d,
               const std::vector<StoredTable>& stored, bool allowRemoval) {
    for (dbFieldDescriptor* f = d->firstField; f != nullptr; f = f->nextInTable) {
        f->hashTable = 0;
        f->tTree = 0;
        f->layoutFlags &= ~dbChangedByUpdate;
    }
    if (plan.stored < 0) {
        addTable(db, d);
        return;
    }
    const StoredTable& s = stored[size_t(plan.stored)];
    if (plan.equal) {
        bindTable(db, d, s.id);
        size_t i = 0;
        for (dbFieldDescriptor* f = d->firstField; f != nullptr; f = f->nextInTable, i++) {
            f->hashTable = s.fields[i].hashTable;
            f->tTree = s.fields[i].tTree;
        }
    } else {
        db.modified();
        if (s.nRows != 0) {
            convertTable(db, d, s, allowRemoval);
        } else {
            rewriteDescription(db, d, s);
        }
    }
    adoptStoredIndexes(d);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

bool dbDatabase::loadSchema(bool creationRights) {
    std::vector<dbTableDescriptor*> classes;
    for (dbTableDescriptor* d = dbTableDescriptor::getChain(); d != nullptr; d = d->next) {
        if (d->database == nullptr || d->database == dbTableDescriptor::unboundCopyMarker() ||
            d->database == this) {
            classes.push_back(d);
        }
    }
    // No class to bind: nothing to read, and no lock to wait for.
    if (classes.empty()) return true;

    const bool readOnly = accessType == dbReadOnly || accessType == dbConcurrentRead;
    // Under the program's rule every stored field a class lacks that got past the first pass
    // is a retired one.
    const bool mayDropFields = allowFieldRemoval || refusingNewerLayouts;
    if (!beginTransaction(readOnly ? dbSharedLock : dbExclusiveLock)) return false;
    auto refuse = [&](const char* message) {
        endTransaction();
        reportError(dbDatabaseOpenError, message);
        return false;
    };

    try {
        // First pass: read and check everything, change nothing.
        std::vector<StoredTable> stored;
        std::map<std::string, size_t> byName;
        {
            RecordView meta;
            if (!liveRecord(*this, metatableId, sizeof(dbStoredTable), &meta)) {
                return refuse(damagedDescription);
            }
            const auto* m = reinterpret_cast<const dbStoredTable*>(meta.rec);
            std::vector<oid_t> ids;
            if (!readRowList(*this, m->firstRow, m->lastRow, m->nRows, sizeof(dbStoredTable),
                             ids)) {
                return refuse(damagedDescription);
            }
            for (oid_t id : ids) {
                StoredTable t;
                if (!readStoredTable(*this, id, t)) return refuse(damagedDescription);
                byName.emplace(t.name, stored.size());  // the first of a name counts
                stored.push_back(std::move(t));
            }
        }
        std::vector<Plan> plans;
        std::map<std::string, bool> seen;
        for (dbTableDescriptor* d : classes) {
            dbAssert(seen.emplace(d->name, true).second);  // two classes of one table
            auto it = byName.find(d->name);
            if (it == byName.end()) {
                if (readOnly)
                    return refuse("New table definition can not be added to read only database");
                plans.push_back({d, -1, false});
                continue;
            }
            StoredTable& s = stored[it->second];
            const bool equal = equalDescription(d, s);
            plans.push_back({d, int(it->second), equal});
            if (!equal && refusingNewerLayouts) {
                if (const StoredField* unknown = newerField(d, s, retiredFields)) {
                    lastOpenFailure = OpenFailure::newerLayout;
                    const std::string message =
                        std::string("Database file was written by a newer version of the "
                                    "program: unknown stored field ") +
                        d->name + "." + unknown->name;
                    return refuse(message.c_str());
                }
            }
            if (equal) {
                if (readOnly || creationRights) continue;
                // Without creation rights the indexes of a table in use cannot change.
                size_t i = 0;
                for (dbFieldDescriptor* f = d->firstField; f != nullptr; f = f->nextInTable, i++) {
                    const StoredField& e = s.fields[i];
                    int flags = f->indexFlags;
                    flags |= e.tTree != 0 ? dbIndexed : e.hashTable != 0 ? dbHashed : 0;
                    const bool structure = f->type == tpStructure;
                    if (((flags & dbHashed) && e.hashTable == 0 && !structure) ||
                        ((flags & dbIndexed) && e.tTree == 0 && !structure) ||
                        (!(flags & dbHashed) && e.hashTable != 0) ||
                        (!(flags & dbIndexed) && e.tTree != 0)) {
                        return refuse("Failed to alter indices with active applications");
                    }
                }
                continue;
            }
            if (!creationRights || readOnly) {
                return refuse("Incompatible class definition in application");
            }
            if (s.nRows == 0) continue;  // an empty table only gets the new description
            StoredTable probe = s;
            if (matchFields(d, probe, mayDropFields, true)) continue;
            // Every row must convert: its spans and values inside its record.
            std::vector<oid_t> rows;
            if (!readRowList(*this, s.firstRow, s.lastRow, s.nRows, s.fixedSize, rows)) {
                return refuse(damagedRow);
            }
            try {
                for (oid_t row : rows) {
                    RecordView rec;
                    liveRecord(*this, row, 0, &rec);
                    convertRing(d->columns, nullptr, 0, rec, 0, d->fixedSize);
                }
            } catch (const dbException&) {
                return refuse(damagedRow);
            }
        }

        // Second pass: bind, convert, add and re-index.
        for (const Plan& plan : plans) {
            dbTableDescriptor* d = plan.d;
            dbTableDescriptor* copy = nullptr;
            if (d->database == dbTableDescriptor::unboundCopyMarker()) d = copy = d->clone();
            try {
                applyPlan(*this, plan, d, stored, mayDropFields);
            } catch (...) {
                if (copy != nullptr && copy->tableId == 0) delete copy;  // else close deletes it
                throw;
            }
            if (!readOnly && !updateIndexes(*this, creationRights, d)) {
                reportError(dbDatabaseOpenError,
                            "Failed to alter indices with active applications");
                rollback();
                endTransaction();
                return false;
            }
        }

        for (dbTableDescriptor* t = tables; t != nullptr; t = t->nextInDatabase) {
            if (t->copiedFrom == nullptr) continue;
            for (dbFieldDescriptor* f = t->firstField; f != nullptr; f = f->nextInTable) {
                if (f->refTable == nullptr) continue;
                if (dbTableDescriptor* bound = findBound(*this, f->refTable)) f->refTable = bound;
            }
        }
        for (dbTableDescriptor* t = tables; t != nullptr; t = t->nextInDatabase) {
            checkRelationships(*this, t);
        }
        commit();
        return true;
    } catch (...) {
        rollback();
        endTransaction();
        throw;
    }
}

void dbDatabase::unbindTables() {
    for (dbTableDescriptor* t = tables; t != nullptr;) {
        dbTableDescriptor* next = t->nextInDatabase;
        t->tableId = 0;
        t->nextInDatabase = nullptr;
        if (t->copiedFrom != nullptr) {
            delete t;
        } else if (!t->fixedDatabase) {
            t->database = nullptr;
        }
        t = next;
    }
    tables = nullptr;
}
