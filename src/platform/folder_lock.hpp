// Keeps other processes out of a folder: an exclusive flock, held as long as the value lives
// and let go by the system when the process ends, however it ends. The descriptor is closed
// on exec, so no program started from ours keeps the folder.
//
// The lock is on the folder itself, reached as its path leads (a link to the folder is
// followed, so every spelling of one folder shares one lock). Nothing another user or
// program leaves inside the folder can keep the lock from being taken, and a folder this
// process may read but not write is locked too. Where the file system cannot lock a folder
// (NFS and SMB lock only what is open for writing, which a folder never is), a lock file in
// the folder stands in: a regular file opened for writing, made when missing; a link or
// anything but a regular file at its name is refused, never followed or replaced.
#pragma once

#include <string>
#include <string_view>

#include "platform/result.hpp"
#include "platform/unique_fd.hpp"

namespace tidyloom::platform {

// Why a lock could not be had: the path that could not be made, opened or locked (the
// folder, or the lock file), and the system's error. `why.os_code` is EWOULDBLOCK when
// another holder has the lock.
struct FolderLockError {
    std::string path;
    Error why;
};
inline const std::string& error_text_of(const FolderLockError& error) { return error.why.text; }

class FolderLock {
public:
    // Holds nothing.
    FolderLock() = default;

    // Locks `folder` (empty: the current folder), making it with its parents when missing;
    // where its file system cannot lock a folder, locks the file `lock_file_name` in it
    // instead (claim_lock_file).
    static Result<FolderLock, FolderLockError> claim(const std::string& folder,
                                                    std::string_view lock_file_name);

    // Locks the file `name` in the existing folder `folder`, made (mode 0600) when missing.
    // A link or anything but a regular file at the name is refused (not_regular_file_error),
    // as is a file this process may not open for writing.
    static Result<FolderLock, FolderLockError> claim_lock_file(const std::string& folder,
                                                              std::string_view name);

    bool held() const { return fd_.valid(); }

private:
    explicit FolderLock(UniqueFd fd) : fd_(std::move(fd)) {}
    UniqueFd fd_;
};

}  // namespace tidyloom::platform
