// The select driver: the compile check, the transaction, and the choice between the one-record
// lookup, index searches (directly and through references), the ordered T-tree walk, START
// FROM ... FOLLOW BY and the sequential or parallel scan (see select.h).
#include "select.h"

#include <cstring>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "array.h"
#include "compiler.h"
#include "cursor.h"
#include "database.h"
#include "hashtab.h"
#include "interpreter.h"
#include "query.h"
#include "threadpool.h"
#include "ttree.h"

using namespace dbFormat;
using Node = dbExprNode;

namespace {

thread_local dbSelectTrace lastTrace;
thread_local bool forceScan = false;

constexpr int maxShares = 64;

bool isTrue(const Node* n) { return n->kind == Node::alwaysTrue || n->kind == Node::constTrue; }

const char* paramAddress(const Node* n, const void* paramBase) {
    return reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(n->var.address) +
                                         reinterpret_cast<uintptr_t>(paramBase));
}

uint32_t readWord(const char* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

const dbRecordHeader* headerOf(dbDatabase* db, oid_t oid) {
    return reinterpret_cast<const dbRecordHeader*>(db->getRecord(oid));
}

bool isLiveRecord(dbDatabase* db, oid_t oid) {
    offs_t entry = db->indexEntry(oid);
    return oid != 0 && entry != 0 && (entry & liveRecordMask) == 0;
}

const dbStoredTable* storedTable(dbDatabase* db, const dbTableDescriptor* table) {
    return reinterpret_cast<const dbStoredTable*>(db->getRecord(table->tableId));
}

// Passes visit every id a reference or reference-array field holds in a stored row (array
// elements in order, or in reverse); stops and returns false when visit does.
template <class Visit>
bool forEachReference(const char* row, const dbFieldDescriptor* fd, bool reverse, Visit&& visit) {
    const uint64_t size = reinterpret_cast<const dbRecordHeader*>(row)->size;
    const uint64_t offs = uint64_t(fd->storedOffset);
    if (fd->type == tpReference) {
        dbAssert(offs + 4 <= size);
        return visit(readWord(row + offs));
    }
    dbAssert(fd->type == tpArray && fd->components != nullptr &&
             fd->components->type == tpReference && offs + 8 <= size);
    dbVarying span;
    std::memcpy(&span, row + offs, sizeof span);
    dbAssert(uint64_t(span.offs) + uint64_t(span.size) * 4 <= size);
    for (uint32_t k = 0; k < span.size; k++) {
        uint32_t i = reverse ? span.size - 1 - k : k;
        if (!visit(readWord(row + span.offs + uint64_t(i) * 4))) return false;
    }
    return true;
}

// Evaluates one condition on many rows of one table through one reused context; a null
// condition holds everywhere.
class RowTest {
  public:
    RowTest(dbDatabase* db, const Node* condition, const char* tableRow, const void* paramBase)
        : db(db),
          condition(condition),
          context(db, tableRow, 0, nullptr, static_cast<const char*>(paramBase)) {}

    bool holds(oid_t oid) {
        if (condition == nullptr) return true;
        context.setRecord(oid, db->getRecord(oid));
        return conditionHolds(condition, context);
    }

  private:
    dbDatabase* db;
    const Node* condition;
    dbInheritedAttribute context;
};

void sortSelection(dbDatabase* db, dbAnyCursor* cursor, const dbOrderByNode* order) {
    if (cursor->countOnly) return;  // a count holds no rows to order
    cursor->selection.sort(db, order, static_cast<const char*>(cursor->paramBase));
    lastTrace.sorted = true;
}

// ---------------------------------------------------------------------------------------------
// Index searches

// The comparisons an index can answer, by the kind of the compared field.
enum Family { famInt, famReal, famString, famRaw, famRef };
// In the order of the comparison kinds of each family.
enum Operator { opEq, opNe, opGt, opGe, opLt, opLe, opBetween, opLike };

bool classify(int kind, Family& family, Operator& op) {
    auto in = [kind](int first) { return kind >= first && kind <= first + opBetween; };
    if (in(Node::intEq)) {
        family = famInt;
        op = Operator(kind - Node::intEq);
    } else if (in(Node::realEq)) {
        family = famReal;
        op = Operator(kind - Node::realEq);
    } else if (in(Node::strEq)) {
        family = famString;
        op = Operator(kind - Node::strEq);
    } else if (kind == Node::strLike || kind == Node::strLikeEscape) {
        family = famString;
        op = opLike;
    } else if (in(Node::rawEq)) {
        family = famRaw;
        op = Operator(kind - Node::rawEq);
    } else if (kind == Node::refEq) {
        family = famRef;
        op = opEq;
    } else {
        return false;  // <> of references, booleans and every other operator
    }
    return op != opNe;
}

bool fieldFits(int type, Family family) {
    switch (family) {
        case famInt:
            return type >= tpInt1 && type <= tpInt8;
        case famReal:
            return type == tpReal4 || type == tpReal8;
        case famString:
            return type == tpString;
        case famRaw:
            return type == tpRawBinary;
        case famRef:
            return type == tpReference;
    }
    return false;
}

// A search key read from a query parameter or a literal. Integers are read as int8 and reals
// as real8, so that the two bounds of a BETWEEN share one key type; the index converts the
// key to the field's width and finds nothing for a value the field cannot hold, as a scan
// would.
struct Key {
    int type = -1;
    const void* addr = nullptr;
    int64_t i = 0;
    double d = 0;

    const void* address() const { return type == tpInt8 ? &i : type == tpReal8 ? &d : addr; }
};

template <class T>
T readParameter(const Node* n, const void* paramBase) {
    T v;
    std::memcpy(&v, paramAddress(n, paramBase), sizeof v);
    return v;
}

bool readKey(const Node* n, Family family, const void* paramBase, Key& key) {
    switch (family) {
        case famInt:
            key.type = tpInt8;
            switch (n->kind) {
                case Node::constInteger:
                    key.i = n->ivalue;
                    return true;
                case Node::paramInt1:
                    key.i = readParameter<int8_t>(n, paramBase);
                    return true;
                case Node::paramInt2:
                    key.i = readParameter<int16_t>(n, paramBase);
                    return true;
                case Node::paramInt4:
                    key.i = readParameter<int32_t>(n, paramBase);
                    return true;
                case Node::paramInt8:
                    key.i = readParameter<int64_t>(n, paramBase);
                    return true;
                default:
                    return false;
            }
        case famReal:
            key.type = tpReal8;
            switch (n->kind) {
                case Node::constReal:
                    key.d = n->fvalue;
                    return true;
                case Node::paramReal4:
                    key.d = readParameter<float>(n, paramBase);
                    return true;
                case Node::paramReal8:
                    key.d = readParameter<double>(n, paramBase);
                    return true;
                default:
                    return false;
            }
        case famString:
            key.type = tpString;
            switch (n->kind) {
                case Node::constString:
                    key.addr = n->svalue.text;
                    return true;
                case Node::paramString:
                    key.addr = paramAddress(n, paramBase);
                    return true;
                case Node::paramStringPtr: {
                    const char* text = readParameter<const char*>(n, paramBase);
                    key.addr = text != nullptr ? text : "";  // as the interpreter reads it
                    return true;
                }
                default:
                    return false;
            }
        case famRaw:
            if (n->kind != Node::paramRaw) return false;
            key.type = tpRawBinary;
            key.addr = paramAddress(n, paramBase);
            return true;
        case famRef:
            if (n->kind != Node::paramReference) return false;
            key.type = tpReference;
            key.addr = paramAddress(n, paramBase);
            return true;
    }
    return false;
}

bool sameKey(const Key& a, const Key& b, const dbFieldDescriptor* fd) {
    switch (a.type) {
        case tpInt8:
            return a.i == b.i;
        case tpReal8:
            return a.d == b.d;
        case tpString:
            return std::strcmp(static_cast<const char*>(a.addr),
                               static_cast<const char*>(b.addr)) == 0;
        default:
            return std::memcmp(a.addr, b.addr, size_t(fd->storedSize)) == 0;
    }
}

void runSearch(dbDatabase* db, const dbFieldDescriptor* fd, bool hash, dbIndexSearch& search) {
    if (hash) {
        lastTrace.hashSearches += 1;
        hashIndexFind(db, fd->hashTable, search);
    } else {
        lastTrace.treeSearches += 1;
        tTreeFind(db, fd->tTree, search);
    }
}

// A strLike node over a field of the current record that shares the pattern and escape
// operands of another like; gives them back before it is deleted.
class TemporaryLike {
  public:
    TemporaryLike(const Node* like, dbFieldDescriptor* fd) {
        auto* load = new Node(Node::fieldString, static_cast<Node*>(nullptr), fd);
        load->offs = uint16_t(fd->storedOffset);
        node = new Node(like->kind, load, like->operand[1],
                        like->kind == Node::strLikeEscape ? like->operand[2] : nullptr);
    }
    ~TemporaryLike() {
        node->operand[1] = node->operand[2] = nullptr;
        delete node;
    }
    TemporaryLike(const TemporaryLike&) = delete;
    TemporaryLike& operator=(const TemporaryLike&) = delete;

    Node* node;
};

// LIKE: a pattern without wildcards is an exact search; one with a literal prefix is a T-tree
// range over the texts that start with it, checked against the whole pattern unless the rest
// is a single %.
bool searchLike(dbDatabase* db, dbAnyCursor* cursor, const Node* like, const Node* andNode,
                dbFieldDescriptor* fd, const char* pattern, dbIndexSearch& search) {
    const int escape = like->kind == Node::strLikeEscape
                           ? static_cast<unsigned char>(like->operand[2]->svalue.text[0])
                           : 0;
    size_t p = 0;
    while (pattern[p] != '\0' && pattern[p] != '%' && pattern[p] != '_' &&
           (escape == 0 || static_cast<unsigned char>(pattern[p]) != escape)) {
        p++;
    }
    const bool hash = fd->hashTable != 0, tree = fd->tTree != 0;
    if (pattern[p] == '\0') {
        if (!hash && !tree) return false;
        search.firstKey = search.lastKey = pattern;
        runSearch(db, fd, hash, search);
        return true;
    }
    if ((p == 0 && pattern[1] != '\0') || !tree) return false;
    if (std::strcmp(pattern, "%") == 0) {
        runSearch(db, fd, false, search);  // every row, under the search's own condition
        return true;
    }
    if (p == 0) return false;  // "_" or the escape character alone
    // Texts that start with the prefix lie from the prefix up to (not including) the shortest
    // text above all of them: the prefix without its trailing 0xFF bytes, last byte raised by
    // one. A prefix of 0xFF bytes only has no upper bound.
    const std::string low(pattern, p);
    std::string high = low;
    while (!high.empty() && static_cast<unsigned char>(high.back()) == 0xFF) high.pop_back();
    if (!high.empty()) high.back() = char(static_cast<unsigned char>(high.back()) + 1);
    search.firstKey = low.c_str();
    search.firstKeyInclusive = 1;
    search.lastKey = high.empty() ? nullptr : high.c_str();
    search.lastKeyInclusive = 0;
    if (std::strcmp(pattern + p, "%") == 0) {
        runSearch(db, fd, false, search);
        return true;
    }
    if (andNode != nullptr) {
        search.condition = andNode;
    } else if (like->operand[0]->isCurrentField()) {
        search.condition = like;
    } else {
        TemporaryLike temporary(like, fd);
        search.condition = temporary.node;
        runSearch(db, fd, false, search);
        return true;
    }
    runSearch(db, fd, false, search);
    return true;
}

// Runs the index search for a comparison whose first operand loads field fd (of the records
// the cursor receives); false, with the cursor untouched, when the comparison does not fit an
// index of the field. The found records must also satisfy andNode's right operand.
bool searchFieldIndex(dbDatabase* db, dbAnyCursor* cursor, const Node* cmp, const Node* andNode) {
    Family family;
    Operator op;
    if (!classify(cmp->kind, family, op)) return false;
    dbFieldDescriptor* fd = cmp->operand[0]->field.descriptor;
    if (fd == nullptr || !fieldFits(fd->type, family)) return false;
    Key keys[2];
    const int nKeys = op == opBetween ? 2 : 1;
    for (int k = 0; k < nKeys; k++) {
        if (!readKey(cmp->operand[1 + k], family, cursor->paramBase, keys[k])) return false;
    }

    dbIndexSearch search;
    search.db = db;
    search.cursor = cursor;
    search.condition = andNode != nullptr ? andNode->operand[1] : nullptr;
    search.type = fd->type;
    search.sizeofType = fd->storedSize;
    search.comparator = fd->comparator;
    search.offs = fd->storedOffset;
    search.keyType = keys[0].type;
    search.keySize = fd->storedSize;
    const void* key = keys[0].address();
    const bool hash = fd->hashTable != 0, tree = fd->tTree != 0;
    switch (op) {
        case opEq:
            if (!hash && !tree) return false;
            search.firstKey = search.lastKey = key;
            runSearch(db, fd, hash, search);
            return true;
        case opGt:
        case opGe:
            if (!tree) return false;
            search.firstKey = key;
            search.firstKeyInclusive = op == opGe;
            runSearch(db, fd, false, search);
            return true;
        case opLt:
        case opLe:
            if (!tree) return false;
            search.lastKey = key;
            search.lastKeyInclusive = op == opLe;
            runSearch(db, fd, false, search);
            return true;
        case opBetween: {
            const bool one = hash && sameKey(keys[0], keys[1], fd);
            if (!one && !tree) return false;
            search.firstKey = key;
            search.lastKey = keys[1].address();
            runSearch(db, fd, one, search);
            return true;
        }
        case opLike:
            return searchLike(db, cursor, cmp, andNode, fd, static_cast<const char*>(key), search);
        case opNe:
            break;
    }
    return false;
}

// A path of references (the record expression under a field load through references) can be
// walked back through inverse references: every reference or reference-array field on it has
// an inverse field, every array on it is indexed by the variable of its own EXISTS (the
// outermost array by the innermost variable), and it starts at a field of the current record.
bool isInvertible(const Node* n, int depth) {
    for (;;) {
        switch (n->kind) {
            case Node::deref:
                n = n->operand[0];
                break;
            case Node::arrayElement: {
                const Node* index = n->operand[1];
                if (index->kind != Node::indexVar || int(index->offs) != --depth) return false;
                n = n->operand[0];
                break;
            }
            case Node::fieldAtReference:
                if (n->field.base != nullptr && n->field.base->kind == Node::arrayElement) {
                    n = n->field.base;  // an element of a reference array
                    break;
                }
                [[fallthrough]];
            case Node::fieldAtArray:
                if (n->field.descriptor == nullptr ||
                    n->field.descriptor->inverseField == nullptr) {
                    return false;
                }
                n = n->field.base;
                break;
            case Node::fieldReference:
            case Node::fieldArray:
                return n->field.descriptor->inverseField != nullptr;
            default:
                return false;
        }
    }
}

// Walks back from record y (of the table at the far end of path) to the records of the
// cursor's table that reach it, adding those on which condition (when given) holds. False when
// the cursor's limit stopped it.
bool followInverseReferences(dbDatabase* db, const Node* path, const Node* condition,
                             dbAnyCursor* cursor, oid_t y) {
    const Node* n = path;
    for (;;) {
        if (n->kind == Node::deref || n->kind == Node::arrayElement) {
            n = n->operand[0];
        } else if (n->kind == Node::fieldAtReference && n->field.base->kind == Node::arrayElement) {
            n = n->field.base;
        } else {
            break;
        }
    }
    const dbFieldDescriptor* f = n->field.descriptor;
    const dbFieldDescriptor* inverse = f->inverseField;
    dbAssert(inverse != nullptr);
    const bool further = n->isFieldAt();
    auto visit = [&](oid_t z) -> bool {
        if (z == 0) return true;
        if (further) return followInverseReferences(db, n->field.base, condition, cursor, z);
        if (condition != nullptr && !cursor->conditionHolds(condition, z)) return true;
        return cursor->add(z);
    };
    const char* row = db->getRecord(y);
    if (!forEachReference(row, inverse, false, visit)) return false;
    // The record layer keeps no inverse entry for a record that refers to itself, so such a
    // record is found by looking at its own field.
    if (f->ownerTable == inverse->ownerTable) {
        bool self = false;
        forEachReference(row, f, false, [&](oid_t z) { return !(self = z == y); });
        if (self) return visit(y);
    }
    return true;
}

// Tries an index for one comparison (possibly under EXISTS) whose found records must also
// satisfy andNode's right operand. On success reports the field whose index ordered the
// results and whether they are records of the queried table in that field's key order.
bool useIndexForCondition(dbDatabase* db, dbAnyCursor* cursor, const Node* cmp, const Node* andNode,
                          const dbFieldDescriptor*& indexed, bool& direct) {
    int nExists = 0;
    while (cmp->kind == Node::exists) {
        cmp = cmp->operand[0];
        nExists += 1;
    }
    if (Node::childCount(cmp->kind) < 2) return false;
    const Node* load = cmp->operand[0];
    if (load == nullptr || (!load->isCurrentField() && !load->isFieldAt())) return false;
    dbFieldDescriptor* fd = load->field.descriptor;
    if (fd == nullptr || (fd->hashTable == 0 && fd->tTree == 0)) return false;

    if (load->isCurrentField()) {
        if (!searchFieldIndex(db, cursor, cmp, andNode)) return false;
        indexed = fd;
        direct = true;
        return true;
    }

    const Node* path = load->field.base;
    if (path == nullptr || path->kind != Node::deref) return false;
    const Node* rest = andNode != nullptr ? andNode->operand[1] : nullptr;
    // The records of the referenced table that satisfy the comparison.
    dbAnyCursor found(*fd->ownerTable, dbAnyCursor::dbCursorViewOnly, nullptr);
    found.db = db;
    found.paramBase = cursor->paramBase;
    auto eachFound = [&found](auto&& action) {
        for (dbSelection::segment* seg = found.selection.first; seg != nullptr; seg = seg->next) {
            for (int32_t i = 0; i < seg->nRows; i++) {
                if (!action(seg->rows[i])) return;
            }
        }
    };

    if (isInvertible(path, nExists)) {
        if (!searchFieldIndex(db, &found, cmp, nullptr)) return false;
        indexed = fd;
        direct = false;
        lastTrace.inverse = true;
        cursor->checkForDuplicates();
        eachFound([&](oid_t y) { return followInverseReferences(db, path, rest, cursor, y); });
        return true;
    }

    // Without inverse references: an indexed reference field of the queried table is searched
    // for every record found.
    const Node* ref = path->operand[0];
    if (!ref->isCurrentField()) return false;
    dbAssert(ref->kind == Node::fieldReference);
    dbFieldDescriptor* r = ref->field.descriptor;
    if (r->hashTable == 0 && r->tTree == 0) return false;
    if (!searchFieldIndex(db, &found, cmp, nullptr)) return false;
    indexed = r;
    direct = false;
    eachFound([&](oid_t x) {
        dbIndexSearch search;
        search.db = db;
        search.cursor = cursor;
        search.condition = rest;
        search.firstKey = search.lastKey = &x;
        search.type = tpReference;
        search.sizeofType = sizeof(oid_t);
        search.comparator = r->comparator;
        search.offs = r->storedOffset;
        const bool hash = r->hashTable != 0;
        if (hash) {
            lastTrace.hashSearches += 1;
            return hashIndexFind(db, r->hashTable, search);
        }
        lastTrace.treeSearches += 1;
        return tTreeFind(db, r->tTree, search);
    });
    return true;
}

// ---------------------------------------------------------------------------------------------
// START FROM ... FOLLOW BY

void traverseFollowBy(dbDatabase* db, dbAnyCursor* cursor, dbQuery& query) {
    const void* paramBase = cursor->paramBase;
    std::vector<oid_t> stack;
    stack.reserve(1024);
    const dbStoredTable* table = storedTable(db, cursor->table);
    auto pushArray = [&stack](const dbAnyArray* array) {
        if (array == nullptr || array->base() == nullptr) return;
        const char* elements = static_cast<const char*>(array->base());
        for (size_t k = array->length(); k-- > 0;) {
            stack.push_back(readWord(elements + k * sizeof(oid_t)));
        }
    };
    const char* root = reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(query.root) +
                                                     reinterpret_cast<uintptr_t>(paramBase));
    switch (query.startFrom) {
        case dbCompiledQuery::startFromFirst:
            stack.push_back(table->firstRow);
            break;
        case dbCompiledQuery::startFromLast:
            stack.push_back(table->lastRow);
            break;
        case dbCompiledQuery::startFromRef:
            stack.push_back(readWord(root));
            break;
        case dbCompiledQuery::startFromArray:
            pushArray(reinterpret_cast<const dbAnyArray*>(root));
            break;
        case dbCompiledQuery::startFromArrayPtr: {
            const dbAnyArray* array;
            std::memcpy(&array, root, sizeof array);
            pushArray(array);
            break;
        }
        default:
            dbAssert(false);
    }

    // Visited records, kept here rather than in the cursor's duplicate bitmap, which a cursor
    // with a limit below 2 does not keep: a cycle of references must end all the same.
    std::vector<bool> visited(db->getWorkingIdCount());
    auto seen = [&visited](oid_t id) { return id < visited.size() && visited[id]; };
    const Node* condition = isTrue(query.tree) ? nullptr : query.tree;
    while (!stack.empty()) {
        oid_t x = stack.back();
        stack.pop_back();
        // A null or dangling start reference, or a record reached twice, adds nothing.
        if (seen(x) || !isLiveRecord(db, x)) continue;
        if (x >= visited.size()) visited.resize(x + 1);
        visited[x] = true;
        if (condition == nullptr || cursor->conditionHolds(condition, x)) {
            if (!cursor->add(x)) break;
        }
        const char* row = db->getRecord(x);
        for (const dbFollowField* f = query.follow; f != nullptr; f = f->next) {
            forEachReference(row, f->field, true, [&](oid_t z) {
                if (z != 0 && !seen(z)) stack.push_back(z);
                return true;
            });
        }
    }
    if (query.order != nullptr) sortSelection(db, cursor, query.order);
}

// ---------------------------------------------------------------------------------------------
// Scans

void scanRows(dbDatabase* db, dbAnyCursor* cursor, const Node* condition) {
    if (cursor->isLimitReached()) return;
    const dbStoredTable* table = storedTable(db, cursor->table);
    RowTest test(db, condition, reinterpret_cast<const char*>(table), cursor->paramBase);
    for (oid_t id = table->firstRow; id != 0; id = headerOf(db, id)->next) {
        dbDatabase::paceSelect();
        if (test.holds(id) && !cursor->add(id)) break;
    }
}

// One parallel scan: share k tests rows k, k + n, k + 2n ... of the row chain into its own
// selection, sorted when there is an ORDER BY.
struct ParallelScan {
    dbDatabase* db;
    const Node* condition;
    const dbOrderByNode* order;
    const char* tableRow;
    oid_t firstRow;
    const void* paramBase;
    int nShares;
    dbSelection selections[maxShares];
};

struct ScanShare {
    ParallelScan* scan;
    int number;
};

void runShare(void* argument) {
    const auto* share = static_cast<const ScanShare*>(argument);
    ParallelScan& p = *share->scan;
    dbSelection& selection = p.selections[share->number];
    RowTest test(p.db, p.condition, p.tableRow, p.paramBase);
    auto skip = [&p](oid_t id, int n) {
        while (id != 0 && n-- > 0) id = headerOf(p.db, id)->next;
        return id;
    };
    for (oid_t id = skip(p.firstRow, share->number); id != 0; id = skip(id, p.nShares)) {
        if (test.holds(id)) selection.add(id);
    }
    if (p.order != nullptr) {
        selection.sort(p.db, p.order, static_cast<const char*>(p.paramBase));
    }
}

void parallelScan(dbDatabase* db, dbAnyCursor* cursor, const Node* condition,
                  const dbOrderByNode* order, int nShares) {
    const dbStoredTable* table = storedTable(db, cursor->table);
    ParallelScan p{db,
                   condition,
                   order,
                   reinterpret_cast<const char*>(table),
                   table->firstRow,
                   cursor->paramBase,
                   nShares,
                   {}};
    ScanShare shares[maxShares];
    dbPooledThread* workers[maxShares];
    int started = 0;
    std::exception_ptr failure;
    // Every started share reads p, which lives on this stack: each is joined before anything
    // leaves this function, an exception of any share included.
    try {
        for (int k = 0; k < nShares - 1; k++) {
            shares[k] = {&p, k};
            workers[k] = db->threadPool.start(&runShare, &shares[k]);
            started += 1;
        }
        shares[nShares - 1] = {&p, nShares - 1};
        runShare(&shares[nShares - 1]);
    } catch (...) {
        failure = std::current_exception();
    }
    for (int k = 0; k < started; k++) {
        try {
            db->threadPool.join(workers[k]);
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);

    dbSelection& result = cursor->selection;
    if (order == nullptr) {
        // The shares' segments are relinked, in share order, into the cursor's selection.
        for (int k = 0; k < nShares; k++) {
            dbSelection& s = p.selections[k];
            if (s.first == nullptr) continue;
            if (result.last == nullptr) {
                result.first = s.first;
            } else {
                result.last->next = s.first;
                s.first->prev = result.last;
            }
            result.last = s.last;
            result.nRows += s.nRows;
            s.first = s.last = s.curr = nullptr;
            s.nRows = 0;
        }
        return;
    }
    // Merge of the sorted shares; on equal keys the lower share comes first.
    struct Position {
        dbSelection::segment* seg;
        int32_t i;
    } at[maxShares];
    for (int k = 0; k < nShares; k++) at[k] = {p.selections[k].first, 0};
    const char* paramBase = static_cast<const char*>(cursor->paramBase);
    for (;;) {
        int best = -1;
        oid_t bestId = 0;
        const char* bestRow = nullptr;
        for (int k = 0; k < nShares; k++) {
            if (at[k].seg == nullptr) continue;
            oid_t id = at[k].seg->rows[at[k].i];
            const char* row = db->getRecord(id);
            if (best < 0 || compareRecords(db, row, id, bestRow, bestId, order, paramBase) < 0) {
                best = k;
                bestId = id;
                bestRow = row;
            }
        }
        if (best < 0) break;
        result.add(bestId);
        Position& pos = at[best];
        if (++pos.i == pos.seg->nRows) {
            dbSelection::segment* used = pos.seg;
            pos = {used->next, 0};
            p.selections[best].removeSegment(used);
        }
    }
    lastTrace.sorted = true;
}

}  // namespace

const dbSelectTrace& dbLastSelectTrace() { return lastTrace; }

void dbSetForceScan(bool on) { forceScan = on; }

void dbSelectRecords(dbDatabase* db, dbAnyCursor* cursor, dbQuery& query) {
    dbSelectTrace& trace = lastTrace;
    trace = dbSelectTrace{};
    dbAssert(db != nullptr && db->isOpen());
    if (db->getThreadContext() == nullptr) db->attach();
    {
        dbCriticalSection cs(query.mutex);
        if (query.needsCompile(cursor->table)) {
            dbQueryCompiler& compiler = dbQueryCompiler::forContext(db->getThreadContext());
            // The compiler has reported the error; the selection stays empty.
            if (!compiler.compileQuery(cursor->table, query)) return;
        }
    }
    cursor->beginSelect();
    const Node* condition = query.tree;
    const dbOrderByNode* order = query.order;

    if (query.startFrom != dbCompiledQuery::startFromAny) {
        trace.path = dbSelectPath::followBy;
        traverseFollowBy(db, cursor, query);
        return;
    }

    if (isTrue(condition) && order == nullptr) {
        trace.path = dbSelectPath::allRecords;
        const dbStoredTable* table = storedTable(db, cursor->table);
        cursor->allRecords = true;
        cursor->firstId = table->firstRow;
        cursor->lastId = table->lastRow;
        cursor->selection.nRows = table->nRows;
        return;
    }

    if (!forceScan && condition->kind == Node::refEq) {
        const Node* a = condition->operand[0];
        const Node* b = condition->operand[1];
        if (b->kind == Node::currentId) std::swap(a, b);
        if (a->kind == Node::currentId && b->kind == Node::paramReference) {
            trace.path = dbSelectPath::currentId;
            oid_t id = readParameter<oid_t>(b, cursor->paramBase);
            // A null or dangling reference names no record, as a scan would find none.
            if (isLiveRecord(db, id)) cursor->add(id);
            return;
        }
    }

    // What the ordered walk and the scan still have to test.
    const Node* rest = condition;
    if (!forceScan) {
        const dbFieldDescriptor* indexed = nullptr;
        bool direct = false;
        bool searched = false;
        bool whole = false;  // the search answered the condition (or its AND's left side)
        if (condition->kind == Node::andBool) {
            searched = whole =
                useIndexForCondition(db, cursor, condition->operand[0], condition, indexed, direct);
        } else if (condition->kind == Node::orBool) {
            // Each disjunct an index answers adds its records; the first one none answers
            // leaves itself and the disjuncts after it to the walk or the scan, which skip
            // the records already selected.
            cursor->checkForDuplicates();
            const Node* n = condition;
            while (n->kind == Node::orBool && !cursor->isLimitReached() &&
                   useIndexForCondition(db, cursor, n->operand[0], nullptr, indexed, direct)) {
                n = n->operand[1];
            }
            if (!cursor->isLimitReached() &&
                useIndexForCondition(db, cursor, n, nullptr, indexed, direct)) {
                searched = true;
            } else {
                rest = n;
            }
        } else {
            searched = whole =
                useIndexForCondition(db, cursor, condition, nullptr, indexed, direct);
        }
        if (searched) {
            trace.path = dbSelectPath::index;
            if (order != nullptr) {
                // Only a search of the queried table's own field delivers its key order.
                bool inOrder = whole && direct && order->next == nullptr &&
                               order->expr == nullptr && order->field == indexed;
                if (!inOrder) {
                    sortSelection(db, cursor, order);
                } else if (!order->ascending && !cursor->countOnly) {
                    cursor->selection.reverse();
                    trace.reversed = true;
                }
            }
            return;
        }

        // An OR chain whose first disjuncts were answered by indexes has records ahead of
        // the walk: it goes to the scan, which sorts.
        const dbFieldDescriptor* key = order != nullptr ? order->field : nullptr;
        if (key != nullptr && order->next == nullptr && order->expr == nullptr &&
            key->type != tpArray && key->tTree != 0 && cursor->selection.nRows == 0) {
            trace.path = dbSelectPath::orderedWalk;
            const Node* test = isTrue(rest) ? nullptr : rest;
            if (order->ascending) {
                tTreeTraverseForward(db, key->tTree, cursor, test);
            } else {
                tTreeTraverseBackward(db, key->tTree, cursor, test);
            }
            return;
        }
    }

    const Node* test = isTrue(rest) ? nullptr : rest;
    const int nShares = db->parThreads < maxShares ? db->parThreads : maxShares;
    // A count keeps no rows for the shares to hand over: it scans in this thread.
    if (cursor->selection.nRows == 0 && nShares > 1 && !cursor->countOnly &&
        storedTable(db, cursor->table)->nRows >= dbParallelScanThreshold &&
        cursor->limit >= dbParallelScanMinLimit) {
        trace.path = dbSelectPath::parallelScan;
        trace.shares = nShares;
        parallelScan(db, cursor, test, order, nShares);
        return;
    }
    trace.path = dbSelectPath::scan;
    scanRows(db, cursor, test);
    if (order != nullptr) sortSelection(db, cursor, order);
}
