// A bounded set of worker threads for short jobs handed over from any thread. At most
// `threads` jobs run at once; up to `queued` more wait their turn; a job beyond that is
// refused at once, so that a burst of calls neither starts a thread each nor waits unseen.
// The threads are started with the pool and last as long as it.
#pragma once

#include <cstddef>
#include <functional>

#include "platform/annotated_mutex.hpp"
#include "platform/result.hpp"

struct _GThreadPool;

namespace tidyloom::platform {

class WorkerPool {
public:
    // The error a job beyond the bound gets.
    static constexpr const char* kFullText = "Too many calls at once: try again";

    WorkerPool(unsigned threads, std::size_t queued);
    // Waits for the jobs handed over, running and waiting, to end.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Hands `job` over. An error, and `job` not run, when the pool is full or has no thread
    // to run it on.
    Status run(std::function<void()> job) EXCLUDES(mutex_);

    unsigned threads() const { return threads_; }
    std::size_t queued() const { return queued_; }

private:
    static void run_one(void* job, void* self);
    void done() EXCLUDES(mutex_);

    const unsigned threads_;
    const std::size_t queued_;
    _GThreadPool* pool_ = nullptr;
    Mutex mutex_ ACQUIRED_BEFORE(leaf_locks);
    std::size_t taken_ GUARDED_BY(mutex_) = 0;  // running and waiting
};

}  // namespace tidyloom::platform
