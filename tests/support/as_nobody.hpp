// Runs a piece of a test in a child process as the unprivileged user "nobody", where
// permissions matter and the test itself runs as root. The test runs in a fresh process
// (support/fresh_process.hpp), whose only thread forks.
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "support/fresh_process.hpp"

namespace tidyloom::testing {

inline constexpr uid_t kNobody = 65534;

// The child's exit code (its function's result), or -1 when it could not run or died.
inline int run_as_nobody(const std::function<int()>& body) {
    const pid_t child = fork_alone();
    if (child < 0) return -1;
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
            ::setresuid(kNobody, kNobody, kNobody) != 0) {
            ::_exit(120);
        }
        ::_exit(body());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace tidyloom::testing
