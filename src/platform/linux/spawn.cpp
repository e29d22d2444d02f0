/*
 * Runs one program to its end, feeding its stdin and collecting its stdout under a deadline, an
 * output limit and an optional memory limit. run_process makes two pipes, spawns the child in a
 * process group of its own, sets its limits, then serves both pipes from one poll loop, so that
 * neither side can block the other with a full pipe. Once the output closes, wait_until collects
 * the exit status. After the spawn each way out reaps the child, through kill_and_reap or through
 * wait_until, so no zombie is left behind.
 */
#include "platform/spawn.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include "platform/unique_fd.hpp"

extern char** environ;

namespace tidyloom::platform {
namespace {

using SteadyClock = std::chrono::steady_clock;

Error errno_error(const char* what, int code) {
    char buffer[256];
    // The GNU strerror_r may return a fixed string and leave the buffer untouched, so only the
    // returned pointer is used.
    const char* text = strerror_r(code, buffer, sizeof buffer);
    return Error{std::string(what) + ": " + text + " (os error " + std::to_string(code) + ")",
                 code};
}

// The spawn attributes and file actions, destroyed on every path.
class SpawnSetup {
public:
    SpawnSetup() {
        actions_ok_ = posix_spawn_file_actions_init(&actions_) == 0;
        attr_ok_ = posix_spawnattr_init(&attr_) == 0;
    }
    ~SpawnSetup() {
        // Destroying an object whose init failed is undefined, so each one has its own flag.
        if (actions_ok_) posix_spawn_file_actions_destroy(&actions_);
        if (attr_ok_) posix_spawnattr_destroy(&attr_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    bool ok() const { return actions_ok_ && attr_ok_; }
    posix_spawn_file_actions_t* actions() { return &actions_; }
    posix_spawnattr_t* attr() { return &attr_; }

private:
    posix_spawn_file_actions_t actions_{};
    posix_spawnattr_t attr_{};
    bool actions_ok_ = false;
    bool attr_ok_ = false;
};

// Returns the raw wait status, or -1 when WNOHANG is given and the child still runs. With options
// 0 it blocks until the child is gone.
int wait_for(pid_t pid, int options) {
    int status = 0;
    for (;;) {
        const pid_t got = ::waitpid(pid, &status, options);
        if (got == pid) return status;
        if (got == 0) return -1;  // WNOHANG: still running
        if (errno == EINTR) continue;
        // ECHILD: someone set SIGCHLD to SIG_IGN and the kernel reaped it; status unknown.
        return W_EXITCODE(255, 0);
    }
}

void kill_and_reap(pid_t pid) {
    // The child leads its own process group: take its helpers with it.
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    // SIGKILL cannot be caught, so this blocking wait ends; without it the child would stay behind
    // as a zombie.
    wait_for(pid, 0);
}

int millis_until(SteadyClock::time_point deadline) {
    const auto left = deadline - SteadyClock::now();
    if (left <= SteadyClock::duration::zero()) return 0;
    // Rounded up, so 0 means only that the deadline has passed: 0.3 ms left gives 1, where
    // rounding down would report a timeout too early. The cap keeps a far deadline within an int.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<long long>(ms, 1 << 30));
}

// Waits for the child to end by itself until the deadline; true when it did (status set).
bool wait_until(pid_t pid, SteadyClock::time_point deadline, int& status) {
    // A pidfd becomes readable when the process ends, so poll can wait for that and for the
    // deadline at once. Where the kernel has no such call the descriptor is invalid and the loop
    // below sleeps in steps of at most 2 ms.
    UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    for (;;) {
        // Asked before the clock, so a child that ended just as the deadline passed still counts
        // as ended.
        const int now_status = wait_for(pid, WNOHANG);
        if (now_status != -1) {
            status = now_status;
            return true;
        }
        const int left = millis_until(deadline);
        if (left == 0) return false;
        if (pidfd.valid()) {
            pollfd entry{pidfd.get(), POLLIN, 0};
            ::poll(&entry, 1, left);  // EINTR or a wake-up: look again
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(left, 2)));
        }
    }
}

// Keeps SIGPIPE from killing the process while this thread writes to a pipe whose reader
// has gone: the write fails with EPIPE instead, and the signal it raised is consumed.
class SigpipeGuard {
public:
    SigpipeGuard() {
        sigemptyset(&pipe_set_);
        sigaddset(&pipe_set_, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        ::sigpending(&pending);
        // A SIGPIPE that was already pending belongs to someone else and must not be consumed by
        // the destructor.
        was_pending_ = sigismember(&pending, SIGPIPE) == 1;
        ::pthread_sigmask(SIG_BLOCK, &pipe_set_, &old_mask_);
    }
    ~SigpipeGuard() {
        // The signal has to be taken while it is still blocked: restoring the mask first would
        // deliver it and end the process. The zero timeout makes this a look, not a wait.
        if (raised_ && !was_pending_) {
            const timespec zero{};
            while (::sigtimedwait(&pipe_set_, nullptr, &zero) == -1 && errno == EINTR) {
            }
        }
        ::pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
    }
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

    void note_raised() { raised_ = true; }

private:
    sigset_t pipe_set_{};
    sigset_t old_mask_{};
    bool was_pending_ = false;
    bool raised_ = false;
};

SpawnResult ended_with(int status, std::string output) {
    SpawnResult result;
    result.output = std::move(output);
    if (WIFSIGNALED(status)) {
        result.end = SpawnResult::End::signalled;
        result.signal = WTERMSIG(status);
    } else {
        result.end = SpawnResult::End::exited;
        result.exit_code = WEXITSTATUS(status);
    }
    return result;
}

// Ends the child for a reason of ours; the output read so far goes back to the caller with that
// reason, and the child's own status is dropped.
SpawnResult killed(pid_t pid, SpawnResult::End why, std::string output) {
    kill_and_reap(pid);
    SpawnResult result;
    result.end = why;
    result.output = std::move(output);
    return result;
}

}  // namespace

Result<SpawnResult> run_process(const SpawnRequest& request) {
    if (request.program.empty() || request.program.front() != '/') {
        return make_error("not an absolute program path: " + request.program);
    }
    // Fixed once, so spawning, the pipe traffic and the final wait all draw on the same time.
    const auto deadline = SteadyClock::now() + request.deadline;

    int in_pipe[2];
    if (::pipe2(in_pipe, O_CLOEXEC) != 0) return errno_error("pipe", errno);
    // Both ends are owned from here on, so each early return closes them.
    UniqueFd child_in(in_pipe[0]);
    UniqueFd to_child(in_pipe[1]);
    int out_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) return errno_error("pipe", errno);
    UniqueFd from_child(out_pipe[0]);
    UniqueFd child_out(out_pipe[1]);

    SpawnSetup setup;
    if (!setup.ok()) return make_error("posix_spawn setup failed");
    // dup2 clears close-on-exec on 0 and 1; every other descriptor is closed.
    int rc = posix_spawn_file_actions_adddup2(setup.actions(), child_in.get(), STDIN_FILENO);
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(setup.actions(), child_out.get(), STDOUT_FILENO);
    if (rc == 0 && request.silence_stderr) {
        rc = posix_spawn_file_actions_addopen(setup.actions(), STDERR_FILENO, "/dev/null", O_WRONLY,
                                              0);
    }
    if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(setup.actions(), STDERR_FILENO + 1);
    sigset_t no_signals;
    sigemptyset(&no_signals);
    sigset_t all_signals;
    sigfillset(&all_signals);
    // The handling of these two cannot be changed, so they are left out of the set to reset.
    sigdelset(&all_signals, SIGKILL);
    sigdelset(&all_signals, SIGSTOP);
    // Blocked and ignored signals survive an exec. The empty mask and the default actions keep the
    // child from inheriting this process's choices, such as an ignored SIGPIPE.
    if (rc == 0) rc = posix_spawnattr_setsigmask(setup.attr(), &no_signals);
    if (rc == 0) rc = posix_spawnattr_setsigdefault(setup.attr(), &all_signals);
    // Group 0 means a new group numbered like the child's pid, which is what kill(-pid) in
    // kill_and_reap relies on.
    if (rc == 0) rc = posix_spawnattr_setpgroup(setup.attr(), 0);
    if (rc == 0) {
        // The mask, defaults and group set above take effect only when their flags are set here.
        rc = posix_spawnattr_setflags(setup.attr(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                                        POSIX_SPAWN_SETPGROUP);
    }
    // The posix_spawn calls return the error number instead of setting errno, hence rc and not
    // errno.
    if (rc != 0) return errno_error("posix_spawn setup", rc);

    std::vector<char*> argv;
    // The pointers lead into the request's own strings, which outlive the spawn; the list must end
    // in a null pointer.
    argv.push_back(const_cast<char*>(request.program.c_str()));
    for (const auto& arg : request.args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    rc = posix_spawn(&pid, request.program.c_str(), setup.actions(), setup.attr(), argv.data(),
                     environ);
    if (rc != 0) return errno_error(request.program.c_str(), rc);

    // The cap goes on before the child is given a single byte to work on.
    const rlimit no_core{0, 0};
    // A core limit of 0 keeps a crash from writing a core file. ESRCH means the child is gone
    // already, which is no failure here: its end is collected further down.
    if (::prlimit(pid, RLIMIT_CORE, &no_core, nullptr) != 0 && errno != ESRCH) {
        const int code = errno;
        kill_and_reap(pid);
        return errno_error("prlimit", code);
    }
    if (request.memory_limit > 0) {
        const rlimit cap{request.memory_limit, request.memory_limit};
        if (::prlimit(pid, RLIMIT_AS, &cap, nullptr) != 0 && errno != ESRCH) {
            const int code = errno;
            kill_and_reap(pid);
            return errno_error("prlimit", code);
        }
    }
    // The parent must drop its copies of the child's ends. While it held child_out, the read below
    // would never see the end of the output; while it held child_in, a write to a child that is
    // gone would not fail with EPIPE.
    child_in.reset();
    child_out.reset();

    ::fcntl(to_child.get(), F_SETFL, ::fcntl(to_child.get(), F_GETFL) | O_NONBLOCK);
    ::fcntl(from_child.get(), F_SETFL, ::fcntl(from_child.get(), F_GETFL) | O_NONBLOCK);
    // A larger pipe means fewer rounds for a large input. The result is ignored, since a refusal
    // just leaves the pipe at its old size.
    if (request.input.size() > (64u << 10)) ::fcntl(to_child.get(), F_SETPIPE_SZ, 1 << 20);

    SigpipeGuard sigpipe_guard;
    std::string output;
    std::size_t written = 0;
    // With nothing to send, closing at once gives the child the end of its input.
    if (request.input.empty()) to_child.reset();

    // Runs until the child's side closes its output. The time left is worked out anew each round,
    // so interrupted polls do not stretch the deadline.
    while (from_child.valid()) {
        const int left = millis_until(deadline);
        if (left == 0) return killed(pid, SpawnResult::End::timed_out, std::move(output));
        pollfd fds[2];
        nfds_t count = 0;
        fds[count++] = pollfd{from_child.get(), POLLIN, 0};
        if (to_child.valid()) fds[count++] = pollfd{to_child.get(), POLLOUT, 0};
        const int ready = ::poll(fds, count, left);
        if (ready < 0) {
            if (errno == EINTR) continue;
            const int code = errno;
            kill_and_reap(pid);
            return errno_error("poll", code);
        }
        // Any event counts, not just POLLOUT: when the reader has gone poll reports an error, and
        // the write then turns it into EPIPE.
        if (count == 2 && fds[1].revents != 0) {
            const std::size_t chunk = std::min<std::size_t>(request.input.size() - written, 1u << 20);
            const ssize_t n = ::write(to_child.get(), request.input.data() + written, chunk);
            if (n > 0) {
                written += static_cast<std::size_t>(n);
                // Closing right after the last byte matters, as a child that reads to the end of
                // its input would otherwise wait until the deadline.
                if (written == request.input.size()) to_child.reset();
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                // EPIPE: the child stopped reading; what it answers still counts.
                if (errno == EPIPE) sigpipe_guard.note_raised();
                to_child.reset();
            }
        }
        if (fds[0].revents != 0) {
            // One byte more than allowed is asked for, to tell a full output from one too long.
            // With a limit of 10 and 10 bytes held, room is 1: reading 0 bytes means it fitted,
            // reading 1 makes 11 and is an overflow. The size stays within the limit between
            // rounds, so room is at least 1 and a result of 0 can only mean the end.
            const std::size_t room = request.max_output + 1 - output.size();
            const std::size_t chunk = std::min<std::size_t>(room, 64u << 10);
            const std::size_t old_size = output.size();
            output.resize(old_size + chunk);
            const ssize_t n = ::read(from_child.get(), output.data() + old_size, chunk);
            output.resize(old_size + (n > 0 ? static_cast<std::size_t>(n) : 0));
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                from_child.reset();
            } else if (output.size() > request.max_output) {
                output.resize(request.max_output);
                return killed(pid, SpawnResult::End::output_overflow, std::move(output));
            }
        }
    }
    // Its output is closed: nothing more it could say matters, so stop feeding it.
    to_child.reset();

    int status = 0;
    // A child may close its output and go on running, so the deadline still applies here.
    if (!wait_until(pid, deadline, status)) {
        return killed(pid, SpawnResult::End::timed_out, std::move(output));
    }
    return ended_with(status, std::move(output));
}

}  // namespace tidyloom::platform
