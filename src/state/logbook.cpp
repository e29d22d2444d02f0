#include "state/logbook.hpp"

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "i18n/catalogue.hpp"
#include "platform/fs.hpp"
#include "records/utf8.hpp"

namespace tidyloom {

namespace {

std::string lines_of(const std::vector<UndoEntry>& entries) {
    std::size_t size = 0;
    for (const UndoEntry& entry : entries) size += undo_entry_json_size_hint(entry) + 1;
    std::string text;
    text.reserve(size);
    for (const UndoEntry& entry : entries) append_undo_line(text, entry);
    return text;
}

Status append_text(const std::string& path, std::string_view lines) {
    if (Status made = platform::create_folders(platform::parent_path(path)); !made) return made;
    return platform::append_file(path, lines);
}

// Lines that could not be written wait as entries for the next append.
void keep_unwritten(std::vector<UndoEntry>& unwritten, std::string_view lines) {
    while (!lines.empty()) {
        const std::size_t lf = lines.find('\n');
        if (std::optional<UndoEntry> entry = parse_undo_line(lines.substr(0, lf))) {
            unwritten.push_back(std::move(*entry));
        }
        lines = lf == std::string_view::npos ? std::string_view() : lines.substr(lf + 1);
    }
}

// The last name of a path, trailing "/" left out.
std::string_view last_name(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

Result<std::vector<LogbookLine>> read_lines_of(const std::string& path) {
    const Result<std::string> text = platform::read_regular_file(path);
    if (!text) return text.error();
    std::vector<LogbookLine> lines;
    std::string_view rest = *text;
    while (!rest.empty()) {
        const std::size_t lf = rest.find('\n');
        LogbookLine line;
        line.text = std::string(rest.substr(0, lf));
        rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
        std::string_view body = line.text;
        if (!body.empty() && body.back() == '\r') body.remove_suffix(1);
        if (is_valid_utf8(body)) line.entry = parse_undo_line(body);
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace

Status Logbook::append(const std::vector<UndoEntry>& entries) {
    Hold held(*this);
    unwritten_.insert(unwritten_.end(), entries.begin(), entries.end());
    return write_held();
}

Result<std::vector<UndoEntry>> Logbook::read_entries() const {
    Result<std::vector<LogbookLine>> lines = read_lines_of(path_);
    if (!lines) {
        const Error& error = lines.error();
        if (error.os_code == ENOENT) return std::vector<UndoEntry>{};  // nothing logged yet
        return Error{translate_with("logbook.unreadable", {{"error", error.text}}), error.os_code};
    }
    std::vector<UndoEntry> entries;
    for (LogbookLine& line : *lines) {
        if (line.entry) entries.push_back(std::move(*line.entry));
    }
    return entries;
}

std::vector<UndoEntry> Logbook::entries() const {
    Result<std::vector<UndoEntry>> entries = read_entries();
    if (!entries) return {};
    return std::move(entries).value();
}

std::optional<Error> Logbook::held_failure() {
    const Hold held(*this);
    return held.failure();
}

Status Logbook::write_held() {
    if (unwritten_.empty()) return Status::success();
    return note_write(append_text(path_, lines_of(unwritten_)), {});
}

Status Logbook::note_write(Status written, std::string_view lines) {
    if (written) {
        unwritten_.clear();
        failure_.reset();
    } else {
        keep_unwritten(unwritten_, lines);
        failure_ = written.error();
    }
    return written;
}

Status Logbook::append_held(std::string_view lines) {
    if (lines.empty()) return write_held();
    if (unwritten_.empty()) return note_write(append_text(path_, lines), lines);
    std::string text = lines_of(unwritten_);
    text += lines;
    return note_write(append_text(path_, text), lines);
}

Status Logbook::Hold::append_lines(std::string_view lines) {
    logbook_.assert_held();
    return logbook_.append_held(lines);
}

Status Logbook::Hold::write_unwritten() {
    logbook_.assert_held();
    return logbook_.write_held();
}

const std::vector<UndoEntry>& Logbook::Hold::unwritten() const {
    logbook_.assert_held();
    return logbook_.unwritten_;
}

std::optional<Error> Logbook::Hold::failure() const {
    logbook_.assert_held();
    if (logbook_.unwritten_.empty()) return std::nullopt;
    return logbook_.failure_;
}

Result<std::vector<LogbookLine>> Logbook::Hold::read_lines() const {
    return read_lines_of(logbook_.path_);
}

Status Logbook::Hold::rewrite_lines(const std::vector<LogbookLine>& lines) {
    std::string text;
    for (const LogbookLine& line : lines) {
        if (line.changed && line.entry) {
            text += undo_line(*line.entry);
        } else {
            text += line.text;
            text += '\n';
        }
    }
    return platform::write_file_atomic(logbook_.path_, text);
}

Status Logbook::Hold::flush() { return platform::flush_file(logbook_.path_); }

PlaceOwners::PlaceOwners(std::vector<const UndoEntry*> entries) : entries_(std::move(entries)) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const UndoEntry* entry = entries_[i];
        if (entry != nullptr && !entry->undone && !entry->purged) {
            live_by_name_[last_name(entry->to)].push_back(i);
        }
    }
}

bool PlaceOwners::owns(std::size_t position, const UndoEntry& entry) const {
    const auto found = live_by_name_.find(last_name(entry.to));
    if (found == live_by_name_.end()) return true;
    const std::string folder = platform::parent_path(entry.to);
    for (const std::size_t later : found->second) {
        if (later > position && same_folder(folder, platform::parent_path(entries_[later]->to))) {
            return false;
        }
    }
    return true;
}

bool PlaceOwners::same_folder(const std::string& a, const std::string& b) const {
    if (platform::same_path(a, b)) return true;
    const auto identity = [this](const std::string& folder) -> const std::optional<FolderId>& {
        auto [slot, fresh] = folders_.try_emplace(folder);
        if (fresh) {
            const Result<platform::FileInfo> info = platform::file_info(folder, true);
            if (info && info->kind == platform::EntryKind::folder) {
                slot->second = FolderId{info->device, info->inode};
            }
        }
        return slot->second;
    };
    const std::optional<FolderId>& first = identity(a);
    return first && first == identity(b);
}

std::vector<const UndoEntry*> entries_of(const std::vector<LogbookLine>& lines) {
    std::vector<const UndoEntry*> entries;
    entries.reserve(lines.size());
    for (const LogbookLine& line : lines) entries.push_back(line.entry ? &*line.entry : nullptr);
    return entries;
}

}  // namespace tidyloom
