/*
 * Lists the folders a recipe would use and reports those it could not use here. recipe_folders
 * mixes watched folders and move destinations in one list, so missing_folders_filter is also given
 * the watched ones to tell the two apart: a watched folder must exist itself, a destination needs
 * only an existing folder above it. Entries are expanded before any test, so the checks see paths
 * and not templates.
 */
#include "engine/recipe_folders.hpp"

#include <algorithm>

#include "engine/places.hpp"
#include "engine/unicode.hpp"
#include "platform/fs.hpp"
#include "platform/path.hpp"

namespace tidyloom {

std::vector<std::string> expanded_watch_folders(const std::vector<std::string>& watches,
                                                const platform::KnownFolders& known) {
    std::vector<std::string> folders;
    for (const std::string& entry : watches) {
        if (!is_blank(entry)) folders.push_back(expand_place_tokens(known, entry));
    }
    return folders;
}

// The destination is worked out per watched folder because it may contain "{watch}". Two watched
// folders give up to four entries; with no usable watch entry the list is empty, even if the move
// has a destination.
std::vector<std::string> recipe_folders(const Rule& rule, const platform::KnownFolders& known,
                                        const platform::LocalDate& today) {
    const auto* move = std::get_if<MoveTo>(&rule.action);
    const bool has_destination = move != nullptr && !is_blank(move->dest);
    const std::string lang = rule.folder_lang.value_or("en");

    std::vector<std::string> folders;
    for (const std::string& watched : expanded_watch_folders(rule.watches, known)) {
        if (has_destination) {
            folders.push_back(
                move_destination_folder(move->dest, watched, known, Category::Images, lang, today));
        }
        folders.push_back(watched);
    }
    // A destination without "{watch}" comes out the same for each watched folder, and its repeats
    // go here.
    platform::sort_unique_paths(folders);
    return folders;
}

bool missing_folders_filter(std::string_view folder, const std::vector<std::string>& watched) {
    const bool is_watched =
        std::any_of(watched.begin(), watched.end(),
                    [&](const std::string& w) { return platform::same_path(folder, w); });
    // A relative folder would be found from wherever the program was started.
    if (!folder.starts_with('/')) return true;
    // Decided before the walk upwards, so a folder that is both watched and a destination falls
    // under the stricter rule.
    if (is_watched) return !platform::is_folder(std::string(folder));

    // The nearest existing folder on the way up must be more than the root.
    const std::vector<std::string> parts = platform::path_components(folder);
    // Tries the folder itself first, then drops one component at a time. For "/data/Bills/Old" an
    // existing "/data" is enough; the loop ends before a single component is left, so the root
    // does not count.
    for (std::size_t count = parts.size(); count > 1; --count) {
        if (platform::is_folder(platform::path_from_components(std::span(parts).first(count)))) {
            return false;
        }
    }
    return true;
}

// True for an empty list as well, so a recipe with only blank watch entries passes. Text that is
// no known token stays as it is, and a path beginning with it fails.
bool names_only_full_paths(const Rule& rule, const platform::KnownFolders& known,
                           const platform::LocalDate& today) {
    const std::vector<std::string> folders = recipe_folders(rule, known, today);
    return std::all_of(folders.begin(), folders.end(),
                       [](const std::string& folder) { return folder.starts_with('/'); });
}

ImportedRecipe imported_recipe_report(const Rule& rule, const platform::KnownFolders& known,
                                      const platform::LocalDate& today) {
    const std::vector<std::string> watched = expanded_watch_folders(rule.watches, known);
    std::vector<std::string> missing;
    for (const std::string& folder : recipe_folders(rule, known, today)) {
        if (missing_folders_filter(folder, watched)) missing.push_back(to_valid_utf8(folder));
    }
    // Sorted again because the list came in path order, and made unique again because two
    // different byte paths can become the same text once invalid bytes are replaced.
    std::sort(missing.begin(), missing.end());
    missing.erase(std::unique(missing.begin(), missing.end()), missing.end());
    return ImportedRecipe{rule.id, rule.name, std::move(missing)};
}

}  // namespace tidyloom
