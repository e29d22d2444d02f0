#include "platform/folder_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <utility>

#include "platform/fs.hpp"

namespace tidyloom::platform {

Result<FolderLock> FolderLock::claim(const std::string& folder, std::string_view name) {
    if (Status made = create_folders(folder); !made) return made.error();
    const std::string path = join_path(folder.empty() ? "." : folder, name);
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666));
    // A lock file another user made, or one in a folder we may no longer write: reading
    // is enough to lock it.
    if (!fd) fd.reset(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return os_error(errno);
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        return os_error(errno);
    }
    return FolderLock(std::move(fd));
}

}  // namespace tidyloom::platform
