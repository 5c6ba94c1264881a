// The shop's stored schema as it must be, written out by hand as plain data (model tests):
// every table with its stored column count and every top-level column in stored order, with
// its kind, index flags, referenced table and inverse name. The engine's own entries for the
// parts of a column (a date's stamp, an array's element) and the stored offsets follow from
// these by the record layout rules; schema_test derives them.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace expectedSchema {

// What a column holds, as the tables are written.
enum class Kind {
    boolean,    // bool
    int1,       // int8_t
    int2,       // int16_t
    int4,       // int32_t
    real4,      // float
    real8,      // double
    string,     // char*
    date,       // zenkaTDateTime: a structure stored as its stamp (real8)
    reference,  // dbReference<target>
    refArray,   // dbArray<dbReference<target>>
    bytes,      // dbArray<signed char>: a LOGFONTA or the bytes of a JPEG file
};

// Index flags of a column, as the field descriptor's bits.
constexpr int hashed = 1;
constexpr int tTree = 2;
constexpr int owner = 8;

struct Column {
    Column(std::string name, Kind kind, int flags = 0, std::string target = {},
           std::string inverse = {})
        : name(std::move(name)),
          kind(kind),
          flags(flags),
          target(std::move(target)),
          inverse(std::move(inverse)) {}

    std::string name;
    Kind kind;
    int flags;
    std::string target;   // referenced table of a reference or an array of references
    std::string inverse;  // inverse field in the target table
};

struct Table {
    std::string name;
    int storedColumns;  // as the list of all tables gives it
    std::vector<Column> columns;
};

// The 43 tables, in the order of the list of all tables.
const std::vector<Table>& tables();

}  // namespace expectedSchema
