// Unicode helpers on UTF-8 text: code points, full lower-casing, white space, ASCII case.
// File names reach the engine as raw bytes; these turn them into comparable text.
// UTF-8 validity (`is_valid_utf8`) and lossy text with U+FFFD (`to_valid_utf8`) come
// from records/utf8.hpp, included here.
#pragma once

#include <string>
#include <string_view>

#include "records/utf8.hpp"

namespace tidyloom {

// The text as code points, each maximal ill-formed subpart as one U+FFFD.
std::u32string code_points(std::string_view bytes);

// Full Unicode lower-casing with the root locale: one character may become several
// ("İ" gives "i̇"). Ill-formed input is first made lossy.
std::string to_lower_full(std::string_view text);

// The White_Space property.
bool is_unicode_whitespace(char32_t c);

// The text without Unicode white space at either end (a view into `text`).
std::string_view trim_unicode_whitespace(std::string_view text);

// ASCII letters A-Z lower-cased; every other byte unchanged.
std::string ascii_lower(std::string_view text);
// Equal in full length, ASCII letters compared without case.
bool equals_ascii_nocase(std::string_view a, std::string_view b);

// True when nothing but Unicode white space is left after trimming.
inline bool is_blank(std::string_view text) { return trim_unicode_whitespace(text).empty(); }

}  // namespace tidyloom
