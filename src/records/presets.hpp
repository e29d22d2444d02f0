// The ten built-in recipes, their shipped destinations in each language, and the blank
// own recipe. Built afresh on each call; names and destinations come from the catalogue.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/rule.hpp"

namespace tidyloom {

// Languages whose shipped and legacy destinations are recognised, in the order tried.
inline constexpr std::array<std::string_view, 4> kPresetLanguages = {"en", "ar", "es", "fr"};

// The ten presets in their fixed order, all switched off.
std::vector<Rule> builtin_presets();

// A preset with the common values: off, watch mode, no junk, `preset` = id, no folder
// language.
Rule preset_rule(std::string id, std::string name, std::vector<std::string> watches,
                 Conditions conditions, RuleAction action);

// The destination a moving preset ships with, its folder name in `lang` (English when
// that language lacks it). None for an id that does not move files.
std::optional<std::string> shipped_destination(std::string_view id, std::string_view lang);
// MoveTo with the English shipped destination. Stops the program for an id without one.
RuleAction shipped_move_action(std::string_view id);
// Earlier shipped destinations still recognised, in `lang`.
std::vector<std::string> legacy_shipped_destinations(std::string_view id, std::string_view lang);

// At a recipe's first switch-on: a preset destination still as shipped (or in its legacy
// form) in any language is rewritten into `lang`; `folder_lang` becomes `lang`. A recipe
// whose `folder_lang` is already set is left alone.
void localize_preset_destination(Rule& rule, std::string_view lang);

// The blank own recipe: "Create My Own", or "Create My Own <n>" for n above 1.
Rule custom_recipe(std::string id, std::uint64_t n);

// The English name of the preset with this id.
std::optional<std::string> default_recipe_name(std::string_view id);

}  // namespace tidyloom
