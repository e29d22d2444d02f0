// The packaged store build: package identity, its startup task and the store. A Linux
// build is never packaged; the packaged branches of the commands are driven through this
// interface, which tests replace with a fake.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/result.hpp"

namespace tidyloom::platform {

// Start at sign-in as the program reports it.
enum class SignInState {
    off = 0,      // not on, and the program may switch it on
    on = 1,       // starts at sign-in
    blocked = 2,  // not on, and switched off by the user or a policy outside the program
};

class Packaging {
public:
    virtual ~Packaging() = default;

    // Asked afresh at every use.
    virtual bool is_packaged() const = 0;

    // The startup task: switch it, or read it. An error is the refusal of a missing task
    // (already a sentence) or the platform's own text.
    virtual Result<SignInState> switch_startup_task(bool on) const = 0;
    virtual Result<SignInState> startup_task_state() const = 0;

    // Starts the store's rate-and-review dialog over `window` (a window label) and does
    // not wait for it. Called on a worker thread; `dialog_failed` is called, from any thread, when the open dialog
    // ends in an error.
    virtual Status request_store_rating(const std::string& window,
                                        std::function<void(const Error&)> dialog_failed) const = 0;

    // The store's review link of the program, none when there is no store product.
    virtual std::optional<std::string> review_link() const = 0;
};

// This system's packaging: never packaged, no startup task, no store.
const Packaging& system_packaging();

}  // namespace tidyloom::platform
