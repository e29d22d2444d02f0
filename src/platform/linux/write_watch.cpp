/*
 * Follows through inotify which files in the watched folders were written and not yet closed.
 * Notices are not handled as they come: they wait in the kernel's queue until a public method
 * takes the lock and drains them with read_queued, which sets and clears the marks in written_.
 * Folders are known by device and inode, so several paths to one folder share one watch. moment_
 * counts up whenever a folder is added or notices are lost, which lets a caller ask later whether
 * its view of a folder has had a gap since a given moment.
 */
#include "platform/write_watch.hpp"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/fs.hpp"

namespace tidyloom::platform {

namespace {

constexpr std::uint32_t kNotices = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                   IN_MOVED_TO | IN_DELETE | IN_ONLYDIR | IN_EXCL_UNLINK;

std::string folder_of(const std::string& path) {
    std::string folder = parent_path(path);
    // A bare file name has an empty parent, and stat fails on an empty path, so the current folder
    // is named instead.
    return folder.empty() ? std::string(".") : folder;
}

}  // namespace

Status WriteWatch::watch(const std::string& path) {
    const LeafLock lock(mutex_);
    if (paths_.contains(path)) return Status::success();
    if (!notices_) {
        notices_ = UniqueFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        if (!notices_) return os_error(errno);
    }
    // Notices queued before this watch belong to the folders watched before it.
    read_queued();
    // For a folder already watched through another path the kernel returns the same wd, which is
    // why the paths per folder are counted below.
    const int wd = ::inotify_add_watch(notices_.get(), path.c_str(), kNotices);
    if (wd < 0) return os_error(errno);
    struct stat st;
    const int looked = ::stat(path.c_str(), &st);
    if (looked != 0 || !S_ISDIR(st.st_mode)) {
        // errno is saved before inotify_rm_watch can change it. The watch is removed only if no
        // other path uses this wd.
        const int err = looked != 0 ? errno : ENOTDIR;
        if (!folders_.contains(wd)) ::inotify_rm_watch(notices_.get(), wd);
        return os_error(err);
    }
    const auto [folder, added] = folders_.try_emplace(wd);
    if (added) {
        folder->second.device = static_cast<std::uint64_t>(st.st_dev);
        folder->second.inode = static_cast<std::uint64_t>(st.st_ino);
        // Only a new folder gets a new moment; a second path to it keeps the older start, since
        // the watch ran on without a gap.
        folder->second.watched_from = ++moment_;
    }
    ++folder->second.paths;
    paths_.emplace(path, wd);
    return Status::success();
}

void WriteWatch::unwatch(const std::string& path) {
    const LeafLock lock(mutex_);
    const auto found = paths_.find(path);
    if (found == paths_.end()) return;
    const int wd = found->second;
    paths_.erase(found);
    const auto folder = folders_.find(wd);
    // The kernel's watch goes with the last path that leads to the folder.
    if (folder == folders_.end() || --folder->second.paths > 0) return;
    ::inotify_rm_watch(notices_.get(), wd);
    forget_folder(wd);
}

// Also reached for a wd already forgotten, because removing a watch queues an IN_IGNORED of its
// own; that second call finds nothing and returns.
void WriteWatch::forget_folder(int wd) {
    const auto folder = folders_.find(wd);
    if (folder == folders_.end()) return;
    const std::uint64_t device = folder->second.device;
    const std::uint64_t inode = folder->second.inode;
    folders_.erase(folder);
    // The paths have to go too, or a later watch() on one of them would report success with no
    // watch behind it.
    std::erase_if(paths_, [wd](const auto& entry) { return entry.second == wd; });
    std::erase_if(written_, [&](const FileKey& key) {
        return std::get<0>(key) == device && std::get<1>(key) == inode;
    });
}

void WriteWatch::read_notices() {
    const LeafLock lock(mutex_);
    read_queued();
}

// The caller holds mutex_. Reads until the queue is empty, which the non-blocking descriptor
// reports as an error, so it never waits.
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
            // Copied out, as the bytes in the buffer are not an inotify_event object; the name
            // follows it, padded with zeros up to event.len.
            std::memcpy(&event, buffer + at, sizeof event);
            const char* name = buffer + at + sizeof event;
            at += static_cast<ssize_t>(sizeof event + event.len);
            if (event.mask & IN_Q_OVERFLOW) {
                // What the lost notices said is unknown, closings among it: start again
                // from the notices after them.
                written_.clear();
                moving.clear();
                lost_at_ = ++moment_;
                continue;
            }
            if (event.mask & IN_IGNORED) {
                forget_folder(event.wd);
                continue;
            }
            const auto folder = folders_.find(event.wd);
            // A notice without a name concerns the folder itself, and subfolders are not tracked.
            if (folder == folders_.end() || event.len == 0 || (event.mask & IN_ISDIR)) continue;
            FileKey key{folder->second.device, folder->second.inode,
                        std::string(name, ::strnlen(name, event.len))};
            if (event.mask & (IN_CREATE | IN_MODIFY)) {
                written_.insert(std::move(key));
            } else if (event.mask & (IN_CLOSE_WRITE | IN_DELETE)) {
                written_.erase(key);
            } else if (event.mask & IN_MOVED_FROM) {
                // The mark travels with the file: if "a.part" is created and renamed to "a" before
                // it is closed, the mark leaves "a.part" here and is set on "a" below. A file from
                // a folder not watched has no entry and brings no mark.
                moving[event.cookie] = written_.erase(key) > 0;
            } else if (event.mask & IN_MOVED_TO) {
                const auto from = moving.find(event.cookie);
                if (from != moving.end() && from->second) written_.insert(std::move(key));
                if (from != moving.end()) moving.erase(from);
            }
        }
    }
}

int WriteWatch::watch_of_folder(const std::string& path, std::uint64_t* device,
                                std::uint64_t* inode) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return -1;
    *device = static_cast<std::uint64_t>(st.st_dev);
    *inode = static_cast<std::uint64_t>(st.st_ino);
    // Compared by identity and not by path, so another spelling or a link to a watched folder
    // finds it as well.
    for (const auto& [wd, known] : folders_) {
        if (known.device == *device && known.inode == *inode) return wd;
    }
    return -1;
}

bool WriteWatch::seen_open_for_writing(const std::string& path) {
    const LeafLock lock(mutex_);
    read_queued();
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    // False here only means that the folder is not watched, not that the file is closed;
    // watched_unbroken_since tells the two apart.
    if (watch_of_folder(folder_of(path), &device, &inode) < 0) return false;
    return written_.contains(FileKey{device, inode, file_name(path)});
}

std::uint64_t WriteWatch::moment() {
    const LeafLock lock(mutex_);
    read_queued();
    return moment_;
}

bool WriteWatch::watched_unbroken_since(const std::string& folder, std::uint64_t since) {
    const LeafLock lock(mutex_);
    read_queued();
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    const int wd = watch_of_folder(folder, &device, &inode);
    if (wd < 0) return false;
    // If a folder is added at moment 3 and the caller noted 3, the answer is true until notices
    // are lost: that sets lost_at_ to 4 or more, and 4 <= 3 fails. A folder added after the noted
    // moment fails the first test in the same way.
    return folders_.at(wd).watched_from <= since && lost_at_ <= since;
}

}  // namespace tidyloom::platform
