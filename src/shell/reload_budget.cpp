/*
 * Grants reloads from a sliding window of past grant times; a refusal is not recorded, so it
 * delays nothing.
 */
#include "shell/reload_budget.hpp"

namespace tidyloom::shell {

bool ReloadBudget::take(Clock::time_point now) {
    while (!taken_.empty() && now - taken_.front() >= per_) taken_.pop_front();
    if (taken_.size() >= most_) return false;
    taken_.push_back(now);
    return true;
}

}  // namespace tidyloom::shell
