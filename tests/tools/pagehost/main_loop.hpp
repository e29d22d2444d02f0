// The page host's stand-in for the desktop's main thread: one thread that runs posted work
// in order, as the shell's event loop runs the windows, the tray and synchronous commands.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <type_traits>

#include "platform/result.hpp"

namespace tidyloom::pagehost {

class MainLoop {
public:
    MainLoop() = default;
    MainLoop(const MainLoop&) = delete;
    MainLoop& operator=(const MainLoop&) = delete;

    // Starts the thread; it runs until the process ends.
    Status start();

    void post(std::function<void()> work);
    // Runs `work` on the loop once `delay` has passed, counted from now.
    void post_after(std::chrono::milliseconds delay, std::function<void()> work);
    bool on_loop() const { return std::this_thread::get_id() == id_; }

    // Runs `work` on the loop and waits for its result (at once when already on it).
    template <class Work>
    auto run(Work work) -> std::invoke_result_t<Work> {
        using Out = std::invoke_result_t<Work>;
        if (on_loop()) return work();
        auto done = std::make_shared<std::promise<Out>>();
        std::future<Out> result = done->get_future();
        post([done, work = std::move(work)]() mutable {
            if constexpr (std::is_void_v<Out>) {
                work();
                done->set_value();
            } else {
                done->set_value(work());
            }
        });
        return result.get();
    }

private:
    void loop();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> queue_;
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> timers_;
    std::thread::id id_;
};

}  // namespace tidyloom::pagehost
