#include "commands/dialog_commands.hpp"

#include <iterator>
#include <mutex>
#include <utility>

#include "engine/places.hpp"
#include "engine/recipe_folders.hpp"
#include "i18n/catalogue.hpp"
#include "platform/fs.hpp"
#include "state/config_store.hpp"
#include "records/presets.hpp"
#include "records/recipe_file.hpp"
#include "records/utf8.hpp"

namespace tidyloom {

namespace {

const FileFilter& recipe_file_filter() {
    static const FileFilter filter{"Tidyloom", {"json"}};
    return filter;
}

}  // namespace

Result<std::optional<std::string>> export_logbook(App& app, const std::string& title,
                                                  const std::string& csv) {
    auto chosen = app.save_file_dialog(title, "tidyloom-logbook.csv", FileFilter{"CSV", {"csv"}});
    if (!chosen) return chosen.error();
    if (!*chosen) return std::optional<std::string>();
    const std::string& path = **chosen;
    if (Status written = platform::write_file_atomic(path, "\xEF\xBB\xBF" + csv); !written) {
        return written.error();
    }
    return std::optional<std::string>(path);
}

Result<std::optional<std::string>> choose_folder(App& app, Core& /*core*/, const std::string& title,
                                                 const std::optional<std::string>& start) {
    return app.folder_dialog(title, start);
}

Result<std::optional<ExportedRecipes>> export_recipes(App& app, Core& core,
                                                      const std::string& title) {
    std::vector<Rule> recipes;
    {
        const platform::MutexLock lock(core.config_mutex);
        recipes = rules_to_export(core.config.rules, builtin_presets());
    }
    if (recipes.empty()) return refusal("recipes.export.none");

    auto chosen = app.save_file_dialog(title, std::string(kRecipeFileDefaultName),
                                       recipe_file_filter());
    if (!chosen) return chosen.error();
    if (!*chosen) return std::optional<ExportedRecipes>();
    const std::string& path = **chosen;

    const std::uint64_t count = recipes.size();
    const RecipeFile file{std::string(kRecipeFileFormat), kRecipeFileVersion, std::move(recipes)};
    if (Status written = platform::write_file_atomic(path, recipe_file_to_json(file)); !written) {
        return written.error();
    }
    return std::optional<ExportedRecipes>(ExportedRecipes{path, count});
}

Result<std::optional<std::vector<ImportedRecipe>>> import_recipes(App& app, Core& core,
                                                                  const std::string& title) {
    using Reply = std::optional<std::vector<ImportedRecipe>>;
    auto chosen = app.open_file_dialog(title, recipe_file_filter());
    if (!chosen) return chosen.error();
    if (!*chosen) return Reply();

    // The read itself is bounded: a larger file fails without being read in whole.
    Result<std::string> bytes = platform::read_file(**chosen, kImportMaxBytes);
    if (!bytes || !is_valid_utf8(*bytes)) return refusal("recipes.import.bad");
    std::optional<RecipeFile> file = parse_recipe_file(*bytes);
    if (!file) return refusal("recipes.import.bad");

    std::vector<Rule> added;
    Status saved = edit_config(core, [&](Config& c) {
        std::vector<std::string> ids;
        for (const Rule& r : c.rules) ids.push_back(r.id);
        // New ids, switched off, no preset, "\" turned into "/" in the folders.
        added = assign_imported_ids(std::move(file->recipes), ids);
        c.rules.insert(c.rules.end(), added.begin(), added.end());
    });
    if (!saved) return saved.error();

    const platform::LocalDate today = today_local(clock_of(core));
    std::vector<ImportedRecipe> reports;
    reports.reserve(added.size());
    for (const Rule& r : added) reports.push_back(imported_recipe_report(r, core.known, today));
    return Reply(std::move(reports));
}

}  // namespace tidyloom
