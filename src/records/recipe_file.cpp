/*
 * Reads and writes the recipe exchange file and prepares rules for both directions. On import,
 * parse_recipe_file checks the whole file, then assign_imported_ids turns its recipes into stored
 * form. On export, rules_to_export picks the rules worth writing and recipe_file_to_json produces
 * the text.
 */
#include "records/recipe_file.hpp"

#include <algorithm>
#include <array>

#include "platform/json_parse.hpp"
#include "records/json_fields.hpp"
#include "records/rule_json.hpp"
#include "records/rule_lookup.hpp"

namespace tidyloom {

namespace {

// One table serves both reading and writing, so a member added here takes part in both.
constexpr std::array<json::Field<RecipeFile>, 3> kFileFields = {{
    json::field<&RecipeFile::format, json::read_string>("format", true),
    json::field<&RecipeFile::version, json::read_u32>("version", true),
    json::field<&RecipeFile::recipes, rules_from_value, rules_to_json>("recipes", true),
}};

void to_forward_slashes(std::string& path) { std::replace(path.begin(), path.end(), '\\', '/'); }

}  // namespace

Result<RecipeFile> recipe_file_from_json(std::string_view text) {
    auto v = json::parse(text);
    if (!v) return v.error();
    return json::read_record<RecipeFile>(*v, kFileFields, "struct RecipeFile");
}

void recipe_file_to_json(const RecipeFile& f, json::Writer& w) {
    json::write_record<RecipeFile>(f, kFileFields, w);
}

std::string recipe_file_to_json(const RecipeFile& f) {
    json::Writer w(json::Style::pretty);
    recipe_file_to_json(f, w);
    return w.take();
}

std::optional<RecipeFile> parse_recipe_file(std::string_view text) {
    auto file = recipe_file_from_json(json::skip_leading_boms(text));
    if (!file) return std::nullopt;
    if (file->format != kRecipeFileFormat || file->version != kRecipeFileVersion) return std::nullopt;
    if (file->recipes.empty() || file->recipes.size() > kRecipeFileMaxRecipes) return std::nullopt;
    return std::move(file).value();
}

bool keep_for_export(const std::vector<Rule>& builtins, const Rule& r) {
    if (!r.preset || r.enabled) return true;
    const Rule* shipped = find_rule(builtins, r.id);
    // A preset id unknown to the built-in list cannot be restored from it, so the rule is
    // exported.
    if (shipped == nullptr) return true;
    return rule_content_json(*shipped) != rule_content_json(r);
}

std::vector<Rule> rules_to_export(const std::vector<Rule>& stored, const std::vector<Rule>& builtins) {
    std::vector<Rule> kept;
    for (const Rule& r : stored) {
        if (keep_for_export(builtins, r)) kept.push_back(r);
    }
    return kept;
}

Rule assign_imported_id(Rule r, std::set<std::string>& taken) {
    std::string id;
    // The search restarts at 1 for each recipe and fills gaps: with "imported-1" and "imported-3"
    // taken, the next ids are "imported-2" and "imported-4".
    for (std::uint64_t n = 1;; ++n) {
        id = "imported-" + std::to_string(n);
        if (!taken.contains(id)) break;
    }
    // Must come before the move below, which empties id.
    taken.insert(id);
    r.id = std::move(id);
    r.enabled = false;
    // Without a preset, the rule counts as the user's own: its destination is not translated at
    // switch-on, and it is always exported again.
    r.preset.reset();
    for (std::string& w : r.watches) to_forward_slashes(w);
    if (auto* move = std::get_if<MoveTo>(&r.action)) to_forward_slashes(move->dest);
    return r;
}

std::vector<Rule> assign_imported_ids(std::vector<Rule> recipes,
                                      const std::vector<std::string>& stored_ids) {
    std::set<std::string> taken(stored_ids.begin(), stored_ids.end());
    // The set grows with each recipe, so two recipes from one file cannot receive the same id.
    for (Rule& r : recipes) r = assign_imported_id(std::move(r), taken);
    return recipes;
}

}  // namespace tidyloom
