#include "platform/process.hpp"

#include <unistd.h>

namespace tidyloom::platform {

void end_process_now(int code) { _exit(code); }

}  // namespace tidyloom::platform
