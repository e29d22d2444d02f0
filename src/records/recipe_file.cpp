#include "records/recipe_file.hpp"

#include <algorithm>
#include <array>

#include "records/json_parse.hpp"
#include "records/json_read.hpp"
#include "records/rule_json.hpp"

namespace tidyloom {

namespace {

Status read_format(const json::Value& v, RecipeFile& f) {
    return json::assign(json::read_string(v), f.format);
}
Status read_version(const json::Value& v, RecipeFile& f) {
    return json::assign(json::read_u32(v), f.version);
}
Status read_recipe_list(const json::Value& v, RecipeFile& f) {
    return json::assign(rules_from_value(v), f.recipes);
}

constexpr std::array<json::Field<RecipeFile>, 3> kFileFields = {{
    {"format", true, read_format},
    {"version", true, read_version},
    {"recipes", true, read_recipe_list},
}};

void to_forward_slashes(std::string& path) { std::replace(path.begin(), path.end(), '\\', '/'); }

}  // namespace

Result<RecipeFile> recipe_file_from_json(std::string_view text) {
    auto v = json::parse(text);
    if (!v) return v.error();
    return json::read_record<RecipeFile>(*v, kFileFields, "struct RecipeFile");
}

void recipe_file_to_json(const RecipeFile& f, json::Writer& w) {
    w.begin_object();
    w.member("format", f.format);
    w.member("version", f.version);
    w.key("recipes");
    w.begin_array();
    for (const Rule& r : f.recipes) rule_to_json(r, w);
    w.end_array();
    w.end_object();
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

json::Value recipe_export_object(const Rule& r) {
    json::Array watches;
    watches.reserve(r.watches.size());
    for (const std::string& w : r.watches) watches.emplace_back(w);
    json::Object o;
    o.push_back({"name", json::Value(r.name)});
    o.push_back({"watches", std::move(watches)});
    o.push_back({"conditions", conditions_to_value(r.conditions)});
    o.push_back({"action", rule_action_to_value(r.action)});
    o.push_back({"mode", json::Value(mode_name(r.mode))});
    o.push_back({"include_junk", r.include_junk});
    return o;
}

bool keep_for_export(const std::vector<Rule>& builtins, const Rule& r) {
    if (!r.preset || r.enabled) return true;
    const auto shipped = std::find_if(builtins.begin(), builtins.end(),
                                      [&](const Rule& b) { return b.id == r.id; });
    if (shipped == builtins.end()) return true;
    return !(recipe_export_object(*shipped) == recipe_export_object(r));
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
    for (std::uint64_t n = 1;; ++n) {
        id = "imported-" + std::to_string(n);
        if (!taken.contains(id)) break;
    }
    taken.insert(id);
    r.id = std::move(id);
    r.enabled = false;
    r.preset.reset();
    for (std::string& w : r.watches) to_forward_slashes(w);
    if (auto* move = std::get_if<MoveTo>(&r.action)) to_forward_slashes(move->dest);
    return r;
}

std::vector<Rule> assign_imported_ids(std::vector<Rule> recipes,
                                      const std::vector<std::string>& stored_ids) {
    std::set<std::string> taken(stored_ids.begin(), stored_ids.end());
    for (Rule& r : recipes) r = assign_imported_id(std::move(r), taken);
    return recipes;
}

}  // namespace tidyloom
