// One pass over recipes, for whoever asks for one: the passes of all recipes, a recipe run
// now, a preview. It holds the pass lock for its life, reads what it needs of the
// configuration under one short hold of the configuration lock, and scans each recipe as
// one run without it. A real pass writes the logbook as it goes (see pass_log.hpp), and
// moves no file once the logbook has refused its lines.
#pragma once

#include <optional>
#include <string>

#include "engine/pass_log.hpp"
#include "engine/scan.hpp"
#include "platform/annotated_mutex.hpp"
#include "platform/result.hpp"
#include "records/config.hpp"
#include "records/replies.hpp"
#include "records/rule.hpp"
#include "state/core.hpp"

namespace tidyloom {

class SCOPED_CAPABILITY Pass {
public:
    enum class Kind {
        // Files move; the entries go to the logbook, each recipe's sharing the id of its
        // first entry as their run.
        real,
        // Nothing moves and nothing is logged; the entries carry the would_* outcomes and
        // no run.
        dry_run,
    };

    // Waits for the pass lock and holds it until the pass ends: it keeps out other passes,
    // undo and redo, and the end of the program, from the first look at a folder until the
    // last line is written. A real pass first finishes or rolls back the moves across
    // drives cut short earlier (recover_interrupted_moves), so the pins an undo cut short
    // gets from its recovery are among those the pass reads. Under one hold of the
    // configuration lock, calls `copy` with the configuration, for the caller to copy the
    // recipes it scans, and takes the scans' copies of the rest; commands and the windows
    // never wait for the file work.
    template <class Copy>
    Pass(Core& core, Kind kind, Copy&& copy) ACQUIRE(core.engine.pass_mutex)
        : pass_lock_(core.engine.pass_mutex), context_(read_configuration(core, kind, copy)) {
        start();
    }
    // A pass that copies no recipe: it scans one it is given.
    Pass(Core& core, Kind kind) ACQUIRE(core.engine.pass_mutex)
        : Pass(core, kind, [](const Config&) {}) {}
    // Lines not yet written stay unwritten: call finish() first.
    ~Pass() RELEASE();
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

    // From now on each entry is also written into `text` as the next entry of a run report's
    // text (see end_run_report_json), and the reports of scan() keep none: a real pass
    // writes the bytes of its logbook lines, once. Room is made as each folder is listed.
    void write_entries_to(std::string& text);

    // Scans `rule` (see run_rule_scan) as one run. Once the logbook has refused a line (see
    // refused), the scan moves nothing further, and a later scan is not made at all.
    RunReport scan(const Rule& rule);

    // Whether the logbook refused a line of this real pass, or the lines earlier passes
    // left unwritten when it began: files the pass would have moved were left where they are.
    bool refused() const { return log_ && log_->refused(); }

    // A real pass writes what is left of its lines and flushes the logbook (see
    // PassLog::finish), and gives the error of the last write while the logbook still holds
    // lines it could not write; a dry run has nothing to write.
    Status finish();

private:
    template <class Copy>
    static ScanContext read_configuration(Core& core, Kind kind, Copy& copy)
        REQUIRES(core.engine.pass_mutex) {
        if (kind == Kind::real) recover_moves_cut_short(core);
        const platform::MutexLock lock(core.config_mutex);
        copy(core.config);
        return make_scan_context(core, kind == Kind::dry_run);
    }
    // recover_interrupted_moves; it takes the configuration lock to keep pins.
    static void recover_moves_cut_short(Core& core) REQUIRES(core.engine.pass_mutex)
        EXCLUDES(core.config_mutex);
    void start();

    platform::MutexLock pass_lock_;  // let go last
    ScanContext context_;
    std::optional<PassLog> log_;  // a real pass's
    std::string run_;             // the run id of the recipe being scanned
};

}  // namespace tidyloom
