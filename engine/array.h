// dbAnyArray and dbArray<T>: the counted array members of the record classes (engine layer).
//
// An array either owns a heap buffer (allocated > 0) or borrows its elements (allocated 0):
// after a fetch it may point straight at the stored elements inside the mapped file, which
// stay valid only until that record changes or the file is remapped, and must not be written
// through. The fetch sizes an array through its field's allocator (arrayAllocator below); the
// editing operations that make a borrowed array owned are added with the typed insert layer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "exception.h"

class dbAnyArray {
  public:
    size_t length() const { return len; }
    // First element, or null for an empty array that never held data.
    const void* base() const { return data; }
    void* base() { return data; }
    bool owned() const { return allocated != 0; }
    size_t capacity() const { return allocated; }

  protected:
    dbAnyArray() = default;
    ~dbAnyArray() = default;

    uint32_t len = 0;
    void* data = nullptr;
    uint32_t allocated = 0;  // capacity of the owned buffer; 0 = owns nothing
};

// The allocator an array field's descriptor carries: gives `array` count elements, borrowing
// `data` when it is not null (or when count is 0), else owning a fresh buffer whose elements
// the caller then fills.
using dbArrayAllocator = void (*)(dbAnyArray* array, void* data, size_t count);

template <class T>
class dbArray : public dbAnyArray {
  public:
    dbArray() = default;
    ~dbArray() { release(); }
    // Copying would share or double-free the buffer; the typed layer decides copy semantics.
    dbArray(const dbArray&) = delete;
    dbArray& operator=(const dbArray&) = delete;

    T* elements() { return static_cast<T*>(data); }
    const T* elements() const { return static_cast<const T*>(data); }

    // Index at or past the end: engine assertion, nothing changed.
    T& operator[](size_t i) {
        if (i >= len) throw dbException(0);
        return elements()[i];
    }
    const T& operator[](size_t i) const {
        if (i >= len) throw dbException(0);
        return elements()[i];
    }

    static void arrayAllocator(dbAnyArray* any, void* stored, size_t count) {
        auto* a = static_cast<dbArray*>(any);
        a->release();
        a->len = uint32_t(count);
        if (stored != nullptr || count == 0) {
            a->data = stored;  // borrowed (or empty)
            a->allocated = 0;
        } else {
            a->data = new T[count]();
            a->allocated = uint32_t(count);
        }
    }

  private:
    void release() {
        if (allocated != 0) delete[] static_cast<T*>(data);
        data = nullptr;
        allocated = 0;
    }
};
