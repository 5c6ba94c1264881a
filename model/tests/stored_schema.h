// Reading the stored schema back from a database file (model tests): the Metatable record,
// the table description records on its row chain and their field entries, as the file holds
// them, and the value a stored record holds in a column found by its stored name. The caller
// holds a transaction of the open database. checkFile runs the whole-file check on a closed
// database file.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "check.h"
#include "database.h"
#include "fileformat.h"

namespace storedSchema {

struct Field {
    std::string name;
    std::string tableName;
    std::string inverse;
    int32_t type = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
    dbFormat::oid_t hashTable = 0;
    dbFormat::oid_t tTree = 0;
};

struct Table {
    dbFormat::oid_t id = 0;
    std::string name;
    uint32_t fixedSize = 0;
    uint32_t nRows = 0;
    uint32_t nColumns = 0;
    std::vector<Field> fields;

    const Field* find(const std::string& fieldName) const {
        for (const Field& f : fields) {
            if (f.name == fieldName) return &f;
        }
        return nullptr;
    }
};

inline std::string spanText(const char* base, const dbFormat::dbVarying& span) {
    return span.size == 0 ? std::string() : std::string(base + span.offs);
}

// The description record oid, as stored.
inline Table readTable(dbDatabase* db, dbFormat::oid_t oid) {
    const char* rec = db->getRecord(oid);
    const auto* t = reinterpret_cast<const dbFormat::dbStoredTable*>(rec);
    Table table;
    table.id = oid;
    table.name = spanText(rec, t->name);
    table.fixedSize = t->fixedSize;
    table.nRows = t->nRows;
    table.nColumns = t->nColumns;
    for (uint32_t i = 0; i < t->fields.size; i++) {
        const char* entry = rec + t->fields.offs + i * sizeof(dbFormat::dbStoredField);
        const auto* f = reinterpret_cast<const dbFormat::dbStoredField*>(entry);
        Field field;
        field.name = spanText(entry, f->name);
        field.tableName = spanText(entry, f->tableName);
        field.inverse = spanText(entry, f->inverse);
        field.type = f->type;
        field.offset = f->offset;
        field.size = f->size;
        field.hashTable = f->hashTable;
        field.tTree = f->tTree;
        table.fields.push_back(field);
    }
    return table;
}

// The Metatable record itself.
inline Table readMetatable(dbDatabase* db) { return readTable(db, dbFormat::metatableId); }

// Every table description on the Metatable's row chain, in chain order. Stops after limit
// rows, so that a damaged chain cannot loop.
inline std::vector<Table> readUserTables(dbDatabase* db, size_t limit = 1000) {
    const auto* meta =
        reinterpret_cast<const dbFormat::dbStoredTable*>(db->getRecord(dbFormat::metatableId));
    std::vector<Table> tables;
    for (dbFormat::oid_t id = meta->firstRow; id != 0 && tables.size() < limit;) {
        tables.push_back(readTable(db, id));
        id = reinterpret_cast<const dbFormat::dbRecordHeader*>(db->getRecord(id))->next;
    }
    return tables;
}

inline Table readUserTable(dbDatabase* db, const std::string& name) {
    for (Table& t : readUserTables(db)) {
        if (t.name == name) return t;
    }
    return Table{};
}

// What a stored record holds in a column, read at the column's stored offset: a fixed-size
// value, the text of a string, or the elements of an array.
template <class V>
V fixedValue(const char* record, const Field& field) {
    V v;
    std::memcpy(&v, record + field.offset, sizeof v);
    return v;
}

inline std::string stringValue(const char* record, const Field& field) {
    const auto span = fixedValue<dbFormat::dbVarying>(record, field);
    return std::string(record + span.offs, span.size > 0 ? span.size - 1 : 0);
}

template <class E>
std::vector<E> arrayValue(const char* record, const Field& field) {
    const auto span = fixedValue<dbFormat::dbVarying>(record, field);
    std::vector<E> elements(span.size);
    if (span.size > 0) std::memcpy(elements.data(), record + span.offs, span.size * sizeof(E));
    return elements;
}

// The whole-file check of the committed state of the file at path (a closed database).
inline dbCheckReport checkFile(const std::string& path) {
    dbCheckReport report;
    report.problems.push_back("cannot read " + path);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return report;
    struct stat st;
    void* image = MAP_FAILED;
    if (fstat(fd, &st) == 0 && st.st_size > 0) {
        image = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
    }
    ::close(fd);
    if (image == MAP_FAILED) return report;
    report = dbCheckImage(static_cast<const uint8_t*>(image), size_t(st.st_size));
    munmap(image, size_t(st.st_size));
    return report;
}

}  // namespace storedSchema
