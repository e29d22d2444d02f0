#include "engine/logbook.hpp"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string_view>
#include <utility>

#include "platform/fs.hpp"
#include "records/utf8.hpp"

namespace tidyloom {

namespace {

// Whether the last of the file's `size` bytes is a line feed. When it cannot be read we
// answer no: starting the batch with an extra line feed only adds a blank line, which
// readers skip.
bool ends_with_line_feed(const std::string& path, std::uint64_t size) {
    if (size == 0) return true;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.seekg(static_cast<std::streamoff>(size - 1));
    char last = 0;
    if (!in.get(last)) return false;
    return last == '\n';
}

// Takes back the part of a failed append that reached the file, so an append is whole or
// nothing and its entries are written once, by the next append.
void cut_back(const std::string& path, std::uint64_t size) {
    std::error_code ec;
    const std::uintmax_t now = std::filesystem::file_size(path, ec);
    if (!ec && now != size) std::filesystem::resize_file(path, size, ec);
}

std::string lines_of(const std::vector<UndoEntry>& entries) {
    std::string text;
    for (const UndoEntry& entry : entries) text += undo_line(entry);
    return text;
}

}  // namespace

Status append_undo_entries(const std::string& path, const std::vector<UndoEntry>& entries) {
    if (entries.empty()) return Status::success();
    try {
        if (Status made = platform::create_folders(platform::parent_path(path)); !made) {
            return made;
        }
        const Result<platform::FileInfo> before = platform::file_info(path, true);
        const bool was_file = before && before->kind == platform::EntryKind::regular;
        if (before && !was_file) {
            // A folder or a device where the logbook belongs: let the write report it.
            return platform::append_file(path, lines_of(entries));
        }
        const std::uint64_t old_size = was_file ? before->size : 0;

        std::string batch;
        if (!ends_with_line_feed(path, old_size)) batch += '\n';
        batch += lines_of(entries);

        Status written = platform::append_file(path, batch);
        if (!written) cut_back(path, old_size);
        return written;
    } catch (const std::exception& e) {
        return make_error(e.what());
    }
}

Status write_unwritten_entries(Core& core) {
    if (core.unwritten_log_entries.empty()) return Status::success();
    Status written = append_undo_entries(core.undo_log_path, core.unwritten_log_entries);
    if (written) core.unwritten_log_entries.clear();
    return written;
}

Status append_to_logbook(Core& core, const std::vector<UndoEntry>& entries) {
    std::lock_guard lock(core.logbook_mutex);
    return append_to_logbook_locked(core, entries);
}

Status append_to_logbook_locked(Core& core, const std::vector<UndoEntry>& entries) {
    try {
        core.unwritten_log_entries.insert(core.unwritten_log_entries.end(), entries.begin(),
                                          entries.end());
    } catch (const std::exception& e) {
        return make_error(e.what());
    }
    return write_unwritten_entries(core);
}

Status rewrite_undo_log(const std::string& path, const std::vector<UndoEntry>& entries) {
    try {
        return platform::write_file_atomic(path, lines_of(entries));
    } catch (const std::exception& e) {
        return make_error(e.what());
    }
}

std::vector<UndoEntry> read_undo_log(const std::string& path) {
    try {
        const Result<std::string> text = platform::read_file(path);
        if (!text || !is_valid_utf8(*text)) return {};
        std::vector<UndoEntry> entries;
        std::string_view rest = *text;
        while (!rest.empty()) {
            const std::size_t lf = rest.find('\n');
            std::string_view line = rest.substr(0, lf);
            rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (auto entry = parse_undo_line(line)) entries.push_back(std::move(*entry));
        }
        return entries;
    } catch (const std::exception&) {
        // A logbook too large to hold reads as empty, like any unreadable one.
        return {};
    }
}

}  // namespace tidyloom
