#include "platform/write_watch.hpp"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "platform/fs.hpp"

namespace tidyloom::platform {

namespace {

constexpr std::uint32_t kNotices = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                   IN_MOVED_TO | IN_DELETE | IN_ONLYDIR | IN_EXCL_UNLINK;

// The clock of file times may be a little coarse: a write just after the overflow can
// carry a time just before it.
constexpr std::chrono::seconds kTimeSlack{1};

}  // namespace

Status WriteWatch::watch(const std::string& path) {
    const MutexLock lock(mutex_);
    if (paths_.contains(path)) return Status::success();
    if (!notices_) {
        notices_ = UniqueFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        if (!notices_) return os_error(errno);
    }
    const int wd = ::inotify_add_watch(notices_.get(), path.c_str(), kNotices);
    if (wd < 0) return os_error(errno);
    struct stat st;
    const int looked = ::stat(path.c_str(), &st);
    if (looked != 0 || !S_ISDIR(st.st_mode)) {
        const int err = looked != 0 ? errno : ENOTDIR;
        if (!folders_.contains(wd)) ::inotify_rm_watch(notices_.get(), wd);
        return os_error(err);
    }
    Folder& folder = folders_[wd];
    folder.device = static_cast<std::uint64_t>(st.st_dev);
    folder.inode = static_cast<std::uint64_t>(st.st_ino);
    ++folder.paths;
    paths_.emplace(path, wd);
    return Status::success();
}

void WriteWatch::unwatch(const std::string& path) {
    const MutexLock lock(mutex_);
    const auto found = paths_.find(path);
    if (found == paths_.end()) return;
    const int wd = found->second;
    paths_.erase(found);
    const auto folder = folders_.find(wd);
    if (folder == folders_.end() || --folder->second.paths > 0) return;
    ::inotify_rm_watch(notices_.get(), wd);
    forget_folder(wd);
}

void WriteWatch::forget_folder(int wd) {
    const auto folder = folders_.find(wd);
    if (folder == folders_.end()) return;
    const std::uint64_t device = folder->second.device;
    const std::uint64_t inode = folder->second.inode;
    folders_.erase(folder);
    std::erase_if(paths_, [wd](const auto& entry) { return entry.second == wd; });
    const auto in_folder = [&](const FileKey& key) {
        return std::get<0>(key) == device && std::get<1>(key) == inode;
    };
    std::erase_if(written_, in_folder);
    std::erase_if(closed_since_overflow_, in_folder);
}

void WriteWatch::read_notices() {
    const MutexLock lock(mutex_);
    read_queued();
}

void WriteWatch::read_queued() {
    if (!notices_) return;
    alignas(inotify_event) char buffer[16 * 1024];
    // A rename is two notices with one cookie: where the file came from, where it went.
    std::map<std::uint32_t, bool> moving;  // cookie -> the file was marked
    for (;;) {
        const ssize_t got = ::read(notices_.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return;
        for (ssize_t at = 0; at < got;) {
            inotify_event event{};
            std::memcpy(&event, buffer + at, sizeof event);
            const char* name = buffer + at + sizeof event;
            at += static_cast<ssize_t>(sizeof event + event.len);
            if (event.mask & IN_Q_OVERFLOW) {
                overflowed_at_ = std::chrono::system_clock::now();
                closed_since_overflow_.clear();
                continue;
            }
            if (event.mask & IN_IGNORED) {
                forget_folder(event.wd);
                continue;
            }
            const auto folder = folders_.find(event.wd);
            if (folder == folders_.end() || event.len == 0 || (event.mask & IN_ISDIR)) continue;
            FileKey key{folder->second.device, folder->second.inode,
                        std::string(name, ::strnlen(name, event.len))};
            if (event.mask & (IN_CREATE | IN_MODIFY)) {
                written_.insert(key);
                closed_since_overflow_.erase(key);
            } else if (event.mask & IN_CLOSE_WRITE) {
                written_.erase(key);
                if (overflowed_at_) closed_since_overflow_.insert(key);
            } else if (event.mask & IN_MOVED_FROM) {
                moving[event.cookie] = written_.erase(key) > 0;
                closed_since_overflow_.erase(key);
            } else if (event.mask & IN_MOVED_TO) {
                const auto from = moving.find(event.cookie);
                if (from != moving.end() && from->second) written_.insert(key);
                if (from != moving.end()) moving.erase(from);
            } else if (event.mask & IN_DELETE) {
                written_.erase(key);
                closed_since_overflow_.erase(key);
            }
        }
    }
}

bool WriteWatch::seen_open_for_writing(const std::string& path, TimePoint last_write) {
    std::string folder_path = parent_path(path);
    if (folder_path.empty()) folder_path = ".";
    struct stat folder;
    if (::stat(folder_path.c_str(), &folder) != 0) return false;
    const MutexLock lock(mutex_);
    read_queued();
    bool watched = false;
    for (const auto& [wd, known] : folders_) {
        if (known.device == static_cast<std::uint64_t>(folder.st_dev) &&
            known.inode == static_cast<std::uint64_t>(folder.st_ino)) {
            watched = true;
            break;
        }
    }
    if (!watched) return false;
    const FileKey key{static_cast<std::uint64_t>(folder.st_dev),
                      static_cast<std::uint64_t>(folder.st_ino), file_name(path)};
    if (written_.contains(key)) return true;
    return overflowed_at_ && last_write + kTimeSlack >= *overflowed_at_ &&
           !closed_since_overflow_.contains(key);
}

}  // namespace tidyloom::platform
