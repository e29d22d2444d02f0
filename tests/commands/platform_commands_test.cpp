/*
 * Runs the "plugin:" commands through the dispatcher with no core, only a recording app and a
 * page's listeners. Each test sends JSON arguments through call(), which turns every outcome into
 * one text to compare, then looks at what reached the app or stayed in the listeners. A refused
 * command is thus checked twice: by its error text and by the absence of any effect.
 */
#include "commands/dispatcher.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "support/patience.hpp"
#include "support/recording_app.hpp"

namespace tidyloom {
namespace {

using testing::RecordingApp;

// Calls a platform command from a page with `listeners` and waits (at most 3 s) for its one
// reply: the JSON text, or "error: " and the error text. "unserved" when the command is
// not served.
std::string call(App& app, EventListeners& listeners, const std::string& name,
                 const std::string& args, const std::string& window = "main") {
    // Shared with the reply callback, which may still run after this function has stopped waiting
    // and returned.
    auto promise = std::make_shared<std::promise<std::string>>();
    auto future = promise->get_future();
    auto replies = std::make_shared<int>(0);
    Result<CommandCall> made = command_call(name, args, window);
    // Arguments refused before dispatch come back in the same form as a handler's own error, so
    // the tests need not know which step refused them.
    if (!made) return "error: " + made.error_text();
    const bool served = invoke_handler(
        nullptr, app, made.value(),
        [promise, replies](Result<std::string> r) {
            if (++*replies > 1) ADD_FAILURE() << "replied twice";
            promise->set_value(r.ok() ? r.value() : "error: " + r.error_text());
        },
        &listeners);
    // Checked before the wait: a command nobody serves would otherwise take the full patience and
    // read as "no reply".
    if (!served) return "unserved";
    if (future.wait_for(testing::kPatience) != std::future_status::ready) return "no reply";
    return future.get();
}

// Ids count up over the page's events together, not per event: two "pill" listeners get 1 and 2,
// and the first "theme" listener gets 3. Unlisten replies null whether or not it removed
// something, so the listeners themselves are checked after it.
TEST(PlatformCommands, ListenGivesIdsPerPageAndUnlistenRemoves) {
    RecordingApp app;
    EventListeners listeners;
    EXPECT_EQ(call(app, listeners, "plugin:event|listen",
                   R"({"event":"pill","target":{"kind":"Any"},"handler":7})"),
              "1");
    EXPECT_EQ(call(app, listeners, "plugin:event|listen", R"({"event":"pill","handler":9})"),
              "2");
    EXPECT_EQ(call(app, listeners, "plugin:event|listen", R"({"event":"theme","handler":3})"),
              "3");
    ASSERT_EQ(listeners.of("pill").size(), 2u);
    EXPECT_EQ(listeners.of("pill")[1].handler, 9);

    EXPECT_EQ(call(app, listeners, "plugin:event|unlisten", R"({"event":"pill","eventId":1})"),
              "null");
    ASSERT_EQ(listeners.of("pill").size(), 1u);
    EXPECT_EQ(listeners.of("pill")[0].id, 2u);
    // The id must belong to that event.
    EXPECT_EQ(call(app, listeners, "plugin:event|unlisten", R"({"event":"pill","eventId":3})"),
              "null");
    EXPECT_EQ(listeners.of("theme").size(), 1u);

    for (const char* bad : {R"({"event":"","handler":1})", R"({"event":"a b","handler":1})",
                            R"({"event":"pill"})", R"({"event":"pill","handler":"1"})",
                            R"({"handler":1})", R"([1])", "not json"}) {
        // rfind with position 0 can only match at the start, so this asks whether the reply begins
        // with "error: ".
        EXPECT_EQ(call(app, listeners, "plugin:event|listen", bad).rfind("error: ", 0), 0u) << bad;
    }
    // Left are "pill" id 2 and "theme" id 3: none of the refused calls added a listener.
    EXPECT_EQ(listeners.size(), 2u);
    listeners.clear();
    // Clearing also starts the ids over, so the next listener is 1 again and not 4.
    EXPECT_EQ(call(app, listeners, "plugin:event|listen", R"({"event":"pill","handler":1})"), "1");
}

TEST(PlatformCommands, ArgumentFailuresAnswerWithTheCommandAndWhatIsWrong) {
    RecordingApp app;
    EventListeners listeners;
    struct Case {
        const char* name;
        const char* args;
        // Only the end of the error; the loop puts the common beginning and the command's name
        // before it.
        const char* why;
    };
    // Near misses matter here: 1.5 is a number but not a whole one, and 4294967296 is 2^32, one
    // more than 32 unsigned bits can hold. A bad item in "paths" is reported under the singular
    // "path".
    const Case cases[] = {
        {"plugin:event|listen", "[1]", "the arguments must be one JSON object"},
        {"plugin:event|listen", R"({"handler":1})", "event must be a text"},
        {"plugin:event|listen", R"({"event":"a b","handler":1})",
         "event names may hold only letters, digits, '-', '/', ':' and '_'"},
        {"plugin:event|listen", R"({"event":"pill","handler":1.5})",
         "handler must be a callback number"},
        {"plugin:event|unlisten", R"({"eventId":1})",
         "event must be a text and eventId an event id"},
        {"plugin:event|unlisten", R"({"event":"pill","eventId":4294967296})",
         "event must be a text and eventId an event id"},
        {"plugin:dialog|open", "[]", "the arguments must be one JSON object"},
        {"plugin:opener|open_url", R"({"url":42})", "url must be a text"},
        {"plugin:opener|reveal_item_in_dir", R"({"paths":[1]})", "path must be a text"},
        {"plugin:window|is_visible", "true", "the arguments must be one JSON object"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(call(app, listeners, c.name, c.args),
                  std::string("error: invalid args for command ") + c.name + ": " + c.why)
            << c.name << ' ' << c.args;
    }
    // A refusal comes before any effect: no listener was added and no dialog, opener or reveal
    // reached the app.
    EXPECT_EQ(listeners.size(), 0u);
    EXPECT_TRUE(app.calls().empty());
}

TEST(PlatformCommands, OpenDialogAsksForAFolderOrAFile) {
    RecordingApp app;
    EventListeners listeners;
    // One answer for each of the next three dialogs.
    for (int i = 0; i < 3; ++i) app.answer_dialog("/home/u/Projects");
    EXPECT_EQ(call(app, listeners, "plugin:dialog|open",
                   R"({"options":{"directory":true,"multiple":false,"title":"Pick"}})"),
              R"("/home/u/Projects")");
    // With "multiple" the reply is a list even when a single path was picked.
    EXPECT_EQ(call(app, listeners, "plugin:dialog|open",
                   R"({"options":{"directory":true,"multiple":true,"title":"Pick","defaultPath":"/tmp"}})"),
              R"(["/home/u/Projects"])");
    EXPECT_EQ(call(app, listeners, "plugin:dialog|open",
                   R"({"options":{"title":"File","filters":[{"name":"JSON","extensions":["json"]}]}})"),
              R"("/home/u/Projects")");
    // A dialog that ends without a path is a null reply, not an error.
    app.answer_dialog(std::nullopt);
    EXPECT_EQ(call(app, listeners, "plugin:dialog|open", R"({"options":{"directory":true}})"),
              "null");
    app.fail_dialog("no display");
    EXPECT_EQ(call(app, listeners, "plugin:dialog|open", R"({})"), "error: no display");
    // A folder dialog is recorded with its title and starting folder, "-" when none was given; a
    // file dialog with its title and filter name. A missing title is empty, hence the two spaces
    // in a row. The failed dialog is listed too, since the app was asked.
    EXPECT_EQ(app.calls(), (std::vector<std::string>{
                               "folder_dialog Pick -", "folder_dialog Pick /tmp",
                               "open_dialog File JSON", "folder_dialog  -", "open_dialog  "}));
}

TEST(PlatformCommands, OpenerKeepsToItsSchemesAndRevealsFiles) {
    RecordingApp app;
    EventListeners listeners;
    EXPECT_EQ(call(app, listeners, "plugin:opener|open_url", R"({"url":"https://example.com/"})"),
              "null");
    EXPECT_EQ(call(app, listeners, "plugin:opener|open_url", R"({"url":"file:///etc/passwd"})"),
              "error: Not allowed to open url file:///etc/passwd");
    EXPECT_EQ(call(app, listeners, "plugin:opener|open_url", R"({"url":42})").rfind("error: ", 0),
              0u);
    // The mailto address passes the scheme check, so the error that comes back is the app's own.
    app.set_open_url_result(make_error("no browser"));
    EXPECT_EQ(call(app, listeners, "plugin:opener|open_url", R"({"url":"mailto:a@b.c"})"),
              "error: no browser");
    EXPECT_EQ(call(app, listeners, "plugin:opener|reveal_item_in_dir", R"({"path":"/tmp/a.pdf"})"),
              "null");
    EXPECT_EQ(call(app, listeners, "plugin:opener|reveal_item_in_dir", R"({"paths":["/tmp/b"]})"),
              "null");
    // The file address and the number are missing because they were refused before the app was
    // asked; the mailto address is listed although opening it failed.
    EXPECT_EQ(app.calls(), (std::vector<std::string>{"open_url https://example.com/",
                                                     "open_url mailto:a@b.c", "reveal /tmp/a.pdf",
                                                     "reveal /tmp/b"}));
}

TEST(PlatformCommands, WindowQueriesAnswerAndTheRestIsNotServed) {
    RecordingApp app;
    EventListeners listeners;
    // The two windows differ only in the first flag, the one is_visible reports.
    app.add_window("main", {true, false, false});
    app.add_window("pill", {false, false, false});
    EXPECT_EQ(call(app, listeners, "plugin:window|is_visible", R"({"label":"main"})"), "true");
    // Without a label the calling window is meant: "pill" gives false, where "main" would give
    // true.
    EXPECT_EQ(call(app, listeners, "plugin:window|is_visible", R"({})", "pill"), "false");
    EXPECT_EQ(call(app, listeners, "plugin:window|is_focused", R"({"label":"main"})"), "false");
    EXPECT_EQ(call(app, listeners, "plugin:window|is_visible", R"({"label":"nope"})"),
              "error: window not found");
    // Sharing a prefix with a served command is not enough: "plugin:event|emit" is unserved
    // although listen and unlisten are answered.
    for (const char* name : {"plugin:app|version", "plugin:path|join", "plugin:event|emit",
                             "plugin:window|title", "plugin:tray|new"}) {
        EXPECT_EQ(call(app, listeners, name, "{}"), "unserved") << name;
    }
    EXPECT_TRUE(app.calls().empty());
}

}  // namespace
}  // namespace tidyloom
