// The process-wide symbol table and the query language's token codes.
//
// Every table name, field name, keyword and scanned identifier is interned here once, so the
// descriptors and the query compiler compare names by address instead of by text. A keyword
// is an interned name whose tag is its token code; a plain name has tag 0. Entries are never
// removed: an interned pointer stays valid until the process ends, static destructors
// included.
#pragma once

#include <cstddef>

// Token codes of the query scanner. The codes of keywords double as their symbol-table tags.
// DO NOT RENUMBER: the scanner returns a keyword's tag as its token.
enum dbToken : int {
    tknIdent = 0,
    tknLeftParen = 1,
    tknRightParen = 2,
    tknLeftBracket = 3,
    tknRightBracket = 4,
    tknDot = 5,
    tknComma = 6,
    tknPower = 7,        // ^
    tknIntConst = 8,
    tknStringConst = 9,
    tknRealConst = 10,
    tknAdd = 11,         // + or ||
    tknSub = 12,
    tknMul = 13,
    tknDiv = 14,
    tknAnd = 15,
    tknOr = 16,
    tknNot = 17,
    tknNull = 18,
    tknEq = 20,
    tknNe = 21,          // <> or !=
    tknGt = 22,
    tknGe = 23,
    tknLt = 24,
    tknLe = 25,
    tknBetween = 26,
    tknEscape = 27,
    tknExists = 28,
    tknLike = 29,
    tknIn = 30,
    tknLength = 31,
    tknLower = 32,
    tknUpper = 33,
    tknAbs = 34,
    tknIs = 35,
    tknInteger = 36,
    tknReal = 37,
    tknString = 38,
    tknFirst = 39,
    tknLast = 40,
    tknCurrent = 41,
    tknParameter = 42,   // a parameter element of the query
    tknColon = 43,
    tknTrue = 44,
    tknFalse = 45,
    tknWhere = 46,
    tknFollow = 47,
    tknStart = 48,
    tknFrom = 49,
    tknOrder = 50,
    tknBy = 51,
    tknAsc = 52,
    tknDesc = 53,
    tknEof = 54,
    // Reserved words: they scan as keywords and no grammar rule accepts them.
    tknInsert = 55,
    tknInto = 56,
    tknSelect = 57,
    tknTable = 58,
    tknAll = 60,
};

// One keyword of a registration table.
struct dbKeyword {
    const char* name;  // static text; interned without copying
    int tag;
};

// The query language's keywords in their order of registration.
extern const dbKeyword dbQueryKeywords[];
extern const size_t dbQueryKeywordCount;

class dbSymbolTable {
  public:
    // Interns name. When the text is already interned, name is replaced by the interned
    // pointer and the existing entry's tag is returned (the given tag is ignored). Otherwise a
    // new entry gets the given tag; with copy the entry holds its own copy of the text and name
    // is replaced by it, without copy the entry keeps the caller's pointer, which must then
    // stay valid until the process ends. Thread-safe.
    static int addSymbol(const char*& name, int tag, bool copy = false);

    // Interns each keyword with its tag, without copying. A word that is already interned
    // (a table or field name of the same spelling) keeps its tag, so it stays a plain name.
    static void registerKeywords(const dbKeyword* keywords, size_t count);

    // Registers dbQueryKeywords the first time it is called in the process; later calls do
    // nothing. Every query compiler calls it when it is constructed.
    static void registerQueryKeywords();

    static constexpr unsigned hashTableSize = 1009;
};
