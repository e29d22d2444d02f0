// The logbook file undo-log.jsonl: one compact entry per line, appended by passes and
// rewritten whole by undo, redo and purge.
//
// Every writer of the file holds core.logbook_mutex for its whole file operation (an
// append, or a read-modify-rewrite from its read to the end of its rewrite), so no
// appended entry is lost to a rewrite made from an older read. Readers take no lock.
#pragma once

#include <string>
#include <vector>

#include "platform/result.hpp"
#include "records/core.hpp"
#include "records/undo_entry.hpp"
#include "records/undo_entry_json.hpp"  // parse_undo_line, undo_line

namespace tidyloom {

// Adds the entries at the end of the file in one write, starting on a new line when the
// file does not end with one, and creates the parent folder when missing. An empty list
// touches nothing. Whole or nothing: after a failed write the file is cut back to its
// former length. Takes no lock: the caller serializes it with every other writer.
Status append_undo_entries(const std::string& path, const std::vector<UndoEntry>& entries);

// Appends under core.logbook_mutex: the entries of earlier failed appends first, then
// these. On failure every one of them is kept in core.unwritten_log_entries for the next
// append, and the error is returned. Nothing to write: the file is not touched.
Status append_to_logbook(Core& core, const std::vector<UndoEntry>& entries);

// append_to_logbook for a caller that already holds core.logbook_mutex.
Status append_to_logbook_locked(Core& core, const std::vector<UndoEntry>& entries);

// Writes core.unwritten_log_entries, clearing the list on success and keeping it on
// failure. The caller holds core.logbook_mutex; a read-modify-rewrite calls this before
// its read, so the entries are in the file it rewrites.
Status write_unwritten_entries(Core& core);

// Replaces the whole file by the list (an empty list leaves an empty file), through a
// flushed temporary file renamed into place: the old content or the new, never half.
// The parent folder must exist. Takes no lock: callers hold core.logbook_mutex from their
// read to the end of this.
Status rewrite_undo_log(const std::string& path, const std::vector<UndoEntry>& entries);

// Every entry of the file in file order; empty when it is missing, unreadable, too large
// to hold in memory, or not UTF-8. Lines split at LF, a CR before the LF dropped; lines
// that do not read as an entry are skipped.
std::vector<UndoEntry> read_undo_log(const std::string& path);

}  // namespace tidyloom
