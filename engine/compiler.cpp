// The query compiler: node allocation, copying and deleting trees, the scanner, the
// recursive-descent parser with its type rules, the START FROM ... FOLLOW BY and ORDER BY
// clauses, and the tree printer used by tests and diagnostics.
#include "compiler.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

#include "database.h"
#include "symbols.h"

using namespace dbFormat;

// ---- kinds ----------------------------------------------------------------------------------

namespace {

// One row of the kind table: the printed name, the expression type the node yields, and how many
// operand slots the node owns and frees. typeOf and childCount read the row by kind.
struct KindInfo {
    const char* name;
    uint8_t type;
    uint8_t children;
};

// One-letter aliases of the expression types, so that each row of the table below fits on a line;
// they are used only in that table.
constexpr uint8_t I = exprInteger, B = exprBoolean, R = exprReal, S = exprString, F = exprReference,
                  A = exprArray, W = exprRawBinary, V = exprIndexVar, L = exprList, E = exprEmpty;

// In the order of dbExprNode::Kind.
// clang-format off
constexpr KindInfo kindInfo[] = {
    {"fieldAtBool", B, 1}, {"fieldAtInt1", I, 1}, {"fieldAtInt2", I, 1}, {"fieldAtInt4", I, 1},
    {"fieldAtInt8", I, 1}, {"fieldAtReal4", R, 1}, {"fieldAtReal8", R, 1},
    {"fieldAtString", S, 1}, {"fieldAtReference", F, 1}, {"fieldAtArray", A, 1},
    {"methodAtBool", B, 1}, {"methodAtInt1", I, 1}, {"methodAtInt2", I, 1},
    {"methodAtInt4", I, 1}, {"methodAtInt8", I, 1}, {"methodAtReal4", R, 1},
    {"methodAtReal8", R, 1}, {"methodAtString", S, 1}, {"methodAtReference", F, 1},
    {"fieldAtRaw", W, 1},
    {"fieldBool", B, 0}, {"fieldInt1", I, 0}, {"fieldInt2", I, 0}, {"fieldInt4", I, 0},
    {"fieldInt8", I, 0}, {"fieldReal4", R, 0}, {"fieldReal8", R, 0}, {"fieldString", S, 0},
    {"fieldReference", F, 0}, {"fieldArray", A, 0},
    {"methodBool", B, 0}, {"methodInt1", I, 0}, {"methodInt2", I, 0}, {"methodInt4", I, 0},
    {"methodInt8", I, 0}, {"methodReal4", R, 0}, {"methodReal8", R, 0},
    {"methodString", S, 0}, {"methodReference", F, 0},
    {"fieldRaw", W, 0},
    {"inArrayBool", B, 2}, {"inArrayInt1", B, 2}, {"inArrayInt2", B, 2}, {"inArrayInt4", B, 2},
    {"inArrayInt8", B, 2}, {"inArrayReal4", B, 2}, {"inArrayReal8", B, 2},
    {"inArrayString", B, 2}, {"inArrayReference", B, 2},
    {"inString", B, 2},
    {"arrayLength", I, 1}, {"stringLength", I, 1},
    {"arrayElement", W, 2}, {"stringChar", I, 2},
    {"paramBool", B, 0}, {"paramInt1", I, 0}, {"paramInt2", I, 0}, {"paramInt4", I, 0},
    {"paramInt8", I, 0}, {"paramReal4", R, 0}, {"paramReal8", R, 0}, {"paramString", S, 0},
    {"paramStringPtr", S, 0}, {"paramReference", F, 0}, {"paramArray", A, 0},
    {"paramArrayPtr", A, 0}, {"paramRaw", W, 0},
    {"constTrue", B, 0}, {"constFalse", B, 0}, {"constInteger", I, 0}, {"constReal", R, 0},
    {"constString", S, 0}, {"nullReference", F, 0}, {"currentId", F, 0}, {"firstId", F, 0},
    {"lastId", F, 0},
    {"orBool", B, 2}, {"andBool", B, 2}, {"notBool", B, 1}, {"isNull", B, 1},
    {"intNeg", I, 1}, {"intNot", I, 1}, {"intAbs", I, 1},
    {"intAdd", I, 2}, {"intSub", I, 2}, {"intMul", I, 2}, {"intDiv", I, 2}, {"intAnd", I, 2},
    {"intOr", I, 2}, {"intPow", I, 2},
    {"realNeg", R, 1}, {"realAbs", R, 1},
    {"realAdd", R, 2}, {"realSub", R, 2}, {"realMul", R, 2}, {"realDiv", R, 2},
    {"realPow", R, 2}, {"realPowInt", R, 2},
    {"intEq", B, 2}, {"intNe", B, 2}, {"intGt", B, 2}, {"intGe", B, 2}, {"intLt", B, 2},
    {"intLe", B, 2}, {"intBetween", B, 3},
    {"realEq", B, 2}, {"realNe", B, 2}, {"realGt", B, 2}, {"realGe", B, 2}, {"realLt", B, 2},
    {"realLe", B, 2}, {"realBetween", B, 3},
    {"strEq", B, 2}, {"strNe", B, 2}, {"strGt", B, 2}, {"strGe", B, 2}, {"strLt", B, 2},
    {"strLe", B, 2}, {"strBetween", B, 3}, {"strLike", B, 2}, {"strLikeEscape", B, 3},
    {"rawEq", B, 2}, {"rawNe", B, 2}, {"rawGt", B, 2}, {"rawGe", B, 2}, {"rawLt", B, 2},
    {"rawLe", B, 2}, {"rawBetween", B, 3},
    {"boolEq", B, 2}, {"boolNe", B, 2}, {"refEq", B, 2}, {"refNe", B, 2},
    {"strUpper", S, 1}, {"strLower", S, 1}, {"strConcat", S, 2},
    {"intToRef", F, 1}, {"intToReal", R, 1}, {"realToInt", I, 1}, {"intToString", S, 1},
    {"realToString", S, 1},
    {"deref", F, 1}, {"exists", B, 1}, {"indexVar", V, 0}, {"list", L, 2},
    {"alwaysTrue", E, 0},
};
// clang-format on
static_assert(sizeof(kindInfo) / sizeof(kindInfo[0]) == dbExprNode::kindCount);

// Nodes allocated while this thread compiles: on an abandoned compilation whatever was built
// is freed through this set, whichever parent it had or did not have yet.
thread_local std::unordered_set<dbExprNode*>* trackedNodes = nullptr;

// Frees everything a compiled query owns: the condition tree, whose destructor frees its children,
// then the ORDER BY and FOLLOW BY lists node by node, reading each next pointer before its node is
// deleted. The pointers are cleared so that a second call finds nothing to free. The compiler's
// constructor installs this as the destroy hook, and compileQuery calls it when a compilation
// fails.
void destroyCompiledQuery(dbCompiledQuery& query) {
    delete query.tree;
    for (dbOrderByNode* o = query.order; o != nullptr;) {
        dbOrderByNode* next = o->next;
        delete o;
        o = next;
    }
    for (dbFollowField* f = query.follow; f != nullptr;) {
        dbFollowField* next = f->next;
        delete f;
        f = next;
    }
    query.tree = nullptr;
    query.order = nullptr;
    query.follow = nullptr;
}

// Installed as the thread context's compilerDeleter, so that the context can free its compiler
// through a void pointer.
void deleteCompiler(void* compiler) { delete static_cast<dbQueryCompiler*>(compiler); }

}  // namespace

// Result type of a kind, read from the table; the static_assert above keeps the table exactly
// dbExprNode::kindCount rows long.
uint8_t dbExprNode::typeOf(int kind) {
    dbAssert(kind >= 0 && kind < kindCount);
    return kindInfo[kind].type;
}

// Number of operand slots a kind owns. The destructor and the copy constructor free or copy
// exactly this many, and the printer prints this many children.
int dbExprNode::childCount(int kind) {
    dbAssert(kind >= 0 && kind < kindCount);
    return kindInfo[kind].children;
}

// Unlike typeOf, a kind out of range is tolerated and gives "?", so that the printer can still
// show a damaged node.
const char* dbExprKindName(int kind) {
    return kind >= 0 && kind < dbExprNode::kindCount ? kindInfo[kind].name : "?";
}

// ---- nodes ----------------------------------------------------------------------------------

dbExprNode::dbExprNode(int k, dbExprNode* a, dbExprNode* b, dbExprNode* c)
    : kind(uint8_t(k)), type(typeOf(k)), offs(0), func(nullptr) {
    // All three slots are stored, but only the first childCount(k) belong to the node; the
    // destructor frees no slot past that count.
    operand[0] = a;
    operand[1] = b;
    operand[2] = c;
}

dbExprNode::dbExprNode(int k, dbExprNode* base, dbFieldDescriptor* descriptor)
    : kind(uint8_t(k)), type(typeOf(k)), offs(0), func(nullptr) {
    operand[2] = nullptr;
    field.base = base;
    field.descriptor = descriptor;
}

dbExprNode::dbExprNode(const dbExprNode& other)
    : kind(other.kind), type(other.type), offs(other.offs), func(other.func) {
    std::memcpy(static_cast<void*>(operand), other.operand, sizeof operand);
    if (kind == constString) {
        svalue.text = new char[other.svalue.length];
        std::memcpy(svalue.text, other.svalue.text, other.svalue.length);
        return;
    }
    int n = childCount(kind);
    for (int i = 0; i < n; i++) {
        operand[i] = other.operand[i] != nullptr ? new dbExprNode(*other.operand[i]) : nullptr;
    }
}

// A string constant owns only its text. Any other node frees its childCount(kind) children, each
// of which frees its own, so deleting a root frees the whole tree.
dbExprNode::~dbExprNode() {
    if (kind == constString) {
        delete[] svalue.text;
        return;
    }
    int n = childCount(kind);
    for (int i = 0; i < n; i++) delete operand[i];
}

// Every node comes from the shared pool. While this thread compiles, the node is also entered in
// the compilation's set, so an abandoned compilation can free it even before it has a parent.
void* dbExprNode::operator new(size_t size) {
    dbAssert(size == sizeof(dbExprNode));
    dbExprNode* node = dbExprNodeAllocator::instance().allocate();
    if (trackedNodes != nullptr) trackedNodes->insert(node);
    return node;
}

// Leaving the set here keeps releaseAll from freeing, a second time, a node that tree code has
// already deleted.
void dbExprNode::operator delete(void* p) {
    if (p == nullptr) return;
    auto* node = static_cast<dbExprNode*>(p);
    if (trackedNodes != nullptr) trackedNodes->erase(node);
    dbExprNodeAllocator::instance().deallocate(node);
}

// Created once and never deleted, so it stays usable while static objects are destroyed. A
// function-local static is initialised only once even when threads race to it.
dbExprNodeAllocator& dbExprNodeAllocator::instance() {
    static dbExprNodeAllocator* allocator = new dbExprNodeAllocator;
    return *allocator;
}

// Hands out nodes from a free list kept under the allocator's mutex. An empty list gets a fresh
// chunk: chunkNodes nodes followed by one pointer that links the chunk to the previous one. The
// free list's link lives in the first bytes of each free node and is moved with memcpy.
dbExprNode* dbExprNodeAllocator::allocate() {
    dbCriticalSection cs(mutex);
    if (freeNodes == nullptr) {
        constexpr size_t nodesBytes = chunkNodes * sizeof(dbExprNode);
        // The chunk link sits right after the nodes, so the nodes' total size must leave it
        // pointer-aligned.
        static_assert(nodesBytes % alignof(void*) == 0);
        char* chunk = static_cast<char*>(::operator new(nodesBytes + sizeof(void*)));
        void* next = chunks;
        std::memcpy(chunk + nodesBytes, &next, sizeof next);
        chunks = chunk;
        auto* nodes = reinterpret_cast<dbExprNode*>(chunk);
        // All but the last node go on the free list, and the last is returned. With chunkNodes 4,
        // nodes 0, 1 and 2 are pushed in that order, the list then starts at node 2, and node 3 is
        // handed out.
        for (size_t i = 0; i + 1 < chunkNodes; i++) {
            void* link = freeNodes;
            std::memcpy(static_cast<void*>(&nodes[i]), &link, sizeof link);
            freeNodes = &nodes[i];
        }
        return &nodes[chunkNodes - 1];
    }
    dbExprNode* node = freeNodes;
    void* link;
    std::memcpy(&link, static_cast<void*>(node), sizeof link);
    freeNodes = static_cast<dbExprNode*>(link);
    return node;
}

// A freed node goes back to the front of the free list; chunks are never returned to the system.
void dbExprNodeAllocator::deallocate(dbExprNode* node) {
    dbCriticalSection cs(mutex);
    void* link = freeNodes;
    std::memcpy(static_cast<void*>(node), &link, sizeof link);
    freeNodes = node;
}

// Turns an integer operand into a real one. A constant is rewritten in place (3 becomes the
// constReal 3.0) and no node is added; anything else is wrapped in an intToReal node. Callers must
// use the returned pointer, which may be a new parent of node.
dbExprNode* intToRealNode(dbExprNode* node) {
    if (node->kind == dbExprNode::constInteger) {
        double value = double(node->ivalue);
        node->kind = dbExprNode::constReal;
        node->type = exprReal;
        node->fvalue = value;
        return node;
    }
    return new dbExprNode(dbExprNode::intToReal, node);
}

// ---- tracking of a compilation's nodes ------------------------------------------------------

class dbQueryCompiler::NodeTracker {
  public:
    // Compilations on one thread cannot nest: the assertion fails if a tracker is already active.
    // From here the thread-local pointer sends every new node into this set.
    NodeTracker() {
        dbAssert(trackedNodes == nullptr);
        trackedNodes = &nodes;
    }
    // Ends tracking only. The nodes in the set stay alive, which is how a successful compilation
    // keeps its tree.
    ~NodeTracker() { trackedNodes = nullptr; }
    NodeTracker(const NodeTracker&) = delete;
    NodeTracker& operator=(const NodeTracker&) = delete;

    // Frees every node still alive, without following children: each is in the set itself.
    void releaseAll() {
        // Tracking stops before the frees. Each node is returned to the pool directly, not through
        // delete, so no destructor runs and no child is followed; each node is freed once,
        // whatever links it had.
        trackedNodes = nullptr;
        for (dbExprNode* node : nodes) {
            // The destructor is skipped, so a string constant's text is freed here by hand.
            if (node->kind == dbExprNode::constString) delete[] node->svalue.text;
            dbExprNodeAllocator::instance().deallocate(node);
        }
        nodes.clear();
    }

  private:
    std::unordered_set<dbExprNode*> nodes;
};

// ---- compiler -------------------------------------------------------------------------------

dbQueryCompiler::dbQueryCompiler() {
    // The keywords are registered on every construction, but the destroy hook is installed only
    // once per process, by whichever compiler is made first.
    dbSymbolTable::registerQueryKeywords();
    static std::once_flag hooked;
    std::call_once(hooked, [] { dbCompiledQuery::setDestroyHook(&destroyCompiledQuery); });
}

dbQueryCompiler::~dbQueryCompiler() = default;

// Each thread context gets its compiler on first use and keeps it. The deleter is set at the same
// moment, so the context can later free an object whose type it does not know.
dbQueryCompiler& dbQueryCompiler::forContext(dbDatabaseThreadContext* context) {
    dbAssert(context != nullptr);
    if (context->compiler == nullptr) {
        dbDatabaseThreadContext::compilerDeleter = &deleteCompiler;
        context->compiler = new dbQueryCompiler;
    }
    return *static_cast<dbQueryCompiler*>(context->compiler);
}

// Reports a compile error and never returns: it throws CompileAbort, which compileQuery catches,
// so callers may end a path with it and give no result. A pos below zero means the character just
// scanned. The position is raised to minErrorPos (just past a WHERE) and, when it lies on the
// current line, made relative to that line. lineBase is minus the index after the last newline, so
// with a newline at index 9 (lineBase -10), position 14 becomes 4.
void dbQueryCompiler::compileError(const char* message, int pos) {
    if (pos < 0) pos = scanPos > 0 ? scanPos - 1 : 0;
    if (pos < minErrorPos) pos = minErrorPos;
    if (pos + lineBase >= 0) pos += lineBase;
    lastErrorMessage = message;
    lastErrorPosition = pos;
    dbDatabase* db = table != nullptr ? table->database : nullptr;
    // With no database, or only the unbound-copy marker, there is nothing to report to, and the
    // message goes to stderr.
    if (db != nullptr && db != dbTableDescriptor::unboundCopyMarker()) {
        db->reportError(dbQueryError, message, pos);
    } else {
        std::fprintf(stderr, "%s in position %d\n", message, pos);
    }
    throw CompileAbort{};
}

// ---- scanner --------------------------------------------------------------------------------

namespace {

// The C locale's white space, whatever the user's locale says.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isNameStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '$' || c == '_';
}
bool isNameChar(char c) { return isNameStart(c) || isDigit(c); }

}  // namespace

// One token of pushback: the next scanToken returns tkn again without reading any text.
void dbQueryCompiler::ungetToken(int tkn) {
    token = tkn;
    pushedBack = true;
}

// Reads the next token from the query's chain of elements. Text elements are scanned character by
// character. Each parameter element becomes one tknParameter, with its type, address and table
// saved. The end of a text element moves on to the next element, and the end of the chain gives
// tknEof. The token is stored in token as well as returned, and tokenStart and beforeToken are
// updated for error positions.
int dbQueryCompiler::scanToken() {
    if (pushedBack) {
        pushedBack = false;
        return token;
    }
    for (;;) {
        if (element == nullptr) {
            // At the end, both positions fall on the last character scanned, or on 0 if none was.
            tokenStart = beforeToken = scanPos > 0 ? scanPos - 1 : 0;
            return token = tknEof;
        }
        if (element->type != dbQueryElement::qExpression) {
            // Positions stay those of the text before the parameter.
            paramType = element->type;
            paramAddress = element->value;
            paramTable = element->table;
            element = element->next;
            tokenStart = beforeToken = scanPos > 0 ? scanPos - 1 : 0;
            return token = tknParameter;
        }
        if (enteringElement) {
            // Positions count within each text element, so a new one starts afresh.
            enteringElement = false;
            // Positions restart at 0 in every text element, so an error position is relative to
            // the element it occurs in.
            scanPos = 0;
            lineBase = 0;
            minErrorPos = 0;
        }
        const char* p = static_cast<const char*>(element->value);
        int i = scanPos;
        for (;;) {
            while (isSpace(p[i])) {
                if (p[i] == '\n') {
                    // Records the start of the new line as a negative offset, which compileError
                    // adds to a position. The WHERE floor is dropped because it belonged to an
                    // earlier line.
                    lineBase = -(i + 1);
                    minErrorPos = 0;
                }
                i++;
            }
            // A "--" comment runs to the end of its line. The newline itself is left for the
            // white-space loop, which records the new line.
            if (p[i] == '-' && p[i + 1] == '-') {
                while (p[i] != '\0' && p[i] != '\n') i++;
                continue;
            }
            break;
        }
        tokenStart = i;
        char ch = p[i];
        // This is the element's terminating NUL, so scanning moves to the next element.
        // enteringElement makes the positions reset once another text element is reached.
        if (ch == '\0') {
            element = element->next;
            scanPos = i + 1;
            enteringElement = true;
            continue;
        }
        // "Before the token": the character before it, but never on an earlier line.
        beforeToken = std::max(std::max(i - 1, -lineBase), 0);
        // scanPos is left just past the token's first character; two-character tokens advance it
        // by one more.
        scanPos = i + 1;
        switch (ch) {
            case '-':
                return token = tknSub;
            case '(':
                return token = tknLeftParen;
            case ')':
                return token = tknRightParen;
            case '[':
                return token = tknLeftBracket;
            case ']':
                return token = tknRightBracket;
            case '.':
                return token = tknDot;
            case ',':
                return token = tknComma;
            case '^':
                return token = tknPower;
            case '*':
                return token = tknMul;
            case '+':
                return token = tknAdd;
            case '/':
                return token = tknDiv;
            case ':':
                return token = tknColon;
            case '=':
                return token = tknEq;
            case '<':
                if (p[i + 1] == '=') {
                    scanPos++;
                    return token = tknLe;
                }
                if (p[i + 1] == '>') {
                    scanPos++;
                    return token = tknNe;
                }
                return token = tknLt;
            case '>':
                if (p[i + 1] == '=') {
                    scanPos++;
                    return token = tknGe;
                }
                return token = tknGt;
            case '!':
                // '!' is accepted only as "!=", which gives the same token as "<>".
                if (p[i + 1] != '=') compileError("Invalid token '!'");
                scanPos++;
                return token = tknNe;
            case '|':
                // "||" is returned as tknAdd. arithmetic turns + on two strings into strConcat, so
                // both spell concatenation.
                if (p[i + 1] != '|') compileError("Invalid token '|'");
                scanPos++;
                return token = tknAdd;
            // A quoted string, in which a doubled quote stands for one quote, so 'it''s' yields
            // it's. The text is limited to maxStringLength characters. textLength counts the
            // terminating NUL too, giving 5 for 'it''s'. textValue owns the copy until a node
            // takes it with release.
            case '\'': {
                std::string text;
                int j = i + 1;
                for (;;) {
                    char c = p[j++];
                    if (c == '\0') {
                        // scanPos is moved to the failure point first, so that the error position
                        // falls there.
                        scanPos = j;
                        compileError("Unterminated character constant");
                    }
                    if (c == '\'') {
                        if (p[j] != '\'') break;
                        j++;
                    }
                    if (text.size() == size_t(maxStringLength)) {
                        scanPos = j;
                        compileError("String constant too long");
                    }
                    text.push_back(c);
                }
                scanPos = j;
                textLength = int(text.size()) + 1;
                textValue.reset(new char[size_t(textLength)]);
                std::memcpy(textValue.get(), text.c_str(), size_t(textLength));
                return token = tknStringConst;
            }
            default:
                break;
        }
        // Digits followed by '.', 'e' or 'E' are read as a real with from_chars, which stops
        // wherever the number ends, and scanning resumes there. No sign is read: a leading minus
        // is its own token, folded later by the unary minus.
        if (isDigit(ch)) {
            int j = i;
            while (isDigit(p[j])) j++;
            if (p[j] == '.' || p[j] == 'e' || p[j] == 'E') {
                const char* end = p + j + std::strlen(p + j);
                double value = 0;
                auto [ptr, ec] = std::from_chars(p + i, end, value, std::chars_format::general);
                scanPos = int(ptr - p);
                if (ec != std::errc()) {
                    // When nothing could be read, the error points at the last digit rather than
                    // at the start of the number.
                    if (scanPos <= i) scanPos = j;
                    compileError("Bad floating point constant");
                }
                realValue = value;
                return token = tknRealConst;
            }
            scanPos = j;
            // Nine digits at most (999999999) fit well within 64 bits, so they are summed
            // directly. Longer literals go through from_chars, which fails on a value beyond
            // int64_t.
            if (j - i <= 9) {
                int64_t value = 0;
                for (int k = i; k < j; k++) value = value * 10 + (p[k] - '0');
                intValue = value;
            } else {
                int64_t value = 0;
                auto [ptr, ec] = std::from_chars(p + i, p + j, value);
                // A literal beyond 64 bits is refused rather than saturated.
                if (ec != std::errc() || ptr != p + j) compileError("Bad integer constant");
                intValue = value;
            }
            return token = tknIntConst;
        }
        // A name is letters, digits, '$' or '_', starting with a non-digit, and at most
        // maxNameLength characters.
        if (isNameStart(ch)) {
            int j = i;
            while (isNameChar(p[j])) {
                j++;
                if (j - i > maxNameLength) {
                    scanPos = j;
                    compileError("Name too long");
                }
            }
            scanPos = j;
            std::string name(p + i, size_t(j - i));
            const char* interned = name.c_str();
            // addSymbol is given the pointer variable, and identifier takes whatever that variable
            // holds afterwards. The tag addSymbol returns becomes the token, which is how keywords
            // reach the parser as their own tokens.
            int tag = dbSymbolTable::addSymbol(interned, 0, true);
            identifier = interned;
            return token = tag;
        }
        // Any other character is an error; compileError throws, so the loop does not go on.
        compileError("Invalid symbol");
    }
}

// ---- grammar --------------------------------------------------------------------------------

namespace {

// Relies on the six relation tokens being numbered contiguously from tknEq to tknLe.
bool isRelation(int tkn) { return tkn >= tknEq && tkn <= tknLe; }

// Offset of a relation within each family of comparison kinds (Eq, Ne, Gt, Ge, Lt, Le).
int relationIndex(int tkn) {
    // For example, intEq + relationIndex(tknGt) is intGt, because every comparison family in the
    // kind table has the same order.
    switch (tkn) {
        case tknEq:
            return 0;
        case tknNe:
            return 1;
        case tknGt:
            return 2;
        case tknGe:
            return 3;
        case tknLt:
            return 4;
        default:
            return 5;  // tknLe
    }
}

// Greater and less swap when the operands do; equality and inequality stay.
int mirrorIndex(int index) {
    // Used when relation moves a parameter from the left to the right. With a parameter p, "p < x"
    // becomes "x > p": Lt (4) maps to Gt (2).
    static const int mirrored[] = {0, 1, 4, 5, 2, 3};
    return mirrored[index];
}

// Chooses the kind by arithmetic on the field type. For stored types up to tpArray it is fieldBool
// or fieldAtBool plus the type, so the type codes must run in the same order as the field kinds;
// method types likewise count from tpMethodFirst, and any other type must be raw binary. The At
// kinds take base as their operand. offs gets the field's stored offset, which must fit in 16
// bits.
dbExprNode* fieldNode(dbFieldDescriptor* fd, dbExprNode* base) {
    int kind;
    if (fd->type <= tpArray) {
        kind = (base != nullptr ? dbExprNode::fieldAtBool : dbExprNode::fieldBool) + fd->type;
    } else if (fd->type >= tpMethodFirst && fd->type <= tpMethodLast) {
        kind = (base != nullptr ? dbExprNode::methodAtBool : dbExprNode::methodBool) +
               (fd->type - tpMethodFirst);
    } else {
        dbAssert(fd->type == tpRawBinary);
        kind = base != nullptr ? dbExprNode::fieldAtRaw : dbExprNode::fieldRaw;
    }
    auto* node = new dbExprNode(kind, base, fd);
    dbAssert(fd->storedOffset >= 0 && fd->storedOffset <= 0xFFFF);
    node->offs = uint16_t(fd->storedOffset);
    return node;
}

}  // namespace

// OR is right-recursive: a OR b OR c becomes or(a, or(b, c)). Two integers give a bitwise intOr
// and two booleans a logical orBool; any other pair is an error placed just after OR. The
// recursion reads the right operand's first token itself, so the OR token needs no consuming here.
dbExprNode* dbQueryCompiler::disjunction() {
    dbExprNode* left = conjunction();
    if (token == tknOr) {
        int pos = scanPos;
        dbExprNode* right = disjunction();
        if (left->type == exprInteger && right->type == exprInteger) {
            return new dbExprNode(dbExprNode::intOr, left, right);
        }
        if (left->type == exprBoolean && right->type == exprBoolean) {
            return new dbExprNode(dbExprNode::orBool, left, right);
        }
        compileError("Bad operands for OR operator", pos);
    }
    return left;
}

// The same scheme for AND, one level tighter than OR and also right-recursive.
dbExprNode* dbQueryCompiler::conjunction() {
    dbExprNode* left = comparison();
    if (token == tknAnd) {
        int pos = scanPos;
        dbExprNode* right = conjunction();
        if (left->type == exprInteger && right->type == exprInteger) {
            return new dbExprNode(dbExprNode::intAnd, left, right);
        }
        if (left->type == exprBoolean && right->type == exprBoolean) {
            return new dbExprNode(dbExprNode::andBool, left, right);
        }
        compileError("Bad operands for AND operator", pos);
    }
    return left;
}

// Picks the comparison family from the operand types and adds the relation's offset. A real on
// either side makes both sides real, converting an integer. References compare with references or
// integers, the integer being made a reference, and, like booleans, only with = and <>. Raw binary
// needs a record field among the operands.
dbExprNode* dbQueryCompiler::relation(int tkn, dbExprNode* left, dbExprNode* right, int pos) {
    const int lt = left->type, rt = right->type;
    const bool equality = tkn == tknEq || tkn == tknNe;
    const int index = relationIndex(tkn);
    int kind;
    dbExprNode* rawField = nullptr;
    if (lt == exprReal || rt == exprReal) {
        const char* msg = "operands of relation operator should be of intger, real or string type";
        if (lt == exprInteger) {
            left = intToRealNode(left);
        } else if (lt != exprReal) {
            compileError(msg, pos);
        }
        if (rt == exprInteger) {
            right = intToRealNode(right);
        } else if (rt != exprReal) {
            compileError(msg, pos);
        }
        kind = dbExprNode::realEq + index;
    } else if (lt == exprInteger && rt == exprInteger) {
        kind = dbExprNode::intEq + index;
    } else if (lt == exprString && rt == exprString) {
        kind = dbExprNode::strEq + index;
    } else if ((lt == exprReference && (rt == exprReference || rt == exprInteger)) ||
               (lt == exprInteger && rt == exprReference)) {
        if (!equality) compileError("References can be checked only for equality", pos);
        if (lt == exprInteger) left = new dbExprNode(dbExprNode::intToRef, left);
        if (rt == exprInteger) right = new dbExprNode(dbExprNode::intToRef, right);
        kind = dbExprNode::refEq + index;
    } else if (lt == exprBoolean && rt == exprBoolean) {
        if (!equality) compileError("Boolean variables can be checked only for equality", pos);
        kind = dbExprNode::boolEq + index;
    } else if (lt == exprRawBinary && rt == exprRawBinary) {
        rawField = left->isRawField() ? left : right->isRawField() ? right : nullptr;
        if (rawField == nullptr) {
            compileError(
                "Operations with raw binary types should include at least one record "
                "field");
        }
        kind = dbExprNode::rawEq + index;
    } else {
        compileError("operands of relation operator should be of integer, real or string type",
                     pos);
    }
    // A parameter on the left is moved to the right, mirroring greater and less: with a parameter
    // p, p < age becomes age > p. The reference and boolean families are left as they are, since
    // their index is only 0 or 1.
    if (left->isParameter()) {
        std::swap(left, right);
        int base = kind - index;
        if (base != dbExprNode::refEq && base != dbExprNode::boolEq) {
            kind = base + mirrorIndex(index);
        }
    }
    auto* node = new dbExprNode(kind, left, right);
    // For raw binary, offs holds the stored size of whichever operand is a field, and func holds
    // its comparator.
    if (rawField != nullptr) {
        node->offs = uint16_t(rawField->field.descriptor->storedSize);
        node->func = rawField->field.descriptor->comparator;
    }
    return node;
}

// Builds an IN test. A string on the right gives inString, with a string required on the left. An
// array on the right gives the inArray kind of the element type: inArrayBool plus the element's tp
// code, so these kinds follow the tp order. A parenthesised list is expanded into one equality per
// item, joined by OR.
dbExprNode* dbQueryCompiler::buildIn(dbExprNode* left, dbExprNode* right, int pos) {
    if (right->type == exprString) {
        if (left->type != exprString)
            compileError("Left operand of IN expression hasn't string type");
        return new dbExprNode(dbExprNode::inString, left, right);
    }
    if (right->type == exprArray) {
        int elementType;
        // An array parameter holds references, so its elements are treated as tpReference.
        if (right->kind == dbExprNode::paramArray || right->kind == dbExprNode::paramArrayPtr) {
            elementType = tpReference;
        } else {
            dbFieldDescriptor* fd = right->field.descriptor;
            dbAssert(fd != nullptr && fd->components != nullptr);
            elementType = fd->components->type;
        }
        const int lt = left->type;
        bool match;
        switch (elementType) {
            case tpBool:
                match = lt == exprBoolean;
                break;
            case tpInt1:
            case tpInt2:
            case tpInt4:
            case tpInt8:
                match = lt == exprInteger;
                break;
            case tpReal4:
            case tpReal8:
                match = lt == exprReal;
                break;
            case tpString:
                match = lt == exprString;
                break;
            case tpReference:
                match = lt == exprReference || lt == exprInteger;
                if (lt == exprInteger) left = new dbExprNode(dbExprNode::intToRef, left);
                break;
            default:
                match = false;
                break;
        }
        if (!match) {
            compileError(
                "Type of selective expression of IN operator doesn't match type of the "
                "array");
        }
        return new dbExprNode(dbExprNode::inArrayBool + elementType, left, right);
    }
    // The list arrives as the chain primary builds: its head holds the last item in operand[1] and
    // reaches the earlier items through operand[0]. Both walks below therefore go from the last
    // item back to the first.
    if (right->type == exprList) {
        std::vector<dbExprNode*> items;
        for (dbExprNode* l = right; l != nullptr; l = l->operand[0]) items.push_back(l->operand[1]);
        std::vector<dbExprNode*> lists;
        for (dbExprNode* l = right; l != nullptr; l = l->operand[0]) lists.push_back(l);
        // The list nodes are freed with their slots cleared first, so that the destructor does not
        // free the items as well.
        for (dbExprNode* l : lists) {
            l->operand[0] = l->operand[1] = nullptr;
            delete l;
        }
        // Copies of the left operand are taken before any comparison converts it.
        const size_t n = items.size();
        // n is at least 2, because primary builds a list only after a comma. The left operand
        // itself serves the first comparison, and deep copies serve the rest.
        std::vector<dbExprNode*> lefts(n);
        lefts[0] = left;
        for (size_t k = 1; k < n; k++) lefts[k] = new dbExprNode(*left);
        dbExprNode* result = nullptr;
        for (size_t k = 0; k < n; k++) {
            dbExprNode* l = lefts[k];
            // Example: x IN (1, 2.5) with x an integer gives items [2.5, 1]. At k 0, x is compared
            // with 1 by intEq; at k 1, a copy of x converted to real is compared with 2.5 by
            // realEq. The result is orBool(intEq, realEq); more items make a left-deep chain in
            // written order.
            dbExprNode* e = items[n - 1 - k];  // the chain runs from the last expression back
            const int lt = l->type, et = e->type;
            int kind;
            dbExprNode* rawField = nullptr;
            if (lt == exprInteger && et == exprInteger) {
                kind = dbExprNode::intEq;
            } else if (lt == exprInteger && et == exprReal) {
                l = intToRealNode(l);
                kind = dbExprNode::realEq;
            } else if (lt == exprInteger && et == exprReference) {
                l = new dbExprNode(dbExprNode::intToRef, l);
                kind = dbExprNode::refEq;
            } else if (lt == exprReal && (et == exprReal || et == exprInteger)) {
                if (et == exprInteger) e = intToRealNode(e);
                kind = dbExprNode::realEq;
            } else if (lt == exprString && et == exprString) {
                kind = dbExprNode::strEq;
            } else if (lt == exprReference && (et == exprReference || et == exprInteger)) {
                if (et == exprInteger) e = new dbExprNode(dbExprNode::intToRef, e);
                kind = dbExprNode::refEq;
            } else if (lt == exprBoolean && et == exprBoolean) {
                kind = dbExprNode::boolEq;
            } else if (lt == exprRawBinary && et == exprRawBinary) {
                rawField = l->isRawField() ? l : e->isRawField() ? e : nullptr;
                if (rawField == nullptr) {
                    compileError(
                        "Operations with raw binary types should include at least one "
                        "record field");
                }
                kind = dbExprNode::rawEq;
            } else {
                // The message names the item by its place in the written list, counting from 1.
                char msg[96];
                std::snprintf(msg, sizeof msg,
                              "Expression %d in right part of IN operator have incompatible type",
                              int(k + 1));
                compileError(msg);
            }
            auto* cmp = new dbExprNode(kind, l, e);
            if (rawField != nullptr) {
                cmp->offs = uint16_t(rawField->field.descriptor->storedSize);
                cmp->func = rawField->field.descriptor->comparator;
            }
            result = result == nullptr ? cmp : new dbExprNode(dbExprNode::orBool, result, cmp);
        }
        return result;
    }
    compileError("List of expressions or array expected", pos);
}

// A comparison holds one relation at most. Both sides are additions, so in a = b = c the second =
// is left unread and compileQuery rejects it. Otherwise the predicates LIKE, BETWEEN, IN and IS
// [NOT] NULL may follow, NOT being allowed before the first three. A negated predicate is wrapped
// in notBool.
dbExprNode* dbQueryCompiler::comparison() {
    dbExprNode* left = addition();
    int tkn = token;
    if (isRelation(tkn)) {
        int pos = scanPos;
        dbExprNode* right = addition();
        return relation(tkn, left, right, pos);
    }
    bool negate = false;
    if (tkn == tknNot) {
        int notPos = scanPos;
        tkn = scanToken();
        if (tkn != tknLike && tkn != tknBetween && tkn != tknIn) {
            compileError("LIKE, BETWEEN or IN expected", notPos);
        }
        negate = true;
    }
    dbExprNode* node;
    if (tkn == tknLike) {
        int pos = scanPos;
        dbExprNode* pattern = addition();
        if (left->type != exprString || pattern->type != exprString) {
            compileError("operands of LIKE operator should be of string type", pos);
        }
        // ESCAPE must be followed by a string literal, kept as a third operand. The literal is
        // read here rather than by a parse routine, so the next token is read explicitly to
        // restore the lookahead.
        if (token == tknEscape) {
            int escapePos = scanPos;
            if (scanToken() != tknStringConst) {
                compileError("String literal espected after ESCAPE", escapePos);
            }
            auto* escape = new dbExprNode(dbExprNode::constString);
            escape->svalue.text = textValue.release();
            escape->svalue.length = uint32_t(textLength);
            node = new dbExprNode(dbExprNode::strLikeEscape, left, pattern, escape);
            scanToken();
        } else {
            node = new dbExprNode(dbExprNode::strLike, left, pattern);
        }
    } else if (tkn == tknBetween) {
        int pos = scanPos;
        // The bounds are parsed as additions, so conjunction does not take the AND between them as
        // a logical AND; it stays in token and is checked here.
        dbExprNode* lower = addition();
        if (token != tknAnd) compileError("AND expected");
        int andPos = scanPos;
        dbExprNode* upper = addition();
        const int vt = left->type, lt = lower->type, ut = upper->type;
        auto numeric = [](int t) { return t == exprInteger || t == exprReal; };
        // Any real among the three operands makes all three real, converting integers, and every
        // operand must then be numeric. Otherwise all three must share one type. For raw binary
        // the value must be a field, which gives the size and the comparator.
        if (vt == exprReal || lt == exprReal || ut == exprReal) {
            const char* msg =
                "operand of BETWEEN operator should be of integer, real or string type";
            if (!numeric(vt) || !numeric(lt)) compileError(msg, pos);
            if (!numeric(ut)) compileError(msg, andPos);
            if (vt == exprInteger) left = intToRealNode(left);
            if (lt == exprInteger) lower = intToRealNode(lower);
            if (ut == exprInteger) upper = intToRealNode(upper);
            node = new dbExprNode(dbExprNode::realBetween, left, lower, upper);
        } else if (vt == exprInteger && lt == exprInteger && ut == exprInteger) {
            node = new dbExprNode(dbExprNode::intBetween, left, lower, upper);
        } else if (vt == exprString && lt == exprString && ut == exprString) {
            node = new dbExprNode(dbExprNode::strBetween, left, lower, upper);
        } else if (vt == exprRawBinary && lt == exprRawBinary && ut == exprRawBinary) {
            if (!left->isRawField()) {
                compileError(
                    "Operations with raw binary types should include at least one "
                    "record field");
            }
            node = new dbExprNode(dbExprNode::rawBetween, left, lower, upper);
            node->offs = uint16_t(left->field.descriptor->storedSize);
            node->func = left->field.descriptor->comparator;
        } else {
            // The error points after AND when the lower bound matches the value and the upper
            // bound does not, and after BETWEEN otherwise.
            compileError("operands of BETWEEN operator should be of integer, real or string type",
                         ut != vt && lt == vt ? andPos : pos);
        }
    } else if (tkn == tknIn) {
        int pos = scanPos;
        dbExprNode* right = addition();
        node = buildIn(left, right, pos);
    } else if (tkn == tknIs) {
        // IS takes NULL or NOT NULL and applies only to references. The NULL token is read here,
        // so the next token is read explicitly afterwards.
        int pos = scanPos;
        tkn = scanToken();
        if (tkn == tknNot) {
            int notPos = scanPos;
            if (scanToken() != tknNull) compileError("NULL expected", notPos);
            negate = true;
        } else if (tkn != tknNull) {
            compileError("[NOT] NULL expected", pos);
        }
        if (left->type != exprReference) {
            compileError("IS [NOT] NULL predicate can be applied only to references", pos);
        }
        node = new dbExprNode(dbExprNode::isNull, left);
        scanToken();
    } else {
        // No predicate follows: left goes up unchanged, with its lookahead still in token.
        return left;
    }
    return negate ? new dbExprNode(dbExprNode::notBool, node) : node;
}

namespace {

// Indexes into realKinds and intKinds below.
enum ArithmeticOp { opAdd, opSub, opMul, opDiv, opPow };

}  // namespace

// Shared by addition, multiplication and power: the type rules of the arithmetic operators.
static dbExprNode* arithmetic(dbQueryCompiler& c, int op, dbExprNode* left, dbExprNode* right,
                              int leftPos, int pos) {
    // A real on either side makes the operation real, converting an integer operand. The exception
    // is a real raised to an integer power, which keeps the integer exponent and uses realPowInt.
    // Two integers use the integer kind. Two strings allow only +, giving strConcat. Any other
    // pair is an error, and since compileError throws, the function never falls off its end.
    // leftPos points at the left operand's start and pos just after the operator.
    static const int realKinds[] = {dbExprNode::realAdd, dbExprNode::realSub, dbExprNode::realMul,
                                    dbExprNode::realDiv, dbExprNode::realPow};
    static const int intKinds[] = {dbExprNode::intAdd, dbExprNode::intSub, dbExprNode::intMul,
                                   dbExprNode::intDiv, dbExprNode::intPow};
    const int lt = left->type, rt = right->type;
    if (lt == exprReal || rt == exprReal) {
        if (lt == exprInteger) {
            left = intToRealNode(left);
        } else if (lt != exprReal) {
            c.compileError("operands of arithmetic operators should be of integer or real type",
                           leftPos);
        }
        if (op == opPow) {
            if (rt == exprReal) return new dbExprNode(dbExprNode::realPow, left, right);
            if (rt == exprInteger) return new dbExprNode(dbExprNode::realPowInt, left, right);
            c.compileError("operands of arithmetic operator should be of integer or real type",
                           pos);
        }
        if (rt == exprInteger) {
            right = intToRealNode(right);
        } else if (rt != exprReal) {
            c.compileError("operands of arithmetic operator should be of integer or real type",
                           pos);
        }
        return new dbExprNode(realKinds[op], left, right);
    }
    if (lt == exprInteger && rt == exprInteger) return new dbExprNode(intKinds[op], left, right);
    if (lt == exprString && rt == exprString) {
        if (op == opAdd) return new dbExprNode(dbExprNode::strConcat, left, right);
        if (op == opSub) c.compileError("Operation - is not defined for strings", pos);
    }
    c.compileError("operands of arithmentic operator should be of integer or real type", pos);
}

// Left-associative: a - b - c becomes sub(sub(a, b), c). leftPos stays at the start of the whole
// chain, which is where an error about the left operand points.
dbExprNode* dbQueryCompiler::addition() {
    int leftPos = nextTokenPos();
    dbExprNode* left = multiplication();
    while (token == tknAdd || token == tknSub) {
        int op = token == tknAdd ? opAdd : opSub;
        int pos = scanPos;
        dbExprNode* right = multiplication();
        left = arithmetic(*this, op, left, right, leftPos, pos);
    }
    return left;
}

// The same loop as addition, for * and /, one level tighter.
dbExprNode* dbQueryCompiler::multiplication() {
    int leftPos = nextTokenPos();
    dbExprNode* left = power();
    while (token == tknMul || token == tknDiv) {
        int op = token == tknMul ? opMul : opDiv;
        int pos = scanPos;
        dbExprNode* right = power();
        left = arithmetic(*this, op, left, right, leftPos, pos);
    }
    return left;
}

// Right-recursive, so ^ groups to the right: 2 ^ 3 ^ 2 is 2 ^ (3 ^ 2).
dbExprNode* dbQueryCompiler::power() {
    int leftPos = nextTokenPos();
    dbExprNode* left = term();
    if (token == tknPower) {
        int pos = scanPos;
        dbExprNode* right = power();
        left = arithmetic(*this, opPow, left, right, leftPos, pos);
    }
    return left;
}

// A term may start with WHERE, which is skipped. The first WHERE since the floor was last reset
// puts that floor just after it, so that error positions do not point into the text before the
// condition.
dbExprNode* dbQueryCompiler::term() {
    int tkn = scanToken();
    if (tkn == tknWhere) {
        if (minErrorPos == 0) minErrorPos = scanPos;
    } else {
        ungetToken(tkn);
    }
    return primary();
}

// The path after a primary: structure components, references followed through '.', array and
// string elements. expr is the value so far (null while a structure of the current record is
// being entered), fd the field reached, target the table a reference leads into when the
// field does not say (a parameter's table, the queried table after FIRST, LAST, CURRENT).
// On entry and on return token holds the lookahead.
dbExprNode* dbQueryCompiler::userField(dbExprNode* expr, dbFieldDescriptor* fd,
                                       dbTableDescriptor* target, bool structurePending) {
    // Each pass handles one step and leaves the lookahead in token. A name after '.' is a
    // component while a structure is pending. Otherwise it is a column of the table a reference
    // leads to, reached through a deref node. A structure makes no node: structurePending lasts
    // until a field that is not a structure is reached, which then becomes a field node on the
    // current expr.
    for (;;) {
        if (token == tknDot) {
            int dotPos = scanPos;
            if (scanToken() != tknIdent) compileError("identifier expected", dotPos);
            if (structurePending) {
                dbFieldDescriptor* component = findComponent(fd, identifier);
                if (component == nullptr) compileError("Field not found");
                fd = component;
            } else {
                if (expr == nullptr || expr->type != exprReference) {
                    compileError("Left operand of '.' should be structure or reference", dotPos);
                }
                // The table is taken from target first, then from the field's reference table.
                // target is used only once; after a deref, the next table comes from the column
                // reached.
                dbTableDescriptor* t = target != nullptr ? target
                                       : fd != nullptr   ? fd->refTable
                                                         : nullptr;
                if (t == nullptr) compileError("Field not found");
                dbFieldDescriptor* column = t->findColumn(identifier);
                if (column == nullptr) compileError("Field not found");
                fd = column;
                expr = new dbExprNode(dbExprNode::deref, expr);
                expr->target.table = t;
                target = nullptr;
            }
            structurePending = fd->type == tpStructure;
            if (!structurePending) expr = fieldNode(fd, expr);
            scanToken();
        } else if (token == tknLeftBracket) {
            if (structurePending || expr == nullptr ||
                (expr->type != exprArray && expr->type != exprString)) {
                compileError("Index can be applied only to arrays");
            }
            // The index is a full expression, and must be an integer or an EXISTS variable.
            dbExprNode* index = disjunction();
            if (index->type != exprInteger && index->type != exprIndexVar) {
                compileError("Index should have integer type");
            }
            if (token != tknRightBracket) compileError("']' expected");
            scanToken();
            // A character of a string ends the path here.
            if (expr->type == exprString) {
                return new dbExprNode(dbExprNode::stringChar, expr, index);
            }
            if (expr->kind == dbExprNode::paramArray || expr->kind == dbExprNode::paramArrayPtr) {
                // The elements of an array parameter are bare object ids.
                expr = new dbExprNode(dbExprNode::arrayElement, expr, index);
                expr->offs = uint16_t(sizeof(oid_t));
                // The element is read as a reference with no descriptor, which the printer shows
                // as "[]". fd is cleared, so a following '.' takes its table from target, the
                // parameter's table.
                expr = new dbExprNode(dbExprNode::fieldAtReference, expr,
                                      static_cast<dbFieldDescriptor*>(nullptr));
                fd = nullptr;
                continue;
            }
            dbAssert(fd != nullptr && fd->type == tpArray && fd->components != nullptr);
            // For an element of a stored array, the component descriptor gives the element size
            // kept in offs. Its reference table becomes the target when none was given.
            fd = fd->components;
            if (target == nullptr) target = fd->refTable;
            expr = new dbExprNode(dbExprNode::arrayElement, expr, index);
            dbAssert(fd->storedSize > 0 && fd->storedSize <= 0xFFFF);
            expr->offs = uint16_t(fd->storedSize);
            structurePending = fd->type == tpStructure;
            if (!structurePending) expr = fieldNode(fd, expr);
        } else {
            // A structure cannot end a path; one of its components must be named.
            if (structurePending) compileError("'.' expected");
            return expr;
        }
    }
}

// Parses EXISTS name: body. The name is bound in this frame and linked at the front of
// existsBindings, so inner names hide outer ones, and its slot is the nesting depth before this
// clause. The body is a single term and must be boolean. An exists node carrying the slot is made
// only if the body used the variable; otherwise the body is returned alone. On an error the
// binding is not unlinked here; compileQuery clears the chain.
dbExprNode* dbQueryCompiler::existsClause() {
    if (scanToken() != tknIdent) compileError("Free variable name expected");
    dbExistsBinding binding{existsBindings, identifier, false, existsDepth};
    existsBindings = &binding;
    if (++existsDepth > maxExistsDepth) compileError("Too many nested EXISTS clauses\n");
    int namePos = scanPos;
    if (scanToken() != tknColon) compileError("':' expected", namePos);
    dbExprNode* body = term();
    if (body->type != exprBoolean) {
        compileError("Expresion in EXISTS clause should be of boolean type");
    }
    dbExprNode* node = body;
    if (binding.used) {
        node = new dbExprNode(dbExprNode::exists, body);
        node->offs = uint16_t(binding.slot);
    }
    existsBindings = binding.next;
    existsDepth -= 1;
    return node;
}

// The argument is a term, so parentheses are optional: LENGTH(name) and LENGTH name parse the
// same. pos lies just after the function's name. The result may be followed by a path, as when the
// string a function returns is indexed.
dbExprNode* dbQueryCompiler::function(int tkn, int pos) {
    dbExprNode* arg = term();
    const int t = arg->type;
    dbExprNode* node = nullptr;
    switch (tkn) {
        case tknLength:
            if (t == exprArray) {
                node = new dbExprNode(dbExprNode::arrayLength, arg);
            } else if (t == exprString) {
                node = new dbExprNode(dbExprNode::stringLength, arg);
            } else {
                compileError("LENGTH function is defined only for arrays and strings", pos);
            }
            break;
        case tknLower:
            if (t != exprString)
                compileError("LOWER function can be applied only to string argument", pos);
            node = new dbExprNode(dbExprNode::strLower, arg);
            break;
        case tknUpper:
            if (t != exprString)
                compileError("UPPER function can be applied only to string argument", pos);
            node = new dbExprNode(dbExprNode::strUpper, arg);
            break;
        case tknAbs:
            if (t == exprInteger) {
                node = new dbExprNode(dbExprNode::intAbs, arg);
            } else if (t == exprReal) {
                node = new dbExprNode(dbExprNode::realAbs, arg);
            } else {
                compileError("ABS function can be applied only to integer or real expression", pos);
            }
            break;
        case tknInteger:
            if (t != exprReal) {
                compileError("INTEGER function can be applied only to expression of real type",
                             pos);
            }
            node = new dbExprNode(dbExprNode::realToInt, arg);
            break;
        case tknReal:
            if (t != exprInteger) {
                compileError("REAL function can be applied only to expression of integer type",
                             pos);
            }
            node = new dbExprNode(dbExprNode::intToReal, arg);
            break;
        default:  // tknString
            if (t == exprInteger) {
                node = new dbExprNode(dbExprNode::intToString, arg);
            } else if (t == exprReal) {
                node = new dbExprNode(dbExprNode::realToString, arg);
            } else {
                compileError("STRING function can be applied only to integer or real expression",
                             pos);
            }
            break;
    }
    return userField(node, nullptr, nullptr, false);
}

// Parses one operand and leaves the next token in token.
dbExprNode* dbQueryCompiler::primary() {
    int tkn = scanToken();
    int pos = beforeToken;  // where "Field not found" of a first name points
    dbExprNode* node;
    switch (tkn) {
        case tknStart:
        case tknOrder:
        case tknEof:
            // This is an empty condition, or one that begins straight with START or ORDER. The
            // clause word stays in token for compileStartFollow and compileOrderBy.
            return new dbExprNode(dbExprNode::alwaysTrue);
        case tknIdent: {
            // EXISTS variables are looked up first, innermost first, so a variable hides a column
            // of the same name. Using a variable marks its binding, which decides whether
            // existsClause makes an exists node.
            for (dbExistsBinding* b = existsBindings; b != nullptr; b = b->next) {
                if (b->name == identifier) {
                    b->used = true;
                    node = new dbExprNode(dbExprNode::indexVar);
                    node->offs = uint16_t(b->slot);
                    scanToken();
                    return node;
                }
            }
            dbFieldDescriptor* fd = table->findColumn(identifier);
            if (fd == nullptr) compileError("Field not found", pos);
            scanToken();
            // A structure column makes no node yet; userField must reach one of its components.
            if (fd->type == tpStructure) return userField(nullptr, fd, nullptr, true);
            return userField(fieldNode(fd, nullptr), fd, nullptr, false);
        }
        case tknExists:
            return existsClause();
        case tknFirst:
        case tknLast:
        case tknCurrent:
            // FIRST, LAST and CURRENT are references into the queried table, which is passed as
            // the target for a following '.'.
            node = new dbExprNode(tkn == tknFirst  ? dbExprNode::firstId
                                  : tkn == tknLast ? dbExprNode::lastId
                                                   : dbExprNode::currentId);
            scanToken();
            return userField(node, nullptr, table, false);
        case tknTrue:
        case tknFalse:
        case tknNull:
            node = new dbExprNode(tkn == tknTrue    ? dbExprNode::constTrue
                                  : tkn == tknFalse ? dbExprNode::constFalse
                                                    : dbExprNode::nullReference);
            scanToken();
            return node;
        case tknIntConst:
            node = new dbExprNode(dbExprNode::constInteger);
            node->ivalue = intValue;
            scanToken();
            return node;
        case tknRealConst:
            node = new dbExprNode(dbExprNode::constReal);
            node->fvalue = realValue;
            scanToken();
            return node;
        case tknStringConst:
            node = new dbExprNode(dbExprNode::constString);
            node->svalue.text = textValue.release();
            node->svalue.length = uint32_t(textLength);
            scanToken();
            return userField(node, nullptr, nullptr, false);
        case tknParameter: {
            dbAssert(paramType >= dbQueryElement::qVarBool &&
                     paramType <= dbQueryElement::qVarRawData);
            // The parameter kinds follow the order of the qVar element types, so the kind is
            // paramBool plus the offset from qVarBool. paramTable is saved before the next scan,
            // which would overwrite it if another parameter followed.
            node = new dbExprNode(dbExprNode::paramBool + (paramType - dbQueryElement::qVarBool));
            node->var.address = paramAddress;
            dbTableDescriptor* target = paramTable;
            scanToken();
            return userField(node, nullptr, target, false);
        }
        case tknLength:
        case tknLower:
        case tknUpper:
        case tknAbs:
        case tknInteger:
        case tknReal:
        case tknString:
            // scanPos here is just past the function's name.
            return function(tkn, scanPos);
        case tknLeftParen: {
            node = disjunction();
            if (token == tknComma) {
                // A comma makes a list. Each further item becomes a new head whose operand[0] is
                // the previous head, so the head holds the last item.
                node = new dbExprNode(dbExprNode::list, nullptr, node);
                while (token == tknComma)
                    node = new dbExprNode(dbExprNode::list, node, disjunction());
            }
            if (token != tknRightParen) compileError("')' expected");
            scanToken();
            return node;
        }
        case tknNot: {
            int notPos = scanPos;
            // NOT here covers a whole comparison, so NOT a = b means NOT (a = b). On an integer it
            // is bitwise, with a constant folded in place (~5 is -6). compileError throws, so this
            // case never falls into the next.
            dbExprNode* operand = comparison();
            if (operand->type == exprInteger) {
                if (operand->kind == dbExprNode::constInteger) {
                    operand->ivalue = ~operand->ivalue;
                    return operand;
                }
                return new dbExprNode(dbExprNode::intNot, operand);
            }
            if (operand->type == exprBoolean) return new dbExprNode(dbExprNode::notBool, operand);
            compileError("NOT operator can be applied only to integer or boolean expressions",
                         notPos);
        }
        case tknSub: {
            int minusPos = scanPos;
            // Unary minus takes a term. Constants are negated in place, so -5 stays a single
            // constInteger node.
            dbExprNode* operand = term();
            if (operand->type == exprInteger) {
                if (operand->kind == dbExprNode::constInteger) {
                    // Wraps like the interpreter's integer arithmetic (no literal is below zero).
                    operand->ivalue = int64_t(0 - uint64_t(operand->ivalue));
                    return operand;
                }
                return new dbExprNode(dbExprNode::intNeg, operand);
            }
            if (operand->type == exprReal) {
                if (operand->kind == dbExprNode::constReal) {
                    operand->fvalue = -operand->fvalue;
                    return operand;
                }
                return new dbExprNode(dbExprNode::realNeg, operand);
            }
            compileError("Unary minus can be applied only to integer or real expressions",
                         minusPos);
        }
        case tknAdd:
            // Both errors throw, so no value is returned from here.
            compileError("Using of unary plus operator has no sence");
        default:
            compileError("operand expected");
    }
}

// ---- clauses --------------------------------------------------------------------------------

// A table or field named like a keyword, described before the keywords were registered, makes
// that word a plain name in every query (a field `from`, say). Where only the keyword can
// stand, right after START or before a clause's first key, the name is taken as the keyword,
// so such a field does not make the clause impossible to write.
bool dbQueryCompiler::scanWord(int keyword, const char* spelling) {
    // Reads a token and accepts either the keyword or a plain name with exactly the given
    // spelling; the comparison is case-sensitive.
    int tkn = scanToken();
    return tkn == keyword || (tkn == tknIdent && std::strcmp(identifier, spelling) == 0);
}

// Parses START FROM FIRST, LAST or a parameter, then an optional FOLLOW BY list. It does nothing
// unless the lookahead is START. On return, token holds the next token.
void dbQueryCompiler::compileStartFollow(dbQuery& query) {
    if (token != tknStart) return;
    int pos = scanPos;
    if (!scanWord(tknFrom, "from")) compileError("FROM expected after START", pos);
    switch (scanToken()) {
        case tknFirst:
            query.startFrom = dbCompiledQuery::startFromFirst;
            break;
        case tknLast:
            query.startFrom = dbCompiledQuery::startFromLast;
            break;
        case tknParameter:
            // A reference or array-of-references parameter must point into the queried table, and
            // its address becomes the query's root.
            if (paramType == dbQueryElement::qVarReference) {
                if (paramTable != table) compileError("Incompatiable type of reference variable");
                query.startFrom = dbCompiledQuery::startFromRef;
            } else if (paramType == dbQueryElement::qVarArrayOfRef ||
                       paramType == dbQueryElement::qVarArrayOfRefPtr) {
                if (paramTable != table) {
                    compileError("Incompatiable type of array of reference variable");
                }
                query.startFrom = paramType == dbQueryElement::qVarArrayOfRef
                                      ? dbCompiledQuery::startFromArray
                                      : dbCompiledQuery::startFromArrayPtr;
            } else {
                compileError("Reference or array of reference variable expected");
            }
            query.root = paramAddress;
            break;
        default:
            compileError("FIRST, LAST or reference varaible expected");
    }
    // Without FOLLOW, the token just read stays as the lookahead, such as ORDER or the end.
    if (scanToken() != tknFollow) return;
    pos = scanPos;
    if (!scanWord(tknBy, "by")) compileError("BY expected after FOLLOW", pos);
    do {
        if (scanToken() != tknIdent) compileError("Field name expected");
        dbFieldDescriptor* fd = table->findColumn(identifier);
        if (fd == nullptr) compileError("Field not found");
        // A structure is entered component by component, each named after a '.', until a field
        // that is not a structure is reached.
        while (fd->type == tpStructure) {
            if (scanToken() != tknDot) compileError("'.' expected");
            if (scanToken() != tknIdent) compileError("Field name expected");
            fd = findComponent(fd, identifier);
            if (fd == nullptr) compileError("Field not found");
        }
        bool compatible = (fd->type == tpReference && fd->refTable == table) ||
                          (fd->type == tpArray && fd->components->type == tpReference &&
                           fd->components->refTable == table);
        if (!compatible) {
            compileError(
                "Follow field should be of compatibale reference or array of reference "
                "type");
        }
        // Each field is put at the front, so the list holds the fields in the reverse of the
        // written order.
        query.follow = new dbFollowField{query.follow, fd};
    } while (scanToken() == tknComma);
}

// Parses the ORDER BY keys, appending them after any keys the query already holds. A key that
// isCurrentField accepts, or the length of such an array field, is kept as that field. Any other
// scalar expression is kept as an expression. Each key may carry DESC or ASC.
void dbQueryCompiler::compileOrderBy(dbQuery& query) {
    if (token != tknOrder) return;
    int pos = scanPos;
    if (!scanWord(tknBy, "by")) compileError("BY expected after ORDER", pos);
    int parentheses = 0;
    // Finds the end of any existing key list, so that new keys are appended after it.
    dbOrderByNode** tail = &query.order;
    while (*tail != nullptr) tail = &(*tail)->next;
    do {
        // A '(' at the start of a key is taken here and counted. The matching ')' is met after the
        // key and its order word, and may itself be followed by DESC or ASC.
        int keyPos = nextTokenPos();
        int tkn = scanToken();
        if (tkn == tknLeftParen) {
            parentheses += 1;
        } else {
            ungetToken(tkn);
        }
        dbExprNode* expr = disjunction();
        auto* key = new dbOrderByNode;
        key->table = table;
        if (expr->isCurrentField()) {
            key->field = expr->field.descriptor;
            // The key keeps only the descriptor, so the expression node is freed at once.
            delete expr;
        } else if (expr->kind == dbExprNode::arrayLength &&
                   expr->operand[0]->kind == dbExprNode::fieldArray) {
            // The sort compares stored arrays by their element count.
            key->field = expr->operand[0]->field.descriptor;
            delete expr;
        } else if (expr->type <= exprReference && expr->type != exprArray) {
            key->expr = expr;
        } else {
            // The key is not an expression node and is not tracked, so it is freed here before the
            // error; expr stays in the tracked set.
            delete key;
            compileError("Expressions in ORDER BY part should have scalar type", keyPos);
        }
        *tail = key;
        // A key is linked into the query before its order words are read, so any later error frees
        // it with the rest of the list.
        tail = &key->next;
        if (token == tknDesc) {
            key->ascending = false;
            scanToken();
        } else if (token == tknAsc) {
            scanToken();
        }
        if (token == tknRightParen) {
            if (--parentheses < 0) compileError("Unbalanced parentheses ");
            // "(a + b) desc" is descending, not a desc left over after the key.
            if (scanToken() == tknDesc) {
                key->ascending = false;
                scanToken();
            } else if (token == tknAsc) {
                scanToken();
            }
        }
    } while (token == tknComma);
}

// Compiles the query's elements against forTable into query and returns whether it succeeded. The
// compiler is kept per thread context and reused, so all scanner and parser state is reset first.
// The condition is parsed first, then the START/FOLLOW clause, then ORDER BY, each starting from
// the lookahead left by the previous part. On success the tree stays in query. On failure
// everything built is freed, and the query is left with no clauses.
bool dbQueryCompiler::compileQuery(dbTableDescriptor* forTable, dbQuery& query) {
    query.destroy();
    table = forTable;
    existsBindings = nullptr;
    existsDepth = 0;
    element = query.elements;
    scanPos = 0;
    minErrorPos = 0;
    lineBase = 0;
    pushedBack = false;
    enteringElement = false;
    token = tknEof;
    tokenStart = 0;
    textValue.reset();
    lastErrorMessage.clear();
    lastErrorPosition = -1;

    auto dropClauses = [&query] {
        destroyCompiledQuery(query);
        query.startFrom = dbCompiledQuery::startFromAny;
        query.root = nullptr;
    };
    NodeTracker tracker;
    try {
        dbExprNode* tree = disjunction();
        // A condition of any other type is reported at position 0 without throwing. exprEmpty
        // comes from an empty condition.
        if (tree->type != exprBoolean && tree->type != exprEmpty) {
            const char* msg = "Conditional expression should have boolean type\n";
            lastErrorMessage = msg;
            lastErrorPosition = 0;
            dbDatabase* db = table->database;
            if (db != nullptr && db != dbTableDescriptor::unboundCopyMarker()) {
                db->reportError(dbQueryError, msg, 0);
            } else {
                std::fprintf(stderr, "%s in position %d\n", msg, 0);
            }
            // delete takes the tree's nodes out of the set as it frees them; releaseAll then frees
            // any other node still tracked.
            delete tree;
            tracker.releaseAll();
            return false;
        }
        compileStartFollow(query);
        compileOrderBy(query);
        // Whatever follows the last clause is an error, so that a=b=c never quietly means a=b.
        if (token != tknEof) compileError("End of query expected", tokenStart);
        query.tree = tree;
        query.table = table;
        return true;
    } catch (CompileAbort&) {
        // The bindings lived in the stack frames the exception left, so the chain is cleared.
        // dropClauses runs before releaseAll, so that any tracked node freed with the clauses
        // leaves the set through operator delete first.
        existsBindings = nullptr;
        dropClauses();
        tracker.releaseAll();
        return false;
    } catch (...) {
        existsBindings = nullptr;
        dropClauses();
        tracker.releaseAll();
        throw;
    }
}

// ---- printing -------------------------------------------------------------------------------

namespace {

// Writes a node as its kind name, then any payload after ':', then its children in parentheses.
// Field and method kinds print their descriptor's name, or "[]" for none, and their base in
// parentheses. For example, a tpInt4 column age compared with 30 prints as
// intEq(fieldInt4:age,constInteger:30).
void printExpr(std::string& out, const dbExprNode* node) {
    if (node == nullptr) {
        out += "null";
        return;
    }
    out += dbExprKindName(node->kind);
    switch (node->kind) {
        case dbExprNode::constInteger:
            out += ':' + std::to_string(node->ivalue);
            return;
        case dbExprNode::constReal: {
            char buf[32];
            auto r = std::to_chars(buf, buf + sizeof buf, node->fvalue);
            out += ':';
            out.append(buf, r.ptr);
            return;
        }
        case dbExprNode::constString:
            out += ":'";
            // length counts the terminating NUL, which is not printed.
            out.append(node->svalue.text, node->svalue.length - 1);
            out += '\'';
            return;
        case dbExprNode::indexVar:
            // An EXISTS variable prints its slot and has no children.
            out += ':' + std::to_string(node->offs);
            return;
        case dbExprNode::exists:
        case dbExprNode::arrayElement:
            // exists and arrayElement print their slot or element size, then go on to their
            // children.
            out += ':' + std::to_string(node->offs);
            break;
        default:
            // Raw comparisons print offs, the field's stored size.
            if (node->kind >= dbExprNode::rawEq && node->kind <= dbExprNode::rawBetween) {
                out += ':' + std::to_string(node->offs);
            }
            break;
    }
    // Every field and method kind comes before fieldRaw in the kind order, so one comparison finds
    // them all. They are printed from field.descriptor and field.base instead of from operand
    // slots.
    const bool fieldKind = node->kind <= dbExprNode::fieldRaw;
    if (fieldKind) {
        out += ':';
        out += node->field.descriptor != nullptr ? node->field.descriptor->name : "[]";
        if (node->field.base != nullptr) {
            out += '(';
            printExpr(out, node->field.base);
            out += ')';
        }
        return;
    }
    int n = dbExprNode::childCount(node->kind);
    if (n == 0) return;
    out += '(';
    for (int i = 0; i < n; i++) {
        if (i > 0) out += ',';
        printExpr(out, node->operand[i]);
    }
    out += ')';
}

}  // namespace

// Gives "null" for a null tree.
std::string dbPrintExpr(const dbExprNode* node) {
    std::string out;
    printExpr(out, node);
    return out;
}
