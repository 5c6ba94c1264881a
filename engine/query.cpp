// Query objects: element recycling, chain building, fragments and dropping the compiled form.
#include "query.h"

#include <atomic>
#include <new>

// ---- element allocator ------------------------------------------------------------------

dbQueryElementAllocator::~dbQueryElementAllocator() {
    dbQueryElement* elem = free;
    while (elem != nullptr) {
        dbQueryElement* next = elem->next;
        ::operator delete(elem);
        elem = next;
    }
    free = nullptr;
}

// Every block handed out has the full size of an element, whatever was asked for, so any block on
// the free list can serve any later request. The heap is only called outside the lock, when the
// list is empty.
void* dbQueryElementAllocator::allocate(size_t size) {
    dbAssert(size <= sizeof(dbQueryElement));
    {
        // The lock only covers taking the head of the free list. Queries built on several threads
        // share this one list.
        dbCriticalSection cs(mutex);
        if (dbQueryElement* elem = free) {
            free = elem->next;
            return elem;
        }
    }
    return ::operator new(sizeof(dbQueryElement));
}

// Chains come back whole. The chain A->B, with lastLink = &B->next, becomes A->B->(old free list)
// in constant time, without walking the chain.
void dbQueryElementAllocator::deallocate(dbQueryElement* first, dbQueryElement** lastLink) {
    if (first == nullptr) return;
    dbCriticalSection cs(mutex);
    *lastLink = free;
    free = first;
}

dbQueryElementAllocator& dbQueryElementAllocator::instance() {
    // This allocator is built on first use and never deleted, so its destructor never runs. Static
    // queries can therefore still give back elements late in exit.
    static dbQueryElementAllocator* allocator = new dbQueryElementAllocator;
    return *allocator;
}

namespace {

dbQueryElement* newElement(int type, const void* value, dbTableDescriptor* table) {
    void* mem = dbQueryElementAllocator::instance().allocate(sizeof(dbQueryElement));
    return new (mem) dbQueryElement(type, value, table);
}

// The hook is atomic so it can be installed while queries are being destroyed. The exchange
// returns the old hook so a caller can put it back.
std::atomic<dbCompiledQuery::DestroyHook> destroyHook{nullptr};

}  // namespace

// ---- compiled form ------------------------------------------------------------------------

dbCompiledQuery::DestroyHook dbCompiledQuery::setDestroyHook(DestroyHook hook) {
    return destroyHook.exchange(hook);
}

void dbCompiledQuery::destroy() {
    // A failed compilation frees its own ORDER BY and FOLLOW BY lists, but asking the hook
    // whenever anything is held leaks nothing even if one is left behind without a tree.
    if (tree != nullptr || order != nullptr || follow != nullptr) {
        // The hook is only asked when something is held. With no hook installed, the pointers are
        // just cleared below.
        if (DestroyHook hook = destroyHook.load()) hook(*this);
        // The hook need not clear anything, so the tree is cleared here. The remaining fields are
        // reset whether or not anything was held.
        tree = nullptr;
    }
    startFrom = startFromAny;
    root = nullptr;
    order = nullptr;
    follow = nullptr;
    table = nullptr;
}

// ---- fragments ----------------------------------------------------------------------------

dbQueryFragment::dbQueryFragment(dbQueryFragment&& other) noexcept
    : first(nullptr), tail(&first), operandFlag(other.operandFlag) {
    dbQueryElement** lastLink;
    // The tail is only taken over when there is a chain. An empty source's last link is its own
    // head, which must never become this fragment's tail.
    if (dbQueryElement* chain = other.release(lastLink)) {
        first = chain;
        tail = lastLink;
    }
}

dbQueryFragment& dbQueryFragment::operator=(dbQueryFragment&& other) noexcept {
    if (this != &other) {
        reset();
        operandFlag = other.operandFlag;
        dbQueryElement** lastLink;
        if (dbQueryElement* chain = other.release(lastLink)) {
            first = chain;
            tail = lastLink;
        }
    }
    return *this;
}

dbQueryElement* dbQueryFragment::release(dbQueryElement**& lastLink) {
    dbQueryElement* chain = first;
    // This is the last element's next, or &first when the fragment is empty. A caller may only use
    // it when the returned chain is non-null.
    lastLink = tail;
    first = nullptr;
    tail = &first;
    operandFlag = false;
    return chain;
}

void dbQueryFragment::reset() {
    dbQueryElement** lastLink;
    dbQueryElement* chain = release(lastLink);
    // Nothing happens for an empty chain, so the lastLink that points into this fragment is never
    // written.
    dbQueryElementAllocator::instance().deallocate(chain, lastLink);
}

dbQueryFragment& dbQueryFragment::append(int type, const void* value,
                                         dbTableDescriptor* table) {
    // The constructor leaves next null, so the chain stays terminated. The tail then moves to the
    // new element's next.
    dbQueryElement* elem = newElement(type, value, table);
    *tail = elem;
    tail = &elem->next;
    // After the text "barcode=" the flag is true, so the next add(text) becomes a qVarString
    // value.
    operandFlag = (type == dbQueryElement::qExpression);
    return *this;
}

dbQueryFragment& dbQueryFragment::setPath(const dbFieldPath& path) {
    reset();
    // For ("transDate", "stamp") this builds the three elements "transDate", ".", "stamp".
    append(dbQueryElement::qExpression, path.structure);
    if (path.component != nullptr) {
        append(dbQueryElement::qExpression, ".");
        append(dbQueryElement::qExpression, path.component);
    }
    // The appends left the flag true. Clearing it makes the next added text expression text rather
    // than a string value.
    operandFlag = false;
    return *this;
}

// ---- queries ------------------------------------------------------------------------------

dbQuery& dbQuery::append(int type, const void* value, dbTableDescriptor* refTable) {
    dbQueryElement* elem = newElement(type, value, refTable);
    *tail = elem;
    tail = &elem->next;
    operandFlag = (type == dbQueryElement::qExpression);
    return *this;
}

dbQuery& dbQuery::addFragment(dbQueryFragment& fragment) {
    append(dbQueryElement::qExpression, "(");
    dbQueryElement** lastLink;
    // An empty fragment's last link is its own head: the query must keep its own tail then.
    if (dbQueryElement* chain = fragment.release(lastLink)) {
        *tail = chain;
        // The query's tail now points into the chain it took over, at the fragment's last
        // element's next.
        tail = lastLink;
    }
    append(dbQueryElement::qExpression, ")");
    // After ")" the next text is expression text, although append set the flag.
    operandFlag = false;
    return *this;
}

void dbQuery::reset() {
    // On an empty query, elements is null and tail is &elements, so deallocate does nothing.
    dbQueryElementAllocator::instance().deallocate(elements, tail);
    elements = nullptr;
    tail = &elements;
    operandFlag = false;
    // Dropping the compiled form leaves tree null, so the next select compiles again.
    destroy();
}
