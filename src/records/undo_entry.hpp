// One logbook line: one action of the filing engine on one file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tidyloom {

namespace platform {
struct FileInfo;
}

// A file as something another file later put at the same place does not share: its inode
// number, and its birth time where the file system keeps one. Not its device number, which
// a drive may be given anew at each mount.
struct FileIdentity {
    std::uint64_t inode = 0;
    std::optional<std::int64_t> born_ns;  // nanoseconds since 1970
    bool operator==(const FileIdentity&) const = default;
};

// The identity of the file `info` describes.
FileIdentity identity_of(const platform::FileInfo& info);
// Whether `info` describes the file `identity` was taken of: the same inode number, and the
// same birth time where both have one. Neither alone tells: a file system gives a deleted
// file's number to the next new one, and files made within one tick of its clock share a
// birth time. (On a drive that numbers its files anew at each mount, a file is no longer
// known after the drive was mounted again: it is refused and left alone, never taken for
// another.)
bool is_same_file(const FileIdentity& identity, const platform::FileInfo& info);

struct UndoEntry {
    std::string id;
    std::int64_t ts = 0;
    std::string rule;
    std::string kind;
    std::string from;
    std::string to;
    bool undone = false;
    bool redone = false;
    bool purged = false;
    std::string run;
    std::string why;
    // Lines of older versions have none of these. The recipe's id.
    std::string rule_id{};
    // The file as the entry's last move left it: at `to`, or at `from` once undone.
    std::optional<FileIdentity> file{};
    // The folders at which the drives holding the folders of `from` and `to` were mounted
    // ("/" for the root file system): a folder is made again only on its own drive.
    std::string from_drive{};
    std::string to_drive{};

    bool operator==(const UndoEntry&) const = default;
};

// Outcome words of `kind`.
namespace outcome {
inline constexpr const char* moved = "moved";
inline constexpr const char* renamed = "renamed";
inline constexpr const char* staged = "staged";
inline constexpr const char* would_move = "would_move";
inline constexpr const char* would_rename = "would_rename";
inline constexpr const char* would_stage = "would_stage";
}  // namespace outcome

}  // namespace tidyloom
