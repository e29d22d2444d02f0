// The lookups of catalogue.hpp over a given catalogue and language. The public operations
// call these with the built-in catalogue and the current language; tests call them with
// small tables of their own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/locale_tables.hpp"

namespace tidyloom::i18n_detail {

// The key's text in `lang`, else in "en", else the key itself.
std::string translate_in(const Catalogue& catalogue, std::string_view lang, std::string_view key);

// base + "." + the plural category of n when `lang`'s own table has that key, else
// base + ".other"; its text with "{n}" filled.
std::string translate_count_in(const Catalogue& catalogue, std::string_view lang,
                               std::string_view base_key, std::uint64_t n);

// The items quoted and joined by `lang`'s "list.and".
std::string quoted_list_in(const Catalogue& catalogue, std::string_view lang,
                           const std::vector<std::string>& items);

// A built-in recipe's English name (or "Create My Own" + " " + digits) in `lang`; any other
// name unchanged.
std::string localized_recipe_name_in(const Catalogue& catalogue, std::string_view lang,
                                     std::string_view name);

}  // namespace tidyloom::i18n_detail
