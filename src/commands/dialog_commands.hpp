// The commands that go through a native file or folder dialog. They run on worker
// threads (the dialog blocks until the user answers) and never hold the configuration
// lock while a dialog is open. A cancelled dialog replies null and changes nothing; a
// failed dialog replies its own error text.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/app.hpp"
#include "platform/result.hpp"
#include "state/core.hpp"
#include "records/replies.hpp"

namespace tidyloom {

// The most bytes an imported recipe file may have.
inline constexpr std::uint64_t kImportMaxBytes = 2'000'000;

// Saves the UTF-8 byte-order mark followed by `csv` as it is into the chosen file,
// replacing it whole. Replies the path.
Result<std::optional<std::string>> export_logbook(App& app, const std::string& title,
                                                  const std::string& csv);

// A folder the user picks, starting in `start` when given. Nothing is stored.
Result<std::optional<std::string>> choose_folder(App& app, Core& core, const std::string& title,
                                                 const std::optional<std::string>& start);

// Writes the recipes worth sharing (all but switched-off built-in recipes still as
// shipped) to a recipe exchange file, replacing the chosen file whole. Refuses before any
// dialog when there is none.
Result<std::optional<ExportedRecipes>> export_recipes(App& app, Core& core,
                                                      const std::string& title);

// Adds the recipes of a recipe exchange file, switched off, under new "imported-N" ids,
// and saves. A file over kImportMaxBytes, not UTF-8 or not a valid exchange file is
// refused. Replies one report per added recipe with the folders it names that are missing.
Result<std::optional<std::vector<ImportedRecipe>>> import_recipes(App& app, Core& core,
                                                                  const std::string& title);

}  // namespace tidyloom
