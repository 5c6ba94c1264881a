// The typed layer over the record operations: insert<T>, and the helpers with which the model
// describes and registers its record classes (engine layer).
//
// A record class T is a plain class whose members are numbers, booleans, texts (char*),
// zenkaTDateTime, dbReference<X> and dbArray<X>. It declares its describe function and its
// table descriptor with DB_TABLE inside the class, lists its stored columns in describeFields
// (the order of the list is the stored column order, part of the file format), and defines
// the descriptor in one source file with DB_REGISTER_TABLE:
//
//     struct Unit {
//         char* name;
//         int32_t count;
//         DB_TABLE;
//     };
//     dbFieldDescriptor* Unit::describeFields(size_t base) {
//         return dbFieldRing({DB_FIELD_AT(base, Unit, name, dbHashed),
//                             DB_FIELD_AT(base, Unit, count)});
//     }
//     DB_REGISTER_TABLE(Unit);
//
// DB_FIELD(Class, member [, indexFlags [, inverseName]]) describes one member by its C++ type;
// DB_FIELD_AT adds a base offset, for the columns of a part shared by several classes. The
// descriptor is a static object: it joins the engine's list of tables during static
// initialisation, so every table is known before the database is opened. A static library
// drops an object file nobody refers to; a source file that only registers tables must be
// referred to (or linked whole) for its tables to exist.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "array.h"
#include "database.h"
#include "datetime.h"
#include "descriptor.h"
#include "exception.h"
#include "reference.h"

// Stores record as a new object of T's table inside the calling thread's transaction (begun
// with the exclusive lock when none is held) and returns its reference; nothing is committed.
// Engine assertion (dbException 0) before anything is written when no open database has
// bound T's table.
template <class T>
dbReference<T> insert(const T& record) {
    dbReference<T> ref;
    dbTableDescriptor* table = dbTableOf<T>::descriptor();
    dbDatabase* db = table->getDatabase();
    dbAssert(db != nullptr);
    db->insertRecord(table, &ref, &record);
    return ref;
}

// True when ref names a live record of T's table, in the calling thread's transaction
// (dbDatabase::isLiveRecordOf: O(1) once the table's set is built); false when no open database
// has bound T's table. A removed record's id given to a record of another table is not one.
template <class T>
bool dbIsLiveRecordOf(const dbReference<T>& ref) {
    dbTableDescriptor* table = dbTableOf<T>::descriptor();
    dbDatabase* db = table->getDatabase();
    return db != nullptr && db->isOpen() && db->isLiveRecordOf(table, ref.objectId());
}

// Builds beforehand the sets behind dbIsLiveRecordOf of the tables T..., each a step of about
// step at a time, with between() called after every step that left work (not at all for sets
// built already or small tables): a window that is about to ask about big tables spreads their
// first build over its repaints. Inside the calling thread's transaction, as the questions.
template <class... T>
void dbBuildMembershipsInSteps(std::chrono::microseconds step, const std::function<void()>& between) {
    for (dbTableDescriptor* table : {dbTableOf<T>::descriptor()...}) {
        dbDatabase* db = table->getDatabase();
        if (db == nullptr || !db->isOpen()) continue;
        while (!db->buildMembershipStep(table, step)) between();
    }
}

// --- describing members by their C++ type ---

inline dbFieldDescriptor* dbDescribeType(dbFieldDescriptor* fd, bool*) {
    return describeBoolField(fd);
}
inline dbFieldDescriptor* dbDescribeType(dbFieldDescriptor* fd, int8_t*) {
    return describeInt1Field(fd);
}
inline dbFieldDescriptor* dbDescribeType(dbFieldDescriptor* fd, int16_t*) {
    return describeInt2Field(fd);
}
inline dbFieldDescriptor* dbDescribeType(dbFieldDescriptor* fd, int32_t*) {
    return describeInt4Field(fd);
}
inline dbFieldDescriptor* dbDescribeType(dbFieldDescriptor* fd, int64_t*) {
    return describeInt8Field(fd);
}
inline dbFieldDescriptor* dbDescribeType(dbFieldDescriptor* fd, float*) {
    return describeReal4Field(fd);
}
inline dbFieldDescriptor* dbDescribeType(dbFieldDescriptor* fd, double*) {
    return describeReal8Field(fd);
}
inline dbFieldDescriptor* dbDescribeType(dbFieldDescriptor* fd, char**) {
    return describeStringField(fd);
}
inline dbFieldDescriptor* dbDescribeType(dbFieldDescriptor* fd, zenkaTDateTime*) {
    return describeDateTimeField(fd);
}
inline dbFieldDescriptor* dbDescribeType(dbFieldDescriptor* fd, dbArray<signed char>*) {
    return describeByteArrayField(fd);
}
template <class T>
dbFieldDescriptor* dbDescribeType(dbFieldDescriptor* fd, dbReference<T>*) {
    return describeReferenceField<T>(fd);
}
template <class T>
dbFieldDescriptor* dbDescribeType(dbFieldDescriptor* fd, dbArray<dbReference<T>>*) {
    return describeArrayField<T>(fd);
}

// One column: a field descriptor for a member of type M at offset, typed by M.
template <class M>
dbFieldDescriptor* dbDescribeField(const char* name, size_t offset, int indexFlags = 0,
                                   const char* inverseName = nullptr) {
    auto* fd = new dbFieldDescriptor(name, offset, sizeof(M), indexFlags, inverseName);
    try {
        return dbDescribeType(fd, static_cast<M*>(nullptr));
    } catch (...) {
        destroyFieldRing(fd);
        throw;
    }
}

#define DB_FIELD(Class, member, ...)                  \
    dbDescribeField<decltype(Class::member)>(#member, \
                                             offsetof(Class, member) __VA_OPT__(, ) __VA_ARGS__)
#define DB_FIELD_AT(base, Class, member, ...) \
    dbDescribeField<decltype(Class::member)>( \
        #member, (base) + offsetof(Class, member) __VA_OPT__(, ) __VA_ARGS__)

// Joins the columns into one ring in the order given; returns the first.
inline dbFieldDescriptor* dbFieldRing(std::initializer_list<dbFieldDescriptor*> columns) {
    dbAssert(columns.size() > 0);
    dbFieldDescriptor* first = *columns.begin();
    for (auto it = columns.begin() + 1; it != columns.end(); ++it) appendFieldRing(first, *it);
    return first;
}

// Inside a record class: its describe function and its table descriptor.
#define DB_TABLE                                               \
    static dbFieldDescriptor* describeFields(size_t base = 0); \
    static dbTableDescriptor dbDescriptor

// In one source file: T's table, named after the class, serving any database.
#define DB_REGISTER_TABLE(Class)                                          \
    dbTableDescriptor Class::dbDescriptor(#Class, nullptr, sizeof(Class), \
                                          [] { return Class::describeFields(0); })
// The same for a table that only the given database binds.
#define DB_REGISTER_TABLE_FOR(Class, database)                               \
    dbTableDescriptor Class::dbDescriptor(#Class, (database), sizeof(Class), \
                                          [] { return Class::describeFields(0); })
