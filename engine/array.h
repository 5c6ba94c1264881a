// dbAnyArray and dbArray<T>: the counted array members of the record classes (engine layer).
//
// An array either owns a heap buffer (allocated > 0) or borrows its elements (allocated 0):
// after a fetch it may point straight at the stored elements inside the mapped file, which
// stay valid only until that record changes or the file is remapped, and must not be written
// through; dbArray<signed char>::assign without copy borrows the caller's bytes. Every
// operation that changes the contents first gives the array an owned buffer, so reading a
// fetched array costs no copy. Growth doubles the capacity (8, 16, 32, ... from empty; 2n
// for an array that borrowed n elements), so n appends cost O(n) element copies in all.
//
// T is signed char (pictures, font descriptions) or dbReference<X> (line items); the elements
// are plain values copied element by element.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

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
// `data` when it is not null (or when count is 0), else owning a buffer whose elements the
// caller then fills: the one it owns already when that holds count elements, else a fresh one.
using dbArrayAllocator = void (*)(dbAnyArray* array, void* data, size_t count);

template <class T>
class dbArray : public dbAnyArray {
  public:
    dbArray() = default;
    ~dbArray() { release(); }

    // A copy owns a copy of an owned buffer and borrows what the source borrows (the same
    // lifetime rule then holds for both), so two arrays never free one buffer.
    dbArray(const dbArray& other) { copyFrom(other); }
    dbArray& operator=(const dbArray& other) {
        if (this != &other) {
            release();
            copyFrom(other);
        }
        return *this;
    }
    dbArray(dbArray&& other) noexcept { take(other); }
    dbArray& operator=(dbArray&& other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }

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

    // Inserts element before position index; index == length() appends. An index past the
    // end is an engine assertion with nothing changed.
    void insert(const T& element, size_t index) {
        if (index > len) throw dbException(0);
        const T value = element;  // element may lie in this array
        if (len < allocated) {
            moveElements(elements() + index + 1, elements() + index, len - index);
            elements()[index] = value;
        } else {
            const uint32_t newCapacity = len == 0 ? 8 : 2 * len;
            T* buffer = new T[newCapacity]();
            copyElements(buffer, elements(), index);
            buffer[index] = value;
            copyElements(buffer + index + 1, elements() + index, len - index);
            release();
            data = buffer;
            allocated = newCapacity;
        }
        len += 1;
    }
    void append(const T& element) { insert(element, len); }

    // Removes the element at index (engine assertion, nothing changed, when there is none).
    // A borrowed array keeps borrowing when its last element goes; otherwise it gets an owned
    // buffer of exactly the remaining elements and the borrowed ones stay untouched.
    void remove(size_t index) {
        if (index >= len) throw dbException(0);
        const uint32_t newLength = len - 1;
        if (index == newLength || allocated != 0) {
            moveElements(elements() + index, elements() + index + 1, newLength - index);
        } else {
            T* buffer = new T[newLength]();
            copyElements(buffer, elements(), index);
            copyElements(buffer + index, elements() + index + 1, newLength - index);
            data = buffer;
            allocated = newLength;
        }
        len = newLength;
    }

    // Frees an owned buffer: empty, owning and borrowing nothing.
    void clear() {
        release();
        len = 0;
    }

    // Replaces the contents by count bytes: an owned copy when copy is set and count > 0,
    // otherwise the array borrows bytes (which must outlive it or its next change).
    void assign(const signed char* bytes, size_t count,
                bool copy = true) requires std::is_same_v<T, signed char> {
        release();
        len = uint32_t(count);
        if (copy && count > 0) {
            auto* buffer = new signed char[count];
            copyElements(buffer, bytes, count);
            data = buffer;
            allocated = uint32_t(count);
        } else {
            data = const_cast<signed char*>(bytes);
        }
    }

    static void arrayAllocator(dbAnyArray* any, void* stored, size_t count) {
        auto* a = static_cast<dbArray*>(any);
        if (stored == nullptr && count != 0 && count <= a->allocated) {
            // A cursor fetching record after record into one buffer: keep the owned buffer.
            // The caller fills every element.
            a->len = uint32_t(count);
            return;
        }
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

    static void copyElements(T* destination, const T* source, size_t n) {
        for (size_t i = 0; i < n; i++) destination[i] = source[i];
    }
    // Overlapping ranges allowed.
    static void moveElements(T* destination, const T* source, size_t n) {
        if (destination < source) {
            for (size_t i = 0; i < n; i++) destination[i] = source[i];
        } else {
            for (size_t i = n; i-- > 0;) destination[i] = source[i];
        }
    }

  private:
    void release() {
        if (allocated != 0) delete[] static_cast<T*>(data);
        data = nullptr;
        allocated = 0;
    }
    void copyFrom(const dbArray& other) {
        len = other.len;
        if (other.allocated != 0 && other.len != 0) {
            T* buffer = new T[other.len]();
            copyElements(buffer, other.elements(), other.len);
            data = buffer;
            allocated = other.len;
        } else {
            data = other.allocated != 0 ? nullptr : other.data;
            allocated = 0;
        }
    }
    void take(dbArray& other) {
        len = other.len;
        data = other.data;
        allocated = other.allocated;
        other.len = other.allocated = 0;
        other.data = nullptr;
    }
};
