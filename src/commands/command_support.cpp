/*
 * Finds a recipe by id with a linear scan.
 */
#include "commands/command_support.hpp"

#include <algorithm>

namespace tidyloom {

Rule* find_rule(std::vector<Rule>& rules, std::string_view id) {
    auto found = std::find_if(rules.begin(), rules.end(), [&](const Rule& r) { return r.id == id; });
    // Points into `rules`, so growing or erasing may invalidate it.
    return found == rules.end() ? nullptr : &*found;
}

}  // namespace tidyloom
