// The recipe exchange file: format "tidyloom-recipes", version 1, 1 to 200 recipes.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json_value.hpp"
#include "platform/result.hpp"
#include "records/json_write.hpp"
#include "records/rule.hpp"

namespace tidyloom {

inline constexpr std::string_view kRecipeFileFormat = "tidyloom-recipes";
inline constexpr std::uint32_t kRecipeFileVersion = 1;
inline constexpr std::size_t kRecipeFileMaxRecipes = 200;
inline constexpr std::string_view kRecipeFileDefaultName = "tidyloom-recipes.json";

struct RecipeFile {
    std::string format;
    std::uint32_t version = 0;
    std::vector<Rule> recipes;

    bool operator==(const RecipeFile&) const = default;
};

// Reads the record; no check of its values. A leading byte-order mark fails.
Result<RecipeFile> recipe_file_from_json(std::string_view text);
void recipe_file_to_json(const RecipeFile& f, json::Writer& w);
// The file's text: pretty, no byte-order mark, no line break at the end.
std::string recipe_file_to_json(const RecipeFile& f);

// A whole file as imported: leading byte-order marks skipped, then one RecipeFile with
// the right format and version and 1 to 200 recipes. None for anything else.
std::optional<RecipeFile> parse_recipe_file(std::string_view text);

// Own recipes, switched-on ones, and built-in ones that differ from their shipped form.
bool keep_for_export(const std::vector<Rule>& builtins, const Rule& r);
std::vector<Rule> rules_to_export(const std::vector<Rule>& stored, const std::vector<Rule>& builtins);

// One imported recipe as it will be stored: the first free "imported-N" id (added to
// `taken`), switched off, no preset; "\" turned into "/" in its watched folders and move
// destination, so files written on Windows keep working.
Rule assign_imported_id(Rule r, std::set<std::string>& taken);
// The recipes of a file as they will be stored, in file order.
std::vector<Rule> assign_imported_ids(std::vector<Rule> recipes,
                                      const std::vector<std::string>& stored_ids);

}  // namespace tidyloom
