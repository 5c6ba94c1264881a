// Table and field descriptors: how a record class is made known to the engine, where each of
// its fields lies in the stored record, and the conversions between a record object of the
// program and its stored form (engine layer).
//
// A record class is described by one dbTableDescriptor whose describe callback returns a ring
// of dbFieldDescriptor objects, one per stored member, in stored column order (which is part
// of the file format and need not be the member order). A structure member (the date type)
// has a ring of components, an array or string member one element descriptor named "[]".
// Trailing members of a ring may be query-callable methods: they store nothing and follow
// every data member.
//
// Two layouts are kept apart. The stored layout (storedOffset, storedSize, alignment) is
// computed from stored widths only, identical on every platform:
//
//   TYPE         STORED SIZE  ALIGNMENT   IN THE FIXED PART
//   bool, int1   1            1           the value (a bool is stored as 0 or 1)
//   int2         2            2
//   int4, real4  4            4
//   int8, real8  8            8
//   reference    4            4           the object id
//   string       8            4           dbVarying {count incl. the zero byte, offset}
//   array        8            4           dbVarying {element count, offset}
//   structure    its part     largest of its components; components stored in its place
//   raw          as declared  as declared
//
// The fixed part starts after the 12-byte record header, each field at its alignment in ring
// order; varying parts (characters, elements) follow the fixed part in field order, arrays
// aligned to their element's alignment, strings unaligned. Offsets in a span are relative to
// the record, or to the array element holding the span; an element's own varying parts go
// after all elements. The application layout (appOffset, appSize) is the real C++ layout of
// the record class: a string member is a char pointer, an array a dbArray<T>. A component's
// appOffset is relative to its enclosing structure.
#pragma once

#include <cstddef>
#include <cstdint>

#include "array.h"
#include "exception.h"
#include "fileformat.h"
#include "reference.h"

class dbDatabase;
class dbTableDescriptor;
class dbFieldDescriptor;

// A query-callable method of a structure type (the date type's year, month, ...): one object
// per method field, owned by it and deleted through the virtual destructor.
class dbAnyMethodTrampoline {
  public:
    explicit dbAnyMethodTrampoline(dbFieldDescriptor* field) : field(field) {}
    virtual ~dbAnyMethodTrampoline() = default;
    dbAnyMethodTrampoline(const dbAnyMethodTrampoline&) = delete;
    dbAnyMethodTrampoline& operator=(const dbAnyMethodTrampoline&) = delete;

    // Calls the method on the record stored at row and writes its result to result.
    virtual void invoke(char* row, void* result) = 0;
    // Called by the layout when the structure's stored layout equals its class layout. May
    // return a form that works on the stored bytes in place; one that returns another object
    // has deleted itself. The default has no fast form and returns this.
    virtual dbAnyMethodTrampoline* makeFast() { return this; }

    dbFieldDescriptor* field;  // the method's field descriptor
};

using dbComparator = int (*)(const void* a, const void* b, size_t size);
using dbDescribeFunc = dbFieldDescriptor* (*)();

// indexFlags
enum dbIndexFlag : int {
    dbHashed = 1,
    dbIndexed = 2,    // T-tree
    dbOwner = 8,      // the record owns the referenced one (cascade delete)
    dbIndexIsNew = int(0x80000000u),  // index created by the running open
};

// layoutFlags
enum dbLayoutFlag : int {
    dbInsideArray = 1,
    dbHasVaryingParts = 2,
    dbSameLayout = 4,     // stored layout equals the class layout (+12 at the top level)
    dbChangedByUpdate = 8,
};

class dbFieldDescriptor {
  public:
    // A data member: ring of one, name and inverse name interned, storedSize = appSize =
    // alignment = size, type and appType structure (19) until a type setter runs.
    dbFieldDescriptor(const char* name, size_t appOffset, size_t size, int indexFlags,
                      const char* inverseName = nullptr, dbFieldDescriptor* components = nullptr);
    // An array or string element, or a method field: ring of one, same-layout flag, the
    // caller sets the types.
    explicit dbFieldDescriptor(const char* name);
    // Frees the pathName and the trampoline. The components are freed with the ring that
    // holds this field (destroyFieldRing).
    ~dbFieldDescriptor();
    dbFieldDescriptor(const dbFieldDescriptor&) = delete;
    dbFieldDescriptor& operator=(const dbFieldDescriptor&) = delete;

    bool isMethod() const { return method != nullptr; }

    dbFieldDescriptor* next;
    dbFieldDescriptor* prev;
    dbFieldDescriptor* nextInTable = nullptr;
    dbFieldDescriptor* nextHashed = nullptr;
    dbFieldDescriptor* nextTreeIndexed = nullptr;
    dbFieldDescriptor* nextInverse = nullptr;
    int fieldNo = 0;
    const char* name;                    // interned: compare by address
    char* pathName = nullptr;            // owned: "a.b", "items[]", "items[].x"
    dbTableDescriptor* refTable = nullptr;
    dbTableDescriptor* ownerTable = nullptr;
    dbFieldDescriptor* inverseField = nullptr;
    const char* inverseName = nullptr;   // interned or null
    int type = dbFormat::tpStructure;
    int appType = dbFormat::tpStructure;
    int indexFlags = 0;
    int storedOffset = 0;
    int appOffset = 0;
    dbFieldDescriptor* components = nullptr;
    dbFormat::oid_t hashTable = 0;
    dbFormat::oid_t tTree = 0;
    int storedSize = 0;
    int appSize = 0;
    int alignment = 0;
    dbComparator comparator;
    int layoutFlags = 0;
    int oldType = 0;
    int oldOffset = 0;
    int oldSize = 0;
    dbAnyMethodTrampoline* method = nullptr;
    dbArrayAllocator arrayAllocator = nullptr;
};

class dbTableDescriptor {
  public:
    // Calls describe and lays the fields out. A descriptor made with copiedFrom null joins the
    // global chain. An invalid description throws dbException(0) and leaves nothing behind.
    dbTableDescriptor(const char* name, dbDatabase* database, size_t classSize,
                      dbDescribeFunc describe, dbTableDescriptor* copiedFrom = nullptr);
    ~dbTableDescriptor();
    dbTableDescriptor(const dbTableDescriptor&) = delete;
    dbTableDescriptor& operator=(const dbTableDescriptor&) = delete;

    // A private copy for a second database: same name, class and describe callback, database
    // marked unbound, not on the global chain. The caller owns it.
    dbTableDescriptor* clone();

    // The bound database; null while unbound; engine assertion for an unbound copy.
    dbDatabase* getDatabase() const;
    static dbDatabase* unboundCopyMarker() { return reinterpret_cast<dbDatabase*>(intptr_t(-1)); }

    // Newest first; only changed while descriptors are constructed or destroyed.
    static dbTableDescriptor* getChain() { return chain; }

    // Top-level field with this interned name (methods included), or null.
    dbFieldDescriptor* findColumn(const char* internedName) const;

    dbTableDescriptor* next = nullptr;
    dbTableDescriptor* nextInDatabase = nullptr;
    const char* name;  // interned
    dbFormat::oid_t tableId = 0;
    dbFieldDescriptor* columns = nullptr;
    dbFieldDescriptor* hashedFields = nullptr;
    dbFieldDescriptor* treeIndexedFields = nullptr;
    dbFieldDescriptor* inverseFields = nullptr;
    dbFieldDescriptor* firstField = nullptr;
    dbFieldDescriptor** lastField;
    dbDatabase* database;
    bool fixedDatabase;
    size_t appSize = 0;
    size_t fixedSize = sizeof(dbFormat::dbRecordHeader);
    int nFields = 0;
    int nColumns = 0;
    dbTableDescriptor* copiedFrom;
    dbDescribeFunc describe;

  private:
    size_t classSize;
    static dbTableDescriptor* chain;
    void unlinkFromChain();
};

// --- type setters for describe callbacks; each returns the descriptor it was given ---

dbFieldDescriptor* describeBoolField(dbFieldDescriptor* fd);
dbFieldDescriptor* describeInt1Field(dbFieldDescriptor* fd);
dbFieldDescriptor* describeInt2Field(dbFieldDescriptor* fd);
dbFieldDescriptor* describeInt4Field(dbFieldDescriptor* fd);
dbFieldDescriptor* describeInt8Field(dbFieldDescriptor* fd);
dbFieldDescriptor* describeReal4Field(dbFieldDescriptor* fd);
dbFieldDescriptor* describeReal8Field(dbFieldDescriptor* fd);
// A char* member: stored as a span of its bytes and zero.
dbFieldDescriptor* describeStringField(dbFieldDescriptor* fd);
// A dbReference member; refTable may be null (a reference to no particular table).
dbFieldDescriptor* describeReferenceField(dbFieldDescriptor* fd, dbTableDescriptor* refTable);
// A dbArray member whose element ("[]", appOffset 0) is already described.
dbFieldDescriptor* describeArrayField(dbFieldDescriptor* fd, dbFieldDescriptor* element,
                                      dbArrayAllocator allocator);
// A dbArray<signed char> member.
dbFieldDescriptor* describeByteArrayField(dbFieldDescriptor* fd);
// A structure member whose components (a ring, appOffsets relative to the structure) are
// stored in its place.
dbFieldDescriptor* describeStructureField(dbFieldDescriptor* fd, dbFieldDescriptor* components);
// Raw bytes of the member's size, copied as they are.
dbFieldDescriptor* describeRawField(dbFieldDescriptor* fd, int alignment = 1);
// A method field (made with the name-only constructor): type 10 + resultType (which must be
// below 9) and the trampoline, which the field then owns.
dbFieldDescriptor* describeMethodField(dbFieldDescriptor* fd, int resultType,
                                       dbAnyMethodTrampoline* trampoline);

// Where describeReferenceField<T> finds T's table descriptor: by default the static member
// T::dbDescriptor. Only its address is taken, so a table may refer to one whose descriptor
// is constructed later. A record class that keeps its descriptor elsewhere specialises this.
template <class T>
struct dbTableOf {
    static dbTableDescriptor* descriptor() { return &T::dbDescriptor; }
};

template <class T>
dbFieldDescriptor* describeReferenceField(dbFieldDescriptor* fd) {
    return describeReferenceField(fd, dbTableOf<T>::descriptor());
}

// A dbArray<dbReference<T>> member.
template <class T>
dbFieldDescriptor* describeArrayField(dbFieldDescriptor* fd) {
    auto* element = new dbFieldDescriptor("[]", 0, sizeof(dbReference<T>), 0);
    describeReferenceField<T>(element);
    return describeArrayField(fd, element, &dbArray<dbReference<T>>::arrayAllocator);
}

// Frees a ring and everything below it: components, elements, string elements, methods and
// their trampolines (a method's components link is not followed: it only points back into its
// own ring). A table descriptor frees its columns this way.
void destroyFieldRing(dbFieldDescriptor* first);

// Splices ring b in after the last member of ring a; returns a.
dbFieldDescriptor* appendFieldRing(dbFieldDescriptor* a, dbFieldDescriptor* b);

// Component of a structure (or element of an array) with this interned name, or null.
dbFieldDescriptor* findComponent(const dbFieldDescriptor* field, const char* internedName);

// --- layout and conversions ---

// Lays out the ring from first; returns its largest stored alignment. Used by the table
// constructor (prefix "", base 12, mask 3, *parentFlags 4) and recursively.
int computeLayout(dbTableDescriptor* table, dbFieldDescriptor* first, const char* prefix,
                  int base, int indexMask, int* parentFlags);

// Fills the record object app from the stored record (header first, its size word bounds
// every read). Strings point into the stored record; arrays borrow their stored elements when
// the element layouts are equal. A span outside the record, or a string without its zero byte,
// throws dbException(0) and nothing outside the record is read.
void fetchRecord(dbFieldDescriptor* first, void* app, const char* stored);
// The same with an explicit record size.
void fetchRecord(dbFieldDescriptor* first, void* app, const char* stored, size_t storedSize);
// The same, but every array, at any depth, holds an owned copy of its elements (an array that
// owns a large enough buffer already keeps it), so that the record object stays valid after
// the stored record changes or moves.
void fetchRecordOwningArrays(dbFieldDescriptor* first, void* app, const char* stored);

// Writes the stored form of app into stored, varying parts from end on; returns the new end.
// stored must hold storedRecordSize(first, app, end) bytes.
size_t storeRecord(dbFieldDescriptor* first, char* stored, const void* app, size_t end);

// start plus the bytes of app's varying parts. dbException(0) when the record would not fit
// the file format's 32-bit sizes.
size_t storedRecordSize(dbFieldDescriptor* first, const void* app, size_t start);

// Sets dbChangedByUpdate on every indexed field whose stored value differs from app's.
void markChangedFields(dbFieldDescriptor* first, const char* stored, const void* app);

// Byte comparison, the default comparator.
int dbCompareBytes(const void* a, const void* b, size_t size);
