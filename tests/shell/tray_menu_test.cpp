/*
 * Checks the tray menu's entries and tooltip in two languages, and what choosing an entry does.
 * The language choice is global to the process, so LanguageChoice sets it for one scope at a time.
 * Actions are read from the calls a RecordingApp notes down, and from a counter in the callback
 * that runs the recipes.
 */
#include "shell/tray_menu.hpp"

#include <gtest/gtest.h>

#include "i18n/catalogue.hpp"
#include "support/recording_app.hpp"

namespace tidyloom::shell {
namespace {

using testing::RecordingApp;

// Sets the language choice for its own lifetime. The earlier choice is read before the
// constructor's body replaces it, and the destructor puts it back even when an assertion returns
// early.
class LanguageChoice {
public:
    explicit LanguageChoice(std::string choice) : saved_(language_choice()) {
        set_language_choice(std::move(choice));
    }
    ~LanguageChoice() { set_language_choice(saved_); }

private:
    std::string saved_;
};

std::vector<std::pair<std::string, std::string>> pairs(const std::vector<TrayEntry>& entries) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& e : entries) out.emplace_back(e.id, e.label);
    return out;
}

TEST(TrayMenu, ListsFourItemsAndASeparatorInTheCurrentLanguage) {
    {
        LanguageChoice english("en");
        EXPECT_EQ(pairs(tray_menu_entries()),
                  (std::vector<std::pair<std::string, std::string>>{
                      {"open", "Open Tidyloom"},
                      {"find", "Find a moved file"},
                      {"run", "Run all recipes now"},
                      {"", ""},
                      {"quit", "Quit Tidyloom"}}));
        EXPECT_EQ(tray_tooltip(), "Tidyloom is watching your folders");
    }
    // The block above has already restored the earlier choice, so that is what this one saves, not
    // "en".
    LanguageChoice arabic("ar");
    const auto entries = tray_menu_entries();
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].label, translate("ar", "tray.open"));
    EXPECT_EQ(entries[4].label, translate("ar", "tray.quit"));
    // Were the Arabic text missing and English returned in its place, both sides of the comparison
    // with translate would still agree; this catches that.
    EXPECT_NE(entries[0].label, "Open Tidyloom");
    EXPECT_EQ(tray_tooltip(), translate("ar", "tray.tooltip"));
}

TEST(TrayMenu, EachItemDoesItsOneThing) {
    struct Case {
        const char* id;
        bool with_main;
        std::vector<std::string> calls;
        int runs;
    };
    const std::vector<std::string> show = {"show main", "unminimise main", "focus main"};
    std::vector<std::string> find = show;
    // The event comes after the window is shown and focused, and the order of calls is compared
    // too. Without a main window nothing is called, the event included.
    find.push_back("emit logbook-find null");
    const Case cases[] = {
        {"open", true, show, 0},
        {"find", true, find, 0},
        {"find", false, {}, 0},
        {"run", true, {}, 1},
        {"quit", true, {"exit 0"}, 0},
        {"other", true, {}, 0},
    };
    for (const auto& c : cases) {
        RecordingApp app;
        if (c.with_main) app.add_window("main", {false, false, false});
        int runs = 0;
        on_tray_menu_event(app, c.id, [&runs] { ++runs; });
        EXPECT_EQ(app.calls(), c.calls) << c.id;
        EXPECT_EQ(runs, c.runs) << c.id;
    }
}

}  // namespace
}  // namespace tidyloom::shell
