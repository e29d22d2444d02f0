// The stored language choice and how it resolves, with the system language taken from the
// environment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "i18n/catalogue.hpp"
#include "language_guard.hpp"
#include "support/temp_home.hpp"

namespace tidyloom {
namespace {

// Makes `lang` (a locale name such as "fr_FR.UTF-8", or none) the system language.
void set_system_language(testing::TempHome& home, const std::optional<std::string>& lang) {
    home.set_env("LANGUAGE", std::nullopt);
    home.set_env("LC_ALL", std::nullopt);
    home.set_env("LC_MESSAGES", std::nullopt);
    home.set_env("LANG", lang);
}

TEST(ResolveLanguage, FollowsTheChoiceOrTheSystemLanguage) {
    struct Case {
        std::string choice;
        std::optional<std::string> os;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"system", "fr-FR", "fr"},
        {"system", "ar_SA", "ar"},
        {"system", "ES", "es"},
        {"system", "en-GB", "en"},
        {"system", "pt-BR", "en"},
        {"system", "zh-Hans-CN", "en"},
        {"system", "-x", "en"},  // empty first part
        {"system", "", "en"},
        {"system", std::nullopt, "en"},
        {"fr", "de-DE", "fr"},
        {"fr", std::nullopt, "fr"},
        {"ar", "fr-FR", "ar"},
        {"", "fr-FR", "en"},
        {"EN", "fr-FR", "en"},
        {"de", "fr-FR", "en"},
        {"System", "fr-FR", "en"},
    };
    for (const Case& c : cases) {
        const std::optional<std::string_view> os =
            c.os ? std::optional<std::string_view>(*c.os) : std::nullopt;
        EXPECT_EQ(resolve_language(c.choice, os), c.expected)
            << "choice \"" << c.choice << "\", system " << c.os.value_or("(none)");
    }
}

TEST(LanguageChoice, OnlyExactSupportedValuesAreKept) {
    testing::LanguageChoiceGuard guard;
    for (const std::string choice : {"system", "en", "ar", "es", "fr"}) {
        EXPECT_TRUE(is_supported_language_choice(choice)) << choice;
        set_language_choice(choice);
        EXPECT_EQ(language_choice(), choice);
    }
    // Hand-edited settings that are not supported read back as "system".
    for (const std::string choice : {"de", "EN", "System", "", "fr "}) {
        EXPECT_FALSE(is_supported_language_choice(choice)) << choice;
        set_language_choice(choice);
        EXPECT_EQ(language_choice(), "system") << choice;
    }
}

TEST(LanguageChoice, CurrentLanguageAsksTheSystemAtEveryCallUnderSystem) {
    testing::LanguageChoiceGuard guard;
    testing::TempHome home;
    set_language_choice("system");

    set_system_language(home, "fr_FR.UTF-8");
    EXPECT_EQ(current_language(), "fr");
    set_system_language(home, "de_DE.UTF-8");
    EXPECT_EQ(current_language(), "en");
    set_system_language(home, std::nullopt);
    EXPECT_EQ(current_language(), "en");
    set_system_language(home, "en_US.UTF-8");
    home.set_env("LANGUAGE", "ar:fr");
    EXPECT_EQ(current_language(), "ar");
    // The "C" locale speaks English, whatever LANG and LANGUAGE say.
    set_system_language(home, "fr_FR.UTF-8");
    home.set_env("LANGUAGE", "ar:fr");
    home.set_env("LC_ALL", "C");
    EXPECT_EQ(current_language(), "en");

    // An explicit choice ignores the system.
    set_system_language(home, "fr_FR.UTF-8");
    set_language_choice("es");
    EXPECT_EQ(current_language(), "es");
    // So does an unsupported stored value, which counts as "system".
    set_language_choice("de");
    EXPECT_EQ(current_language(), "fr");
}

TEST(LanguageChoice, MayBeChangedWhileOtherThreadsComposeSentences) {
    testing::LanguageChoiceGuard guard;
    const std::string french = translate("fr", "tray.open");
    const std::string arabic = translate("ar", "tray.open");
    set_language_choice("fr");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                if (t == 0) {
                    set_language_choice(i % 2 == 0 ? "fr" : "ar");
                } else {
                    const std::string text = translate(current_language(), "tray.open");
                    EXPECT_TRUE(text == french || text == arabic) << text;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

TEST(LanguageChoiceDeathTest, BeforeAnythingIsStoredTheChoiceIsSystem) {
    // A fresh process, so that no other test has stored a choice yet.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testing::TempHome home;
    set_system_language(home, "es_ES.UTF-8");
    // The child ends with _Exit, so it removes its own temporary folder first.
    EXPECT_EXIT(
        {
            const bool system_spanish = language_choice() == "system" && current_language() == "es";
            std::error_code ignored;
            std::filesystem::remove_all(home.root(), ignored);
            std::_Exit(system_spanish ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
}  // namespace tidyloom
