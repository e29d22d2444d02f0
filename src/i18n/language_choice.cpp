// The stored language choice and how it resolves to a table's language.
#include <array>

#include "i18n/catalogue.hpp"
#include "platform/annotated_mutex.hpp"
#include "platform/langs.hpp"

namespace tidyloom {

namespace {

constexpr std::array<std::string_view, 4> table_codes = {"en", "ar", "es", "fr"};

// The choice as stored: empty until the configuration hands it over. Its lock is a leaf:
// every text looked up reads the choice, under whatever lock its caller holds.
struct LanguageChoice {
    platform::LeafMutex lock;
    std::string choice GUARDED_BY(lock);
};

LanguageChoice& stored_choice() {
    static LanguageChoice stored;
    return stored;
}

// A code with a table stands; anything else is English.
std::string table_code_or_english(std::string_view code) {
    for (std::string_view known : table_codes) {
        if (code == known) {
            return std::string(known);
        }
    }
    return "en";
}

}  // namespace

void set_language_choice(std::string choice) {
    LanguageChoice& stored = stored_choice();
    const platform::LeafLock lock(stored.lock);
    stored.choice.swap(choice);
}

std::string language_choice() {
    LanguageChoice& stored = stored_choice();
    std::string choice;
    {
        const platform::LeafLock lock(stored.lock);
        choice = stored.choice;
    }
    return is_supported_language_choice(choice) ? choice : "system";
}

bool is_supported_language_choice(std::string_view choice) {
    if (choice == "system") {
        return true;
    }
    for (std::string_view known : table_codes) {
        if (choice == known) {
            return true;
        }
    }
    return false;
}

std::string resolve_language(std::string_view choice, std::optional<std::string_view> os_language) {
    if (choice.empty()) {
        return "en";
    }
    if (choice != "system") {
        return table_code_or_english(choice);
    }
    std::string_view name = os_language.value_or("en");
    std::string primary(name.substr(0, name.find_first_of("_-")));
    if (primary.empty()) {
        return "en";
    }
    for (char& c : primary) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return table_code_or_english(primary);
}

std::string current_language() {
    const std::string choice = language_choice();
    if (choice != "system") {
        return resolve_language(choice, std::nullopt);
    }
    const std::optional<std::string> os_language = platform::first_preferred_ui_language();
    if (!os_language) {
        return resolve_language(choice, std::nullopt);
    }
    return resolve_language(choice, *os_language);
}

}  // namespace tidyloom
