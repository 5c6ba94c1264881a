// How the model describes and registers its record classes (model layer).
//
// A record class lists its stored columns in describeFields, in stored column order (part of
// the file format; it need not be the member order):
//
//     struct Unit {
//         char* name = nullptr;
//         KORVEL_RECORD;
//     };
//     dbFieldDescriptor* Unit::describeFields(size_t base) {
//         return dbFieldRing({KORVEL_FIELD(Unit, name)});
//     }
//     KORVEL_DEFINE_TABLE(Unit);
//
// Tables are registered by modules, as the windows that keep them group them: a module's
// register function constructs its descriptors in order, its unregister function destroys them
// in reverse. Module initialisation is counted, so a module initialised twice registers once
// and unregisters at its last finalisation. registerModelTables (model.h) runs every module
// during static initialisation, before any database is opened.
#pragma once

#include <cstddef>
#include <new>

#include "descriptor.h"
#include "tables.h"
#include "typed.h"

// Inside a record class: its describe function.
#define KORVEL_RECORD static dbFieldDescriptor* describeFields(size_t base = 0)

// One stored column: KORVEL_FIELD(Class, member [, indexFlags [, inverseName]]). The member's
// C++ type gives the stored type; base is describeFields' argument.
#define KORVEL_FIELD(Class, member, ...) DB_FIELD_AT(base, Class, member __VA_OPT__(, ) __VA_ARGS__)

// Storage for one table descriptor with a fixed address from program start, so that references
// to the table can be described before the table itself is registered. Constant-initialised:
// no static constructor of another file can find it unset or reset it after registration.
class dbTableSlot {
  public:
    constexpr dbTableSlot() = default;
    dbTableSlot(const dbTableSlot&) = delete;
    dbTableSlot& operator=(const dbTableSlot&) = delete;

    dbTableDescriptor* get() { return reinterpret_cast<dbTableDescriptor*>(storage); }
    bool isLive() const { return live; }

    void construct(const char* name, size_t classSize, dbDescribeFunc describe) {
        if (live) return;
        new (storage) dbTableDescriptor(name, nullptr, classSize, describe);
        live = true;
    }
    void destroy() {
        if (!live) return;
        live = false;
        std::launder(get())->~dbTableDescriptor();
    }

  private:
    alignas(dbTableDescriptor) unsigned char storage[sizeof(dbTableDescriptor)] = {};
    bool live = false;
};

// In the group's source file: the slot of T and the functions tables.h declared for it.
#define KORVEL_DEFINE_TABLE(T)                                                      \
    namespace {                                                                     \
    constinit dbTableSlot T##TableSlot;                                             \
    }                                                                               \
    dbTableDescriptor* dbTableOf<T>::descriptor() { return T##TableSlot.get(); }    \
    void dbTableOf<T>::construct() {                                                \
        T##TableSlot.construct(#T, sizeof(T), [] { return T::describeFields(0); }); \
    }                                                                               \
    void dbTableOf<T>::destroy() { T##TableSlot.destroy(); }                        \
    bool dbTableOf<T>::isRegistered() { return T##TableSlot.isLive(); }             \
    static_assert(true, "")

// The tables of one module, registered in the order given. Constant-initialised like the slots.
template <class... T>
class dbTableModule {
  public:
    constexpr dbTableModule() = default;

    // True when this call registered the tables (the first initialisation). A failure part-way
    // destroys the tables this call constructed and passes the exception on; the module is
    // then as if never initialised.
    bool initialize() {
        if (count-- != 0) return false;
        using Step = void (*)();
        constexpr Step construct[] = {&dbTableOf<T>::construct...};
        constexpr Step destroy[] = {&dbTableOf<T>::destroy...};
        size_t done = 0;
        try {
            for (; done < sizeof...(T); done++) construct[done]();
        } catch (...) {
            while (done > 0) destroy[--done]();
            count = 0;
            throw;
        }
        return true;
    }

    // True when this call unregistered the tables (the finalisation that balances the first
    // initialisation). A finalisation without an initialisation does nothing.
    bool finalize() {
        if (count == 0) return false;
        if (++count != 0) return false;
        using Step = void (*)();
        constexpr Step destroy[] = {&dbTableOf<T>::destroy...};
        for (size_t i = sizeof...(T); i > 0; i--) destroy[i - 1]();
        return true;
    }

    // True when the next finalize will unregister the tables.
    bool lastFinalization() const { return count == -1; }

  private:
    int count = 0;
};
