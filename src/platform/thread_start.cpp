/*
 * Catches the std::system_error of a failed thread start and returns it as an error value; the
 * detached start builds on the joinable one.
 */
#include "platform/thread_start.hpp"

#include <system_error>
#include <utility>

namespace tidyloom::platform {

namespace {

Error start_error(const std::system_error& error) {
    return Error{std::string("failed to spawn thread: ") + error.what(), error.code().value()};
}

}  // namespace

Status start_detached(std::function<void()> body) {
    Result<std::thread> started = start_thread(std::move(body));
    if (!started) return started.error();
    // Destroying a joinable std::thread calls std::terminate, so it is detached first.
    started->detach();
    return Status::success();
}

Result<std::thread> start_thread(std::function<void()> body) {
    try {
        return std::thread(std::move(body));
    } catch (const std::system_error& error) {
        return start_error(error);
    }
}

}  // namespace tidyloom::platform
