// The file mover: free names in a destination, the path-length rule, and moving a file
// without ever replacing one: a rename on one file system, the move across drives of
// cross_drive_move.hpp between two. A failure comes back as a MoveError and leaves the file
// where it was, but for a move across drives whose source's drive refuses every change at
// its last step (see move_across_drives).
#pragma once

#include <atomic>
#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/checkpoint.hpp"
#include "platform/fs.hpp"
#include "platform/held_source.hpp"
#include "platform/open_writers.hpp"
#include "platform/result.hpp"
#include "platform/write_watch.hpp"
#include "records/replies.hpp"
#include "records/undo_entry.hpp"

namespace tidyloom {

// Why moving one file failed: the reason, and the system's error text or one of ours.
struct MoveError {
    SkipReason reason = SkipReason::move_failed;
    std::string detail;
    // The move kept two files, the copy at the target and the original under a hidden
    // name: `detail` is the sentence that says where each is, which the user must read.
    bool both_kept = false;
    bool operator==(const MoveError&) const = default;
};

// The words of a move's failure: the system's text or one of ours.
inline const std::string& error_text_of(const MoveError& error) { return error.detail; }

// Our own details, for failures the system does not name.
inline constexpr std::string_view kNoFreeNameDetail = "no free name left in the destination folder";
// A rename result (or a name handed to the mover) that is not one plain file name; the
// scan reports such a rename with reason move_failed and this detail.
inline constexpr std::string_view kNotPlainNameDetail = "the new name is not a plain file name";
inline constexpr std::string_view kNoDestinationFolderDetail = "no destination folder";
// Another user's file is not moved to another drive: only a file's owner may hold the lease
// that tells whether a program is still writing it. Its record has a sentence of its own
// (see skip_record_from_error).
inline constexpr std::string_view kOtherUsersFileDetail =
    "the file belongs to another user, so no program writing it can be seen";

// At most this many numbered names ("report (1).pdf" .. "report (999).pdf") are tried.
inline constexpr int kMaxNumberedNames = 999;

// A file that appears at the chosen name while we move is stepped around this many times.
inline constexpr int kMaxMoveAttempts = 8;

// A file stored online only: a regular file with a size but no blocks on disk. Moving it
// would download it first, so passes leave it alone (cloud_only).
bool is_online_only(const platform::FileInfo& info);

// A name under which nothing exists in `folder` (a dangling link counts as something):
// the name itself, else "stem (n).ext" for n = 1..999; nothing when all are taken.
std::optional<std::string> free_destination_name(std::string_view folder, std::string_view name);

// Calls `attempt` with the free name for `name` in `folder`, looked up again each time the
// attempt finds it taken (fails with EEXIST: a file came between the look-up and the
// attempt), at most kMaxMoveAttempts times. Gives the last attempt's result, or
// `none_free()` when no free name is left. Nothing is ever replaced: the attempt itself
// must refuse a taken name.
template <typename Attempt, typename NoneFree>
auto at_free_name(std::string_view folder, std::string_view name, Attempt&& attempt,
                  NoneFree&& none_free) -> decltype(attempt(std::string())) {
    for (int tried = 1;; ++tried) {
        const std::optional<std::string> free = free_destination_name(folder, name);
        if (!free) return none_free();
        auto result = attempt(*free);
        if (result || result.error().os_code != EEXIST || tried >= kMaxMoveAttempts) return result;
    }
}

// The folder joined with the free name: a dry run's target and a rename's target. Fails
// when the name is not a plain file name or no free name is left. A folder the caller
// found missing (`folder_exists` false) holds nothing: the name itself is free.
Result<std::string, MoveError> planned_target(std::string_view folder, std::string_view name,
                                              bool folder_exists = true);

// Creates the folder with its parents (an existing folder is fine). Fails with
// path_too_long or destination_unwritable and the system's text.
Result<void, MoveError> ensure_destination_folder(std::string_view folder);

// True when a name in the path is longer than the system allows (255 bytes here) or the
// whole path is (4095 bytes here).
bool path_too_long(std::string_view path);

// The reason for a failed move: a file in use (EBUSY, ETXTBSY, and EAGAIN for a file open
// for writing elsewhere) is source_locked; ENAMETOOLONG path_too_long; anything else,
// permission denied included, and an error without a system code, move_failed.
SkipReason classify_move_error(const Error& error);

// What the caller knows of a move besides the paths.
struct MoveOptions {
    // The source as a listing saw it: a copy between file systems refuses another file
    // found at the path (its device and inode differ). Null: whatever regular file is there.
    const platform::FileInfo* seen = nullptr;
    // The caller saw the destination folder during this pass: move_into_folder does not
    // look for it again, and makes it anew (then tries once more) only when the move fails
    // because it has gone.
    bool folder_seen = false;
    // Tests stop here: "mover.copying" (after each chunk of a copy between file systems),
    // "mover.copied" (the copy is written, not yet checked),
    // "mover.placed" (the copy has its name), "mover.flushed" (its folder is on disk),
    // "mover.aside" (the source has its private name, not yet checked),
    // "mover.removed" (the source is gone; its intent record not yet).
    const platform::Checkpoint* checkpoint = nullptr;
    // Called when a copy to another file system is about to start (the rename could not
    // do it): the caller lets go of what it holds for the start of a move, and writes what
    // it must before the long wait. Null: nothing is called.
    const std::function<void()>* copy_starting = nullptr;
    // Files the watcher saw written and not closed: where the source's file system grants
    // no lease, a copy to another file system leaves such a file alone. Null: none known.
    platform::WriteWatch* writes_seen = nullptr;
    // Where the source's file system grants no lease, which files processes hold open for
    // writing, shared by the moves of one pass. Null: each check reads /proc afresh.
    platform::OpenWriters* open_writers = nullptr;
    // Tests of file systems without leases make the lease call answer as theirs does.
    platform::HeldSource::LeaseCall lease_call = platform::HeldSource::LeaseCall::ask;
    // The folder of intent records (the data folder's "moves"): a move across drives keeps
    // one there from before its copy to its end, from which recover_interrupted_moves
    // finishes or rolls back a move cut short. Empty: no record is kept.
    std::string_view intents_folder = {};
    // Set when the program ends: a copy under way stops after its chunk, its part file goes
    // and the original stays where it was (copy_failed). Null: never.
    const std::atomic<bool>* ending = nullptr;
    // The logbook line the caller writes once the move is done, given its target. A move
    // across drives keeps it in its intent record: one cut short after its copy was whole
    // and its original aside is finished and logged with this line. Null (undo, redo): the
    // caller's own record says where the file is, and a move cut short is rolled back.
    const std::function<UndoEntry(const std::string& target)>* entry_for = nullptr;
    // With entry_for: a move across drives that ends done leaves its intent record and
    // names it here, for the caller to remove (retire_move_record) once the line is in the
    // logbook; a kill before that leaves recovery to write the line. Null: the record goes
    // with the move's end.
    std::string* record_kept = nullptr;
    // Undo and redo: their entry as the move leaves it, flags turned. A move across drives
    // keeps it in its intent record (with record_kept, until the logbook has it): one cut
    // short once the original is gone is finished by writing it (finish_interrupted_flip).
    const UndoEntry* flipped = nullptr;
};

// The name of the copy while it is written, beside the target: ".<name>.<tag>.tidyloom-part"
// (".file.<tag>.tidyloom-part" for a name that is not valid UTF-8), where `tag` is the
// move's own random part. Where that would pass the 255 bytes a name may hold, the name is
// cut at a character boundary and followed by "~" and a hash of the whole name, so that it
// stays this name's own.
std::string part_file_name(std::string_view target_name, std::string_view tag);
// Whether `name` has the form part_file_name gives with `tag`.
bool is_part_file_name(std::string_view name, std::string_view tag);

// Moves `source` to exactly `target` and never replaces anything there: an occupied target
// fails (move_failed). Between file systems it is the move across drives (see
// move_across_drives): a file open for writing elsewhere is left alone (source_locked), and
// so is another user's file (move_failed, kOtherUsersFileDetail), and, where the file
// system has no leases, a file that a process on this machine holds open for writing or
// that options.writes_seen saw written and not closed, before any copy (source_locked); a
// copy that cannot fit is refused before it starts (copy_failed); a source that changed
// during the copy stays and its copy goes (source_locked). Permission denied is destination_unwritable when the
// target's folder refuses us, else move_failed.
Result<void, MoveError> move_file(const std::string& source, const std::string& target,
                                  const MoveOptions& options = {});

// Moves `source` into `folder` under `name`, or under the next free numbered name when that
// is taken (also when a file appears there meanwhile). Creates the folder first (see
// MoveOptions::folder_seen). Between file systems the free name is chosen before the copy,
// so the file is copied once. Gives the target path.
Result<std::string, MoveError> move_into_folder(const std::string& source,
                                                std::string_view folder, std::string_view name,
                                                const MoveOptions& options = {});

}  // namespace tidyloom
