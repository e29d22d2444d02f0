// A drive that ignores letter case in names (as FAT, exFAT and SMB do), mounted for one
// test: case_blind_drive.py, a small FUSE file system over a folder of the test's own, run
// by Debian's python3 with python3-fusepy (tests run as root). Where it cannot be mounted,
// or does not come up within kPatience, the test is skipped with the reason.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/patience.hpp"

extern char** environ;

namespace tidyloom::testing {

class CaseBlindDrive {
public:
    // Shows `backing` (made when missing) at `folder` (made when missing).
    CaseBlindDrive(const std::string& backing, const std::string& folder) : root_(folder) {
        ::mkdir(backing.c_str(), 0755);
        ::mkdir(folder.c_str(), 0755);
        if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            why_not_ = "no /dev/fuse to mount a FUSE drive with";
            return;
        }
        const char* python = "/usr/bin/python3";
        const char* script = TIDYLOOM_CASE_BLIND_DRIVE;
        char* const argv[] = {const_cast<char*>(python), const_cast<char*>(script),
                              const_cast<char*>(backing.c_str()),
                              const_cast<char*>(folder.c_str()), nullptr};
        if (::posix_spawn(&child_, python, nullptr, nullptr, argv, environ) != 0) {
            why_not_ = std::string("cannot start ") + python;
            child_ = -1;
            return;
        }
        // Mounted once the folder is the top of a FUSE file system; a drive that cannot be
        // mounted ends its process; one still starting after kPatience is ended.
        constexpr long kFuseMagic = 0x65735546;
        const auto give_up = std::chrono::steady_clock::now() + kPatience;
        for (;;) {
            struct statfs fs {};
            if (::statfs(folder.c_str(), &fs) == 0 && fs.f_type == kFuseMagic) break;
            int status = 0;
            if (::waitpid(child_, &status, WNOHANG) == child_) {
                child_ = -1;
                why_not_ = "the FUSE drive could not be mounted (are python3-fusepy and a "
                           "FUSE-enabled kernel there?)";
                return;
            }
            if (std::chrono::steady_clock::now() >= give_up) {
                why_not_ = "the FUSE drive was not mounted after " +
                           std::to_string(kPatience.count()) + " s";
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        mounted_ = true;
    }
    ~CaseBlindDrive() {
        if (mounted_ && ::umount2(root_.c_str(), 0) != 0) ::umount2(root_.c_str(), MNT_DETACH);
        if (child_ > 0) {
            // Unmounted, the drive's process ends; one that does not is ended.
            int status = 0;
            if (!mounted_) ::kill(child_, SIGTERM);
            ::waitpid(child_, &status, 0);
        }
    }
    CaseBlindDrive(const CaseBlindDrive&) = delete;
    CaseBlindDrive& operator=(const CaseBlindDrive&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why_not() const { return why_not_; }
    const std::string& root() const { return root_; }

private:
    std::string root_;
    std::string why_not_;
    pid_t child_ = -1;
    bool mounted_ = false;
};

}  // namespace tidyloom::testing
