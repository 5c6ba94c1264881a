// Tests of the worker thread pool (engine layer): several workers taking jobs and being
// joined, reuse of idle workers, the calling thread running beside a busy worker, a job's
// exception reaching the joining thread, a pool destroyed with a worker nobody joined, and
// the millisecond clock.
//
// Every test runs under an alarm: a lost wake-up (a join or a pool destruction that never
// returns) ends the process and fails the test instead of hanging it.
#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "exception.h"
#include "testutil.h"
#include "threadpool.h"

using korvelTest::waitUntil;

namespace {

class ThreadPool : public ::testing::Test {
  protected:
    void SetUp() override { alarm(60); }
    void TearDown() override { alarm(0); }
};

// What one job saw: the thread it ran on and how many jobs were running at its start.
struct Share {
    std::atomic<int>* running;
    std::atomic<int>* maxRunning;
    pthread_t thread{};
    int value = 0;
    int result = 0;
};

void runShare(void* arg) {
    auto* s = static_cast<Share*>(arg);
    int now = ++*s->running;
    int seen = s->maxRunning->load();
    while (now > seen && !s->maxRunning->compare_exchange_weak(seen, now)) {
    }
    s->thread = pthread_self();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    s->result = s->value * s->value;
    --*s->running;
}

TEST_F(ThreadPool, FourWorkersRunJobsAndAreReusedAfterTheirJoins) {
    dbThreadPool pool;
    std::atomic<int> running{0}, maxRunning{0};
    std::vector<pthread_t> firstRoundThreads;
    std::vector<dbPooledThread*> firstRoundWorkers;

    for (int round = 0; round < 3; round++) {
        std::vector<Share> shares(4, Share{&running, &maxRunning});
        std::vector<dbPooledThread*> workers;
        for (int k = 0; k < 4; k++) {
            shares[k].value = round * 10 + k;
            workers.push_back(pool.start(&runShare, &shares[k]));
        }
        for (dbPooledThread* w : workers) pool.join(w);

        std::set<pthread_t> threads;
        for (int k = 0; k < 4; k++) {
            EXPECT_EQ(shares[k].result, shares[k].value * shares[k].value);
            EXPECT_FALSE(pthread_equal(shares[k].thread, pthread_self()));
            threads.insert(shares[k].thread);
        }
        EXPECT_EQ(threads.size(), 4u) << "four jobs started without a join take four workers";
        std::set<dbPooledThread*> distinct(workers.begin(), workers.end());
        EXPECT_EQ(distinct.size(), 4u);
        if (round == 0) {
            firstRoundWorkers = workers;
            for (const Share& s : shares) firstRoundThreads.push_back(s.thread);
        } else {
            // The same four workers and threads again, none created.
            EXPECT_EQ(std::set<dbPooledThread*>(workers.begin(), workers.end()),
                      std::set<dbPooledThread*>(firstRoundWorkers.begin(),
                                                firstRoundWorkers.end()));
            EXPECT_EQ(threads, std::set<pthread_t>(firstRoundThreads.begin(),
                                                   firstRoundThreads.end()));
        }
        EXPECT_EQ(pool.workerCount(), 4u);
    }
    // Workers hold the pool's mutex while they run a job: their jobs never overlap.
    EXPECT_EQ(maxRunning.load(), 1);

    // A join puts the worker back first in line: start/join pairs keep using one worker.
    Share one{&running, &maxRunning};
    one.value = 7;
    for (int i = 0; i < 5; i++) pool.join(pool.start(&runShare, &one));
    EXPECT_EQ(one.result, 49);
    EXPECT_EQ(pool.workerCount(), 4u);
}

struct Handshake {
    std::atomic<bool> callerWorking{false};
    std::atomic<bool> jobSawCaller{false};
};

void waitForCaller(void* arg) {
    auto* h = static_cast<Handshake*>(arg);
    h->jobSawCaller = waitUntil([&] { return h->callerWorking.load(); });
}

TEST_F(ThreadPool, CallerRunsItsShareWhileAWorkerRuns) {
    dbThreadPool pool;
    Handshake h;
    dbPooledThread* w = pool.start(&waitForCaller, &h);
    // start returned before the job ended: the job waits for the calling thread's own share.
    h.callerWorking = true;
    pool.join(w);
    EXPECT_TRUE(h.jobSawCaller);
}

void failingJob(void* arg) {
    if (arg != nullptr) throw dbException(dbArithmeticError, "Division by zero");
    throw std::runtime_error("plain failure");
}

void countingJob(void* arg) { ++*static_cast<std::atomic<int>*>(arg); }

TEST_F(ThreadPool, AJobsExceptionIsRethrownByJoinAndTheWorkerStaysUsable) {
    dbThreadPool pool;
    int marker = 0;
    dbPooledThread* w = pool.start(&failingJob, &marker);
    try {
        pool.join(w);
        FAIL() << "the job's exception was lost";
    } catch (const dbException& e) {
        EXPECT_EQ(e.getErrCode(), dbArithmeticError);
        EXPECT_STREQ(e.getMsg(), "Division by zero");
    }
    EXPECT_THROW(pool.join(pool.start(&failingJob, nullptr)), std::runtime_error);

    std::atomic<int> count{0};
    dbPooledThread* again = pool.start(&countingJob, &count);
    EXPECT_EQ(again, w);
    EXPECT_NO_THROW(pool.join(again));  // the failure does not stick to the worker
    EXPECT_EQ(count.load(), 1);
    EXPECT_EQ(pool.workerCount(), 1u);
}

TEST_F(ThreadPool, DestroyingThePoolWaitsForWorkersNobodyJoined) {
    std::atomic<int> count{0};
    {
        dbThreadPool pool;
        std::vector<dbPooledThread*> idle;
        for (int i = 0; i < 2; i++) idle.push_back(pool.start(&countingJob, &count));
        for (dbPooledThread* w : idle) pool.join(w);
        pool.start(&countingJob, &count);  // a share left behind (its caller threw, say)
        pool.start(&countingJob, &count);
        EXPECT_GE(pool.workerCount(), 2u);
    }
    EXPECT_EQ(count.load(), 4);  // every job ran to its end before the pool went
}

TEST_F(ThreadPool, MillisecondClockAdvancesWithTime) {
    uint32_t before = currentTimeMsec();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    uint32_t elapsed = currentTimeMsec() - before;  // unsigned difference survives the wrap
    EXPECT_GE(elapsed, 30u);
}

}  // namespace
