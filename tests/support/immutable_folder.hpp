// Makes a folder immutable while the object lives (ext4 honours this even for root), so
// nothing can be created in it or removed from it. active() is false where the file
// system does not support it; tests then skip.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

namespace tidyloom::testing {

class ImmutableFolder {
public:
    explicit ImmutableFolder(const std::string& folder) {
        fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ < 0 || ::ioctl(fd_, FS_IOC_GETFLAGS, &old_flags_) != 0) return;
        const int set = old_flags_ | FS_IMMUTABLE_FL;
        active_ = ::ioctl(fd_, FS_IOC_SETFLAGS, &set) == 0;
    }
    ~ImmutableFolder() {
        if (active_) ::ioctl(fd_, FS_IOC_SETFLAGS, &old_flags_);
        if (fd_ >= 0) ::close(fd_);
    }
    ImmutableFolder(const ImmutableFolder&) = delete;
    ImmutableFolder& operator=(const ImmutableFolder&) = delete;

    bool active() const { return active_; }

private:
    int fd_ = -1;
    int old_flags_ = 0;
    bool active_ = false;
};

}  // namespace tidyloom::testing
