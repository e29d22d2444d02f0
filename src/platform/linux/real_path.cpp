/*
 * Resolves a path through the system's realpath, which allocates the result itself when given no
 * buffer; the unique_ptr frees it on return.
 */
#include "platform/real_path.hpp"

#include <stdlib.h>

#include <cerrno>
#include <memory>

#include "platform/fs.hpp"

namespace tidyloom::platform {

Result<std::string> real_path(const std::string& path) {
    const std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr),
                                                            &::free);
    if (!resolved) return os_error(errno);
    return std::string(resolved.get());
}

}  // namespace tidyloom::platform
