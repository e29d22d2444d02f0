#include "state/logbook.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "i18n/catalogue.hpp"
#include "platform/fs.hpp"
#include "platform/open_file.hpp"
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

// The one way the logbook's text is cut into lines: hands each line ended by a LF in
// `text`, without its LF, to `line` until it returns false (then false), and leaves in
// `text` what follows the last LF: a line under way, or the last line of a file that does
// not end with one.
bool take_lines(std::string_view& text, const std::function<bool(std::string_view)>& line) {
    for (std::size_t lf = text.find('\n'); lf != std::string_view::npos; lf = text.find('\n')) {
        const std::string_view taken = text.substr(0, lf);
        text.remove_prefix(lf + 1);
        if (!line(taken)) return false;
    }
    return true;
}

// The last name of a path, trailing "/" left out.
std::string_view last_name(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The entry a line holds: none for a line that is not valid UTF-8 or does not read as an
// entry. A CR before its LF is not part of it.
std::optional<UndoEntry> entry_of_line(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!is_valid_utf8(line)) return std::nullopt;
    return parse_undo_line(line);
}

// Lines that could not be written wait as entries for the next append.
void keep_unwritten(std::vector<UndoEntry>& unwritten, std::string_view lines) {
    const auto keep = [&unwritten](std::string_view line) {
        if (std::optional<UndoEntry> entry = entry_of_line(line)) unwritten.push_back(std::move(*entry));
        return true;
    };
    (void)take_lines(lines, keep);
    if (!lines.empty()) (void)keep(lines);
}

// What the file is read in, at most, when it is read in pieces.
constexpr std::size_t kReadPiece = 256 * 1024;

// Reads `size` bytes at `offset` into `into` from its position `at`, which it grows to fit.
Result<std::size_t> read_piece(int fd, std::uint64_t offset, std::size_t size, std::string& into,
                               std::size_t at) {
    into.resize(std::max(into.size(), at + size));
    return platform::read_at(fd, offset,
                             {reinterpret_cast<unsigned char*>(into.data() + at), size});
}

// Hands each line of the file to `line`, first to last, until it returns false: the lines
// as take_lines cuts them, a final line without LF included. The regular file at the path
// only: a link is not followed and a FIFO refused without blocking.
Status visit_lines_forward(const std::string& path,
                           const std::function<bool(std::string_view)>& line) {
    Result<platform::UniqueFd> fd = platform::open_regular_for_reading(path);
    if (!fd) return fd.error();
    std::string held;  // the line under way, then the piece read after it
    std::uint64_t offset = 0;
    for (;;) {
        const std::size_t under_way = held.size();
        const Result<std::size_t> got = read_piece(fd->get(), offset, kReadPiece, held, under_way);
        if (!got) return got.error();
        held.resize(under_way + *got);
        if (*got == 0) break;
        offset += *got;
        std::string_view rest = held;
        if (!take_lines(rest, line)) return Status::success();
        held.erase(0, held.size() - rest.size());
    }
    if (!held.empty()) (void)line(held);
    return Status::success();
}

// The same, last line first: the lines visit_lines_forward gives, in the other order.
Status visit_lines_backward(const std::string& path,
                            const std::function<bool(std::string_view)>& line) {
    Result<platform::UniqueFd> fd = platform::open_regular_for_reading(path);
    if (!fd) return fd.error();
    Result<std::uint64_t> end = platform::open_file_size(fd->get());
    if (!end) return end.error();
    std::string held;  // a piece, then the start of the line under way, read before it
    bool last_piece = true;
    while (*end > 0) {
        const std::uint64_t start = *end > kReadPiece ? *end - kReadPiece : 0;
        const auto size = static_cast<std::size_t>(*end - start);
        held.insert(0, size, '\0');
        const Result<std::size_t> got = read_piece(fd->get(), start, size, held, 0);
        if (!got) return got.error();
        if (*got < size) {
            // Cut short since its size was taken (an append that failed is taken back):
            // read the end again.
            if (!last_piece) return platform::os_error(EIO);
            held.clear();
            end = platform::open_file_size(fd->get());
            if (!end) return end.error();
            continue;
        }
        *end = start;
        std::string_view rest = held;
        // The empty piece after a final LF is no line.
        if (last_piece && rest.ends_with('\n')) rest.remove_suffix(1);
        last_piece = false;
        for (std::size_t lf = rest.rfind('\n'); lf != std::string_view::npos; lf = rest.rfind('\n')) {
            if (!line(rest.substr(lf + 1))) return Status::success();
            rest = rest.substr(0, lf);
        }
        held.resize(rest.size());
    }
    if (!held.empty()) (void)line(held);
    return Status::success();
}

// Hands the entries of the lines to `visit`, until it returns false.
std::function<bool(std::string_view)> entries_to(const Logbook::EntryVisitor& visit) {
    return [&visit](std::string_view line) {
        std::optional<UndoEntry> entry = entry_of_line(line);
        return !entry || visit(std::move(*entry));
    };
}

// A logbook that is there but cannot be read: the user's sentence, with the system's words.
Error unreadable(const Error& error) {
    return Error{translate_with("logbook.unreadable", {{"error", error.text}}), error.os_code};
}

Result<std::vector<LogbookLine>> read_lines_of(const std::string& path) {
    std::vector<LogbookLine> lines;
    const Status read = visit_lines_forward(path, [&lines](std::string_view text) {
        lines.push_back(LogbookLine{std::string(text), entry_of_line(text), false});
        return true;
    });
    if (!read) return read.error();
    return lines;
}

}  // namespace

Status Logbook::append(const std::vector<UndoEntry>& entries) {
    Hold held(*this);
    unwritten_.insert(unwritten_.end(), entries.begin(), entries.end());
    return write_held();
}

Result<std::vector<UndoEntry>> Logbook::read_entries() const {
    std::vector<UndoEntry> entries;
    const Status read = visit_oldest([&entries](UndoEntry&& entry) {
        entries.push_back(std::move(entry));
        return true;
    });
    if (!read && read.error().os_code != ENOENT) return read.error();  // ENOENT: nothing logged yet
    return entries;
}

Status Logbook::visit_oldest(const EntryVisitor& visit) const {
    Status read = visit_lines_forward(path_, entries_to(visit));
    if (!read && read.error().os_code != ENOENT) return unreadable(read.error());
    return read;
}

Status Logbook::visit_oldest_lines(const std::function<bool(std::string_view)>& visit) const {
    Status read = visit_lines_forward(path_, visit);
    if (!read && read.error().os_code != ENOENT) return unreadable(read.error());
    return read;
}

Status Logbook::visit_newest(const EntryVisitor& visit) const {
    Status read = visit_lines_backward(path_, entries_to(visit));
    if (!read && read.error().os_code != ENOENT) return unreadable(read.error());
    return read;
}

std::vector<UndoEntry> Logbook::entries() const {
    Result<std::vector<UndoEntry>> entries = read_entries();
    if (!entries) return {};
    return std::move(entries).value();
}

std::optional<Error> Logbook::held_failure() {
    const Hold held(*this);
    if (std::optional<Error> failure = held.failure()) return failure;
    return room_failure_;
}

Status Logbook::write_held() {
    if (unwritten_.empty()) return Status::success();
    return note_write(append_text(path_, lines_of(unwritten_)), {});
}

Status Logbook::note_write(Status written, std::string_view lines) {
    if (written) {
        unwritten_.clear();
        failure_.reset();
        room_failure_.reset();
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

Status Logbook::Hold::reserve_room(std::uint64_t bytes) {
    logbook_.assert_held();
    const std::string& path = logbook_.path_;
    Status reserved = platform::create_folders(platform::parent_path(path));
    if (reserved) reserved = platform::reserve_room_at_end(path, bytes);
    if (reserved) {
        logbook_.room_failure_.reset();
    } else if (reserved.error().os_code != EOPNOTSUPP) {
        logbook_.room_failure_ = reserved.error();
    }
    return reserved;
}

void Logbook::Hold::release_room() { (void)platform::release_room_at_end(logbook_.path_); }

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

std::string_view PlaceOwners::place_name(std::string_view to) { return last_name(to); }

bool PlaceOwners::owns(std::size_t position, const UndoEntry& entry) const {
    std::optional<platform::FileInfo> there;
    if (entry.file) {
        Result<platform::FileInfo> info = platform::file_info(entry.to, false);
        if (!info || !is_same_file(*entry.file, *info)) return false;
        there = *info;
    }
    const auto found = live_by_name_.find(last_name(entry.to));
    if (found == live_by_name_.end()) return true;
    const std::string folder = platform::parent_path(entry.to);
    for (const std::size_t later : found->second) {
        if (later <= position) continue;
        const UndoEntry& other = *entries_[later];
        // Its file is not there: the one there is this entry's.
        if (there && other.file && !is_same_file(*other.file, *there)) continue;
        if (same_folder(folder, platform::parent_path(other.to))) return false;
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
