// The expression interpreter: evaluation of compiled query expressions on stored records,
// the temporary text space of an evaluation, and the EXISTS loop.
//
// The internal evaluator returns false while an index by an EXISTS variable that ran past its
// array or string unwinds to its loop (context.unwindSlot names the loop); every node that
// evaluates an operand passes that on at once, so nothing is computed from the operand that
// could not be produced. The loop turns it into false. This keeps the common end of an EXISTS
// (its variable running past the array) free of exceptions. A reference followed to no live
// record of its table unwinds the same way, past every loop, to the top of the evaluation
// (unwindSlot danglingUnwind): a scan that meets many such rows throws nothing for them.
#include "interpreter.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "compiler.h"
#include "database.h"
#include "descriptor.h"
#include "exception.h"

using dbFormat::dbRecordHeader;
using dbFormat::dbStoredTable;
using dbFormat::dbVarying;
using dbFormat::oid_t;

// ---------------------------------------------------------------------------------------------
// Temporary space

char* dbInheritedAttribute::allocateTemporary(size_t n) {
    // Temporaries are carved from the context's fixed area first. The test is written as n <= size
    // - used so that a huge n cannot wrap used + n. Example: an area of 256 bytes with 250 used
    // gives 6 bytes from the area, while 7 go to the heap.
    if (n <= tempAreaSize - tempUsed) {
        char* p = tempArea + tempUsed;
        tempUsed += uint32_t(n);
        return p;
    }
    // When the area cannot hold the request, a heap block is made with an OverflowBlock header in
    // front and pushed on the overflow list, so removeTemporaries can free it. The caller gets the
    // bytes just past the header.
    void* mem = ::operator new(sizeof(OverflowBlock) + n);
    auto* block = static_cast<OverflowBlock*>(mem);
    block->next = overflow;
    overflow = block;
    return static_cast<char*>(mem) + sizeof(OverflowBlock);
}

// Frees only the heap blocks chained by allocateTemporary; the fixed area is left as it is. The
// list is detached first, so a second call finds nothing to free. Any text handed out from an
// overflow block must not be used afterwards.
void dbInheritedAttribute::removeTemporaries() {
    OverflowBlock* block = overflow;
    overflow = nullptr;
    while (block != nullptr) {
        OverflowBlock* next = block->next;
        ::operator delete(block);
        block = next;
    }
}

// Copies length bytes and appends a terminator, so the copy takes length + 1 bytes of temporary
// space. The source need not be terminated itself.
char* copyToTemporary(dbInheritedAttribute& context, const char* text, size_t length) {
    char* copy = context.allocateTemporary(length + 1);
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

// The source must be zero-terminated here, since its length comes from strlen.
char* copyToTemporary(dbInheritedAttribute& context, const char* text) {
    return copyToTemporary(context, text, std::strlen(text));
}

namespace {

using Value = dbSynthesizedAttribute;
using Context = dbInheritedAttribute;
using Node = dbExprNode;

// ---------------------------------------------------------------------------------------------
// Errors

// Releases the temporaries and reports through the database's handler, which prints and
// throws; a handler that returns (or no database at all) still ends the evaluation here.
[[noreturn]] void raise(Context& ctx, int errorClass, const char* message, int argument = 0) {
    // The temporaries are freed before the handler is called, because the handler is expected to
    // throw and nothing frees this evaluation's overflow blocks after that.
    ctx.removeTemporaries();
    if (ctx.db != nullptr) ctx.db->reportError(errorClass, message, argument);
    // Reached when there is no database or its handler returned, so that the evaluation still
    // ends.
    throw dbException(errorClass, message, argument);
}

// Consistency failures end here with error class 0 and no message, after the temporaries are
// freed. These are trees the interpreter does not know and records whose bounds do not hold.
[[noreturn]] void assertionFailed(Context& ctx) {
    ctx.removeTemporaries();
    throw dbException(0);
}

inline void check(Context& ctx, bool condition) {
    if (!condition) assertionFailed(ctx);
}

// unwindSlot of an evaluation stopped by a reference to no live record of its table; no EXISTS
// loop has it as its slot.
constexpr int danglingUnwind = -2;

// True when id names a live record of table: of that very table when it is one of this
// database's (an id freed by a removal goes to the next record inserted, of any table), of
// some table otherwise (a table not bound to the database keeps no set).
bool leadsToRecord(Context& ctx, const dbTableDescriptor* table, oid_t id) {
    // An index entry of 0, or one with any liveRecordMask bit set, counts as no live record,
    // whatever the table.
    const dbFormat::offs_t entry = ctx.db->indexEntry(id);
    if (entry == 0 || (entry & dbFormat::liveRecordMask) != 0) return false;
    // A table with no per-table set held by this database cannot be asked, so any live record is
    // accepted.
    if (table == nullptr || table->database != ctx.db || table->tableId == 0) return true;
    // The live-record set of each table is fetched once per evaluation and kept in ctx.followed. A
    // condition that follows references into the same table several times then looks that table up
    // only once.
    for (int i = 0; i < ctx.nFollowed; i++) {
        if (ctx.followed[i].table == table) return ctx.followed[i].ids->contains(id);
    }
    const dbIdSet& ids = ctx.db->liveRecordsOf(table);
    // When the cache is full the set is still asked but not remembered, so the next reference into
    // that table fetches it again.
    if (ctx.nFollowed < dbInheritedAttribute::maxFollowedTables) {
        ctx.followed[ctx.nFollowed++] = {table, &ids};
    }
    return ids.contains(id);
}

// ---------------------------------------------------------------------------------------------
// Bounded reads of stored data

// An address and the stored record it lies in (record null: program memory, not checked).
struct Place {
    const char* addr;
    const char* record;
    const char* end;
};

// Gives the current row as a Place that covers its whole stored size. A header whose size is
// smaller than the header itself would make every later bound meaningless, so it is an assertion.
Place currentRecord(Context& ctx) {
    check(ctx, ctx.record != nullptr);
    dbRecordHeader header;
    std::memcpy(&header, ctx.record, sizeof header);
    check(ctx, header.size >= sizeof header);
    return Place{ctx.record, ctx.record, ctx.record + header.size};
}

// The value's record bounds travel with it, so fields read through a deref or an array element
// stay checked. A value with no record is read unchecked.
Place placeOf(const Value& v) { return Place{v.base, v.record, v.recordEnd}; }

// [p.addr + offset, + bytes) lies inside p's record.
inline void checkInside(Context& ctx, const Place& p, uint64_t offset, uint64_t bytes) {
    if (p.record == nullptr) return;
    // avail wraps when addr lies past end, but the conjunction below rejects that case anyway.
    // Testing bytes <= avail - offset avoids adding offset to bytes. Example: a 100-byte record
    // with addr at +90 gives avail 10; offset 8 with 4 bytes fails, since 4 > 2.
    uint64_t avail = uint64_t(p.end - p.addr);
    check(ctx, p.addr >= p.record && p.addr <= p.end && offset <= avail && bytes <= avail - offset);
}

template <class T>
T readAt(Context& ctx, const Place& p, uint64_t offset) {
    checkInside(ctx, p, offset, sizeof(T));
    T v;
    // memcpy reads stored values at any alignment.
    std::memcpy(&v, p.addr + offset, sizeof v);
    return v;
}

// A stored string whose span lies at p.addr + offset; the span's offset counts from p.addr.
void readString(Context& ctx, const Place& p, uint64_t offset, Value& r) {
    // The span's size counts the terminator, so a stored "ab" has size 3.
    dbVarying span = readAt<dbVarying>(ctx, p, offset);
    r.record = p.record;
    r.recordEnd = p.end;
    if (span.size == 0) {  // never written by a store; read as an empty text
        r.base = "";
        r.length = 1;
        // The empty literal lies in program memory, so its record bounds are cleared; length 1
        // counts its terminator.
        r.record = r.recordEnd = nullptr;
        return;
    }
    // The span's bytes must lie in the record and end in a terminator. Later strcmp, strlen or
    // LIKE on the text then cannot run past the record.
    checkInside(ctx, p, span.offs, span.size);
    const char* chars = p.addr + span.offs;
    check(ctx, chars[span.size - 1] == '\0');
    r.base = chars;
    r.length = span.size;
}

// A stored array of elements of elementSize bytes whose span lies at p.addr + offset.
void readArray(Context& ctx, const Place& p, uint64_t offset, uint64_t elementSize, Value& r) {
    dbVarying span = readAt<dbVarying>(ctx, p, offset);
    // The element count is multiplied by the element size in 64 bits, so a large stored count
    // cannot wrap to a small byte count. The elements themselves are read later, against the
    // bounds kept here.
    checkInside(ctx, p, span.offs, uint64_t(span.size) * elementSize);
    r.base = p.addr + span.offs;
    r.length = span.size;
    r.record = p.record;
    r.recordEnd = p.end;
}

// The field of kind family member `type` (bool .. array) at p.addr + offs.
void readField(Context& ctx, const Node* n, int type, const Place& p, Value& r) {
    uint64_t offs = n->offs;
    r.record = r.recordEnd = nullptr;  // a string or an array sets its own
    // The caller passes the node kind minus the first kind of its family. The switch therefore
    // needs each family to list its kinds in the order of the dbFormat type codes, with tpBool as
    // code 0.
    switch (type) {
        case dbFormat::tpBool:
            // Any nonzero stored byte is true.
            r.ivalue = readAt<uint8_t>(ctx, p, offs) != 0;
            return;
        case dbFormat::tpInt1:
            r.ivalue = readAt<int8_t>(ctx, p, offs);
            return;
        case dbFormat::tpInt2:
            r.ivalue = readAt<int16_t>(ctx, p, offs);
            return;
        case dbFormat::tpInt4:
            r.ivalue = readAt<int32_t>(ctx, p, offs);
            return;
        case dbFormat::tpInt8:
            r.ivalue = readAt<int64_t>(ctx, p, offs);
            return;
        case dbFormat::tpReal4:
            r.fvalue = readAt<float>(ctx, p, offs);
            return;
        case dbFormat::tpReal8:
            r.fvalue = readAt<double>(ctx, p, offs);
            return;
        case dbFormat::tpString:
            readString(ctx, p, offs, r);
            return;
        case dbFormat::tpReference:
            // Object ids are 32 bits and kept unsigned, so no id becomes negative in ivalue.
            r.ivalue = readAt<uint32_t>(ctx, p, offs);
            return;
        case dbFormat::tpArray: {
            // An array's span holds only an element count; the width of each element comes from
            // its component descriptor.
            const dbFieldDescriptor* fd = n->field.descriptor;
            check(ctx, fd != nullptr && fd->components != nullptr);
            readArray(ctx, p, offs, uint64_t(fd->components->storedSize), r);
            return;
        }
        default:
            assertionFailed(ctx);
    }
}

// The method of field descriptor fd called on the stored record at row; result by the
// family member `type` (bool .. reference).
void callMethod(Context& ctx, const Node* n, int type, const char* row, Value& r) {
    const dbFieldDescriptor* fd = n->field.descriptor;
    check(ctx, fd != nullptr && fd->method != nullptr && row != nullptr);
    // The method writes its result into out. These 16 zeroed, 8-aligned bytes are read back below
    // by memcpy at the width of each result kind.
    alignas(8) unsigned char out[16] = {};
    fd->method->invoke(const_cast<char*>(row), out);
    switch (type) {
        case dbFormat::tpBool:
            r.ivalue = out[0] != 0;
            return;
        case dbFormat::tpInt1: {
            int8_t v;
            std::memcpy(&v, out, sizeof v);
            r.ivalue = v;
            return;
        }
        case dbFormat::tpInt2: {
            int16_t v;
            std::memcpy(&v, out, sizeof v);
            r.ivalue = v;
            return;
        }
        case dbFormat::tpInt4: {
            int32_t v;
            std::memcpy(&v, out, sizeof v);
            r.ivalue = v;
            return;
        }
        case dbFormat::tpInt8:
            std::memcpy(&r.ivalue, out, sizeof r.ivalue);
            return;
        case dbFormat::tpReal4: {
            float v;
            std::memcpy(&v, out, sizeof v);
            r.fvalue = v;
            return;
        }
        case dbFormat::tpReal8:
            std::memcpy(&r.fvalue, out, sizeof r.fvalue);
            return;
        case dbFormat::tpString: {
            // A string method hands over a text made with new[]; it is copied and freed.
            char* text;
            // The copy in temporary space becomes the only text once the method's buffer is freed.
            // A null result reads as the empty text.
            std::memcpy(&text, out, sizeof text);
            size_t len = text != nullptr ? std::strlen(text) : 0;
            r.base = copyToTemporary(ctx, text != nullptr ? text : "", len);
            r.length = uint32_t(len + 1);
            delete[] text;
            return;
        }
        case dbFormat::tpReference: {
            uint32_t v;
            std::memcpy(&v, out, sizeof v);
            r.ivalue = v;
            return;
        }
        default:
            assertionFailed(ctx);
    }
}

// ---------------------------------------------------------------------------------------------
// Arithmetic helpers (wrapping where the language wraps: through unsigned arithmetic)

inline int64_t wrapAdd(int64_t a, int64_t b) { return int64_t(uint64_t(a) + uint64_t(b)); }
// Signed overflow is undefined in C++. These helpers and wrapAdd above compute modulo 2^64 through
// unsigned values instead, so INT64_MAX + 1 gives INT64_MIN.
inline int64_t wrapSub(int64_t a, int64_t b) { return int64_t(uint64_t(a) - uint64_t(b)); }
inline int64_t wrapMul(int64_t a, int64_t b) { return int64_t(uint64_t(a) * uint64_t(b)); }
inline int64_t wrapNeg(int64_t a) { return int64_t(0 - uint64_t(a)); }

// |n| of a negative n, also for INT64_MIN.
inline uint64_t magnitudeOfNegative(int64_t n) { return 0 - uint64_t(n); }

// Whether truncating x toward zero gives a 64-bit integer (false beyond the range, for the
// infinities and for NaN).
bool hasIntegerValue(double x) { return x >= -9223372036854775808.0 && x < 9223372036854775808.0; }

// ---------------------------------------------------------------------------------------------
// Strings

// Byte-wise, case-sensitive LIKE: '%' any run of bytes, '_' one byte; escape (when not 0)
// makes the byte after it match only itself. Never reads past either terminator.
bool matchLike(const unsigned char* value, const unsigned char* pattern, int escape) {
    // restartPattern and restartValue remember the latest '%' and where in the value it began. On
    // a mismatch the '%' absorbs one more byte and matching resumes just after it. Only the latest
    // '%' needs a restart point.
    const unsigned char* restartPattern = nullptr;
    const unsigned char* restartValue = nullptr;
    for (;;) {
        // A run of '%' collapses, because each one only moves the restart point.
        if (*pattern == '%') {
            pattern++;
            restartPattern = pattern;
            restartValue = value;
            continue;
        }
        // Once the value is used up, only an empty rest of pattern matches; a trailing '%' was
        // already skipped above. Example: "a" against "a%" matches, while "a" against "a_" fails.
        if (*value == '\0') return *pattern == '\0';
        // An escape whose next pattern byte differs from the value falls through to the restart
        // step, like any other mismatch.
        if (escape != 0 && *pattern == escape) {
            if (pattern[1] == *value) {  // pattern[1] is at worst the terminator, never read past
                pattern += 2;
                value++;
                continue;
            }
        } else if (*pattern == *value || *pattern == '_') {
            pattern++;
            value++;
            continue;
        }
        // With no '%' seen yet, a mismatch is final.
        if (restartPattern == nullptr) return false;
        // Example: "xab" against "%ab" fails at 'x', then retries with 'x' absorbed by the '%' and
        // matches.
        value = ++restartValue;
        pattern = restartPattern;
    }
}

// Substring membership: a plain search for short haystacks, Boyer-Moore-Horspool above 512
// bytes (terminator included).
bool containsText(const Value& needle, const Value& haystack) {
    // Both lengths count terminators, so m and n are text lengths. An empty needle lies in every
    // text, including the empty one.
    uint32_t m = needle.length > 0 ? needle.length - 1 : 0;
    uint32_t n = haystack.length > 0 ? haystack.length - 1 : 0;
    if (m > n) return false;
    if (m == 0) return true;
    // Up to 512 bytes strstr is used. This needs both texts terminated, which every producer in
    // this file guarantees.
    if (haystack.length <= 512) return std::strstr(haystack.base, needle.base) != nullptr;
    const auto* p = reinterpret_cast<const unsigned char*>(needle.base);
    const auto* s = reinterpret_cast<const unsigned char*>(haystack.base);
    uint32_t shift[256];
    for (uint32_t& x : shift) x = m;
    // This is the Horspool shift table. Each needle byte except the last gets its distance from
    // the needle's end, and every other byte shifts by m. Example: for the needle "abc", 'a'
    // shifts 2, 'b' shifts 1 and all other bytes shift 3.
    for (uint32_t i = 0; i + 1 < m; i++) shift[p[i]] = m - 1 - i;
    // pos is the haystack index under the needle's last byte. The window is compared back to
    // front, then moved by the shift of the byte under its end. pos stays below n, so the
    // terminator is never compared.
    for (uint64_t pos = m - 1; pos < n; pos += shift[s[pos]]) {
        uint64_t j = m - 1, k = pos;
        while (p[j] == s[k]) {
            if (j == 0) return true;
            j--;
            k--;
        }
    }
    return false;
}

// Only ASCII letters change case; bytes of 128 and above pass through unchanged.
inline unsigned char asciiUpper(unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }
inline unsigned char asciiLower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

// The text is copied to temporary space, so the value no longer belongs to any record.
void setTemporaryText(Context& ctx, Value& r, const char* text, size_t len) {
    r.base = copyToTemporary(ctx, text, len);
    r.length = uint32_t(len + 1);
    r.record = r.recordEnd = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Evaluation

bool eval(const Node* n, Context& ctx, Value& r);

// Evaluates an operand into v; on an unwind the caller returns false at once.
#define EVAL(node, v)                              \
    do {                                           \
        if (!eval((node), ctx, (v))) return false; \
    } while (0)

inline int signOf(int c) { return (c > 0) - (c < 0); }

// Compares byte by byte as unsigned chars, so case matters and the order is that of byte values.
int compareStrings(const Value& a, const Value& b) { return std::strcmp(a.base, b.base); }

// The node's var.address and the context's paramBase are added as integers to locate the
// parameter. The same compiled tree can therefore be run with different parameter blocks.
const char* parameterAddress(const Context& ctx, const Node* n) {
    return reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(n->var.address) +
                                         reinterpret_cast<uintptr_t>(ctx.paramBase));
}

// Index checks of arrayElement and stringChar: false when an EXISTS variable ran past the end.
bool checkIndex(Context& ctx, const Node* indexNode, int64_t index, uint64_t limit) {
    // Only a bare EXISTS variable used as the index takes the unwind path. An index computed from
    // it, such as i + 1, raises like any other index.
    bool byVariable = indexNode->kind == Node::indexVar;
    if (byVariable) {
        int slot = indexNode->offs;
        check(ctx, slot < dbInheritedAttribute::maxExistsSlots);
        // The comparison is unsigned, so a negative index becomes huge and fails too: -1 against a
        // limit of 5 is out of range.
        if (uint64_t(index) >= limit) {
            ctx.unwindSlot = slot;
            return false;
        }
        // Marks this iteration as depending on the variable, which tells evalExists that the loop
        // must go on.
        ctx.existsSlots[slot].indexed = true;
        return true;
    }
    if (uint64_t(index) >= limit) {
        // The offending index goes with the error as its argument, narrowed to int.
        raise(ctx, dbIndexOutOfRangeError, nullptr, int(index));
    }
    return true;
}

// Element of an array operand compared with a value, by the in-array kind's element type.
bool inArray(Context& ctx, int elementType, const Value& v, const Value& a) {
    // Gives the stored width of one element, indexed by element type in the order bool ..
    // reference. A string element is its 8-byte span.
    static constexpr uint8_t width[] = {1, 1, 2, 4, 8, 4, 8, 8, 4};
    uint64_t w = width[elementType];
    Place p = placeOf(a);
    // The whole run of elements must lie in the array's record before any element is read. A
    // parameter array has no record and is not checked.
    checkInside(ctx, p, 0, uint64_t(a.length) * w);
    const char* e = a.base;
    for (uint32_t i = 0; i < a.length; i++, e += w) {
        bool equal = false;
        switch (elementType) {
            case dbFormat::tpBool: {
                uint8_t x;
                std::memcpy(&x, e, 1);
                equal = (x != 0) == (v.ivalue != 0);
                break;
            }
            case dbFormat::tpInt1: {
                int8_t x;
                std::memcpy(&x, e, 1);
                equal = x == int8_t(v.ivalue);
                break;
            }
            case dbFormat::tpInt2: {
                int16_t x;
                std::memcpy(&x, e, 2);
                equal = x == int16_t(v.ivalue);
                break;
            }
            case dbFormat::tpInt4: {
                int32_t x;
                std::memcpy(&x, e, 4);
                equal = x == int32_t(v.ivalue);
                break;
            }
            case dbFormat::tpInt8: {
                int64_t x;
                std::memcpy(&x, e, 8);
                equal = x == v.ivalue;
                break;
            }
            case dbFormat::tpReal4: {
                float x;
                std::memcpy(&x, e, 4);
                equal = x == float(v.fvalue);
                break;
            }
            case dbFormat::tpReal8: {
                double x;
                std::memcpy(&x, e, 8);
                equal = x == v.fvalue;
                break;
            }
            case dbFormat::tpString: {
                // Each element is a span whose offset counts from the element itself.
                Value text;
                // The span's offset counts from the element, so the element's own address serves
                // as the base, with the array's record bounds.
                readString(ctx, Place{e, p.record, p.end}, 0, text);
                equal = std::strcmp(text.base, v.base) == 0;
                break;
            }
            case dbFormat::tpReference: {
                uint32_t x;
                std::memcpy(&x, e, 4);
                equal = x == v.oid();
                break;
            }
        }
        if (equal) return true;
    }
    return false;
}

bool evalExists(const Node* n, Context& ctx, Value& r) {
    // n->offs is this loop's slot. The slot holds the current index and whether the body used it.
    int slot = n->offs;
    check(ctx, slot < dbInheritedAttribute::maxExistsSlots);
    dbInheritedAttribute::ExistsSlot& s = ctx.existsSlots[slot];
    for (int32_t i = 0;; i++) {
        // index and indexed are reset before every iteration. Nested loops use their own slots, so
        // an inner loop leaves this one's state alone.
        s.index = i;
        s.indexed = false;
        Value body;
        if (!eval(n->operand[0], ctx, body)) {
            // The unwind belongs to an outer loop or is a dangling reference, so it is passed
            // further up unchanged.
            if (ctx.unwindSlot != slot) return false;  // an outer loop's variable ran out
            // The unwind ends here: the variable ran past what it indexes with no iteration true,
            // so EXISTS is false and evaluation goes on normally.
            ctx.unwindSlot = -1;
            r.ivalue = 0;
            return true;
        }
        if (body.ivalue != 0) {
            r.ivalue = 1;
            return true;
        }
        // The variable only ever indexes (compiler.h): an iteration that indexed nothing with
        // it did not depend on it, so every later one would be false as well.
        if (!s.indexed || i == std::numeric_limits<int32_t>::max()) {
            // The loop also stops at the largest int32 index, where i++ could go no further.
            r.ivalue = 0;
            return true;
        }
    }
}

// Raw fields are compared over n->offs bytes by the node's comparator. Both operands must have
// that many bytes inside their records before the comparator reads them.
bool evalRawCompare(const Node* n, Context& ctx, Value& r) {
    Value a, b;
    EVAL(n->operand[0], a);
    EVAL(n->operand[1], b);
    check(ctx, n->func != nullptr);
    checkInside(ctx, placeOf(a), 0, n->offs);
    checkInside(ctx, placeOf(b), 0, n->offs);
    int c = n->func(a.base, b.base, n->offs);
    switch (n->kind) {
        case Node::rawEq:
            r.ivalue = c == 0;
            break;
        case Node::rawNe:
            r.ivalue = c != 0;
            break;
        case Node::rawGt:
            r.ivalue = c > 0;
            break;
        case Node::rawGe:
            r.ivalue = c >= 0;
            break;
        case Node::rawLt:
            r.ivalue = c < 0;
            break;
        case Node::rawLe:
            r.ivalue = c <= 0;
            break;
        // When the lower bound is not met, the upper operand is never evaluated, so it can neither
        // unwind nor raise.
        case Node::rawBetween: {
            if (c < 0) {
                r.ivalue = 0;
                break;
            }
            Value hi;
            EVAL(n->operand[2], hi);
            checkInside(ctx, placeOf(hi), 0, n->offs);
            r.ivalue = n->func(a.base, hi.base, n->offs) <= 0;
            break;
        }
    }
    return true;
}

bool eval(const Node* n, Context& ctx, Value& r) {
    check(ctx, n != nullptr);
    const int kind = n->kind;

    // Field reads relative to a base value come first in the kind order, so one comparison selects
    // them all. The base is usually a deref or an array element, whose record bounds then check
    // the read.
    if (kind <= Node::fieldAtArray) {
        Value base;
        EVAL(n->field.base, base);
        readField(ctx, n, kind - Node::fieldAtBool, placeOf(base), r);
        return true;
    }
    if (kind >= Node::methodAtBool && kind <= Node::methodAtReference) {
        Value base;
        EVAL(n->field.base, base);
        // A method runs on a whole stored record (its header bounds the method's reads).
        check(ctx, base.record != nullptr && base.base == base.record);
        r.record = r.recordEnd = nullptr;
        callMethod(ctx, n, kind - Node::methodAtBool, base.base, r);
        return true;
    }
    if (kind >= Node::fieldBool && kind <= Node::fieldArray) {
        // Fields of the current row are checked against that row's own header.
        readField(ctx, n, kind - Node::fieldBool, currentRecord(ctx), r);
        return true;
    }
    if (kind >= Node::methodBool && kind <= Node::methodReference) {
        Place p = currentRecord(ctx);
        r.record = r.recordEnd = nullptr;
        callMethod(ctx, n, kind - Node::methodBool, p.addr, r);
        return true;
    }
    if (kind >= Node::inArrayBool && kind <= Node::inArrayReference) {
        Value v, a;
        EVAL(n->operand[0], v);
        EVAL(n->operand[1], a);
        r.ivalue = inArray(ctx, kind - Node::inArrayBool, v, a);
        r.record = r.recordEnd = nullptr;
        return true;
    }
    if (kind >= Node::rawEq && kind <= Node::rawBetween) {
        if (!evalRawCompare(n, ctx, r)) return false;
        r.record = r.recordEnd = nullptr;
        return true;
    }

    switch (kind) {
        case Node::fieldAtRaw:
        case Node::fieldRaw: {
            Place p;
            if (kind == Node::fieldAtRaw) {
                Value base;
                EVAL(n->field.base, base);
                p = placeOf(base);
            } else {
                p = currentRecord(ctx);
            }
            const dbFieldDescriptor* fd = n->field.descriptor;
            check(ctx, fd != nullptr);
            // The whole stored width of the raw field must lie in the record. The value is only
            // its address, which a raw comparison later reads.
            checkInside(ctx, p, n->offs, uint64_t(fd->storedSize));
            r.base = p.addr + n->offs;
            r.record = p.record;
            r.recordEnd = p.end;
            return true;
        }

        case Node::inString: {
            Value needle, haystack;
            EVAL(n->operand[0], needle);
            EVAL(n->operand[1], haystack);
            r.ivalue = containsText(needle, haystack);
            break;
        }
        case Node::arrayLength:
            // An array value's length is already its element count.
            EVAL(n->operand[0], r);
            r.ivalue = r.length;
            break;
        case Node::stringLength:
            EVAL(n->operand[0], r);
            // A text's length counts its terminator, so "ab" gives 2 and a value of length 0 gives
            // 0.
            r.ivalue = r.length > 0 ? r.length - 1 : 0;
            break;
        case Node::arrayElement: {
            Value index;
            EVAL(n->operand[0], r);
            EVAL(n->operand[1], index);
            if (!checkIndex(ctx, n->operand[1], index.ivalue, r.length)) return false;
            // n->offs is the element's stored size: element 3 of 8-byte elements starts 24 bytes
            // into the array.
            r.base += uint64_t(index.ivalue) * n->offs;
            return true;  // keeps the array's record bounds
        }
        case Node::stringChar: {
            Value s, index;
            EVAL(n->operand[0], s);
            EVAL(n->operand[1], index);
            // The terminator is not a character, so for "ab" only indexes 0 and 1 pass.
            uint64_t len = s.length > 0 ? s.length - 1 : 0;
            if (!checkIndex(ctx, n->operand[1], index.ivalue, len)) return false;
            // The byte is read as unsigned, so character codes range over 0..255.
            r.ivalue = static_cast<unsigned char>(s.base[index.ivalue]);
            break;
        }

        // --- parameters: read in place at every evaluation ---
        case Node::paramBool:
            // Parameters are read from the block at every evaluation, so a value changed between
            // executions takes effect at once.
            r.ivalue = *parameterAddress(ctx, n) != 0;
            break;
        case Node::paramInt1: {
            int8_t v;
            std::memcpy(&v, parameterAddress(ctx, n), sizeof v);
            r.ivalue = v;
            break;
        }
        case Node::paramInt2: {
            int16_t v;
            std::memcpy(&v, parameterAddress(ctx, n), sizeof v);
            r.ivalue = v;
            break;
        }
        case Node::paramInt4: {
            int32_t v;
            std::memcpy(&v, parameterAddress(ctx, n), sizeof v);
            r.ivalue = v;
            break;
        }
        case Node::paramInt8:
            std::memcpy(&r.ivalue, parameterAddress(ctx, n), sizeof r.ivalue);
            break;
        case Node::paramReal4: {
            float v;
            std::memcpy(&v, parameterAddress(ctx, n), sizeof v);
            r.fvalue = v;
            break;
        }
        case Node::paramReal8:
            std::memcpy(&r.fvalue, parameterAddress(ctx, n), sizeof r.fvalue);
            break;
        case Node::paramString: {
            // A string parameter is stored inline, and its length is measured again at each
            // evaluation.
            const char* text = parameterAddress(ctx, n);
            r.base = text;
            r.length = uint32_t(std::strlen(text) + 1);
            break;
        }
        case Node::paramStringPtr: {
            const char* text;
            std::memcpy(&text, parameterAddress(ctx, n), sizeof text);
            if (text == nullptr) text = "";  // a null text reads as the empty one
            r.base = text;
            r.length = uint32_t(std::strlen(text) + 1);
            break;
        }
        case Node::paramReference: {
            uint32_t v;
            std::memcpy(&v, parameterAddress(ctx, n), sizeof v);
            r.ivalue = v;
            break;
        }
        case Node::paramArray:
        case Node::paramArrayPtr: {
            const dbAnyArray* array;
            if (kind == Node::paramArray) {
                array = reinterpret_cast<const dbAnyArray*>(parameterAddress(ctx, n));
            } else {
                std::memcpy(&array, parameterAddress(ctx, n), sizeof array);
            }
            // A missing array, or one with no storage, reads as an empty array of length 0. Its
            // null base has no record, so nothing checks it.
            if (array == nullptr || array->base() == nullptr) {
                r.base = nullptr;
                r.length = 0;
            } else {
                r.base = static_cast<const char*>(array->base());
                r.length = uint32_t(array->length());
            }
            break;
        }
        case Node::paramRaw:
            // Only the address is produced here; the raw comparison supplies the width.
            r.base = parameterAddress(ctx, n);
            break;

        // --- literals and special values ---
        case Node::constTrue:
        case Node::alwaysTrue:
            r.ivalue = 1;
            break;
        case Node::constFalse:
        // A null reference is the object id 0.
        case Node::nullReference:
            r.ivalue = 0;
            break;
        case Node::constInteger:
            r.ivalue = n->ivalue;
            break;
        case Node::constReal:
            r.fvalue = n->fvalue;
            break;
        case Node::constString:
            r.base = n->svalue.text;
            r.length = n->svalue.length;
            break;
        case Node::currentId:
            // ctx.oid is the id of the row being tested.
            r.ivalue = ctx.oid;
            break;
        case Node::firstId:
        case Node::lastId: {
            // firstRow and lastRow are taken from the table's stored row, copied with memcpy so
            // that its alignment does not matter.
            check(ctx, ctx.tableRow != nullptr);
            dbStoredTable row;
            std::memcpy(&row, ctx.tableRow, sizeof row);
            r.ivalue = kind == Node::firstId ? row.firstRow : row.lastRow;
            break;
        }

        // --- logic ---
        case Node::orBool:
            EVAL(n->operand[0], r);
            // Evaluation short-circuits: the right operand runs only when the left does not
            // decide, so errors or unwinds in it do not occur otherwise. The result is normalized
            // to 0 or 1.
            if (r.ivalue == 0) EVAL(n->operand[1], r);
            r.ivalue = r.ivalue != 0;
            break;
        case Node::andBool:
            EVAL(n->operand[0], r);
            if (r.ivalue != 0) EVAL(n->operand[1], r);
            r.ivalue = r.ivalue != 0;
            break;
        case Node::notBool:
            EVAL(n->operand[0], r);
            // Only the low 32 bits of the operand count here, as in boolEq.
            r.ivalue = uint32_t(r.ivalue) == 0;
            break;
        case Node::isNull:
            EVAL(n->operand[0], r);
            r.ivalue = r.oid() == 0;
            break;

        // --- integer arithmetic ---
        case Node::intNeg:
            EVAL(n->operand[0], r);
            // wrapNeg leaves INT64_MIN as INT64_MIN instead of overflowing.
            r.ivalue = wrapNeg(r.ivalue);
            break;
        case Node::intNot:
            EVAL(n->operand[0], r);
            r.ivalue = ~r.ivalue;
            break;
        case Node::intAbs:
            EVAL(n->operand[0], r);
            // The absolute value of INT64_MIN stays INT64_MIN, by the same wrap.
            if (r.ivalue < 0) r.ivalue = wrapNeg(r.ivalue);
            break;
        case Node::intAdd:
        case Node::intSub:
        case Node::intMul:
        case Node::intDiv:
        case Node::intAnd:
        case Node::intOr:
        case Node::intPow: {
            Value b;
            EVAL(n->operand[0], r);
            EVAL(n->operand[1], b);
            int64_t x = r.ivalue, y = b.ivalue;
            switch (kind) {
                case Node::intAdd:
                    r.ivalue = wrapAdd(x, y);
                    break;
                case Node::intSub:
                    r.ivalue = wrapSub(x, y);
                    break;
                case Node::intMul:
                    r.ivalue = wrapMul(x, y);
                    break;
                case Node::intAnd:
                    r.ivalue = x & y;
                    break;
                case Node::intOr:
                    r.ivalue = x | y;
                    break;
                case Node::intDiv:
                    if (y == 0) raise(ctx, dbArithmeticError, "Division by zero");
                    // The one quotient that does not fit 64 bits (the hardware would trap on it).
                    if (x == std::numeric_limits<int64_t>::min() && y == -1) {
                        raise(ctx, dbArithmeticError, "Integer overflow");
                    }
                    r.ivalue = x / y;
                    break;
                case Node::intPow: {
                    if (x == 0 && y < 0)
                        raise(ctx, dbArithmeticError, "Raise zero to negative power");
                    uint64_t e;
                    if (y < 0) {
                        x = 1 / x;  // 1 and -1 keep their value, every other base becomes 0
                        // This gives e = |y|, and it also holds for INT64_MIN.
                        e = magnitudeOfNegative(y);
                    } else {
                        e = uint64_t(y);
                    }
                    // Exponentiation by squaring in unsigned arithmetic, so the product wraps
                    // modulo 2^64. Example 3^5: e = 5 makes result 3 and base 9; e = 2 makes base
                    // 81; e = 1 makes result 243. With 2^-3 the base is already 0, so the result
                    // is 0.
                    uint64_t result = 1, base = uint64_t(x);
                    while (e != 0) {
                        if (e & 1) result *= base;
                        base *= base;
                        e >>= 1;
                    }
                    r.ivalue = int64_t(result);
                    break;
                }
            }
            break;
        }

        // --- real arithmetic ---
        case Node::realNeg:
            EVAL(n->operand[0], r);
            r.fvalue = -r.fvalue;
            break;
        case Node::realAbs:
            EVAL(n->operand[0], r);
            r.fvalue = std::fabs(r.fvalue);
            break;
        case Node::realAdd:
        case Node::realSub:
        case Node::realMul:
        case Node::realDiv:
        case Node::realPow: {
            Value b;
            EVAL(n->operand[0], r);
            EVAL(n->operand[1], b);
            double x = r.fvalue, y = b.fvalue;
            switch (kind) {
                case Node::realAdd:
                    r.fvalue = x + y;
                    break;
                case Node::realSub:
                    r.fvalue = x - y;
                    break;
                case Node::realMul:
                    r.fvalue = x * y;
                    break;
                case Node::realDiv:
                    // -0.0 equals 0.0, so a negative zero divisor raises as well.
                    if (y == 0.0) raise(ctx, dbArithmeticError, "Division by zero");
                    r.fvalue = x / y;
                    break;
                case Node::realPow:
                    // Any negative base raises, even with an integral exponent; integer exponents
                    // are handled by realPowInt.
                    if (x < 0)
                        raise(ctx, dbArithmeticError, "Power operator returns complex result");
                    if (x == 0.0 && y < 0)
                        raise(ctx, dbArithmeticError, "Raise zero to negative power");
                    r.fvalue = std::pow(x, y);
                    break;
            }
            break;
        }
        case Node::realPowInt: {
            Value b;
            EVAL(n->operand[0], r);
            EVAL(n->operand[1], b);
            double x = r.fvalue;
            int64_t y = b.ivalue;
            if (x == 0.0 && y < 0) raise(ctx, dbArithmeticError, "Raise zero to negative power");
            uint64_t e;
            if (y < 0) {
                // A negative exponent inverts the base first, then squares |y| times. Example 2.0
                // ^ -2: x becomes 0.5, e is 2, and the result is 0.25.
                x = 1 / x;
                e = magnitudeOfNegative(y);
            } else {
                e = uint64_t(y);
            }
            double result = 1;
            // Each product may overflow to infinity or underflow to zero like any double product,
            // and no error is raised for it.
            while (e != 0) {
                if (e & 1) result *= x;
                x *= x;
                e >>= 1;
            }
            r.fvalue = result;
            break;
        }

        // --- comparisons ---
        case Node::intEq:
        case Node::intNe:
        case Node::intGt:
        case Node::intGe:
        case Node::intLt:
        case Node::intLe: {
            Value b;
            EVAL(n->operand[0], r);
            EVAL(n->operand[1], b);
            int64_t x = r.ivalue, y = b.ivalue;
            switch (kind) {
                case Node::intEq:
                    r.ivalue = x == y;
                    break;
                case Node::intNe:
                    r.ivalue = x != y;
                    break;
                case Node::intGt:
                    r.ivalue = x > y;
                    break;
                case Node::intGe:
                    r.ivalue = x >= y;
                    break;
                case Node::intLt:
                    r.ivalue = x < y;
                    break;
                case Node::intLe:
                    r.ivalue = x <= y;
                    break;
            }
            break;
        }
        case Node::realEq:
        case Node::realNe:
        case Node::realGt:
        case Node::realGe:
        case Node::realLt:
        case Node::realLe: {
            Value b;
            EVAL(n->operand[0], r);
            EVAL(n->operand[1], b);
            // A NaN operand makes every relation false except realNe, which holds.
            double x = r.fvalue, y = b.fvalue;
            switch (kind) {
                case Node::realEq:
                    r.ivalue = x == y;
                    break;
                case Node::realNe:
                    r.ivalue = x != y;
                    break;
                case Node::realGt:
                    r.ivalue = x > y;
                    break;
                case Node::realGe:
                    r.ivalue = x >= y;
                    break;
                case Node::realLt:
                    r.ivalue = x < y;
                    break;
                case Node::realLe:
                    r.ivalue = x <= y;
                    break;
            }
            break;
        }
        case Node::strEq:
        case Node::strNe:
        case Node::strGt:
        case Node::strGe:
        case Node::strLt:
        case Node::strLe: {
            Value a, b;
            EVAL(n->operand[0], a);
            EVAL(n->operand[1], b);
            int c = compareStrings(a, b);
            switch (kind) {
                case Node::strEq:
                    r.ivalue = c == 0;
                    break;
                case Node::strNe:
                    r.ivalue = c != 0;
                    break;
                case Node::strGt:
                    r.ivalue = c > 0;
                    break;
                case Node::strGe:
                    r.ivalue = c >= 0;
                    break;
                case Node::strLt:
                    r.ivalue = c < 0;
                    break;
                case Node::strLe:
                    r.ivalue = c <= 0;
                    break;
            }
            break;
        }
        case Node::intBetween: {
            Value lo, hi;
            EVAL(n->operand[0], r);
            EVAL(n->operand[1], lo);
            int64_t x = r.ivalue;
            // When x is below the lower bound, the upper operand is not evaluated.
            if (x < lo.ivalue) {
                r.ivalue = 0;
            } else {
                EVAL(n->operand[2], hi);
                r.ivalue = x <= hi.ivalue;
            }
            break;
        }
        case Node::realBetween: {
            Value lo, hi;
            EVAL(n->operand[0], r);
            EVAL(n->operand[1], lo);
            double x = r.fvalue;
            if (x < lo.fvalue) {
                r.ivalue = 0;
            } else {
                EVAL(n->operand[2], hi);
                r.ivalue = x <= hi.fvalue;
            }
            break;
        }
        case Node::strBetween: {
            Value a, lo, hi;
            EVAL(n->operand[0], a);
            EVAL(n->operand[1], lo);
            // The same test as intBetween, by strcmp order, with the upper text evaluated only
            // when needed.
            if (compareStrings(a, lo) < 0) {
                r.ivalue = 0;
            } else {
                EVAL(n->operand[2], hi);
                r.ivalue = compareStrings(a, hi) <= 0;
            }
            break;
        }
        case Node::strLike:
        case Node::strLikeEscape: {
            Value a, pattern;
            EVAL(n->operand[0], a);
            EVAL(n->operand[1], pattern);
            int escape = 0;  // an empty ESCAPE literal escapes nothing
            if (kind == Node::strLikeEscape) {
                Value e;
                EVAL(n->operand[2], e);
                // Only the first byte of the ESCAPE text is used; for an empty text that byte is
                // its terminator, which escapes nothing.
                escape = static_cast<unsigned char>(e.base[0]);
            }
            r.ivalue = matchLike(reinterpret_cast<const unsigned char*>(a.base),
                                 reinterpret_cast<const unsigned char*>(pattern.base), escape);
            break;
        }
        case Node::boolEq:
        case Node::boolNe: {
            Value b;
            EVAL(n->operand[0], r);
            EVAL(n->operand[1], b);
            // Only the low 32 bits of each side are compared.
            bool equal = uint32_t(r.ivalue) == uint32_t(b.ivalue);
            r.ivalue = kind == Node::boolEq ? equal : !equal;
            break;
        }
        case Node::refEq:
        case Node::refNe: {
            Value b;
            EVAL(n->operand[0], r);
            EVAL(n->operand[1], b);
            bool equal = r.oid() == b.oid();
            r.ivalue = kind == Node::refEq ? equal : !equal;
            break;
        }

        // --- string functions ---
        case Node::strUpper:
        case Node::strLower: {
            Value s;
            EVAL(n->operand[0], s);
            // An operand of length 0 still gives a one-byte empty text; the length counts the
            // terminator, and the loop stops before it.
            uint32_t len = s.length > 0 ? s.length : 1;
            auto* out = reinterpret_cast<unsigned char*>(ctx.allocateTemporary(len));
            const auto* in = reinterpret_cast<const unsigned char*>(s.base);
            for (uint32_t i = 0; i + 1 < len; i++) {
                out[i] = kind == Node::strUpper ? asciiUpper(in[i]) : asciiLower(in[i]);
            }
            out[len - 1] = '\0';
            r.base = reinterpret_cast<const char*>(out);
            r.length = len;
            r.record = r.recordEnd = nullptr;
            return true;
        }
        case Node::strConcat: {
            Value a, b;
            EVAL(n->operand[0], a);
            EVAL(n->operand[1], b);
            uint64_t left = a.length > 0 ? a.length - 1 : 0;
            uint64_t right = b.length > 0 ? b.length - 1 : 0;
            // A value's length is 32 bits, so a longer result is an assertion. Example: "ab"
            // (length 3) and "c" (length 2) give left 2, right 1 and a 4-byte "abc".
            check(ctx, left + right + 1 <= std::numeric_limits<uint32_t>::max());
            char* out = ctx.allocateTemporary(size_t(left + right + 1));
            std::memcpy(out, a.base, size_t(left));
            std::memcpy(out + left, b.base, size_t(right));
            out[left + right] = '\0';
            r.base = out;
            r.length = uint32_t(left + right + 1);
            r.record = r.recordEnd = nullptr;
            return true;
        }

        // --- conversions ---
        case Node::intToRef:
            EVAL(n->operand[0], r);
            // Only the low 32 bits are kept, the width of an object id.
            r.ivalue = uint32_t(r.ivalue);
            break;
        case Node::intToReal:
            EVAL(n->operand[0], r);
            // Integers beyond 2^53 in magnitude are rounded by this conversion.
            r.fvalue = double(r.ivalue);
            break;
        case Node::realToInt:
            EVAL(n->operand[0], r);
            // A real without a 64-bit integer value is an error, not a saturated result.
            if (!hasIntegerValue(r.fvalue)) raise(ctx, dbArithmeticError, "Integer overflow");
            // Truncation goes toward zero, so -2.7 gives -2.
            r.ivalue = int64_t(r.fvalue);
            break;
        case Node::intToString: {
            EVAL(n->operand[0], r);
            // 24 bytes hold the 20 characters of INT64_MIN with room to spare.
            char buf[24];
            auto res = std::to_chars(buf, buf + sizeof buf, r.ivalue);
            setTemporaryText(ctx, r, buf, size_t(res.ptr - buf));
            return true;
        }
        case Node::realToString: {
            EVAL(n->operand[0], r);
            char buf[400];  // fixed notation of the largest double: 309 digits and 6 decimals
            // The text always has six decimals: 1.5 gives "1.500000".
            auto res = std::to_chars(buf, buf + sizeof buf, r.fvalue, std::chars_format::fixed, 6);
            check(ctx, res.ec == std::errc());
            setTemporaryText(ctx, r, buf, size_t(res.ptr - buf));
            return true;
        }

        // --- references ---
        case Node::deref: {
            EVAL(n->operand[0], r);
            oid_t id = r.oid();
            // Following a null reference is an error, not an unwind.
            if (id == 0) raise(ctx, dbNullReferenceError, nullptr);
            check(ctx, ctx.db != nullptr);
            // A reference to no live record of its table unwinds past every EXISTS loop to
            // evaluateReachable, with no exception thrown.
            if (!leadsToRecord(ctx, n->target.table, id)) {
                ctx.unwindSlot = danglingUnwind;
                return false;
            }
            const char* rec = ctx.db->getRecord(id);
            dbRecordHeader header;
            std::memcpy(&header, rec, sizeof header);
            // The record's header size must keep it inside the database file, whose size comes
            // from the database header.
            uint64_t pos = ctx.db->getPos(id);
            check(ctx, header.size >= sizeof header &&
                           pos + header.size <= ctx.db->getHeader()->fileSize);
            // The value covers the whole record with its bounds, which is what methodAt calls and
            // fieldAt reads need.
            r.base = rec;
            r.record = rec;
            r.recordEnd = rec + header.size;
            return true;
        }

        // --- EXISTS ---
        case Node::exists:
            if (!evalExists(n, ctx, r)) return false;
            break;
        case Node::indexVar:
            check(ctx, n->offs < dbInheritedAttribute::maxExistsSlots);
            // Yields the current index of the enclosing EXISTS loop, set by evalExists before each
            // iteration.
            r.ivalue = ctx.existsSlots[n->offs].index;
            break;

        default:  // list, or no kind at all: never evaluated
            assertionFailed(ctx);
    }
    // Every case that did not return made a value that points into no stored record.
    r.record = r.recordEnd = nullptr;
    // The result is always valid at this point; record bounds were cleared above for the cases
    // that built values of their own.
    return true;
}

#undef EVAL

}  // namespace

bool evaluateReachable(const dbExprNode* expr, dbInheritedAttribute& context,
                       dbSynthesizedAttribute& result) {
    // unwindSlot is cleared first, so a value left by an earlier evaluation is not mistaken for an
    // unwind. The function returns false only when a reference led to no live record.
    context.unwindSlot = -1;
    if (eval(expr, context, result)) return true;
    const bool dangling = context.unwindSlot == danglingUnwind;
    context.unwindSlot = -1;
    // Else an EXISTS variable outside its loop: the tree is not one the compiler makes.
    if (!dangling) assertionFailed(context);
    return false;
}

void evaluateExpression(const dbExprNode* expr, dbInheritedAttribute& context,
                        dbSynthesizedAttribute& result) {
    // For a plain evaluation a dangling reference is an error: the temporaries are freed and
    // dbDanglingReference is thrown.
    if (!evaluateReachable(expr, context, result)) {
        context.removeTemporaries();
        throw dbDanglingReference();
    }
}

// A row whose evaluation meets a dangling reference does not satisfy the condition; otherwise any
// nonzero ivalue is true.
bool conditionHolds(const dbExprNode* condition, dbInheritedAttribute& context) {
    dbSynthesizedAttribute result;
    return evaluateReachable(condition, context, result) && result.ivalue != 0;
}

bool evaluateCondition(dbDatabase* db, const dbExprNode* condition, oid_t oid, const char* tableRow,
                       const char* paramBase) {
    // The context is built for row oid, with its record fetched from the database and the table
    // row and parameter block supplied by the caller.
    dbInheritedAttribute context(db, tableRow, oid, db->getRecord(oid), paramBase);
    return conditionHolds(condition, context);
}
