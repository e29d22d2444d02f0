/*
 * Claims a folder for one holder at a time with flock, without waiting. The usual path locks the
 * open folder itself; when that is refused for a reason other than a holder, a lock file inside
 * takes its place, and a second entry point goes to such a file directly. The claim is an open
 * descriptor handed to the FolderLock, so the lock depends on that descriptor staying open.
 */
#include "platform/folder_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "platform/fs.hpp"

namespace tidyloom::platform {

namespace {

FolderLockError failure(std::string path, int code) {
    Error why = os_error(code);
    return FolderLockError{std::move(path), std::move(why)};
}

FolderLockError not_a_lock_file(std::string path) {
    // Built before the path is moved: the braces below are evaluated left to right, so building it
    // there would read a moved-from string.
    Error why = not_regular_file_error(path);
    return FolderLockError{std::move(path), std::move(why)};
}

// An exclusive flock without waiting: 0, or the errno of the refusal.
int lock_now(int fd) {
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

Result<UniqueFd, FolderLockError> open_folder(const std::string& folder) {
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return failure(folder, errno);
    return fd;
}

// The locked lock file `name` in the folder open as `folder_fd`.
Result<UniqueFd, FolderLockError> lock_file_in(int folder_fd, const std::string& folder,
                                                 std::string_view name) {
    const std::string path = join_path(folder, name);
    const std::string leaf(name);
    // Never opened, so never followed, unless it is a regular file (or nothing yet).
    struct stat st{};
    if (::fstatat(folder_fd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) {
        return not_a_lock_file(path);
    }
    // The name may point to something else since the look above: O_NOFOLLOW makes a link fail with
    // ELOOP, O_NONBLOCK keeps a pipe from holding up the open, and the fstat below judges what was
    // really opened.
    UniqueFd fd(::openat(folder_fd, leaf.c_str(),
                         O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (!fd) return errno == ELOOP ? not_a_lock_file(path) : failure(path, errno);
    if (::fstat(fd.get(), &st) != 0) return failure(path, errno);
    if (!S_ISREG(st.st_mode)) return not_a_lock_file(path);
    if (const int refused = lock_now(fd.get()); refused != 0) return failure(path, refused);
    return fd;
}

}  // namespace

Result<FolderLock, FolderLockError> FolderLock::claim(const std::string& folder,
                                                      std::string_view lock_file_name) {
    const std::string where = folder.empty() ? "." : folder;
    if (Status made = create_folders(folder); !made) return FolderLockError{where, made.error()};
    Result<UniqueFd, FolderLockError> opened = open_folder(where);
    if (!opened) return opened.error();
    UniqueFd dir = std::move(opened).value();
    const int refused = lock_now(dir.get());
    if (refused == 0) return FolderLock(std::move(dir));
    // Someone else holds the folder. Going on to the lock file here could give a second holder,
    // one on each lock.
    if (refused == EWOULDBLOCK) return failure(where, refused);
    // The file system locks only what is open for writing (NFS, SMB): the lock file stands in.
    Result<UniqueFd, FolderLockError> file = lock_file_in(dir.get(), where, lock_file_name);
    if (!file) return file.error();
    return FolderLock(std::move(file).value());
}

Result<FolderLock, FolderLockError> FolderLock::claim_lock_file(const std::string& folder,
                                                                std::string_view name) {
    // Unlike claim, this creates no folder and leaves the folder itself unlocked, so a missing
    // folder is an error.
    const std::string where = folder.empty() ? "." : folder;
    Result<UniqueFd, FolderLockError> opened = open_folder(where);
    if (!opened) return opened.error();
    Result<UniqueFd, FolderLockError> file = lock_file_in(opened->get(), where, name);
    if (!file) return file.error();
    return FolderLock(std::move(file).value());
}

}  // namespace tidyloom::platform
