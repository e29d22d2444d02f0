#include "engine/pass_log.hpp"

#include <iterator>
#include <utility>

#include "engine/logbook.hpp"
#include "platform/fs.hpp"

namespace tidyloom {

void PassLog::add(const UndoEntry& entry) {
    if (run_.empty()) run_ = entry.id;
    if (batch_.empty()) batch_started_ = std::chrono::steady_clock::now();
    batch_.push_back(entry);
    batch_.back().run = run_;
    if (batch_.size() >= kLogBatchEntries ||
        std::chrono::steady_clock::now() - batch_started_ >= kLogBatchTime) {
        const std::lock_guard lock(core_.logbook_mutex);
        write_batch_locked();
    }
}

void PassLog::write_batch_locked() {
    if (batch_.empty()) return;
    // Behind the entries of an earlier failed append; kept there when this write fails too.
    std::vector<UndoEntry>& waiting = core_.unwritten_log_entries;
    if (waiting.empty()) {
        waiting.swap(batch_);
    } else {
        waiting.insert(waiting.end(), std::make_move_iterator(batch_.begin()),
                       std::make_move_iterator(batch_.end()));
    }
    batch_.clear();
    Status written = write_unwritten_entries(core_);
    wrote_ = true;
    if (!written && first_failure_) first_failure_ = std::move(written);
}

Status PassLog::finish_locked() {
    // Entries of an earlier failed append go out now even when this pass filed nothing.
    if (batch_.empty() && !core_.unwritten_log_entries.empty()) {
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
