// The commands that read and change the list of recipes. Each change is made and saved
// under one hold of the configuration lock; a failed save replies its error text and
// leaves the recipes as they were. A refusal is a catalogue sentence in the current
// language and changes nothing. An unknown id is refused before any other check.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"
#include "records/config.hpp"
#include "state/core.hpp"
#include "records/replies.hpp"
#include "records/rule.hpp"

namespace tidyloom {

// A copy of the whole configuration.
Config get_config(Core& core);

// Every clash between two recipes, earlier recipe first.
std::vector<Conflict> get_conflicts(Core& core);

// Appends a blank own recipe, "custom-<k>" with the smallest free k, named "Create My Own"
// followed by one more than the number of recipes whose name begins with those words
// (the number left out when it is 1). Replies the new recipe.
Result<Rule> add_rule(Core& core);

// Replaces the stored recipe with the page's: the name trimmed (empty: refused); the
// stored `enabled` kept only while the page's recipe is complete (the page's `enabled` is
// ignored); the stored `preset` and `folder_lang` kept. Refused with the sentence of the
// first clash with another recipe.
Status update_rule(Core& core, const Rule& page_rule);

// Removes an own recipe; a built-in one (preset set) is refused.
Status delete_rule(Core& core, std::string_view id);

// Off: switches the recipe off and replies an empty report. On: refuses an incomplete
// recipe; puts a built-in destination into the current language's folder names at the
// first switch-on; refuses with the first clash; then saves and replies the report of a
// pass of all recipes.
Result<RunReport> set_rule_enabled(const CorePtr& core, std::string_view id, bool enabled);

// The folders the recipe still needs permission for: none on this system, which is never
// sandboxed. The id is not looked up.
std::vector<std::string> folders_to_grant(std::string_view id);

}  // namespace tidyloom
