// The commands that go through a native file or folder dialog (dialog_step.hpp): the
// dialog is asked for first, and what is done with the chosen path runs on a command
// worker once it closes. None holds the configuration lock while a dialog is open. A
// cancelled dialog replies null and changes nothing; a failed dialog replies its own error
// text.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "commands/dialog_step.hpp"
#include "platform/result.hpp"
#include "state/core.hpp"
#include "records/replies.hpp"

namespace tidyloom {

// The most bytes an imported recipe file may have.
inline constexpr std::uint64_t kImportMaxBytes = 2'000'000;

// Saves the UTF-8 byte-order mark followed by `csv` as it is into the chosen file,
// replacing it whole. Replies the path.
DialogCommand export_logbook(const std::string& title, std::string csv);

// A folder the user picks, starting in `start` when given. Replies its path; nothing is
// stored.
DialogCommand choose_folder(Core& core, const std::string& title,
                            const std::optional<std::string>& start);

// Writes the recipes worth sharing (all but switched-off built-in recipes still as
// shipped), as they are before the dialog opens, to a recipe exchange file, replacing the
// chosen file whole. Replies ExportedRecipes. Refuses before any dialog when there is none.
Result<DialogCommand> export_recipes(Core& core, const std::string& title);

// Adds the recipes of a recipe exchange file, switched off, under new "imported-N" ids,
// and saves. A file over kImportMaxBytes, not UTF-8 or not a valid exchange file is
// refused. Replies one ImportedRecipe per added recipe with the folders it names that are
// missing.
DialogCommand import_recipes(const CorePtr& core, const std::string& title);

}  // namespace tidyloom
