// A small ext4 file system in an image file, mounted on a loop device for one test (tests
// run as root). ext4 gives a new file the inode number of a file just deleted, at once;
// tmpfs does not. Where no loop device can be had, the test is skipped with the reason.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace tidyloom::testing {

class LoopExt4 {
public:
    // Makes an 8 MiB image `folder`.img with mkfs.ext4 and `mkfs_options` (for instance
    // "-I 128": small inodes, which keep no birth time and whole seconds only) and mounts
    // it on `folder`, which it creates.
    explicit LoopExt4(const std::string& folder, std::string_view mkfs_options = {})
        : image_(folder + ".img"), root_(folder) {
        ::mkdir(root_.c_str(), 0755);
        const std::string made = "truncate -s 8M '" + image_ + "' && mkfs.ext4 -q -F " +
                                 std::string(mkfs_options) + " '" + image_ + "' >/dev/null 2>&1";
        if (std::system(made.c_str()) != 0) {
            why_not_ = "mkfs.ext4 could not make an ext4 image (is e2fsprogs installed?)";
            return;
        }
        const std::string mount = "mount -o loop '" + image_ + "' '" + root_ + "' 2>&1";
        if (std::system(mount.c_str()) != 0) {
            why_not_ = "no loop device to mount an ext4 image on (mount -o loop failed; "
                       "this needs root and /dev/loop-control)";
            return;
        }
        mounted_ = true;
    }
    ~LoopExt4() {
        if (!mounted_) return;
        const std::string unmount = "umount '" + root_ + "' || umount -l '" + root_ + "'";
        if (std::system(unmount.c_str()) != 0) ADD_FAILURE() << "cannot unmount " << root_;
    }
    LoopExt4(const LoopExt4&) = delete;
    LoopExt4& operator=(const LoopExt4&) = delete;

    bool mounted() const { return mounted_; }
    // Why it is not mounted.
    const std::string& why_not() const { return why_not_; }
    // The mounted file system's root folder.
    const std::string& root() const { return root_; }

private:
    std::string image_;
    std::string root_;
    std::string why_not_;
    bool mounted_ = false;
};

// The inode number at `path`, or 0.
inline std::uint64_t inode_of(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_ino) : 0;
}

}  // namespace tidyloom::testing
