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

// The lock file in the data folder, where its file system cannot lock the folder itself.
inline constexpr std::string_view kDataFolderLockName = "tidyloom.lock";

// Makes this process the owner of the data folder (an empty path is the current folder),
// for as long as the returned lock lives; call it before load_state, which writes there.
// Fails, with a sentence in the user's language, when another process owns it (naming the
// folder) or when it cannot be locked at all (naming what could not be made, opened or
// locked, with the system's reason): the caller never runs without the lock. A folder this
// process may read but not write is still locked, and runs as with an unwritable
// config.json.
Result<platform::FolderLock> own_data_folder(const std::string& data_folder);

// The language the program speaks for this data folder before its state is loaded (its
// refusals, and the start's own sentences): the choice stored in its config.json, else the
// system's.
std::string data_folder_language(const std::string& data_folder);

}  // namespace tidyloom
