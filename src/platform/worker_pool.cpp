#include "platform/worker_pool.hpp"

#include <glib.h>

#include <memory>
#include <string>
#include <utility>

#include "platform/process.hpp"

namespace tidyloom::platform {

WorkerPool::WorkerPool(unsigned threads, std::size_t queued)
    : threads_(threads == 0 ? 1 : threads), queued_(queued) {
    // Exclusive: the threads are started here, all of them, and are the pool's own; a job
    // handed over later never waits for a thread to be started, nor fails to be.
    GError* error = nullptr;
    pool_ = g_thread_pool_new(&WorkerPool::run_one, this, static_cast<gint>(threads_), TRUE,
                              &error);
    // Fewer threads than asked for still serve; none cannot.
    if (pool_ != nullptr && g_thread_pool_get_num_threads(pool_) == 0) {
        g_thread_pool_free(pool_, TRUE, FALSE);
        pool_ = nullptr;
    }
    if (pool_ == nullptr) {
        start_failure_ = error != nullptr ? error->message : "no thread could be started";
    }
    g_clear_error(&error);
}

WorkerPool::~WorkerPool() {
    if (pool_ != nullptr) g_thread_pool_free(pool_, FALSE, TRUE);
}

Result<void, WorkerPool::Refusal> WorkerPool::run(std::function<void()> job) {
    if (pool_ == nullptr) return Refusal::no_threads;
    {
        const MutexLock lock(mutex_);
        if (taken_ >= threads_ + queued_) return Refusal::full;
        ++taken_;
    }
    // The pool's threads are all there: handing over only queues the job.
    (void)g_thread_pool_push(pool_, new std::function<void()>(std::move(job)), nullptr);
    return {};
}

void WorkerPool::run_one(void* job, void* self) {
    std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(job));
    (*owned)();
    owned.reset();
    // Each thread allocates from an arena of its own, which keeps what a job freed: a job
    // that read a large file would leave its peak behind in every thread that ran one.
    give_back_free_memory();
    static_cast<WorkerPool*>(self)->done();
}

void WorkerPool::done() {
    const MutexLock lock(mutex_);
    --taken_;
}

}  // namespace tidyloom::platform
