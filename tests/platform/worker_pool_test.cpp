#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/worker_pool.hpp"
#include "support/fresh_process.hpp"
#include "support/no_room_for_threads.hpp"
#include "support/patience.hpp"
#include "support/thread_count.hpp"

namespace tidyloom::testing {
namespace {

using namespace std::chrono_literals;
using platform::WorkerPool;

// Jobs that wait until let go.
class Gate {
public:
    void wait() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }
    bool wait_for_waiting(int n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kPatience, [&] { return waiting_ >= n; });
    }
    void open() {
        const std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool open_ = false;
};

// A burst of slow jobs: no more threads than the bound, the bound's worth waiting, the rest
// refused at once as a full pool's; every job taken runs, once.
TEST(WorkerPoolTest, ABurstTakesTheBoundAndRefusesTheRest) {
    const int before = thread_count();
    Gate gate;
    std::atomic<int> ran{0};
    int refused = 0;
    {
        WorkerPool pool(4, 6);
        for (int i = 0; i < 100; ++i) {
            const auto handed = pool.run([&] {
                gate.wait();
                ++ran;
            });
            if (!handed) {
                EXPECT_EQ(handed.error(), WorkerPool::Refusal::full);
                ++refused;
            }
        }
        // The pool starts all its threads when it is made, none later: four jobs waiting is
        // as many threads as there will be.
        ASSERT_TRUE(gate.wait_for_waiting(4));
        EXPECT_LE(thread_count(), before + 4);
        EXPECT_EQ(refused, 90);
        gate.open();
    }  // the pool ends once its jobs have
    EXPECT_EQ(ran.load(), 10);

    // Room again once the jobs are done: a job ends a moment after its work, so one handed
    // over at once may be refused, but never for good (a job refused is not run).
    WorkerPool pool(2, 0);
    std::atomic<int> later{0};
    for (int round = 0; round < 3; ++round) {
        std::atomic<bool> done{false};
        const auto give_up = std::chrono::steady_clock::now() + kPatience;
        while (!pool.run([&] { ++later; done = true; }).ok()) {
            ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "no room in round " << round;
            std::this_thread::sleep_for(1ms);
        }
        while (!done) std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(later.load(), 3);
}

// With no room for a thread, the pool refuses every job as one with no thread, and keeps the
// system's words.
TEST(WorkerPoolTest, NoThreadsNoJobs) {
    if (ran_in_fresh_process()) return;
    const int code = exit_code_without_room_for_threads([] {
        WorkerPool pool(4, 6);
        const auto handed = pool.run([] {});
        const bool refused = !handed && handed.error() == WorkerPool::Refusal::no_threads &&
                             !pool.start_failure().empty();
        return refused ? 0 : 1;
    });
    EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace tidyloom::testing
