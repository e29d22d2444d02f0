/*
 * Turns place tokens and templates into folder paths, turns paths back into labels, and works out
 * which folders to watch. expand_place_tokens is the step that destinations and watch lists share,
 * and path_relative_to does the comparing for place_label. Nothing is kept between calls: known
 * folders and dates are passed in, and the label language is asked for on each use.
 */
#include "engine/places.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "engine/matching.hpp"
#include "engine/rename_pattern.hpp"
#include "engine/unicode.hpp"
#include "i18n/catalogue.hpp"
#include "platform/fs.hpp"
#include "platform/path.hpp"
#include "records/category.hpp"

namespace tidyloom {

// The replacements run one after the other on the growing result, so token text inside an inserted
// folder path is itself replaced if its turn is still to come.
std::string expand_place_tokens(const platform::KnownFolders& known, std::string_view text) {
    const std::array<std::pair<std::string_view, const std::string*>, 5> tokens = {{
        {"{downloads}", &known.downloads},
        {"{documents}", &known.documents},
        {"{pictures}", &known.pictures},
        {"{desktop}", &known.desktop},
        {"{home}", &known.home},
    }};
    std::string result(text);
    for (const auto& [token, folder] : tokens) {
        if (result.find(token) != std::string::npos) result = replace_all(result, token, *folder);
    }
    return result;
}

// Each component is converted on its own, so the count and the positions stay the same.
std::vector<std::string> path_component_texts(std::span<const std::string> components) {
    std::vector<std::string> texts;
    texts.reserve(components.size());
    for (const std::string& component : components) texts.push_back(to_valid_utf8(component));
    return texts;
}

// Whole components are compared, so "/data/Docs2" does not lie in "/data/Docs", while
// "/data/docs/tax/a.pdf" does and gives "tax" and "a.pdf". The result keeps the letter case of the
// path.
std::optional<std::vector<std::string>> path_relative_to(std::string_view base,
                                                         std::string_view path) {
    // A base without components would otherwise hold every path, as the loop below would have
    // nothing to compare.
    if (base.empty()) return std::nullopt;
    const std::vector<std::string> base_parts = platform::path_components(base);
    const std::vector<std::string> path_parts = platform::path_components(path);
    // Must come before the loop, which indexes path_parts up to the length of the base.
    if (path_parts.size() < base_parts.size()) return std::nullopt;
    for (std::size_t i = 0; i < base_parts.size(); ++i) {
        if (to_lower_full(base_parts[i]) != to_lower_full(path_parts[i])) return std::nullopt;
    }
    return path_component_texts(std::span(path_parts).subspan(base_parts.size()));
}

// Known folders often lie inside one another: a file in "/u/me/Downloads" is also below the home
// folder "/u/me", and the deeper folder gives the label.
std::optional<std::string> place_label(const platform::KnownFolders& known, std::string_view path) {
    const std::array<std::pair<const std::string*, std::string_view>, 5> candidates = {{
        {&known.downloads, "place.downloads"},
        {&known.documents, "place.documents"},
        {&known.pictures, "place.pictures"},
        {&known.desktop, "place.desktop"},
        {&known.home, "place.home"},
    }};
    std::optional<std::string> best;
    std::size_t best_depth = 0;
    for (const auto& [folder, key] : candidates) {
        const auto rest = path_relative_to(*folder, path);
        if (!rest) continue;
        const std::size_t depth = platform::path_components(*folder).size();
        // Equal depth is passed over too, which is how the earlier candidate wins a tie. If the
        // pictures folder is the home folder itself, the label is that of pictures.
        if (best && depth <= best_depth) continue;
        std::string text = translate(current_language(), key);
        // With nothing left below the folder, the label stands alone without a trailing slash.
        if (!rest->empty()) {
            text += '/';
            text += platform::path_from_components(*rest);
        }
        best = std::move(text);
        best_depth = depth;
    }
    return best;
}

// The order matters: "{watch}" goes first so that place tokens in a watched folder are expanded
// too, and the category name goes in last, after the place tokens have been handled.
// "{watch}/{category}" with "/data/in" is "/data/in/{category}" until that last step.
std::string move_destination_folder(std::string_view dest_template, std::string_view watched_folder,
                                    const platform::KnownFolders& known, Category category,
                                    std::string_view folder_lang,
                                    const platform::LocalDate& today) {
    const std::string with_watch = replace_all(dest_template, "{watch}", watched_folder);
    const std::string expanded = expand_place_tokens(known, with_watch);
    return fill_destination(expanded, category_folder_name(category, folder_lang), today);
}

std::string renamed_file_name(std::string_view pattern, std::string_view path,
                              const platform::LocalDate& today) {
    const std::string name = platform::file_name(path);
    // A name that is not UTF-8 is given as empty rather than with replacement characters, which
    // would otherwise find their way into the new name.
    return apply_rename_pattern(pattern, is_valid_utf8(name) ? std::string_view(name) : "", today);
}

platform::LocalDate today_local(const platform::Clock& clock) { return clock.today_local(); }

// The result is a snapshot: after a change to the rules or the known folders it has to be built
// again.
std::vector<std::string> watch_folders_of_rules(const platform::KnownFolders& known,
                                                const std::vector<Rule>& rules) {
    std::vector<std::string> folders;
    for (const Rule& rule : rules) {
        if (!rule.enabled || rule.mode != Mode::watch) continue;
        for (const std::string& entry : rule.watches) {
            folders.push_back(expand_place_tokens(known, entry));
        }
    }
    return folders;
}

// The wanted folders must already be expanded, as watch_folders_of_rules returns them. The disk is
// asked only about a folder still wanted, and an empty list stops any folder.
bool stop_watching(std::string_view watched, const std::vector<std::string>& wanted) {
    const bool still_wanted =
        std::any_of(wanted.begin(), wanted.end(),
                    [&](const std::string& w) { return platform::same_path(watched, w); });
    return !still_wanted || !platform::is_folder(std::string(watched));
}

}  // namespace tidyloom
