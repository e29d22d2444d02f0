// Keeps other processes out of a folder: an exclusive flock on a lock file in it, held as
// long as the value lives and let go by the system when the process ends, however it ends.
// The descriptor is closed on exec, so no program started from ours keeps the folder.
#pragma once

#include <string>
#include <string_view>

#include "platform/result.hpp"
#include "platform/unique_fd.hpp"

namespace tidyloom::platform {

class FolderLock {
public:
    // Holds nothing.
    FolderLock() = default;

    // Takes the lock file `name` in `folder`, making the folder (with its parents) and the
    // file when missing. Fails with EWOULDBLOCK when another holder has it; with the
    // system's error when the folder or the file cannot be made or opened.
    static Result<FolderLock> claim(const std::string& folder, std::string_view name);

    bool held() const { return fd_.valid(); }

private:
    explicit FolderLock(UniqueFd fd) : fd_(std::move(fd)) {}
    UniqueFd fd_;
};

}  // namespace tidyloom::platform
