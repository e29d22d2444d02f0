#include "engine/pass_log.hpp"

#include <utility>

#include "engine/logbook.hpp"
#include "platform/fs.hpp"
#include "records/replies_json.hpp"

namespace tidyloom {

void PassLog::add(const UndoEntry& entry) {
    if (run_.empty()) run_ = entry.id;
    if (batch_size_ == 0) batch_started_ = std::chrono::steady_clock::now();
    const std::size_t start = lines_.size();
    append_undo_line(lines_, entry, run_);
    if (entries_ != nullptr) {
        start_run_report_entry(*entries_);
        entries_->append(lines_, start, lines_.size() - start - 1);  // without its "\n"
    }
    ++batch_size_;
    if (batch_size_ >= kLogBatchEntries ||
        std::chrono::steady_clock::now() - batch_started_ >= kLogBatchTime) {
        const std::lock_guard lock(core_.logbook_mutex);
        write_batch_locked();
    }
}

void PassLog::write_batch_locked() {
    if (batch_size_ == 0) return;
    // Behind the entries of an earlier failed append; kept there when this write fails too.
    Status written = append_lines_to_logbook_locked(core_, lines_);
    lines_.clear();  // its room serves the next batch
    batch_size_ = 0;
    wrote_ = true;
    if (!written && first_failure_) first_failure_ = std::move(written);
}

Status PassLog::finish_locked() {
    // Entries of an earlier failed append go out now even when this pass filed nothing.
    if (batch_size_ == 0 && !core_.unwritten_log_entries.empty()) {
        Status written = write_unwritten_entries(core_);
        wrote_ = true;
        if (!written && first_failure_) first_failure_ = std::move(written);
    }
    write_batch_locked();
    // Lines already written survive a killed program; the disk gets them once per pass.
    if (wrote_ && first_failure_) {
        (void)platform::flush_file(core_.undo_log_path);
        platform::reach(&core_.engine.checkpoint, "logbook.flushed");
    }
    wrote_ = false;
    return first_failure_;
}

}  // namespace tidyloom
