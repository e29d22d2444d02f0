// The rescan thread: a pass of all recipes every `rescan_minutes` minutes (0 counts as 1),
// whatever the watcher has seen.
#pragma once

#include <chrono>
#include <cstdint>
#include <stop_token>

#include "state/core.hpp"

namespace tidyloom::shell {

// The longest single sleep: a longer interval is slept in pieces of this size, so no
// value of the setting can overflow a sleep or make the thread spin.
inline constexpr std::chrono::hours kLongestRescanSleep{24};

// max(1, minutes) minutes in seconds, saturating at the largest count.
std::chrono::seconds rescan_interval(std::uint64_t minutes);

// Reads `rescan_minutes` under the configuration lock, sleeps that interval through
// core->engine.sleep_for (in pieces of at most kLongestRescanSleep), runs a pass, and again, until
// `stop` is asked for (the program never asks). A change of the setting counts from the
// next interval on.
void run_rescan(const CorePtr& core, std::stop_token stop = {});

// The rescan thread's body.
void rescan_thread(CorePtr core);

}  // namespace tidyloom::shell
