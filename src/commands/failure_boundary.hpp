// Where an exception that escapes a command's work stops: it becomes a value, and nothing
// leaves. The dispatcher runs every command body inside it, and a worker thread a command
// waits for runs its work inside it too, since an exception cannot cross a thread.
#pragma once

#include <exception>
#include <string_view>
#include <type_traits>
#include <utility>

namespace tidyloom {

// `work()`, or `failed(what)` when it throws: `what` is the exception's own text, or
// "unexpected failure" for a throw that is not a std::exception.
template <class Work, class Failed>
std::invoke_result_t<Work&> run_caught(Work&& work, Failed&& failed) {
    try {
        return work();
    } catch (const std::exception& e) {
        return failed(std::string_view(e.what()));
    } catch (...) {
        return failed(std::string_view("unexpected failure"));
    }
}

}  // namespace tidyloom
