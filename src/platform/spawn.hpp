// Runs a helper program as a child process: bytes in on its standard input, its standard
// output read back, a hard deadline and a memory cap. Made for workers that handle
// untrusted input, so the child is bounded in time, memory and output, and is always
// reaped: no call leaves a running child or a zombie behind.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace tidyloom::platform {

struct SpawnRequest {
    // Absolute path of the program, executed as is: no shell, no PATH lookup.
    std::string program;
    // argv[1..]; argv[0] is `program`.
    std::vector<std::string> args;
    // Written to the child's standard input, which is then closed.
    std::string_view input;
    // The child is killed (SIGKILL) and reaped once this much time has passed since the start.
    std::chrono::milliseconds deadline{3000};
    // Standard output beyond this many bytes kills the child.
    std::size_t max_output = 8u << 20;
    // Address-space cap (RLIMIT_AS) of the child in bytes; 0 leaves it alone.
    std::uint64_t memory_limit = 0;
    // The child's standard error goes to /dev/null instead of ours.
    bool silence_stderr = true;
};

struct SpawnResult {
    enum class End {
        exited,        // ended by itself; `exit_code` holds its status
        signalled,     // killed by a signal it did not get from us; `signal` holds it
        timed_out,     // still running at the deadline: killed
        output_overflow,  // wrote more than `max_output`: killed
    };
    End end = End::exited;
    int exit_code = 0;
    int signal = 0;
    // Everything read from its standard output (at most `max_output` bytes).
    std::string output;
};

// Starts the program and runs it to its end or to the deadline. The error case is only for
// a child that could not be started (or capped, in which case it is killed at once); how the
// child ended is in the result. The memory cap is set with prlimit() on the child right after
// it starts and before any input is written, so the child meets no input uncapped; the child
// also gets no core dumps, an empty signal mask, default signal actions, and no descriptor of
// ours but its three standard ones. A child that stops reading its input early is not an error.
Result<SpawnResult> run_process(const SpawnRequest& request);

}  // namespace tidyloom::platform
