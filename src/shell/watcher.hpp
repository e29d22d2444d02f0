// The folder watcher: keeps one inotify watch on each existing folder that the switched-on
// recipes in watch mode name (the folder itself, not its subfolders) and runs a pass of
// all recipes when a burst of changes has died down or a folder starts being watched.
// What changed is never looked at: the pass scans the folders itself.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "engine/places.hpp"
#include "platform/folder_watch.hpp"
#include "platform/path.hpp"
#include "platform/result.hpp"
#include "state/core.hpp"

namespace tidyloom::shell {

// Where the watcher's time comes from. The program's is the steady clock; a test puts a
// clock here that it moves by hand, so that debounce and cycle waits take no real time
// while the changes still come from the kernel.
class WatcherClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~WatcherClock() = default;
    virtual TimePoint now() = 0;
    // How long to block in real time, reading changes, for a wait that ends at `until`
    // on this clock. Called once before each block.
    virtual std::chrono::steady_clock::duration real_wait(TimePoint until) = 0;
};

// The watcher's fixed timings and the clock they are measured on; tests may shorten them
// or move the clock by hand.
struct WatcherTiming {
    // A batch is handed over this long after the last change of a burst.
    std::chrono::milliseconds debounce{2000};
    // A burst that never dies down (a file written without pause) is still handed over
    // this long after its first change, so other new files are not held back.
    std::chrono::milliseconds longest_burst{10000};
    // The longest wait for a batch before the folder set is looked at again.
    std::chrono::milliseconds cycle_wait{3000};
    // Empty: the steady clock.
    std::shared_ptr<WatcherClock> clock;
};

// Watches over folders, each folder without its subfolders, with a debouncer.
// A folder reached through a link and through its target is one watch: the kernel keeps
// one watch per folder, so watches are counted by folder and removed when no path needs
// them. A folder deleted (or unmounted) loses its watch and is no longer watched here.
// Belongs to one thread, except `interrupt`.
class FolderWatches {
public:
    enum class Wait {
        batch,    // a burst of changes has died down
        timeout,  // nothing to hand over within the limit, or interrupted
        closed,   // the watch descriptor failed: no more batches will come
    };

    static Result<std::unique_ptr<FolderWatches>> create(WatcherTiming timing = {});
    FolderWatches(const FolderWatches&) = delete;
    FolderWatches& operator=(const FolderWatches&) = delete;

    bool is_watched(std::string_view path) const;
    bool empty() const { return paths_.empty(); }
    // The watched paths in path order.
    std::vector<std::string> watched() const;
    // The watched paths that now name another folder than the one watched (a link pointed
    // elsewhere, a folder replaced) or no folder.
    std::vector<std::string> replaced() const;

    // Watches the existing folder at `path` (links followed). The error is the system's.
    Status watch(const std::string& path);
    // Stops watching `path`; the folder's watch goes when no other path needs it.
    void unwatch(const std::string& path);

    // Waits up to `limit` for a batch, reading changes meanwhile.
    Wait wait(std::chrono::milliseconds limit);
    // Ends a wait in progress (or the next one) early; callable from any thread.
    void interrupt();

private:
    struct PathLess {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const {
            return platform::path_less(a, b);
        }
    };
    struct Watched {
        int wd = -1;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
    };
    using TimePoint = WatcherClock::TimePoint;

    FolderWatches(platform::FolderWatchQueue queue, WatcherTiming timing);
    void forget_watch(int wd);

    platform::FolderWatchQueue queue_;
    WatcherTiming timing_;
    std::map<std::string, Watched, PathLess> paths_;
    std::map<int, int> paths_per_watch_;
    // The current burst: its first and last change.
    std::optional<TimePoint> burst_first_;
    TimePoint burst_last_{};
};

// The folders to watch now: every watch entry of the switched-on recipes in watch mode,
// expanded, sorted in path order, each folder once. Takes the configuration lock.
std::vector<std::string> folders_to_watch(Core& core);

// The watcher loop, run until `stop` is asked for (the program never asks). Each cycle
// watches the wanted folders that exist (from the second cycle on, each new one runs a
// pass at once), drops the folders no longer wanted or no longer there, runs the pass the
// first cycle left pending, then waits for a batch (which runs one pass) at most
// timing.cycle_wait. Ends quietly when the watches cannot be made.
void run_watcher(const CorePtr& core, std::stop_token stop = {}, WatcherTiming timing = {});

// The watcher thread's body.
void watcher_thread(CorePtr core);

}  // namespace tidyloom::shell
