// Files seen written and not closed since, in the folders watched. It sees every process on
// this machine, whoever it runs as, so it tells of writers that /proc does not show (see
// open_writers.hpp): another user's processes, processes that forbid being looked into.
// On Linux: inotify; a write or the file's creation marks the file, its closing after a
// write clears the mark, a rename within the watched folders carries it along, a deletion
// drops it. (A change of the last-write time alone reads as a write too, so a file so
// touched counts until it is next closed after a write, renamed or deleted.)
//
// When the system's queue overflows, the notices in it are lost: the watch forgets its
// marks (a file's closing may be among the lost) and goes on from the notices that follow.
// moment() and watched_unbroken_since() tell whether a folder has been watched with no
// notice lost since a given moment.
//
// Thread-safe: each call holds the watch's leaf lock (platform/annotated_mutex.hpp) for its
// whole life and takes no other lock under it, so a call may be made under any lock of the
// order but another leaf lock.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <tuple>

#include "platform/annotated_mutex.hpp"
#include "platform/result.hpp"
#include "platform/unique_fd.hpp"

namespace tidyloom::platform {

class WriteWatch {
public:
    WriteWatch() = default;
    WriteWatch(const WriteWatch&) = delete;
    WriteWatch& operator=(const WriteWatch&) = delete;

    // Watches the folder at `path` (links followed; not its subfolders). A path already
    // watched is success at once. The error is the system's (EMFILE: no inotify instance
    // left; ENOSPC: no watch left).
    Status watch(const std::string& path) EXCLUDES(mutex_);
    // Stops watching through `path`; the folder is let go when no watched path leads to it.
    void unwatch(const std::string& path) EXCLUDES(mutex_);

    // True when the file at `path`, in a watched folder, was seen written and not closed
    // since, going by every notice the system has queued up to now and kept. A folder not
    // watched tells nothing: false.
    bool seen_open_for_writing(const std::string& path) EXCLUDES(mutex_);

    // The moment now, after the queued notices are read: a count that grows each time a
    // folder starts being watched and each time notices are lost.
    std::uint64_t moment() EXCLUDES(mutex_);
    // True when the folder at `folder` has been watched since `since` (a moment()) or
    // earlier with no notice lost after it: every write in it since then has been seen.
    bool watched_unbroken_since(const std::string& folder, std::uint64_t since) EXCLUDES(mutex_);

    // Reads the queued notices, so that the system's queue does not fill while nobody asks.
    void read_notices() EXCLUDES(mutex_);

private:
    // A file by its folder (device, inode) and its name.
    using FileKey = std::tuple<std::uint64_t, std::uint64_t, std::string>;
    struct Folder {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        int paths = 0;              // watched paths that lead here
        std::uint64_t watched_from = 0;  // the moment its watch began
    };

    void read_queued() REQUIRES(mutex_);
    void forget_folder(int wd) REQUIRES(mutex_);
    // The watch of the folder at `path`, or -1.
    int watch_of_folder(const std::string& path, std::uint64_t* device, std::uint64_t* inode)
        REQUIRES(mutex_);

    LeafMutex mutex_;
    UniqueFd notices_ GUARDED_BY(mutex_);
    std::map<std::string, int> paths_ GUARDED_BY(mutex_);   // watched path -> watch
    std::map<int, Folder> folders_ GUARDED_BY(mutex_);      // watch -> folder
    std::set<FileKey> written_ GUARDED_BY(mutex_);          // written, not closed since
    std::uint64_t moment_ GUARDED_BY(mutex_) = 0;
    std::uint64_t lost_at_ GUARDED_BY(mutex_) = 0;  // the moment notices were last lost
};

}  // namespace tidyloom::platform
