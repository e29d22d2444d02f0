// Undo and redo of one logbook entry: put a filed file back where it came from, or file
// it again. The file is moved with the mover (never over anything), the entry's flags
// are rewritten in the logbook, and an undone path is pinned so passes leave it alone.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/mover.hpp"
#include "platform/result.hpp"
#include "state/core.hpp"
#include "state/logbook.hpp"

namespace tidyloom {

// Puts the file of entry `id` back from its `to` to its `from` and marks the entry undone.
// Refuses, in this order and in the current language: no such entry, already undone,
// purged, nothing at `to`, a file at `to` that is not the one the entry knows it left
// (UndoEntry::file; however the place is spelled and whatever the file system's rules for
// names), the place owned by a later entry (see PlaceOwners: one that is neither undone
// nor purged put its own file there, and is in the file or still held after a failed
// append), something at `from`, the drive that held `from`'s folder not mounted where it
// was (UndoEntry::from_drive: no folder is made in an unplugged drive's mount point); then
// a failed folder creation or move (its reason's sentence). The entry then notes the file
// as it now is at `from`, and the drives. When the logbook cannot be rewritten the file is
// moved back to `to`, so the file and the logbook still agree, and the rewrite's error is
// returned. Gives the entry's `from`. The logbook is held around the whole call. The file
// moves with `options` (a move across drives cut short is rolled back to where the logbook
// says the file is: see recover_interrupted_moves).
Result<std::string> undo_entry(Logbook::Hold& logbook, std::string_view id,
                               const MoveOptions& options = {});

// Files entry `id` again from its `from` to its `to`: undone false, redone true, and the
// entry notes the file as it now is at `to`, so it owns that place again. Refuses: no such
// entry, not undone, purged, nothing at `from`, a file at `from` that is not the one the
// undo put back, something at `to`, the drive of `to`'s folder not there; otherwise as
// undo_entry. Gives the entry's `to`.
Result<std::string> redo_entry(Logbook::Hold& logbook, std::string_view id,
                               const MoveOptions& options = {});

// The undo command: under the pass lock (so no pass acts on the file between its move back
// and its pin), after recover_interrupted_moves, undo_entry under the logbook's lock (after
// writing any entries of an earlier failed append; its move keeps an intent record in
// core.moves_dir and stops when the program ends), then, under the configuration lock, pins the restored path unless a pin
// equal to it in ASCII case is there, sets the rating record's last_undo to now and saves
// (tests hold it at "undo.pinning" on core.engine.checkpoint, just before the save). An
// undone rename is no longer its recipe's result: once unpinned, the recipe may rename the
// file again. Replies the restored place as the user knows it (its place label, else the
// path).
Result<std::string> undo_action(Core& core, std::string_view id);

// The redo command: under the pass lock, redo_entry, then removes every pin equal to the
// entry's `from` in ASCII case and saves. A redone rename is its recipe's result again.
// Replies the file's place (label, else path).
Result<std::string> redo_action(Core& core, std::string_view id);

// Finishes an undo or redo whose move across drives was cut short once the original had
// gone (recover_interrupted_moves): writes `flipped`'s flags to its line, unless the line
// has them, and keeps the pins as undo_action and redo_action do. True when that is done
// (or the line is gone, or purged); false to try again later (the logbook refused).
bool finish_interrupted_flip(Core& core, const UndoEntry& flipped);

// The sentence of the error's reason in the current language; the detail is dropped, but
// for a move that kept two files, whose detail is the sentence saying where each is.
std::string move_failure_text(const MoveError& error);

// Removes every entry equal to `path` with ASCII letters compared without case (every
// other byte exact, whole text), keeping the order of the rest.
void remove_path_ignoring_case(std::vector<std::string>& pinned, std::string_view path);

}  // namespace tidyloom
