// Where a path leads on disk now: the same place spelled without links, ".", ".." or
// repeated "/", so that two spellings of one place can be told apart from two places.
#pragma once

#include <string>

#include "platform/result.hpp"

namespace tidyloom::platform {

// The absolute path of what `path` names, every link on the way followed (realpath). The
// path must exist; an error carries the system's reason (ENOENT, ENOTDIR, EACCES, ELOOP).
Result<std::string> real_path(const std::string& path);

}  // namespace tidyloom::platform
