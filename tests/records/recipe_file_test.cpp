// The recipe exchange file: what an import accepts, the ids it gives, what an export takes.
#include <gtest/gtest.h>

#include <string>

#include "records/presets.hpp"
#include "records/recipe_file.hpp"
#include "records/rule_json.hpp"

namespace tidyloom {
namespace {

// Builds exchange files as text and checks both directions: what parse_recipe_file refuses, the
// exact layout that recipe_file_to_json writes, the ids given on import and the choice made on
// export. The text helpers nest, with file_text wrapping recipes and recipes joining the results
// of recipe under the ids r0, r1 and so on. Recipes are built switched on, which lets the import
// test show that they arrive off. For export, keep_for_export judges one recipe and
// rules_to_export must agree with it over a whole list.
std::string recipe(const std::string& id) {
    return R"({"id":")" + id + R"(","name":"n )" + id + R"(","enabled":true,"action":{"kind":"stage_delete"}})";
}

// With n = 0 the text is empty, which gives file_text the empty list for the case without recipes.
std::string recipes(std::size_t n) {
    std::string list;
    for (std::size_t i = 0; i < n; ++i) list += (i ? "," : "") + recipe("r" + std::to_string(i));
    return list;
}

// format and version go in as raw JSON, so a text must bring its own quotes: 1 is a number and "1"
// with quotes is a text.
std::string file_text(std::size_t n, const std::string& format = R"("tidyloom-recipes")",
                      const std::string& version = "1") {
    return R"({"format":)" + format + R"(,"version":)" + version + R"(,"recipes":[)" + recipes(n) + "]}";
}

TEST(RecipeFileParse, AcceptsOnlyTheExchangeFormat) {
    const std::string bom = "\xEF\xBB\xBF";
    struct Case {
        const char* what;
        std::string text;
        bool accepted;
    };
    // Byte-order marks are skipped only at the very start, even two of them; a space before one
    // makes the file unreadable. The number of recipes may be 1 to 200, both included. Unknown
    // top-level keys are ignored, yet a fourth element in the array form is refused. One recipe
    // that does not read fails the whole file.
    const Case cases[] = {
        {"plain", file_text(1), true},
        {"two byte-order marks", bom + bom + file_text(1), true},
        {"space then byte-order mark", " " + bom + file_text(1), false},
        {"format with a capital", file_text(1, R"("Tidyloom-recipes")"), false},
        {"version 2", file_text(1, R"("tidyloom-recipes")", "2"), false},
        {"version as text", file_text(1, R"("tidyloom-recipes")", R"("1")"), false},
        {"no recipe", file_text(0), false},
        {"200 recipes", file_text(200), true},
        {"201 recipes", file_text(201), false},
        {"extra top-level key", R"({"note":"x",)" + file_text(1).substr(1), true},
        {"whitespace after", file_text(1) + " \n", true},
        {"text after", file_text(1) + "x", false},
        {"a recipe that does not read", R"({"format":"tidyloom-recipes","version":1,"recipes":[{"id":"x"}]})",
         false},
        {"array form", R"(["tidyloom-recipes",1,[)" + recipe("a") + "]]", true},
        {"array form too long", R"(["tidyloom-recipes",1,[)" + recipe("a") + "],1]", false},
        {"not UTF-8", R"({"format":"tidyloom-recipes","version":1,"recipes":[{"id":"\xFF"}]})", false},
        {"not JSON", "tidyloom", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_recipe_file(c.text).has_value(), c.accepted) << c.what;
    }
}

TEST(RecipeFileWrite, PrettyWithoutMarkOrFinalNewline) {
    RecipeFile f{std::string(kRecipeFileFormat), kRecipeFileVersion, {builtin_presets()[3]}};
    const std::string text = recipe_file_to_json(f);
    // Each level indents by two spaces, so a recipe inside the list opens at four.
    EXPECT_TRUE(text.starts_with("{\n  \"format\": \"tidyloom-recipes\",\n  \"version\": 1,\n  \"recipes\": [\n    {\n"));
    EXPECT_TRUE(text.ends_with("\n    }\n  ]\n}"));
    auto back = parse_recipe_file(text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, f);
}

TEST(RecipeFileImport, NewIdsSkipStoredOnesAndRecipesArriveOff) {
    // The result is used without a check, which holds because a file of two well-formed recipes is
    // accepted.
    std::vector<Rule> parsed = parse_recipe_file(file_text(2))->recipes;
    parsed[0].preset = "clean-downloads";
    parsed[0].folder_lang = "fr";
    parsed[1].watches = {"C:\\Users\\me\\Downloads", "{downloads}\\Sub"};
    parsed[1].action = MoveTo{"{documents}\\Bills\\{year}"};

    auto stored = [](std::vector<std::string> ids) { return ids; };
    // Two ids are taken, so numbering goes on at 3, and each new id also counts as taken for the
    // next recipe.
    auto imported = assign_imported_ids(parsed, stored({"imported-1", "imported-2"}));
    ASSERT_EQ(imported.size(), 2u);
    EXPECT_EQ(imported[0].id, "imported-3");
    EXPECT_EQ(imported[1].id, "imported-4");
    imported = assign_imported_ids(parsed, stored({"imported-1", "imported-2", "imported-3"}));
    EXPECT_EQ(imported[0].id, "imported-4");
    EXPECT_EQ(imported[1].id, "imported-5");
    // Counting starts at 1 and fills gaps: with only 2 stored, the recipes get 1 and 3.
    imported = assign_imported_ids(parsed, stored({"imported-2"}));
    EXPECT_EQ(imported[0].id, "imported-1");
    EXPECT_EQ(imported[1].id, "imported-3");

    // Neither the switched-on state nor the link to a preset survives an import, whatever the file
    // says.
    for (const Rule& r : imported) {
        EXPECT_FALSE(r.enabled);
        EXPECT_FALSE(r.preset.has_value());
    }
    // folder_lang is kept, and since it is set, a later switch-on will not translate the
    // destination.
    EXPECT_EQ(imported[0].folder_lang, "fr");
    EXPECT_EQ(imported[0].name, "n r0");
    // Paths written on Windows use "/" here; rename patterns stay as they are.
    EXPECT_EQ(imported[1].watches, (std::vector<std::string>{"C:/Users/me/Downloads", "{downloads}/Sub"}));
    EXPECT_EQ(imported[1].action, RuleAction(MoveTo{"{documents}/Bills/{year}"}));
    // A backslash in a rename pattern is no path separator, so converting it would change the
    // pattern.
    parsed[1].action = Rename{"a\\b"};
    EXPECT_EQ(assign_imported_ids(parsed, {})[1].action, RuleAction(Rename{"a\\b"}));
}

TEST(RecipeFileExport, LeavesOutUntouchedSwitchedOffPresets) {
    const std::vector<Rule> builtins = builtin_presets();
    // Works on a copy, so builtins stays the untouched reference that keep_for_export compares
    // with.
    const auto changed = [&](std::size_t index, auto&& change) {
        Rule r = builtins[index];
        change(r);
        return r;
    };
    struct Case {
        const char* what;
        Rule rule;
        bool exported;
    };
    // A recipe is matched to its built-in by id and stays out only if it is off and unchanged.
    // folder_lang and preset are not compared, so switching a preset on and off again does not
    // make it count as edited. A translated destination does count, because the action differs.
    const Case cases[] = {
        {"untouched, off", builtins[1], false},
        {"switched on", changed(1, [](Rule& r) { r.enabled = true; }), true},
        {"on and off again, folder_lang set", changed(1, [](Rule& r) { r.folder_lang = "en"; }), false},
        {"own recipe", custom_recipe("own-1", 1), true},
        {"renamed", changed(1, [](Rule& r) { r.name = "Keep downloads clean"; }), true},
        {"watch added", changed(1, [](Rule& r) { r.watches.push_back("{desktop}"); }), true},
        {"condition changed", changed(2, [](Rule& r) {
             // The same patterns in another order already count as a change.
             std::swap(r.conditions.name_patterns[0], r.conditions.name_patterns[1]);
         }), true},
        {"destination translated", changed(4, [](Rule& r) { localize_preset_destination(r, "fr"); }), true},
        {"mode changed", changed(4, [](Rule& r) { r.mode = Mode::manual; }), true},
        {"junk changed", changed(9, [](Rule& r) { r.include_junk = false; }), true},
        {"preset value plays no part", changed(1, [](Rule& r) { r.preset = "other"; }), false},
        {"preset id with no built-in", changed(1, [](Rule& r) { r.id = "gone"; }), true},
    };
    std::vector<Rule> stored;
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        EXPECT_EQ(keep_for_export(builtins, c.rule), c.exported) << c.what;
        stored.push_back(c.rule);
        if (c.exported) expected.push_back(c.rule.id + "/" + c.rule.name);
    }
    std::vector<std::string> got;
    // Several stored rules share the id clean-downloads; each is judged by itself, and the result
    // must keep the stored order.
    for (const Rule& r : rules_to_export(stored, builtins)) got.push_back(r.id + "/" + r.name);
    EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace tidyloom
