#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "command_fixture.hpp"
#include "support/patience.hpp"
#include "state/logbook.hpp"
#include "engine/run.hpp"
#include "platform/fs.hpp"
#include "i18n/catalogue.hpp"
#include "records/presets.hpp"
#include "records/rule_json.hpp"
#include "support/other_file_system.hpp"

namespace tidyloom::testing {
namespace {

using namespace std::chrono_literals;

const std::string kNoSuchRule = "This recipe no longer exists.";
const std::string kNotConfigured = "Pick a folder to sort and a folder to sort it into first.";

class RuleCommandsTest : public CommandTest {
protected:
    // The built-in recipe that moves old downloads into "{watch}/Sorted/{category}".
    static constexpr const char* kMovingPreset = "clean-downloads";

    // An own recipe stored switched on, taking every file in Downloads.
    Rule store_switched_on(const std::string& id) {
        Rule rule = own_rule(id, {"{downloads}"}, Rename{"{name}-x"});
        rule.enabled = true;
        store_rule(rule);
        return rule;
    }
};

TEST_F(RuleCommandsTest, AddRuleNamesAfterTheBuiltInAndReusesFreeNumbers) {
    json::Value first = ok_value(call("add_rule"));
    EXPECT_EQ(first.find("id")->as_string(), "custom-1");
    EXPECT_EQ(first.find("name")->as_string(), "Create My Own 2");
    EXPECT_FALSE(first.find("enabled")->as_bool());
    EXPECT_EQ(first.find("mode")->as_string(), "manual");
    EXPECT_TRUE(first.find("preset")->is_null());

    json::Value second = ok_value(call("add_rule"));
    EXPECT_EQ(second.find("id")->as_string(), "custom-2");
    EXPECT_EQ(second.find("name")->as_string(), "Create My Own 3");

    // custom-1 is free again; three names now start with the words.
    ASSERT_TRUE(call("delete_rule", R"({"id":"custom-1"})").ok());
    store_rule(own_rule("custom-3", {}, MoveTo{""}));
    json::Value third = ok_value(call("add_rule"));
    EXPECT_EQ(third.find("id")->as_string(), "custom-1");
    EXPECT_EQ(third.find("name")->as_string(), "Create My Own 3");

    // The name is English whatever the language.
    set_language_choice("fr");
    EXPECT_EQ(ok_value(call("add_rule")).find("name")->as_string(), "Create My Own 4");
    EXPECT_EQ(saved_config().rules, config().rules);
}

TEST_F(RuleCommandsTest, UpdateRuleTrimsTheNameAndRefusesABlankOne) {
    store_rule(own_rule("own", {"{downloads}"}, MoveTo{"{documents}"}));
    const std::vector<std::pair<std::string, std::string>> stored_names = {
        {"  Tidy\t", "Tidy"},
        {"\u00a0Receipts 2025\u2003\n", "Receipts 2025"},
        {"Plain", "Plain"},
    };
    for (const auto& [sent, kept] : stored_names) {
        Rule page = stored_rule("own");
        page.name = sent;
        ASSERT_EQ(call("update_rule", rule_args(page)).value(), "null") << sent;
        EXPECT_EQ(stored_rule("own").name, kept);
        EXPECT_EQ(saved_config().rules, config().rules);
    }
    const std::string bytes = config_bytes();
    for (const std::string blank : {"", "   ", "\t\u2003"}) {
        Rule page = stored_rule("own");
        page.name = blank;
        EXPECT_EQ(error_of(call("update_rule", rule_args(page))), "Give the recipe a name.");
    }
    // An unknown id is refused before the name is looked at.
    Rule stranger = own_rule("nobody", {"{downloads}"}, MoveTo{"{documents}"});
    stranger.name = " ";
    EXPECT_EQ(error_of(call("update_rule", rule_args(stranger))), kNoSuchRule);
    EXPECT_EQ(config_bytes(), bytes);
}

TEST_F(RuleCommandsTest, UpdateRuleDecidesTheSwitchItself) {
    store_rule(own_rule("off", {"{downloads}"}, MoveTo{"{documents}"}));
    store_switched_on("on");

    // The page's `enabled` never switches a recipe on.
    Rule page = stored_rule("off");
    page.enabled = true;
    ASSERT_TRUE(call("update_rule", rule_args(page)).ok());
    EXPECT_FALSE(stored_rule("off").enabled);

    // A switched-on recipe stays on while complete, and is stored off once it is not.
    page = stored_rule("on");
    page.name = "Renamed";
    ASSERT_TRUE(call("update_rule", rule_args(page)).ok());
    EXPECT_TRUE(stored_rule("on").enabled);
    page.watches = {"  ", ""};
    ASSERT_EQ(call("update_rule", rule_args(page)).value(), "null");
    EXPECT_FALSE(stored_rule("on").enabled);
    EXPECT_FALSE(saved_config().rules.back().enabled);
}

TEST_F(RuleCommandsTest, UpdateRuleKeepsWhatThePageDoesNotOwn) {
    Rule page = stored_rule(kMovingPreset);
    const Rule before = page;
    page.name = "My downloads";
    page.preset.reset();
    page.folder_lang = "fr";
    ASSERT_TRUE(call("update_rule", rule_args(page)).ok());

    const Rule& stored = stored_rule(kMovingPreset);
    EXPECT_EQ(stored.name, "My downloads");
    EXPECT_EQ(stored.preset, before.preset);
    EXPECT_EQ(stored.folder_lang, before.folder_lang);
    // So the page cannot make a built-in recipe deletable.
    EXPECT_EQ(error_of(call("delete_rule", std::string(R"({"id":")") + kMovingPreset + "\"}")),
              translate("en", "refuse.shipped_recipe"));
}

TEST_F(RuleCommandsTest, UpdateRuleRefusesAClashAndChangesNothing) {
    store_switched_on("first");
    store_switched_on("second");
    // Both on, same folder, every file: the list already shows the clash.
    json::Value conflicts = ok_value(call("get_conflicts"));
    ASSERT_EQ(conflicts.as_array().size(), 1u);
    EXPECT_EQ(conflicts.as_array()[0].find("a")->as_string(), "first");

    const std::string bytes = config_bytes();
    Rule page = stored_rule("second");
    page.name = "Second, renamed";
    const std::string error = error_of(call("update_rule", rule_args(page)));
    EXPECT_THAT(error, ::testing::HasSubstr("Second, renamed"));
    EXPECT_THAT(error, ::testing::HasSubstr("Recipe first"));
    EXPECT_EQ(stored_rule("second").name, "Recipe second");
    EXPECT_EQ(config_bytes(), bytes);

    // Switched off, it clashes with nothing.
    ASSERT_TRUE(call("set_rule_enabled", R"({"id":"second","enabled":false})").ok());
    page.enabled = false;
    EXPECT_TRUE(call("update_rule", rule_args(page)).ok());
}

TEST_F(RuleCommandsTest, SetRuleEnabledRefusals) {
    const std::string bytes = config_bytes();
    EXPECT_EQ(error_of(call("set_rule_enabled", R"({"id":"CLEAN-DOWNLOADS","enabled":true})")),
              kNoSuchRule);
    // The blank built-in recipe has nothing to sort.
    EXPECT_EQ(error_of(call("set_rule_enabled", R"({"id":"sort-my-folder","enabled":true})")),
              kNotConfigured);
    EXPECT_FALSE(stored_rule("sort-my-folder").enabled);
    EXPECT_EQ(config_bytes(), bytes);

    // Folders that are not full paths once their tokens are filled would be found from
    // wherever the program was started: such a recipe is never switched on, and an edit
    // that makes a switched-on recipe so switches it off.
    store_rule(own_rule("tilde", {"{downloads}"}, MoveTo{"~/Sorted"}));
    store_rule(own_rule("dots", {"../../x"}, MoveTo{"{documents}"}));
    const std::string with_relative = config_bytes();
    for (const char* id : {"tilde", "dots"}) {
        EXPECT_EQ(error_of(call("set_rule_enabled",
                                std::string(R"({"id":")") + id + R"(","enabled":true})")),
                  kNotConfigured)
            << id;
        EXPECT_FALSE(stored_rule(id).enabled) << id;
    }
    EXPECT_EQ(config_bytes(), with_relative);
    Rule page = store_switched_on("on");
    page.action = MoveTo{"Sorted"};
    ASSERT_TRUE(call("update_rule", rule_args(page)).ok());
    EXPECT_FALSE(stored_rule("on").enabled);
}

TEST_F(RuleCommandsTest, SwitchingOnLocalisesABuiltInDestinationOnce) {
    set_language_choice("fr");
    const std::string args = std::string(R"({"id":")") + kMovingPreset + R"(","enabled":true})";
    json::Value report = ok_value(call("set_rule_enabled", args));
    EXPECT_TRUE(report.find("entries")->is_array());

    const Rule& stored = stored_rule(kMovingPreset);
    EXPECT_TRUE(stored.enabled);
    EXPECT_EQ(std::get<MoveTo>(stored.action).dest, *shipped_destination(kMovingPreset, "fr"));
    EXPECT_EQ(stored.folder_lang, "fr");
    EXPECT_EQ(saved_config().rules, config().rules);

    // Off and on again in another language: the recipe keeps its folder language.
    set_language_choice("es");
    ASSERT_TRUE(call("set_rule_enabled", std::string(R"({"id":")") + kMovingPreset +
                                             R"(","enabled":false})")
                    .ok());
    ASSERT_TRUE(call("set_rule_enabled", args).ok());
    EXPECT_EQ(std::get<MoveTo>(stored_rule(kMovingPreset).action).dest,
              *shipped_destination(kMovingPreset, "fr"));
}

TEST_F(RuleCommandsTest, SwitchingOnRefusesAClashAndChangesNothing) {
    store_switched_on("mine");
    set_language_choice("fr");
    const Rule before = stored_rule(kMovingPreset);
    const std::string bytes = config_bytes();

    const std::string error = error_of(call(
        "set_rule_enabled", std::string(R"({"id":")") + kMovingPreset + R"(","enabled":true})"));
    EXPECT_THAT(error, ::testing::HasSubstr("Recipe mine"));
    EXPECT_EQ(stored_rule(kMovingPreset), before);
    EXPECT_EQ(config_bytes(), bytes);
}

TEST_F(RuleCommandsTest, SwitchingRunsAPassOfWatchingRecipesOnly) {
    std::filesystem::create_directories(downloads());
    const std::string file = make_file(downloads() + "/report.txt");
    Rule manual = own_rule("manual", {"{downloads}"}, Rename{"{name}-done"});
    manual.mode = Mode::manual;
    store_rule(manual);

    // Off, already off: saved, with an empty report.
    EXPECT_EQ(call("set_rule_enabled", R"({"id":"manual","enabled":false})").value(),
              R"({"entries":[],"missing":[],"skipped":[]})");

    // On: stored on, and the pass it runs leaves a manual recipe out.
    json::Value report = ok_value(call("set_rule_enabled", R"({"id":"manual","enabled":true})"));
    EXPECT_TRUE(report.find("entries")->as_array().empty());
    EXPECT_TRUE(stored_rule("manual").enabled);
    EXPECT_TRUE(std::filesystem::exists(file));

    // A watching recipe switched on is run by it.
    store_rule(own_rule("watching", {"{downloads}"}, Rename{"{name}-done"}));
    report = ok_value(call("set_rule_enabled", R"({"id":"watching","enabled":true})"));
    ASSERT_EQ(report.find("entries")->as_array().size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(downloads() + "/report-done.txt"));
}

TEST_F(RuleCommandsTest, DeleteRule) {
    store_rule(own_rule("imported-1", {}, MoveTo{""}));
    EXPECT_EQ(error_of(call("delete_rule", R"({"id":"clean-downloads"})")),
              translate("en", "refuse.shipped_recipe"));
    EXPECT_EQ(error_of(call("delete_rule", R"({"id":"imported-2"})")), kNoSuchRule);
    const std::size_t count = config().rules.size();
    EXPECT_EQ(call("delete_rule", R"({"id":"imported-1"})").value(), "null");
    EXPECT_EQ(config().rules.size(), count - 1);
    EXPECT_EQ(saved_config().rules, config().rules);
}

TEST_F(RuleCommandsTest, FoldersToGrantIsAlwaysEmpty) {
    for (const std::string id : {"clean-downloads", "nobody", ""}) {
        EXPECT_EQ(call("folders_to_grant", R"({"id":")" + id + "\"}").value(), "[]");
    }
}


// Files left in a folder, by name.
std::vector<std::string> files_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    }
    return names;
}

class RecipeChangedDuringAPassTest : public RuleCommandsTest {
protected:
    // Only `rule`, switched on, over three files in Downloads.
    void start_over(const Rule& rule) {
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) make_file(downloads() + "/" + name);
        testing::configure(*core_, [&](Config& c) { c.rules = {rule}; });
    }
    static Rule moving_to(const std::string& dest) {
        Rule rule = own_rule("mover", {"{downloads}"}, MoveTo{dest});
        rule.enabled = true;
        return rule;
    }
};

// A recipe switched off, deleted or edited while a pass files with it: once the command has
// replied, no further file goes the old way (nor the new way, in this pass).
TEST_F(RecipeChangedDuringAPassTest, NoMoveTheOldWayBeginsAfterTheReply) {
    const Rule moving = moving_to("{documents}");
    const Rule elsewhere = moving_to("{pictures}");
    const std::vector<std::pair<std::string, std::function<Result<std::string>()>>> changes = {
        {"switched off", [&] { return call("set_rule_enabled", R"({"id":"mover","enabled":false})"); }},
        {"deleted", [&] { return call("delete_rule", R"({"id":"mover"})"); }},
        {"edited", [&] { return call("update_rule", rule_args(elsewhere)); }},
    };
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        std::filesystem::remove_all(core_->known.documents);
        start_over(moving);
        std::optional<Result<std::string>> reply;
        core_->engine.checkpoint = [&, &change = change](std::string_view point) {
            if (point == "scan.filed" && !reply) reply = change();
        };
        const RunReport report = run_all_rules(*core_);
        core_->engine.checkpoint = {};

        ASSERT_TRUE(reply.has_value());
        EXPECT_TRUE(reply->ok()) << reply->error_text();
        EXPECT_EQ(report.entries.size(), 1u);
        EXPECT_EQ(files_in(downloads()).size(), 2u);
        EXPECT_EQ(files_in(core_->known.documents).size(), 1u);
        EXPECT_FALSE(std::filesystem::exists(core_->known.pictures));
    }
}

// A copy to another drive is under way when the recipe is switched off: the reply does not
// wait for it or for the rest of the pass; the copy ends in place and is logged, and
// nothing more moves.
TEST_F(RecipeChangedDuringAPassTest, AMoveUnderWayEndsAndIsLoggedButNothingMoreBegins) {
    const testing::OtherFileSystem shm;
    const std::string other = shm.usable_beside(home_.root());
    if (other.empty()) GTEST_SKIP() << "no second file system at /dev/shm";
    start_over(moving_to(other + "/Filed"));
    std::future<Result<std::string>> reply;
    bool replied_while_copying = false;
    core_->engine.checkpoint = [&](std::string_view point) {
        if (point != "mover.copied" || reply.valid()) return;
        reply = std::async(std::launch::async, [this] {
            return call("set_rule_enabled", R"({"id":"mover","enabled":false})");
        });
        replied_while_copying = reply.wait_for(kPatience) == std::future_status::ready;
    };
    const RunReport report = run_all_rules(*core_);
    core_->engine.checkpoint = {};

    EXPECT_TRUE(replied_while_copying);
    ASSERT_TRUE(reply.valid());
    EXPECT_TRUE(reply.get().ok());
    ASSERT_EQ(report.entries.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(report.entries.front().to));
    EXPECT_FALSE(std::filesystem::exists(report.entries.front().from));
    EXPECT_EQ(core_->logbook.entries(), report.entries);
    EXPECT_EQ(files_in(downloads()).size(), 2u);
}

}  // namespace
}  // namespace tidyloom::testing
