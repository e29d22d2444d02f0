/*
 * Pairs native file and folder dialogs with the work to run on the path the user picks. Each
 * function returns before a path is chosen, so what the later step needs travels in its closure:
 * the text or recipes to write, or a shared reference to the state. An export reads the
 * configuration before its dialog opens, while an import reads and changes it only after a file
 * was chosen.
 */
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

DialogCommand export_logbook(const std::string& title, std::string csv) {
    FileDialog dialog{FileDialog::Kind::save, title, "tidyloom-logbook.csv", {"CSV", {"csv"}}, {}};
    return {std::move(dialog), [csv = std::move(csv)](const std::string& path) -> Result<std::string> {
                // The byte-order mark lets spreadsheet programs such as Excel recognise the text
                // as UTF-8 instead of reading it in a local code page.
                if (Status written = platform::write_file_atomic(path, "\xEF\xBB\xBF" + csv);
                    !written) {
                    return written.error();
                }
                return reply_json(path);
            }};
}

DialogCommand choose_folder(Core& /*core*/, const std::string& title,
                            const std::optional<std::string>& start) {
    return {{FileDialog::Kind::folder, title, {}, {}, start},
            [](const std::string& path) -> Result<std::string> { return reply_json(path); }};
}

Result<DialogCommand> export_recipes(Core& core, const std::string& title) {
    std::vector<Rule> recipes;
    {
        // The recipes are copied in a block of their own, so the lock is released before the
        // dialog is asked for, and edits made while it is open do not reach the export.
        const platform::MutexLock lock(core.config_mutex);
        recipes = rules_to_export(core.config.rules, builtin_presets());
    }
    if (recipes.empty()) return refusal("recipes.export.none");

    FileDialog dialog{FileDialog::Kind::save, title, std::string(kRecipeFileDefaultName),
                      recipe_file_filter(), {}};
    return DialogCommand{
        std::move(dialog),
        [recipes = std::move(recipes)](const std::string& path) -> Result<std::string> {
            const RecipeFile file{std::string(kRecipeFileFormat), kRecipeFileVersion, recipes};
            if (Status written = platform::write_file_atomic(path, recipe_file_to_json(file));
                !written) {
                return written.error();
            }
            const std::uint64_t count = recipes.size();
            return reply_json(ExportedRecipes{path, count});
        }};
}

DialogCommand import_recipes(const CorePtr& shared, const std::string& title) {
    return {{FileDialog::Kind::open, title, {}, recipe_file_filter(), {}},
            [shared](const std::string& path) -> Result<std::string> {
                Core& core = *shared;
                // The read itself is bounded: a larger file fails without being read in whole.
                Result<std::string> bytes = platform::read_file(path, kImportMaxBytes);
                // A failed or oversized read, bytes that are not UTF-8 and a file that does not
                // parse all get the same refusal; the read's own error text is dropped.
                if (!bytes || !is_valid_utf8(*bytes)) return refusal("recipes.import.bad");
                std::optional<RecipeFile> file = parse_recipe_file(*bytes);
                if (!file) return refusal("recipes.import.bad");

                std::vector<Rule> added;
                // Existing ids are collected from the same configuration the new rules are added
                // to, so the ids are chosen against what is really there. The recipes are moved
                // out of `file`, so this callback can do its work only once.
                Status saved = edit_config(core, [&](Config& c) {
                    std::vector<std::string> ids;
                    for (const Rule& r : c.rules) ids.push_back(r.id);
                    // New ids, switched off, no preset, "\" turned into "/" in the folders.
                    added = assign_imported_ids(std::move(file->recipes), ids);
                    c.rules.insert(c.rules.end(), added.begin(), added.end());
                });
                // `added` may already be filled here, but a failed save replies its error and no
                // report.
                if (!saved) return saved.error();

                const platform::LocalDate today = today_local(clock_of(core));
                std::vector<ImportedRecipe> reports;
                reports.reserve(added.size());
                for (const Rule& r : added) {
                    reports.push_back(imported_recipe_report(r, core.known, today));
                }
                return reply_json(reports);
            }};
}

}  // namespace tidyloom
