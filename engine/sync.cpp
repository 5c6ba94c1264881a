// In-process threads, locks and events of the engine on POSIX threads.
#include "sync.h"

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

dbMutex::dbMutex() : initialized(true) { pthread_mutex_init(&cs, nullptr); }

// Clearing the flag before destroying the mutex makes any later lock or unlock a no-op instead of
// touching a destroyed mutex.
dbMutex::~dbMutex() {
    initialized = false;
    pthread_mutex_destroy(&cs);
}

namespace {
void initMonotonicCond(pthread_cond_t* cond) {
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    // Waits use deadlines from the monotonic clock in deadlineAfter, so the condition must use
    // that clock too; then changes to the wall clock do not shift timeouts.
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(cond, &attr);
    pthread_condattr_destroy(&attr);
}

timespec deadlineAfter(unsigned ms) {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    ts.tv_sec += ms / 1000;
    ts.tv_nsec += long(ms % 1000) * 1000000L;
    // Both parts are below a second, so one carry is enough: 600,000,000 ns plus 1500 ms gives one
    // more second and 100,000,000 ns.
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000L;
    }
    return ts;
}
}  // namespace

dbLocalEvent::dbLocalEvent() : signalled(false) { initMonotonicCond(&cond); }
dbLocalEvent::~dbLocalEvent() { pthread_cond_destroy(&cond); }

void dbLocalEvent::signal() {
    signalled = true;
    pthread_cond_broadcast(&cond);
}

void dbLocalEvent::reset() { signalled = false; }

void dbLocalEvent::wait(dbMutex& mutex) {
    // The loop absorbs spurious wakeups; the caller must hold mutex, since signalled is read under
    // it.
    while (!signalled) {
        int rc = pthread_cond_wait(&cond, &mutex.cs);
        DB_FATAL_ASSERT(rc == 0);
    }
}

bool dbLocalEvent::wait(dbMutex& mutex, unsigned timeoutMs) {
    timespec deadline = deadlineAfter(timeoutMs);
    while (!signalled) {
        int rc = pthread_cond_timedwait(&cond, &mutex.cs, &deadline);
        // A signal that came just at the deadline still counts as success.
        if (rc == ETIMEDOUT) return signalled;
        DB_FATAL_ASSERT(rc == 0);
    }
    return true;
}

dbLocalSemaphore::dbLocalSemaphore(unsigned initCount) : count(initCount) {
    initMonotonicCond(&cond);
}
dbLocalSemaphore::~dbLocalSemaphore() { pthread_cond_destroy(&cond); }

void dbLocalSemaphore::signal(unsigned n) {
    if (n > 0) {
        count += n;
        // Every waiter wakes and rechecks count, so n = 1 lets only one through.
        pthread_cond_broadcast(&cond);
    }
}

void dbLocalSemaphore::wait(dbMutex& mutex) {
    while (count == 0) {
        int rc = pthread_cond_wait(&cond, &mutex.cs);
        DB_FATAL_ASSERT(rc == 0);
    }
    count -= 1;
}

namespace {
struct ThreadStart {
    dbThread::thread_proc_t proc;
    void* arg;
};

void* threadTrampoline(void* p) {
    // The block was allocated by create; the new thread copies it and frees it before running
    // proc.
    ThreadStart start = *static_cast<ThreadStart*>(p);
    delete static_cast<ThreadStart*>(p);
    start.proc(start.arg);
    return nullptr;
}
}  // namespace

void dbThread::create(thread_proc_t proc, void* arg) {
    auto* start = new ThreadStart{proc, arg};
    int rc = pthread_create(&thread, nullptr, threadTrampoline, start);
    DB_FATAL_ASSERT(rc == 0);
    started = true;
}

void dbThread::join() {
    if (started) {
        pthread_join(thread, nullptr);
        started = false;
    }
}

dbThread::~dbThread() {
    // A thread that was never joined is detached, so its resources are freed when it ends.
    if (started) pthread_detach(thread);
}

uint32_t dbThreadSelf() { return uint32_t(syscall(SYS_gettid)); }

uint64_t dbMillisecondClock() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
}
