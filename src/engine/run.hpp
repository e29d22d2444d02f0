// Passes of all recipes: the pass itself, the entry every pass the user or the background
// asks for goes through, and the settle wait.
#pragma once

#include <chrono>

#include "platform/clock.hpp"
#include "platform/result.hpp"
#include "state/core.hpp"
#include "records/replies.hpp"

namespace tidyloom {

// The longest a settle thread sleeps before it looks again, whatever the deadline says.
inline constexpr std::chrono::hours kLongestSettleSleep{24};
// How soon a pass follows one whose lines the logbook refused: it writes the held lines
// first, and files what was left once they are written.
inline constexpr std::chrono::seconds kLogbookRetry{10};

// A real Pass (engine/pass.hpp) of every switched-on recipe in watch mode, in list order,
// all copied with one context (one now, one ts); each recipe is one run, and their reports
// are merged. The entries go to the logbook as the pass goes and are all written before the
// pass lock is let go. When the logbook refuses them (the logbook keeps them for its next
// append), the pass moves no further file, the report's logbook_failure says so while lines
// are still held, and its settle deadline is at most kLogbookRetry away.
RunReport run_all_rules(Core& core);

// A pass, then its announcement (core.engine.announce_pass, when set), then, when files wait
// to settle and no settle thread exists (core.engine.settle_busy exchanged false -> true), a
// detached settle thread holding its own reference to `core`. When that thread cannot be
// started, settle_busy goes back to false, so the next pass that finds files waiting tries
// again. A pass that finds a settle thread busy notes its deadline in
// core.engine.settle_asked, for that thread to take up should it be ending.
RunReport run_now(const CorePtr& core);

// run_now on a detached thread of its own, for callers that must not wait for the file
// work (the start, the tray); the error when that thread cannot be started.
Status run_now_detached(const CorePtr& core);

// The settle thread's body: sleeps (through core.engine.sleep_for) until the deadline plus one
// second, at most kLongestSettleSleep at a time; runs a pass and announces it; repeats
// while the pass, or another pass since, reports a deadline; then clears
// core.engine.settle_busy ("settle.ending" on core.engine.checkpoint just before), and goes
// on after all when a pass asked for a settle wait meanwhile and no new thread has started.
void settle_thread(CorePtr core, platform::TimePoint deadline);

}  // namespace tidyloom
