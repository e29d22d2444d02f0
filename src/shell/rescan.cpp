/*
 * Alternates between sleeping the configured interval and running a pass, reading the setting
 * afresh each round. The sleep comes first, so this loop runs no pass at its start.
 */
#include "shell/rescan.hpp"

#include <algorithm>
#include <limits>

#include "engine/run.hpp"

namespace tidyloom::shell {

std::chrono::seconds rescan_interval(std::uint64_t minutes) {
    using Rep = std::chrono::seconds::rep;
    constexpr std::uint64_t kMostMinutes =
        static_cast<std::uint64_t>(std::numeric_limits<Rep>::max()) / 60;
    // 0 becomes 1 and so 60 seconds; the upper bound keeps m * 60 within Rep.
    const std::uint64_t m = std::clamp<std::uint64_t>(minutes, 1, kMostMinutes);
    return std::chrono::seconds(static_cast<Rep>(m * 60));
}

void run_rescan(const CorePtr& core, std::stop_token stop) {
    constexpr std::chrono::seconds kLongest = kLongestRescanSleep;
    while (!stop.stop_requested()) {
        std::uint64_t minutes = 0;
        {
            // Held for the read alone, not through the sleep below.
            const platform::MutexLock lock(core->config_mutex);
            minutes = core->config.settings.rescan_minutes;
        }
        // 1500 minutes are 90000 seconds, slept as 86400 and then 3600, with a look at the stop
        // request after each piece.
        for (std::chrono::seconds left = rescan_interval(minutes); left > left.zero();) {
            const std::chrono::seconds piece = std::min(left, kLongest);
            core->engine.sleep_for(piece);
            left -= piece;
            if (stop.stop_requested()) return;
        }
        (void)run_now(core);
    }
}

void rescan_thread(CorePtr core) { run_rescan(core); }

}  // namespace tidyloom::shell
