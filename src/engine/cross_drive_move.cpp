#include "engine/cross_drive_move.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <utility>
#include <vector>

#include "engine/entry_identity.hpp"
#include "engine/scan.hpp"
#include "engine/undo.hpp"
#include "engine/unicode.hpp"
#include "i18n/catalogue.hpp"
#include "platform/checkpoint.hpp"
#include "platform/clock.hpp"
#include "platform/fs.hpp"
#include "platform/json_parse.hpp"
#include "records/json_read.hpp"
#include "records/json_write.hpp"
#include "records/undo_entry_json.hpp"

namespace tidyloom {

namespace {

using platform::FileInfo;
using platform::HeldSource;

// The tag, the random part of the names a move makes: its record "<tag>.move", its part
// file ".<name>.<tag>.tidyloom-part" beside the target and its aside name
// ".tidyloom-aside-<tag>" beside the source.
constexpr std::size_t kTagLength = 8;
constexpr std::string_view kAsidePrefix = ".tidyloom-aside-";
constexpr std::string_view kRecordExtension = ".move";

std::string aside_name(std::string_view tag) { return std::string(kAsidePrefix) + std::string(tag); }
// A record names four paths and one logbook line; anything larger is not one.
constexpr std::uint64_t kMaxRecordBytes = 1 << 20;

// A copy that could not be finished: the drive is full, or it would be.
MoveFailure copy_failure(const Error& error, const std::string& target) {
    if (error.os_code == ENOSPC || error.os_code == EDQUOT) {
        return MoveFailure{MoveError{SkipReason::copy_failed, error.text}, error.os_code};
    }
    return failure_towards(error, target);
}

// --- The intent record ---

// What a move across drives writes down before its copy: enough to tell, after a crash,
// which files are its own and whether to finish it or roll it back.
struct MoveIntent {
    std::string source;
    std::string aside;
    std::string part;
    std::string target;
    // The folders at which the drives of the source's and the target's folders were
    // mounted: a record is put right only while both are there again.
    std::string source_drive;
    std::string target_drive;
    // The original as held when the copy began: who it is (not by device number, which a
    // drive may be given anew at each mount), its size and last write. The copy keeps the
    // size and the last write while nobody changes it.
    FileIdentity original;
    std::uint64_t size = 0;
    std::int64_t last_write_ns = 0;
    // The copy, once it is whole and checked (before it gets its name).
    std::optional<FileIdentity> copy;
    // The line the caller logs once the move is done (a pass's move).
    std::optional<UndoEntry> entry;
    // The entry as an undo or redo leaves it, flags turned: a move of theirs that is done
    // when it is cut short is finished by writing it (finish_interrupted_flip).
    std::optional<UndoEntry> flipped;
};

// A path as a JSON member: its text, or, for a path that is not valid UTF-8, its bytes in
// hexadecimal under the key with "_bytes" after it.
void write_path(json::Writer& w, std::string_view key, const std::string& path) {
    if (is_valid_utf8(path)) {
        w.member(key, path);
        return;
    }
    std::string hex;
    for (const char c : path) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(c));
        hex += pair;
    }
    w.member(std::string(key) + "_bytes", hex);
}

std::optional<std::string> read_path(const json::Value& record, std::string_view key) {
    if (const json::Value* text = record.find(key); text != nullptr && text->is_string()) {
        return text->as_string();
    }
    const json::Value* hex = record.find(std::string(key) + "_bytes");
    if (hex == nullptr || !hex->is_string() || hex->as_string().size() % 2 != 0) return std::nullopt;
    std::string path;
    const std::string& digits = hex->as_string();
    for (std::size_t at = 0; at < digits.size(); at += 2) {
        unsigned byte = 0;
        if (std::sscanf(digits.c_str() + at, "%2x", &byte) != 1) return std::nullopt;
        path += static_cast<char>(byte);
    }
    return path;
}

std::string record_text(const MoveIntent& m) {
    json::Writer w(json::Style::pretty);
    w.begin_object();
    write_path(w, "source", m.source);
    write_path(w, "aside", m.aside);
    write_path(w, "part", m.part);
    write_path(w, "target", m.target);
    write_path(w, "source_drive", m.source_drive);
    write_path(w, "target_drive", m.target_drive);
    w.key("original");
    file_identity_to_json(m.original, w);
    w.member("size", m.size);
    w.member("last_write_ns", m.last_write_ns);
    if (m.copy) {
        w.key("copy");
        file_identity_to_json(*m.copy, w);
    }
    if (m.entry) {
        w.key("entry");
        undo_entry_to_json(*m.entry, w);
    }
    if (m.flipped) {
        w.key("flipped");
        undo_entry_to_json(*m.flipped, w);
    }
    w.end_object();
    return w.take();
}

// The member `key` read by `read`, or none when it is missing or does not read.
template <typename T>
std::optional<T> member(const json::Value& object, std::string_view key,
                        Result<T> (*read)(const json::Value&)) {
    const json::Value* v = object.find(key);
    if (v == nullptr) return std::nullopt;
    Result<T> value = read(*v);
    if (!value) return std::nullopt;
    return std::move(*value);
}

std::optional<UndoEntry> read_entry(const json::Value& record, std::string_view key, bool& ok) {
    const json::Value* entry = record.find(key);
    if (entry == nullptr) return std::nullopt;
    Result<UndoEntry> read = undo_entry_from_value(*entry);
    if (!read) {
        ok = false;
        return std::nullopt;
    }
    return std::move(*read);
}

std::optional<MoveIntent> intent_from_text(std::string_view text) {
    const Result<json::Value> parsed = json::parse(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const json::Value& record = *parsed;
    MoveIntent m;
    auto source = read_path(record, "source");
    auto aside = read_path(record, "aside");
    auto part = read_path(record, "part");
    auto target = read_path(record, "target");
    if (!source || !aside || !part || !target) return std::nullopt;
    m.source = std::move(*source);
    m.aside = std::move(*aside);
    m.part = std::move(*part);
    m.target = std::move(*target);
    m.source_drive = read_path(record, "source_drive").value_or("");
    m.target_drive = read_path(record, "target_drive").value_or("");
    const auto original = member(record, "original", file_identity_from_value);
    const auto size = member(record, "size", json::read_u64);
    const auto last_write = member(record, "last_write_ns", json::read_i64);
    if (!original || !size || !last_write) return std::nullopt;
    m.original = *original;
    m.size = *size;
    m.last_write_ns = *last_write;
    if (record.find("copy") != nullptr) {
        m.copy = member(record, "copy", file_identity_from_value);
        if (!m.copy) return std::nullopt;
    }
    bool ok = true;
    m.entry = read_entry(record, "entry", ok);
    m.flipped = read_entry(record, "flipped", ok);
    if (!ok) return std::nullopt;
    return m;
}

// The record of one move: "<tag>.move" in the intents folder, written whole or not at all.
// Without a folder nothing is written.
class IntentRecord {
public:
    explicit IntentRecord(std::string_view folder) : folder_(folder) {}
    IntentRecord(const IntentRecord&) = delete;
    IntentRecord& operator=(const IntentRecord&) = delete;

    // A tag for the move that no record in the folder has; a record written under an
    // earlier tag goes first, so that no record ever names the earlier tag's files.
    Result<std::string> new_tag() {
        retire();
        if (folder_.empty()) return platform::random_suffix(kTagLength);
        if (Status made = platform::create_folders(folder_); !made) return made.error();
        // Unique among this data folder's records: only this process writes there.
        std::string tag;
        do {
            tag = platform::random_suffix(kTagLength);
            path_ = platform::join_path(folder_, tag + std::string(kRecordExtension));
        } while (platform::path_exists(path_));
        return tag;
    }

    Status write(const MoveIntent& intent) {
        if (path_.empty()) return Status::success();
        // Whole or nothing, left to the system to write out: it guards against the program's
        // own end. Flushing it would cost more than a small copy does.
        return platform::write_file_atomic(path_, record_text(intent), platform::ToDisk::no);
    }

    // The move is over: finished, rolled back, or never begun.
    void retire() {
        if (!path_.empty()) (void)platform::remove_file(path_);
        path_.clear();
    }

    // Kept for recovery to finish: the record outlives the move.
    void keep() { path_.clear(); }

    const std::string& path() const { return path_; }

private:
    std::string folder_;
    std::string path_;
};

// Whether the record, named with `tag`, names only what its own move makes: the aside
// name with its tag beside the source, and a part file with its tag beside the target. A
// record that names any other file (damaged, restored from a backup, synced from another
// machine, left by another program) is not acted on.
bool names_its_own(const MoveIntent& m, std::string_view tag) {
    if (tag.size() != kTagLength || m.source.empty() || m.target.empty()) return false;
    if (m.aside != platform::join_path(platform::parent_path(m.source), aside_name(tag))) return false;
    return platform::parent_path(m.part) == platform::parent_path(m.target) &&
           is_part_file_name(platform::file_name(m.part), tag);
}

// --- Steps shared by the move and its recovery ---

// Whether `info` is the file `id` (see is_same_file) and a regular file.
bool is_file(const FileInfo& info, const FileIdentity& id) {
    return info.kind == platform::EntryKind::regular && is_same_file(id, info);
}

// Whether `path` (not followed if a link) is the file `id`.
bool is_file(const std::string& path, const FileIdentity& id) {
    const Result<FileInfo> info = platform::file_info(path, false);
    return info && is_file(*info, id);
}

// Whether `info` has the size and last write the original had when the copy began: the
// original unchanged, or the copy as it was made.
bool as_copied(const FileInfo& info, const MoveIntent& m) {
    return info.size == m.size && platform::unix_nanoseconds(info.last_write) == m.last_write_ns;
}

// The original, unchanged, at `path`: the same file, and nothing written to it since.
// Another file given its inode number has another birth time, or, where the drive keeps
// none, almost surely another size or last write.
bool is_unchanged_original(const FileInfo& info, const MoveIntent& m) {
    return is_file(info, m.original) && as_copied(info, m);
}
bool is_unchanged_original(const std::string& path, const MoveIntent& m) {
    const Result<FileInfo> info = platform::file_info(path, false);
    return info && is_unchanged_original(*info, m);
}

// Puts the original back from its aside name: under its name, or, when a file took that
// name meanwhile, under the next free name beside it. Gives where it went.
Result<std::string> put_back(const std::string& aside, const std::string& source) {
    const Status back = platform::rename_no_replace(aside, source);
    if (back) return source;
    if (back.error().os_code != EEXIST) return back.error();
    const std::string folder = platform::parent_path(source);
    return at_free_name(
        folder, platform::file_name(source),
        [&](const std::string& free) -> Result<std::string> {
            std::string beside = platform::join_path(folder, free);
            if (Status moved = platform::rename_no_replace(aside, beside); !moved) return moved.error();
            return beside;
        },
        []() -> Result<std::string> { return platform::os_error(EEXIST); });
}

// --- The move ---

class DriveMove {
public:
    DriveMove(const std::string& source, const HeldSource& held, const MoveOptions& options)
        : source_(source), held_(held), options_(options), record_(options.intents_folder) {}

    Result<std::string, MoveFailure> run(const DriveTarget& where) {
        if (auto failure = begin(where)) return *failure;
        if (auto failure = copy()) return give_up(*failure);
        if (auto failure = place(where)) return give_up(*failure);
        return remove_original();
    }

private:
    // Step 2: the target, the names of the move's own, and the record.
    std::optional<MoveFailure> begin(const DriveTarget& where) {
        if (auto failure = choose_target(where)) return failure;
        intent_.source = source_;
        const FileInfo& info = held_.info();
        if (intent_.entry) {  // a pass's move: its scan knows the drives already
            intent_.source_drive = intent_.entry->from_drive;
            intent_.target_drive = intent_.entry->to_drive;
        } else {
            intent_.source_drive = drive_folder_of(platform::parent_path(source_));
            intent_.target_drive = drive_folder_of(where.folder);
        }
        intent_.original = identity_of(info);
        if (options_.flipped != nullptr) intent_.flipped = *options_.flipped;
        intent_.size = info.size;
        intent_.last_write_ns = platform::unix_nanoseconds(info.last_write);
        return tag_and_write_record();
    }

    // The target's name: exactly the one asked for, or the next free one.
    std::optional<MoveFailure> choose_target(const DriveTarget& where) {
        if (where.exact) {
            const std::string target = platform::join_path(where.folder, where.name);
            // Taken already: no copy is made only to fail at its last step.
            if (platform::path_exists(target)) {
                return failure_towards(platform::os_error(EEXIST), target);
            }
            return set_target(where, where.name);
        }
        const auto free = free_destination_name(where.folder, where.name);
        if (!free) return no_free_name();
        return set_target(where, *free);
    }

    std::optional<MoveFailure> set_target(const DriveTarget& where, const std::string& name) {
        intent_.target = platform::join_path(where.folder, name);
        if (!where.exact && path_too_long(intent_.target)) {
            return MoveFailure{MoveError{SkipReason::path_too_long, to_valid_utf8(intent_.target)}};
        }
        if (options_.entry_for != nullptr && *options_.entry_for) {
            intent_.entry = (*options_.entry_for)(intent_.target);
        }
        return std::nullopt;
    }

    static MoveFailure no_free_name() {
        return MoveFailure{MoveError{SkipReason::move_failed, std::string(kNoFreeNameDetail)}};
    }

    // A new tag: the aside and part file named with it, and the record written under it.
    std::optional<MoveFailure> tag_and_write_record() {
        const Result<std::string> tag = record_.new_tag();
        if (!tag) return record_failure(tag.error());
        intent_.aside = platform::join_path(platform::parent_path(source_), aside_name(*tag));
        intent_.part = platform::join_path(platform::parent_path(intent_.target),
                                           part_file_name(platform::file_name(intent_.target), *tag));
        return write_record();
    }

    std::optional<MoveFailure> write_record() {
        const Status written = record_.write(intent_);
        if (written) return std::nullopt;
        return record_failure(written.error());
    }

    // A move that could not be finished or rolled back after a crash is not begun.
    static MoveFailure record_failure(const Error& error) {
        return MoveFailure{MoveError{SkipReason::copy_failed, error.text}, error.os_code};
    }

    // Step 3 and the checks of step 4: the copy, whole, of the unchanged original.
    std::optional<MoveFailure> copy() {
        const HeldSource::ChunkCheck after_chunk = [this]() -> Status {
            platform::reach(options_.checkpoint, "mover.copying");
            if (options_.ending != nullptr && options_.ending->load(std::memory_order_relaxed)) {
                return platform::os_error(ECANCELED);
            }
            return Status::success();
        };
        Result<std::uint64_t> copied = held_.copy_to_new_file(intent_.part, after_chunk);
        // A name of ours that a file holds already: another tag, never that file.
        for (int attempt = 1; !copied && copied.error().os_code == EEXIST && attempt < kMaxMoveAttempts;
             ++attempt) {
            if (auto failure = tag_and_write_record()) return failure;
            copied = held_.copy_to_new_file(intent_.part, after_chunk);
        }
        if (!copied) {  // the copy removed its part file
            if (copied.error().os_code == ECANCELED) {
                return MoveFailure{MoveError{SkipReason::copy_failed, copied.error().text}, ECANCELED};
            }
            return copy_failure(copied.error(), intent_.target);
        }
        copied_ = true;
        platform::reach(options_.checkpoint, "mover.copied");
        if (const Status same = held_.unchanged(); !same) return failure_from(same.error());
        if (*copied != intent_.size) {
            return MoveFailure{MoveError{SkipReason::copy_failed,
                                         "copied " + std::to_string(*copied) + " bytes of " +
                                             std::to_string(intent_.size)}};
        }
        const Result<FileInfo> made = platform::file_info(intent_.part, false);
        if (!made) return failure_from(made.error());
        intent_.copy = identity_of(*made);
        return write_record();
    }

    // Step 4: the copy gets its name, never replacing a file, and the name is on disk before
    // the original's goes: a crash in between leaves two files, never none.
    std::optional<MoveFailure> place(const DriveTarget& where) {
        using Placed = Result<void, MoveFailure>;
        const auto rename_part = [this]() -> Placed {
            const Status renamed = platform::rename_no_replace(intent_.part, intent_.target);
            if (!renamed) return failure_towards(renamed.error(), intent_.target);
            return {};
        };
        Placed placed = rename_part();
        if (!placed && placed.error().os_code == EEXIST && !where.exact) {
            // A file took the name during the copy: the next free one, without copying again.
            placed = at_free_name(
                where.folder, where.name,
                [&](const std::string& free) -> Placed {
                    if (auto failure = set_target(where, free)) return *failure;
                    if (auto failure = write_record()) return *failure;
                    return rename_part();
                },
                []() -> Placed { return no_free_name(); });
        }
        if (!placed) return placed.error();
        placed_ = true;
        platform::reach(options_.checkpoint, "mover.placed");
        const Status flushed = platform::flush_folder(platform::parent_path(intent_.target));
        platform::reach(options_.checkpoint, "mover.flushed");
        if (!flushed) return failure_from(flushed.error());
        return std::nullopt;
    }

    // Step 5: the original goes once it is known to be the file copied, unchanged;
    // otherwise it comes back, and only then does the copy go.
    Result<std::string, MoveFailure> remove_original() {
        Status ready = held_.unchanged();
        if (ready) ready = not_seen_written(held_, source_, options_);
        if (ready) ready = platform::rename_no_replace(source_, intent_.aside);
        if (!ready) return give_up(failure_from(ready.error()));
        platform::reach(options_.checkpoint, "mover.aside");

        Status still = held_.is_at(intent_.aside);
        if (still) still = held_.unchanged_but_renamed();
        if (still) still = not_seen_written(held_, intent_.aside, options_);
        // A newer version saved under the name meanwhile: the copy is not the file there.
        if (still && platform::path_exists(source_)) still = HeldSource::changed_error();
        if (still) still = platform::remove_file(intent_.aside);
        if (still) {
            platform::reach(options_.checkpoint, "mover.removed");
            if ((intent_.entry || intent_.flipped) && options_.record_kept != nullptr) {
                // Until its line is in the logbook, recovery can still write it.
                *options_.record_kept = record_.path();
                record_.keep();
            } else {
                record_.retire();
            }
            return intent_.target;
        }

        const Result<std::string> back = put_back(intent_.aside, source_);
        if (back) {
            (void)platform::flush_folder(platform::parent_path(source_));
            return give_up(failure_from(still.error()));
        }
        // The original's drive refuses every change: the copy is never removed, and the
        // record stays for recovery to finish once the drive lets it.
        record_.keep();
        if (intent_.entry) return intent_.target;  // the copy is the file, whole: logged
        return MoveFailure{
            MoveError{SkipReason::move_failed,
                      translate_with("move.both_kept",
                                     {{"copy", to_valid_utf8(intent_.target)},
                                      {"error", back.error().text},
                                      {"original", to_valid_utf8(platform::file_name(intent_.aside))}}),
                      true},
            back.error().os_code};
    }

    // The move ends here with the file where it was: what it made goes, on disk before the
    // record that names it.
    MoveFailure give_up(MoveFailure failure) {
        if (placed_) {
            if (is_file(intent_.target, *intent_.copy)) (void)platform::remove_file(intent_.target);
        } else if (copied_) {
            (void)platform::remove_file(intent_.part);  // the move's own name
        }
        (void)platform::flush_folder(platform::parent_path(intent_.target));
        record_.retire();
        return failure;
    }

    const std::string& source_;
    const HeldSource& held_;
    const MoveOptions& options_;
    MoveIntent intent_;
    IntentRecord record_;
    bool copied_ = false;  // the part file holds the whole copy
    bool placed_ = false;  // the copy has the target's name
};

// --- Recovery ---

// Where the logbook stands on a line: written, held after a failed append, neither, or
// not known (the logbook is there but cannot be read).
enum class LineState { written, held, absent, unknown };

LineState line_state(Core& core, Logbook::Hold& logbook, const std::string& id) {
    for (const UndoEntry& held : logbook.unwritten()) {
        if (held.id == id) return LineState::held;
    }
    // Read from the end, where a move's line is, up to it.
    bool found = false;
    const Status read = core.logbook.visit_newest([&](UndoEntry&& entry) {
        found = entry.id == id;
        return !found;
    });
    if (!read) return read.error().os_code == ENOENT ? LineState::absent : LineState::unknown;
    return found ? LineState::written : LineState::absent;
}

// Whether the caller counted the move done: its line is in the logbook, written or held.
// None when the logbook cannot be read: it may be.
std::optional<bool> is_logged(Core& core, const std::optional<UndoEntry>& entry) {
    if (!entry) return false;
    Logbook::Hold logbook(core.logbook);
    switch (line_state(core, logbook, entry->id)) {
        case LineState::written:
        case LineState::held:
            return true;
        case LineState::absent:
            return false;
        case LineState::unknown:
            break;
    }
    return std::nullopt;
}

// Writes the line of a move finished after a crash, as the pass would have (a run of its
// own), unless the logbook has it. True once it is in the file. The drives are the ones
// the move planned with: the file's folders may be on drives that are not there now.
bool log_finished_move(Core& core, const UndoEntry& planned) {
    UndoEntry entry = planned;
    if (entry.run.empty()) entry.run = entry.id;
    if (const Result<FileInfo> landed = platform::file_info(entry.to, false)) {
        note_file_left(entry, *landed, entry.from_drive, entry.to_drive);
    }
    Logbook::Hold logbook(core.logbook);
    switch (line_state(core, logbook, entry.id)) {
        case LineState::written:
            return true;
        case LineState::held:     // written with the next append
        case LineState::unknown:  // a logbook that cannot be read: try again later
            return false;
        case LineState::absent:
            break;
    }
    std::string line;
    append_undo_line(line, entry);
    // On failure the logbook holds it for its next append, and the record stays until then.
    return logbook.append_lines(line).ok();
}

// The original, unchanged, put back under another name than its own: found beside it.
bool original_beside(const MoveIntent& m) {
    const Result<std::vector<platform::DirEntry>> listing =
        platform::list_folder(platform::parent_path(m.source));
    if (!listing) return false;
    return std::any_of(listing->begin(), listing->end(), [&](const platform::DirEntry& entry) {
        return is_unchanged_original(entry.info, m);
    });
}

// A copy the move made and nobody has changed since goes; one the user changed (an undo
// that said where it is) stays beside the original. True once that is so.
bool drop_copy(const MoveIntent& m) {
    const Result<FileInfo> copy = platform::file_info(m.target, false);
    if (!copy || !m.copy || !is_file(*copy, *m.copy) || !as_copied(*copy, m)) return true;
    return platform::remove_file(m.target).ok();
}

// The placed copy of a move rolled back (its original is back): it goes, unless its caller
// counted the move done; then both stay, as they were left. A logbook that cannot be read
// tells neither: the record waits. True once nothing is left to do.
bool settle_copy(Core& core, const MoveIntent& m) {
    const std::optional<bool> logged = is_logged(core, m.entry);
    if (!logged) return false;
    return *logged || drop_copy(m);
}

// Puts one interrupted move right. True when nothing of it is left to do.
bool recover(Core& core, const MoveIntent& m) {
    // A drive that is not there (a card, a share) may hold the original or the copy: the
    // record waits until both are back where they were.
    if (!lands_on_drive(platform::parent_path(m.source), m.source_drive) ||
        !lands_on_drive(platform::parent_path(m.target), m.target_drive)) {
        return false;
    }
    // The part file, named with the move's tag; once the copy is whole, the copy itself.
    if (const Result<FileInfo> part = platform::file_info(m.part, false)) {
        if (part->kind != platform::EntryKind::regular || (m.copy && !is_file(*part, *m.copy))) {
            return false;
        }
        if (!platform::remove_file(m.part)) return false;
    }
    const bool copy_placed = m.copy && is_file(m.target, *m.copy);

    // At the aside name, the original: the name is the move's own, and the file is the one
    // the move held.
    if (const Result<FileInfo> aside = platform::file_info(m.aside, false)) {
        if (!is_file(*aside, m.original)) return false;
        if (copy_placed && m.entry && as_copied(*aside, m)) {
            // The copy is whole and the original aside: the move is finished.
            if (!platform::remove_file(m.aside)) return false;
            return log_finished_move(core, *m.entry);
        }
        if (!put_back(m.aside, m.source)) return false;
        // A move its caller counted done keeps its copy; any other is rolled back.
        return !copy_placed || settle_copy(core, m);
    }
    if (!copy_placed) return true;  // nothing of the move's own is left
    // Rolled back, or never got to the aside step.
    if (is_unchanged_original(m.source, m) || original_beside(m)) return settle_copy(core, m);
    // The original went after its copy was placed: the move was finished.
    if (m.entry) return log_finished_move(core, *m.entry);
    if (m.flipped) return finish_interrupted_flip(core, *m.flipped);
    return true;
}

}  // namespace

MoveFailure failure_from(const Error& error) {
    return {MoveError{classify_move_error(error), error.text}, error.os_code};
}

MoveFailure failure_towards(const Error& error, const std::string& target) {
    MoveFailure failure = failure_from(error);
    if ((error.os_code == EACCES || error.os_code == EPERM) &&
        !platform::can_write_folder(platform::parent_path(target))) {
        failure.error.reason = SkipReason::destination_unwritable;
    }
    return failure;
}

Result<std::string, MoveFailure> move_across_drives(const std::string& source,
                                                    const DriveTarget& target,
                                                    const MoveOptions& options) {
    if (target.folder.empty()) {
        return MoveFailure{MoveError{SkipReason::copy_failed, std::string(kNoDestinationFolderDetail)}};
    }
    // Step 1: the source held, and no program seen writing it.
    Result<HeldSource> held = HeldSource::open(source, options.seen, options.lease_call);
    if (!held) return failure_from(held.error());
    if (held->lease() == HeldSource::Lease::refused) {
        return MoveFailure{MoveError{SkipReason::move_failed, std::string(kOtherUsersFileDetail)}};
    }
    if (Status quiet = not_seen_written(*held, source, options); !quiet) {
        return failure_from(quiet.error());
    }
    return DriveMove(source, *held, options).run(target);
}

void retire_move_record(const std::string& record) { (void)platform::remove_file(record); }

void recover_interrupted_moves(Core& core) {
    if (core.moves_dir.empty()) return;
    // Usually no folder at all: no move was ever cut short.
    const Result<std::vector<platform::DirEntry>> records = platform::list_folder(core.moves_dir);
    if (!records) return;
    for (const platform::DirEntry& record : *records) {
        if (record.info.kind != platform::EntryKind::regular) continue;
        const std::string path = platform::join_path(core.moves_dir, record.name);
        if (record.name.starts_with('.')) {
            // A record's write cut short: never in place, so never read.
            (void)platform::remove_file(path);
            continue;
        }
        if (!record.name.ends_with(kRecordExtension)) continue;
        const std::string_view tag =
            std::string_view(record.name).substr(0, record.name.size() - kRecordExtension.size());
        const Result<std::string> text = platform::read_regular_file(path, kMaxRecordBytes);
        if (!text) continue;
        const std::optional<MoveIntent> intent = intent_from_text(*text);
        // A record that does not read, or names files its move did not make, is left as it
        // is: nothing is done on a guess.
        if (!intent || !names_its_own(*intent, tag) || !recover(core, *intent)) continue;
        // What was put right is on disk before the record that names it goes.
        (void)platform::flush_folder(platform::parent_path(intent->source));
        (void)platform::flush_folder(platform::parent_path(intent->target));
        (void)platform::remove_file(path);
    }
}

}  // namespace tidyloom
