// What the Linux file operations share between their files.
#pragma once

#include <time.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/clock.hpp"
#include "platform/result.hpp"

namespace tidyloom::platform {

// Asked after each chunk of a copy: an error stops the copy at once and is its result.
using CopyCheck = std::function<Status()>;

// Copies the open file `in`, from its start, into a new file `to` (O_EXCL, links not
// followed), flushed to disk, and gives the file's length copied. Holes stay holes. A copy
// that cannot fit in the free space of `to`'s file system is refused before any data is
// written (ENOSPC, with the sizes in its text). The new file is private (0600) while its
// data goes in; then it gets what `mv` keeps: the owner where allowed, the extended
// attributes the destination holds, the access ACL (or, where that cannot be set, permission
// bits no wider than the ACL allowed), and the access and last-write times, all as they
// were when the copy began. On failure the new file is removed.
Result<std::uint64_t> copy_open_file_to_new_file(int in, const std::string& to,
                                                 const CopyCheck& check = {});

// A file time as the program counts it: a time the clock cannot count in nanoseconds (before
// 1678 or after 2262) is held at the end of its range. Every file time read goes through it.
TimePoint time_from_timespec(const timespec& ts);

}  // namespace tidyloom::platform
