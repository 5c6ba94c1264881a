// Query objects: the chain of condition texts and bound parameters a program builds, and the
// compiled form a cursor keeps for it.
//
// A dbQuery is a chain of elements, each a piece of expression text or a parameter bound to
// the address of one of the caller's variables (nothing is copied). The chain is compiled into
// an expression tree by the first select that uses it and re-read at every evaluation, so
// changing a bound variable between selects changes the result without a recompile. Texts and
// values alternate: a text that follows expression text is a string value, so
//     dbQuery q("barcode="); q.add(code).add("and cancel=false");
// binds the characters of code as a string parameter between two pieces of expression text.
// Typed parameters, fragments and setPath leave the next text as expression text.
//
// Lifetimes: expression texts are read while compiling (until the query is reset), bound
// variables at every evaluation (while the query is used). Binding a temporary is therefore a
// compile error.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sync.h"

class dbTableDescriptor;
class dbFieldDescriptor;
class dbExprNode;
class dbOrderByNode;
class dbAnyArray;
template <class T>
class dbReference;

class dbQueryElement {
  public:
    // DO NOT RENUMBER: the compiler maps each parameter type to its load node.
    enum ElementType : uint8_t {
        qExpression = 0,       // value: NUL-terminated expression text
        qVarBool = 1,          // one byte
        qVarInt1 = 2,
        qVarInt2 = 3,
        qVarInt4 = 4,
        qVarInt8 = 5,
        qVarReal4 = 6,
        qVarReal8 = 7,
        qVarString = 8,        // the characters themselves, NUL-terminated
        qVarStringPtr = 9,     // a pointer to NUL-terminated characters
        qVarReference = 10,    // a 32-bit object id (0 = null) into table
        qVarArrayOfRef = 11,   // a dbAnyArray of references
        qVarArrayOfRefPtr = 12,  // a pointer to such a dbAnyArray
        qVarRawData = 13,
    };

    dbQueryElement* next;
    const void* value;
    uint8_t type;
    dbTableDescriptor* table;  // the referenced table of a reference parameter, else null

    dbQueryElement(int elementType, const void* valuePtr, dbTableDescriptor* refTable)
        : next(nullptr), value(valuePtr), type(uint8_t(elementType)), table(refTable) {}
};

// Recycles query elements through a free list: elements go back in whole chains and are
// handed to the heap only when the allocator itself is destroyed.
class dbQueryElementAllocator {
  public:
    dbQueryElementAllocator() : free(nullptr) {}
    ~dbQueryElementAllocator();
    dbQueryElementAllocator(const dbQueryElementAllocator&) = delete;
    dbQueryElementAllocator& operator=(const dbQueryElementAllocator&) = delete;

    // Raw memory for one element (size must not exceed sizeof(dbQueryElement)).
    void* allocate(size_t size);
    // Gives back the chain that starts at first and whose last link (the last element's
    // next) is lastLink. Nothing happens when first is null.
    void deallocate(dbQueryElement* first, dbQueryElement** lastLink);

    // The process's allocator, from which every query and fragment takes its elements. Built
    // on first use and never destroyed, so static queries may be reset at any point of exit.
    static dbQueryElementAllocator& instance();

    dbMutex mutex;
    dbQueryElement* free;
};

// One field of a FOLLOW BY list: a reference or reference-array field of the queried table.
class dbFollowField {
  public:
    dbFollowField* next;
    dbFieldDescriptor* field;
};

// The compiled form of a query for one table. Trees, ORDER BY keys and FOLLOW BY fields
// belong to the query compiler, which frees them through the destroy hook.
class dbCompiledQuery {
  public:
    enum StartFrom : uint8_t {
        startFromAny = 0,       // no START clause
        startFromFirst = 1,
        startFromLast = 2,
        startFromRef = 3,       // root: a reference variable
        startFromArray = 4,     // root: a dbAnyArray of references
        startFromArrayPtr = 5,  // root: a pointer to such an array
    };

    dbExprNode* tree;      // root of the compiled condition; null = not compiled
    dbOrderByNode* order;  // first ORDER BY key, or null
    dbFollowField* follow; // first FOLLOW BY field, or null
    dbTableDescriptor* table;  // table the query was compiled for
    uint8_t startFrom;
    const void* root;      // START FROM parameter variable (startFromRef and later)

    dbCompiledQuery()
        : tree(nullptr), order(nullptr), follow(nullptr), table(nullptr),
          startFrom(startFromAny), root(nullptr) {}
    ~dbCompiledQuery() { destroy(); }
    dbCompiledQuery(const dbCompiledQuery&) = delete;
    dbCompiledQuery& operator=(const dbCompiledQuery&) = delete;

    bool compiled() const { return tree != nullptr; }
    // True when a select over table must compile the query first.
    bool needsCompile(const dbTableDescriptor* forTable) const {
        return tree == nullptr || table != forTable;
    }

    // Drops the compiled form: the destroy hook frees the tree, the ORDER BY keys and the
    // FOLLOW BY fields; then the query is back to "not compiled" with no START clause.
    void destroy();

    // Frees tree, order and follow of a compiled query (the hook need not clear them). Set by
    // the query compiler, which owns the node allocator and knows whether it still exists.
    using DestroyHook = void (*)(dbCompiledQuery& query);
    // Installs the hook and returns the previous one.
    static DestroyHook setDestroyHook(DestroyHook hook);
};

// The path of a structure member, optionally with one of its components ("transDate",
// "stamp"), for building fragments.
struct dbFieldPath {
    const char* structure;
    const char* component;  // null when the path is the structure field itself

    dbFieldPath(const char* structureName, const char* componentName = nullptr)
        : structure(structureName), component(componentName) {}
};

// A chain of elements built apart from any query, to be added to one as a parenthesised
// sub-expression. The elements pass to the query that adds it; a fragment that is never
// added gives them back when it is destroyed. Move-only: one chain has one owner.
class dbQueryFragment {
  public:
    dbQueryElement* first;
    dbQueryElement** tail;  // link that receives the next element
    bool operandFlag;       // the last element appended was expression text

    dbQueryFragment() : first(nullptr), tail(&first), operandFlag(false) {}
    dbQueryFragment(dbQueryFragment&& other) noexcept;
    dbQueryFragment& operator=(dbQueryFragment&& other) noexcept;
    ~dbQueryFragment() { reset(); }
    dbQueryFragment(const dbQueryFragment&) = delete;
    dbQueryFragment& operator=(const dbQueryFragment&) = delete;

    // Starts anew with structure [ "." component ], all expression text; the next text added
    // is expression text too.
    dbQueryFragment& setPath(const dbFieldPath& path);

    dbQueryFragment& append(int type, const void* value, dbTableDescriptor* table = nullptr);
    // A string value after expression text, otherwise expression text.
    dbQueryFragment& add(const char* text) {
        return append(operandFlag ? dbQueryElement::qVarString : dbQueryElement::qExpression,
                      text);
    }
    dbQueryFragment& add(double& value) { return append(dbQueryElement::qVarReal8, &value); }
    dbQueryFragment& add(int32_t& value) { return append(dbQueryElement::qVarInt4, &value); }
    // Parameters are read when the query runs: a temporary would be gone by then.
    template <class T>
    dbQueryFragment& add(const T&&) = delete;

    // Gives the elements back to the allocator; the fragment is empty afterwards.
    void reset();
    bool isEmpty() const { return first == nullptr; }

    // Detaches the chain (the caller becomes its owner); the fragment is empty afterwards.
    dbQueryElement* release(dbQueryElement**& lastLink);
};

class dbQuery : public dbCompiledQuery {
  public:
    dbMutex mutex;            // serialises the compile check and the compilation
    dbQueryElement* elements; // first element; null when empty
    dbQueryElement** tail;    // link that receives the next element
    bool operandFlag;         // the last element appended was expression text

    dbQuery() : elements(nullptr), tail(&elements), operandFlag(false) {}
    // text must stay valid until the query is reset or destroyed.
    dbQuery(const char* text) : dbQuery() { append(dbQueryElement::qExpression, text); }
    ~dbQuery() { reset(); }
    dbQuery(const dbQuery&) = delete;
    dbQuery& operator=(const dbQuery&) = delete;

    // Hooks one element at the end; operandFlag becomes (type is expression text).
    dbQuery& append(int type, const void* value, dbTableDescriptor* refTable = nullptr);

    // A string value after expression text, otherwise expression text.
    dbQuery& addText(const char* text) {
        return append(operandFlag ? dbQueryElement::qVarString : dbQueryElement::qExpression,
                      text);
    }
    // reset, then text as the only element (expression text).
    dbQuery& setText(const char* text) {
        reset();
        return append(dbQueryElement::qExpression, text);
    }
    dbQuery& addInt4(int32_t& value) { return append(dbQueryElement::qVarInt4, &value); }
    dbQuery& addReal8(double& value) { return append(dbQueryElement::qVarReal8, &value); }
    // A reference parameter into T's table. Defined with dbReference<T>, which knows the
    // table descriptor of T.
    template <class T>
    dbQuery& addReference(dbReference<T>& ref);

    // "(", the fragment's whole chain, ")"; the fragment is empty afterwards and the next
    // text is expression text.
    dbQuery& addFragment(dbQueryFragment& fragment);
    dbQuery& addFragment(dbQueryFragment&& fragment) { return addFragment(fragment); }

    dbQuery& add(const char* text) { return addText(text); }
    dbQuery& add(int32_t& value) { return addInt4(value); }
    dbQuery& add(double& value) { return addReal8(value); }
    template <class T>
    dbQuery& add(dbReference<T>& ref) {
        return addReference(ref);
    }
    dbQuery& add(dbQueryFragment& fragment) { return addFragment(fragment); }
    dbQuery& add(dbQueryFragment&& fragment) { return addFragment(fragment); }

    // Parameters are read when the query runs: a temporary would be gone by then.
    template <class T>
    dbQuery& add(const T&&) = delete;
    dbQuery& addInt4(const int32_t&&) = delete;
    dbQuery& addReal8(const double&&) = delete;
    template <class T>
    dbQuery& addReference(const dbReference<T>&&) = delete;

    // reset, then the fragment.
    dbQuery& operator=(dbQueryFragment& fragment) {
        reset();
        return addFragment(fragment);
    }
    dbQuery& operator=(dbQueryFragment&& fragment) { return *this = fragment; }

    // Gives every element back to the allocator and drops the compiled form.
    void reset();
    bool isEmpty() const { return elements == nullptr; }
};
