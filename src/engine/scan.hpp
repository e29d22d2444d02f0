// The folder scan: one recipe over the folders it watches, once. A real run moves,
// renames or stages the files it takes; a dry run only plans it. Every action becomes a new
// logbook entry and every file or folder it had to leave alone a SkipRecord. The scan
// writes no logbook and stamps no run ids: its callers do.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/pdf_words.hpp"
#include "platform/clock.hpp"
#include "platform/open_writers.hpp"
#include "records/config.hpp"
#include "state/core.hpp"
#include "records/replies.hpp"
#include "records/rule.hpp"

namespace tidyloom {

// What a scan needs besides the recipe: copies of what it reads of the configuration, so
// the scan runs without the configuration lock. The caller holds core.engine.pass_mutex
// for the whole scan (the pass memory is guarded by it).
struct ScanContext {
    // Its known folders, clock (for today's date), logbook (renames of earlier runs),
    // checkpoint, the files its watcher saw written and not closed (see
    // MoveOptions::writes_seen) and, for a real run, its recipes as they are now.
    Core& core;
    std::string staging_dir;
    // The pinned paths, each lower-cased with full Unicode lower-casing.
    std::unordered_set<std::string> pinned;
    // Read once per pass or command: the entries' time stamp, today's date, and the cycle
    // guard. A file's age and settling are measured against the clock read once the file
    // has been looked at, never against this.
    platform::TimePoint now;
    std::uint64_t settle_seconds = 0;
    bool dry_run = false;
    // Where PDF text comes from; empty means the worker process.
    PdfTextSource pdf_text;
    // What passes remember (filings for the cycle guard, PDF verdicts); null: nothing.
    PassMemory* memory = nullptr;
    // Called with each entry as it is made (in a real run, as soon as its file has moved),
    // so the caller can stamp its run and write the logbook and its reply as the scan goes.
    // `record` is the intent record a move across drives left for the entry's line (see
    // MoveOptions::record_kept), to remove once the line is written; mostly empty.
    std::function<void(UndoEntry&, std::string_view record)> on_entry;
    // False: the entries are only handed to on_entry; the report's list stays empty.
    bool keep_entries = true;
    // Called with each watched folder and the number of names listed in it, before they
    // are looked at, so the caller can make room for their entries.
    std::function<void(const std::string& folder, std::size_t names)> on_listing;
    // Called before the scan waits on something it knows of (a PDF read by the worker, a
    // copy to another drive), so the caller can write what it holds first.
    std::function<void()> before_wait;
    // A real run's moves start only while the recipe is still stored in the Core as the
    // scan got it (see move_gate.hpp); recipes_revision is the Core's when the recipe was
    // copied.
    std::uint64_t recipes_revision = 0;
    // Which files processes hold open for writing, for the moves from file systems without
    // leases (see MoveOptions::open_writers): one for the pass, made with its context.
    std::shared_ptr<platform::OpenWriters> open_writers;
    // Asked before each move of a real run with the most the move's logbook line may take
    // (logged_line_room); false ends the scan there, as a changed recipe does (the logbook
    // cannot keep the line: no further file moves).
    std::function<bool(std::size_t line_bytes)> may_move;
};

// How long a file's look in its folder's listing counts as fresh.
inline constexpr std::chrono::seconds kFreshLook{1};

// The pins of a configuration as a scan compares them.
std::unordered_set<std::string> lower_cased_pins(const std::vector<std::string>& pinned);

// A context over `core` with its staging folder, its pins, its settle time, the clock's
// now, its pass memory (old filings forgotten) and its recipes' revision. The caller holds
// core.engine.pass_mutex and core.config_mutex, and copies the recipes it scans under the
// same hold.
ScanContext make_scan_context(Core& core, bool dry_run)
    REQUIRES(core.engine.pass_mutex, core.config_mutex);

// Runs `rule` over its watched folders. Only regular files whose paths are valid UTF-8 are
// candidates: links, folders, FIFOs, sockets and devices are never touched. A file is
// taken when it is not junk, not pinned, matches the recipe, is not online-only (a size
// but no blocks on disk: cloud_only) and has settled.
//
// Folders must be full paths once their tokens are filled: a watched folder that is not
// is reported in `missing`; a destination that is not is listed in `missing` too, and
// each file it would take gets a destination_unwritable record. A destination whose path
// is not valid UTF-8 (it could not be logged faithfully) leaves its files alone.
//
// Cycle guard: a file the program itself put where it is, out of folder F, is not moved
// or renamed back into F within kFiledBackGuard (see pass_memory.hpp).
//
// Settling: a file last written less than `settle_seconds` ago waits, and the report's
// deadline becomes the earliest last write + settle_seconds (saturating, so a huge value
// just keeps the file waiting). A last write later than now counts as settled once it is
// more than `settle_seconds` ahead. "Now" is read after the file was looked at; a file
// whose look in the listing is older than kFreshLook (the scan waited meanwhile) is looked
// at again first.
//
// In a real run, a recipe whose stored form changed, or that was switched off or removed,
// since the scan got it (see ScanContext::recipes_revision) starts no further move: its
// scan ends there. Tests stop a real run at "scan.filed" on core.engine.checkpoint after
// each entry.
//
// Each real entry notes the recipe's id, the file as it landed and the drives of its two
// folders (see engine/entry_identity.hpp).
//
// A move whose destination is the file's own folder (the same path, or the same folder
// reached another way: same device and inode) does nothing. A rename leaves alone a file
// that its recipe (known by its id, whatever its name now) renamed before (remembered in
// the pass memory, which learns the renames of earlier runs from the logbook once) and a
// file whose name already has the shape the pattern produces (see `has_rename_shape` in
// engine/rename_pattern.hpp), so a recipe never renames its own results again, whatever the
// pattern; a new name that is empty or equal to the name does nothing, and one that is not
// a plain file name is recorded (move_failed).
RunReport run_rule_scan(const Rule& rule, const ScanContext& context);

// The logbook entry of a file a run files (or, dry, would file): id, time stamp, the
// recipe's name and id, the outcome, the two places as valid UTF-8 and the reason; nothing
// of the file or its drives, which the scan notes once the file has landed
// (note_file_left), and no run, which the pass stamps. The line a move across drives keeps
// in its intent record (MoveOptions::entry_for) is made by it with the drives added, and
// recovery notes the file when it logs that line for a move it finished.
UndoEntry filed_entry(std::string id, std::int64_t ts, std::string_view rule,
                      std::string_view rule_id, std::string_view kind, std::string_view from,
                      std::string to, std::string why);

// The most the logbook line of a real run's move may take, its line feed included: a move
// of `from` by `rule` into `to_folder` under `to_name` (or a free name made from it) for the
// reason `why`, with every field a line of the scan holds.
std::size_t logged_line_room(const Rule& rule, std::string_view from, std::string_view to_folder,
                             std::string_view to_name, std::string_view why);

// "<ts>-<n>": n from one process-wide atomic counter, started at first use at the
// sub-second nanoseconds of the system clock (a multiple of 100).
std::string new_entry_id(std::int64_t ts);

// Appends one recipe's report to a pass report: entries and skip records in order, missing
// folders not yet listed (byte for byte), and the earlier settle deadline.
void merge_run_report(RunReport& pass, const RunReport& one);
// The same, moving the entries and records out of `one`.
void merge_run_report(RunReport& pass, RunReport&& one);

}  // namespace tidyloom
