// The file operations the program needs, with the operating system's errors as values.
// Paths are byte strings (UTF-8 where they are text); platform/path.hpp, included here for
// the callers, works on their text. Nothing here ever replaces a user's file, except
// write_file_atomic: for the program's own files, and for an export saved over a file the
// user chose in the save dialog, which asked first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.hpp"
#include "platform/path.hpp"
#include "platform/result.hpp"

namespace tidyloom::platform {

// "strerror text (os error N)".
std::string os_error_text(int code);
// An Error carrying errno `code` and its text.
Error os_error(int code);

enum class EntryKind { regular, folder, link, other };

struct FileInfo {
    EntryKind kind = EntryKind::other;
    std::uint64_t size = 0;
    std::uint64_t blocks = 0;  // 512-byte blocks on disk
    TimePoint last_write{};
    // The last change of the file's data or metadata; a rename changes it too.
    TimePoint last_change{};
    // When the file was made, where the file system keeps it. The inode number of a deleted
    // file may be given to a new one at once (ext4); its birth time tells them apart.
    std::optional<TimePoint> born;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

struct DirEntry {
    std::string name;  // raw bytes of the name
    FileInfo info;     // from statx(AT_SYMLINK_NOFOLLOW)
};

// The direct entries of a folder, in the order the system lists them ("." and ".."
// left out). An entry whose metadata cannot be read is left out.
Result<std::vector<DirEntry>> list_folder(const std::string& folder);

// Metadata of a path; `follow_links` chooses stat or lstat.
Result<FileInfo> file_info(const std::string& path, bool follow_links);
// Something is at the path (lstat succeeds: a dangling link counts).
bool path_exists(const std::string& path);
// The path is an existing folder (links followed).
bool is_folder(const std::string& path);
// The path is a folder (links followed) at the top of a mounted file system.
bool is_mount_root(const std::string& folder);

// Renames without ever replacing: fails with EEXIST when the target exists, EXDEV across
// file systems. renameat2(RENAME_NOREPLACE), falling back to link + unlink.
Status rename_no_replace(const std::string& from, const std::string& to);

// Creates a folder and its missing parents; an existing folder (and "", the current
// folder) is success. Something else in the way fails with its errno (EEXIST, ENOTDIR).
Status create_folders(const std::string& folder);

// Creates one folder with permission bits `mode` (less the umask). Anything already at
// the path fails with EEXIST.
Status create_folder(const std::string& folder, unsigned mode);

// Removes a file (not a folder).
Status remove_file(const std::string& path);
// Removes an empty folder.
Status remove_empty_folder(const std::string& path);
// Creates a new folder "<prefix>XXXXXX" (random letters) that only this user may enter,
// and returns its path.
Result<std::string> create_private_temp_folder(const std::string& prefix);

// Copies `from` into a new file `to`, opened O_CREAT|O_EXCL|O_NOFOLLOW, and flushes it to
// disk. Holes stay holes; the copy keeps the owner where allowed, the extended attributes,
// the ACL or permission bits (never wider than the source's) and the access and last-write
// times; one that cannot fit in the free space is refused before it starts (ENOSPC).
// Returns the file's length. Only a regular file is copied (a folder gives EISDIR, a FIFO
// or device EINVAL, without blocking). On failure the new file is removed.
Result<std::uint64_t> copy_to_new_file(const std::string& from, const std::string& to);

// `length` random letters and digits (at most 32), for a name of the program's own.
std::string random_suffix(std::size_t length);

// Sets a file's last-write time (the access time is left alone).
Status set_last_write_time(const std::string& path, TimePoint t);

// Reads a whole file. More than `max_bytes` bytes is an error (EFBIG), found without
// reading more than max_bytes + 1 bytes. Never blocks on a FIFO.
Result<std::string> read_file(const std::string& path, std::uint64_t max_bytes = UINT64_MAX);

// Writes a file whole or not at all (our own state, an export): a temporary file
// ".<name>.tmp-XXXXXX" in the same folder, flushed, then renamed over `path`; a replaced
// file keeps its permission bits. The parent folder must exist. On failure `path` is as
// it was and no temporary file remains. With ToDisk::no the file and the rename are left
// to the system to write out: whole or nothing for every reader and across the writer's
// own end (a kill), but not across a power cut; for state that only has to outlive the
// program (the intent record of a move under way).
enum class ToDisk { yes, no };
Status write_file_atomic(const std::string& path, std::string_view bytes,
                         ToDisk to_disk = ToDisk::yes);

// Whether a link at the path is followed.
enum class Links { refuse, follow };

// Like read_file, but anything but a regular file (a FIFO, a device, a folder) is refused
// with not_regular_file_error, without blocking; so is a link at the path, unless `links`
// says to follow it.
Result<std::string> read_regular_file(const std::string& path,
                                      std::uint64_t max_bytes = UINT64_MAX,
                                      Links links = Links::refuse);

// The error for a path that holds something other than a regular file.
Error not_regular_file_error(const std::string& path);

// Appends bytes to a regular file, as they stand (no copy), creating it when missing; when
// the file does not end with a line feed, one is written first. A link at the path is not followed
// and anything but a regular file is refused without blocking (not_regular_file_error).
// Whole or nothing: after a failed write the file is cut back to its former length.
Status append_file(const std::string& path, std::string_view bytes);

// Sets room aside for `bytes` more bytes at the end of the regular file at `path`,
// creating it when missing (a link is not followed, anything but a regular file refused as
// append_file does): the blocks are allocated beyond its end and its size stays
// (fallocate with FALLOC_FL_KEEP_SIZE), so appends into that room ask the drive for none.
// ENOSPC or EDQUOT when the room cannot be had; EOPNOTSUPP where the file system sets no
// room aside.
Status reserve_room_at_end(const std::string& path, std::uint64_t bytes);
// Gives back the room set aside beyond the end of the regular file at `path`.
Status release_room_at_end(const std::string& path);

// Flushes a regular file's data to disk (links not followed, never blocks).
Status flush_file(const std::string& path);
// Flushes a folder, making the names created or removed in it durable.
Status flush_folder(const std::string& folder);

// Whether this process may create and remove names in the folder.
bool can_write_folder(const std::string& folder);

// Removes the file at `relative` below `folder` without following any link on the way
// (a link as the last component is removed itself) and without leaving the folder: a
// link or ".." that would lead elsewhere fails (ELOOP, EXDEV). A folder is not removed.
Status remove_file_beneath(const std::string& folder, std::string_view relative);

}  // namespace tidyloom::platform
