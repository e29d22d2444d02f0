/*
 * Runs posted work on one detached thread: post and post_after add to a queue or a time-ordered
 * map under mutex_, and loop takes one piece at a time and runs it with the lock released, so that
 * work can post more work.
 */
#include "tools/pagehost/main_loop.hpp"

#include "platform/thread_start.hpp"

namespace tidyloom::pagehost {

Status MainLoop::start() {
    Result<std::thread> thread = platform::start_thread([this] { loop(); });
    if (!thread) return thread.error();
    id_ = thread->get_id();
    thread->detach();
    return Status::success();
}

void MainLoop::post(std::function<void()> work) {
    const std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
    changed_.notify_one();
}

void MainLoop::post_after(std::chrono::milliseconds delay, std::function<void()> work) {
    const std::lock_guard lock(mutex_);
    timers_.emplace(std::chrono::steady_clock::now() + delay, std::move(work));
    changed_.notify_one();
}

void MainLoop::loop() {
    for (;;) {
        // Lives for one round only, so what the work captured is released before the next wait.
        std::function<void()> work;
        {
            std::unique_lock lock(mutex_);
            for (;;) {
                // Due timers go ahead of queued work; those due at the same time run in the order
                // they were added.
                if (!timers_.empty() && timers_.begin()->first <= std::chrono::steady_clock::now()) {
                    work = std::move(timers_.begin()->second);
                    timers_.erase(timers_.begin());
                    break;
                }
                if (!queue_.empty()) {
                    work = std::move(queue_.front());
                    queue_.pop_front();
                    break;
                }
                if (timers_.empty()) {
                    changed_.wait(lock);
                } else {
                    changed_.wait_until(lock, timers_.begin()->first);
                }
            }
        }
        work();
    }
}

}  // namespace tidyloom::pagehost
