// The text catalogue: every sentence the program composes, in English, Arabic, Spanish
// and French, with the user's language choice.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.hpp"

namespace tidyloom {

// --- language choice ---

// Stores the choice as given (nothing is tested).
void set_language_choice(std::string choice);
// The stored choice when supported, else "system" (also before anything was stored).
std::string language_choice();
// True for exactly "system", "en", "ar", "es", "fr".
bool is_supported_language_choice(std::string_view choice);
// One of "en", "ar", "es", "fr".
std::string resolve_language(std::string_view choice, std::optional<std::string_view> os_language);
// The language sentences are composed in now; worked out afresh at every call.
std::string current_language();

// --- lookup ---

using PlaceholderPairs = std::vector<std::pair<std::string, std::string>>;

// The key's text in `lang`, else in English, else the key itself.
std::string translate(std::string_view lang, std::string_view key);
// One left-to-right pass replacing "{name}" by the first pair of that name.
std::string fill_placeholders(std::string template_text, const PlaceholderPairs& pairs);
// translate in the current language, then fill_placeholders; the value of "{error}" goes in
// as error_words gives it.
std::string translate_with(std::string_view key, const PlaceholderPairs& pairs);
// The program refusing: the key's sentence in the current language, as an error.
Error refusal(std::string_view key);
// The plural category ("zero", "one", "two", "few", "many", "other") of n in `lang`.
std::string_view plural_category(std::string_view lang, std::uint64_t n);
// The counted text of `base_key` for n in the current language, "{n}" filled.
std::string translate_count(std::string_view base_key, std::uint64_t n);
// translate_count, then the pairs filled as translate_with fills them.
std::string translate_count_with(std::string_view base_key, std::uint64_t n,
                                 const PlaceholderPairs& pairs);
// Each item set apart in its own direction (U+2068 … U+2069) inside straight double quotes.
std::vector<std::string> quoted_names(const std::vector<std::string>& items);
// "a", "a" and "b", "a", "b" and "c" in the current language, each name as quoted_names gives
// it, joined as the pages' list format joins (Arabic: «"a" و"b" و"c"»).
std::string quoted_list(const std::vector<std::string>& items);
// A stored recipe name as shown in the current language.
std::string localized_recipe_name(std::string_view name);

// --- errors ---

// An error's words for the user in `lang`: the system's words for an error a user meets (no
// permission, no space, a read-only drive, not found, a name too long, a drive busy or gone,
// a read or write error) become the catalogue's sentence; any other text stays as it is.
std::string error_words(std::string_view lang, std::string_view text);
// The same for an error of the current language: an error of the system (`os_code`) whose
// text is still the system's own words.
std::string error_words(const Error& error);

// --- tables ---

// The language codes with a table, in order: en, ar, es, fr.
const std::vector<std::string>& catalogue_languages();
// Every key of a language's table (empty for an unknown code), in no set order.
std::vector<std::string> catalogue_keys(std::string_view lang);

}  // namespace tidyloom
