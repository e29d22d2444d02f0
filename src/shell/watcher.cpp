#include "shell/watcher.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "engine/run.hpp"
#include "platform/fs.hpp"

namespace tidyloom::shell {

namespace {

// What says a folder's content changed. Single writes are left out: the end of a write
// (IN_CLOSE_WRITE) is what matters, and every write would only stretch the burst.
constexpr std::uint32_t kChanges = IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE |
                                   IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

int poll_timeout_ms(std::chrono::steady_clock::duration left) {
    using std::chrono::milliseconds;
    if (left <= left.zero()) return 0;
    // Rounded up, so a wait never wakes just before its moment and spins.
    const auto ms = std::chrono::ceil<milliseconds>(left).count();
    return ms > 60'000 ? 60'000 : static_cast<int>(ms);
}

}  // namespace

FolderWatches::FolderWatches(int inotify_fd, int wake_fd, WatcherTiming timing)
    : inotify_fd_(inotify_fd), wake_fd_(wake_fd), timing_(timing) {}

Result<std::unique_ptr<FolderWatches>> FolderWatches::create(WatcherTiming timing) {
    const int inotify_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_fd < 0) return platform::os_error(errno);
    const int wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_fd < 0) {
        const int code = errno;
        close(inotify_fd);
        return platform::os_error(code);
    }
    return std::unique_ptr<FolderWatches>(new FolderWatches(inotify_fd, wake_fd, timing));
}

FolderWatches::~FolderWatches() {
    close(inotify_fd_);
    close(wake_fd_);
}

bool FolderWatches::is_watched(std::string_view path) const { return paths_.contains(path); }

std::vector<std::string> FolderWatches::watched() const {
    std::vector<std::string> paths;
    paths.reserve(paths_.size());
    for (const auto& entry : paths_) paths.push_back(entry.first);
    return paths;
}

std::vector<std::string> FolderWatches::replaced() const {
    std::vector<std::string> paths;
    for (const auto& [path, watched] : paths_) {
        struct stat now {};
        if (stat(path.c_str(), &now) != 0 || !S_ISDIR(now.st_mode) ||
            now.st_dev != watched.device || now.st_ino != watched.inode) {
            paths.push_back(path);
        }
    }
    return paths;
}

Status FolderWatches::watch(const std::string& path) {
    if (is_watched(path)) return Status::success();
    const int wd = inotify_add_watch(inotify_fd_, path.c_str(), kChanges | IN_ONLYDIR);
    if (wd < 0) return platform::os_error(errno);
    // The folder the watch is on; a later look that finds another one re-watches the path.
    struct stat folder {};
    if (stat(path.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) {
        const int code = errno != 0 ? errno : ENOTDIR;
        if (!paths_per_watch_.contains(wd)) inotify_rm_watch(inotify_fd_, wd);
        return platform::os_error(code);
    }
    paths_.emplace(path, Watched{wd, folder.st_dev, folder.st_ino});
    ++paths_per_watch_[wd];
    return Status::success();
}

void FolderWatches::unwatch(const std::string& path) {
    const auto found = paths_.find(path);
    if (found == paths_.end()) return;
    const int wd = found->second.wd;
    paths_.erase(found);
    const auto count = paths_per_watch_.find(wd);
    if (count == paths_per_watch_.end()) return;
    // A link and its target share the watch: it goes with the last path that needs it.
    if (--count->second == 0) {
        paths_per_watch_.erase(count);
        inotify_rm_watch(inotify_fd_, wd);
    }
}

void FolderWatches::forget_watch(int wd) {
    if (paths_per_watch_.erase(wd) == 0) return;
    std::erase_if(paths_, [wd](const auto& entry) { return entry.second.wd == wd; });
}

bool FolderWatches::read_events(Steady::time_point now) {
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t got = read(inotify_fd_, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno == EAGAIN;
        }
        if (got == 0) return false;
        bool changed = false;
        for (ssize_t at = 0; at < got;) {
            inotify_event event{};
            std::memcpy(&event, buffer + at, sizeof event);
            at += static_cast<ssize_t>(sizeof event + event.len);
            if (event.mask & IN_IGNORED) {
                // The folder is gone (or we let go of it): the next cycle watches what is
                // there again.
                forget_watch(event.wd);
            } else {
                changed = true;  // a change, or too many to tell (IN_Q_OVERFLOW)
            }
        }
        if (changed) {
            if (!burst_first_) burst_first_ = now;
            burst_last_ = now;
        }
    }
}

FolderWatches::Wait FolderWatches::wait(std::chrono::milliseconds limit) {
    const Steady::time_point deadline = Steady::now() + limit;
    for (;;) {
        const Steady::time_point now = Steady::now();
        if (burst_first_ && (now - burst_last_ >= timing_.debounce ||
                             now - *burst_first_ >= timing_.longest_burst)) {
            burst_first_.reset();
            return Wait::batch;
        }
        if (now >= deadline) return Wait::timeout;
        Steady::time_point until = deadline;
        if (burst_first_) {
            until = std::min({until, burst_last_ + timing_.debounce,
                              *burst_first_ + timing_.longest_burst});
        }
        pollfd fds[2] = {{inotify_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
        const int ready = poll(fds, 2, poll_timeout_ms(until - now));
        if (ready < 0) {
            if (errno == EINTR) continue;
            return Wait::closed;
        }
        if (fds[1].revents != 0) {
            std::uint64_t count = 0;
            (void)!read(wake_fd_, &count, sizeof count);
            return Wait::timeout;
        }
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return Wait::closed;
        if ((fds[0].revents & POLLIN) && !read_events(Steady::now())) return Wait::closed;
    }
}

void FolderWatches::interrupt() {
    const std::uint64_t one = 1;
    (void)!write(wake_fd_, &one, sizeof one);
}

std::vector<std::string> folders_to_watch(Core& core) {
    std::vector<std::string> wanted;
    {
        const std::lock_guard lock(core.config_mutex);
        wanted = watch_folders_of_rules(core.known, core.config.rules);
    }
    std::sort(wanted.begin(), wanted.end(), [](const std::string& a, const std::string& b) {
        return path_less(a, b);
    });
    dedup_paths(wanted);
    return wanted;
}

void run_watcher(const CorePtr& core, std::stop_token stop, WatcherTiming timing) {
    Result<std::unique_ptr<FolderWatches>> made = FolderWatches::create(timing);
    // Without watches the rescan, the settle waits and the user's runs still file.
    if (!made.ok()) return;
    FolderWatches& watches = *made.value();
    const std::stop_callback wake(stop, [&watches] { watches.interrupt(); });

    bool first_cycle = true;
    bool pending = false;
    while (!stop.stop_requested()) {
        const std::vector<std::string> wanted = folders_to_watch(*core);
        for (const std::string& path : wanted) {
            if (watches.is_watched(path) || !platform::is_folder(path)) continue;
            // A folder that cannot be watched is tried again next cycle.
            if (!watches.watch(path).ok()) continue;
            if (!first_cycle) (void)run_now(core);
        }

        std::vector<std::string> stale = new_watch_paths(watches.watched(), wanted);
        for (std::string& path : watches.replaced()) {
            if (std::find(stale.begin(), stale.end(), path) == stale.end()) {
                stale.push_back(std::move(path));
            }
        }
        for (const std::string& path : stale) watches.unwatch(path);

        if (pending) (void)run_now(core);
        const bool watching = !watches.empty();

        switch (watches.wait(timing.cycle_wait)) {
            case FolderWatches::Wait::closed:
                return;
            case FolderWatches::Wait::batch:
                (void)run_now(core);
                break;
            case FolderWatches::Wait::timeout:
                break;
        }
        pending = first_cycle && watching;
        first_cycle = false;
    }
}

void watcher_thread(CorePtr core) { run_watcher(core); }

}  // namespace tidyloom::shell
