// A fresh folder on /dev/shm, a file system other than the test's temporary folder (where
// the machine has one), removed with everything in it at the end.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace tidyloom::testing {

class OtherFileSystem {
public:
    OtherFileSystem() {
        std::string pattern = "/dev/shm/tidyloom-test-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~OtherFileSystem() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    OtherFileSystem(const OtherFileSystem&) = delete;
    OtherFileSystem& operator=(const OtherFileSystem&) = delete;

    // The folder when it is on another device than `here`; else empty.
    std::string usable_beside(const std::string& here) const {
        struct stat there {}, near {};
        if (path_.empty() || ::stat(path_.c_str(), &there) != 0 ||
            ::stat(here.c_str(), &near) != 0 || there.st_dev == near.st_dev) {
            return {};
        }
        return path_;
    }

private:
    std::string path_;
};

}  // namespace tidyloom::testing
