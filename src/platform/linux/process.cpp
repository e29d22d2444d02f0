#include "platform/process.hpp"

#include <linux/close_range.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs.hpp"

namespace tidyloom::platform {

void end_process_now(int code) { _exit(code); }

Status replace_process(const std::string& executable) {
    // Descriptors that a library opened without close-on-exec go too; an older kernel
    // without close_range leaves them to their own flags.
    (void)::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    char* const argv[] = {const_cast<char*>(executable.c_str()), nullptr};
    ::execv(executable.c_str(), argv);
    return os_error(errno);
}

}  // namespace tidyloom::platform
