// Runs a piece of a test where no inotify instance can be had, as when the user's are all
// used up: in a forked child, in a user namespace of its own whose max_inotify_instances is
// 0, so that nothing else on the machine runs short. The child stays root over the test's
// files; processes it starts are in its namespace, so it may look into them under /proc.
// The test runs in a fresh process (support/fresh_process.hpp), whose only thread forks.
#pragma once

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "support/fresh_process.hpp"

namespace tidyloom::testing {

// What run_without_inotify gives when the machine allows no user namespace of our own.
inline constexpr int kNoUserNamespace = 77;

// The child's exit code (its function's result), kNoUserNamespace, or -1 when it died.
inline int run_without_inotify(const std::function<int()>& body) {
    const pid_t child = fork_alone();
    if (child < 0) return -1;
    if (child == 0) {
        const auto write_file = [](const char* path, const char* text) {
            std::ofstream out(path);
            out << text;
            out.flush();
            return static_cast<bool>(out);
        };
        if (::unshare(CLONE_NEWUSER) != 0 || !write_file("/proc/self/uid_map", "0 0 1") ||
            !write_file("/proc/self/setgroups", "deny") ||
            !write_file("/proc/self/gid_map", "0 0 1") ||
            !write_file("/proc/sys/user/max_inotify_instances", "0")) {
            ::_exit(kNoUserNamespace);
        }
        ::_exit(body());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace tidyloom::testing
