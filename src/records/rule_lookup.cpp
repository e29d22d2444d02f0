/*
 * Searches the list from its start; the overload for a changeable list reuses the const one.
 */
#include "records/rule_lookup.hpp"

#include <algorithm>
#include <utility>

namespace tidyloom {

const Rule* find_rule(const std::vector<Rule>& rules, std::string_view id) {
    const auto found =
        std::find_if(rules.begin(), rules.end(), [&](const Rule& r) { return r.id == id; });
    return found == rules.end() ? nullptr : &*found;
}

Rule* find_rule(std::vector<Rule>& rules, std::string_view id) {
    // std::as_const picks the const overload; without it this function would call itself without
    // end.
    return const_cast<Rule*>(find_rule(std::as_const(rules), id));
}

}  // namespace tidyloom
