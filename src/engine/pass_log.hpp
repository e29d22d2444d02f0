// The logbook lines of a pass, written while the pass goes: in batches of kLogBatchEntries
// entries or kLogBatchTime after a batch's first entry, whichever comes first, so that a
// crash or a kill loses at most one batch. A small pass still goes out in one write, and the
// file is flushed to disk once, when the pass ends.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>

#include "platform/result.hpp"
#include "state/core.hpp"
#include "records/undo_entry.hpp"

namespace tidyloom {

inline constexpr std::size_t kLogBatchEntries = 256;
inline constexpr std::chrono::milliseconds kLogBatchTime{100};

class PassLog {
public:
    explicit PassLog(Core& core) : core_(core) {}

    // The entries after this belong to the next recipe: their run id is the id of its first.
    void begin_recipe() { run_.clear(); }

    // Takes one entry of a real run (its file has moved), stamped with its recipe's run id;
    // writes the batch when it is full or old enough. Takes core.logbook_mutex to write.
    void add(const UndoEntry& entry);

    // Each line added from now on is also added to `entries`, without its line end, as
    // the next entry of a run report's text (see end_run_report_json): the reply's entries
    // in the bytes of the logbook's lines, written once.
    void also_write_entries_to(std::string& entries) { entries_ = &entries; }

    // Writes what is left and flushes the file to disk when this pass wrote to it (tests
    // see "logbook.flushed" on core.engine.checkpoint then). The
    // caller holds core.logbook_mutex. Gives the first failure of any write of the pass
    // (its entries stay in core.unwritten_log_entries for the next append).
    Status finish_locked();

private:
    void write_batch_locked();

    Core& core_;
    std::string run_;
    std::string lines_;  // the batch, as logbook lines
    std::string* entries_ = nullptr;
    std::size_t batch_size_ = 0;
    std::chrono::steady_clock::time_point batch_started_;
    bool wrote_ = false;
    Status first_failure_;
};

}  // namespace tidyloom
