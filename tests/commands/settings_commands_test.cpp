/*
 * Checks the commands that read and change the settings: zoom, language, theme, what closing the
 * window does, and the facts given to the page. A change is followed from the command's reply to
 * the saved config and, for language and theme, to the event sent to the notice window. That
 * window exists only once a test adds "pill", so the same command can be tried with and without a
 * listener. Refused values are checked by comparing the bytes of the config before and after.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "command_fixture.hpp"
#include "i18n/catalogue.hpp"

namespace tidyloom::testing {
namespace {

namespace fs = std::filesystem;

class SettingsCommandsTest : public CommandTest {};

TEST_F(SettingsCommandsTest, ZoomTakesOnlyTheFiveLevels) {
    const std::string bytes = config_bytes();
    // 89 and 151 lie just outside the lowest and highest levels, and 95 falls between two of them,
    // so neither a range check nor rounding to the nearest level would pass.
    for (const std::string percent : {"95", "0", "89", "151", "65535"}) {
        EXPECT_EQ(error_of(call("set_zoom", R"({"percent":)" + percent + "}")),
                  "Tidyloom cannot draw at " + percent + " per cent.");
    }
    EXPECT_EQ(config_bytes(), bytes);
    for (const std::uint16_t percent : {90, 100, 110, 125, 150}) {
        EXPECT_EQ(call("set_zoom", R"({"percent":)" + std::to_string(percent) + "}").value(), "null");
        EXPECT_EQ(saved_config().settings.zoom_percent, percent);
    }
    EXPECT_TRUE(app_.events().empty());
}

TEST_F(SettingsCommandsTest, LanguageRefusalIsInTheLanguageInUse) {
    const std::string bytes = config_bytes();
    // "EN" is refused although "en" is carried: the code must match in case too.
    for (const std::string language : {"de", "EN", ""}) {
        EXPECT_EQ(error_of(call("set_language", R"({"language":")" + language + "\"}")),
                  "Tidyloom does not carry the language \"" + language + "\", so nothing changed.");
    }
    set_language_choice("fr");
    // translate_with() is given no language and uses the one in use, now French.
    EXPECT_EQ(error_of(call("set_language", R"({"language":"de"})")),
              translate_with("language.refused", {{"language", "de"}}));
    // If both catalogues held the same text, the check above would pass whichever language the
    // refusal came in.
    EXPECT_NE(translate("fr", "language.refused"), translate("en", "language.refused"));
    EXPECT_EQ(config_bytes(), bytes);
}

TEST_F(SettingsCommandsTest, SetLanguageSavesSwitchesAndTellsTheNoticeWindow) {
    // "resolved" is the language now in use, while "system" is what the environment would give, so
    // it stays "en" after a switch to French.
    EXPECT_EQ(call("set_language", R"({"language":"fr"})").value(),
              R"({"choice":"fr","resolved":"fr","system":"en"})");
    EXPECT_EQ(saved_config().settings.language, "fr");
    EXPECT_EQ(current_language(), "fr");
    EXPECT_EQ(app_.relabels(), 1);
    EXPECT_TRUE(app_.events().empty()) << "no notice window, no event";

    app_.add_window("pill");
    ASSERT_TRUE(call("set_language", R"({"language":"ar"})").ok());
    // Just the one event, for Arabic: the earlier switch to French is not sent late to a window
    // added after it. The value is JSON, hence the inner quotes.
    EXPECT_EQ(app_.events(), (std::vector<Emitted>{{"language", "\"ar\""}}));
}

TEST_F(SettingsCommandsTest, SystemLanguageFollowsTheEnvironment) {
    // French is carried, so it is used as it stands. German is not, so both "resolved" and
    // "system" fall back to "en", while the choice remains "system".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"fr_FR.UTF-8", R"({"choice":"system","resolved":"fr","system":"fr"})"},
        {"de_DE.UTF-8", R"({"choice":"system","resolved":"en","system":"en"})"},
    };
    for (const auto& [lang, reply] : cases) {
        home_.set_env("LANG", lang);
        EXPECT_EQ(call("set_language", R"({"language":"system"})").value(), reply) << lang;
    }
    // Another choice still reports what "system" would give.
    home_.set_env("LANG", "es_ES.UTF-8");
    // The choice and the environment differ on purpose, so that "resolved" and "system" cannot be
    // mistaken for each other.
    set_language_choice("fr");
    EXPECT_EQ(call("language_state").value(), R"({"choice":"fr","resolved":"fr","system":"es"})");
}

TEST_F(SettingsCommandsTest, ThemeIsSavedAndSentToTheNoticeWindowOnly) {
    EXPECT_EQ(call("theme_pref").value(), "\"system\"");
    EXPECT_EQ(call("set_theme", R"({"theme":"dark"})").value(), "null");
    EXPECT_EQ(saved_config().settings.theme, Theme::dark);
    EXPECT_EQ(call("theme_pref").value(), "\"dark\"");
    EXPECT_TRUE(app_.events().empty());

    app_.add_window("pill");
    // The theme is also accepted as an object with the name as its key. The event still carries
    // the plain name, the same form that theme_pref returns.
    ASSERT_TRUE(call("set_theme", R"({"theme":{"light":null}})").ok());
    EXPECT_EQ(app_.events(), (std::vector<Emitted>{{"theme", "\"light\""}}));
}

TEST_F(SettingsCommandsTest, CloseBehaviourCountsTheQuestionAnswered) {
    // Starts with false, so that it is this answer which is seen to mark the question as answered;
    // by the second round the mark is already set.
    for (const bool keep : {false, true}) {
        ASSERT_EQ(call("set_close_behaviour", keep ? R"({"closeToTray":true})"
                                                   : R"({"closeToTray":false})")
                      .value(),
                  "null");
        EXPECT_EQ(saved_config().settings.close_to_tray, keep);
        EXPECT_TRUE(saved_config().settings.close_prompted);
    }
}

TEST_F(SettingsCommandsTest, FactsListTheFoldersCategoriesAndSeparator) {
    const std::string reply = call("get_facts").value();
    const json::Value facts = ok_value(reply);
    std::vector<std::string> keys;
    // Collected in the order of the reply, so moving a key fails the test just as losing one does.
    for (const json::Member& m : facts.as_object()) keys.push_back(m.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"sandboxed", "home", "desktop", "downloads",
                                              "documents", "pictures", "categories", "separator"}));
    EXPECT_FALSE(facts.find("sandboxed")->as_bool());
    EXPECT_EQ(facts.find("home")->as_string(), home_.home());
    EXPECT_EQ(facts.find("downloads")->as_string(), home_.home() + "/Downloads");
    EXPECT_EQ(facts.find("separator")->as_string(), "/");
    const json::Array& categories = facts.find("categories")->as_array();
    // The size together with the first and last names fixes where the list begins and ends;
    // "Other" closes it and has no extensions of its own.
    ASSERT_EQ(categories.size(), 7u);
    EXPECT_EQ(categories.front().find("name")->as_string(), "Images");
    EXPECT_EQ(categories.back().find("name")->as_string(), "Other");
    EXPECT_TRUE(categories.back().find("extensions")->as_array().empty());
}

}  // namespace
}  // namespace tidyloom::testing
