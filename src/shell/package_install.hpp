// Installs a local package file through PackageKit, the service the desktops' software
// centres use: the desktop's polkit agent asks for the password, and the call waits until
// the transaction has finished. Needs no display; the system bus is the one
// DBUS_SYSTEM_BUS_ADDRESS names, else the standard one.
#pragma once

#include <string>

#include "platform/package_install.hpp"

namespace tidyloom::shell {

// Blocks the calling thread (never the main thread) until PackageKit has installed the
// package or given up.
platform::PackageInstallResult install_with_packagekit(const std::string& path);

}  // namespace tidyloom::shell
