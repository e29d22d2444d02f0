// A child process that opens a file, writes to it and then holds it open, waiting: what a
// paused download looks like to the rest of the machine. It lets go (closes the file and
// ends) when told to, or when this object goes.
#pragma once

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <string_view>

namespace tidyloom::testing {

class WriterProcess {
public:
    // Opens `path` with `flags` (a new file is made 0644) and writes `bytes`; ready() once
    // the child holds it.
    explicit WriterProcess(const std::string& path, std::string_view bytes = {},
                           int flags = O_WRONLY | O_CREAT | O_APPEND) {
        int ready[2];
        int go[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) return;
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, go) != 0) {
            ::close(ready[0]);
            ::close(ready[1]);
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only calls that are safe after a fork in a threaded process. It ends with the
            // test.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::close(ready[0]);
            ::close(go[1]);
            const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
            if (fd < 0) ::_exit(1);
            for (std::size_t at = 0; at < bytes.size();) {
                const ssize_t put = ::write(fd, bytes.data() + at, bytes.size() - at);
                if (put <= 0) ::_exit(2);
                at += static_cast<std::size_t>(put);
            }
            const char held = 'h';
            if (::write(ready[1], &held, 1) != 1) ::_exit(3);
            // A byte, not the end of the stream, says go: a later child shares the end.
            char go_on;
            while (::read(go[0], &go_on, 1) < 0) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(go[0]);
        go_ = go[1];
        if (pid_ > 0) {
            char held = 0;
            ssize_t got = 0;
            do {
                got = ::read(ready[0], &held, 1);
            } while (got < 0 && errno == EINTR);
            ready_ = got == 1;
        }
        ::close(ready[0]);
    }
    ~WriterProcess() { let_go(); }
    WriterProcess(const WriterProcess&) = delete;
    WriterProcess& operator=(const WriterProcess&) = delete;

    bool ready() const { return ready_; }
    pid_t pid() const { return pid_; }

    // The child closes the file and ends; returns once it has.
    void let_go() {
        const char go_on = 'g';
        if (go_ >= 0 && ::send(go_, &go_on, 1, MSG_NOSIGNAL) != 1 && pid_ > 0) ::kill(pid_, SIGKILL);
        if (go_ >= 0) ::close(go_);
        go_ = -1;
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        ready_ = false;
    }

private:
    pid_t pid_ = -1;
    int go_ = -1;
    bool ready_ = false;
};

}  // namespace tidyloom::testing
