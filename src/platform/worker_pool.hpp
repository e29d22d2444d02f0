// A bounded set of worker threads for short jobs handed over from any thread. At most
// `threads` jobs run at once; up to `queued` more wait their turn; a job beyond that is
// refused at once, so that a burst of calls neither starts a thread each nor waits unseen.
// The threads are started with the pool and last as long as it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "platform/annotated_mutex.hpp"
#include "platform/result.hpp"

struct _GThreadPool;

namespace tidyloom::platform {

class WorkerPool {
public:
    // Why a job was not taken.
    enum class Refusal {
        full,        // every thread busy and the queue full: there is room again soon
        no_threads,  // no thread could be started for the pool: there never will be
    };

    WorkerPool(unsigned threads, std::size_t queued);
    // Waits for the jobs handed over, running and waiting, to end.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Hands `job` over. The refusal, and `job` not run, when the pool is full or has no
    // thread to run it on.
    Result<void, Refusal> run(std::function<void()> job) EXCLUDES(mutex_);

    unsigned threads() const { return threads_; }
    std::size_t queued() const { return queued_; }
    // The system's words for why the pool has no thread; empty while it has its threads.
    const std::string& start_failure() const { return start_failure_; }

private:
    static void run_one(void* job, void* self);
    void done() EXCLUDES(mutex_);

    const unsigned threads_;
    const std::size_t queued_;
    _GThreadPool* pool_ = nullptr;
    std::string start_failure_;
    Mutex mutex_ ACQUIRED_BEFORE(leaf_locks);
    std::size_t taken_ GUARDED_BY(mutex_) = 0;  // running and waiting
};

}  // namespace tidyloom::platform
