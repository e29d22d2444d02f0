// This process: the program it runs, running another in its place, and its end.
#pragma once

#include <string>

#include "platform/result.hpp"

namespace tidyloom::platform {

// The program's own resolved path (/proc/self/exe).
Result<std::string> own_executable();

// Ends the process at once with `code`: no exit handlers, no destructors of statics, and
// buffered streams are not flushed (flush them first).
[[noreturn]] void end_process_now(int code);

// Runs `executable`, without arguments and with this environment, in place of this
// process; every descriptor but the standard three is closed. Returns only on failure.
Status replace_process(const std::string& executable);

}  // namespace tidyloom::platform
