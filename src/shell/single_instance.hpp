// One running program per user: the first start holds a lock file and listens on a Unix
// socket beside it; a later start asks it to show its window and ends. The lock and the
// socket are the platform layer's.
#pragma once

#include "platform/instance_lock.hpp"

namespace tidyloom::shell {

using platform::ask_running_instance_to_show;
using platform::check_private_folder;
using platform::instance_socket_path;
using platform::InstanceLock;
using platform::runtime_folder;

}  // namespace tidyloom::shell
