/*
 * Decides from a file's name alone whether a recipe must leave the file, and gives the first
 * reason that fits. The tests run in a fixed order. The recipe can lift two of them: the shortcut
 * test by naming the extension, and the download test through include_junk.
 */
#include "engine/junk.hpp"

#include <array>
#include <string>

#include "engine/matching.hpp"
#include "engine/unicode.hpp"

namespace tidyloom {

namespace {

constexpr std::array<std::string_view, 4> kShortcutExtensions = {"lnk", "url", "alias", "webloc"};
constexpr std::array<std::string_view, 5> kDownloadingExtensions = {"tmp", "part", "partial",
                                                                    "download", "crdownload"};

template <std::size_t N>
bool one_of(std::string_view value, const std::array<std::string_view, N>& list) {
    for (const std::string_view item : list) {
        if (item == value) return true;
    }
    return false;
}

// A shortcut passes only when the recipe asks for its extension by name.
bool recipe_names_extension(const Rule& rule, std::string_view ext) {
    for (const std::string& wanted : rule.conditions.extensions) {
        if (equals_ascii_nocase(wanted, ext)) return true;
    }
    // Only the end of a pattern counts: for lnk, "*.LNK" and "report.lnk" name it, "*" does not.
    const std::string suffix = "." + std::string(ext);
    for (const std::string& pattern : rule.conditions.name_patterns) {
        const std::string lowered = to_lower_full(pattern);
        if (lowered.size() >= suffix.size() &&
            lowered.compare(lowered.size() - suffix.size(), suffix.size(), suffix) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::optional<std::string_view> junk_reason(const Rule& rule, std::string_view name) {
    const std::string lowered = to_lower_full(name);
    const std::string ext = lower_extension(lowered);

    // Comes first, so naming the extension url does not let "~notes.url" through.
    if (!name.empty() && (name.front() == '$' || name.front() == '.' || name.front() == '~')) {
        return kJunkHidden;
    }
    if (lowered == "icon\r" || lowered == "thumbs.db" || lowered == "desktop.ini") {
        return kJunkFolderFile;
    }
    if (one_of(ext, kShortcutExtensions) && !recipe_names_extension(rule, ext)) {
        return kJunkShortcut;
    }
    // The prefix counts whatever the extension, so "Unconfirmed 12.pdf" is held back too.
    if (!rule.include_junk &&
        (one_of(ext, kDownloadingExtensions) || lowered.starts_with("unconfirmed"))) {
        return kJunkDownloading;
    }
    return std::nullopt;
}

}  // namespace tidyloom
