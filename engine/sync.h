// The engine's thin layer over the operating system's threads and in-process locks.
//
// Everything the engine needs of threads lives here: the in-process mutex and its guard,
// manual-reset events, threads, per-thread slots, the intrusive list node that links cursors
// and thread contexts, and a small scratch buffer. The cross-process objects of an open
// database (shared monitor, latches, semaphores) are in monitor.h.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>

#include "exception.h"

// Circular doubly linked list node. A node that belongs to no list points to itself.
class dbL2List {
  public:
    dbL2List* next;
    dbL2List* prev;

    dbL2List() : next(this), prev(this) {}
    ~dbL2List() { unlink(); }
    dbL2List(const dbL2List&) = delete;
    dbL2List& operator=(const dbL2List&) = delete;

    // Inserts elem right after this node (this node acts as the list head).
    void link(dbL2List* elem) {
        elem->prev = this;
        elem->next = next;
        next->prev = elem;
        next = elem;
    }
    void unlink() {
        next->prev = prev;
        prev->next = next;
        next = prev = this;
    }
    bool isEmpty() const { return next == this; }
};

// In-process lock. Lock and unlock do nothing once the mutex is destroyed, so objects torn
// down at process exit in any order cannot deadlock on it.
class dbMutex {
  public:
    dbMutex();
    ~dbMutex();
    dbMutex(const dbMutex&) = delete;
    dbMutex& operator=(const dbMutex&) = delete;

    void lock() {
        if (initialized) pthread_mutex_lock(&cs);
    }
    void unlock() {
        if (initialized) pthread_mutex_unlock(&cs);
    }
    bool isInitialized() const { return initialized; }

    pthread_mutex_t cs;
    bool initialized;
};

class dbCriticalSection {
  public:
    explicit dbCriticalSection(dbMutex& m) : mutex(m) { mutex.lock(); }
    ~dbCriticalSection() { mutex.unlock(); }
    dbCriticalSection(const dbCriticalSection&) = delete;
    dbCriticalSection& operator=(const dbCriticalSection&) = delete;

  private:
    dbMutex& mutex;
};

// Unnamed manual-reset event, initially not signalled.
class dbLocalEvent {
  public:
    dbLocalEvent();
    ~dbLocalEvent();
    void signal();
    void reset();
    // Leaves the mutex, waits until signalled, enters the mutex again.
    void wait(dbMutex& mutex);
    // The same with a limit in milliseconds; true when signalled.
    bool wait(dbMutex& mutex, unsigned timeoutMs);

  private:
    pthread_cond_t cond;
    bool signalled;
};

// Unnamed counting semaphore for threads of one process.
class dbLocalSemaphore {
  public:
    explicit dbLocalSemaphore(unsigned initCount = 0);
    ~dbLocalSemaphore();
    void signal(unsigned n = 1);
    // Leaves the mutex, waits for a count, enters the mutex again.
    void wait(dbMutex& mutex);

  private:
    pthread_cond_t cond;
    unsigned count;
};

class dbThread {
  public:
    typedef void (*thread_proc_t)(void*);
    dbThread() : started(false) {}
    ~dbThread();
    void create(thread_proc_t proc, void* arg);
    void join();
    bool isStarted() const { return started; }

  private:
    pthread_t thread;
    bool started;
};

// A per-thread slot holding a pointer to the calling thread's T. The T objects are owned by
// whoever stored them; the slot does not free them.
template <class T>
class dbThreadContext {
  public:
    dbThreadContext() { DB_FATAL_ASSERT(pthread_key_create(&key, nullptr) == 0); }
    ~dbThreadContext() { pthread_key_delete(key); }
    dbThreadContext(const dbThreadContext&) = delete;
    dbThreadContext& operator=(const dbThreadContext&) = delete;
    T* get() const { return static_cast<T*>(pthread_getspecific(key)); }
    void set(T* value) { pthread_setspecific(key, value); }

  private:
    pthread_key_t key;
};

// The operating system's id of the calling thread (unique across processes).
uint32_t dbThreadSelf();

// Milliseconds of a monotonic clock.
uint64_t dbMillisecondClock();

// Scratch space: inline up to 512 bytes, on the heap beyond.
class dbSmallBuffer {
  public:
    explicit dbSmallBuffer(size_t size)
        : buf(size > sizeof(inlineBuf) ? new char[size] : inlineBuf), size_(size) {}
    ~dbSmallBuffer() {
        if (buf != inlineBuf) delete[] buf;
    }
    dbSmallBuffer(const dbSmallBuffer&) = delete;
    dbSmallBuffer& operator=(const dbSmallBuffer&) = delete;
    char* base() { return buf; }
    size_t size() const { return size_; }
    operator char*() { return buf; }

  private:
    char inlineBuf[512];
    char* buf;
    size_t size_;
};
