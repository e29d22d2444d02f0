// The folders an imported recipe names, and which of them are not on this computer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.hpp"
#include "platform/folders.hpp"
#include "records/replies.hpp"
#include "records/rule.hpp"

namespace tidyloom {

// Each watch entry that is not blank, expanded (untrimmed), in order.
std::vector<std::string> expanded_watch_folders(const std::vector<std::string>& watches,
                                                const platform::KnownFolders& known);

// Every folder the recipe names: for each watched folder, a move's destination for it (with
// the Images folder name and `today`) and the folder itself; sorted in path order without
// repeats.
std::vector<std::string> recipe_folders(const Rule& rule, const platform::KnownFolders& known,
                                        const platform::LocalDate& today);

// Whether one folder of `recipe_folders` counts as missing. A folder that is not a full
// path is missing. A watched folder is missing unless it is an existing folder. A destination is missing when it is not absolute, or when
// the nearest existing folder on its way up is the root or there is none: the move creates
// the folders below an existing one.
bool missing_folders_filter(std::string_view folder, const std::vector<std::string>& watched);

// Whether every folder of `recipe_folders` is a full path once its tokens are filled; a
// recipe with a relative folder would file files under wherever the program was started.
bool names_only_full_paths(const Rule& rule, const platform::KnownFolders& known,
                           const platform::LocalDate& today);

// The report of one added recipe: its id, its name and its missing folders as text, sorted
// in byte order without repeats.
ImportedRecipe imported_recipe_report(const Rule& rule, const platform::KnownFolders& known,
                                      const platform::LocalDate& today);

}  // namespace tidyloom
