// The end of this process.
#pragma once

namespace tidyloom::platform {

// Ends the process at once with `code`: no exit handlers, no destructors of statics, and
// buffered streams are not flushed (flush them first).
[[noreturn]] void end_process_now(int code);

}  // namespace tidyloom::platform
