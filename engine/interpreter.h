// The expression interpreter: computes the value of a compiled query expression (compiler.h)
// for one stored record (engine layer).
//
// evaluateExpression is one recursive function over the node kinds. It reads fields straight
// from the record's stored image in the mapped file, follows references through the object
// index, reads bound parameters afresh at every evaluation, and reports arithmetic, index and
// null-reference errors through the database's error handler (which prints and throws
// dbException). The select driver evaluates conditions with it, the sort ORDER BY keys that
// are expressions.
//
// A reference followed to no live record of the table it leads into (the id of a removed
// record, or that id since given to a record of another table: ids are reused by any table)
// reads no record at all: the evaluation stops there. A condition then does not hold for the
// row (as the index searches, which only ever reach live records of that table, would not
// find it), a sort key is missing; evaluateExpression alone throws dbDanglingReference.
//
// Every read of stored data is bounded by the record it belongs to: a value that points into a
// stored record carries that record's extent, so a damaged span, offset or count is an engine
// assertion (dbException code 0) instead of a read outside the record.
//
// Texts an evaluation makes (upper, lower, concatenation, number to text, string methods) go
// to the context's 8192-byte inline area while it has room, then to heap blocks chained to the
// context; nothing is freed while the evaluation runs, all of it when the context is reset or
// destroyed, or before an error is reported.
#pragma once

#include <cstddef>
#include <cstdint>

#include "exception.h"
#include "fileformat.h"

class dbDatabase;
class dbExprNode;
class dbIdSet;
class dbTableDescriptor;

// A reference followed to no live record of its table: an engine assertion (code 0) to a caller
// that does not tell it apart, as a removed record's reference always was.
class dbDanglingReference : public dbException {
  public:
    dbDanglingReference() : dbException(0) {}
};

// The value of one node, read according to the node's type (dbExprType):
//   integer        ivalue
//   boolean        ivalue, 0 or 1
//   real           fvalue
//   reference      ivalue, the 32-bit object id zero-extended (0 = null); see oid()
//   string         base: NUL-terminated bytes; length: byte count including the terminator
//   array          base: the first element; length: the element count
//   raw binary     base: the address (also what arrayElement, deref and the raw field and
//                  parameter kinds yield)
//   index variable ivalue
// record and recordEnd delimit the stored record that base points into, or are both null when
// base points to program memory (literals, parameters, temporary texts).
struct dbSynthesizedAttribute {
    union {
        int64_t ivalue;
        double fvalue;
        const char* base;
    };
    uint32_t length;
    const char* record;
    const char* recordEnd;

    dbSynthesizedAttribute() : ivalue(0), length(0), record(nullptr), recordEnd(nullptr) {}

    dbFormat::oid_t oid() const { return dbFormat::oid_t(ivalue); }
    bool isTrue() const { return ivalue != 0; }
};

// The context of one evaluation: the current record and where its table and parameters are,
// the temporary text space and the EXISTS loop variables. Large (the inline text area); it is
// meant to live on the stack, one per evaluated record (or reused through setRecord). The
// text area is never cleared: only what an evaluation writes is read back.
class dbInheritedAttribute {
  public:
    static constexpr uint32_t tempAreaSize = 8192;
    static constexpr int maxExistsSlots = 4;

    struct ExistsSlot {
        int32_t index;  // the loop's current value of its variable
        bool indexed;   // this iteration indexed an array or string with the variable
    };

    // A block of temporary text that did not fit tempArea; chained through next.
    struct OverflowBlock {
        OverflowBlock* next;
    };

    const char* record = nullptr;    // the current record's stored image (header included)
    dbFormat::oid_t oid = 0;         // the current record's id
    const char* tableRow = nullptr;  // the table's stored description row (dbStoredTable)
    dbDatabase* db = nullptr;
    OverflowBlock* overflow = nullptr;
    const char* paramBase = nullptr;  // added to every parameter address (null: absolute)
    uint32_t tempUsed = 0;
    // The EXISTS slot an index past its end is unwinding to; -1 while none is.
    int unwindSlot = -1;
    ExistsSlot existsSlots[maxExistsSlots] = {};
    // The live ids of the tables references were followed into, asked of the database once
    // per context: a context lives within one select, under its lock, where they stay put.
    struct FollowedTable {
        const dbTableDescriptor* table;
        const dbIdSet* ids;
    };
    static constexpr int maxFollowedTables = 4;
    FollowedTable followed[maxFollowedTables] = {};
    int nFollowed = 0;
    char tempArea[tempAreaSize];  // deliberately uninitialised

    dbInheritedAttribute() {}
    dbInheritedAttribute(dbDatabase* database, const char* tableDescriptionRow,
                         dbFormat::oid_t recordId, const char* storedRecord,
                         const char* parameterBase = nullptr)
        : record(storedRecord),
          oid(recordId),
          tableRow(tableDescriptionRow),
          db(database),
          paramBase(parameterBase) {}
    ~dbInheritedAttribute() { removeTemporaries(); }
    dbInheritedAttribute(const dbInheritedAttribute&) = delete;
    dbInheritedAttribute& operator=(const dbInheritedAttribute&) = delete;

    // n bytes of temporary space: the next bytes of tempArea while they fit, else a heap block
    // chained to overflow. Valid until the context is reset or destroyed.
    char* allocateTemporary(size_t n);
    // Releases every overflow block; the chain is empty afterwards. The inline area keeps what
    // it holds (tempUsed is unchanged).
    void removeTemporaries();
    // Moves the context to another record: releases every temporary text, inline ones too.
    void setRecord(dbFormat::oid_t recordId, const char* storedRecord) {
        removeTemporaries();
        tempUsed = 0;
        unwindSlot = -1;
        oid = recordId;
        record = storedRecord;
    }
};

// Copies length bytes of text and a terminating zero into temporary space; returns the copy.
char* copyToTemporary(dbInheritedAttribute& context, const char* text, size_t length);
// The same for a NUL-terminated text.
char* copyToTemporary(dbInheritedAttribute& context, const char* text);

// Writes the value of expr, evaluated in context, to result. Errors leave through the
// database's error handler (class 2 arithmetic, 3 index out of range, 8 null reference) or as
// an engine assertion (dbException code 0: a damaged record, a node kind that is never
// evaluated; dbDanglingReference, also code 0: a reference followed to no live record of its
// table), after the context's overflow blocks were released; they never return. A string or
// address result may point into context's temporary space or into the mapped file, so it is
// valid as long as both are.
void evaluateExpression(const dbExprNode* expr, dbInheritedAttribute& context,
                        dbSynthesizedAttribute& result);
// The same, but false (result unset) where evaluateExpression throws dbDanglingReference.
bool evaluateReachable(const dbExprNode* expr, dbInheritedAttribute& context,
                       dbSynthesizedAttribute& result);
// True when the boolean condition holds for context's record; false as well when it follows a
// reference to no live record of its table.
bool conditionHolds(const dbExprNode* condition, dbInheritedAttribute& context);

// Evaluates a boolean condition on the live record oid of a table whose stored description
// row is tableRow; parameters are read at their addresses plus paramBase.
bool evaluateCondition(dbDatabase* db, const dbExprNode* condition, dbFormat::oid_t oid,
                       const char* tableRow, const char* paramBase = nullptr);
