// The built-in recipes and the destinations they ship with.
#include <gtest/gtest.h>

#include <string>

#include "records/category.hpp"
#include "records/presets.hpp"

namespace tidyloom {
namespace {

// Holds the built-in recipes to a table, then follows their destinations through translation. The
// tests pick recipes from builtin_presets by position (3 stages old installers, 4 collects
// invoices), so a new order breaks more than the table. localize_preset_destination replaces a
// destination only when it is one the preset shipped with, in a current or a legacy form, and it
// sets folder_lang in either case. That field then stops later calls from translating again.
TEST(Presets, TenInTableOrderAllOff) {
    const std::vector<Rule> presets = builtin_presets();
    struct Row {
        const char* id;
        const char* name;
        std::vector<std::string> watches;
        const char* dest;  // nullptr: stages
    };
    const Row rows[] = {
        {"sort-my-folder", "Create My Own", {}, ""},
        {"clean-downloads", "Keep Downloads clean", {"{downloads}"}, "{watch}/Sorted/{category}"},
        {"sweep-screenshots", "Sweep screenshots off the Desktop", {"{desktop}"}, "{pictures}/Screenshots"},
        {"age-out-installers", "Age out old installers", {"{downloads}"}, nullptr},
        {"collect-money", "Collect invoices and receipts", {"{downloads}", "{desktop}"},
         "{documents}/Money/{year}-{month}"},
        {"archive-old", "Archive old Desktop files", {"{desktop}"}, "{documents}/Archive/{year}"},
        {"tidy-desktop", "Tidy Desktop overnight", {"{desktop}"}, "{documents}/Desktop Inbox"},
        {"pdfs-to-documents", "File PDFs into Documents", {"{downloads}", "{desktop}"},
         "{documents}/PDFs/{year}-{month}"},
        {"photos-out-of-downloads", "Photos out of Downloads", {"{downloads}"},
         "{pictures}/Downloads/{year}-{month}"},
        {"drain-incomplete", "Drain incomplete downloads", {"{downloads}"}, nullptr},
    };
    // Must stop the test on a mismatch, since the loop indexes rows by the position in presets.
    ASSERT_EQ(presets.size(), std::size(rows));
    for (std::size_t i = 0; i < presets.size(); ++i) {
        const Rule& r = presets[i];
        EXPECT_EQ(r.id, rows[i].id);
        EXPECT_EQ(r.name, rows[i].name);
        EXPECT_EQ(r.watches, rows[i].watches) << r.id;
        // The pointer is tested, not the text: only nullptr selects StageDelete, and the other
        // rows, the first included, must be a MoveTo.
        EXPECT_EQ(r.action, rows[i].dest ? RuleAction(MoveTo{rows[i].dest}) : RuleAction(StageDelete{})) << r.id;
        EXPECT_FALSE(r.enabled);
        // A built-in names itself as its preset, whereas custom_recipe leaves the field unset.
        EXPECT_EQ(r.preset, r.id);
        EXPECT_FALSE(r.folder_lang.has_value());
        // Row 0 has no folder to watch and is the one manual recipe.
        EXPECT_EQ(r.mode, i == 0 ? Mode::manual : Mode::watch) << r.id;
        // Only row 9 takes junk, the recipe whose patterns name unfinished downloads such as
        // *.part.
        EXPECT_EQ(r.include_junk, i == 9) << r.id;
        EXPECT_EQ(default_recipe_name(r.id), r.name);
    }
    EXPECT_EQ(presets[1].conditions.older_than_days, 3u);
    EXPECT_EQ(presets[3].conditions.categories, std::vector<Category>{Category::Installers});
    EXPECT_EQ(presets[3].conditions.older_than_days, 14u);
    const Conditions& money = presets[4].conditions;
    // Both sizes are asserted because positions 10 and 13 are read below. The lists are equally
    // long but not parallel: position 10 holds *releve* in one and quittance in the other.
    ASSERT_EQ(money.name_patterns.size(), 14u);
    ASSERT_EQ(money.pdf_words.size(), 14u);
    EXPECT_EQ(money.name_patterns[10], "*releve*");
    EXPECT_EQ(money.pdf_words[10], "quittance");
    EXPECT_EQ(money.name_patterns[13], "*\u0643\u0634\u0641 \u062d\u0633\u0627\u0628*");
    // The word list is filled although pdf_text is off, so having words does not switch the option
    // on.
    EXPECT_FALSE(money.pdf_text);
    EXPECT_EQ(presets[8].conditions.exclude_patterns, (std::vector<std::string>{"screenshot*", "screen shot*"}));
    EXPECT_EQ(presets[9].conditions.name_patterns,
              (std::vector<std::string>{"*.crdownload", "*.part", "*.tmp", "Unconfirmed*"}));
    EXPECT_FALSE(default_recipe_name("file-by-type").has_value());
}

TEST(Presets, ShippedDestinationsPerLanguage) {
    EXPECT_EQ(shipped_destination("collect-money", "fr"), "{documents}/Argent/{year}-{month}");
    EXPECT_EQ(shipped_destination("collect-money", "es"), "{documents}/Dinero/{year}-{month}");
    // An unknown language falls back to the English destination.
    EXPECT_EQ(shipped_destination("collect-money", "xx"), "{documents}/Money/{year}-{month}");
    // There is nothing to return for different reasons: the first recipe moves but ships no
    // destination, the next two stage, and the last id is no preset.
    for (const char* id : {"sort-my-folder", "age-out-installers", "drain-incomplete", "nope"}) {
        EXPECT_FALSE(shipped_destination(id, "en").has_value()) << id;
    }
    EXPECT_EQ(legacy_shipped_destinations("collect-money", "fr"), std::vector<std::string>{"{documents}/Argent"});
    EXPECT_TRUE(legacy_shipped_destinations("archive-old", "fr").empty());
    EXPECT_EQ(category_folder_name(Category::Installers, "fr"), "Programmes d'installation");
    EXPECT_EQ(category_folder_name(Category::Installers, "es"), "Instaladores");
    // Folder names fall back to English in the same way, here for German.
    EXPECT_EQ(category_folder_name(Category::Installers, "de"), "Installers");
}

TEST(Presets, FirstSwitchOnLocalisesShippedDestinations) {
    const Rule money = builtin_presets()[4];
    // std::get throws std::bad_variant_access for a recipe that stages, so the staging check
    // further down compares the whole action instead.
    const auto dest = [](const Rule& r) { return std::get<MoveTo>(r.action).dest; };
    const auto with_dest = [&](std::string d) {
        Rule r = money;
        r.action = MoveTo{std::move(d)};
        return r;
    };
    struct Case {
        const char* what;
        Rule rule;
        const char* lang;
        std::string dest;
    };
    // The match is exact and looks only at the preset's own destinations, so money in lower case
    // and the archive-old path both stay. A legacy text turns into the legacy text of the new
    // language: {documents}/Money becomes {documents}/Argent and gains no {year}-{month}.
    const Case cases[] = {
        {"English shipped, to Arabic", money, "ar", *shipped_destination("collect-money", "ar")},
        {"Spanish shipped, to French", with_dest(*shipped_destination("collect-money", "es")), "fr",
         "{documents}/Argent/{year}-{month}"},
        {"legacy, to French", with_dest("{documents}/Money"), "fr", "{documents}/Argent"},
        {"edited destination kept", with_dest("{documents}/money/{year}"), "fr", "{documents}/money/{year}"},
        {"other preset's destination kept", with_dest(*shipped_destination("archive-old", "en")), "es",
         "{documents}/Archive/{year}"},
    };
    for (const Case& c : cases) {
        Rule r = c.rule;
        localize_preset_destination(r, c.lang);
        EXPECT_EQ(dest(r), c.dest) << c.what;
        // The language is recorded even where the destination was kept.
        EXPECT_EQ(r.folder_lang, c.lang) << c.what;
    }

    // Once folder_lang is set, later switch-ons change nothing.
    Rule r = money;
    localize_preset_destination(r, "ar");
    // Comparing the whole rule shows that neither the Arabic destination nor folder_lang moves on
    // the second call.
    const Rule after_first = r;
    localize_preset_destination(r, "fr");
    EXPECT_EQ(r, after_first);

    // An own recipe, or a preset that does not move, only gets its folder language.
    Rule own = custom_recipe("own", 1);
    // This text is also a legacy destination of collect-money, which would become
    // {documents}/Argent there; here it stays, because the recipe is not a preset.
    own.action = MoveTo{"{documents}/Money"};
    localize_preset_destination(own, "fr");
    EXPECT_EQ(dest(own), "{documents}/Money");
    EXPECT_EQ(own.folder_lang, "fr");
    Rule stage = builtin_presets()[3];
    localize_preset_destination(stage, "es");
    EXPECT_EQ(stage.action, RuleAction(StageDelete{}));
    EXPECT_EQ(stage.folder_lang, "es");
}

TEST(Presets, CustomRecipeNaming) {
    const Rule first = custom_recipe("own-1", 1);
    EXPECT_EQ(first.name, "Create My Own");
    // Numbers 0 and 1 both give the plain name; 3 is appended as a suffix. The id is passed
    // separately and has no part in the name.
    EXPECT_EQ(custom_recipe("x", 0).name, "Create My Own");
    EXPECT_EQ(custom_recipe("own-3", 3).name, "Create My Own 3");
    EXPECT_EQ(first.id, "own-1");
    EXPECT_FALSE(first.enabled);
    EXPECT_TRUE(first.watches.empty());
    EXPECT_EQ(first.conditions, Conditions{});
    EXPECT_EQ(first.action, RuleAction(MoveTo{""}));
    EXPECT_EQ(first.mode, Mode::manual);
    EXPECT_FALSE(first.preset.has_value());
    EXPECT_FALSE(first.folder_lang.has_value());
}

}  // namespace
}  // namespace tidyloom
