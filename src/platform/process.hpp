// The end of this process.
#pragma once

#include <string>

#include "platform/result.hpp"

namespace tidyloom::platform {

// Ends the process at once with `code`: no exit handlers, no destructors of statics, and
// buffered streams are not flushed (flush them first).
[[noreturn]] void end_process_now(int code);

// Runs `executable`, without arguments and with this environment, in place of this
// process; every descriptor but the standard three is closed. Returns only on failure.
Status replace_process(const std::string& executable);

}  // namespace tidyloom::platform
