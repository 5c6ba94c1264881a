// The process-wide symbol table: interning of names and registration of the query keywords.
#include "symbols.h"

#include <cstdint>
#include <cstring>
#include <mutex>

#include "sync.h"

// Keywords are registered in this order. A word that a table or field name interned first keeps
// that entry's tag, so it stays a plain name.
const dbKeyword dbQueryKeywords[] = {
    {"all", tknAll},         {"abs", tknAbs},       {"and", tknAnd},
    {"asc", tknAsc},         {"between", tknBetween}, {"by", tknBy},
    {"current", tknCurrent}, {"desc", tknDesc},     {"escape", tknEscape},
    {"exists", tknExists},   {"first", tknFirst},   {"false", tknFalse},
    {"follow", tknFollow},   {"from", tknFrom},     {"in", tknIn},
    {"is", tknIs},           {"integer", tknInteger}, {"insert", tknInsert},
    {"into", tknInto},       {"last", tknLast},     {"length", tknLength},
    {"like", tknLike},       {"lower", tknLower},   {"not", tknNot},
    {"null", tknNull},       {"or", tknOr},         {"order", tknOrder},
    {"real", tknReal},       {"select", tknSelect}, {"start", tknStart},
    {"string", tknString},   {"table", tknTable},   {"true", tknTrue},
    {"upper", tknUpper},     {"where", tknWhere},
};
// Derived from the array's size, so adding an entry to the table updates the count without further
// edits.
const size_t dbQueryKeywordCount = sizeof(dbQueryKeywords) / sizeof(dbQueryKeywords[0]);

namespace {

// One interned name, chained to the other names whose hash falls in the same bucket.
struct dbSymbol {
    dbSymbol* next;
    const char* name;
    uint32_t hash;
    int tag;
    bool owned;  // name is this entry's own copy (kept, like the entry, until exit)
};

struct SymbolTableState {
    dbMutex mutex;
    dbSymbol* buckets[dbSymbolTable::hashTableSize] = {};
};

// Built on first use and never destroyed: descriptors intern their names from static
// constructors in any order, and interned pointers must outlive every static destructor.
SymbolTableState& symbolTable() {
    static SymbolTableState* state = new SymbolTableState;
    return *state;
}

// Multiplies by 31 and adds each byte. For example, "ab" gives 97*31+98 = 3105, which lands in
// bucket 3105 % 1009 = 78.
uint32_t hashName(const char* name) {
    uint32_t h = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p != 0; p++) {
        h = h * 31 + *p;
    }
    return h;
}

}  // namespace

int dbSymbolTable::addSymbol(const char*& name, int tag, bool copy) {
    SymbolTableState& table = symbolTable();
    // The hash is computed before taking the lock, so the critical section only walks one chain.
    uint32_t h = hashName(name);
    dbCriticalSection cs(table.mutex);
    dbSymbol*& bucket = table.buckets[h % hashTableSize];
    for (dbSymbol* sym = bucket; sym != nullptr; sym = sym->next) {
        // Hashes are compared first, so strcmp runs only for names whose full 32-bit hash matches.
        if (sym->hash == h && std::strcmp(sym->name, name) == 0) {
            name = sym->name;
            return sym->tag;
        }
    }
    // A new entry goes at the head of its bucket. The text is copied while the lock is held, so
    // two threads can never intern the same name twice.
    dbSymbol* sym = new dbSymbol{bucket, name, h, tag, false};
    if (copy) {
        size_t len = std::strlen(name);
        char* text = new char[len + 1];
        std::memcpy(text, name, len + 1);
        sym->name = text;
        sym->owned = true;
        name = text;
    }
    bucket = sym;
    return tag;
}

void dbSymbolTable::registerKeywords(const dbKeyword* keywords, size_t count) {
    for (size_t i = 0; i < count; i++) {
        const char* name = keywords[i].name;
        // A local copy is needed because addSymbol rewrites its argument, and the table's entries
        // are const.
        addSymbol(name, keywords[i].tag, false);
    }
}

void dbSymbolTable::registerQueryKeywords() {
    static std::once_flag registered;
    std::call_once(registered, [] { registerKeywords(dbQueryKeywords, dbQueryKeywordCount); });
}
