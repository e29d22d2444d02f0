#include "shell/watcher.hpp"

#include <algorithm>
#include <cerrno>

#include "engine/run.hpp"
#include "platform/fs.hpp"

namespace tidyloom::shell {

namespace {

class SteadyWatcherClock final : public WatcherClock {
public:
    TimePoint now() override { return std::chrono::steady_clock::now(); }
    std::chrono::steady_clock::duration real_wait(TimePoint until) override {
        return until - now();
    }
};

int poll_timeout_ms(std::chrono::steady_clock::duration left) {
    using std::chrono::milliseconds;
    if (left <= left.zero()) return 0;
    // Rounded up, so a wait never wakes just before its moment and spins.
    const auto ms = std::chrono::ceil<milliseconds>(left).count();
    return ms > 60'000 ? 60'000 : static_cast<int>(ms);
}

// The folder at `path` now (links followed), or nothing when it is not a folder.
std::optional<platform::FileInfo> folder_info(const std::string& path) {
    Result<platform::FileInfo> info = platform::file_info(path, true);
    if (!info.ok() || info->kind != platform::EntryKind::folder) return std::nullopt;
    return info.value();
}

}  // namespace

FolderWatches::FolderWatches(platform::FolderWatchQueue queue, WatcherTiming timing)
    : queue_(std::move(queue)), timing_(std::move(timing)) {
    if (!timing_.clock) timing_.clock = std::make_shared<SteadyWatcherClock>();
}

Result<std::unique_ptr<FolderWatches>> FolderWatches::create(WatcherTiming timing) {
    Result<platform::FolderWatchQueue> queue = platform::FolderWatchQueue::open();
    if (!queue.ok()) return queue.error();
    return std::unique_ptr<FolderWatches>(
        new FolderWatches(std::move(queue).value(), std::move(timing)));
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
        const std::optional<platform::FileInfo> now = folder_info(path);
        if (!now || now->device != watched.device || now->inode != watched.inode) {
            paths.push_back(path);
        }
    }
    return paths;
}

Status FolderWatches::watch(const std::string& path) {
    if (is_watched(path)) return Status::success();
    Result<int> added = queue_.add(path);
    if (!added.ok()) return added.error();
    const int wd = added.value();
    // The folder the watch is on; a later look that finds another one re-watches the path.
    Result<platform::FileInfo> folder = platform::file_info(path, true);
    if (!folder.ok() || folder->kind != platform::EntryKind::folder) {
        if (!paths_per_watch_.contains(wd)) queue_.remove(wd);
        return folder.ok() ? platform::os_error(ENOTDIR) : folder.error();
    }
    paths_.emplace(path, Watched{wd, folder->device, folder->inode});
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
        queue_.remove(wd);
    }
}

void FolderWatches::forget_watch(int wd) {
    if (paths_per_watch_.erase(wd) == 0) return;
    std::erase_if(paths_, [wd](const auto& entry) { return entry.second.wd == wd; });
}

FolderWatches::Wait FolderWatches::wait(std::chrono::milliseconds limit) {
    WatcherClock& clock = *timing_.clock;
    const TimePoint deadline = clock.now() + limit;
    for (;;) {
        const TimePoint now = clock.now();
        if (burst_first_ && (now - burst_last_ >= timing_.debounce ||
                             now - *burst_first_ >= timing_.longest_burst)) {
            burst_first_.reset();
            return Wait::batch;
        }
        if (now >= deadline) return Wait::timeout;
        TimePoint until = deadline;
        if (burst_first_) {
            until = std::min({until, burst_last_ + timing_.debounce,
                              *burst_first_ + timing_.longest_burst});
        }
        platform::FolderWatchQueue::Notices notices;
        switch (queue_.wait(poll_timeout_ms(clock.real_wait(until)), notices)) {
            case platform::FolderWatchQueue::Wait::woken:
                return Wait::timeout;
            case platform::FolderWatchQueue::Wait::failed:
                return Wait::closed;
            case platform::FolderWatchQueue::Wait::read:
                break;
        }
        // A folder gone (or let go of) loses its watch: the next cycle watches what is
        // there again.
        for (const int wd : notices.gone) forget_watch(wd);
        if (notices.changed) {
            const TimePoint seen = clock.now();
            if (!burst_first_) burst_first_ = seen;
            burst_last_ = seen;
        }
    }
}

void FolderWatches::interrupt() { queue_.wake(); }

std::vector<std::string> folders_to_watch(Core& core) {
    std::vector<std::string> wanted;
    {
        const platform::MutexLock lock(core.config_mutex);
        wanted = watch_folders_of_rules(core.known, core.config.rules);
    }
    platform::sort_unique_paths(wanted);
    return wanted;
}

void run_watcher(const CorePtr& core, std::stop_token stop, WatcherTiming timing) {
    Result<std::unique_ptr<FolderWatches>> made = FolderWatches::create(timing);
    // Without watches the rescan, the settle waits and the user's runs still file.
    if (!made.ok()) return;
    FolderWatches& watches = *made.value();
    const std::stop_callback wake(stop, [&watches] { watches.interrupt(); });

    // The files seen written and not yet closed in the watched folders, for the moves of
    // the passes: it sees writers that /proc does not show (see platform/write_watch.hpp).
    // A folder it could not watch (no inotify instance or watch left) is tried again each
    // cycle; after its queue overflowed it goes on by itself.
    platform::WriteWatch& writes_seen = core->engine.writes_seen;
    bool first_cycle = true;
    bool pending = false;
    while (!stop.stop_requested()) {
        const std::vector<std::string> wanted = folders_to_watch(*core);
        for (const std::string& path : wanted) {
            if (watches.is_watched(path)) {
                (void)writes_seen.watch(path);
                continue;
            }
            if (!platform::is_folder(path)) continue;
            // A folder that cannot be watched is tried again next cycle.
            if (!watches.watch(path).ok()) continue;
            (void)writes_seen.watch(path);
            if (!first_cycle) (void)run_now(core);
        }

        std::vector<std::string> stale = watch_paths_to_stop(watches.watched(), wanted);
        for (std::string& path : watches.replaced()) {
            if (std::find(stale.begin(), stale.end(), path) == stale.end()) {
                stale.push_back(std::move(path));
            }
        }
        for (const std::string& path : stale) {
            watches.unwatch(path);
            writes_seen.unwatch(path);
        }

        if (pending) (void)run_now(core);
        const bool watching = !watches.empty();

        const FolderWatches::Wait waited = watches.wait(timing.cycle_wait);
        writes_seen.read_notices();
        switch (waited) {
            case FolderWatches::Wait::closed:
                for (const std::string& path : watches.watched()) writes_seen.unwatch(path);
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
    for (const std::string& path : watches.watched()) writes_seen.unwatch(path);
}

void watcher_thread(CorePtr core) { run_watcher(core); }

}  // namespace tidyloom::shell
