/*
 * Runs the commands that open a file or folder dialog, with the recording desktop playing the
 * user. A test first queues an answer (a path, a cancel or a failure), then makes the call and
 * waits for its reply, and afterwards looks at the dialog that was shown, the file on disk and the
 * configuration. Recipe files are built with the program's own writer, so a test alters only the
 * part it is about. Where a call must change nothing, the bytes of config.json are compared before
 * and after.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "command_fixture.hpp"
#include "records/json_write.hpp"
#include "records/recipe_file.hpp"

namespace tidyloom::testing {
namespace {

namespace fs = std::filesystem;

// Both sentences are compared whole, so a change of wording in the program has to be made here
// too.
const std::string kImportBad =
    "That file is not a Tidyloom recipe file. Choose a file saved with Export recipes.";
const std::string kExportNone =
    "There is nothing to export yet. Switch a recipe on, change one or make your own, then export.";

class DialogCommandsTest : public CommandTest {
protected:
    // An empty list gives a well-formed file without recipes, which the import refuses.
    std::string exchange_file(const std::vector<Rule>& recipes) {
        return recipe_file_to_json(
            RecipeFile{std::string(kRecipeFileFormat), kRecipeFileVersion, recipes});
    }

    // The answer has to be queued first: call_async blocks until the reply, and the reply waits
    // for the dialog.
    Result<std::string> import_file(const std::string& path) {
        app_.answer_dialog(path);
        return call_async("import_recipes", R"({"title":"Import recipes"})");
    }
};

// The old file has 45 bytes and the first export 35, three of them the byte-order mark. A write
// that did not cut the file would leave ten old bytes at the end.
TEST_F(DialogCommandsTest, ExportLogbookWritesAByteOrderMarkAndThePageText) {
    const std::string path = home_.path("out/logbook.csv");
    fs::create_directories(home_.path("out"));
    write_text_file(path, "an older, longer file that is replaced whole\n");
    // The second text is empty, and the file must then hold the mark alone.
    for (const std::string csv : {"When,Recipe\r\n1,\"Tidy, \"\"now\"\"\"\r\n", ""}) {
        app_.answer_dialog(path);
        // The text holds quotes and line ends, so it has to be escaped to stand inside the JSON
        // arguments.
        const std::string args =
            "{\"title\":\"Export as CSV\",\"csv\":" + json::quote(csv) + "}";
        EXPECT_EQ(call_async("export_logbook", args).value(), json::quote(path));
        EXPECT_EQ(read_text_file(path), "\xEF\xBB\xBF" + csv);
    }
    // Both rounds showed a dialog with the same title; the first stands for both.
    const ShownDialog shown = app_.dialogs().at(0);
    EXPECT_EQ(shown.kind, "save");
    EXPECT_EQ(shown.title, "Export as CSV");
    EXPECT_EQ(shown.default_name, "tidyloom-logbook.csv");
    EXPECT_EQ(shown.filter.name, "CSV");
    EXPECT_EQ(shown.filter.extensions, std::vector<std::string>{"csv"});
}

// The dialog succeeds and the write fails, because the parent folder does not exist. The reply
// must carry the system's error.
TEST_F(DialogCommandsTest, ExportLogbookReportsAFailedWrite) {
    app_.answer_dialog(home_.path("no-such-folder/logbook.csv"));
    const std::string error = error_of(call_async("export_logbook", R"({"title":"t","csv":"x"})"));
    EXPECT_THAT(error, ::testing::HasSubstr("os error"));
}

TEST_F(DialogCommandsTest, ACancelledOrFailedDialogChangesNothing) {
    // Without a recipe of its own the configuration has nothing to export, and export_recipes
    // would refuse before it opened a dialog.
    store_rule(own_rule("own", {"{downloads}"}, MoveTo{"{documents}"}));
    const std::string bytes = config_bytes();
    const std::vector<std::pair<std::string, std::string>> calls = {
        {"export_logbook", R"({"title":"t","csv":"x"})"},
        {"choose_folder", R"({"title":"t"})"},
        {"export_recipes", R"({"title":"t"})"},
        {"import_recipes", R"({"title":"t"})"},
    };
    // A cancel is a success with the value null, while a dialog that fails is an error with the
    // desktop's own words.
    for (const auto& [name, args] : calls) {
        app_.answer_dialog(std::nullopt);
        EXPECT_EQ(call_async(name, args).value(), "null") << name;
        app_.fail_dialog("the dialog broke");
        EXPECT_EQ(error_of(call_async(name, args)), "the dialog broke") << name;
    }
    EXPECT_EQ(config_bytes(), bytes);
    // Two dialogs for each of the four commands, eight in all: no call got its reply by stopping
    // before the dialog.
    EXPECT_EQ(app_.dialogs().size(), 2 * calls.size());
}

// A start of null and a missing start are the same thing: the dialog gets no folder to open at.
TEST_F(DialogCommandsTest, ChooseFolderOpensAtTheGivenStart) {
    app_.answer_dialog(home_.home());
    EXPECT_EQ(call_async("choose_folder", R"({"title":"Pick","start":"/srv/in"})").value(),
              json::quote(home_.home()));
    app_.answer_dialog(std::nullopt);
    EXPECT_TRUE(call_async("choose_folder", R"({"title":"Pick","start":null})").ok());
    app_.answer_dialog(std::nullopt);
    EXPECT_TRUE(call_async("choose_folder", R"({"title":"Pick"})").ok());

    const std::vector<ShownDialog> shown = app_.dialogs();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].kind, "folder");
    EXPECT_EQ(shown[0].title, "Pick");
    EXPECT_EQ(shown[0].start, "/srv/in");
    EXPECT_EQ(shown[1].start, std::nullopt);
    EXPECT_EQ(shown[2].start, std::nullopt);
}

// On a fresh configuration no recipe is switched on, changed or the user's own. No answer is
// queued, since the refusal must come before a dialog.
TEST_F(DialogCommandsTest, ExportRefusesBeforeAnyDialogWhenNothingQualifies) {
    EXPECT_EQ(error_of(call_async("export_recipes", R"({"title":"Export recipes"})")), kExportNone);
    EXPECT_TRUE(app_.dialogs().empty());
}

// Takes two recipes, one own and one built-in, through export and import, and checks that they
// come back as new recipes.
TEST_F(DialogCommandsTest, ExportedRecipesImportBackSwitchedOff) {
    // Watching other folders than the built-in recipe, so the two do not clash.
    Rule own = own_rule("custom-1", {"{desktop}", "/srv/gone/inbox"}, MoveTo{"{documents}/Kept"});
    // Both recipes are on when they are exported, so finding them off afterwards shows that the
    // import did it.
    own.enabled = true;
    store_rule(own);
    ASSERT_TRUE(call("set_rule_enabled", R"({"id":"clean-downloads","enabled":true})").ok());

    const std::string path = home_.path("recipes.json");
    app_.answer_dialog(path);
    // The count of 2 is the own recipe and clean-downloads; the other built-in recipes stay out.
    json::Value exported = ok_value(call_async("export_recipes", R"({"title":"Export recipes"})"));
    EXPECT_EQ(exported.find("path")->as_string(), path);
    EXPECT_EQ(exported.find("count")->as_uint(), 2u);
    const ShownDialog shown = app_.dialogs().at(0);
    EXPECT_EQ(shown.kind, "save");
    EXPECT_EQ(shown.default_name, "tidyloom-recipes.json");
    EXPECT_EQ(shown.filter.name, "Tidyloom");
    EXPECT_EQ(shown.filter.extensions, std::vector<std::string>{"json"});
    ASSERT_TRUE(parse_recipe_file(read_text_file(path)).has_value());

    const std::size_t before = config().rules.size();
    json::Value imported = ok_value(import_file(path));
    ASSERT_EQ(imported.as_array().size(), 2u);
    // In list order: the built-in recipe first.
    EXPECT_EQ(imported.as_array()[0].find("id")->as_string(), "imported-1");
    EXPECT_EQ(imported.as_array()[1].find("id")->as_string(), "imported-2");
    EXPECT_EQ(imported.as_array()[1].find("name")->as_string(), "Recipe custom-1");
    // The folder does not exist, so the import names it as missing but still keeps it among the
    // watched ones, as checked below. Contains leaves open whether other folders are missing too.
    EXPECT_THAT(imported.as_array()[1].find("missing")->as_array(),
                ::testing::Contains(json::Value("/srv/gone/inbox")));
    EXPECT_EQ(app_.dialogs().at(1).kind, "open");
    EXPECT_EQ(app_.dialogs().at(1).filter.name, "Tidyloom");

    const Config after = config();
    ASSERT_EQ(after.rules.size(), before + 2);
    // Imported recipes are added at the end, so those from index `before` on are the new ones. The
    // built-in one comes back without its preset, as an own recipe.
    for (std::size_t i = before; i < after.rules.size(); ++i) {
        EXPECT_FALSE(after.rules[i].enabled);
        EXPECT_EQ(after.rules[i].preset, std::nullopt);
    }
    EXPECT_EQ(after.rules[before + 1].watches, own.watches);
    // The import must have been saved, not only put into memory.
    EXPECT_EQ(saved_config().rules, after.rules);
}

// Each doubled backslash is a single one in the recipe. The placeholders in braces must come
// through unchanged.
TEST_F(DialogCommandsTest, ImportTurnsBackslashesIntoSlashes) {
    Rule windows = own_rule("w", {"{downloads}\\Inbox"}, MoveTo{"{documents}\\Kept\\{year}"});
    const std::string path = home_.path("from-windows.json");
    write_text_file(path, exchange_file({windows}));
    ASSERT_TRUE(import_file(path).ok());
    const Rule added = config().rules.back();
    EXPECT_EQ(added.watches, std::vector<std::string>{"{downloads}/Inbox"});
    EXPECT_EQ(std::get<MoveTo>(added.action).dest, "{documents}/Kept/{year}");
}

TEST_F(DialogCommandsTest, ImportReadsAtMostTwoMillionBytes) {
    // The padding below is computed by unsigned subtraction, so this text must stay shorter than
    // 2,000,000 bytes.
    const std::string text = exchange_file({own_rule("w", {"{downloads}"}, MoveTo{"{documents}"})});
    const std::string exact = home_.path("exact.json");
    const std::string over = home_.path("over.json");
    // Trailing white space keeps the file valid; only its size differs.
    write_text_file(exact, text + std::string(2'000'000 - text.size(), ' '));
    write_text_file(over, text + std::string(2'000'001 - text.size(), ' '));

    const std::string bytes = config_bytes();
    // The file that is too long goes first, so the configuration can be compared before the
    // accepted one adds its recipe.
    EXPECT_EQ(error_of(import_file(over)), kImportBad);
    EXPECT_EQ(config_bytes(), bytes);
    EXPECT_EQ(ok_value(import_file(exact)).as_array().size(), 1u);
}

// Whatever is wrong with the file, the user gets the same sentence and the configuration keeps its
// bytes.
TEST_F(DialogCommandsTest, ImportRefusesWhatIsNotAnExchangeFile) {
    const std::string good = exchange_file({own_rule("w", {"{downloads}"}, MoveTo{"{documents}"})});
    std::string latin1 = good;
    // The byte E9 opens a three-byte sequence in UTF-8, but the letter R follows it, so the text
    // is not valid UTF-8.
    latin1.insert(latin1.find("Recipe"), "\xE9");
    const std::vector<std::pair<std::string, std::string>> files = {
        {"latin1.json", latin1},
        {"empty.json", ""},
        {"other.json", R"({"format":"other","version":1,"recipes":[]})"},
        {"none.json", exchange_file({})},
        {"folder.json", ""},  // made a folder below
    };
    fs::create_directories(home_.path("folder.json"));
    const std::string bytes = config_bytes();
    for (const auto& [name, content] : files) {
        // A folder cannot be written as a file. Importing it tests a path that exists but cannot
        // be read as one.
        if (name != "folder.json") write_text_file(home_.path(name), content);
        EXPECT_EQ(error_of(import_file(home_.path(name))), kImportBad) << name;
    }
    EXPECT_EQ(config_bytes(), bytes);

    // A byte-order mark in front is fine.
    write_text_file(home_.path("bom.json"), "\xEF\xBB\xBF" + good);
    // The text behind the mark is the good one from above, so only the mark is on trial.
    EXPECT_TRUE(import_file(home_.path("bom.json")).ok());
}

}  // namespace
}  // namespace tidyloom::testing
