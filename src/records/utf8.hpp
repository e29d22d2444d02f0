// UTF-8 checks for text that comes from files and paths.
#pragma once

#include <string>
#include <string_view>

namespace tidyloom {

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing
// above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// `text` with every ill-formed sequence replaced by U+FFFD, one replacement for each
// maximal ill-formed subpart. Valid text comes back unchanged.
std::string to_valid_utf8(std::string_view text);

}  // namespace tidyloom
