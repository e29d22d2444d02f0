// Finding a recipe in a list by its id.
#pragma once

#include <string_view>
#include <vector>

#include "records/rule.hpp"

namespace tidyloom {

// The first recipe in list order whose id equals `id` byte for byte, or null.
Rule* find_rule(std::vector<Rule>& rules, std::string_view id);
const Rule* find_rule(const std::vector<Rule>& rules, std::string_view id);

}  // namespace tidyloom
