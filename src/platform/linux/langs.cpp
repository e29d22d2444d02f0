#include "platform/langs.hpp"

#include <string_view>
#include <utility>

#include "platform/folders.hpp"

namespace tidyloom::platform {

namespace {

// "fr_FR.UTF-8@euro" -> "fr_FR"; none for an empty name or the plain "C"/"POSIX" locale
// (whatever its codeset, as in "C.UTF-8").
std::optional<std::string> language_of_locale(std::string_view locale) {
    const std::size_t cut = locale.find_first_of(".@");
    if (cut != std::string_view::npos) locale = locale.substr(0, cut);
    if (locale.empty() || locale == "C" || locale == "POSIX") return std::nullopt;
    return std::string(locale);
}

// The locale of messages as setlocale finds it: the first of LC_ALL, LC_MESSAGES, LANG
// that is set and not empty; none means the "C" locale.
std::optional<std::string> messages_locale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (auto value = env_value(name); value && !value->empty()) return value;
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::string> preferred_ui_languages() {
    // Read afresh every time: a change of the system language shows at the next sentence.
    const std::optional<std::string> locale = messages_locale();
    if (!locale) return {};
    const std::optional<std::string> own = language_of_locale(*locale);
    // The "C" locale speaks no language, whatever LANGUAGE says.
    if (!own) return {};
    std::vector<std::string> languages;
    if (auto list = env_value("LANGUAGE")) {
        std::string_view rest = *list;
        while (!rest.empty()) {
            const std::size_t colon = rest.find(':');
            if (auto language = language_of_locale(rest.substr(0, colon))) {
                languages.push_back(std::move(*language));
            }
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        }
    }
    languages.push_back(*own);
    return languages;
}

std::optional<std::string> first_preferred_ui_language() {
    auto languages = preferred_ui_languages();
    if (languages.empty()) return std::nullopt;
    return std::move(languages.front());
}

}  // namespace tidyloom::platform
