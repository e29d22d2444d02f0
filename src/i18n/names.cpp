// Quoted lists of names, the displayed names of built-in recipes, and the table listing.
#include "i18n/catalogue.hpp"
#include "i18n/catalogue_lookup.hpp"

namespace tidyloom {

namespace i18n_detail {

namespace {

constexpr std::string_view own_recipe_key = "recipe.sort_my_folder.name";

bool is_recipe_name_key(std::string_view key) {
    return key.starts_with("recipe.") && key.ends_with(".name");
}

// What comes between the items before the last, as the pages' list format (CLDR) has it:
// Arabic writes و before every further item, the others a comma.
std::string_view and_separator(std::string_view lang) { return lang == "ar" ? " و" : ", "; }

bool is_ascii_digits(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string quoted_list_in(const Catalogue& catalogue, std::string_view lang,
                           const std::vector<std::string>& items) {
    std::vector<std::string> quoted = quoted_names(items);
    if (quoted.empty()) {
        return "";
    }
    if (quoted.size() == 1) {
        return std::move(quoted.front());
    }
    std::string head;
    for (std::size_t i = 0; i + 1 < quoted.size(); ++i) {
        if (i > 0) {
            head += and_separator(lang);
        }
        head += quoted[i];
    }
    return fill_placeholders(translate_in(catalogue, lang, "list.and"),
                             {{"items", std::move(head)}, {"last", std::move(quoted.back())}});
}

std::string localized_recipe_name_in(const Catalogue& catalogue, std::string_view lang,
                                     std::string_view name) {
    const Table* english = find_table(catalogue, "en");
    if (english == nullptr) {
        return std::string(name);
    }
    for (const auto& [key, text] : *english) {
        if (text == name && is_recipe_name_key(key)) {
            return translate_in(catalogue, lang, key);
        }
    }
    // "Create My Own 2", "Create My Own 3"...: the names further own recipes are given.
    auto own = english->find(own_recipe_key);
    if (own != english->end()) {
        const std::string_view base = own->second;
        if (name.size() > base.size() + 1 && name.starts_with(base) && name[base.size()] == ' ' &&
            is_ascii_digits(name.substr(base.size() + 1))) {
            return translate_in(catalogue, lang, own_recipe_key) +
                   std::string(name.substr(base.size()));
        }
    }
    return std::string(name);
}

}  // namespace i18n_detail

std::vector<std::string> quoted_names(const std::vector<std::string>& items) {
    std::vector<std::string> quoted;
    quoted.reserve(items.size());
    for (const std::string& item : items) {
        // Set apart, so that a name of the other direction keeps its place in the sentence.
        quoted.push_back("\"\u2068" + item + "\u2069\"");
    }
    return quoted;
}

std::string quoted_list(const std::vector<std::string>& items) {
    return i18n_detail::quoted_list_in(i18n_detail::catalogue(), current_language(), items);
}

std::string localized_recipe_name(std::string_view name) {
    return i18n_detail::localized_recipe_name_in(i18n_detail::catalogue(), current_language(),
                                                 name);
}

const std::vector<std::string>& catalogue_languages() {
    return i18n_detail::catalogue().languages;
}

std::vector<std::string> catalogue_keys(std::string_view lang) {
    std::vector<std::string> keys;
    if (const i18n_detail::Table* table = i18n_detail::find_table(i18n_detail::catalogue(), lang)) {
        keys.reserve(table->size());
        for (const auto& entry : *table) {
            keys.push_back(entry.first);
        }
    }
    return keys;
}

}  // namespace tidyloom
