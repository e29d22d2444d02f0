/*
 * Checks previewing a recipe and running it on demand, against real files in a temporary home. The
 * fixture puts two files in Downloads, and the tests send a command and compare its JSON reply
 * with the folders and the logbook. A preview takes the whole recipe from the page and must leave
 * no trace, while a run takes the id of a stored recipe, moves files and logs them under one run.
 * The last test compares both replies byte for byte with reports built separately.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "command_fixture.hpp"
#include "state/logbook.hpp"
#include "engine/scan.hpp"
#include "platform/fs.hpp"
#include "records/replies_json.hpp"

namespace tidyloom::testing {
namespace {

namespace fs = std::filesystem;

class RunCommandsTest : public CommandTest {
protected:
    RunCommandsTest() {
        make_file(downloads() + "/a.txt");
        make_file(downloads() + "/b.txt");
    }

    // Nothing creates this folder in advance, so its absence shows that no move took place. It is
    // the folder that store_mover() writes as "{home}/Sorted".
    std::string sorted() const { return home_.home() + "/Sorted"; }

    // Stored switched off and in manual mode: only the commands here run it.
    Rule store_mover(const std::string& id) {
        Rule rule = own_rule(id, {"{downloads}"}, MoveTo{"{home}/Sorted"});
        rule.mode = Mode::manual;
        store_rule(rule);
        return rule;
    }

    // Keeps the order and the repeats of the entries, so one comparison checks both how many there
    // are and what each one is.
    std::vector<std::string> kinds(const json::Value& report) {
        std::vector<std::string> found;
        for (const json::Value& e : report.find("entries")->as_array()) {
            found.push_back(e.find("kind")->as_string());
        }
        return found;
    }
};

TEST_F(RunCommandsTest, PreviewChangesNothing) {
    // Never saved, off and manual: previewed all the same.
    Rule page = own_rule("not-saved", {"{downloads}"}, MoveTo{"{home}/Sorted"});
    page.mode = Mode::manual;
    json::Value report = ok_value(call("preview_rule", rule_args(page)));
    EXPECT_EQ(kinds(report), (std::vector<std::string>{"would_move", "would_move"}));
    for (const json::Value& e : report.find("entries")->as_array()) {
        EXPECT_EQ(e.find("run"), nullptr) << "a preview stamps no run";
    }
    EXPECT_TRUE(fs::exists(downloads() + "/a.txt"));
    EXPECT_TRUE(fs::exists(downloads() + "/b.txt"));
    EXPECT_FALSE(fs::exists(sorted()));
    // The logbook file itself must not appear, not even empty.
    EXPECT_FALSE(fs::exists(core_->logbook.path()));

    // Watches made only of spaces or nothing count as no folder at all, so the recipe is refused
    // as incomplete.
    page.watches = {" ", ""};
    EXPECT_EQ(error_of(call("preview_rule", rule_args(page))),
              "Pick a folder to sort and a folder to sort it into first.");
}

TEST_F(RunCommandsTest, RunRuleNowRunsAnOffManualRecipeAndLogsOneRun) {
    store_mover("mover");
    json::Value report = ok_value(call("run_rule_now", R"({"id":"mover"})"));
    EXPECT_EQ(kinds(report), (std::vector<std::string>{"moved", "moved"}));
    const auto& entries = report.find("entries")->as_array();
    // A run is named after the id of its first entry. Both entries carry that id as their run, the
    // first one included, and so do the two lines in the logbook.
    const std::string run = entries[0].find("id")->as_string();
    for (const json::Value& e : entries) EXPECT_EQ(e.find("run")->as_string(), run);
    EXPECT_TRUE(fs::exists(sorted() + "/a.txt"));
    EXPECT_TRUE(fs::exists(sorted() + "/b.txt"));

    const json::Value log = ok_value(call("get_undo_log"));
    ASSERT_EQ(log.as_array().size(), 2u);
    for (const json::Value& e : log.as_array()) EXPECT_EQ(e.find("run")->as_string(), run);

    // Nothing left to do: an empty report and no further line.
    EXPECT_TRUE(ok_value(call("run_rule_now", R"({"id":"mover"})")).find("entries")->as_array().empty());
    // Still the two lines of the first run: a run that finds no file adds none.
    EXPECT_EQ(ok_value(call("get_undo_log")).as_array().size(), 2u);
}

TEST_F(RunCommandsTest, RunRuleNowFindsTheFirstExactId) {
    store_mover("twin");
    // Shares its id with the recipe stored before it but has another destination, so the folder
    // that appears tells which of the two ran.
    Rule second = own_rule("twin", {"{downloads}"}, MoveTo{"{home}/Elsewhere"});
    store_rule(second);

    // Ids are compared exactly: another case or a trailing space makes a different id.
    EXPECT_EQ(error_of(call("run_rule_now", R"({"id":"Twin"})")), "This recipe no longer exists.");
    EXPECT_EQ(error_of(call("run_rule_now", R"({"id":"twin "})")), "This recipe no longer exists.");
    EXPECT_TRUE(call("run_rule_now", R"({"id":"twin"})").ok());
    EXPECT_TRUE(fs::exists(sorted() + "/a.txt"));
    EXPECT_FALSE(fs::exists(home_.home() + "/Elsewhere"));
}

TEST_F(RunCommandsTest, RunRuleNowRefusesAnIncompleteRecipe) {
    // A destination of spaces only counts as missing, and the run is refused before it touches a
    // file.
    store_rule(own_rule("blank-dest", {"{downloads}"}, MoveTo{"  "}));
    EXPECT_EQ(error_of(call("run_rule_now", R"({"id":"blank-dest"})")),
              "Pick a folder to sort and a folder to sort it into first.");
    EXPECT_TRUE(fs::exists(downloads() + "/a.txt"));
}

// The logbook cannot keep a line (a folder at its path): the run moves nothing, and its reply
// says so.
TEST_F(RunCommandsTest, ALogbookThatCannotKeepALineIsTheReplyAndNothingMoves) {
    store_mover("mover");
    fs::create_directories(core_->logbook.path());  // a folder where the logbook should be
    const std::string error = error_of(call("run_rule_now", R"({"id":"mover"})"));
    // Searching backwards from position 0 can match only at the very start, so this is a test for
    // a prefix. The system's reason follows it and is checked only for its "os error" mark.
    EXPECT_EQ(error.rfind("Tidyloom could not write its Logbook, so it files nothing more until it "
                          "can. Reason: ",
                          0),
              0u)
        << error;
    EXPECT_NE(error.find("os error"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(sorted()));
    EXPECT_TRUE(fs::exists(downloads() + "/a.txt") && fs::exists(downloads() + "/b.txt"));
}

// The reply is written as the entries come, with no record of them kept: its bytes are
// those of the whole report, with a missing folder and a skipped file after the entries.
TEST_F(RunCommandsTest, RepliesWrittenAsTheEntriesComeHaveTheBytesOfTheWholeReport) {
    // The second folder is never created, which gives the report its one missing entry.
    Rule rule = own_rule("mover", {"{downloads}", home_.home() + "/Gone"}, MoveTo{"{home}/Sorted"});
    rule.mode = Mode::manual;
    store_rule(rule);
    // Size without blocks: online-only, left alone with a record.
    const std::string sparse = downloads() + "/c.txt";
    std::ofstream{sparse};
    fs::resize_file(sparse, 4096);

    Rule page = rule;
    // No stored recipe has this id, so the preview has to work from the recipe sent by the page.
    page.id = "page";
    const Result<std::string> preview = call("preview_rule", rule_args(page));
    ASSERT_TRUE(preview.ok()) << preview.error_text();
    RunReport planned = [&] {
        // The scan is called directly here, so the test takes the locks itself, the pass before
        // the config. Both are released when the lambda returns, before the next command is sent.
        const std::lock_guard pass(core_->engine.pass_mutex);
        const std::lock_guard config(core_->config_mutex);
        return run_rule_scan(page, make_scan_context(*core_, true));
    }();
    // The two text files, the absent folder and the sparse file, each in its own part of the
    // report. The scan must leave both text files in place, since the run further down still has
    // to move them.
    ASSERT_EQ(planned.entries.size(), 2u);
    ASSERT_EQ(planned.missing.size(), 1u);
    ASSERT_EQ(planned.skipped.size(), 1u);
    for (UndoEntry& e : planned.entries) e.id.clear();  // ids differ from run to run
    json::Value preview_value = ok_value(preview);
    const std::string ids_cleared = [&] {
        // Puts the reply's own ids into a copy of the plan, matched by position. The ids then
        // agree by construction, and every other byte, the order of the parts included, is really
        // compared.
        RunReport from_reply = planned;
        const auto& entries = preview_value.find("entries")->as_array();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            from_reply.entries[i].id = entries[i].find("id")->as_string();
        }
        return run_report_to_json(from_reply);
    }();
    EXPECT_EQ(*preview, ids_cleared);

    const Result<std::string> ran = call("run_rule_now", R"({"id":"mover"})");
    ASSERT_TRUE(ran.ok()) << ran.error_text();
    const std::vector<UndoEntry> logged = core_->logbook.entries();
    ASSERT_EQ(logged.size(), 2u);
    // Takes the entries from the logbook, since a run's entries are moves that really happened,
    // and keeps the missing folder and the skipped file from the plan. The run must therefore
    // report those two just as the preview did.
    RunReport whole = planned;
    whole.entries = logged;
    EXPECT_EQ(*ran, run_report_to_json(whole));
}

}  // namespace
}  // namespace tidyloom::testing
