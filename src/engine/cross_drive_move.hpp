// The move of a file to another drive, as one unit that either finishes or rolls back:
// hold the source, check no program writes it, copy it into a part file of the move's own,
// check the copy, give it its name, put the original aside, check it again, remove it. An
// intent record in the data folder names the source, its aside name, the part file and the
// target from before the copy to the end, so that a move cut short (a kill, a crash) is
// finished or rolled back by recover_interrupted_moves at the next start or pass. The steps
// and their order are in docs/design.md ("How a file is moved").
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/mover.hpp"
#include "platform/annotated_mutex.hpp"
#include "platform/held_source.hpp"
#include "platform/result.hpp"
#include "records/undo_entry.hpp"
#include "state/core.hpp"

namespace tidyloom {

// A failed step, with the errno that caused it (0 for our own failures).
struct MoveFailure {
    MoveError error;
    int os_code = 0;
};

MoveFailure failure_from(const Error& error);
// A failure concerning the move to `target`: permission denied is the destination's fault
// when its folder refuses us, else the source's.
MoveFailure failure_towards(const Error& error, const std::string& target);

// Where a move across drives puts the file: `name` in `folder`, exactly (a taken name fails
// with EEXIST before anything is copied), or else under the next free numbered name, chosen
// before the copy and chosen again, without copying again, when a file takes it meanwhile.
struct DriveTarget {
    std::string folder;
    std::string name;
    bool exact = true;
};

// The write check of a copy whose source is held without a lease (mover.cpp): success
// unless a program is seen writing the file at `path`. Made before the copy and again
// before the original is removed.
Status not_seen_written(const platform::HeldSource& held, const std::string& path,
                        const MoveOptions& options);

// Moves `source` to another drive and gives the target:
//   1. opens and holds it (platform::HeldSource: no link followed, the file `seen`, a
//      read lease) and makes the write check;
//   2. chooses the target's name and the move's tag (a random part no record has), and
//      writes the intent record "<tag>.move" (options.intents_folder): source, aside name,
//      part file, target, the original's identity and, for a pass's move, its logbook line
//      (options.entry_for);
//   3. copies into the part file ".<name>.<tag>.tidyloom-part", created exclusively (a name
//      taken already: a new tag, the record written anew under it), with what `mv` keeps;
//      stops after a chunk when the lease breaks or options.ending is set;
//   4. checks the copy is whole and the original unchanged, adds the copy's identity to the
//      record, renames the part file to the target without replacing (choosing again when
//      the name was taken meanwhile and `target.exact` is false) and flushes the folder;
//   5. renames the original aside (".tidyloom-aside-<tag>" beside it), checks it is the
//      file copied, unchanged, with no new file under its name, and removes it; then the
//      record goes, or, with options.record_kept, stays for the caller to retire once the
//      move's line is in the logbook.
// A failure before step 5 removes the part file or the placed copy: the file stays where
// it was. A failure in step 5 puts the original back under its name (or, when a file took
// the name, under the next free name beside it) and only then removes the copy. When the
// original cannot be put back (its drive refuses every change), the copy is never removed
// and the record stays for recovery: a move with a logbook line counts as done (the copy is
// the file whole; the caller logs it, and recovery removes the original once its drive
// lets it, or puts it back beside the copy if it changed), any other move fails saying
// where both files are.
Result<std::string, MoveFailure> move_across_drives(const std::string& source,
                                                    const DriveTarget& target,
                                                    const MoveOptions& options);

// Finishes or rolls back every move across drives whose intent record is still in
// core.moves_dir, as the state of its files shows. The caller holds the pass lock, so no
// move of this program is under way, and no other program uses this data folder. A record
// is acted on only when it names what its own move makes, with the tag of its own name
// ("<tag>.move"): the aside ".tidyloom-aside-<tag>" beside the source and a part file
// ".<name>.<tag>.tidyloom-part" beside the target; and only files with the identities it
// notes are removed or put back:
//   - the part file goes (the copy's identity, once the record has it);
//   - a whole copy placed at the target with its original aside is finished when the
//     record holds the move's logbook line and the original is unchanged: the original
//     goes and the line is appended (a run of its own) unless the logbook has it already;
//   - a copy placed whose original is gone (neither at its name nor beside it, unchanged)
//     is finished too: a pass's line is appended, an undo's or redo's flipped entry
//     written (finish_interrupted_flip);
//   - otherwise the move is rolled back: the original comes back under its name (or the
//     next free name beside it when that is taken), and only then does the placed copy
//     go, unless the caller counted the move done (its line is in the logbook, written or
//     held) or the copy changed since it was made: then both stay.
// A record whose files cannot be put right yet (a drive that refuses changes, a logbook
// that cannot be read or written) stays for the next time. One that does not read, names
// other files, or finds another file where its own should be is left alone, and so are
// the files it names. A record whose name starts with "." (a write of one cut short) goes.
// Nothing is reported.
void recover_interrupted_moves(Core& core);

// Removes the intent record of a finished move (MoveOptions::record_kept) once its logbook
// line is in the file.
void retire_move_record(const std::string& record);

}  // namespace tidyloom
