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

void MainLoop::loop() {
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return !queue_.empty(); });
            work = std::move(queue_.front());
            queue_.pop_front();
        }
        work();
    }
}

}  // namespace tidyloom::pagehost
