// Change notices on folders (inotify on Linux): each folder is watched without its
// subfolders. The kernel keeps one watch per folder, so a folder reached through a link
// and through its target gives the same watch id.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/result.hpp"
#include "platform/unique_fd.hpp"

namespace tidyloom::platform {

class FolderWatchQueue {
public:
    // What one wait brought in.
    struct Notices {
        bool changed = false;          // a change, or more than the queue could tell
        std::vector<int> gone;         // watches the kernel dropped (folder deleted or
                                       // unmounted, or removed by us)
    };
    enum class Wait {
        read,   // the limit passed, a signal came, or notices were read (maybe none)
        woken,  // `wake` was called
        failed, // the queue failed: no more notices will come
    };

    static Result<FolderWatchQueue> open();

    // Watches the existing folder at `path` (links followed): created, deleted, moved in or
    // out, written and closed, attributes, and the folder itself deleted or moved.
    Result<int> add(const std::string& path);
    void remove(int watch);

    // Waits up to `limit_ms` (0 = don't wait) for notices or a wake, reading every queued
    // notice into `notices`. A wake wins over notices that came at the same time.
    Wait wait(int limit_ms, Notices& notices);
    // Ends a wait in progress (or the next one); callable from any thread.
    void wake();

private:
    FolderWatchQueue(UniqueFd notices, UniqueFd wake)
        : notices_(std::move(notices)), wake_(std::move(wake)) {}
    // Reads every queued notice; false when the descriptor failed.
    bool read_notices(Notices& notices);

    UniqueFd notices_;
    UniqueFd wake_;
};

}  // namespace tidyloom::platform
