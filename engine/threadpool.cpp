// The worker thread pool and the millisecond clock (see threadpool.h).
#include "threadpool.h"

#include <time.h>

#include <cerrno>

uint32_t currentTimeMsec() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The 64-bit sum is cut to 32 bits, so the reading wraps. For example, tv_sec 5 and tv_nsec
    // 250000000 give 5250.
    return uint32_t(uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000);
}

dbPooledThread::dbPooledThread(dbThreadPool* pool) : pool(pool) {
    // The thread runs at once. When created from start, it blocks at the mutex lock until start's
    // critical section ends.
    thread.create(&dbPooledThread::workerLoop, this);
}

dbPooledThread::~dbPooledThread() { thread.join(); }

void dbPooledThread::workerLoop(void* self) {
    auto* t = static_cast<dbPooledThread*>(self);
    dbMutex& mutex = t->pool->mutex;
    mutex.lock();
    for (;;) {
        t->startSemaphore.wait(mutex);
        if (!t->running) break;
        try {
            t->job(t->argument);
        } catch (...) {
            t->failure = std::current_exception();
        }
        t->readySemaphore.signal();
    }
    // This answers the wait in stop, so stop returns only once the loop has left.
    t->readySemaphore.signal();
    mutex.unlock();
}

void dbPooledThread::stop() {
    running = false;
    startSemaphore.signal();
    readySemaphore.wait(pool->mutex);
}

dbPooledThread* dbThreadPool::start(dbPooledThread::Job job, void* argument) {
    dbCriticalSection cs(mutex);
    if (freeThreads == nullptr) {
        // Reserving before the new means push_back cannot throw after the worker exists, so a
        // failed reserve leaks nothing.
        workers.reserve(workers.size() + 1);
        freeThreads = new dbPooledThread(this);
        workers.push_back(freeThreads);
    }
    dbPooledThread* t = freeThreads;
    freeThreads = t->next;
    t->next = nullptr;
    t->job = job;
    t->argument = argument;
    t->failure = nullptr;
    t->busy = true;
    t->startSemaphore.signal();
    return t;
}

void dbThreadPool::join(dbPooledThread* t) {
    std::exception_ptr failure;
    {
        dbCriticalSection cs(mutex);
        // Consumes the count the worker signals after the job, whether the job returned or threw.
        t->readySemaphore.wait(mutex);
        t->busy = false;
        t->next = freeThreads;
        freeThreads = t;
        failure = t->failure;
        t->failure = nullptr;
    }
    // Rethrown after the critical section has ended, so the mutex is already released.
    if (failure) std::rethrow_exception(failure);
}

size_t dbThreadPool::workerCount() {
    dbCriticalSection cs(mutex);
    return workers.size();
}

dbThreadPool::~dbThreadPool() {
    mutex.lock();
    for (dbPooledThread* t : workers) {
        // Takes the finished job's count first, so stop's wait receives the loop's exit signal
        // instead.
        if (t->busy) t->readySemaphore.wait(mutex);  // a share nobody joined
        t->stop();
    }
    mutex.unlock();
    // Runs after the unlock: each worker must lock and unlock the mutex at its exit before join
    // can return.
    for (dbPooledThread* t : workers) delete t;  // joins the ended thread
}

void dbDiskJob::start(Job job) {
    abandon();
    ended = false;
    // Cleared before the new thread exists, so the new job does not see the stop request of an
    // abandoned one.
    stopping.store(false);
    thread = std::thread([this, job = std::move(job)] {
        int rc;
        try {
            rc = job(stopping);
        } catch (...) {
            rc = EIO;  // never a success that was not one
        }
        // ended and result change under the mutex, so the predicate in wait sees both together.
        std::lock_guard<std::mutex> lock(mutex);
        result = rc;
        ended = true;
        endedSignal.notify_all();
    });
}

bool dbDiskJob::wait(std::chrono::steady_clock::time_point deadline) {
    if (idle()) return true;
    std::unique_lock<std::mutex> lock(mutex);
    return endedSignal.wait_until(lock, deadline, [this] { return ended; });
}

int dbDiskJob::take() {
    if (idle()) return 0;
    // After the join the thread is not joinable, so the job is idle again.
    thread.join();
    return result;
}

void dbDiskJob::abandon() {
    if (idle()) return;
    stopping.store(true);
    thread.join();
}
