/*
 * Checks what the dispatcher promises whatever the command: which names it serves, how it reads
 * arguments, in what order it reports failures, and where a command runs. Most tests go through
 * the fixture's call; those that need a missing core, an unknown name or a raw callback use
 * invoke_handler directly. The tests of the worker pool first make one asynchronous call, because
 * the pool is made by the first such call and threads can only be counted fairly after it. Those
 * that hold up workers or dialogs let them go again before they end.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "command_fixture.hpp"
#include "commands/command_table.hpp"
#include "fake_packaging.hpp"
#include "records/presets.hpp"
#include "i18n/catalogue.hpp"
#include "support/no_room_for_threads.hpp"
#include "support/patience.hpp"
#include "support/thread_count.hpp"

namespace tidyloom::testing {
namespace {

using ::testing::StartsWith;

using namespace std::chrono_literals;

// Gives these tests a suite name of their own; the fixture is used as it is.
class DispatchTest : public CommandTest {};

// Case, blanks and hyphens all count, and the empty name matches nothing. A refused name returns
// false and its callback is not called, so the caller has to answer itself.
TEST_F(DispatchTest, NamesMatchByteForByte) {
    for (const std::string name : {"Run_now", " run_now", "run-now", "run_now ", "RUN_NOW", ""}) {
        bool replied = false;
        // The fixture's call would report an unhandled name as a failure, so the handler is called
        // directly.
        EXPECT_FALSE(invoke_handler(core_, app_, CommandCall{name, json::Object{}, "main"},
                                    [&](Result<std::string>) { replied = true; }))
            << '"' << name << '"';
        EXPECT_FALSE(replied) << '"' << name << '"';
    }
    EXPECT_TRUE(ok_value(call("run_now")).is_object());
}

// Finding each name and then comparing the sizes shows that the table holds these commands and no
// others. A new command has to be added to this list as well.
TEST_F(DispatchTest, TableHoldsThePageCommands) {
    const std::vector<std::string> served = {
        "get_config", "get_conflicts", "add_rule", "update_rule", "delete_rule",
        "set_rule_enabled", "folders_to_grant", "default_recipe_name", "preview_rule",
        "run_rule_now", "run_now", "get_facts", "browser_download_folder", "choose_folder",
        "export_recipes", "import_recipes", "get_undo_log", "undo_action", "redo_action",
        "reveal_entry", "get_pinned", "unpin", "get_staging", "purge_staging", "export_logbook",
        "theme_pref", "set_theme", "set_zoom", "language_state", "set_language",
        "set_close_behaviour", "hide_window", "quit_app", "review_page", "pill_message",
        "hide_pill", "open_from_pill", "set_start_at_login", "background_status",
        "rating_moment", "open_review_page", "update_check", "update_install",
        "plugin:event|listen", "plugin:event|unlisten", "plugin:dialog|open",
        "plugin:opener|open_url", "plugin:opener|reveal_item_in_dir", "plugin:window|is_visible",
        "plugin:window|is_focused"};
    for (const std::string& name : served) EXPECT_NE(find_command(name), nullptr) << name;
    EXPECT_EQ(command_table().size(), served.size());
    // These must run on a worker; call and start take their path from the same field.
    for (const std::string name : {"update_check", "update_install", "preview_rule", "run_rule_now",
                                   "run_now", "undo_action", "redo_action", "purge_staging",
                                   "set_rule_enabled", "get_undo_log", "get_staging",
                                   "get_pinned", "reveal_entry", "browser_download_folder"}) {
        EXPECT_EQ(find_command(name)->runs, Runs::async) << name;
    }
    // These wait for the user, so they have a mode of their own that does not hold a worker
    // meanwhile.
    for (const std::string name : {"choose_folder", "export_recipes", "import_recipes",
                                   "export_logbook", "plugin:dialog|open"}) {
        EXPECT_EQ(find_command(name)->runs, Runs::dialog) << name;
    }
}

// Each call fails while its arguments are taken: the body never runs, nothing changes.
TEST_F(DispatchTest, ArgumentFailuresChangeNothing) {
    // The id of a real recipe, so that a refusal can only come from the other argument.
    const std::string preset = builtin_presets().at(1).id;
    struct Case {
        std::string name;
        std::string args;
        std::string error;  // the whole text, or its start when it ends in ": "
    };
    // For set_zoom, a fraction, a negative number, 70000 and a string all fail while the argument
    // is read. A number like 95 gets past this step and is refused by the command itself, in other
    // words.
    const std::vector<Case> cases = {
        {"set_close_behaviour", R"({"close_to_tray":true})",
         "command set_close_behaviour missing required key closeToTray"},
        {"set_rule_enabled", R"({"id":")" + preset + R"(","enabled":"true"})",
         "invalid args `enabled` for command `set_rule_enabled`: "},
        {"set_rule_enabled", R"({"id":")" + preset + R"(","enabled":1})",
         "invalid args `enabled` for command `set_rule_enabled`: "},
        // The id is taken before `enabled`.
        {"set_rule_enabled", R"({"enabled":"yes"})",
         "command set_rule_enabled missing required key id"},
        {"set_zoom", R"({"percent":100.5})", "invalid args `percent` for command `set_zoom`: "},
        {"set_zoom", R"({"percent":-10})", "invalid args `percent` for command `set_zoom`: "},
        {"set_zoom", R"({"percent":70000})", "invalid args `percent` for command `set_zoom`: "},
        {"set_zoom", R"({"percent":"125"})", "invalid args `percent` for command `set_zoom`: "},
        {"purge_staging", R"({"ids":["a",1]})", "invalid args `ids` for command `purge_staging`: "},
        {"delete_rule", R"({"id":null})", "invalid args `id` for command `delete_rule`: "},
        {"set_theme", R"({"theme":"blue"})", "invalid args `theme` for command `set_theme`: "},
        {"set_language", R"({"language":["fr"]})",
         "invalid args `language` for command `set_language`: "},
        {"update_rule", R"({"rule":{"id":")" + preset + R"("}})",
         "invalid args `rule` for command `update_rule`: missing field `name`"},
        {"unpin", "[]", "command unpin missing required key path"},
    };
    const std::string bytes_before = config_bytes();
    const Config before = config();
    for (const Case& c : cases) {
        const std::string error = error_of(call(c.name, c.args));
        // An expected text that ends in ": " is only the start, since the reader's own message
        // follows. The size check makes sure that there is such a message.
        if (c.error.ends_with(": ")) {
            EXPECT_THAT(error, StartsWith(c.error)) << c.name << " " << c.args;
            EXPECT_GT(error.size(), c.error.size()) << "the reader's message is missing";
        } else {
            EXPECT_EQ(error, c.error) << c.name << " " << c.args;
        }
    }
    // The file and the memory are both compared, because a change that was not saved would show
    // only in memory.
    EXPECT_EQ(config_bytes(), bytes_before);
    EXPECT_EQ(config(), before);
}

// The call lacks both the core and the id. The reply names the core, so the state is looked at
// before the arguments.
TEST_F(DispatchTest, MissingStateIsReportedFirst) {
    std::optional<Result<std::string>> reply;
    ASSERT_TRUE(invoke_handler(nullptr, app_, CommandCall{"delete_rule", json::Object{}, "main"},
                               [&](Result<std::string> r) { reply.emplace(std::move(r)); }));
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(error_of(*reply), "state not managed for field `core` on command `delete_rule`");

    // Commands that take no state answer without it.
    reply.reset();
    ASSERT_TRUE(invoke_handler(nullptr, app_, CommandCall{"language_state", json::Object{}, "main"},
                               [&](Result<std::string> r) { reply.emplace(std::move(r)); }));
    ASSERT_TRUE(reply.has_value());
    EXPECT_TRUE(reply->ok());
}

// A burst of calls while every worker is busy: no thread is started for them, those the
// queue holds are answered once the workers are free, the rest at once with the error.
TEST_F(DispatchTest, ABurstOfAsynchronousCallsWaitsForTheWorkersOrIsRefused) {
    // This call makes the pool, so the count below includes its threads, and a thread started
    // later for the burst would show.
    ASSERT_TRUE(call_async("get_undo_log").ok());  // the workers are there
    const int threads_before = thread_count();

    std::mutex mutex;
    std::condition_variable changed;
    int busy = 0;
    int finished = 0;
    bool go = false;
    // Puts a job on the pool that reports itself busy and then blocks until `go`. The result tells
    // whether the pool took it. The job refers to the locals above, so the test may not end
    // normally before all of them have finished.
    const auto hold_worker = [&] {
        return run_on_command_workers([&] {
            std::unique_lock lock(mutex);
            ++busy;
            changed.notify_all();
            changed.wait(lock, [&] { return go; });
            ++finished;
            changed.notify_all();
        });
    };
    // Filling goes on until the first refusal. The limit of 100 ends the loop if no refusal ever
    // comes.
    int taken = 0;
    while (taken < 100 && hold_worker().ok()) ++taken;
    {
        // Every worker holds one; the rest wait.
        std::unique_lock lock(mutex);
        // Waits until every job taken so far is running, or at least 8 are. Jobs beyond that can
        // only sit in the queue.
        ASSERT_TRUE(changed.wait_for(lock, kPatience, [&] { return busy == taken || busy >= 8; }));
    }
    // The first call's job is over on its worker now, though it let go of its place only
    // after its reply: take that place too.
    while (taken < 100 && hold_worker().ok()) ++taken;
    // Fewer than 100 means that the pool refused a job, so it is full now.
    ASSERT_LT(taken, 100);
    // More jobs taken than running means that some wait in the queue, which the end of the test
    // relies on.
    ASSERT_GT(taken, busy);

    std::vector<std::shared_future<Result<std::string>>> calls;
    for (int i = 0; i < 10; ++i) calls.push_back(start("get_undo_log"));
    // The workers are still blocked here, so these errors can only come if the refusal needs no
    // worker.
    for (const auto& pending : calls) EXPECT_EQ(error_of(reply_of(pending)), "Tidyloom has too much to do at once. Try again in a moment.");
    EXPECT_LE(thread_count(), threads_before);
    {
        // Those that waited run too.
        std::unique_lock lock(mutex);
        // Changed under the lock, so a job that is about to wait cannot miss it.
        go = true;
        changed.notify_all();
        // Every job that was taken must finish, the queued ones too. After this none of them waits
        // on these locals any more.
        ASSERT_TRUE(changed.wait_for(lock, kPatience, [&] { return finished == taken; }));
    }
    // Free again: a burst the queue holds is answered whole.
    calls.clear();
    // Forty calls at once fit into the running and waiting places together, so none may be
    // refused.
    for (int i = 0; i < 40; ++i) calls.push_back(start("get_undo_log"));
    for (const auto& pending : calls) EXPECT_TRUE(reply_of(pending).ok());
    EXPECT_LE(thread_count(), threads_before);
}

// With no room for the command pool's threads, an asynchronous call is answered with the
// catalogue's sentence alone, and the system's words go to standard error. In a process of
// its own, started afresh: the pool is made once, by the first such call.
TEST_F(DispatchTest, APoolWithoutThreadsAnswersWithTheSentence) {
    // The style is a setting of the whole process, so the old value is kept and put back for the
    // tests that follow.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    // In this style the child runs the test program anew up to the statement below, so it has no
    // command pool yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string sentence = refusal("command.not_started").text;
    // The child's exit code carries the verdict: kRoomLeft if threads could still be made, 1 for a
    // missing or wrong reply, 0 for the expected sentence. The pattern is matched against the
    // child's standard error. Leaving through _exit skips the destructors, the fixture's included.
    EXPECT_EXIT(
        {
            if (!take_room_for_threads()) ::_exit(kRoomLeft);
            std::optional<Result<std::string>> reply;
            (void)invoke_handler(core_, app_, CommandCall{"get_undo_log", json::Object{}, "main"},
                                 [&](Result<std::string> r) { reply.emplace(std::move(r)); });
            ::_exit(reply && !reply->ok() && reply->error_text() == sentence ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "tidyloom: no worker thread could be started: .+");
    GTEST_FLAG_SET(death_test_style, style);
    EXPECT_EQ(sentence.find('{'), std::string::npos) << "a placeholder left: " << sentence;
}

// A body that throws answers with an error naming the command, and the next call is served.
TEST_F(DispatchTest, AnExceptionFromABodyBecomesItsErrorReply) {
    // The fake stands in for the packaging that open_review_page asks for its link, so its hook
    // runs inside the command's body.
    FakePackaging packaging;
    app_.packaging_fake = &packaging;
    // An exception of a standard type gives its what() text after the command's name. An int has
    // no such text, so fixed words take its place.
    const struct {
        std::function<void()> throws;
        const char* error;
    } cases[] = {
        {[] { throw std::runtime_error("the store broke"); }, "open_review_page: the store broke"},
        {[] { throw std::bad_alloc(); }, "open_review_page: std::bad_alloc"},
        {[] { throw 7; }, "open_review_page: unexpected failure"},
    };
    for (const auto& c : cases) {
        packaging.before_link = c.throws;
        const Result<std::string> reply = call("open_review_page");
        ASSERT_FALSE(reply) << c.error;
        EXPECT_EQ(reply.error_text(), c.error);
    }
    // With the hook gone the same command succeeds, so the three exceptions left nothing behind
    // that stops the dispatcher.
    packaging.before_link = nullptr;
    EXPECT_EQ(call("open_review_page").value(), "null");
}

TEST_F(DispatchTest, UnusedKeysAndRepeatedKeys) {
    // Keys that the command does not ask for are ignored, whatever their values are.
    EXPECT_EQ(call("get_config", R"({"id":"clean-downloads","x":[1,{}]})").value(),
              call("get_config").value());
    // The last of a repeated key counts.
    EXPECT_EQ(error_of(call("set_zoom", R"({"percent":125,"percent":95})")),
              "Tidyloom cannot draw at 95 per cent.");
}

// No preset, a null one and an unknown one all answer null, which is a success. Only a value of
// the wrong type is an error.
TEST_F(DispatchTest, DefaultRecipeName) {
    const Rule preset = builtin_presets().at(1);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{}", "null"},
        {R"({"preset":null})", "null"},
        {R"({"preset":"no-such-preset"})", "null"},
        {R"({"preset":")" + preset.id + R"("})", "\"" + preset.name + "\""},
    };
    for (const auto& [args, expected] : cases) EXPECT_EQ(call("default_recipe_name", args).value(), expected) << args;
    EXPECT_THAT(error_of(call("default_recipe_name", R"({"preset":7})")),
                StartsWith("invalid args `preset` for command `default_recipe_name`: "));
}

// The recording desktop notes each operation and its list only grows, so an unchanged list shows
// that a later call did not do that operation again.
TEST_F(DispatchTest, DesktopCommands) {
    const std::string bytes_before = config_bytes();
    EXPECT_EQ(call("hide_window").value(), "null");
    EXPECT_EQ(app_.window_ops("hide"), std::vector<std::string>{"main"});
    // With no tray icon to bring it back, the window is minimised instead.
    app_.tray_host = false;
    EXPECT_EQ(call("hide_window").value(), "null");
    // Still the single entry of the first call: the second one minimised the window and did not
    // hide it.
    EXPECT_EQ(app_.window_ops("hide"), std::vector<std::string>{"main"});
    EXPECT_EQ(app_.window_ops("minimise"), std::vector<std::string>{"main"});
    // With the window gone the command still answers null, and neither list grows.
    app_.remove_window("main");
    EXPECT_EQ(call("hide_window").value(), "null");
    EXPECT_EQ(app_.window_ops("hide").size(), 1u);
    EXPECT_EQ(app_.window_ops("minimise").size(), 1u);

    EXPECT_EQ(call("review_page").value(), "null");

    EXPECT_EQ(call("quit_app").value(), "null");
    // The desktop records the exit instead of ending the process, so the test can read the code.
    EXPECT_EQ(app_.exits(), std::vector<int>{0});
    // None of the commands above may write the configuration.
    EXPECT_EQ(config_bytes(), bytes_before);
}

// A dialog waits for the user on no worker: with more dialogs open than there are workers,
// synchronous and asynchronous commands still answer, other dialogs still open, and no
// thread is started for any of them.
TEST_F(DispatchTest, OtherCommandsAnswerWhileDialogsWait) {
    ASSERT_TRUE(call_async("get_undo_log").ok());  // the workers are there
    const int threads_before = thread_count();
    std::vector<std::shared_future<Result<std::string>>> dialogs;
    // No answers are queued yet, so all twelve dialogs stay open together.
    for (int i = 0; i < 12; ++i) {
        dialogs.push_back(start("import_recipes", R"({"title":"Import recipes"})"));
    }
    // If a dialog held its worker while it waited, the later ones could not open and this wait
    // would run out.
    ASSERT_TRUE(app_.wait_for_dialogs(12)) << "a dialog waited for a worker";
    EXPECT_TRUE(call("get_config").ok());
    EXPECT_TRUE(call_async("get_undo_log").ok());
    EXPECT_TRUE(call_async("get_staging").ok());
    // A thirteenth dialog, from another command, must open although twelve are still waiting.
    dialogs.push_back(start("export_logbook", R"({"title":"Export as CSV","csv":"x"})"));
    ASSERT_TRUE(app_.wait_for_dialogs(13));
    EXPECT_EQ(error_of(call("set_zoom", R"({"percent":95})")), "Tidyloom cannot draw at 95 per cent.");
    EXPECT_LE(thread_count(), threads_before);

    // One cancel for each of the 13 dialogs. The answers are all alike, so it does not matter
    // which dialog takes which.
    for (std::size_t i = 0; i < dialogs.size(); ++i) app_.answer_dialog(std::nullopt);
    for (const auto& pending : dialogs) EXPECT_EQ(reply_of(pending).value(), "null");
}

// A missing argument of a dialog command comes back through the same reply as any other error.
TEST_F(DispatchTest, AsynchronousArgumentsFailFromTheTask) {
    EXPECT_EQ(error_of(call_async("export_logbook", R"({"title":"Export as CSV"})")),
              "command export_logbook missing required key csv");
    // The arguments are read before the dialog opens, so the user is not asked for a file that
    // could not be written.
    EXPECT_TRUE(app_.dialogs().empty());
}

}  // namespace
}  // namespace tidyloom::testing
