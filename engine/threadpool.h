// The engine's pool of reusable worker threads and its millisecond clock.
//
// A database object owns one dbThreadPool. The select driver splits a full table scan over
// several threads with it when the database was constructed with more than one thread: it
// starts one share per worker (start), runs the last share itself and then joins the workers
// in share order. Workers are created on demand and kept on a free list between jobs, so only
// the first scan creates threads; a database constructed with one thread never starts any.
//
// A worker holds the pool's mutex while it runs a job, so the jobs of different workers never
// overlap one another; the calling thread's own share runs outside the mutex, concurrently
// with one worker at a time. An exception thrown by a job is kept and rethrown by join in the
// calling thread (it would otherwise end the process in the worker). The destructor waits for
// any worker still busy, then ends every worker.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "sync.h"

// Milliseconds since the system started, wrapping at 2^32: compare two readings by their
// unsigned difference.
uint32_t currentTimeMsec();

class dbThreadPool;

class dbPooledThread {
  public:
    using Job = void (*)(void* argument);

  private:
    friend class dbThreadPool;

    // Starts the thread at the worker loop.
    explicit dbPooledThread(dbThreadPool* pool);
    ~dbPooledThread();
    dbPooledThread(const dbPooledThread&) = delete;
    dbPooledThread& operator=(const dbPooledThread&) = delete;

    static void workerLoop(void* self);
    // Ends the loop and waits for it; called with the pool's mutex held.
    void stop();

    dbThread thread;
    dbThreadPool* pool;
    dbPooledThread* next = nullptr;  // next idle worker
    Job job = nullptr;
    void* argument = nullptr;
    bool running = true;
    bool busy = false;                // started and not yet joined
    std::exception_ptr failure;       // what the last job threw
    dbLocalSemaphore startSemaphore;  // one count per job, and one to stop
    dbLocalSemaphore readySemaphore;  // one count per finished job, and one at the stop
};

class dbThreadPool {
  public:
    dbThreadPool() = default;
    ~dbThreadPool();
    dbThreadPool(const dbThreadPool&) = delete;
    dbThreadPool& operator=(const dbThreadPool&) = delete;

    // Runs job(argument) on an idle worker (a new one when none is idle) and returns at once.
    dbPooledThread* start(dbPooledThread::Job job, void* argument);
    // Waits until the worker's job has finished and puts the worker back on the free list;
    // rethrows what the job threw.
    void join(dbPooledThread* worker);

    // Workers created so far.
    size_t workerCount();

  private:
    friend class dbPooledThread;

    dbMutex mutex;  // the free list, and the jobs of the workers
    dbPooledThread* freeThreads = nullptr;
    std::vector<dbPooledThread*> workers;  // every worker, idle or busy
};

// One job that waits for the disk (a flush), run on a thread of its own, so that the thread
// that started it keeps its window's event loop turning and looks in on the job between two
// passes. At most one job at a time; its result stays until taken. The job is given a flag
// that asks it to stop early (a job that may be given up checks it between its parts).
class dbDiskJob {
  public:
    using Job = std::function<int(const std::atomic<bool>& stopping)>;

    dbDiskJob() = default;
    ~dbDiskJob() { abandon(); }
    dbDiskJob(const dbDiskJob&) = delete;
    dbDiskJob& operator=(const dbDiskJob&) = delete;

    // No job started, or the last one taken or abandoned.
    bool idle() const { return !thread.joinable(); }
    // Starts job; the job before must be taken or abandoned.
    void start(Job job);
    // Waits for the job until deadline; true once it has ended.
    bool wait(std::chrono::steady_clock::time_point deadline);
    // Waits for the job to end and gives its result (an errno value or 0); idle after it.
    int take();
    // Asks the job to stop, waits for it and drops its result; idle after it.
    void abandon();

  private:
    std::thread thread;
    std::mutex mutex;
    std::condition_variable endedSignal;
    bool ended = false;  // under mutex
    int result = 0;      // under mutex
    std::atomic<bool> stopping{false};
};
