// What a logbook entry records of the file its action moved and of the drives it moved it
// between, and the check undo and redo make with the drives before they put a file into a
// folder (see UndoEntry::file, from_drive and to_drive).
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "platform/fs.hpp"
#include "records/undo_entry.hpp"

namespace tidyloom {

// The folder at which the drive holding `folder` is mounted: `folder` itself or the nearest
// folder above it, by its path's text, that is the top of a mounted file system; "/" at the
// latest. Empty for a path that is not a full path.
std::string drive_folder_of(const std::string& folder);

// drive_folder_of, each folder looked at once.
class DriveFolders {
public:
    const std::string& of(const std::string& folder);

private:
    std::unordered_map<std::string, std::string> known_;
};

// Whether a file put into `folder` (made with its missing parents first) lands on the drive
// that was mounted at `drive`: a drive is mounted there now, and the nearest folder on the
// way to `folder` that exists lies on it, no other drive being mounted in between. Not so
// when the drive is unplugged and its mount point is an empty folder (or gone) on another
// drive. An empty `drive`, or one that is not `folder` or a folder above it, tells
// nothing: true.
bool lands_on_drive(const std::string& folder, const std::string& drive);

// The folder of the drive a file put into `folder` (made with its missing parents first)
// belongs on, when that drive is not there. Walking up from `folder`: the first folder
// that is the top of a drive mounted now decides that nothing is missing; the first that
// `drives` names (folders at which a drive was seen mounted) decides by lands_on_drive:
// no drive mounted there now, or another one on the way, and that folder is given. None
// when the walk reaches "/" first: a folder of the drive mounted at "/" from the start.
std::optional<std::string> missing_drive_of(const std::string& folder,
                                            const std::unordered_set<std::string>& drives);

// Notes in `entry` what its last move left: the identity of `landed`, the file now at its
// place (`to`, or `from` once undone), and the drives of its two folders.
void note_file_left(UndoEntry& entry, const platform::FileInfo& landed, std::string from_drive,
                    std::string to_drive);

// The same, looking the file and the drives up; when no file is at the entry's place, the
// entry knows no file. For lines built outside a scan.
void note_file_left(UndoEntry& entry);

}  // namespace tidyloom
