#include "engine/mover.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <functional>

#include "engine/cross_drive_move.hpp"
#include "engine/matching.hpp"
#include "engine/unicode.hpp"
#include "platform/facts.hpp"
#include "platform/fs.hpp"
#include "platform/held_source.hpp"

namespace tidyloom {

// A copy whose source is held without a lease: no process on this machine may hold the
// file open for writing, as /proc shows it, and no watch may have seen a program write it
// and keep it open (see platform/open_writers.hpp). Checked before the copy, so that such a
// file costs none, and again before the source goes.
Status not_seen_written(const platform::HeldSource& held, const std::string& path,
                        const MoveOptions& options) {
    if (held.lease() != platform::HeldSource::Lease::none_here) return Status::success();
    if (options.writes_seen != nullptr && options.writes_seen->seen_open_for_writing(path)) {
        return platform::HeldSource::busy_error();
    }
    const platform::FileInfo& file = held.info();
    const bool open = options.open_writers != nullptr
                          ? options.open_writers->open_for_writing(path, file.device, file.inode)
                          : platform::open_for_writing_now(file.device, file.inode);
    if (open) return platform::HeldSource::busy_error();
    return Status::success();
}

namespace {

// Moves `source` to `target`, which is `name` in `folder`: a rename on one file system,
// else the move across drives (exact: to that name only; else to the next free one).
// Gives the target reached.
Result<std::string, MoveFailure> move_to(const std::string& source, const std::string& target,
                                         std::string_view folder, std::string_view name,
                                         bool exact, const MoveOptions& options) {
    const Status renamed = platform::rename_no_replace(source, target);
    if (renamed) return target;
    if (renamed.error().os_code != EXDEV) return failure_towards(renamed.error(), target);
    if (options.copy_starting != nullptr && *options.copy_starting) (*options.copy_starting)();
    return move_across_drives(source, DriveTarget{std::string(folder), std::string(name), exact},
                              options);
}

MoveError own_error(SkipReason reason, std::string_view detail) {
    return MoveError{reason, std::string(detail)};
}

}  // namespace

namespace {

std::string part_suffix(std::string_view tag) { return "." + std::string(tag) + ".tidyloom-part"; }

}  // namespace

bool is_part_file_name(std::string_view name, std::string_view tag) {
    const std::string suffix = part_suffix(tag);
    return name.size() > 1 + suffix.size() && name.starts_with('.') && name.ends_with(suffix);
}

std::string part_file_name(std::string_view target_name, std::string_view tag) {
    const std::string suffix = part_suffix(tag);
    const std::string_view name = is_valid_utf8(target_name) ? target_name : "file";
    const std::size_t limit = platform::platform_facts().max_name_bytes;
    std::string part = ".";
    if (1 + name.size() + suffix.size() <= limit) {
        part += name;
    } else {
        // FNV-1a over the whole name: names alike in their first bytes part differently.
        std::uint64_t hash = 14695981039346656037ull;
        for (const char c : name) {
            hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        }
        char tail[18];
        std::snprintf(tail, sizeof tail, "~%016llx", static_cast<unsigned long long>(hash));
        std::size_t keep = limit - 1 - (sizeof tail - 1) - suffix.size();
        // Cut before a continuation byte never: back up to the start of a character.
        while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
        part += name.substr(0, keep);
        part += tail;
    }
    part += suffix;
    return part;
}

bool is_online_only(const platform::FileInfo& info) {
    return info.kind == platform::EntryKind::regular && info.size > 0 && info.blocks == 0;
}

std::optional<std::string> free_destination_name(std::string_view folder, std::string_view name) {
    if (!platform::path_exists(platform::join_path(folder, name))) return std::string(name);
    const NameParts parts = split_file_name(name);
    for (int n = 1; n <= kMaxNumberedNames; ++n) {
        std::string candidate(parts.stem);
        candidate += " (" + std::to_string(n) + ")";
        if (parts.extension) {
            candidate += '.';
            candidate += *parts.extension;
        }
        if (!platform::path_exists(platform::join_path(folder, candidate))) return candidate;
    }
    return std::nullopt;
}

Result<std::string, MoveError> planned_target(std::string_view folder, std::string_view name,
                                              bool folder_exists) {
    if (!is_plain_file_name(name)) return own_error(SkipReason::move_failed, kNotPlainNameDetail);
    if (!folder_exists) return platform::join_path(folder, name);
    const auto free = free_destination_name(folder, name);
    if (!free) return own_error(SkipReason::move_failed, kNoFreeNameDetail);
    return platform::join_path(folder, *free);
}

Result<void, MoveError> ensure_destination_folder(std::string_view folder) {
    // Usually the folder is there already: one stat instead of a failing mkdir per file.
    if (platform::is_folder(std::string(folder))) return {};
    const Status made = platform::create_folders(std::string(folder));
    if (made) return {};
    const SkipReason reason = classify_move_error(made.error()) == SkipReason::path_too_long
                                  ? SkipReason::path_too_long
                                  : SkipReason::destination_unwritable;
    return MoveError{reason, made.error().text};
}

bool path_too_long(std::string_view path) {
    const platform::PlatformFacts& facts = platform::platform_facts();
    if (path.size() > facts.max_path_bytes) return true;
    const std::vector<std::string> names = platform::path_components(path);
    return std::any_of(names.begin(), names.end(), [&](const std::string& name) {
        return name.size() > facts.max_name_bytes;
    });
}

SkipReason classify_move_error(const Error& error) {
    switch (error.os_code) {
        case EBUSY:
        case ETXTBSY:
        case EAGAIN:
            return SkipReason::source_locked;
        case ENAMETOOLONG:
            return SkipReason::path_too_long;
        default:
            return SkipReason::move_failed;
    }
}

Result<void, MoveError> move_file(const std::string& source, const std::string& target,
                                  const MoveOptions& options) {
    const auto moved = move_to(source, target, platform::parent_path(target),
                               platform::file_name(target), true, options);
    if (!moved) return moved.error().error;
    return {};
}

Result<std::string, MoveError> move_into_folder(const std::string& source,
                                                std::string_view folder, std::string_view name,
                                                const MoveOptions& options) {
    if (!is_plain_file_name(name)) return own_error(SkipReason::move_failed, kNotPlainNameDetail);
    if (!options.folder_seen) {
        if (const Result<void, MoveError> ensured = ensure_destination_folder(folder); !ensured) {
            return ensured.error();
        }
    }
    // The plain name first: the no-replace rename itself tells whether it is free, which
    // saves looking the name up for every file. Only a taken name leads to the search; a
    // move across drives searches before it copies.
    const std::string plain_target = platform::join_path(folder, name);
    if (path_too_long(plain_target))
        return MoveError{SkipReason::path_too_long, to_valid_utf8(plain_target)};
    auto moved = move_to(source, plain_target, folder, name, false, options);
    if (!moved && moved.error().os_code == ENOENT && options.folder_seen) {
        // The folder may have gone since it was seen: make it again and try once more (a
        // source that has gone fails the same way again).
        if (const Result<void, MoveError> ensured = ensure_destination_folder(folder); !ensured) {
            return ensured.error();
        }
        moved = move_to(source, plain_target, folder, name, false, options);
    }
    if (moved) return std::move(moved).value();
    if (moved.error().os_code != EEXIST) return moved.error().error;
    // Taken: the next free name, looked up again whenever a file takes it first.
    using Moved = Result<std::string, MoveFailure>;
    Moved placed = at_free_name(
        folder, name,
        [&](const std::string& free) -> Moved {
            std::string target = platform::join_path(folder, free);
            if (path_too_long(target)) {
                return MoveFailure{MoveError{SkipReason::path_too_long, to_valid_utf8(target)}};
            }
            return move_to(source, target, folder, free, true, options);
        },
        []() -> Moved { return MoveFailure{own_error(SkipReason::move_failed, kNoFreeNameDetail)}; });
    if (!placed) return placed.error().error;
    return std::move(placed).value();
}

}  // namespace tidyloom
