#include "engine/pass_log.hpp"

#include <cerrno>
#include <optional>
#include <utility>

#include "engine/cross_drive_move.hpp"
#include "platform/checkpoint.hpp"
#include "platform/thread_start.hpp"
#include "records/replies_json.hpp"

namespace tidyloom {

using Steady = std::chrono::steady_clock;

PassLog::PassLog(Core& core) : core_(core) {
    const platform::MutexLock lock(mutex_);
    Logbook::Hold logbook(core_.logbook);
    if (!logbook.unwritten().empty()) note(logbook.write_unwritten());
}

PassLog::~PassLog() { stop_writer(); }

void PassLog::add(const UndoEntry& entry, std::string_view record) {
    platform::MutexLock lock(mutex_);
    if (!record.empty()) records_.emplace_back(record);
    const bool first = batch_size_ == 0;
    if (first) batch_started_ = Steady::now();
    const std::size_t start = lines_.size();
    append_undo_line(lines_, entry);
    if (entries_ != nullptr) {
        start_run_report_entry(*entries_);
        entries_->append(lines_, start, lines_.size() - start - 1);  // without its "\n"
    }
    ++batch_size_;
    // The first line goes out at once: a logbook that does not take it stops the pass
    // after one file.
    if (!first_written_ || no_room_kept_ || batch_size_ >= kLogBatchEntries ||
        Steady::now() - batch_started_ >= kLogBatchTime) {
        first_written_ = true;
        write_batch();
        return;
    }
    if (!first) return;
    if (!writer_tried_) {
        writer_tried_ = true;
        // Without it the age limit is kept when the next entry comes, as before a wait.
        if (Result<std::thread> writer = platform::start_thread([this] { writer_thread(); })) {
            writer_ = std::move(*writer);
        }
    }
    lock.unlock();
    batch_begun_.notify_one();
}

bool PassLog::make_room(std::size_t line_bytes) {
    const platform::MutexLock lock(mutex_);
    if (refused()) return false;
    if (no_room_kept_) return true;
    // The lines not yet written, this one, and a line feed an append may put first.
    const std::uint64_t needed = std::uint64_t{lines_.size()} + line_bytes + 1;
    if (needed <= room_) return true;
    Logbook::Hold logbook(core_.logbook);
    std::uint64_t wanted = needed + kRoomAhead;
    Status reserved = logbook.reserve_room(wanted);
    if (!reserved && (reserved.error().os_code == ENOSPC || reserved.error().os_code == EDQUOT)) {
        wanted = needed;
        reserved = logbook.reserve_room(wanted);
    }
    if (reserved) {
        room_ = wanted;
        room_set_aside_ = true;
        return true;
    }
    if (reserved.error().os_code == EOPNOTSUPP) {
        // Nothing can be set aside: each line goes out as soon as its file has moved.
        no_room_kept_ = true;
        write_batch(logbook);
        return !refused();
    }
    room_refused_ = reserved.error();
    refused_.store(true, std::memory_order_release);
    // What moved before goes out now, into the room set aside for it.
    write_batch(logbook);
    return false;
}

void PassLog::write_now() {
    const platform::MutexLock lock(mutex_);
    write_batch();
}

void PassLog::writer_thread() {
    platform::MutexLock lock(mutex_);
    while (!stopping_) {
        if (batch_size_ == 0) {
            batch_begun_.wait(lock);
            continue;
        }
        const Steady::time_point due = batch_started_ + kLogBatchTime;
        if (Steady::now() >= due) {
            write_batch();
        } else {
            batch_begun_.wait_until(lock, due);
        }
    }
}

void PassLog::stop_writer() {
    {
        const platform::MutexLock lock(mutex_);
        stopping_ = true;
    }
    batch_begun_.notify_one();
    if (writer_.joinable()) writer_.join();
}

void PassLog::write_batch() {
    if (batch_size_ == 0) return;
    Logbook::Hold logbook(core_.logbook);
    write_batch(logbook);
}

void PassLog::write_batch(Logbook::Hold& logbook) {
    if (batch_size_ == 0) return;
    // Behind the entries of an earlier failed append; kept there when this write fails too.
    const Status written = logbook.append_lines(lines_);
    // Written into the room set aside, with a line feed the append may have put first.
    const std::uint64_t used = std::uint64_t{lines_.size()} + 1;
    room_ = written && room_ > used ? room_ - used : 0;
    lines_.clear();  // its room serves the next batch
    batch_size_ = 0;
    // The lines are in the file: their moves need no record now. Lines the logbook holds
    // keep theirs, for recovery to see the line once it is written.
    if (written) {
        for (const std::string& record : records_) retire_move_record(record);
    }
    records_.clear();
    note(written);
    platform::reach(&core_.engine.checkpoint, "logbook.written");
}

void PassLog::note(const Status& written) {
    if (written) {
        flush_due_ = true;
    } else {
        refused_.store(true, std::memory_order_release);
    }
}

Status PassLog::finish() {
    stop_writer();
    const platform::MutexLock lock(mutex_);
    Logbook::Hold logbook(core_.logbook);
    // Entries of an earlier failed append go out now even when this pass filed nothing.
    if (batch_size_ == 0 && !logbook.unwritten().empty()) note(logbook.write_unwritten());
    write_batch(logbook);
    // Lines already written survive a killed program; the disk gets them once per pass.
    if (flush_due_) {
        (void)logbook.flush();
        platform::reach(&core_.engine.checkpoint, "logbook.flushed");
    }
    flush_due_ = false;
    if (room_set_aside_) logbook.release_room();
    room_set_aside_ = false;
    room_ = 0;
    if (std::optional<Error> failed = logbook.failure()) return *std::move(failed);
    if (room_refused_) return *room_refused_;
    return Status::success();
}

}  // namespace tidyloom
