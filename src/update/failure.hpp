// What kind of step an update failed at, beside the failure's own words: the page tells
// the user the kind in their language and shows the words as the detail.
#pragma once

#include <utility>
#include <variant>

#include "platform/result.hpp"

namespace tidyloom::update {

enum class FailureKind {
    network,    // the server could not be reached or the transfer broke
    server,     // the server refused, or sent something that is no release of ours
    signature,  // the download is not signed by the release key for this version
    no_key,     // this build carries no release key
    save,       // the download could not be stored on this computer
};

struct Failure {
    FailureKind kind;
    Error error;
};

inline Failure fail(FailureKind kind, Error error) { return Failure{kind, std::move(error)}; }

// A value, or a failure of a kind.
template <class T>
class [[nodiscard]] Outcome {
public:
    Outcome(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Outcome(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const Failure& failure() const { return std::get<1>(state_); }
    FailureKind kind() const { return failure().kind; }
    const std::string& error_text() const { return failure().error.text; }

private:
    std::variant<T, Failure> state_;
};

}  // namespace tidyloom::update
