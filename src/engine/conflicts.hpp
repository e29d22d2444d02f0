// Clashes between recipes: two switched-on recipes that watch the same folder and would
// both take the same file, so whichever runs first wins. A clash is found by imagining
// files in the shared folder and asking both recipes whether they would act on each.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.hpp"
#include "platform/folders.hpp"
#include "records/replies.hpp"
#include "records/rule.hpp"

namespace tidyloom {

// The age of every imagined file: 4000 days. A recipe asking for files older than that
// never clashes.
inline constexpr std::int64_t CONFLICT_TEST_AGE_SECONDS = 345'600'000;

// The clash between `a` and `b`, or nothing. No clash when both have the same id, when
// either is off, manual or incomplete, when they share no watched folder, or when no
// imagined file there would be taken by both. The sentence is in the current language;
// the recipe names go into it as stored. `clock` gives "now" for the imagined files.
std::optional<Conflict> find_recipe_conflicts(const Rule& a, const Rule& b,
                                              const platform::KnownFolders& known,
                                              const platform::Clock& clock);

// Every clash among the recipes: pairs (i, j) with i before j, in list order.
std::vector<Conflict> all_recipe_conflicts(const std::vector<Rule>& rules,
                                           const platform::KnownFolders& known,
                                           const platform::Clock& clock);

// The seven categories, Images to Other, each with its extensions (Other has none).
std::vector<CategoryInfo> category_list();

// "*." followed by each extension, in order.
std::vector<std::string> extension_patterns(const std::vector<std::string>& extensions);

// Removes each text equal (byte for byte) to the one just before it; sort first to remove
// every repeat.
void dedup_strings(std::vector<std::string>& texts);

}  // namespace tidyloom
