// A packaged store build, played by a test: what its startup task and the store answer.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/packaging.hpp"

namespace tidyloom::testing {

class FakePackaging final : public platform::Packaging {
public:
    bool packaged = true;
    // What the startup task reports after a switch and when read.
    Result<platform::SignInState> task = platform::SignInState::off;
    // The worker fails by throwing.
    bool worker_throws = false;
    Status rating_answer;
    // Reported by the open dialog when set.
    std::optional<Error> dialog_error;
    std::optional<std::string> link = "ms-windows-store://review/?ProductId=9TIDYLOOMTEST";
    // Run before the link is given: a test throws from it.
    std::function<void()> before_link;
    // Run as the startup task is read, on the thread that reads it.
    std::function<void()> on_task_read;

    bool is_packaged() const override { return packaged; }
    Result<platform::SignInState> switch_startup_task(bool on) const override {
        const std::lock_guard lock(mutex_);
        switches_.push_back(on);
        return answer();
    }
    Result<platform::SignInState> startup_task_state() const override {
        if (on_task_read) on_task_read();
        const std::lock_guard lock(mutex_);
        return answer();
    }
    Status request_store_rating(const std::string& window,
                                std::function<void(const Error&)> dialog_failed) const override {
        {
            const std::lock_guard lock(mutex_);
            rating_windows_.push_back(window);
            rating_threads_.push_back(std::this_thread::get_id());
        }
        if (rating_answer && dialog_error) dialog_failed(*dialog_error);
        return rating_answer;
    }
    std::optional<std::string> review_link() const override {
        if (before_link) before_link();
        return link;
    }

    std::vector<bool> switches() const {
        const std::lock_guard lock(mutex_);
        return switches_;
    }
    std::vector<std::string> rating_windows() const {
        const std::lock_guard lock(mutex_);
        return rating_windows_;
    }
    // The thread each rating request came from.
    std::vector<std::thread::id> rating_threads() const {
        const std::lock_guard lock(mutex_);
        return rating_threads_;
    }

private:
    Result<platform::SignInState> answer() const {
        if (worker_throws) throw std::runtime_error("the task lookup broke");
        return task;
    }

    mutable std::mutex mutex_;
    mutable std::vector<bool> switches_;
    mutable std::vector<std::string> rating_windows_;
    mutable std::vector<std::thread::id> rating_threads_;
};

}  // namespace tidyloom::testing
