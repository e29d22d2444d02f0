#include "platform/folder_watch.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/fs.hpp"

namespace tidyloom::platform {

namespace {

// What says a folder's content changed. Single writes are left out: the end of a write
// (IN_CLOSE_WRITE) is what matters, and every write would only stretch a burst.
constexpr std::uint32_t kChanges = IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE |
                                   IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

}  // namespace

Result<FolderWatchQueue> FolderWatchQueue::open() {
    UniqueFd notices(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!notices) return os_error(errno);
    UniqueFd wake(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!wake) return os_error(errno);
    return FolderWatchQueue(std::move(notices), std::move(wake));
}

Result<int> FolderWatchQueue::add(const std::string& path) {
    const int watch = inotify_add_watch(notices_.get(), path.c_str(), kChanges | IN_ONLYDIR);
    if (watch < 0) return os_error(errno);
    return watch;
}

void FolderWatchQueue::remove(int watch) { inotify_rm_watch(notices_.get(), watch); }

bool FolderWatchQueue::read_notices(Notices& notices) {
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t got = read(notices_.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno == EAGAIN;
        }
        if (got == 0) return false;
        for (ssize_t at = 0; at < got;) {
            inotify_event event{};
            std::memcpy(&event, buffer + at, sizeof event);
            at += static_cast<ssize_t>(sizeof event + event.len);
            if (event.mask & IN_IGNORED) {
                notices.gone.push_back(event.wd);
            } else {
                notices.changed = true;  // a change, or too many to tell (IN_Q_OVERFLOW)
            }
        }
    }
}

FolderWatchQueue::Wait FolderWatchQueue::wait(int limit_ms, Notices& notices) {
    pollfd fds[2] = {{notices_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    const int ready = poll(fds, 2, limit_ms < 0 ? 0 : limit_ms);
    // A signal cuts the wait short; the caller works out what is left of it.
    if (ready < 0) return errno == EINTR ? Wait::read : Wait::failed;
    if (fds[1].revents != 0) {
        std::uint64_t count = 0;
        (void)!read(wake_.get(), &count, sizeof count);
        return Wait::woken;
    }
    if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return Wait::failed;
    if ((fds[0].revents & POLLIN) && !read_notices(notices)) return Wait::failed;
    return Wait::read;
}

void FolderWatchQueue::wake() {
    const std::uint64_t one = 1;
    (void)!write(wake_.get(), &one, sizeof one);
}

}  // namespace tidyloom::platform
