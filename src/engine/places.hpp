// Places and path templates: place tokens, place labels, destination folders and new
// names, and the folder lists the watcher works from. Paths are "/"-separated byte strings,
// compared as platform/path.hpp says; nothing here touches a file except `stop_watching`
// and `watch_paths_to_stop`, which ask whether folders still exist.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.hpp"
#include "platform/folders.hpp"
#include "records/rule.hpp"

namespace tidyloom {

// "{downloads}", "{documents}", "{pictures}", "{desktop}", "{home}" replaced, in that
// order, by the known folders. The text is not trimmed; the folders' bytes are kept as
// they are, so a folder whose name is not UTF-8 still names itself.
std::string expand_place_tokens(const platform::KnownFolders& known, std::string_view text);

// Components as text, in order; bytes that are not UTF-8 become U+FFFD.
std::vector<std::string> path_component_texts(std::span<const std::string> components);

// The texts of the path's components below `base`, compared without letter case (full
// Unicode lower-casing); empty when the path is the base; nothing when the base is empty or
// does not contain the path.
std::optional<std::vector<std::string>> path_relative_to(std::string_view base,
                                                         std::string_view path);

// The path as the user knows it: the label of the deepest known folder holding it ("Downloads"
// in the current language), followed by "/" and the rest; on equal depth the order downloads,
// documents, pictures, desktop, home decides. Nothing when no known folder holds the path.
std::optional<std::string> place_label(const platform::KnownFolders& known, std::string_view path);

// Where a move puts a file: "{watch}" is the watched folder, then the place tokens, then
// "{category}" (the category's folder name in `folder_lang`), "{year}" and "{month}" of
// `today`. Nothing is created or checked.
std::string move_destination_folder(std::string_view dest_template, std::string_view watched_folder,
                                    const platform::KnownFolders& known, Category category,
                                    std::string_view folder_lang, const platform::LocalDate& today);

// The new name of the file at `path` under a rename pattern (the name counts as empty when
// it is not UTF-8). The result may not be a plain file name: check `is_plain_file_name`.
std::string renamed_file_name(std::string_view pattern, std::string_view path,
                              const platform::LocalDate& today);

// Today's date in the local time zone, as the clock tells it.
platform::LocalDate today_local(const platform::Clock& clock);

// Every watch entry of every switched-on recipe in watch mode, expanded, in list order,
// duplicates and blank entries kept.
std::vector<std::string> watch_folders_of_rules(const platform::KnownFolders& known,
                                                const std::vector<Rule>& rules);

// True when the watcher should stop watching `watched`: no wanted folder equals it, or it
// is no longer an existing folder (links followed).
bool stop_watching(std::string_view watched, const std::vector<std::string>& wanted);

// The watched folders to stop watching, in the order of `watched`.
template <class Range>
std::vector<std::string> watch_paths_to_stop(const Range& watched,
                                             const std::vector<std::string>& wanted) {
    std::vector<std::string> stale;
    for (const auto& folder : watched) {
        if (stop_watching(folder, wanted)) stale.emplace_back(folder);
    }
    return stale;
}

}  // namespace tidyloom
