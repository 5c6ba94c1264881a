// The query compiler: the expression tree a query compiles to (dbExprNode and its process-wide
// node allocator), the ORDER BY keys, and dbQueryCompiler, the scanner and recursive-descent
// parser that turns a query's elements into that tree for one table (engine layer).
//
// A compiled query is a tree of fixed-size nodes. Each node has a kind, the expression type of
// the value it yields, a 16-bit `offs` whose meaning depends on the kind, three operand slots
// and a comparator. The operand slots are shared with the kind's payload (see the union
// below); the kind fixes the type and how many slots hold child nodes, and copying and
// deleting walk exactly those (dbExprNode::childCount).
//
// The interpreter reads the tree; the select driver inspects it to choose indexes. Neither
// changes it. The compiler folds only literals: a unary minus or "not" on a literal, and an
// integer literal that must become real, change the literal node in place.
//
// EXISTS and its index variable: `exists` (body) loops i = 0, 1, 2 ... while the body is false.
// The compiler guarantees that an `indexVar` node only ever stands directly as the index
// operand (operand[1]) of an `arrayElement` or a `stringChar` node: the variable's type is
// "index variable", which no other operator accepts, and an `exists` whose body does not
// mention its variable is not built at all (the body stands alone). So an iteration whose
// evaluation performed no indexing with the variable did not depend on it, and every later
// iteration would give the same false: the interpreter ends the loop with false then, and
// with false when an index by the variable runs past its array or string. Each iteration that
// goes on has indexed a finite array in range, so every loop ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "descriptor.h"
#include "query.h"
#include "sync.h"

class dbDatabaseThreadContext;

// Expression types, carried by every node in `type`.
// DO NOT RENUMBER: the interpreter and the select driver switch on them.
enum dbExprType : uint8_t {
    exprInteger = 0,  // signed 64-bit
    exprBoolean = 1,
    exprReal = 2,  // 64-bit float
    exprString = 3,
    exprReference = 4,
    exprArray = 5,
    exprRawBinary = 6,  // also the address made by arrayElement
    exprIndexVar = 7,   // an EXISTS variable
    exprList = 8,       // a parenthesised list; only the right side of IN
    exprEmpty = 9,      // no condition
};

class dbExprNode {
  public:
    // Node kinds. Families that follow the stored field types keep their order (bool, int1,
    // int2, int4, int8, real4, real8, string, reference, array), so a kind is the family's first
    // kind plus the field type. DO NOT REORDER within a family.
    // clang-format off
    enum Kind : uint8_t {
        // field of the record (or array element) whose address operand[0] yields;
        // field.descriptor in slot 1, offs = the field's stored offset
        fieldAtBool, fieldAtInt1, fieldAtInt2, fieldAtInt4, fieldAtInt8, fieldAtReal4,
        fieldAtReal8, fieldAtString, fieldAtReference, fieldAtArray,
        // method (dbFieldDescriptor::method) of the record operand[0] yields; by result type
        methodAtBool, methodAtInt1, methodAtInt2, methodAtInt4, methodAtInt8, methodAtReal4,
        methodAtReal8, methodAtString, methodAtReference,
        // address of a raw binary field of the record operand[0] yields
        fieldAtRaw,
        // the same of the current record: no child, operand[0] (field.base) is null
        fieldBool, fieldInt1, fieldInt2, fieldInt4, fieldInt8, fieldReal4, fieldReal8,
        fieldString, fieldReference, fieldArray,
        methodBool, methodInt1, methodInt2, methodInt4, methodInt8, methodReal4, methodReal8,
        methodString, methodReference,
        fieldRaw,
        // value (operand[0]) in array (operand[1]), by the array's element type
        inArrayBool, inArrayInt1, inArrayInt2, inArrayInt4, inArrayInt8, inArrayReal4,
        inArrayReal8, inArrayString, inArrayReference,
        inString,       // needle (operand[0]) is a substring of haystack (operand[1])
        arrayLength,    // element count of operand[0]
        stringLength,   // byte length of operand[0], without the terminator
        arrayElement,   // address of element operand[1] of array operand[0]; offs = element size
        stringChar,     // byte operand[1] of string operand[0], 0..255
        // parameters: var.address is the bound variable (element types 1..13 of dbQueryElement)
        paramBool, paramInt1, paramInt2, paramInt4, paramInt8, paramReal4, paramReal8,
        paramString, paramStringPtr, paramReference, paramArray, paramArrayPtr, paramRaw,
        // literals and special values
        constTrue, constFalse,
        constInteger,   // ivalue
        constReal,      // fvalue
        constString,    // svalue: owned text and its length including the terminator
        nullReference, currentId, firstId, lastId,
        // logic
        orBool, andBool,  // operand[0], operand[1]; the right one only when needed
        notBool, isNull,  // operand[0]
        // integer arithmetic
        intNeg, intNot, intAbs,  // 1 operand
        intAdd, intSub, intMul, intDiv, intAnd, intOr, intPow,  // 2
        // real arithmetic
        realNeg, realAbs,  // 1
        realAdd, realSub, realMul, realDiv, realPow, realPowInt,  // 2 (realPowInt: int exponent)
        // comparisons: 2 operands, the between kinds 3 (value, lower, upper)
        intEq, intNe, intGt, intGe, intLt, intLe, intBetween,
        realEq, realNe, realGt, realGe, realLt, realLe, realBetween,
        strEq, strNe, strGt, strGe, strLt, strLe, strBetween,
        strLike,        // value, pattern
        strLikeEscape,  // value, pattern, escape (a constString)
        // raw binary: offs = size, func = the raw field's comparator
        rawEq, rawNe, rawGt, rawGe, rawLt, rawLe, rawBetween,
        boolEq, boolNe, refEq, refNe,
        // string functions
        strUpper, strLower,  // 1
        strConcat,           // 2
        // conversions, 1 operand
        intToRef, intToReal, realToInt, intToString, realToString,
        deref,     // address of the record the reference operand[0] names (target)
        exists,    // operand[0] = body; offs = slot of its variable (0..2)
        indexVar,  // offs = slot
        list,      // compile time only: operand[0] = previous list node or null, operand[1]
        alwaysTrue,
        kindCount
    };
    // clang-format on

    struct FieldRef {
        dbExprNode* base;               // the record's address; null for the current record
        dbFieldDescriptor* descriptor;  // null only for an element of an array parameter
    };
    struct StringValue {
        char* text;       // owned by the node (new[])
        uint32_t length;  // including the terminator
    };
    struct VarRef {
        const void* address;
    };
    struct DerefTarget {
        dbExprNode* reference;           // operand[0]
        const dbTableDescriptor* table;  // the table the reference leads into
    };

    uint8_t kind;
    uint8_t type;   // dbExprType
    uint16_t offs;  // by kind: stored field offset, element size, EXISTS slot, raw size
    union {
        dbExprNode* operand[3];
        FieldRef field;      // field and method kinds
        int64_t ivalue;      // constInteger
        double fvalue;       // constReal
        StringValue svalue;  // constString
        VarRef var;          // parameter kinds
        DerefTarget target;  // deref
    };
    dbComparator func;  // raw binary comparisons only

    // The expression type every kind yields (arrayElement: exprRawBinary, an address).
    static uint8_t typeOf(int kind);
    // How many leading operand slots hold child nodes (present ones may still be null).
    static int childCount(int kind);

    // A node of kind with the kind's type and up to three children.
    explicit dbExprNode(int kind, dbExprNode* a = nullptr, dbExprNode* b = nullptr,
                        dbExprNode* c = nullptr);
    // A field or method node for descriptor over base (null: the current record).
    dbExprNode(int kind, dbExprNode* base, dbFieldDescriptor* descriptor);
    // Deep copy; a string literal's text is duplicated.
    dbExprNode(const dbExprNode& other);
    dbExprNode& operator=(const dbExprNode&) = delete;
    // Deletes the child subtrees (a string literal frees its text) and gives the node back to
    // the allocator.
    ~dbExprNode();

    static void* operator new(size_t size);
    static void operator delete(void* p);

    bool isParameter() const { return kind >= paramBool && kind <= paramRaw; }
    bool isLiteral() const { return kind >= constTrue && kind <= constString; }
    // A field of the current record (fieldBool..fieldArray, fieldRaw).
    bool isCurrentField() const {
        return (kind >= fieldBool && kind <= fieldArray) || kind == fieldRaw;
    }
    bool isFieldAt() const {
        return (kind >= fieldAtBool && kind <= fieldAtArray) || kind == fieldAtRaw;
    }
    bool isRawField() const { return kind == fieldRaw || kind == fieldAtRaw; }
};

// Nodes are carved 1024 at a time and recycled through a free list linked through operand[0];
// chunks are never given back, so compiling and dropping queries does not touch the heap in a
// steady state. Built on first use and never destroyed, like the element allocator, so static
// queries may drop their trees at any point of exit.
class dbExprNodeAllocator {
  public:
    static constexpr size_t chunkNodes = 1024;

    dbExprNodeAllocator() = default;
    dbExprNodeAllocator(const dbExprNodeAllocator&) = delete;
    dbExprNodeAllocator& operator=(const dbExprNodeAllocator&) = delete;

    dbExprNode* allocate();
    void deallocate(dbExprNode* node);

    static dbExprNodeAllocator& instance();

    dbMutex mutex;
    dbExprNode* freeNodes = nullptr;
    void* chunks = nullptr;  // each chunk: chunkNodes nodes, then the link to the next chunk
};

// One ORDER BY key, in the order written.
class dbOrderByNode {
  public:
    dbOrderByNode* next = nullptr;
    // The key's field when it is a plain field of the queried table (or a component of one of
    // its structures, or an array field keyed by its length); else null.
    dbFieldDescriptor* field = nullptr;
    dbTableDescriptor* table = nullptr;  // the queried table
    dbExprNode* expr = nullptr;          // the key expression when field is null (owned)
    bool ascending = true;

    ~dbOrderByNode() { delete expr; }
};

// Binding of an EXISTS variable while its clause is parsed (lives on the parser's stack).
struct dbExistsBinding {
    dbExistsBinding* next;
    const char* name;  // interned
    bool used;
    int slot;
};

class dbQueryCompiler {
  public:
    static constexpr int maxStringLength = 4096;
    static constexpr int maxNameLength = 4096;
    static constexpr int maxExistsDepth = 3;

    // The first compiler of the process registers the query keywords and the destroy hook of
    // dbCompiledQuery.
    dbQueryCompiler();
    ~dbQueryCompiler();
    dbQueryCompiler(const dbQueryCompiler&) = delete;
    dbQueryCompiler& operator=(const dbQueryCompiler&) = delete;

    // Compiles query's elements for table into query's compiled part (dropping any previous
    // one). On an error the error is reported once as a query error (class 1) through the
    // table's database (to standard error when the table has none), nothing compiled is kept,
    // and false is returned. Callers hold the query's mutex.
    bool compileQuery(dbTableDescriptor* table, dbQuery& query);

    // The compiler of the calling thread's context, made on first use; the context frees it.
    static dbQueryCompiler& forContext(dbDatabaseThreadContext* context);

    // The last error reported by this compiler: message and reported position.
    std::string lastErrorMessage;
    int lastErrorPosition = -1;

    // --- scanner and parser state ---
    dbTableDescriptor* table = nullptr;
    dbQueryElement* element = nullptr;
    int scanPos = 0;
    int minErrorPos = 0;
    int lineBase = 0;
    int64_t intValue = 0;
    double realValue = 0;
    std::unique_ptr<char[]> textValue;  // the last string literal
    int textLength = 0;                 // including the terminator
    bool pushedBack = false;
    int token = 0;
    const char* identifier = nullptr;
    dbExistsBinding* existsBindings = nullptr;
    int existsDepth = 0;
    int paramType = 0;
    const void* paramAddress = nullptr;
    dbTableDescriptor* paramTable = nullptr;

    // Scans the next token (see dbToken); sets the literal, identifier or parameter members.
    int scanToken();
    void ungetToken(int tkn);
    // Reports message at pos (negative: the current position) and abandons the compilation.
    [[noreturn]] void compileError(const char* message, int pos = -1);

  private:
    struct CompileAbort {};
    class NodeTracker;

    int tokenStart = 0;            // offset of the last scanned token in its element
    int beforeToken = 0;           // position reported for "before" the last scanned token
    bool enteringElement = false;  // scanPos still counts in the text before the element

    // Where the next token's operand begins, for messages about a left operand.
    int nextTokenPos() const { return pushedBack ? beforeToken : scanPos; }

    dbExprNode* disjunction();
    dbExprNode* conjunction();
    dbExprNode* comparison();
    dbExprNode* addition();
    dbExprNode* multiplication();
    dbExprNode* power();
    dbExprNode* term();
    dbExprNode* primary();
    dbExprNode* userField(dbExprNode* expr, dbFieldDescriptor* fd, dbTableDescriptor* target,
                          bool structurePending);
    dbExprNode* existsClause();
    dbExprNode* function(int tkn, int pos);
    dbExprNode* buildIn(dbExprNode* left, dbExprNode* right, int pos);
    dbExprNode* relation(int tkn, dbExprNode* left, dbExprNode* right, int pos);
    bool scanWord(int keyword, const char* spelling);
    void compileStartFollow(dbQuery& query);
    void compileOrderBy(dbQuery& query);
};

// An integer literal becomes a real literal in place; any other integer node is wrapped in
// intToReal.
dbExprNode* intToRealNode(dbExprNode* node);

// A compact text of a tree, for tests and diagnostics: kind names in prefix form, e.g.
// "intEq(fieldInt4:price,const:5)".
std::string dbPrintExpr(const dbExprNode* node);
// The kind's name ("fieldAtBool", ...).
const char* dbExprKindName(int kind);
