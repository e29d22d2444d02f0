#include "platform/process.hpp"

#include <linux/close_range.h>
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

#include "platform/fs.hpp"

namespace tidyloom::platform {

Result<std::string> own_executable() {
    std::vector<char> buffer(PATH_MAX + 1);
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return os_error(errno);
    if (static_cast<std::size_t>(n) >= buffer.size()) return os_error(ENAMETOOLONG);
    return std::string(buffer.data(), static_cast<std::size_t>(n));
}

void give_back_free_memory() { (void)::malloc_trim(0); }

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
