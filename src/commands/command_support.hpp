// Small helpers shared by the command bodies.
#pragma once

#include <string_view>
#include <vector>

#include "platform/result.hpp"
#include "state/core.hpp"
#include "records/rule.hpp"

namespace tidyloom {

// The first recipe in list order whose id equals `id` byte for byte, or null.
Rule* find_rule(std::vector<Rule>& rules, std::string_view id);

}  // namespace tidyloom
