// One process writes a data folder at a time. Whatever loads the state and serves
// commands (the program, tidyloom-invoke, tidyloom-pagehost) owns the folder first, for
// its whole life: another owner's saves and logbook rewrites, made from what it read
// earlier, would otherwise undo this one's.
#pragma once

#include <string>
#include <string_view>

#include "platform/folder_lock.hpp"
#include "platform/result.hpp"

namespace tidyloom {

// The lock file in the data folder.
inline constexpr std::string_view kDataFolderLockName = "tidyloom.lock";

// Makes this process the owner of the data folder (an empty path is the current folder),
// for as long as the returned lock lives; call it before load_state, which writes there.
// Fails, with a sentence in the user's language naming the folder, when another process
// owns it. A folder where no lock file can be made is one where our state cannot be
// written either: the lock then holds nothing and the caller goes on, as it would with an
// unwritable config.json.
Result<platform::FolderLock> own_data_folder(const std::string& data_folder);

}  // namespace tidyloom
