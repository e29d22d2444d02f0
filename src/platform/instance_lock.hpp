// One running program per user: the first start holds a lock file and listens on a Unix
// socket beside it; a later start asks it to show its window and ends.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "platform/result.hpp"
#include "platform/unique_fd.hpp"

namespace tidyloom::platform {

// $XDG_RUNTIME_DIR when it names a folder; otherwise /tmp/tidyloom-<uid>, created with
// mode 0700 and refused unless it is a real folder owned by this user that nobody else
// may enter.
Result<std::string> runtime_folder();

// Success when `folder` is a folder (not a link) owned by this user with no rights for
// group or others.
Status check_private_folder(const std::string& folder);

class InstanceLock {
public:
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Takes "<identifier>.lock" in `folder`. Null when another start holds it. The holder
    // removes a stale "<identifier>.sock" left by a killed instance and listens there
    // (mode 0600).
    static Result<std::unique_ptr<InstanceLock>> claim(const std::string& folder,
                                                       std::string_view identifier);

    // The listening socket, to watch for readable.
    int listen_fd() const { return listen_fd_.get(); }
    const std::string& socket_path() const { return socket_path_; }

    // Takes one waiting connection. True when it came from a process of this user and
    // asked "show". Waits at most half a second for the request.
    bool accept_show_request();

private:
    InstanceLock(UniqueFd lock_fd, UniqueFd listen_fd, std::string socket_path);
    UniqueFd lock_fd_;
    UniqueFd listen_fd_;
    std::string socket_path_;
};

// The socket a first instance listens on.
std::string instance_socket_path(const std::string& folder, std::string_view identifier);

// Asks the instance listening at `socket_path` to show its main window, trying `tries`
// times, `pause` apart, while it may still be starting. True when it took the request.
bool ask_running_instance_to_show(const std::string& socket_path, int tries,
                                  std::chrono::milliseconds pause);

}  // namespace tidyloom::platform
