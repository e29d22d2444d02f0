// The logbook: the file undo-log.jsonl (one compact entry per line, appended by passes and
// rewritten whole by undo, redo and purge), the entries of appends that failed (held until
// the file takes them), and the lock over both.
//
// Every write of the file happens under the lock: an append holds it for its write, a
// read-modify-rewrite holds one Logbook::Hold from its read to the end of its rewrite, so
// no appended entry is lost to a rewrite made from an older read. Readers of entries()
// take no lock. Writes are whole or nothing; anything but a regular file at the path (a
// FIFO, a link) is refused at once with an error text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/annotated_mutex.hpp"
#include "platform/result.hpp"
#include "records/undo_entry.hpp"
#include "records/undo_entry_json.hpp"  // parse_undo_line, undo_line, append_undo_line

namespace tidyloom {

// One line of the file as read: its bytes without the line feed, the entry it holds (none
// for a line that is not valid UTF-8 or does not read as an entry), and whether a rewrite
// must write the entry anew.
struct LogbookLine {
    std::string text;
    std::optional<UndoEntry> entry;
    bool changed = false;
};

class CAPABILITY("mutex") Logbook {
public:
    Logbook() = default;
    explicit Logbook(std::string path) : path_(std::move(path)) {}
    Logbook(const Logbook&) = delete;
    Logbook& operator=(const Logbook&) = delete;

    // The file. Set while the shared state is built, before another thread sees it; read
    // without the lock.
    const std::string& path() const { return path_; }
    void set_path(std::string path) { path_ = std::move(path); }

    // Adds the entries of earlier failed appends, then these, at the end of the file in one
    // write, starting on a new line when the file does not end with one, and creates the
    // parent folder when missing. On failure the file is cut back to its former length,
    // every one of the entries is kept for the next append, and the error is returned.
    // Nothing to write: the file is not touched. Takes the lock.
    Status append(const std::vector<UndoEntry>& entries) EXCLUDES(this);

    // The entries of the file handed to `visit` oldest first (visit_oldest) or newest
    // first (visit_newest) until it returns false. Each line is read on its own: a line that
    // is not valid UTF-8 or does not read as an entry is skipped, the others count. The file
    // is read in pieces: no more of it is held at once than a piece and the line under way.
    // An error when the file cannot be read: ENOENT when there is none, else (a link, a
    // FIFO, no permission) the "logbook.unreadable" sentence with the system's words. Takes
    // no lock.
    using EntryVisitor = std::function<bool(UndoEntry&&)>;
    Status visit_oldest(const EntryVisitor& visit) const;
    Status visit_newest(const EntryVisitor& visit) const;
    // The lines themselves, oldest first, as visit_oldest cuts them (a CR before a LF kept):
    // for a reader that looks for one key in every line and would spend most of its time
    // reading each entry whole. The errors of visit_oldest.
    Status visit_oldest_lines(const std::function<bool(std::string_view)>& visit) const;

    // Every entry of the file in file order, as visit_oldest gives them; none when there is
    // no file; the error of visit_oldest when the file is there but cannot be read, never an
    // empty list. Takes no lock.
    Result<std::vector<UndoEntry>> read_entries() const;
    // read_entries, with an unreadable file read as empty: for what only learns from the
    // logbook and shows none of it.
    std::vector<UndoEntry> entries() const;

    // Why the logbook does not take lines now: while entries of failed appends are held,
    // the error of the last try to write them; else, until room is set aside or a line is
    // written again, the error of the last try to set room aside (Hold::reserve_room).
    // Nothing when the logbook takes lines. Takes the lock.
    std::optional<Error> held_failure() EXCLUDES(this);

    // The lock, for the end of the program, which takes it and keeps it. Everything else
    // holds it through a Hold.
    void lock() ACQUIRE() { mutex_.lock(); }
    void unlock() RELEASE() { mutex_.unlock(); }

    // Writes the entries of earlier failed appends, forgetting them on success and keeping
    // them on failure; for the end of the program, which holds the lock through lock().
    Status write_held() REQUIRES(this);

    // Holds the lock for its scope; its methods are the file operations of a holder.
    class SCOPED_CAPABILITY Hold {
    public:
        explicit Hold(Logbook& logbook) ACQUIRE(logbook) : logbook_(logbook) { logbook_.lock(); }
        ~Hold() RELEASE() { logbook_.unlock(); }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

        // Appends lines made by append_undo_line behind the entries of earlier failed
        // appends, all in one write, as append does; on failure the entries of the lines
        // join those kept for the next append.
        Status append_lines(std::string_view lines);

        // write_held under this hold. A read-modify-rewrite calls this before its read, so
        // the held entries are in the file it rewrites.
        Status write_unwritten();

        // The entries of earlier failed appends, oldest first: newer than the file's.
        const std::vector<UndoEntry>& unwritten() const;
        // While entries are held: the error of the last try to write them.
        std::optional<Error> failure() const;

        // Sets room aside at the end of the file for `bytes` more bytes of lines, so that
        // appending them asks the drive for none (platform::reserve_room_at_end; the file
        // and its folder are made when missing). A failure, but for a file system that sets
        // no room aside (EOPNOTSUPP), is what held_failure tells until room is set aside or
        // a line is written.
        Status reserve_room(std::uint64_t bytes);
        // Gives back the room set aside beyond the file's end.
        void release_room();

        // Every line of the file in file order, split at LF (a final line without LF counts;
        // the empty piece after a final LF does not). A CR before the LF stays in `text` and
        // is dropped before parsing. The file must be a regular file (a link at the path is
        // not followed, a FIFO is refused without blocking); an unreadable file is an error.
        Result<std::vector<LogbookLine>> read_lines() const;

        // Replaces the file by its lines: a changed line is written as its entry anew, every
        // other line exactly as it was read, so nothing that could not be understood is
        // lost. Through a flushed temporary file renamed into place: the old content or the
        // new, never half. The parent folder must exist.
        Status rewrite_lines(const std::vector<LogbookLine>& lines);

        // Flushes the file to disk.
        Status flush();

    private:
        Logbook& logbook_;
    };

private:
    // A Hold holds the lock for its whole life; this tells the analysis so.
    void assert_held() const ASSERT_CAPABILITY(this) {}

    // Hold::append_lines.
    Status append_held(std::string_view lines) REQUIRES(this);
    // After a write of the held entries and then `lines`: forgets them all when it succeeded,
    // else keeps `lines`' entries behind them and the error.
    Status note_write(Status written, std::string_view lines) REQUIRES(this);

    std::string path_;
    std::mutex mutex_;
    std::vector<UndoEntry> unwritten_ GUARDED_BY(this);
    std::optional<Error> failure_ GUARDED_BY(this);  // of the last write, while entries are held
    std::optional<Error> room_failure_ GUARDED_BY(this);  // of the last try to set room aside
};

// Which entry owns the file at each place. An entry that knows the identity of the file it
// left (UndoEntry::file) owns the file at its `to` when that file is the one, however the
// place is spelled and whatever the file system's rules for names, unless a later entry
// that is neither undone nor purged put its file at the same place and its identity is the
// file's too (or it knows none). An entry that knows no identity (a line of an older
// version) owns it when no later such entry put its file there: an older entry for the same
// place no longer has its file there (someone removed it, and a later action put another
// file at that path). Places compare by what they are: the same name in the same folder,
// however each path spells the folder ("//", "/./", "..", a link on the way); two folders
// are one when their paths are equal as paths or lead to the same folder on disk. Folders
// are looked at on disk only for entries that share a name, each once.
class PlaceOwners {
public:
    // Null entries (lines that are no entry) are passed over; positions are list positions.
    // The entries must outlive this.
    explicit PlaceOwners(std::vector<const UndoEntry*> entries);
    // Whether `entry`, at `position`, owns the file at its `to` (see above).
    bool owns(std::size_t position, const UndoEntry& entry) const;
    // The name of the place a path names, by which entries are matched: its last name.
    static std::string_view place_name(std::string_view to);

private:
    bool same_folder(const std::string& a, const std::string& b) const;

    std::vector<const UndoEntry*> entries_;
    // Positions of the entries that are neither undone nor purged, by the name in their `to`.
    std::unordered_map<std::string_view, std::vector<std::size_t>> live_by_name_;
    // Folders looked at: their device and inode, or nothing where no folder is.
    using FolderId = std::pair<std::uint64_t, std::uint64_t>;
    mutable std::unordered_map<std::string, std::optional<FolderId>> folders_;
};

// The entries of the lines, as positions line by line (null for a line with no entry).
std::vector<const UndoEntry*> entries_of(const std::vector<LogbookLine>& lines);

}  // namespace tidyloom
