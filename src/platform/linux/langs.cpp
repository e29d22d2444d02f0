#include "platform/langs.hpp"

#include <string_view>
#include <utility>

#include "platform/folders.hpp"

namespace tidyloom::platform {

namespace {

// "fr_FR.UTF-8@euro" -> "fr_FR"; none for an empty name or the plain "C"/"POSIX" locale.
std::optional<std::string> language_of_locale(std::string_view locale) {
    const std::size_t cut = locale.find_first_of(".@");
    if (cut != std::string_view::npos) locale = locale.substr(0, cut);
    if (locale.empty() || locale == "C" || locale == "POSIX") return std::nullopt;
    return std::string(locale);
}

}  // namespace

std::vector<std::string> preferred_ui_languages() {
    // Read afresh every time: a change of the system language shows at the next sentence.
    if (auto language = env_value("LANGUAGE")) {
        const std::string_view list = *language;
        if (auto first = language_of_locale(list.substr(0, list.find(':')))) return {*first};
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (auto value = env_value(name)) {
            if (auto language = language_of_locale(*value)) return {*language};
        }
    }
    return {};
}

std::optional<std::string> first_preferred_ui_language() {
    auto languages = preferred_ui_languages();
    if (languages.empty()) return std::nullopt;
    return std::move(languages.front());
}

}  // namespace tidyloom::platform
