// The hash index (see hashtab.h): creation, insert with growth, remove, find, clear and drop.
// Every change goes through the transaction's writable copy of the object it touches, so a
// rollback undoes it; objects made in the same transaction are written in place.
#include "hashtab.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "database.h"

using namespace dbFormat;

namespace {

// The bytes a row's field hashes and compares over, bounded by the record.
struct KeyBytes {
    const uint8_t* bytes;
    size_t length;
};

KeyBytes storedKey(dbDatabase* db, oid_t row, int type, int size, int offset) {
    const char* rec = db->getRecord(row);
    uint64_t recSize = reinterpret_cast<const dbRecordHeader*>(rec)->size;
    if (type == tpString) {
        dbAssert(uint64_t(offset) + sizeof(dbVarying) <= recSize);
        dbVarying v;
        std::memcpy(&v, rec + offset, sizeof v);
        if (v.size == 0) return {nullptr, 0};  // never written by a store; reads as empty
        dbAssert(uint64_t(v.offs) + v.size <= recSize);
        return {reinterpret_cast<const uint8_t*>(rec + v.offs), size_t(v.size) - 1};
    }
    dbAssert(uint64_t(offset) + uint64_t(size) <= recSize);
    return {reinterpret_cast<const uint8_t*>(rec + offset), size_t(size)};
}

const dbHashHeader* readHeader(dbDatabase* db, oid_t hashId) {
    return reinterpret_cast<const dbHashHeader*>(db->get(hashId));
}

dbHashHeader* writeHeader(dbDatabase* db, oid_t hashId) {
    return reinterpret_cast<dbHashHeader*>(db->put(hashId));
}

const dbHashItem* readItem(dbDatabase* db, oid_t item) {
    return reinterpret_cast<const dbHashItem*>(db->get(item));
}

oid_t bucketHead(dbDatabase* db, oid_t firstPage, uint32_t b) {
    return reinterpret_cast<const oid_t*>(db->get(firstPage + b / dbHashBucketsPerPage))
        [b % dbHashBucketsPerPage];
}

oid_t* writableBucket(dbDatabase* db, oid_t firstPage, uint32_t b) {
    return reinterpret_cast<oid_t*>(db->put(firstPage + b / dbHashBucketsPerPage)) +
           b % dbHashBucketsPerPage;
}

// (size + 1) / 1024 consecutive ids bound to the slices of one cleared, page-aligned run.
// Returns the first id.
oid_t allocateBucketPages(dbDatabase* db, uint32_t size) {
    uint64_t bytes = (uint64_t(size) + 1) * sizeof(oid_t);
    if (bytes > db->fileSizeLimit || bytes > UINT32_MAX) {
        db->reportError(dbOutOfMemoryError, nullptr, int(bytes > INT32_MAX ? INT32_MAX : bytes));
    }
    uint32_t pages = uint32_t(bytes / pageSize);
    oid_t first = db->allocateId(int(pages));
    offs_t pos = db->allocateSpace(uint32_t(bytes));
    dbAssert(pos % pageSize == 0);
    std::memset(db->getBase() + pos, 0, size_t(bytes));
    for (uint32_t i = 0; i < pages; i++) db->bindObject(first + i, pos + i * pageSize, kindPage);
    return first;
}

// Doubles the buckets and moves every item, chain by chain, to the head of its new bucket.
void grow(dbDatabase* db, oid_t hashId) {
    const dbHashHeader* h = readHeader(db, hashId);
    const uint32_t oldSize = h->size;
    const oid_t oldPage = h->page;
    const uint32_t newSize = (oldSize + 1) * 2 - 1;
    const oid_t newPage = allocateBucketPages(db, newSize);
    // Not shared with the committed state: the run is written in place.
    oid_t* buckets = reinterpret_cast<oid_t*>(db->get(newPage));
    dbHashHeader* w = writeHeader(db, hashId);
    w->size = newSize;
    w->page = newPage;
    uint32_t used = 0;
    const uint32_t oldPages = (oldSize + 1) / dbHashBucketsPerPage;
    for (uint32_t p = 0; p < oldPages; p++) {
        const oid_t* slots = reinterpret_cast<const oid_t*>(db->get(oldPage + p));
        for (uint32_t s = 0; s < dbHashBucketsPerPage; s++) {
            oid_t item = slots[s];
            while (item != 0) {
                const dbHashItem* it = readItem(db, item);
                oid_t next = it->next;
                uint32_t b = it->hash % newSize;
                oid_t head = buckets[b];
                if (head == 0) used++;
                if (next != head) reinterpret_cast<dbHashItem*>(db->put(item))->next = head;
                buckets[b] = item;
                item = next;
            }
        }
        db->freeObject(oldPage + p);
    }
    // Inserts count a newly filled bucket twice, so the count after a rehash is doubled too.
    // With the plain count the table would stand at half the fill that triggers the next
    // growth and, at the load a growth leaves, could only reach it when every bucket is full:
    // the index stopped growing and its chains grew with the table.
    writeHeader(db, hashId)->used = used * 2;
}

bool isReal(int type) { return type == tpReal4 || type == tpReal8; }

// Walks the chain of the key's bucket; false when the sink stopped the search.
bool findBytes(dbDatabase* db, oid_t hashId, dbIndexSearch& search, const uint8_t* key,
               size_t length) {
    const uint32_t code = hashBytes(key, length);
    const dbHashHeader* h = readHeader(db, hashId);
    oid_t item = bucketHead(db, h->page, code % h->size);
    const bool isString = search.type == tpString;
    while (item != 0) {
        const dbHashItem* it = readItem(db, item);
        const oid_t row = it->record;
        const uint32_t rowCode = it->hash;
        item = it->next;
        search.probes++;
        if (rowCode != code) continue;
        bool match;
        if (isString) {
            KeyBytes stored = storedKey(db, row, tpString, 0, search.offs);
            match = stored.length == length &&
                    (length == 0 || std::memcmp(stored.bytes, key, length) == 0);
        } else {
            const char* field = db->getRecord(row) + search.offs;
            match = search.comparator != nullptr
                        ? search.comparator(key, field, size_t(search.sizeofType)) == 0
                        : std::memcmp(key, field, size_t(search.sizeofType)) == 0;
        }
        if (!match) continue;
        if (search.condition != nullptr && !search.cursor->conditionHolds(search.condition, row)) {
            continue;
        }
        if (!search.cursor->add(row)) return false;
    }
    return true;
}

}  // namespace

uint32_t hashBytes(const void* bytes, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    uint32_t h = 0;
    for (size_t i = 0; i < n; i++) h = h * 31 + p[i];
    return h;
}

oid_t hashIndexCreate(dbDatabase* db, uint32_t initialRows) {
    uint64_t size = dbHashMinSize;
    while (size <= initialRows) size = (size + 1) * 2 - 1;
    if (size > UINT32_MAX) db->reportError(dbOutOfMemoryError, nullptr, INT32_MAX);
    oid_t hashId = db->allocateObject(kindHashHeader);
    oid_t first = allocateBucketPages(db, uint32_t(size));
    auto* h = reinterpret_cast<dbHashHeader*>(db->get(hashId));
    h->size = uint32_t(size);
    h->used = 0;
    h->page = first;
    return hashId;
}

void hashIndexInsert(dbDatabase* db, oid_t hashId, oid_t row, int type, int size, int offset,
                     uint32_t nRows) {
    KeyBytes key = storedKey(db, row, type, size, offset);
    const uint32_t code = hashBytes(key.bytes, key.length);
    const dbHashHeader* h = readHeader(db, hashId);
    if (h->size < nRows && uint64_t(h->used) * 2 / 3 > h->size) grow(db, hashId);

    oid_t item = db->allocateObject(kindHashItem);
    h = readHeader(db, hashId);
    oid_t* slot = writableBucket(db, h->page, code % h->size);
    auto* it = reinterpret_cast<dbHashItem*>(db->get(item));  // new: written in place
    it->next = *slot;
    it->record = row;
    it->hash = code;
    *slot = item;
    if (it->next == 0) writeHeader(db, hashId)->used += 2;
}

void hashIndexRemove(dbDatabase* db, oid_t hashId, oid_t row, int type, int size, int offset) {
    KeyBytes key = storedKey(db, row, type, size, offset);
    const uint32_t code = hashBytes(key.bytes, key.length);
    const dbHashHeader* h = readHeader(db, hashId);
    const oid_t page = h->page;
    const uint32_t b = code % h->size;
    oid_t prev = 0;
    oid_t item = bucketHead(db, page, b);
    while (item != 0 && readItem(db, item)->record != row) {
        prev = item;
        item = readItem(db, item)->next;
    }
    dbAssert(item != 0);
    const oid_t next = readItem(db, item)->next;
    if (prev != 0) {
        reinterpret_cast<dbHashItem*>(db->put(prev))->next = next;
    } else {
        *writableBucket(db, page, b) = next;
        if (next == 0) writeHeader(db, hashId)->used -= 1;
    }
    db->freeObject(item);
}

uint32_t hashIndexRemoveFromBuckets(dbDatabase* db, oid_t hashId, uint32_t first, uint32_t count,
                                    std::chrono::steady_clock::time_point deadline,
                                    const std::function<bool(oid_t)>& going) {
    // First the chains are read, several side by side: each lane asks for the index entry of
    // its next item, then for the item, and reads it a round later, while the other lanes'
    // reads are under way; every lane takes a bucket at the start, a lane that is free again
    // the next one until half the time is gone, since mending what was read takes about as
    // long again. Then the lanes stop (the first chain read to its end all the same); the
    // chains read whole before the first that was not are mended, the others read again by
    // the next call: the item before a run that goes
    // points past it, a bucket that loses its head points to the first that stays, and a
    // bucket emptied lowers the fill count by 1, as hashIndexRemove counts it.
    struct Link {
        oid_t item;
        oid_t record;
    };
    struct Chain {
        uint32_t bucket;
        std::vector<Link> links;
        bool whole = false;
    };
    struct Lane {
        size_t chain = 0;          // in chains
        oid_t item = 0;            // 0: the lane is free
        const char* at = nullptr;  // the item's place once its entry was read
    };
    constexpr size_t lanes = 8;
    const oid_t page = readHeader(db, hashId)->page;
    std::vector<Chain> chains;
    Lane lane[lanes];
    uint32_t walked = 0;
    size_t busy = 0;
    const auto start = std::chrono::steady_clock::now();
    const auto walkUntil = deadline > start ? start + (deadline - start) / 2 : start;
    auto take = [&](Lane& l, bool atStart) {
        l.item = 0;
        if (!atStart && std::chrono::steady_clock::now() >= walkUntil) return;
        while (walked < count) {
            const uint32_t b = first + walked++;
            const oid_t head = bucketHead(db, page, b);
            if (head != 0) {
                l.chain = chains.size();
                chains.push_back({b, {}});
                l.item = head;
                l.at = nullptr;
                db->prefetchEntry(head);
                ++busy;
                return;
            }
        }
    };
    for (Lane& l : lane) take(l, true);
    for (unsigned rounds = 1; busy > 0; rounds++) {
        if (rounds % 64 == 0 && chains[0].whole && std::chrono::steady_clock::now() >= walkUntil) break;
        for (Lane& l : lane) {
            if (l.item == 0) continue;
            if (l.at == nullptr) {
                l.at = db->get(l.item);
                __builtin_prefetch(l.at);
                continue;
            }
            const auto* it = reinterpret_cast<const dbHashItem*>(l.at);
            chains[l.chain].links.push_back({l.item, it->record});
            l.item = it->next;
            l.at = nullptr;
            if (l.item != 0) {
                db->prefetchEntry(l.item);
            } else {
                chains[l.chain].whole = true;
                --busy;
                take(l, false);
            }
        }
    }
    for (const Chain& chain : chains) {
        if (!chain.whole) return chain.bucket - first;
        const std::vector<Link>& links = chain.links;
        bool removed = false;
        oid_t prev = 0;
        for (size_t i = 0; i < links.size(); i++) {
            if (!going(links[i].record)) {
                prev = links[i].item;
                continue;
            }
            const oid_t next = i + 1 < links.size() ? links[i + 1].item : 0;
            if (prev != 0) {
                reinterpret_cast<dbHashItem*>(db->put(prev))->next = next;
            } else {
                *writableBucket(db, page, chain.bucket) = next;
            }
            db->freeObject(links[i].item);
            removed = true;
        }
        if (removed && prev == 0) writeHeader(db, hashId)->used -= 1;
    }
    return walked;
}

uint32_t hashIndexBuckets(dbDatabase* db, oid_t hashId) { return readHeader(db, hashId)->size; }

bool hashIndexFind(dbDatabase* db, oid_t hashId, dbIndexSearch& search) {
    dbAssert(search.firstKey != nullptr && search.cursor != nullptr);
    if (search.type == tpString) {
        if (search.keyType >= 0 && search.keyType != tpString) return true;
        const char* text = static_cast<const char*>(search.firstKey);
        return findBytes(db, hashId, search, reinterpret_cast<const uint8_t*>(text),
                         std::strlen(text));
    }
    // The key in the field's stored form; a key the field cannot hold equals no row.
    const size_t n = size_t(search.sizeofType);
    uint8_t small[16];
    std::unique_ptr<uint8_t[]> large;
    uint8_t* key = small;
    if (n > sizeof small) {
        large.reset(new uint8_t[n]);
        key = large.get();
    }
    if (!dbConvertSearchKey(search.keyType, search.firstKey, search.keySize, search.type,
                            search.sizeofType, key)) {
        return true;
    }
    if (search.type == tpBool) key[0] = key[0] != 0;  // stored bools are 0 or 1
    if (isReal(search.type)) {
        // Reals are equal by value, the hash is over their bytes: NaN equals nothing, and
        // the two zeros are equal with different bytes, so both are looked up.
        double v;
        if (search.type == tpReal4) {
            float f;
            std::memcpy(&f, key, 4);
            v = f;
        } else {
            std::memcpy(&v, key, 8);
        }
        if (std::isnan(v)) return true;
        if (v == 0) {
            uint8_t zero[8];
            if (search.type == tpReal4) {
                float f = 0.0f;
                std::memcpy(zero, &f, 4);
                if (!findBytes(db, hashId, search, zero, n)) return false;
                f = -0.0f;
                std::memcpy(zero, &f, 4);
                return findBytes(db, hashId, search, zero, n);
            }
            double d = 0.0;
            std::memcpy(zero, &d, 8);
            if (!findBytes(db, hashId, search, zero, n)) return false;
            d = -0.0;
            std::memcpy(zero, &d, 8);
            return findBytes(db, hashId, search, zero, n);
        }
    }
    return findBytes(db, hashId, search, key, n);
}

void hashIndexClear(dbDatabase* db, oid_t hashId) {
    writeHeader(db, hashId)->used = 0;
    const dbHashHeader* h = readHeader(db, hashId);
    const oid_t page = h->page;
    const uint32_t pages = (h->size + 1) / dbHashBucketsPerPage;
    for (uint32_t p = 0; p < pages; p++) {
        const oid_t* slots = reinterpret_cast<const oid_t*>(db->get(page + p));
        bool any = false;
        for (uint32_t s = 0; s < dbHashBucketsPerPage; s++) {
            for (oid_t item = slots[s]; item != 0;) {
                oid_t next = readItem(db, item)->next;
                db->freeObject(item);
                item = next;
                any = true;
            }
        }
        if (any) std::memset(db->put(page + p), 0, pageSize);  // an empty page stays as it is
    }
}

void hashIndexDrop(dbDatabase* db, oid_t hashId) {
    const dbHashHeader* h = readHeader(db, hashId);
    const oid_t page = h->page;
    const uint32_t pages = (h->size + 1) / dbHashBucketsPerPage;
    for (uint32_t p = 0; p < pages; p++) {
        const oid_t* slots = reinterpret_cast<const oid_t*>(db->get(page + p));
        for (uint32_t s = 0; s < dbHashBucketsPerPage; s++) {
            for (oid_t item = slots[s]; item != 0;) {
                oid_t next = readItem(db, item)->next;
                db->freeObject(item);
                item = next;
            }
        }
        db->freeObject(page + p);
    }
    db->freeObject(hashId);
}
