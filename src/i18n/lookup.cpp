// Lookup with English fallback, placeholder filling and counted texts.
#include "i18n/catalogue.hpp"
#include "i18n/catalogue_lookup.hpp"

namespace tidyloom {

namespace i18n_detail {

namespace {

// A missing table and a missing key both give null, so callers can go on to the next table without
// telling them apart. A text that is present but empty counts as found, and so stops the fallback
// to English.
const std::string* find_text(const Table* table, std::string_view key) {
    if (table == nullptr) {
        return nullptr;
    }
    auto found = table->find(key);
    return found == table->end() ? nullptr : &found->second;
}

}  // namespace

std::string translate_in(const Catalogue& catalogue, std::string_view lang, std::string_view key) {
    if (const std::string* text = find_text(find_table(catalogue, lang), key)) {
        return *text;
    }
    if (const std::string* text = find_text(find_table(catalogue, "en"), key)) {
        return *text;
    }
    return std::string(key);
}

// For "ar" and n = 5 the category is "few", so base "files" asks for "files.few". If the Arabic
// table lacks it, "files.other" is looked up instead, first in Arabic, then in English. Testing
// the language's own table first matters: translate_in alone would prefer an English "files.one"
// to a French "files.other".
std::string translate_count_in(const Catalogue& catalogue, std::string_view lang,
                               std::string_view base_key, std::uint64_t n) {
    std::string key(base_key);
    key += '.';
    key += plural_category(lang, n);
    // Only the language's own table decides whether it has this form.
    if (find_text(find_table(catalogue, lang), key) == nullptr) {
        key.assign(base_key);
        key += ".other";
    }
    return fill_placeholders(translate_in(catalogue, lang, key), {{"n", std::to_string(n)}});
}

}  // namespace i18n_detail

std::string translate(std::string_view lang, std::string_view key) {
    return i18n_detail::translate_in(i18n_detail::catalogue(), lang, key);
}

std::string fill_placeholders(std::string template_text, const PlaceholderPairs& pairs) {
    if (pairs.empty()) {
        return template_text;
    }
    // A view of the parameter, which must stay unchanged until the loop ends. Values go only into
    // `filled` and are not scanned again, so a file name containing "{n}" is kept literally.
    const std::string_view source = template_text;
    std::string filled;
    filled.reserve(source.size());
    std::size_t pos = 0;
    while (true) {
        const std::size_t open = source.find('{', pos);
        if (open == std::string_view::npos) {
            filled.append(source.substr(pos));
            break;
        }
        filled.append(source.substr(pos, open - pos));
        pos = open + 1;
        const std::size_t close = source.find('}', pos);
        if (close == std::string_view::npos) {
            // No placeholder can follow: the rest is plain text.
            filled.append(source.substr(open));
            break;
        }
        const std::string_view name = source.substr(pos, close - pos);
        // A pointer keeps a pair with an empty value, which removes the placeholder, apart from no
        // pair at all, which leaves it standing.
        const std::string* value = nullptr;
        for (const auto& [pair_name, pair_value] : pairs) {
            if (pair_name == name) {
                value = &pair_value;
                break;
            }
        }
        if (value != nullptr) {
            filled.append(*value);
            pos = close + 1;
        } else {
            // Only the brace is written: a "{" inside the name may still open a placeholder.
            filled.push_back('{');
        }
    }
    return filled;
}

namespace {

// The pairs with the value of "{error}" in the user's words (error_words).
PlaceholderPairs with_error_words(std::string_view lang, const PlaceholderPairs& pairs) {
    PlaceholderPairs worded = pairs;
    for (auto& [name, value] : worded) {
        if (name == "error") value = error_words(lang, value);
    }
    return worded;
}

}  // namespace

std::string translate_with(std::string_view key, const PlaceholderPairs& pairs) {
    // Read once and used for both the sentence and the error's words, so a language change on
    // another thread cannot mix two languages in one text.
    const std::string lang = current_language();
    return fill_placeholders(translate(lang, key), with_error_words(lang, pairs));
}

// No placeholders are filled here, so a "{name}" in the sentence would be shown as it stands.
Error refusal(std::string_view key) { return make_error(translate(current_language(), key)); }

std::string_view plural_category(std::string_view lang, std::uint64_t n) {
    if (lang == "fr") {
        // French counts 0 as singular, unlike the last rule below, which serves every other code
        // but "ar".
        return n <= 1 ? "one" : "other";
    }
    if (lang == "ar") {
        if (n == 0) {
            return "zero";
        }
        if (n == 1) {
            return "one";
        }
        if (n == 2) {
            return "two";
        }
        // From 3 up the last two digits decide: 103 gives 3, "few"; 111 gives 11, "many"; 100, 101
        // and 102 give 0, 1 and 2, "other".
        const std::uint64_t m = n % 100;
        if (m >= 3 && m <= 10) {
            return "few";
        }
        if (m >= 11) {
            return "many";
        }
        return "other";
    }
    return n == 1 ? "one" : "other";
}

std::string translate_count(std::string_view base_key, std::uint64_t n) {
    return i18n_detail::translate_count_in(i18n_detail::catalogue(), current_language(), base_key,
                                           n);
}

std::string translate_count_with(std::string_view base_key, std::uint64_t n,
                                 const PlaceholderPairs& pairs) {
    const std::string lang = current_language();
    // The count is filled in a first pass and the pairs in a second, so a pair named "n" finds its
    // placeholder already replaced.
    return fill_placeholders(
        i18n_detail::translate_count_in(i18n_detail::catalogue(), lang, base_key, n),
        with_error_words(lang, pairs));
}

}  // namespace tidyloom
