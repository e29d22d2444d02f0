#include "engine/mover.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <functional>

#include "engine/matching.hpp"
#include "engine/unicode.hpp"
#include "platform/facts.hpp"
#include "platform/fs.hpp"
#include "platform/held_source.hpp"

namespace tidyloom {

namespace {

// A file that appears at the chosen name while we move is stepped around this many times.
constexpr int kMaxMoveAttempts = 8;

// A failed step, with the errno that caused it (0 for our own failures).
struct Failure {
    MoveError error;
    int os_code = 0;
};

Failure failure_from(const Error& error) {
    return {MoveError{classify_move_error(error), error.text}, error.os_code};
}

// A failure concerning the move to `target`: permission denied is the destination's fault
// when its folder refuses us, else the source's.
Failure failure_towards(const Error& error, const std::string& target) {
    Failure failure = failure_from(error);
    if ((error.os_code == EACCES || error.os_code == EPERM) &&
        !platform::can_write_folder(platform::parent_path(target))) {
        failure.error.reason = SkipReason::destination_unwritable;
    }
    return failure;
}

// A copy that could not be finished: the drive is full, or it would be.
Failure copy_failure(const Error& error, const std::string& target) {
    if (error.os_code == ENOSPC || error.os_code == EDQUOT) {
        return Failure{MoveError{SkipReason::copy_failed, error.text}, error.os_code};
    }
    return failure_towards(error, target);
}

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

// The source renamed aside is not the file copied, or it changed: it goes back under its
// name, or beside it when a file took the name meanwhile. Nothing is removed.
void put_back(const std::string& aside, const std::string& source) {
    const Status back = platform::rename_no_replace(aside, source);
    if (back || back.error().os_code != EEXIST) return;
    const std::string folder = platform::parent_path(source);
    for (int attempt = 0; attempt < kMaxMoveAttempts; ++attempt) {
        const auto free = free_destination_name(folder, platform::file_name(source));
        if (!free) return;
        const Status kept = platform::rename_no_replace(aside, platform::join_path(folder, *free));
        if (kept || kept.error().os_code != EEXIST) return;
    }
}

// Removes the source once the copy is in place: renamed aside first, so that the file
// removed is the one checked there. A file saved under the name meanwhile (a newer
// version) is left alone, and so is the original beside it: the copy is what goes then.
Status remove_copied_source(const platform::HeldSource& held, const std::string& source,
                            const MoveOptions& options) {
    if (Status same = held.unchanged(); !same) return same;
    if (Status quiet = not_seen_written(held, source, options); !quiet) return quiet;
    const Result<std::string> aside = platform::rename_aside(source);
    if (!aside) return aside.error();
    platform::reach(options.checkpoint, "mover.aside");
    Status still = held.is_at(*aside);
    if (still) still = held.unchanged_but_renamed();
    if (still) still = not_seen_written(held, *aside, options);
    if (still && platform::path_exists(source)) still = platform::HeldSource::changed_error();
    if (still) still = platform::remove_file(*aside);
    if (!still) put_back(*aside, source);
    return still;
}

// Copy, then remove: the move between file systems. The part file never outlives a
// failure, and the source is removed only once its whole, unchanged copy is in place and
// on disk.
std::optional<Failure> copy_then_remove(const std::string& source, const std::string& target,
                                        const MoveOptions& options) {
    const std::string folder = platform::parent_path(target);
    if (folder.empty()) {
        return Failure{MoveError{SkipReason::copy_failed, std::string(kNoDestinationFolderDetail)}};
    }
    Result<platform::HeldSource> held =
        platform::HeldSource::open(source, options.seen, options.lease_call);
    if (!held) return failure_from(held.error());
    if (held->lease() == platform::HeldSource::Lease::refused) {
        return Failure{MoveError{SkipReason::move_failed, std::string(kOtherUsersFileDetail)}};
    }
    if (Status quiet = not_seen_written(*held, source, options); !quiet) {
        return failure_from(quiet.error());
    }

    const std::string part =
        platform::join_path(folder, part_file_name(platform::file_name(target)));
    (void)platform::remove_file(part);  // a leftover of an interrupted move

    // The copy removes its own new file when it fails; whatever else sits at `part` is
    // not ours and stays.
    std::function<void()> after_chunk;
    if (options.checkpoint != nullptr) {
        after_chunk = [&options] { platform::reach(options.checkpoint, "mover.copying"); };
    }
    const Result<std::uint64_t> copied = held->copy_to_new_file(part, after_chunk);
    if (!copied) return copy_failure(copied.error(), target);
    platform::reach(options.checkpoint, "mover.copied");

    const std::uint64_t source_size = held->info().size;
    if (const Status same = held->unchanged(); !same) {
        (void)platform::remove_file(part);
        return failure_from(same.error());
    }
    if (*copied != source_size) {
        (void)platform::remove_file(part);
        return Failure{MoveError{
            SkipReason::copy_failed,
            "copied " + std::to_string(*copied) + " bytes of " + std::to_string(source_size)}};
    }

    const Status placed = platform::rename_no_replace(part, target);
    if (!placed) {
        (void)platform::remove_file(part);
        return failure_towards(placed.error(), target);
    }
    platform::reach(options.checkpoint, "mover.placed");
    // The copy's name must be on disk before the original's goes: a crash in between then
    // leaves two files, never none.
    Status removed = platform::flush_folder(folder);
    platform::reach(options.checkpoint, "mover.flushed");
    if (removed) removed = remove_copied_source(*held, source, options);
    if (!removed) {
        // Keep the file in one place only: where it was.
        (void)platform::remove_file(target);
        return failure_from(removed.error());
    }
    platform::reach(options.checkpoint, "mover.removed");
    return std::nullopt;
}

std::optional<Failure> move_exact(const std::string& source, const std::string& target,
                                  const MoveOptions& options) {
    const Status renamed = platform::rename_no_replace(source, target);
    if (renamed) return std::nullopt;
    if (renamed.error().os_code != EXDEV) return failure_towards(renamed.error(), target);
    if (options.copy_starting != nullptr && *options.copy_starting) (*options.copy_starting)();
    return copy_then_remove(source, target, options);
}

MoveError own_error(SkipReason reason, std::string_view detail) {
    return MoveError{reason, std::string(detail)};
}

}  // namespace

std::string part_file_name(std::string_view target_name) {
    constexpr std::string_view kSuffix = ".tidyloom-part";
    const std::string_view name = is_valid_utf8(target_name) ? target_name : "file";
    const std::size_t limit = platform::platform_facts().max_name_bytes;
    std::string part = ".";
    if (1 + name.size() + kSuffix.size() <= limit) {
        part += name;
    } else {
        // FNV-1a over the whole name: names alike in their first bytes part differently.
        std::uint64_t hash = 14695981039346656037ull;
        for (const char c : name) {
            hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        }
        char tail[18];
        std::snprintf(tail, sizeof tail, "~%016llx", static_cast<unsigned long long>(hash));
        std::size_t keep = limit - 1 - (sizeof tail - 1) - kSuffix.size();
        // Cut before a continuation byte never: back up to the start of a character.
        while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
        part += name.substr(0, keep);
        part += tail;
    }
    part += kSuffix;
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
    if (const auto failure = move_exact(source, target, options)) return failure->error;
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
    // saves looking the name up for every file. Only a taken name leads to the search.
    const std::string plain_target = platform::join_path(folder, name);
    if (path_too_long(plain_target))
        return MoveError{SkipReason::path_too_long, to_valid_utf8(plain_target)};
    auto plain_failure = move_exact(source, plain_target, options);
    if (plain_failure && plain_failure->os_code == ENOENT && options.folder_seen) {
        // The folder may have gone since it was seen: make it again and try once more (a
        // source that has gone fails the same way again).
        if (const Result<void, MoveError> ensured = ensure_destination_folder(folder); !ensured) {
            return ensured.error();
        }
        plain_failure = move_exact(source, plain_target, options);
    }
    if (!plain_failure) return plain_target;
    if (plain_failure->os_code != EEXIST) return plain_failure->error;
    MoveError last = plain_failure->error;
    for (int attempt = 0; attempt < kMaxMoveAttempts; ++attempt) {
        const auto free = free_destination_name(folder, name);
        if (!free) return own_error(SkipReason::move_failed, kNoFreeNameDetail);
        std::string target = platform::join_path(folder, *free);
        if (path_too_long(target))
            return MoveError{SkipReason::path_too_long, to_valid_utf8(target)};
        const auto failure = move_exact(source, target, options);
        if (!failure) return target;
        // A file took the name after we chose it: choose again, never replace it.
        if (failure->os_code != EEXIST) return failure->error;
        last = failure->error;
    }
    return last;
}

}  // namespace tidyloom
