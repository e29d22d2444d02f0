#include "engine/undo.hpp"

#include <algorithm>
#include <mutex>
#include <utility>

#include "engine/entry_identity.hpp"
#include "engine/cross_drive_move.hpp"
#include "engine/pass_memory.hpp"
#include "engine/places.hpp"
#include "engine/skips.hpp"
#include "engine/unicode.hpp"
#include "i18n/catalogue.hpp"
#include "platform/checkpoint.hpp"
#include "platform/clock.hpp"
#include "platform/fs.hpp"
#include "state/config_store.hpp"

namespace tidyloom {

namespace {

enum class Direction { undo, redo };

// Moves the file of entry `id` one way or the other and rewrites the logbook with the
// entry's new flags; every other line stays exactly as it was. Gives the changed entry.
Result<UndoEntry> flip_entry(Logbook::Hold& logbook, std::string_view id, Direction way,
                             const MoveOptions& options) {
    Result<std::vector<LogbookLine>> read = logbook.read_lines();
    if (!read) return refusal("refuse.no_such_action");
    std::vector<LogbookLine>& lines = *read;
    const auto found = std::find_if(lines.begin(), lines.end(), [&](const LogbookLine& line) {
        return line.entry && line.entry->id == id;
    });
    if (found == lines.end()) return refusal("refuse.no_such_action");
    UndoEntry& entry = *found->entry;

    const bool undo = way == Direction::undo;
    if (undo && entry.undone) return refusal("undo.already_undone");
    if (!undo && !entry.undone) return refusal("redo.not_undone");
    if (entry.purged) return refusal(undo ? "undo.purged" : "redo.purged");

    const std::string source = undo ? entry.to : entry.from;
    const std::string target = undo ? entry.from : entry.to;
    const Result<platform::FileInfo> moving = platform::file_info(source, false);
    if (!moving) return refusal(undo ? "undo.file_gone" : "redo.file_gone");
    // The entry knows the file it left: another one at that place, however the place is
    // spelled, is not this entry's.
    if (entry.file && !is_same_file(*entry.file, *moving)) {
        return refusal(undo ? "undo.other_file" : "redo.other_file");
    }
    // A later action put another file at this entry's place, however it spelled the place:
    // that file is not this one's. Entries a failed append still holds are later than all
    // of the file's.
    if (undo) {
        const std::size_t position = static_cast<std::size_t>(found - lines.begin());
        std::vector<const UndoEntry*> known = entries_of(lines);
        for (const UndoEntry& held : logbook.unwritten()) known.push_back(&held);
        if (!PlaceOwners(std::move(known)).owns(position, entry)) return refusal("undo.file_gone");
    }
    if (platform::path_exists(target)) {
        return refusal(undo ? "undo.place_occupied" : "redo.place_occupied");
    }

    const std::string folder = platform::parent_path(target);
    // Never into the empty mount point of an unplugged drive, on another drive.
    if (!lands_on_drive(folder, undo ? entry.from_drive : entry.to_drive)) {
        return refusal(undo ? "undo.drive_gone" : "redo.drive_gone");
    }
    if (!folder.empty()) {
        if (const Result<void, MoveError> made = ensure_destination_folder(folder); !made) {
            return make_error(move_failure_text(made.error()));
        }
    }
    UndoEntry flipped = entry;
    if (undo) {
        flipped.undone = true;
    } else {
        flipped.undone = false;
        flipped.redone = true;
    }
    // Never replaces: a file that turned up at the target since the check fails the move;
    // between drives, the file copied is the one checked, and the move's record stays until
    // the logbook says where the file is.
    MoveOptions checked = options;
    checked.seen = &*moving;
    checked.flipped = &flipped;
    std::string record;
    checked.record_kept = &record;
    if (const Result<void, MoveError> moved = move_file(source, target, checked); !moved) {
        return make_error(move_failure_text(moved.error()));
    }

    entry.undone = flipped.undone;
    entry.redone = flipped.redone;
    // The entry owns the file where it now is, as it now is (a copy to another drive is
    // another inode).
    note_file_left(entry);
    found->changed = true;
    if (Status written = logbook.rewrite_lines(lines); !written) {
        // The logbook still says where the file was: put it back there. Should that fail
        // too, the record stays and recovery writes the entry once the logbook takes it.
        if (move_file(target, source, options) && !record.empty()) retire_move_record(record);
        return written.error();
    }
    if (!record.empty()) retire_move_record(record);
    return entry;
}

// flip_entry under the logbook lock, with the entries of a failed append written first so
// the rewrite keeps them.
// A move across drives cut short earlier is put right first; this one keeps an intent
// record too, and stops when the program ends.
Result<UndoEntry> flip_logged_entry(Core& core, std::string_view id, Direction way) {
    recover_interrupted_moves(core);
    Logbook::Hold logbook(core.logbook);
    (void)logbook.write_unwritten();
    return flip_entry(logbook, id, way,
                      MoveOptions{.checkpoint = &core.engine.checkpoint,
                                  .intents_folder = core.moves_dir,
                                  .ending = &core.engine.ending});
}

// A renamed file given its old name back may be renamed by its recipe again (once the
// user unpins it); one renamed again by a redo is the recipe's result once more.
void remember_rename(Core& core, const UndoEntry& entry, Direction way)
    REQUIRES(core.engine.pass_mutex) {
    if (entry.kind != outcome::renamed) return;
    const std::string& now_at = way == Direction::undo ? entry.from : entry.to;
    const Result<platform::FileInfo> info = platform::file_info(now_at, false);
    if (!info) return;
    PassMemory& memory = pass_memory_of(core);
    // Known by the name its recipe gave it.
    const PassMemory::RenamedKey key = renamed_key_of(*info, platform::file_name(entry.to));
    if (way == Direction::undo) {
        forget_renamed(memory, key, renamer_of(entry));
    } else {
        note_renamed(memory, key, renamer_of(entry));
    }
}

std::string place_text(const Core& core, const std::string& path) {
    return place_label(core.known, path).value_or(path);
}

// After a file was put back: pinned where it is now, so no pass takes it again, and the
// rating record's last undo set. After a redo: no longer pinned at its origin. Saved.
Status keep_pins(Core& core, const UndoEntry& entry, Direction way) {
    const platform::MutexLock lock(core.config_mutex);
    std::vector<std::string>& pinned = core.config.pinned;
    if (way == Direction::undo) {
        const bool already = std::any_of(pinned.begin(), pinned.end(), [&](const std::string& p) {
            return equals_ascii_nocase(p, entry.from);
        });
        if (!already) pinned.push_back(entry.from);
        core.config.rating.last_undo = platform::unix_seconds(clock_of(core).now());
        platform::reach(&core.engine.checkpoint, "undo.pinning");
    } else {
        remove_path_ignoring_case(pinned, entry.from);
    }
    return save_config_locked(core);
}

}  // namespace

Result<std::string> undo_entry(Logbook::Hold& logbook, std::string_view id,
                               const MoveOptions& options) {
    Result<UndoEntry> entry = flip_entry(logbook, id, Direction::undo, options);
    if (!entry) return entry.error();
    return std::move(entry->from);
}

Result<std::string> redo_entry(Logbook::Hold& logbook, std::string_view id,
                               const MoveOptions& options) {
    Result<UndoEntry> entry = flip_entry(logbook, id, Direction::redo, options);
    if (!entry) return entry.error();
    return std::move(entry->to);
}

Result<std::string> undo_action(Core& core, std::string_view id) {
    // No pass runs from the move back until the pin is saved, so none meets the file back
    // in place but unpinned; the end of the program, which takes the pass lock first,
    // never leaves it back in place with no pin on disk. The configuration lock is held
    // only for the pin, not across the move.
    const platform::MutexLock pass_lock(core.engine.pass_mutex);
    Result<UndoEntry> entry = flip_logged_entry(core, id, Direction::undo);
    if (!entry) return entry.error();
    remember_rename(core, *entry, Direction::undo);
    if (Status saved = keep_pins(core, *entry, Direction::undo); !saved) return saved.error();
    return place_text(core, entry->from);
}

Result<std::string> redo_action(Core& core, std::string_view id) {
    // Like an undo: the move, its line and the saved pins in one hold of the pass lock.
    const platform::MutexLock pass_lock(core.engine.pass_mutex);
    Result<UndoEntry> entry = flip_logged_entry(core, id, Direction::redo);
    if (!entry) return entry.error();
    remember_rename(core, *entry, Direction::redo);
    if (Status saved = keep_pins(core, *entry, Direction::redo); !saved) return saved.error();
    return place_text(core, entry->to);
}

bool finish_interrupted_flip(Core& core, const UndoEntry& flipped) {
    const Direction way = flipped.undone ? Direction::undo : Direction::redo;
    UndoEntry finished;
    {
        Logbook::Hold logbook(core.logbook);
        (void)logbook.write_unwritten();
        Result<std::vector<LogbookLine>> read = logbook.read_lines();
        if (!read) return false;  // try again later
        const auto found = std::find_if(read->begin(), read->end(), [&](const LogbookLine& line) {
            return line.entry && line.entry->id == flipped.id;
        });
        if (found == read->end() || found->entry->purged) return true;
        UndoEntry& entry = *found->entry;
        if (entry.undone != flipped.undone || entry.redone != flipped.redone) {
            entry.undone = flipped.undone;
            entry.redone = flipped.redone;
            note_file_left(entry);
            found->changed = true;
            if (!logbook.rewrite_lines(*read)) return false;
        }
        finished = entry;
    }
    return keep_pins(core, finished, way).ok();
}

std::string move_failure_text(const MoveError& error) {
    return error.both_kept ? error.detail : skip_reason_text(error.reason);
}

void remove_path_ignoring_case(std::vector<std::string>& pinned, std::string_view path) {
    std::erase_if(pinned, [&](const std::string& p) { return equals_ascii_nocase(p, path); });
}

}  // namespace tidyloom
