// Unicode helpers on UTF-8 text: code points, full lower-casing, white space, ASCII case,
// folding for comparison and character classes. File names and PDF text reach the engine
// as raw bytes; these turn them into comparable text.
// UTF-8 validity (`is_valid_utf8`) and lossy text with U+FFFD (`to_valid_utf8`) come
// from records/utf8.hpp, included here.
#pragma once

#include <optional>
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

// --- Folding for comparison ------------------------------------------------------------

// One character folded for comparison, or nothing when it is dropped (combining marks,
// tatweel). Spaces, alef forms, alef maksura and Arabic digits are unified; everything else
// takes the first character of its full lower-case mapping.
std::optional<char32_t> fold_char(char32_t c);

// fold_char over a canonical decomposition, dropped characters left out.
std::u32string fold_for_matching(std::u32string_view decomposed);

// The text normalised to NFKC, decomposed (NFD) and folded character by character.
// Ill-formed UTF-8 reads as U+FFFD.
std::u32string fold_text(std::string_view utf8);

// --- Character classes -------------------------------------------------------------------

// Alphabetic, or of a numeric general category (Nd, Nl, No).
bool is_letter_or_digit(char32_t c);
// U+0590..U+08FF, U+FB1D..U+FDFF, U+FE70..U+FEFF.
bool is_rtl_char(char32_t c);
bool is_rtl_text(std::u32string_view folded);
// Some character of the UTF-8 text is a letter or digit.
bool has_letter_or_digit(std::string_view utf8);

}  // namespace tidyloom
