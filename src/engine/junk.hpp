// The junk filter: files no recipe should touch, whatever its conditions say.
#pragma once

#include <optional>
#include <string_view>

#include "records/rule.hpp"

namespace tidyloom {

inline constexpr std::string_view kJunkHidden = "hidden or temporary";
inline constexpr std::string_view kJunkFolderFile = "belongs to the folder, not to you";
inline constexpr std::string_view kJunkShortcut = "shortcut";
inline constexpr std::string_view kJunkDownloading = "still downloading";

// Why the file is junk for this recipe, or nothing. Hidden names ("$", ".", "~" first),
// folder files (thumbs.db, desktop.ini, "Icon\r") and shortcuts the recipe does not name
// are junk for every recipe; files still downloading only when `include_junk` is false.
std::optional<std::string_view> junk_reason(const Rule& rule, std::string_view name);

}  // namespace tidyloom
