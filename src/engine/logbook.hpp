// The logbook file undo-log.jsonl: one compact entry per line, appended by passes and
// rewritten whole by undo, redo and purge.
//
// Every writer of the file holds core.logbook_mutex for its whole file operation (an
// append, or a read-modify-rewrite from its read to the end of its rewrite), so no
// appended entry is lost to a rewrite made from an older read. Readers take no lock.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/result.hpp"
#include "state/core.hpp"
#include "records/undo_entry.hpp"
#include "records/undo_entry_json.hpp"  // parse_undo_line, undo_line, append_undo_line

namespace tidyloom {

// Adds the entries at the end of the file in one write, starting on a new line when the
// file does not end with one, and creates the parent folder when missing. An empty list
// touches nothing. Whole or nothing: after a failed write the file is cut back to its
// former length. Anything but a regular file at the path (a FIFO, a link) is refused at
// once with an error text. Takes no lock: the caller serializes it with every other writer.
Status append_undo_entries(const std::string& path, const std::vector<UndoEntry>& entries);

// Appends under core.logbook_mutex: the entries of earlier failed appends first, then
// these. On failure every one of them is kept in core.unwritten_log_entries for the next
// append, and the error is returned. Nothing to write: the file is not touched.
Status append_to_logbook(Core& core, const std::vector<UndoEntry>& entries);

// append_to_logbook for a caller that already holds core.logbook_mutex.
Status append_to_logbook_locked(Core& core, const std::vector<UndoEntry>& entries)
    REQUIRES(core.logbook_mutex);

// Appends lines made by append_undo_line behind core.unwritten_log_entries, all in one
// write. The caller holds core.logbook_mutex. On failure the entries of the lines join
// core.unwritten_log_entries for the next append, and the error is returned.
Status append_lines_to_logbook_locked(Core& core, std::string_view lines)
    REQUIRES(core.logbook_mutex);

// Writes core.unwritten_log_entries, clearing the list on success and keeping it on
// failure. The caller holds core.logbook_mutex; a read-modify-rewrite calls this before
// its read, so the entries are in the file it rewrites.
Status write_unwritten_entries(Core& core);

// Replaces the whole file by the list (an empty list leaves an empty file), through a
// flushed temporary file renamed into place: the old content or the new, never half.
// The parent folder must exist. Takes no lock: callers hold core.logbook_mutex from their
// read to the end of this.
Status rewrite_undo_log(const std::string& path, const std::vector<UndoEntry>& entries);

// One line of the file as read: its bytes without the line feed, the entry it holds (none
// for a line that is not valid UTF-8 or does not read as an entry), and whether a rewrite
// must write the entry anew.
struct LogbookLine {
    std::string text;
    std::optional<UndoEntry> entry;
    bool changed = false;
};

// Every line of the file in file order, split at LF (a final line without LF counts; the
// empty piece after a final LF does not). A CR before the LF stays in `text` and is
// dropped before parsing. The file must be a regular file (a link at the path is not
// followed, a FIFO is refused without blocking); an unreadable file is an error.
Result<std::vector<LogbookLine>> read_logbook_lines(const std::string& path);

// Rewrites the file from its lines: a changed line is written as its entry anew, every
// other line exactly as it was read, so nothing that could not be understood is lost.
// Whole or not at all, like rewrite_undo_log.
Status rewrite_logbook_lines(const std::string& path, const std::vector<LogbookLine>& lines);

// Which entry owns the file at each place: for each `to`, the position of the newest entry
// that is neither undone nor purged. An older entry for the same place no longer has its
// file there (someone removed it, and a later action put another file at that path).
class PlaceOwners {
public:
    // Null entries (lines that are no entry) are passed over; positions are list positions.
    explicit PlaceOwners(const std::vector<const UndoEntry*>& entries);
    bool owns(std::size_t position, const UndoEntry& entry) const;

private:
    std::unordered_map<std::string, std::size_t> newest_;
};

// The entries of the lines, as positions line by line (null for a line with no entry).
std::vector<const UndoEntry*> entries_of(const std::vector<LogbookLine>& lines);

// Every entry of the file in file order; empty when it is missing or unreadable. Each line
// is read on its own: a line that is not valid UTF-8 or does not read as an entry is
// skipped, the others count.
std::vector<UndoEntry> read_undo_log(const std::string& path);

}  // namespace tidyloom
