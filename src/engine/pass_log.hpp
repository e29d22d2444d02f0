// The logbook lines of a pass, written while the pass goes: its first line at once, then in
// batches of kLogBatchEntries entries, and never later than kLogBatchTime after a batch's
// first entry, so that a crash or a kill loses at most one batch and never a line older
// than that. The age limit is kept by a writer thread of the pass's own (started with its
// first batch), so it holds while the pass waits; before a wait it knows of (a PDF read, a
// copy to another drive) the pass writes its lines itself. The file is flushed to disk
// once, when the pass ends, when any of its writes reached it.
//
// No file moves unless its line can be kept: before each move the pass asks make_room with
// the most its line may take, and the logbook has that room set aside at its end for every
// line not yet written (Logbook::Hold::reserve_room, kRoomAhead at a time), so a batch
// written later asks the drive for nothing: a full drive stops the pass before a move, not
// after it. Where the file system sets no room aside, each line is written as soon as its
// file has moved instead.
//
// A logbook that does not take the lines (no room, a link at its path) stops the pass: from
// the first refused room or failed write on, refused() is true and the pass moves no
// further file. The logbook holds the lines it could not write, and the next pass writes
// them before it moves anything; while they cannot be written, that pass is refused from
// its start.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/annotated_mutex.hpp"
#include "platform/result.hpp"
#include "state/core.hpp"
#include "records/undo_entry.hpp"

namespace tidyloom {

inline constexpr std::size_t kLogBatchEntries = 256;
inline constexpr std::chrono::milliseconds kLogBatchTime{100};
// Room is set aside this far beyond what the lines under way need, so that a pass asks
// the file system for room about once a batch; on a drive too full for it, just what they
// need.
inline constexpr std::uint64_t kRoomAhead = 64 * 1024;

class PassLog {
public:
    // Writes the lines earlier passes left unwritten; when they cannot be written, the pass
    // is refused from its start. Takes the logbook's lock.
    explicit PassLog(Core& core);
    // Stops the writer thread; lines not yet written stay unwritten (call finish first).
    ~PassLog();
    PassLog(const PassLog&) = delete;
    PassLog& operator=(const PassLog&) = delete;

    // Takes one entry of a real run (its file has moved), its run stamped; writes it at once
    // when it is the pass's first, else the batch when it is full or old enough. Takes the
    // logbook's lock to write. `record`, when not empty, is the intent record its move
    // across drives left (MoveOptions::record_kept): removed once the line is written.
    void add(const UndoEntry& entry, std::string_view record = {}) EXCLUDES(mutex_);

    // Asked before a file moves, with the most its line may take (see logged_line_room):
    // true when room for it and every line not yet written is set aside in the logbook; false
    // when it cannot be (the pass is then refused, and the lines under way go out at once).
    // Takes the logbook's lock when it must set room aside.
    bool make_room(std::size_t line_bytes) EXCLUDES(mutex_);

    // Writes the lines taken so far: the pass is about to wait. Takes the logbook's lock.
    void write_now() EXCLUDES(mutex_);

    // Each line added from now on is also added to `entries`, without its line end, as
    // the next entry of a run report's text (see end_run_report_json): the reply's entries
    // in the bytes of the logbook's lines, written once. `entries` is only touched by add.
    void also_write_entries_to(std::string& entries) { entries_ = &entries; }

    // Whether a write of the logbook failed in this pass: no further file may move.
    bool refused() const { return refused_.load(std::memory_order_acquire); }

    // Stops the writer thread, writes what is left (the lines earlier passes left unwritten
    // too), flushes the file to disk when a write of this pass reached it (tests see
    // "logbook.flushed" on core.engine.checkpoint then) and gives back the room left. Takes
    // the logbook's lock; the caller holds none of the logbook's locks. Gives the error of
    // the last write when the logbook still holds lines it could not write, else the error
    // of the room this pass could not set aside, else success.
    Status finish() EXCLUDES(mutex_);

private:
    // Takes the logbook's lock. Tests see "logbook.written" on core.engine.checkpoint after
    // each write, from whichever thread made it.
    void write_batch() REQUIRES(mutex_) EXCLUDES(core_.logbook);
    void write_batch(Logbook::Hold& logbook) REQUIRES(mutex_, core_.logbook);
    // Notes the outcome of a write that had lines to write.
    void note(const Status& written) REQUIRES(mutex_);
    void writer_thread() EXCLUDES(mutex_);
    void stop_writer() EXCLUDES(mutex_);

    Core& core_;
    std::string* entries_ = nullptr;
    std::atomic<bool> refused_{false};

    // Guards what the writer thread shares with the pass. Taken after the configuration's
    // lock and before the logbook's.
    platform::Mutex mutex_ ACQUIRED_AFTER(core_.config_mutex) ACQUIRED_BEFORE(core_.logbook)
        ACQUIRED_BEFORE(platform::leaf_locks);
    std::condition_variable_any batch_begun_;
    std::string lines_ GUARDED_BY(mutex_);  // the batch, as logbook lines
    std::vector<std::string> records_ GUARDED_BY(mutex_);  // intent records of its lines
    std::size_t batch_size_ GUARDED_BY(mutex_) = 0;
    std::chrono::steady_clock::time_point batch_started_ GUARDED_BY(mutex_);
    bool first_written_ GUARDED_BY(mutex_) = false;  // the pass's first line went out
    bool flush_due_ GUARDED_BY(mutex_) = false;      // a write of this pass reached the file
    bool stopping_ GUARDED_BY(mutex_) = false;
    bool writer_tried_ GUARDED_BY(mutex_) = false;
    // Room set aside beyond the file's end, as this pass knows it: what it set aside less
    // what it wrote since.
    std::uint64_t room_ GUARDED_BY(mutex_) = 0;
    bool room_set_aside_ GUARDED_BY(mutex_) = false;  // some to give back at the end
    bool no_room_kept_ GUARDED_BY(mutex_) = false;  // the file system sets none aside
    std::optional<Error> room_refused_ GUARDED_BY(mutex_);
    std::thread writer_;  // started under mutex_; joined by the pass's own thread
};

}  // namespace tidyloom
