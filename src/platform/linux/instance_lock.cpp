/*
 * Lets one process per folder and identifier hold a file lock, and lets later starts ask that
 * process to show itself. InstanceLock::claim takes the lock first and only then replaces the Unix
 * socket beside it, so the socket path belongs to whoever holds the lock. A start that gets a null
 * pointer from claim can call ask_running_instance_to_show, which sends "show\n"; the holder
 * answers "ok\n" from accept_show_request. Both ends check that the peer runs as the same user
 * before they exchange a byte.
 */
#include "platform/instance_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/folders.hpp"
#include "platform/path.hpp"

namespace tidyloom::platform {

namespace {

Error os_error_about(const std::string& what, int code) {
    return Error{what + ": " + std::strerror(code) + " (os error " + std::to_string(code) + ")",
                 code};
}

bool make_address(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // The terminating zero must fit too: with the 108 bytes Linux gives sun_path, a path of 107
    // characters passes and one of 108 is refused.
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// The kernel records these credentials for the socket, so they do not depend on anything the peer
// sends. A failed query counts as a different user.
bool peer_is_this_user(int fd) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
    return credentials.uid == geteuid();
}

// Splits the limit into whole seconds and leftover microseconds: 500 ms gives 0 s and 500000 µs. A
// limit of zero would mean waiting without end. The limit holds for each single recv or send, not
// for a whole exchange.
void set_timeouts(int fd, std::chrono::milliseconds limit) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(limit.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

}  // namespace

Result<std::string> runtime_folder() {
    if (auto dir = env_value("XDG_RUNTIME_DIR"); dir && !dir->empty()) {
        struct stat st{};
        if (stat(dir->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return *dir;
    }
    const uid_t uid = geteuid();
    const std::string folder = "/tmp/tidyloom-" + std::to_string(uid);
    // EEXIST is no failure here, since an earlier run may have made the folder;
    // check_private_folder then decides whether it can be used.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return os_error_about("cannot create " + folder, errno);
    }
    const Status private_folder = check_private_folder(folder);
    if (!private_folder.ok()) return private_folder.error();
    return folder;
}

// Uses lstat, so a symbolic link in the folder's place fails the directory test even if it leads
// to a private folder. Any permission bit for group or others refuses it: 0750 & 077 leaves 050,
// while 0700 leaves 0.
Status check_private_folder(const std::string& folder) {
    struct stat st{};
    if (lstat(folder.c_str(), &st) != 0) return os_error_about("cannot inspect " + folder, errno);
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
        return make_error(folder + " is not a private folder of this user");
    }
    return Status::success();
}

std::string instance_socket_path(const std::string& folder, std::string_view identifier) {
    return join_path(folder, std::string(identifier) + ".sock");
}

InstanceLock::InstanceLock(UniqueFd lock_fd, UniqueFd listen_fd, std::string socket_path)
    : lock_fd_(std::move(lock_fd)), listen_fd_(std::move(listen_fd)),
      socket_path_(std::move(socket_path)) {}

// Gives three outcomes: an owned lock, an error, or success with a null pointer when another
// holder has the lock. Callers must test the pointer as well as the result.
Result<std::unique_ptr<InstanceLock>> InstanceLock::claim(const std::string& folder,
                                                          std::string_view identifier) {
    const std::string lock_path = join_path(folder, std::string(identifier) + ".lock");
    const std::string socket_path = instance_socket_path(folder, identifier);
    sockaddr_un address{};
    if (!make_address(socket_path, address)) {
        return make_error("the socket path " + socket_path + " is too long");
    }

    // Close-on-exec, so that no child process keeps the lock after this one ends.
    UniqueFd lock_fd(open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock_fd) return os_error_about("cannot open " + lock_path, errno);
    // The lock lasts as long as this open file does, so the descriptor moves into the
    // InstanceLock; on each error return below it closes and the lock is free again.
    if (flock(lock_fd.get(), LOCK_EX | LOCK_NB) != 0) {
        const int code = errno;
        if (code == EWOULDBLOCK) return std::unique_ptr<InstanceLock>();
        return os_error_about("cannot lock " + lock_path, code);
    }

    // Whoever held the lock before is gone: its socket, if any, is stale.
    if (unlink(socket_path.c_str()) != 0 && errno != ENOENT) {
        return os_error_about("cannot remove " + socket_path, errno);
    }
    UniqueFd listen_fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!listen_fd) return os_error_about("cannot make a socket", errno);
    // bind creates the socket file with the mode the umask leaves, 0777 & ~0177 = 0600, so other
    // users have no access from the first moment. The old mask is put back whether or not bind
    // worked.
    const mode_t old_mask = umask(0177);
    const int bound =
        bind(listen_fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    const int bind_error = errno;
    umask(old_mask);
    if (bound != 0 || chmod(socket_path.c_str(), 0600) != 0 || listen(listen_fd.get(), 8) != 0) {
        const int code = bound != 0 ? bind_error : errno;
        return os_error_about("cannot listen on " + socket_path, code);
    }
    return std::unique_ptr<InstanceLock>(
        new InstanceLock(std::move(lock_fd), std::move(listen_fd), socket_path));
}

bool InstanceLock::accept_show_request() {
    // The listening socket does not block, so this returns false at once when nobody is waiting.
    // The accepted connection does block, which is why it gets timeouts before it is read.
    const UniqueFd connection(accept4(listen_fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection) return false;
    const int fd = connection.get();
    bool show = false;
    if (peer_is_this_user(fd)) {
        set_timeouts(fd, std::chrono::milliseconds(500));
        char buffer[16];
        std::size_t got = 0;
        // A stream may deliver the request in pieces, such as "sh" and then "ow\n", so bytes are
        // gathered until a newline, a full buffer, the end of the stream or a timeout.
        while (got < sizeof buffer) {
            const ssize_t n = recv(fd, buffer + got, sizeof buffer - got, 0);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
            if (std::memchr(buffer, '\n', got) != nullptr) break;
        }
        show = std::string_view(buffer, got) == "show\n";
        // MSG_NOSIGNAL turns a peer that has already hung up into a plain error instead of a
        // SIGPIPE. The request still counts if the answer cannot be delivered.
        if (show) (void)!send(fd, "ok\n", 3, MSG_NOSIGNAL);
    }
    return show;
}

bool ask_running_instance_to_show(const std::string& socket_path, int tries,
                                  std::chrono::milliseconds pause) {
    sockaddr_un address{};
    if (!make_address(socket_path, address)) return false;
    for (int attempt = 0; attempt < tries; ++attempt) {
        // The pause comes only between attempts, so 3 tries wait at most twice.
        if (attempt > 0) std::this_thread::sleep_for(pause);
        const UniqueFd connection(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!connection) return false;
        const int fd = connection.get();
        // Only a failed connect is tried again, as the holder may have its lock but not yet be
        // listening.
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) continue;
        bool taken = false;
        if (peer_is_this_user(fd)) {
            set_timeouts(fd, std::chrono::seconds(2));
            if (send(fd, "show\n", 5, MSG_NOSIGNAL) == 5) {
                char answer[3];
                taken = recv(fd, answer, sizeof answer, MSG_WAITALL) == 3 &&
                        std::string_view(answer, 3) == "ok\n";
            }
        }
        // Once connected, the outcome is final: a wrong user, a timeout or any other answer gives
        // false without another try.
        return taken;
    }
    return false;
}

}  // namespace tidyloom::platform
