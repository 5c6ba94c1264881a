// Table and field descriptors: construction, type setters, layout, and the conversions between
// a record object and its stored form (engine layer). See descriptor.h for the two layouts.
#include "descriptor.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "symbols.h"

using namespace dbFormat;

namespace {

// Largest stored size or offset: positions in the file keep bit 31 clear.
constexpr uint64_t maxStoredBytes = 0x7FFFFFFFu;

// A null name stays null, so a field without an inverse keeps a null inverseName. The pointer
// returned here is what findComponent and findColumn compare by address, never by characters.
const char* intern(const char* name) {
    if (name == nullptr) return nullptr;
    // Copied, so a name never depends on the lifetime of the caller's text.
    dbSymbolTable::addSymbol(name, 0, true);
    return name;
}

// The copy includes the terminating zero: "a.b" takes 4 bytes. The destructor and computeLayout
// free it with delete[].
char* copyText(const std::string& s) {
    char* p = new char[s.size() + 1];
    std::memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

// maxStoredBytes is the largest int, so the cast after the assert cannot turn negative.
int toInt(size_t n) {
    dbAssert(n <= maxStoredBytes);
    return int(n);
}

// Rounds n up to a multiple of unit: alignUp(13, 8) is 16, and alignUp(16, 8) stays 16. A unit of
// 0 or 1 returns n unchanged, which also avoids dividing by zero.
uint64_t alignUp(uint64_t n, uint64_t unit) { return unit <= 1 ? n : (n + unit - 1) / unit * unit; }

// Guards dbTableDescriptor::chain in both the constructor and unlinkFromChain.
std::mutex chainMutex;

// The alignment the C++ compiler gives the member of a field (not the stored alignment).
size_t appAlignment(const dbFieldDescriptor* fd) {
    // Unlike the stored alignment, which setScalar makes equal to the stored width, these values
    // come from the C++ types of the members.
    switch (fd->appType) {
    case tpBool:
    case tpInt1:
        return 1;
    case tpInt2:
        return alignof(int16_t);
    case tpInt4:
        return alignof(int32_t);
    case tpReal4:
        return alignof(float);
    case tpReference:
        return alignof(dbAnyReference);
    case tpInt8:
        return alignof(int64_t);
    case tpReal8:
        return alignof(double);
    case tpString:
        return alignof(char*);
    case tpArray:
        return alignof(dbAnyArray);
    case tpRawBinary:
        // A raw field's declared alignment, never below 1.
        return size_t(std::max(fd->alignment, 1));
    // The largest alignment among the data components, found recursively. Methods are skipped
    // because their components point back at the data level. For example, a structure holding an
    // int4 and a real8 gives alignof(double), and an empty structure gives 1.
    case tpStructure: {
        size_t a = 1;
        const dbFieldDescriptor* c = fd->components;
        if (c != nullptr) {
            do {
                if (!c->isMethod()) a = std::max(a, appAlignment(c));
                c = c->next;
            } while (c != fd->components);
        }
        return a;
    }
    // Methods and unknown types count as 1, so they never raise an enclosing alignment.
    default:
        return 1;
    }
}

// The size a class would have if it held exactly the described data members of the ring, at
// their offsets; complete is cleared when a member's worth of bytes between two described
// members (or inside a described structure) is not described. Padding is never taken for a
// hole: a gap smaller than the next member's alignment may be padding and is let pass.
size_t describedAppSize(const dbFieldDescriptor* first, size_t& alignment, bool& complete) {
    // Only data members take part; method descriptors have no bytes in the class.
    std::vector<const dbFieldDescriptor*> members;
    const dbFieldDescriptor* p = first;
    do {
        if (!p->isMethod()) members.push_back(p);
        p = p->next;
    } while (p != first);
    // A stable sort, so members sharing one offset keep their ring order.
    std::stable_sort(members.begin(), members.end(),
                     [](auto* a, auto* b) { return a->appOffset < b->appOffset; });
    size_t end = 0;
    alignment = 1;
    for (const dbFieldDescriptor* m : members) {
        size_t a = appAlignment(m);
        alignment = std::max(alignment, a);
        // For example, with end at 4 and an int8 member at offset 16, the gap of 12 is at least 8,
        // so bytes are missing. An int8 at offset 8 leaves a gap of 4, which is less than 8, so it
        // passes as padding.
        if (size_t(m->appOffset) > end && size_t(m->appOffset) - end >= a) complete = false;
        // complete is passed on by reference, so a hole inside a nested structure also clears the
        // caller's flag.
        if (m->type == tpStructure && m->components != nullptr) {
            size_t subAlignment = 1;
            size_t sub = describedAppSize(m->components, subAlignment, complete);
            // The nested described size, rounded like sizeof, is below the member's real size, so
            // some of its bytes are undescribed.
            if (alignUp(sub, subAlignment) < size_t(m->appSize)) complete = false;
        }
        // Taking the maximum keeps members that overlap, or lie earlier, from pulling end back.
        end = std::max(end, size_t(m->appOffset) + size_t(m->appSize));
    }
    // Rounded to the largest alignment, as sizeof would be: an int8 at 0 plus an int1 at 8 gives
    // end 9, rounded to 16.
    return size_t(alignUp(end, alignment));
}

// Pushes p onto the front of an intrusive list threaded through the member that link names. The
// field laid out last ends up first in the list.
void linkInFront(dbFieldDescriptor*& head, dbFieldDescriptor* dbFieldDescriptor::*link,
                 dbFieldDescriptor* p) {
    p->*link = head;
    head = p;
}

}  // namespace

// The default comparator: the sign of the memcmp of the two byte ranges.
int dbCompareBytes(const void* a, const void* b, size_t size) { return std::memcmp(a, b, size); }

// ---------------------------------------------------------------------------------------------
// Field descriptors

dbFieldDescriptor::dbFieldDescriptor(const char* name, size_t appOffset, size_t size,
                                     int indexFlags, const char* inverseName,
                                     dbFieldDescriptor* components)
    : next(this),
      prev(this),
      name(intern(name)),
      inverseName(intern(inverseName)),
      indexFlags(indexFlags),
      appOffset(toInt(appOffset)),
      components(components),
      storedSize(toInt(size)),
      appSize(toInt(size)),
      alignment(toInt(size)),
      comparator(&dbCompareBytes) {}

// type and appType start at 0 until a describe*Field setter runs. computeLayout throws for a field
// still without a type.
dbFieldDescriptor::dbFieldDescriptor(const char* name)
    : next(this),
      prev(this),
      name(intern(name)),
      type(0),
      appType(0),
      comparator(&dbCompareBytes),
      layoutFlags(dbSameLayout) {}

// Frees only what this descriptor owns: the path text and the trampoline. Component rings are
// freed by destroyFieldRing.
dbFieldDescriptor::~dbFieldDescriptor() {
    delete[] pathName;
    delete method;
}

// Frees a ring together with the components of every data field in it. A null ring does nothing.
void destroyFieldRing(dbFieldDescriptor* first) {
    if (first == nullptr) return;
    first->prev->next = nullptr;  // open the ring so the walk ends without touching freed links
    for (dbFieldDescriptor* p = first; p != nullptr;) {
        dbFieldDescriptor* following = p->next;
        // A method's components point at the first data field of its own level (computeLayout sets
        // this), so recursing into them would free that level twice.
        if (!p->isMethod()) destroyFieldRing(p->components);
        delete p;
        p = following;
    }
}

// Splices ring b after the last element of ring a. For example, [A1 A2] and [B1] become A1, A2,
// B1, and the result is again a closed ring headed by a. Both arguments must be non-null rings.
dbFieldDescriptor* appendFieldRing(dbFieldDescriptor* a, dbFieldDescriptor* b) {
    dbFieldDescriptor* aLast = a->prev;
    dbFieldDescriptor* bLast = b->prev;
    aLast->next = b;
    b->prev = aLast;
    bLast->next = a;
    a->prev = bLast;
    return a;
}

// A method's components point back at its own level rather than at children, so a method has no
// components to find.
dbFieldDescriptor* findComponent(const dbFieldDescriptor* field, const char* internedName) {
    if (field->isMethod() || field->components == nullptr) return nullptr;
    dbFieldDescriptor* p = field->components;
    do {
        if (p->name == internedName) return p;
        p = p->next;
    } while (p != field->components);
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Type setters. Scalars check that the member has the stored width, since fetch and store copy
// exactly that many bytes.

namespace {
// fetch and store copy exactly storedSize bytes, so the member must be that wide. The stored
// alignment equals the width: an int8 is placed at a multiple of 8.
dbFieldDescriptor* setScalar(dbFieldDescriptor* fd, int type, int width) {
    dbAssert(fd->appSize == width);
    fd->type = fd->appType = type;
    fd->storedSize = fd->alignment = width;
    return fd;
}
}  // namespace

// The widths passed to setScalar below depend on these sizes.
static_assert(sizeof(bool) == 1 && sizeof(float) == 4 && sizeof(double) == 8);

dbFieldDescriptor* describeBoolField(dbFieldDescriptor* fd) { return setScalar(fd, tpBool, 1); }
dbFieldDescriptor* describeInt1Field(dbFieldDescriptor* fd) { return setScalar(fd, tpInt1, 1); }
dbFieldDescriptor* describeInt2Field(dbFieldDescriptor* fd) { return setScalar(fd, tpInt2, 2); }
dbFieldDescriptor* describeInt4Field(dbFieldDescriptor* fd) { return setScalar(fd, tpInt4, 4); }
dbFieldDescriptor* describeInt8Field(dbFieldDescriptor* fd) { return setScalar(fd, tpInt8, 8); }
dbFieldDescriptor* describeReal4Field(dbFieldDescriptor* fd) { return setScalar(fd, tpReal4, 4); }
dbFieldDescriptor* describeReal8Field(dbFieldDescriptor* fd) { return setScalar(fd, tpReal8, 8); }

// The member is a char*, stored as a dbVarying span aligned to 4. The "[]" int1 component
// describes the characters.
dbFieldDescriptor* describeStringField(dbFieldDescriptor* fd) {
    dbAssert(fd->appSize == int(sizeof(char*)));
    fd->type = fd->appType = tpString;
    fd->storedSize = sizeof(dbVarying);
    fd->alignment = 4;
    auto* element = new dbFieldDescriptor("[]");
    element->type = element->appType = tpInt1;
    element->appSize = element->storedSize = element->alignment = 1;
    fd->components = element;
    return fd;
}

// Stored as 4 bytes; refTable names the table being referred to.
dbFieldDescriptor* describeReferenceField(dbFieldDescriptor* fd, dbTableDescriptor* refTable) {
    setScalar(fd, tpReference, 4);
    fd->refTable = refTable;
    return fd;
}

// The member must be a dbAnyArray. The element descriptor sits at offset 0, since elements are
// laid out one after another with a stride of their size. Fetch uses the allocator to size or
// borrow the C++ array.
dbFieldDescriptor* describeArrayField(dbFieldDescriptor* fd, dbFieldDescriptor* element,
                                      dbArrayAllocator allocator) {
    dbAssert(fd->appSize == int(sizeof(dbAnyArray)) && element->appOffset == 0);
    fd->type = fd->appType = tpArray;
    fd->storedSize = sizeof(dbVarying);
    fd->alignment = 4;
    fd->arrayAllocator = allocator;
    fd->components = element;
    return fd;
}

// Elements are single int1 bytes at offset 0, managed by the allocator of dbArray<signed char>.
dbFieldDescriptor* describeByteArrayField(dbFieldDescriptor* fd) {
    auto* element = describeInt1Field(new dbFieldDescriptor("[]", 0, 1, 0));
    return describeArrayField(fd, element, &dbArray<signed char>::arrayAllocator);
}

// Stored size, alignment and offset are left to computeLayout, which derives them from the
// components.
dbFieldDescriptor* describeStructureField(dbFieldDescriptor* fd, dbFieldDescriptor* components) {
    fd->type = fd->appType = tpStructure;
    fd->components = components;
    return fd;
}

// The stored bytes mirror the member's bytes; the alignment is at least 1.
dbFieldDescriptor* describeRawField(dbFieldDescriptor* fd, int alignment) {
    fd->type = fd->appType = tpRawBinary;
    fd->storedSize = fd->appSize;
    fd->alignment = std::max(alignment, 1);
    return fd;
}

// Ownership of the trampoline passes to this call whether it succeeds or not: on refusal the
// trampoline is deleted before throwing. Result types from tpArray upward are refused.
dbFieldDescriptor* describeMethodField(dbFieldDescriptor* fd, int resultType,
                                       dbAnyMethodTrampoline* trampoline) {
    if (resultType < 0 || resultType >= tpArray) {
        delete trampoline;
        throw dbException(0);
    }
    fd->type = fd->appType = tpMethodFirst + resultType;
    fd->method = trampoline;
    // invoke reads the field's components and storedOffset through this back link.
    trampoline->field = fd;
    return fd;
}

// ---------------------------------------------------------------------------------------------
// Layout

int computeLayout(dbTableDescriptor* table, dbFieldDescriptor* first, const char* prefix,
                  int base, int indexMask, int* parentFlags) {
    // The largest stored alignment at this level. A structure caller uses it as its own alignment.
    int largest = 1;
    dbFieldDescriptor* p = first;
    bool anyData = false;
    // Data fields must come before methods in the ring: the walk stops at the first method.
    do {
        if (p->isMethod()) break;
        anyData = true;
        const bool insideArray = (*parentFlags & dbInsideArray) != 0;

        // The old path is freed so that laying out the same ring again does not leak it.
        delete[] p->pathName;
        // The prefix is empty only at the top level. Only there does a field count as a column.
        // Deeper names become "outer.inner", and array elements become for example "tags[]".
        if (*prefix != '\0') {
            p->pathName = copyText(std::string(prefix) + p->name);
        } else {
            p->pathName = copyText(p->name);
            table->nColumns += 1;
        }
        p->ownerTable = table;
        // A component keeps an index kind only when its enclosing field has it.
        p->indexFlags &= indexMask | ~(dbHashed | dbIndexed);
        // A field inherits only the inside-array bit from its parent. It starts as same-layout
        // until something below proves otherwise.
        p->layoutFlags = (*parentFlags & dbInsideArray) | dbSameLayout;

        // An inverse must not lie inside an array and must be a reference or an array of
        // references. It joins the table's inverseFields list.
        if (p->inverseName != nullptr) {
            dbAssert(!insideArray);
            dbAssert(p->type == tpReference ||
                     (p->type == tpArray && p->components != nullptr &&
                      p->components->type == tpReference));
            linkInFront(table->inverseFields, &dbFieldDescriptor::nextInverse, p);
        }

        *table->lastField = p;
        table->lastField = &p->nextInTable;
        // Numbers follow layout order, depth first, so the components of arrays and structures are
        // numbered too.
        p->fieldNo = table->nFields++;

        switch (p->type) {
        // A string's stored form, a span, differs from its char* member, so the level loses
        // dbSameLayout and gains varying parts.
        case tpString:
            *parentFlags = (*parentFlags & ~(dbHasVaryingParts | dbSameLayout)) | dbHasVaryingParts;
            break;
        case tpArray: {
            // Neither the span nor anything inside an element can be an index key.
            dbAssert((p->indexFlags & (dbHashed | dbIndexed)) == 0);
            dbAssert(p->components != nullptr);
            // Element components are laid out from offset 0, so that their offsets are relative to
            // the start of each element. The table's running size is restored afterwards.
            size_t savedFixedSize = table->fixedSize;
            table->fixedSize = 0;
            *parentFlags = (*parentFlags & ~(dbHasVaryingParts | dbSameLayout)) | dbHasVaryingParts;
            p->layoutFlags |= dbInsideArray;
            // The element's own index bits count, so that they are refused below.
            computeLayout(table, p->components, p->pathName, 0, dbHashed | dbIndexed,
                          &p->layoutFlags);
            // A stored element wider or narrower than the C++ element rules out copying or
            // borrowing the array whole.
            if (p->components->storedSize != p->components->appSize) {
                p->layoutFlags &= ~dbSameLayout;
            }
            table->fixedSize = savedFixedSize;
            break;
        }
        // Components are laid out in the enclosing level at base plus this member's offset. The
        // structure's alignment is the largest component alignment, and its offset is that of its
        // first component.
        case tpStructure: {
            dbAssert(p->components != nullptr);
            std::string componentPrefix = std::string(p->pathName) + ".";
            int f = computeLayout(table, p->components, componentPrefix.c_str(),
                                  base + p->appOffset, p->indexFlags, &p->layoutFlags);
            p->alignment = f;
            p->storedOffset = p->components->storedOffset;
            *parentFlags |= p->layoutFlags & dbHasVaryingParts;
            if ((p->layoutFlags & dbSameLayout) == 0) *parentFlags &= ~dbSameLayout;
            // Measured from the structure's own start (its first component), so that padding
            // before it is not counted in its size.
            p->storedSize = toInt(alignUp(table->fixedSize - size_t(p->storedOffset), f));
            break;
        }
        case tpBool:
        case tpInt1:
        case tpInt2:
        case tpInt4:
        case tpInt8:
        case tpReal4:
        case tpReal8:
        case tpReference:
        case tpRawBinary:
            break;
        default:
            throw dbException(0);  // no type setter ran, or an unknown type
        }

        // The structure's alignment was set just above, so it counts here as well.
        largest = std::max(largest, p->alignment);

        if (p->type != tpStructure) {
            // For example, fixedSize 13 and alignment 8 place the field at 16 and leave fixedSize
            // at 24.
            table->fixedSize = size_t(alignUp(table->fixedSize, uint64_t(p->alignment)));
            p->storedOffset = toInt(table->fixedSize);
            table->fixedSize += size_t(p->storedSize);
            dbAssert(table->fixedSize <= maxStoredBytes);
            // The stored offset must equal base plus the member offset; any difference clears
            // same-layout for the enclosing level.
            if (base + p->appOffset != p->storedOffset) *parentFlags &= ~dbSameLayout;
            // Only fields outside arrays may join the hashed and T-tree lists; an array element
            // with index bits fails the assert.
            if (p->indexFlags & (dbHashed | dbIndexed)) {
                dbAssert(!insideArray);
                if (p->indexFlags & dbHashed) {
                    linkInFront(table->hashedFields, &dbFieldDescriptor::nextHashed, p);
                }
                if (p->indexFlags & dbIndexed) {
                    linkInFront(table->treeIndexedFields, &dbFieldDescriptor::nextTreeIndexed, p);
                }
            }
        }
        p = p->next;
    } while (p != first);

    // What is left of the ring are the query-callable methods of this level.
    dbAssert(anyData);
    // p is where the data walk stopped. If the ring had no methods, p is first again and this loop
    // does not run.
    for (; p != first; p = p->next) {
        dbAssert(p->isMethod());
        p->storedOffset = first->storedOffset;
        p->components = first;
        p->ownerTable = table;
        // The fast form is installed only when the whole level is same-layout, so the stored bytes
        // already look like the class.
        if (*parentFlags & dbSameLayout) p->method = p->method->makeFast();
    }
    return largest;
}

// ---------------------------------------------------------------------------------------------
// Table descriptors

dbTableDescriptor* dbTableDescriptor::chain = nullptr;

dbTableDescriptor::dbTableDescriptor(const char* name, dbDatabase* database, size_t classSize,
                                     dbDescribeFunc describe, dbTableDescriptor* copiedFrom)
    : name(intern(name)),
      lastField(&firstField),
      database(database),
      fixedDatabase(database != nullptr),
      copiedFrom(copiedFrom),
      describe(describe),
      classSize(classSize) {
    // describe builds the ring of columns.
    columns = describe();
    // On failure the ring is freed and the exception rethrown, so the table never joins the chain.
    try {
        dbAssert(columns != nullptr);
        int flags = dbSameLayout;
        // The top-level base is the header size, so that the same-layout checks compare stored
        // offsets with class offsets shifted past the header.
        computeLayout(this, columns, "", sizeof(dbRecordHeader), dbHashed | dbIndexed, &flags);
    } catch (...) {
        destroyFieldRing(columns);
        throw;
    }
    *lastField = nullptr;

    size_t alignment = 1;
    bool complete = true;
    appSize = describedAppSize(columns, alignment, complete);
    // For example, a class of 24 bytes whose described members end at 16 triggers the warning. So
    // does any hole found inside.
    if (!complete || appSize < classSize) {
        std::fprintf(stderr, "Warning: may be not all fields of the class '%s' were described\n",
                     this->name);
    }

    // Joins the chain only once it is complete, so the chain never holds a half-built one.
    if (copiedFrom == nullptr) {
        // Only originals join the chain; clones pass copiedFrom and stay out.
        std::lock_guard<std::mutex> guard(chainMutex);
        next = chain;
        chain = this;
    }
}

dbTableDescriptor::~dbTableDescriptor() {
    // Matches the constructor: a clone never joined the chain, so it is never unlinked.
    if (copiedFrom == nullptr) unlinkFromChain();
    destroyFieldRing(columns);
}

void dbTableDescriptor::unlinkFromChain() {
    std::lock_guard<std::mutex> guard(chainMutex);
    // Walking pointer-to-pointer removes the head entry like any other. A descriptor that is not
    // found is ignored.
    for (dbTableDescriptor** pp = &chain; *pp != nullptr; pp = &(*pp)->next) {
        if (*pp == this) {
            *pp = next;
            break;
        }
    }
    next = nullptr;
}

dbTableDescriptor* dbTableDescriptor::clone() {
    // Runs the same describe function to build a fresh ring. unboundCopyMarker in place of a
    // database makes getDatabase assert until one is bound.
    return new dbTableDescriptor(name, unboundCopyMarker(), classSize, describe, this);
}

dbDatabase* dbTableDescriptor::getDatabase() const {
    dbAssert(database != unboundCopyMarker());
    return database;
}

// Searches top-level columns only, comparing names by address; the constructor asserted that
// columns is non-null.
dbFieldDescriptor* dbTableDescriptor::findColumn(const char* internedName) const {
    dbFieldDescriptor* p = columns;
    do {
        if (p->name == internedName) return p;
        p = p->next;
    } while (p != columns);
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Fetch: stored record -> record object. Every read is checked against the record's bounds.

namespace {

struct StoredBounds {
    const char* record;
    uint64_t size;

    // [base + offset, + bytes) lies inside the record; else the record is damaged.
    void check(uint64_t base, uint64_t offset, uint64_t bytes) const {
        // Written to avoid overflowing the sum. With size 100, base 90, offset 8 and 4 bytes, 98
        // is within 100 but 4 exceeds the 2 bytes left, so it throws.
        if (base + offset > size || bytes > size - (base + offset)) throw dbException(0);
    }
    dbVarying span(uint64_t base, int storedOffset) const {
        check(base, uint64_t(storedOffset), sizeof(dbVarying));
        dbVarying v;
        // Copied out because a span in a row need not be aligned.
        std::memcpy(&v, record + base + uint64_t(storedOffset), sizeof v);
        return v;
    }
    // The characters of a string span, checked to end with their zero byte inside the record.
    const char* text(uint64_t base, const dbVarying& v) const {
        if (v.size == 0) return "";  // never written by store; read as empty
        check(base, v.offs, v.size);
        const char* chars = record + base + v.offs;
        // The last byte must be zero, so later strlen or strcmp calls stay inside the record.
        if (chars[v.size - 1] != '\0') throw dbException(0);
        return chars;
    }
};

// own: every array gets an owned copy of its elements (reusing a buffer it owns already) instead
// of borrowing them from the stored record.
void fetchRing(const dbFieldDescriptor* first, char* app, uint64_t base, const StoredBounds& rec,
               bool own) {
    const dbFieldDescriptor* p = first;
    do {
        // Methods follow the data fields, so the first method ends the level.
        if (p->isMethod()) return;
        char* dst = app + p->appOffset;
        const char* src = rec.record + base + uint64_t(p->storedOffset);
        switch (p->appType) {
        case tpBool: {
            rec.check(base, uint64_t(p->storedOffset), 1);
            bool value = *src != 0;  // a stored byte other than 0 or 1 still reads as a bool
            std::memcpy(dst, &value, 1);
            break;
        }
        case tpInt1:
        case tpInt2:
        case tpInt4:
        case tpInt8:
        case tpReal4:
        case tpReal8:
        case tpReference:
        case tpRawBinary:
            rec.check(base, uint64_t(p->storedOffset), uint64_t(p->storedSize));
            // The sizes numbers have, as fixed-size copies the compiler makes single moves.
            switch (p->storedSize) {
                case 1:
                    std::memcpy(dst, src, 1);
                    break;
                case 2:
                    std::memcpy(dst, src, 2);
                    break;
                case 4:
                    std::memcpy(dst, src, 4);
                    break;
                case 8:
                    std::memcpy(dst, src, 8);
                    break;
                default:
                    // Raw fields of other widths.
                    std::memcpy(dst, src, size_t(p->storedSize));
            }
            break;
        case tpString: {
            const char* chars = rec.text(base, rec.span(base, p->storedOffset));
            // The member gets a pointer into the stored record itself; the characters are not
            // copied.
            std::memcpy(dst, &chars, sizeof chars);
            break;
        }
        case tpArray: {
            dbVarying v = rec.span(base, p->storedOffset);
            const dbFieldDescriptor* element = p->components;
            auto* array = reinterpret_cast<dbAnyArray*>(dst);
            if (v.size == 0) {
                // An empty array is still passed to the allocator, with no elements.
                p->arrayAllocator(array, nullptr, 0);
                break;
            }
            uint64_t stride = uint64_t(element->storedSize);
            // All elements must lie inside the record before any of them is read.
            rec.check(base, v.offs, uint64_t(v.size) * stride);
            const char* elements = rec.record + base + v.offs;
            // Borrowing needs the elements where a C++ array of them could lie; stored
            // elements misaligned in memory are copied instead.
            if ((p->layoutFlags & dbSameLayout) && own) {
                p->arrayAllocator(array, nullptr, v.size);
                std::memcpy(array->base(), elements, size_t(v.size * stride));
                break;
            }
            if ((p->layoutFlags & dbSameLayout) &&
                reinterpret_cast<uintptr_t>(elements) % uintptr_t(appAlignment(element)) == 0) {
                // The C++ array points straight at the stored elements.
                p->arrayAllocator(array, const_cast<char*>(elements), v.size);
                break;
            }
            p->arrayAllocator(array, nullptr, v.size);
            char* appElements = static_cast<char*>(array->base());
            // Each element is fetched separately with its own start as base, so the spans inside
            // it resolve relative to that element.
            for (uint64_t i = 0; i < v.size; i++) {
                fetchRing(element, appElements + i * uint64_t(element->appSize),
                          base + v.offs + i * stride, rec, own);
            }
            break;
        }
        case tpStructure:
            // A structure shares its parent's base; its component offsets already count from
            // there.
            fetchRing(p->components, app + p->appOffset, base, rec, own);
            break;
        default:
            throw dbException(0);
        }
        p = p->next;
    } while (p != first);
}

// ---------------------------------------------------------------------------------------------
// Store and stored size: one walk, which writes only when rec is not null, so the size computed
// is always exactly what the store writes. Positions are relative to the record; base is the
// start of the current array element (0 at the top level), to which spans are relative.

uint64_t storeRing(const dbFieldDescriptor* first, char* rec, uint64_t base, const char* app,
                   uint64_t end) {
    const dbFieldDescriptor* p = first;
    do {
        // Methods follow the data fields, so the first method ends the level.
        if (p->isMethod()) return end;
        // dst is null in the sizing pass, so every write below is skipped and only end advances.
        char* dst = rec != nullptr ? rec + base + uint64_t(p->storedOffset) : nullptr;
        const char* src = app + p->appOffset;
        switch (p->appType) {
        case tpBool:
            if (dst != nullptr) {
                unsigned char byte;
                std::memcpy(&byte, src, 1);
                *dst = byte != 0 ? 1 : 0;
            }
            break;
        case tpInt1:
        case tpInt2:
        case tpInt4:
        case tpInt8:
        case tpReal4:
        case tpReal8:
        case tpReference:
        case tpRawBinary:
            if (dst != nullptr) std::memcpy(dst, src, size_t(p->storedSize));
            break;
        case tpString: {
            const char* chars;
            std::memcpy(&chars, src, sizeof chars);
            // The count includes the zero byte: "abc" takes 4. A null member is stored as a single
            // zero byte, which fetch reads as "".
            uint64_t count = chars != nullptr ? std::strlen(chars) + 1 : 1;
            if (end + count > maxStoredBytes) throw dbException(0);
            if (dst != nullptr) {
                // The span's offset is relative to base, the start of the current element, not to
                // the record.
                dbVarying v = {uint32_t(count), uint32_t(end - base)};
                std::memcpy(dst, &v, sizeof v);
                if (chars != nullptr) {
                    std::memcpy(rec + end, chars, size_t(count));
                } else {
                    rec[end] = '\0';
                }
            }
            end += count;
            break;
        }
        case tpArray: {
            auto* array = reinterpret_cast<const dbAnyArray*>(src);
            const dbFieldDescriptor* element = p->components;
            const char* appElements = static_cast<const char*>(array->base());
            uint64_t n = appElements != nullptr ? array->length() : 0;
            uint64_t stride = uint64_t(element->storedSize);
            // For example, with base 0, end 13 and an element alignment of 4, the elements start
            // at 16.
            end = base + alignUp(end - base, uint64_t(element->alignment));
            uint64_t at = end;
            end += n * stride;
            if (end > maxStoredBytes) throw dbException(0);
            if (dst != nullptr) {
                dbVarying v = {uint32_t(n), uint32_t(at - base)};
                std::memcpy(dst, &v, sizeof v);
            }
            // An empty array still stores its span, with length 0.
            if (n == 0) break;
            // Elements without varying parts whose stored form matches the C++ form are copied in
            // one block.
            if ((p->layoutFlags & dbSameLayout) && (p->layoutFlags & dbHasVaryingParts) == 0) {
                if (rec != nullptr) std::memcpy(rec + at, appElements, size_t(n * stride));
            } else {
                for (uint64_t i = 0; i < n; i++) {
                    // Each element's varying parts are appended at end, after the fixed bytes of
                    // all elements, and end carries forward from element to element.
                    end = storeRing(element, rec, at + i * stride,
                                    appElements + i * uint64_t(element->appSize), end);
                }
            }
            break;
        }
        case tpStructure:
            end = storeRing(p->components, rec, base, app + p->appOffset, end);
            break;
        default:
            throw dbException(0);
        }
        p = p->next;
    } while (p != first);
    return end;
}

// ---------------------------------------------------------------------------------------------
// Change detection for the indexed fields of an update.

bool markRing(const dbFieldDescriptor* first, const char* app, uint64_t base,
              const StoredBounds& rec) {
    bool anyChanged = false;
    const dbFieldDescriptor* p = first;
    do {
        // Methods follow the data fields, so the first method ends the level.
        if (p->isMethod()) break;
        dbFieldDescriptor* field = const_cast<dbFieldDescriptor*>(p);
        // The walk advances before the checks, so continue moves on to the next field.
        p = p->next;
        if ((field->indexFlags & (dbHashed | dbIndexed)) == 0) continue;
        const char* a = app + field->appOffset;
        const char* s = rec.record + base + uint64_t(field->storedOffset);
        bool changed = false;
        switch (field->appType) {
        case tpStructure:
            // A structure counts as changed when any of its indexed components changed; those
            // components inherited their index bits from it.
            changed = markRing(field->components, a, base, rec);
            break;
        case tpString: {
            const char* stored = rec.text(base, rec.span(base, field->storedOffset));
            const char* chars;
            std::memcpy(&chars, a, sizeof chars);
            // A null member compares as "", matching how store writes it.
            changed = std::strcmp(stored, chars != nullptr ? chars : "") != 0;
            break;
        }
        case tpArray:
            break;  // never an index key
        default:
            rec.check(base, uint64_t(field->storedOffset), uint64_t(field->storedSize));
            // Reals compare by value: 0.0 and -0.0 count as equal, and a NaN always counts as
            // changed.
            if (field->appType == tpReal4) {
                float x, y;
                std::memcpy(&x, s, 4);
                std::memcpy(&y, a, 4);
                changed = x != y;
            } else if (field->appType == tpReal8) {
                double x, y;
                std::memcpy(&x, s, 8);
                std::memcpy(&y, a, 8);
                changed = x != y;
            } else if (field->appType == tpBool) {
                unsigned char x = uint8_t(*s), y;
                std::memcpy(&y, a, 1);
                // Bools compare by truth, so stored 2 and member 1 count as equal.
                changed = (x != 0) != (y != 0);
            } else {
                changed = std::memcmp(s, a, size_t(field->storedSize)) != 0;
            }
        }
        if (changed) {
            // The flag is only set here, never cleared.
            field->layoutFlags |= dbChangedByUpdate;
            anyChanged = true;
        }
    } while (p != first);
    return anyChanged;
}

StoredBounds boundsOf(const char* stored) {
    dbRecordHeader header;
    std::memcpy(&header, stored, sizeof header);
    // The record's size comes from the size word at the front of its header.
    return StoredBounds{stored, header.size};
}

}  // namespace

void fetchRecord(dbFieldDescriptor* first, void* app, const char* stored) {
    // Arrays borrow the stored elements where alignment allows.
    fetchRing(first, static_cast<char*>(app), 0, boundsOf(stored), false);
}

void fetchRecord(dbFieldDescriptor* first, void* app, const char* stored, size_t storedSize) {
    // The caller supplies the bounds instead of the header.
    fetchRing(first, static_cast<char*>(app), 0, StoredBounds{stored, storedSize}, false);
}

void fetchRecordOwningArrays(dbFieldDescriptor* first, void* app, const char* stored) {
    // Every array owns a copy of its elements, so the object stays valid apart from the record
    // buffer.
    fetchRing(first, static_cast<char*>(app), 0, boundsOf(stored), true);
}

size_t storeRecord(dbFieldDescriptor* first, char* stored, const void* app, size_t end) {
    // end is where the varying parts start. The buffer must hold what storedRecordSize returns for
    // the same start; the return value is the new end.
    return size_t(storeRing(first, stored, 0, static_cast<const char*>(app), end));
}

size_t storedRecordSize(dbFieldDescriptor* first, const void* app, size_t start) {
    // The same walk with no record, so the size it returns equals what storeRecord writes.
    return size_t(storeRing(first, nullptr, 0, static_cast<const char*>(app), start));
}

void markChangedFields(dbFieldDescriptor* first, const char* stored, const void* app) {
    // The result is dropped: the dbChangedByUpdate flags on the fields are the output.
    markRing(first, static_cast<const char*>(app), 0, boundsOf(stored));
}
