#include "commands/command_support.hpp"

#include <algorithm>
#include <string>

#include "i18n/catalogue.hpp"

namespace tidyloom {

Error refusal(std::string_view key) { return make_error(translate(current_language(), key)); }

Rule* find_rule(std::vector<Rule>& rules, std::string_view id) {
    auto found = std::find_if(rules.begin(), rules.end(), [&](const Rule& r) { return r.id == id; });
    return found == rules.end() ? nullptr : &*found;
}

}  // namespace tidyloom
