// The shared state: built once by load_state, then shared by every command and thread.
//
// Locks, always taken in this order, never the other way round:
//   engine.pass_mutex -> engine.move_gate -> config_mutex -> (PassLog::mutex_) -> logbook
// The order is
// declared on the locks and checked by scripts/check-thread-safety. Each lock names the one
// before it (ACQUIRED_AFTER): clang reads a lock's order when it is taken, so holding any
// lock brings in the whole chain before it. A pass's PassLog (engine/pass_log.hpp) has a
// lock of its own that it takes before the logbook's. The notice and announced locks of the
// shell part are taken alone. Leaf locks (platform/annotated_mutex.hpp: the language
// choice's, a fixed clock's, the write watch's) may be taken under any of these, and nothing under them; each
// lock here says so with ACQUIRED_BEFORE(platform::leaf_locks).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/annotated_mutex.hpp"
#include "platform/app.hpp"
#include "platform/checkpoint.hpp"
#include "platform/clock.hpp"
#include "platform/folders.hpp"
#include "platform/held_source.hpp"
#include "platform/write_watch.hpp"
#include "records/config.hpp"
#include "records/replies.hpp"
#include "records/undo_entry.hpp"
#include "state/logbook.hpp"

namespace tidyloom {

struct Core;
struct PassMemory;  // engine/pass_memory.hpp

// What the filing engine keeps between passes and threads.
struct EngineState {
    // One pass at a time: whatever files or puts back files (passes, a recipe run now,
    // undo, redo) and whatever reads the pass memory holds it from its first look at a
    // folder until its logbook lines are written. It is the first lock taken.
    platform::Mutex pass_mutex ACQUIRED_BEFORE(platform::leaf_locks);
    // What passes remember between them (filings for the cycle guard, the files rename
    // recipes renamed, PDF verdicts, the folders drives were seen mounted at); made by the
    // engine at first use. Guarded by pass_mutex.
    std::shared_ptr<PassMemory> pass_memory GUARDED_BY(pass_mutex);

    // A pass's move starts only while its recipe is stored as the pass copied it: the pass
    // holds move_gate from that check until the move has begun. Commands that change or
    // remove a recipe bump recipes_revision under config_mutex, then pass through move_gate
    // before they reply (see engine/move_gate.hpp).
    platform::Mutex move_gate ACQUIRED_AFTER(pass_mutex) ACQUIRED_BEFORE(platform::leaf_locks);
    std::atomic<std::uint64_t> recipes_revision{0};

    // Tests stop the engine at named points through this; empty in the program.
    platform::Checkpoint checkpoint;
    // How the moves of passes ask for a read lease; tests of file systems without leases
    // make it answer as theirs does.
    platform::HeldSource::LeaseCall lease_call = platform::HeldSource::LeaseCall::ask;
    // Where time comes from; tests put a fixed clock here.
    std::shared_ptr<const platform::Clock> clock;
    // How background threads sleep; tests put a recording sleeper here.
    std::function<void(std::chrono::nanoseconds)> sleep_for =
        [](std::chrono::nanoseconds d) { std::this_thread::sleep_for(d); };

    // Tells the user what a pass of all recipes did. Set once by the desktop shell at
    // setup, before any pass runs; passes call it after their logbook append, with no
    // lock held. Empty: nothing is announced.
    std::function<void(Core&, const std::vector<UndoEntry>&, const std::vector<SkipRecord>&)>
        announce_pass;

    // True while a settle thread exists; only the one that sets it starts one.
    std::atomic<bool> settle_busy{false};
    // The earliest settle deadline of the passes that found files waiting while a settle
    // thread existed (as TimePoint ticks; kNoSettleAsked for none): the settle thread takes
    // it before each of its passes and after its last one, so none is left behind.
    static constexpr platform::TimePoint::rep kNoSettleAsked =
        platform::TimePoint::min().time_since_epoch().count();
    std::atomic<platform::TimePoint::rep> settle_asked{kNoSettleAsked};

    // Set once the program is ending (lock_for_program_end): a copy to another drive stops
    // after its chunk, keeping the original, and a pass starts no further move.
    std::atomic<bool> ending{false};

    // Files seen written and not closed in the watched folders: the desktop shell's
    // watcher keeps its folders; a move to another drive asks it where no lease can be had,
    // under the pass lock. Each of its calls holds its leaf lock.
    platform::WriteWatch writes_seen;
};

// What the desktop shell keeps: its window handle and the notice.
struct ShellState {
    // Set once at setup; never changed afterwards.
    std::atomic<App*> app_handle{nullptr};

    // Guards `notice`, the text the notice window shows.
    platform::Mutex notice_mutex ACQUIRED_BEFORE(platform::leaf_locks);
    std::optional<Notice> notice GUARDED_BY(notice_mutex);
    // Bumped by every new notice, so a hide timer knows when a newer one came.
    std::atomic<std::uint64_t> notice_generation{0};

    // Guards `announced_ungranted`: (folder text, recipe name) pairs already announced as
    // unreachable.
    platform::Mutex announced_mutex ACQUIRED_BEFORE(platform::leaf_locks);
    std::set<std::pair<std::string, std::string>> announced_ungranted GUARDED_BY(announced_mutex);

    // True from the notice that the logbook could not be written until the logbook takes
    // its lines again: the failure is announced once, not after every pass it holds back.
    std::atomic<bool> logbook_failure_announced{false};
};

// What the update commands keep.
struct UpdateState {
    // True from the start of an update install; stays true once its installer has started.
    std::atomic<bool> install_busy{false};
};

struct Core {
    // Fixed once load_state has built the state: read without a lock.
    platform::KnownFolders known;
    std::string config_path;
    std::string staging_dir;
    // The intent records of moves across drives under way (engine/cross_drive_move.hpp).
    std::string moves_dir;
    std::vector<std::string> granted_folders;
    bool sandboxed = false;

    // Guards `config` and `config_file_unpreserved`; not re-entrant. Held only to read or
    // change the configuration and to save it: never across file work of a pass.
    platform::Mutex config_mutex ACQUIRED_AFTER(engine.move_gate)
        ACQUIRED_BEFORE(platform::leaf_locks);
    Config config GUARDED_BY(config_mutex);
    // config.json could not be used at the load and could not be copied aside either: a
    // save first copies it aside and fails when it still cannot.
    bool config_file_unpreserved GUARDED_BY(config_mutex) = false;

    // undo-log.jsonl, the entries of appends that failed and the lock over both; its path
    // is fixed once load_state has built the state.
    Logbook logbook ACQUIRED_AFTER(config_mutex) ACQUIRED_BEFORE(platform::leaf_locks);

    EngineState engine;
    ShellState shell;
    UpdateState update;
};

using CorePtr = std::shared_ptr<Core>;

// Takes the pass, configuration and logbook locks in order and keeps them: the end of the
// program holds them, so that no pass, undo or save is cut between moving a file and
// writing its line. A copy to another drive under way is told to stop first (its file
// stays where it was), so the wait is short. Then writes the lines the logbook still holds
// from failed appends, a last try before they are lost. The move gate needs no hold: every
// move it lets start runs under the pass lock.
inline void lock_for_program_end(Core& core)
    ACQUIRE(core.engine.pass_mutex, core.config_mutex, core.logbook) {
    core.engine.ending.store(true);
    core.engine.pass_mutex.lock();
    core.config_mutex.lock();
    core.logbook.lock();
    (void)core.logbook.write_held();
}

// The clock of the shared state: the one a test put there, else the real one.
inline const platform::Clock& clock_of(const Core& core) {
    return core.engine.clock ? *core.engine.clock : platform::system_clock();
}

}  // namespace tidyloom
