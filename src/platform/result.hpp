// Results and errors as values: what crosses a subsystem boundary instead of an exception.
#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace tidyloom {

// An error carried as a value. `text` is what reaches the user: a catalogue sentence
// already in the current language, or the operating system's own words.
// `os_code` keeps the errno of an operating-system failure (0 for the program's own errors),
// so callers can classify it.
struct Error {
    std::string text;
    int os_code = 0;
};

inline Error make_error(std::string text) { return Error{std::move(text), 0}; }

// The words of an error; another error type gives its own (found by argument lookup).
inline const std::string& error_text_of(const Error& error) { return error.text; }

// A value of T, or an error of E (an Error unless a caller needs more, such as a kind).
template <class T, class E = Error>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const E& error() const { return std::get<1>(state_); }
    const std::string& error_text() const { return error_text_of(error()); }

    bool operator==(const Result& other) const
        requires std::equality_comparable<T> && std::equality_comparable<E>
    {
        return state_ == other.state_;
    }

private:
    std::variant<T, E> state_;
};

// Success or an error of E, with no value.
template <class E>
class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    Result(E error) : error_(std::move(error)) {}
    static Result success() { return Result(); }

    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }

    const E& error() const { return *error_; }
    const std::string& error_text() const { return error_text_of(error()); }

private:
    std::optional<E> error_;
};

// Success or an error, with no value.
using Status = Result<void>;

}  // namespace tidyloom
