// The one owner of a file descriptor: closes it when it goes. Moves, never copies.
#pragma once

#include <utility>

namespace tidyloom::platform {

class UniqueFd {
public:
    UniqueFd() = default;
    // Takes `fd` (a negative value holds nothing).
    explicit UniqueFd(int fd) : fd_(fd < 0 ? -1 : fd) {}
    ~UniqueFd() { reset(); }

    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    bool valid() const { return fd_ >= 0; }
    explicit operator bool() const { return valid(); }
    int get() const { return fd_; }

    // Hands the descriptor over without closing it.
    int release() { return std::exchange(fd_, -1); }
    // Closes what is held and takes `fd`.
    void reset(int fd = -1);
    // Closes now and returns the close's own errno, or 0 (it can carry a delayed write
    // error).
    int close_checked();

private:
    int fd_ = -1;
};

}  // namespace tidyloom::platform
