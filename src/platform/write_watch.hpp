// Files seen written and not closed since, in the folders the desktop shell watches. Where
// a file system grants no read lease (network and FUSE file systems), this is what tells
// that a program still holds a file open for writing while it pauses. On Linux: inotify;
// a write or the file's creation marks the file, its closing after a write clears the
// mark, a rename within the watched folders carries it along, a deletion drops it. (A
// change of the last-write time alone reads as a write too, so a file so touched counts
// until it is next closed after a write, renamed or deleted.)
// Thread-safe: the watcher adds and drops folders, passes ask. Its lock is taken alone.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>

#include "platform/annotated_mutex.hpp"
#include "platform/clock.hpp"
#include "platform/result.hpp"
#include "platform/unique_fd.hpp"

namespace tidyloom::platform {

class WriteWatch {
public:
    WriteWatch() = default;
    WriteWatch(const WriteWatch&) = delete;
    WriteWatch& operator=(const WriteWatch&) = delete;

    // Watches the folder at `path` (links followed; not its subfolders). A path already
    // watched is success at once. The error is the system's.
    Status watch(const std::string& path) EXCLUDES(mutex_);
    // Stops watching through `path`; the folder is let go when no watched path leads to it.
    void unwatch(const std::string& path) EXCLUDES(mutex_);

    // True when the file at `path`, in a watched folder, was seen written and not closed
    // since, going by every notice the system has queued up to now. After the system's
    // queue overflowed (notices were lost) a file last written at or after the overflow
    // counts as written until it is seen closed. A folder not watched tells nothing: false.
    bool seen_open_for_writing(const std::string& path, TimePoint last_write) EXCLUDES(mutex_);

    // Reads the queued notices, so that the system's queue does not fill while nobody asks.
    void read_notices() EXCLUDES(mutex_);

private:
    // A file by its folder (device, inode) and its name.
    using FileKey = std::tuple<std::uint64_t, std::uint64_t, std::string>;
    struct Folder {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        int paths = 0;  // watched paths that lead here
    };

    void read_queued() REQUIRES(mutex_);
    void forget_folder(int wd) REQUIRES(mutex_);

    Mutex mutex_;
    UniqueFd notices_ GUARDED_BY(mutex_);
    std::map<std::string, int> paths_ GUARDED_BY(mutex_);   // watched path -> watch
    std::map<int, Folder> folders_ GUARDED_BY(mutex_);      // watch -> folder
    std::set<FileKey> written_ GUARDED_BY(mutex_);          // written, not closed since
    // After an overflow: when it happened, and the files seen closed since.
    std::optional<TimePoint> overflowed_at_ GUARDED_BY(mutex_);
    std::set<FileKey> closed_since_overflow_ GUARDED_BY(mutex_);
};

}  // namespace tidyloom::platform
