/*
 * Answers each packaging question on Linux with a fixed reply: false or nothing for the two plain
 * queries, an error for the startup task and the rating.
 */
#include "platform/packaging.hpp"

namespace tidyloom::platform {

namespace {

// A Linux build has no package identity, so none of the store's services exist.
class PlainBuild final : public Packaging {
public:
    bool is_packaged() const override { return false; }
    Result<SignInState> switch_startup_task(bool) const override {
        return make_error("this build has no startup task");
    }
    Result<SignInState> startup_task_state() const override {
        return make_error("this build has no startup task");
    }
    // The error comes back as the return value alone; the callback stays unnamed and is never
    // called.
    Status request_store_rating(const std::string&,
                                std::function<void(const Error&)>) const override {
        return make_error("a copy not from a store has nowhere to send a rating");
    }
    std::optional<std::string> review_link() const override { return std::nullopt; }
};

}  // namespace

const Packaging& system_packaging() {
    // Built on the first call, even with several threads calling at once, and kept until the
    // program exits, so the reference stays good.
    static const PlainBuild plain;
    return plain;
}

}  // namespace tidyloom::platform
