// Hands an installer file to the desktop's default application for its content type
// (for a Debian package, the desktop's package installer), through GIO: never a shell
// command line.
#pragma once

#include <string>

#include "platform/result.hpp"

namespace tidyloom::shell {

// Success once the handler has been started; it runs on after the program has ended.
Status launch_default_handler(const std::string& path);

}  // namespace tidyloom::shell
