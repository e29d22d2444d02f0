// This process: the program it runs, its free memory, running another in its place, and
// its end.
#pragma once

#include <string>

#include "platform/result.hpp"

namespace tidyloom::platform {

// The program's own resolved path (/proc/self/exe).
Result<std::string> own_executable();

// Ends the process at once with `code`: no exit handlers, no destructors of statics, and
// buffered streams are not flushed (flush them first).
[[noreturn]] void end_process_now(int code);

// Hands the memory allocator's free pages back to the system, from every thread's arena:
// what a large piece of work allocated and freed stops counting as this process's memory.
void give_back_free_memory();

// Runs `executable`, without arguments and with this environment, in place of this
// process; every descriptor but the standard three is closed. Returns only on failure.
Status replace_process(const std::string& executable);

}  // namespace tidyloom::platform
