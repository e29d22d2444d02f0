// How often a page whose web process keeps ending is loaded again by itself: a few times a
// minute, so that a page that crashes as it loads does not spin.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>

namespace tidyloom::shell {

class ReloadBudget {
public:
    using Clock = std::chrono::steady_clock;

    explicit ReloadBudget(std::size_t most = 3, Clock::duration per = std::chrono::minutes(1))
        : most_(most), per_(per) {}

    // True, and counted, when one more reload fits within the last `per` before `now`.
    bool take(Clock::time_point now);

private:
    std::size_t most_;
    Clock::duration per_;
    std::deque<Clock::time_point> taken_;
};

}  // namespace tidyloom::shell
