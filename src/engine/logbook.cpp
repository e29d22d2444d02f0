/*
 * Keeps the logbook as text lines: appends entries, reads the file back line by line and rewrites
 * it whole. The appends that take a Core also write what earlier failed ones left in
 * core.unwritten_log_entries, older entries first, and empty that list only after a successful
 * write. rewrite_logbook_lines works from what read_logbook_lines gave, where the text stays
 * beside the parsed entry, so a line without an entry passes through. PlaceOwners uses the same
 * line positions, by way of entries_of.
 */
#include "engine/logbook.hpp"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/fs.hpp"
#include "records/utf8.hpp"

namespace tidyloom {

namespace {

std::string lines_of(const std::vector<UndoEntry>& entries) {
    std::size_t size = 0;
    // One byte more per entry for its line feed; the sum only sizes the reservation.
    for (const UndoEntry& entry : entries) size += undo_entry_json_size_hint(entry) + 1;
    std::string text;
    text.reserve(size);
    for (const UndoEntry& entry : entries) append_undo_line(text, entry, entry.run);
    return text;
}

Status append_text(const std::string& path, std::string_view lines) {
    if (Status made = platform::create_folders(platform::parent_path(path)); !made) return made;
    return platform::append_file(path, lines);
}

// Lines that could not be written wait as entries for the next append.
void keep_unwritten(Core& core, std::string_view lines) REQUIRES(core.logbook_mutex) {
    while (!lines.empty()) {
        const std::size_t lf = lines.find('\n');
        if (std::optional<UndoEntry> entry = parse_undo_line(lines.substr(0, lf))) {
            core.unwritten_log_entries.push_back(std::move(*entry));
        }
        lines = lf == std::string_view::npos ? std::string_view() : lines.substr(lf + 1);
    }
}

}  // namespace

Status append_undo_entries(const std::string& path, const std::vector<UndoEntry>& entries) {
    if (entries.empty()) return Status::success();
    return append_text(path, lines_of(entries));
}

Status append_lines_to_logbook_locked(Core& core, std::string_view lines) {
    if (lines.empty()) return write_unwritten_entries(core);
    Status written;
    if (core.unwritten_log_entries.empty()) {
        written = append_text(core.undo_log_path, lines);
    } else {
        // Waiting entries and new lines go in one write, older first. If it fails, the waiting
        // list stands as it was, and the entries of the new lines are added behind it below.
        std::string text = lines_of(core.unwritten_log_entries);
        text += lines;
        written = append_text(core.undo_log_path, text);
        if (written) core.unwritten_log_entries.clear();
    }
    if (!written) keep_unwritten(core, lines);
    return written;
}

Status write_unwritten_entries(Core& core) REQUIRES(core.logbook_mutex) {
    if (core.unwritten_log_entries.empty()) return Status::success();
    Status written = append_undo_entries(core.undo_log_path, core.unwritten_log_entries);
    if (written) core.unwritten_log_entries.clear();
    return written;
}

Status append_to_logbook(Core& core, const std::vector<UndoEntry>& entries) {
    platform::MutexLock lock(core.logbook_mutex);
    return append_to_logbook_locked(core, entries);
}

Status append_to_logbook_locked(Core& core, const std::vector<UndoEntry>& entries) {
    // Queued before the write, so a failure needs no further step: what was not written is already
    // in the list, in order.
    core.unwritten_log_entries.insert(core.unwritten_log_entries.end(), entries.begin(),
                                      entries.end());
    return write_unwritten_entries(core);
}

Status rewrite_undo_log(const std::string& path, const std::vector<UndoEntry>& entries) {
    return platform::write_file_atomic(path, lines_of(entries));
}

Result<std::vector<LogbookLine>> read_logbook_lines(const std::string& path) {
    const Result<std::string> text = platform::read_regular_file(path);
    if (!text) return text.error();
    std::vector<LogbookLine> lines;
    std::string_view rest = *text;
    while (!rest.empty()) {
        const std::size_t lf = rest.find('\n');
        LogbookLine line;
        line.text = std::string(rest.substr(0, lf));
        rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
        // `line.text` keeps the CR, so an unchanged line goes back with it; only the parser sees
        // the shortened view.
        std::string_view body = line.text;
        if (!body.empty() && body.back() == '\r') body.remove_suffix(1);
        if (is_valid_utf8(body)) line.entry = parse_undo_line(body);
        lines.push_back(std::move(line));
    }
    return lines;
}

Status rewrite_logbook_lines(const std::string& path, const std::vector<LogbookLine>& lines) {
    std::string text;
    for (const LogbookLine& line : lines) {
        if (line.changed && line.entry) {
            text += undo_line(*line.entry);
        } else {
            // The line feed is added even to a last line that was read without one.
            text += line.text;
            text += '\n';
        }
    }
    return platform::write_file_atomic(path, text);
}

PlaceOwners::PlaceOwners(const std::vector<const UndoEntry*>& entries) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const UndoEntry* entry = entries[i];
        // Later positions overwrite earlier ones. With live entries for one place at 0 and 3, the
        // map holds 3, so the entry at 0 does not own the place and the one at 3 does. Were 3
        // undone, the map would hold 0.
        if (entry != nullptr && !entry->undone && !entry->purged) newest_[entry->to] = i;
    }
}

bool PlaceOwners::owns(std::size_t position, const UndoEntry& entry) const {
    const auto found = newest_.find(entry.to);
    return found == newest_.end() || found->second <= position;
}

std::vector<const UndoEntry*> entries_of(const std::vector<LogbookLine>& lines) {
    std::vector<const UndoEntry*> entries;
    entries.reserve(lines.size());
    // The pointers lead into `lines`, which must outlive them and not be resized. The null keeps
    // list positions equal to line positions.
    for (const LogbookLine& line : lines) entries.push_back(line.entry ? &*line.entry : nullptr);
    return entries;
}

std::vector<UndoEntry> read_undo_log(const std::string& path) {
    Result<std::vector<LogbookLine>> lines = read_logbook_lines(path);
    if (!lines) return {};
    std::vector<UndoEntry> entries;
    for (LogbookLine& line : *lines) {
        if (line.entry) entries.push_back(std::move(*line.entry));
    }
    return entries;
}

}  // namespace tidyloom
