#include "platform/unique_fd.hpp"

#include <unistd.h>

#include <cerrno>

namespace tidyloom::platform {

void UniqueFd::reset(int fd) {
    const int old = std::exchange(fd_, fd < 0 ? -1 : fd);
    // Linux releases the descriptor even when close reports EINTR: never retried.
    if (old >= 0 && old != fd_) ::close(old);
}

int UniqueFd::close_checked() {
    const int fd = release();
    if (fd < 0) return 0;
    return ::close(fd) == 0 ? 0 : errno;
}

}  // namespace tidyloom::platform
