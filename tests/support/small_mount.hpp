// A file system of its own kind and size mounted on a fresh folder for one test (tests run
// as root): a small tmpfs to fill, or a ramfs, which holds no extended attributes or ACLs.
// Where nothing can be mounted, the test is skipped with the reason.
#pragma once

#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace tidyloom::testing {

class SmallMount {
public:
    // Mounts `type` ("tmpfs", "ramfs") with `options` (such as "size=48m") on a new folder
    // below /dev/shm (another file system than the tests' temporary folders).
    SmallMount(const char* type, const char* options) {
        std::string pattern = "/dev/shm/tidyloom-mount-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            why_not_ = std::string("mkdtemp: ") + std::strerror(errno);
            return;
        }
        folder_ = pattern;
        if (::mount("tidyloom-test", folder_.c_str(), type, MS_NOSUID | MS_NODEV, options) != 0) {
            why_not_ = std::string("cannot mount a ") + type + ": " + std::strerror(errno);
            return;
        }
        mounted_ = true;
    }
    ~SmallMount() {
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
        if (!folder_.empty()) ::rmdir(folder_.c_str());
    }
    SmallMount(const SmallMount&) = delete;
    SmallMount& operator=(const SmallMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why_not() const { return why_not_; }
    const std::string& root() const { return folder_; }

private:
    std::string folder_;
    std::string why_not_;
    bool mounted_ = false;
};

}  // namespace tidyloom::testing
