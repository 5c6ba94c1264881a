// The T-tree index (see ttree.h): insertion and removal with AVL rebalancing over stored nodes,
// range search, ordered walks, clearing, and a shape check for tests and tools.
//
// Nodes are reached by id, never kept by address across a change: put() moves an object that
// the committed state still shares to a private copy, so a pointer taken before a put of the
// same id would name the committed bytes. Reads go through readNode (const), writes through
// writeNode, each taken again after any call that may have written that node.
#include "ttree.h"

#include <cmath>
#include <cstring>
#include <unordered_set>

#include "database.h"
#include "exception.h"

using namespace dbFormat;

namespace {

const dbTtreeNode* readNode(dbDatabase* db, oid_t id) {
    dbAssert(id != 0 && id < db->getWorkingIdCount());
    dbAssert((db->getPos(id) & (freeIdMark | kindMask)) == kindTtreeNode);
    return reinterpret_cast<const dbTtreeNode*>(db->get(id));
}

dbTtreeNode* writeNode(dbDatabase* db, oid_t id) {
    readNode(db, id);  // the same checks
    return reinterpret_cast<dbTtreeNode*>(db->put(id));
}

void checkRoot(dbDatabase* db, oid_t treeId) {
    dbAssert(treeId != 0 && treeId < db->getWorkingIdCount());
    dbAssert((db->getPos(treeId) & (freeIdMark | kindMask)) == kindTtreeRoot);
}

oid_t rootNodeOf(dbDatabase* db, oid_t treeId) {
    checkRoot(db, treeId);
    oid_t id;
    std::memcpy(&id, db->get(treeId), sizeof id);
    return id;
}

void setRootNode(dbDatabase* db, oid_t treeId, oid_t nodeId) {
    std::memcpy(db->put(treeId), &nodeId, sizeof nodeId);
}

oid_t newNode(dbDatabase* db, oid_t row) {
    oid_t id = db->allocateObject(kindTtreeNode);
    auto* n = reinterpret_cast<dbTtreeNode*>(db->put(id));
    std::memset(n, 0, sizeof *n);
    n->nItems = 1;
    n->items[0] = row;
    return id;
}

bool isIndexableType(int type) {
    return (type >= tpBool && type <= tpReference) || type == tpRawBinary;
}
bool isIntegerType(int type) { return type >= tpBool && type <= tpInt8; }
bool isRealType(int type) { return type == tpReal4 || type == tpReal8; }

template <class T>
T load(const char* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class T>
int sign(T a, T b) {
    return a < b ? -1 : a > b ? 1 : 0;
}

// Reals in a total order: a NaN after every number, equal to another NaN.
int compareReal(double a, double b) {
    if (a < b) return -1;
    if (a > b) return 1;
    if (a == b) return 0;
    return std::isnan(a) ? (std::isnan(b) ? 0 : 1) : -1;
}

// An integer against a real, exactly (no rounding of either side).
int compareIntegerReal(int64_t i, double d) {
    constexpr double twoTo63 = 9223372036854775808.0;
    if (std::isnan(d)) return -1;
    if (d >= twoTo63) return -1;
    if (d < -twoTo63) return 1;
    double whole = std::trunc(d);
    int64_t t = int64_t(whole);
    if (i != t) return i < t ? -1 : 1;
    double fraction = d - whole;
    return fraction > 0 ? -1 : fraction < 0 ? 1 : 0;
}

int64_t integerValue(int type, const char* p) {
    switch (type) {
        case tpBool: return uint8_t(*p);
        case tpInt1: return int8_t(*p);
        case tpInt2: return load<int16_t>(p);
        case tpInt4: return load<int32_t>(p);
        default: return load<int64_t>(p);
    }
}

double realValue(int type, const char* p) {
    return type == tpReal4 ? double(load<float>(p)) : load<double>(p);
}

// The field of one tree: where its key lies in a row and how two keys compare.
struct Field {
    dbDatabase* db;
    int type;
    int size;
    dbComparator comparator;
    int offs;

    // The key of a row: its text for a string field, else its stored bytes. The key must lie
    // inside the record (a string with its terminating zero), or the row is not read at all.
    const char* keyOf(oid_t row) const {
        const char* rec = db->getRecord(row);
        uint32_t recSize = reinterpret_cast<const dbRecordHeader*>(rec)->size;
        if (type == tpString) {
            dbAssert(uint64_t(offs) + sizeof(dbVarying) <= recSize);
            auto span = load<dbVarying>(rec + offs);
            dbAssert(span.size >= 1 && span.offs <= recSize && span.size <= recSize - span.offs);
            dbAssert(rec[span.offs + span.size - 1] == '\0');
            return rec + span.offs;
        }
        dbAssert(uint64_t(offs) + uint64_t(size) <= recSize);
        return rec + offs;
    }

    // Two keys of this field (as keyOf gives them).
    int compare(const char* a, const char* b) const {
        switch (type) {
            case tpBool: return int(uint8_t(*a)) - int(uint8_t(*b));
            case tpInt1: return int(int8_t(*a)) - int(int8_t(*b));
            case tpInt2: return int(load<int16_t>(a)) - int(load<int16_t>(b));
            case tpInt4: return sign(load<int32_t>(a), load<int32_t>(b));
            case tpInt8: return sign(load<int64_t>(a), load<int64_t>(b));
            case tpReal4: return compareReal(load<float>(a), load<float>(b));
            case tpReal8: return compareReal(load<double>(a), load<double>(b));
            case tpString: {
                int r = std::strcmp(a, b);
                return r < 0 ? -1 : r > 0 ? 1 : 0;
            }
            case tpReference: return sign(load<uint32_t>(a), load<uint32_t>(b));
            case tpRawBinary: {
                int r = comparator != nullptr ? comparator(a, b, size_t(size))
                                              : dbCompareBytes(a, b, size_t(size));
                return r < 0 ? -1 : r > 0 ? 1 : 0;
            }
            default: dbAssert(false); return 0;
        }
    }

    int compareToRow(const char* key, oid_t row) const { return compare(key, keyOf(row)); }
};

// ---------------------------------------------------------------------------------------------
// Insertion

bool insertInto(const Field& f, oid_t& slot, oid_t row, const char* key);

// The right subtree of slot's node grew by one level. Returns whether the node's height grew.
bool growRight(dbDatabase* db, oid_t& slot) {
    oid_t nid = slot;
    const dbTtreeNode* n = readNode(db, nid);
    if (n->balance < 0) {
        writeNode(db, nid)->balance = 0;
        return false;
    }
    if (n->balance == 0) {
        writeNode(db, nid)->balance = 1;
        return true;
    }
    oid_t cid = n->right;
    const dbTtreeNode* c = readNode(db, cid);
    if (c->balance > 0) {
        oid_t inner = c->left;
        dbTtreeNode* wn = writeNode(db, nid);
        dbTtreeNode* wc = writeNode(db, cid);
        wn->right = inner;
        wc->left = nid;
        wn->balance = 0;
        wc->balance = 0;
        slot = cid;
    } else {
        oid_t gid = c->left;
        const dbTtreeNode* g = readNode(db, gid);
        int gBalance = g->balance;
        oid_t gLeft = g->left, gRight = g->right;
        dbTtreeNode* wn = writeNode(db, nid);
        dbTtreeNode* wc = writeNode(db, cid);
        dbTtreeNode* wg = writeNode(db, gid);
        wc->left = gRight;
        wg->right = cid;
        wn->right = gLeft;
        wg->left = nid;
        wn->balance = gBalance > 0 ? -1 : 0;
        wc->balance = gBalance < 0 ? 1 : 0;
        wg->balance = 0;
        slot = gid;
    }
    return false;
}

// The mirror of growRight.
bool growLeft(dbDatabase* db, oid_t& slot) {
    oid_t nid = slot;
    const dbTtreeNode* n = readNode(db, nid);
    if (n->balance > 0) {
        writeNode(db, nid)->balance = 0;
        return false;
    }
    if (n->balance == 0) {
        writeNode(db, nid)->balance = -1;
        return true;
    }
    oid_t cid = n->left;
    const dbTtreeNode* c = readNode(db, cid);
    if (c->balance < 0) {
        oid_t inner = c->right;
        dbTtreeNode* wn = writeNode(db, nid);
        dbTtreeNode* wc = writeNode(db, cid);
        wn->left = inner;
        wc->right = nid;
        wn->balance = 0;
        wc->balance = 0;
        slot = cid;
    } else {
        oid_t gid = c->right;
        const dbTtreeNode* g = readNode(db, gid);
        int gBalance = g->balance;
        oid_t gLeft = g->left, gRight = g->right;
        dbTtreeNode* wn = writeNode(db, nid);
        dbTtreeNode* wc = writeNode(db, cid);
        dbTtreeNode* wg = writeNode(db, gid);
        wc->right = gLeft;
        wg->left = cid;
        wn->left = gRight;
        wg->right = nid;
        wn->balance = gBalance < 0 ? 1 : 0;
        wc->balance = gBalance > 0 ? -1 : 0;
        wg->balance = 0;
        slot = gid;
    }
    return false;
}

// Inserts into the child on one side of slot's node (a new leaf when there is none) and
// rebalances. Returns whether the node's height grew.
bool insertBelow(const Field& f, oid_t& slot, bool right, oid_t row, const char* key) {
    dbDatabase* db = f.db;
    oid_t nid = slot;
    const dbTtreeNode* n = readNode(db, nid);
    oid_t child = right ? n->right : n->left;
    bool grew;
    if (child == 0) {
        child = newNode(db, row);
        grew = true;
    } else {
        grew = insertInto(f, child, row, key);
    }
    n = readNode(db, nid);
    if (child != (right ? n->right : n->left)) {
        dbTtreeNode* w = writeNode(db, nid);
        (right ? w->right : w->left) = child;
    }
    if (!grew) return false;
    return right ? growRight(db, slot) : growLeft(db, slot);
}

// Inserts row (whose key is key) into the subtree at slot; slot takes the subtree's new top
// after a rotation. Returns whether the subtree's height grew.
bool insertInto(const Field& f, oid_t& slot, oid_t row, const char* key) {
    dbDatabase* db = f.db;
    oid_t nid = slot;
    const dbTtreeNode* n = readNode(db, nid);
    int nItems = n->nItems;
    dbAssert(nItems >= 1 && nItems <= dbTtreePageSize);
    int d = f.compareToRow(key, n->items[0]);
    if (d > 0) {
        int e = f.compareToRow(key, n->items[nItems - 1]);
        if (e < 0) {
            // Strictly inside the node's range: place it by binary search over 1..nItems-1.
            int l = 1, u = nItems - 1;
            while (l < u) {
                int m = (l + u) / 2;
                int r = f.compareToRow(key, n->items[m]);
                if (r <= 0) {
                    u = m;
                    if (r == 0) break;
                } else {
                    l = m + 1;
                }
            }
            dbTtreeNode* w = writeNode(db, nid);
            if (nItems == dbTtreePageSize) {
                // Full: push out the item at the end the tree is lighter on and insert that
                // one again; as the node's new extreme it goes to a subtree.
                oid_t displaced;
                if (w->balance < 0) {
                    displaced = w->items[nItems - 1];
                    std::memmove(&w->items[u + 1], &w->items[u],
                                 sizeof(oid_t) * size_t(nItems - 1 - u));
                    w->items[u] = row;
                } else {
                    displaced = w->items[0];
                    std::memmove(&w->items[0], &w->items[1], sizeof(oid_t) * size_t(u - 1));
                    w->items[u - 1] = row;
                }
                return insertInto(f, slot, displaced, f.keyOf(displaced));
            }
            std::memmove(&w->items[u + 1], &w->items[u], sizeof(oid_t) * size_t(nItems - u));
            w->items[u] = row;
            w->nItems = int16_t(nItems + 1);
            return false;
        }
        if ((n->right != 0 && e > 0) || nItems == dbTtreePageSize) {
            return insertBelow(f, slot, true, row, key);
        }
        dbTtreeNode* w = writeNode(db, nid);
        w->items[nItems] = row;
        w->nItems = int16_t(nItems + 1);
        return false;
    }
    if (nItems < dbTtreePageSize && (n->left == 0 || d == 0)) {
        dbTtreeNode* w = writeNode(db, nid);
        std::memmove(&w->items[1], &w->items[0], sizeof(oid_t) * size_t(nItems));
        w->items[0] = row;
        w->nItems = int16_t(nItems + 1);
        return false;
    }
    return insertBelow(f, slot, false, row, key);
}

// ---------------------------------------------------------------------------------------------
// Removal: the subtree functions return -1 (row not in the subtree), 0 (removed, height
// unchanged) or 1 (removed, height one less).

int removeFrom(const Field& f, oid_t& slot, oid_t row, const char* key);

// The left subtree of slot's node became one level lower.
int shrankLeft(dbDatabase* db, oid_t& slot) {
    oid_t nid = slot;
    const dbTtreeNode* n = readNode(db, nid);
    if (n->balance < 0) {
        writeNode(db, nid)->balance = 0;
        return 1;
    }
    if (n->balance == 0) {
        writeNode(db, nid)->balance = 1;
        return 0;
    }
    oid_t cid = n->right;
    const dbTtreeNode* c = readNode(db, cid);
    int cBalance = c->balance;
    if (cBalance < 0) {
        oid_t gid = c->left;
        const dbTtreeNode* g = readNode(db, gid);
        int gBalance = g->balance;
        oid_t gLeft = g->left, gRight = g->right;
        dbTtreeNode* wn = writeNode(db, nid);
        dbTtreeNode* wc = writeNode(db, cid);
        dbTtreeNode* wg = writeNode(db, gid);
        wc->left = gRight;
        wg->right = cid;
        wn->right = gLeft;
        wg->left = nid;
        wn->balance = gBalance > 0 ? -1 : 0;
        wc->balance = gBalance < 0 ? 1 : 0;
        wg->balance = 0;
        slot = gid;
        return 1;
    }
    oid_t inner = c->left;
    dbTtreeNode* wn = writeNode(db, nid);
    dbTtreeNode* wc = writeNode(db, cid);
    wn->right = inner;
    wc->left = nid;
    slot = cid;
    if (cBalance == 0) {
        wn->balance = 1;
        wc->balance = -1;
        return 0;
    }
    wn->balance = 0;
    wc->balance = 0;
    return 1;
}

// The mirror of shrankLeft.
int shrankRight(dbDatabase* db, oid_t& slot) {
    oid_t nid = slot;
    const dbTtreeNode* n = readNode(db, nid);
    if (n->balance > 0) {
        writeNode(db, nid)->balance = 0;
        return 1;
    }
    if (n->balance == 0) {
        writeNode(db, nid)->balance = -1;
        return 0;
    }
    oid_t cid = n->left;
    const dbTtreeNode* c = readNode(db, cid);
    int cBalance = c->balance;
    if (cBalance > 0) {
        oid_t gid = c->right;
        const dbTtreeNode* g = readNode(db, gid);
        int gBalance = g->balance;
        oid_t gLeft = g->left, gRight = g->right;
        dbTtreeNode* wn = writeNode(db, nid);
        dbTtreeNode* wc = writeNode(db, cid);
        dbTtreeNode* wg = writeNode(db, gid);
        wc->right = gLeft;
        wg->left = cid;
        wn->left = gRight;
        wg->right = nid;
        wn->balance = gBalance < 0 ? 1 : 0;
        wc->balance = gBalance > 0 ? -1 : 0;
        wg->balance = 0;
        slot = gid;
        return 1;
    }
    oid_t inner = c->right;
    dbTtreeNode* wn = writeNode(db, nid);
    dbTtreeNode* wc = writeNode(db, cid);
    wn->left = inner;
    wc->right = nid;
    slot = cid;
    if (cBalance == 0) {
        wn->balance = -1;
        wc->balance = 1;
        return 0;
    }
    wn->balance = 0;
    wc->balance = 0;
    return 1;
}

// Removes row from the child on one side of slot's node, stores the child's new top and
// rebalances after a shrink.
int removeBelow(const Field& f, oid_t& slot, bool right, oid_t row, const char* key) {
    dbDatabase* db = f.db;
    oid_t nid = slot;
    oid_t child = right ? readNode(db, nid)->right : readNode(db, nid)->left;
    oid_t before = child;
    int h = removeFrom(f, child, row, key);
    if (child != before) {
        dbTtreeNode* w = writeNode(db, nid);
        (right ? w->right : w->left) = child;
    }
    if (h != 1) return h;
    return right ? shrankRight(db, slot) : shrankLeft(db, slot);
}

int removeFrom(const Field& f, oid_t& slot, oid_t row, const char* key) {
    dbDatabase* db = f.db;
    oid_t nid = slot;
    const dbTtreeNode* n = readNode(db, nid);
    int nItems = n->nItems;
    dbAssert(nItems >= 1 && nItems <= dbTtreePageSize);
    int d = f.compareToRow(key, n->items[0]);
    if (d <= 0 && n->left != 0) {
        int h = removeBelow(f, slot, false, row, key);
        if (h >= 0) return h;
        n = readNode(db, nid);  // not found on the left: nothing there changed
    }
    dbAssert(d >= 0);  // a key below the node's first key can only be on the left
    if (f.compareToRow(key, n->items[nItems - 1]) <= 0) {
        for (int i = 0; i < nItems; i++) {
            if (n->items[i] != row) continue;
            oid_t left = n->left, right = n->right;
            if (nItems == 1) {
                if (right == 0) {
                    db->freeObject(nid);
                    slot = left;
                    return 1;
                }
                if (left == 0) {
                    db->freeObject(nid);
                    slot = right;
                    return 1;
                }
            }
            // A node that is not nearly full fills the gap from a subtree, which keeps inner
            // nodes full and lets the leaves shrink instead.
            if (nItems <= dbTtreePageSize - 2) {
                if (left != 0 && n->balance <= 0) {
                    oid_t m = left;
                    while (readNode(db, m)->right != 0) m = readNode(db, m)->right;
                    const dbTtreeNode* mn = readNode(db, m);
                    oid_t borrowed = mn->items[mn->nItems - 1];
                    dbTtreeNode* w = writeNode(db, nid);
                    std::memmove(&w->items[1], &w->items[0], sizeof(oid_t) * size_t(i));
                    w->items[0] = borrowed;
                    int h = removeBelow(f, slot, false, borrowed, f.keyOf(borrowed));
                    dbAssert(h >= 0);
                    return h;
                }
                if (right != 0) {
                    oid_t m = right;
                    while (readNode(db, m)->left != 0) m = readNode(db, m)->left;
                    oid_t borrowed = readNode(db, m)->items[0];
                    dbTtreeNode* w = writeNode(db, nid);
                    std::memmove(&w->items[i], &w->items[i + 1],
                                 sizeof(oid_t) * size_t(nItems - 1 - i));
                    w->items[nItems - 1] = borrowed;
                    int h = removeBelow(f, slot, true, borrowed, f.keyOf(borrowed));
                    dbAssert(h >= 0);
                    return h;
                }
            }
            dbTtreeNode* w = writeNode(db, nid);
            std::memmove(&w->items[i], &w->items[i + 1], sizeof(oid_t) * size_t(nItems - 1 - i));
            w->nItems = int16_t(nItems - 1);
            return 0;
        }
    }
    if (n->right == 0) return -1;
    return removeBelow(f, slot, true, row, key);
}

// ---------------------------------------------------------------------------------------------
// Search

// A search bound against row keys. Keys of another kind or width than the field are compared
// by value; keys that cannot be compared with the field's values at all make the search empty.
struct Bound {
    enum Mode { same, integer, real } mode = same;
    const char* key = nullptr;
    int64_t i = 0;
    double d = 0;
};

class Finder {
  public:
    Finder(const Field& f, dbIndexSearch& s) : f(f), s(s) {}

    // False when a key cannot be compared (the search then finds nothing).
    bool prepare() {
        hasLower = s.firstKey != nullptr;
        hasUpper = s.lastKey != nullptr;
        if (hasLower && !makeBound(lower, static_cast<const char*>(s.firstKey))) return false;
        if (hasUpper && !makeBound(upper, static_cast<const char*>(s.lastKey))) return false;
        return true;
    }

    bool find(oid_t nid) {
        s.probes += 1;
        const dbTtreeNode* n = readNode(f.db, nid);
        int nItems = n->nItems;
        dbAssert(nItems >= 1 && nItems <= dbTtreePageSize);
        int from = 0;
        if (hasLower && lowerPast(n->items[0])) {
            if (!lowerPast(n->items[nItems - 1])) {
                int l = 0, u = nItems;
                while (l < u) {
                    int m = (l + u) / 2;
                    if (compareBound(lower, n->items[m]) < s.firstKeyInclusive) {
                        u = m;
                    } else {
                        l = m + 1;
                    }
                }
                from = u;
            } else {
                from = nItems;
            }
        } else if (n->left != 0) {
            if (!find(n->left)) return false;
            n = readNode(f.db, nid);
        }
        // Keys in a node run in order, NaN last: when the node's last key is in range, so is
        // every key before it, and no row of the node needs its key read again here.
        if (from < nItems && inRange(n->items[nItems - 1])) {
            for (int i = from; i < nItems; i++) {
                if (!take(n->items[i])) return false;
            }
        } else {
            for (int i = from; i < nItems; i++) {
                if (!inRange(n->items[i])) return false;
                if (!take(n->items[i])) return false;
            }
        }
        return n->right == 0 || find(n->right);
    }

  private:
    bool makeBound(Bound& b, const char* key) {
        int kt = s.keyType;
        b.key = key;
        if (kt < 0 || (kt == f.type && kt != tpRawBinary)) {
            b.mode = Bound::same;
            return !isRealType(f.type) || !std::isnan(realValue(f.type, key));
        }
        if (kt == tpRawBinary && f.type == tpRawBinary) {
            b.mode = Bound::same;
            return s.keySize == f.size;
        }
        bool numericField = isIntegerType(f.type) || isRealType(f.type);
        if (!numericField) return false;
        if (isIntegerType(kt)) {
            b.mode = Bound::integer;
            b.i = integerValue(kt, key);
            return true;
        }
        if (isRealType(kt)) {
            b.mode = Bound::real;
            b.d = realValue(kt, key);
            return !std::isnan(b.d);
        }
        return false;
    }

    // The bound against a row's key: negative, zero or positive.
    int compareBound(const Bound& b, oid_t row) const {
        const char* rk = f.keyOf(row);
        switch (b.mode) {
            case Bound::same: return f.compare(b.key, rk);
            case Bound::integer:
                if (isRealType(f.type)) return compareIntegerReal(b.i, realValue(f.type, rk));
                return sign(b.i, integerValue(f.type, rk));
            case Bound::real:
                if (isRealType(f.type)) return compareReal(b.d, realValue(f.type, rk));
                return -compareIntegerReal(integerValue(f.type, rk), b.d);
        }
        return 0;
    }

    // The lower bound lies after the row's key (or on it, when the bound is exclusive).
    bool lowerPast(oid_t row) const { return compareBound(lower, row) >= s.firstKeyInclusive; }
    // The row's key lies after the upper bound (or on it, when the bound is exclusive).
    bool upperPassed(oid_t row) const { return -compareBound(upper, row) >= s.lastKeyInclusive; }

    // A row past the lower bound lies in the range unless past the upper bound. NaN keys sort
    // last and lie in no range: the first one ends a bounded search.
    bool inRange(oid_t row) const {
        if (hasUpper && upperPassed(row)) return false;
        return !((hasLower || hasUpper) && isRealType(f.type) && std::isnan(realValue(f.type, f.keyOf(row))));
    }

    // A row in range: to the cursor when the condition holds. False when the cursor refused it.
    bool take(oid_t row) {
        dbDatabase::paceSelect();
        if (s.condition != nullptr && !s.cursor->conditionHolds(s.condition, row)) return true;
        if (s.cursor->add(row)) return true;
        refused = true;
        return false;
    }

    const Field& f;
    dbIndexSearch& s;
    bool hasLower = false;
    bool hasUpper = false;
    Bound lower;
    Bound upper;

  public:
    bool refused = false;  // the sink stopped the search
};

bool traverse(dbDatabase* db, oid_t nid, bool forward, dbSearchSink* sink,
              const dbExprNode* condition) {
    const dbTtreeNode* n = readNode(db, nid);
    int nItems = n->nItems;
    dbAssert(nItems >= 1 && nItems <= dbTtreePageSize);
    oid_t first = forward ? n->left : n->right;
    if (first != 0) {
        if (!traverse(db, first, forward, sink, condition)) return false;
        n = readNode(db, nid);
    }
    for (int k = 0; k < nItems; k++) {
        oid_t row = n->items[forward ? k : nItems - 1 - k];
        dbDatabase::paceSelect();
        if (condition != nullptr && !sink->conditionHolds(condition, row)) continue;
        if (!sink->add(row)) return false;
    }
    oid_t last = forward ? n->right : n->left;
    return last == 0 || traverse(db, last, forward, sink, condition);
}

void freeSubtree(dbDatabase* db, oid_t nid) {
    const dbTtreeNode* n = readNode(db, nid);
    oid_t left = n->left, right = n->right;
    db->freeObject(nid);
    if (left != 0) freeSubtree(db, left);
    if (right != 0) freeSubtree(db, right);
}

Field makeField(dbDatabase* db, int type, int sizeofType, dbComparator comparator, int offs) {
    dbAssert(isIndexableType(type) && offs >= 0);
    return Field{db, type, sizeofType, comparator, offs};
}

}  // namespace

bool tTreeOrdersType(int type) { return isIndexableType(type); }

int tTreeCompareKeys(int type, int sizeofType, dbComparator comparator, const char* a, const char* b) {
    return makeField(nullptr, type, sizeofType, comparator, 0).compare(a, b);
}

oid_t tTreeCreate(dbDatabase* db) {
    oid_t id = db->allocateObject(kindTtreeRoot);
    setRootNode(db, id, 0);
    return id;
}

void tTreeInsert(dbDatabase* db, oid_t treeId, oid_t rowId, int type, int sizeofType,
                 dbComparator comparator, int offs) {
    Field f = makeField(db, type, sizeofType, comparator, offs);
    oid_t top = rootNodeOf(db, treeId);
    const char* key = f.keyOf(rowId);
    if (top == 0) {
        setRootNode(db, treeId, newNode(db, rowId));
        return;
    }
    oid_t slot = top;
    insertInto(f, slot, rowId, key);
    if (slot != top) setRootNode(db, treeId, slot);
}

void tTreeRemove(dbDatabase* db, oid_t treeId, oid_t rowId, int type, int sizeofType,
                 dbComparator comparator, int offs) {
    Field f = makeField(db, type, sizeofType, comparator, offs);
    oid_t top = rootNodeOf(db, treeId);
    dbAssert(top != 0);
    oid_t slot = top;
    int h = removeFrom(f, slot, rowId, f.keyOf(rowId));
    dbAssert(h >= 0);
    if (slot != top) setRootNode(db, treeId, slot);
}

bool tTreeFind(dbDatabase* db, oid_t treeId, dbIndexSearch& search) {
    Field f = makeField(db, search.type, search.sizeofType, search.comparator, search.offs);
    oid_t top = rootNodeOf(db, treeId);
    if (top == 0) return true;
    Finder finder(f, search);
    if (!finder.prepare()) return true;
    finder.find(top);
    return !finder.refused;
}

bool tTreeTraverseForward(dbDatabase* db, oid_t treeId, dbSearchSink* sink,
                          const dbExprNode* condition) {
    oid_t top = rootNodeOf(db, treeId);
    return top == 0 || traverse(db, top, true, sink, condition);
}

bool tTreeTraverseBackward(dbDatabase* db, oid_t treeId, dbSearchSink* sink,
                           const dbExprNode* condition) {
    oid_t top = rootNodeOf(db, treeId);
    return top == 0 || traverse(db, top, false, sink, condition);
}

void tTreeClear(dbDatabase* db, oid_t treeId) {
    oid_t top = rootNodeOf(db, treeId);
    if (top == 0) return;
    freeSubtree(db, top);
    setRootNode(db, treeId, 0);
}

void tTreeDrop(dbDatabase* db, oid_t treeId) {
    tTreeClear(db, treeId);
    db->freeObject(treeId);
}

// ---------------------------------------------------------------------------------------------
// Shape check

namespace {

class Checker {
  public:
    Checker(const Field& f, dbTtreeCheckReport& r) : f(f), r(r) {}

    // Checks the subtree at nid; its height, and its first and last rows (0 when unknown).
    struct Result {
        int height = 0;
        oid_t first = 0;
        oid_t last = 0;
    };

    Result check(oid_t nid, int depth) {
        Result res;
        if (depth > 64) {
            problem("tree deeper than 64 levels");
            return res;
        }
        if (nid >= f.db->getWorkingIdCount() ||
            (f.db->getPos(nid) & (freeIdMark | kindMask)) != kindTtreeNode) {
            problem("id " + std::to_string(nid) + " is not a T-tree node");
            return res;
        }
        if (!nodes.insert(nid).second) {
            problem("node " + std::to_string(nid) + " reached twice");
            return res;
        }
        r.nodes++;
        const dbTtreeNode* n = readNode(f.db, nid);
        int nItems = n->nItems;
        std::string at = "node " + std::to_string(nid) + ": ";
        if (nItems < 1 || nItems > dbTtreePageSize) {
            problem(at + std::to_string(nItems) + " items");
            return res;
        }
        bool keysOk = true;
        for (int i = 0; i < nItems; i++) {
            oid_t row = n->items[i];
            r.items++;
            if (!rows.insert(row).second) problem(at + "row " + std::to_string(row) + " twice");
            if (!readable(row)) {
                problem(at + "item " + std::to_string(row) + " is not a readable row");
                keysOk = false;
            }
        }
        for (int i = 1; keysOk && i < nItems; i++) {
            if (f.compare(f.keyOf(n->items[i - 1]), f.keyOf(n->items[i])) > 0) {
                problem(at + "keys out of order at item " + std::to_string(i));
            }
        }
        oid_t left = n->left, right = n->right;
        int balance = n->balance;
        oid_t first = n->items[0], last = n->items[nItems - 1];
        Result l, rr;
        if (left != 0) {
            l = check(left, depth + 1);
            if (keysOk && l.last != 0 && f.compare(f.keyOf(l.last), f.keyOf(first)) > 0) {
                problem(at + "left subtree holds a key above the node's first key");
            }
        }
        if (right != 0) {
            rr = check(right, depth + 1);
            if (keysOk && rr.first != 0 && f.compare(f.keyOf(rr.first), f.keyOf(last)) < 0) {
                problem(at + "right subtree holds a key below the node's last key");
            }
        }
        if (balance != rr.height - l.height || balance < -1 || balance > 1) {
            problem(at + "balance " + std::to_string(balance) + ", heights " +
                    std::to_string(l.height) + "/" + std::to_string(rr.height));
        }
        res.height = 1 + (l.height > rr.height ? l.height : rr.height);
        res.first = left != 0 ? l.first : (keysOk ? first : 0);
        res.last = right != 0 ? rr.last : (keysOk ? last : 0);
        return res;
    }

  private:
    bool readable(oid_t row) {
        if (row == 0 || row >= f.db->getWorkingIdCount()) return false;
        if ((f.db->getPos(row) & liveRecordMask) != 0) return false;
        try {
            f.keyOf(row);
        } catch (const dbException&) {
            return false;
        }
        return true;
    }

    void problem(const std::string& text) {
        r.ok = false;
        if (r.problems.size() < 20) r.problems.push_back(text);
    }

    const Field& f;
    dbTtreeCheckReport& r;
    std::unordered_set<oid_t> nodes;
    std::unordered_set<oid_t> rows;
};

}  // namespace

dbTtreeCheckReport tTreeCheck(dbDatabase* db, oid_t treeId, int type, int sizeofType,
                              dbComparator comparator, int offs) {
    dbTtreeCheckReport report;
    if (treeId == 0 || treeId >= db->getWorkingIdCount() ||
        (db->getPos(treeId) & (freeIdMark | kindMask)) != kindTtreeRoot) {
        report.ok = false;
        report.problems.push_back("id " + std::to_string(treeId) + " is not a T-tree root");
        return report;
    }
    if (!isIndexableType(type)) {
        report.ok = false;
        report.problems.push_back("type " + std::to_string(type) + " has no key order");
        return report;
    }
    Field f{db, type, sizeofType, comparator, offs};
    oid_t top = rootNodeOf(db, treeId);
    if (top != 0) {
        Checker checker(f, report);
        report.height = checker.check(top, 0).height;
    }
    return report;
}
