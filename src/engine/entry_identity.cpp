/*
 * Finds the mounted drive a folder belongs to by climbing its path one parent at a time, and uses
 * the same climb to tell whether a drive noted earlier is still there. missing_drive_of asks
 * lands_on_drive as soon as the climb meets a noted folder, and note_file_left stores the drives
 * in a logbook entry. The loops stop when a parent is empty or equals its child, or they would not
 * end at the root.
 */
#include "engine/entry_identity.hpp"

#include <utility>

#include "platform/path.hpp"

namespace tidyloom {

namespace {

bool at_or_inside(const std::string& folder, const std::string& path) {
    return platform::same_path(folder, path) || platform::lies_inside(folder, path);
}

}  // namespace

std::string drive_folder_of(const std::string& folder) {
    if (folder.empty() || folder.front() != '/') return {};
    std::string at = folder;
    while (!platform::is_mount_root(at)) {
        std::string up = platform::parent_path(at);
        if (up.empty() || platform::same_path(up, at)) return "/";
        at = std::move(up);
    }
    return platform::path_from_components(platform::path_components(at));
}

const std::string& DriveFolders::of(const std::string& folder) {
    // A folder not seen before gets an empty slot that is filled at once; an empty answer is kept
    // as well. References into an unordered_map survive later insertions, so a caller may hold the
    // result across calls.
    const auto [slot, fresh] = known_.try_emplace(folder);
    if (fresh) slot->second = drive_folder_of(folder);
    return slot->second;
}

bool lands_on_drive(const std::string& folder, const std::string& drive) {
    if (drive.empty() || !at_or_inside(drive, folder)) return true;
    std::string existing = folder;
    while (!platform::is_folder(existing)) {
        std::string up = platform::parent_path(existing);
        if (up.empty() || platform::same_path(up, existing)) return false;
        existing = std::move(up);
    }
    // A nearest folder above the drive's folder: that folder is gone, with its drive.
    if (!at_or_inside(drive, existing)) return false;
    // "/" is taken as mounted without asking. Any other drive folder must be a mount root now, or
    // its empty mount point would pass for the drive.
    if (!platform::same_path(drive, "/") && !platform::is_mount_root(drive)) return false;
    // Nor is another drive mounted on the way down (by mount, not by device number: a
    // btrfs subvolume has a device number of its own).
    for (std::string at = existing; !platform::same_path(at, drive);) {
        if (platform::is_mount_root(at)) return false;
        std::string up = platform::parent_path(at);
        if (up.empty() || platform::same_path(up, at)) break;
        at = std::move(up);
    }
    return true;
}

std::optional<std::string> missing_drive_of(const std::string& folder,
                                            const std::unordered_set<std::string>& drives) {
    if (drives.empty() || folder.empty() || folder.front() != '/') return std::nullopt;
    // Spelled anew from its components, as drive_folder_of spells its result, because the set is
    // searched by exact text.
    for (std::string at = platform::path_from_components(platform::path_components(folder));;) {
        if (drives.contains(at)) {
            if (lands_on_drive(folder, at)) return std::nullopt;
            return at;
        }
        if (platform::is_mount_root(at)) return std::nullopt;
        std::string up = platform::parent_path(at);
        if (up.empty() || platform::same_path(up, at)) return std::nullopt;
        at = std::move(up);
    }
}

void note_file_left(UndoEntry& entry, const platform::FileInfo& landed, std::string from_drive,
                    std::string to_drive) {
    entry.file = identity_of(landed);
    entry.from_drive = std::move(from_drive);
    entry.to_drive = std::move(to_drive);
}

void note_file_left(UndoEntry& entry) {
    // An undone entry has its file back at `from`, so that is the place to look.
    const std::string& place = entry.undone ? entry.from : entry.to;
    const Result<platform::FileInfo> landed = platform::file_info(place, false);
    if (!landed) {
        entry.file.reset();
        return;
    }
    note_file_left(entry, *landed, drive_folder_of(platform::parent_path(entry.from)),
                   drive_folder_of(platform::parent_path(entry.to)));
}

}  // namespace tidyloom
