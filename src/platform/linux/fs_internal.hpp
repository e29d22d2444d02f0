// What the Linux file operations share between their files.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/result.hpp"

namespace tidyloom::platform {

// Asked after each chunk of a copy: an error stops the copy at once and is its result.
using CopyCheck = std::function<Status()>;

// Copies the rest of the open file `in` into a new file `to` (O_EXCL, links not followed)
// with permission bits `mode`, flushed to disk. Gives the bytes copied; on failure the new
// file is removed.
Result<std::uint64_t> copy_open_file_to_new_file(int in, unsigned mode, const std::string& to,
                                                 const CopyCheck& check = {});

}  // namespace tidyloom::platform
