// Runs a check in a forked child in which no new thread can start: its address space is
// capped a little above what is mapped now, so no new thread stack fits (root is held to
// this cap too), and the stacks of ended threads that the C library keeps for reuse are
// taken up by threads parked for good. The test runs in a fresh process
// (support/fresh_process.hpp), whose only thread forks.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <system_error>
#include <thread>

#include "support/fresh_process.hpp"

namespace tidyloom::testing {

// What the child ended with when it could not take the room away.
inline constexpr int kRoomLeft = 99;

// True when the next thread this process starts fails to start.
inline bool take_room_for_threads() {
    long pages = 0;
    {
        std::ifstream statm("/proc/self/statm");
        statm >> pages;
    }
    const rlim_t mapped = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
    const rlimit cap{mapped + (2u << 20), mapped + (2u << 20)};
    if (pages <= 0 || ::setrlimit(RLIMIT_AS, &cap) != 0) return false;
    for (int parked = 0; parked < 256; ++parked) {
        try {
            std::thread([] {
                for (;;) ::pause();
            }).detach();
        } catch (const std::system_error&) {
            return true;
        }
    }
    return false;
}

// The exit code of a child that runs `check` (which returns it) with no room for threads;
// kRoomLeft when the room could not be taken, -1 when the child did not exit.
template <class Check>
int exit_code_without_room_for_threads(Check check) {
    const pid_t child = fork_alone();
    if (child < 0) return -1;
    if (child == 0) {
        const int code = take_room_for_threads() ? check() : kRoomLeft;
        std::fflush(stdout);  // what the check printed
        ::_exit(code);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace tidyloom::testing
