// The command bridge in a real webview: pages from a test asset table, a fake command
// handler, a recording App.
#include "shell/webview_host.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <thread>

#include "gui_support.hpp"
#include "records/json_write.hpp"
#include "shell/page_access.hpp"
#include "support/recording_app.hpp"

namespace tidyloom::testing {
const shell::AssetTable& test_pages();
}

namespace tidyloom::shell {
namespace {

using namespace std::chrono_literals;
using testing::RecordingApp;
using testing::pump_for;
using testing::pump_until;

// Equal as JSON values (the webview may order object members its own way).
::testing::AssertionResult same_json(const std::string& actual, const std::string& expected) {
    const auto a = nlohmann::json::parse(actual, nullptr, false);
    const auto e = nlohmann::json::parse(expected, nullptr, false);
    if (!a.is_discarded() && a == e) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual << " is not " << expected;
}

class Bridge : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::gui_available()) GTEST_SKIP() << "needs a display";
        context_ = std::make_unique<PageContext>(testing::test_pages());
        app_.add_window("main");
        app_.add_window("pill", {false, false, false});
    }
    void TearDown() override {
        for (auto& [label, page] : pages_) {
            page.host.reset();
            gtk_widget_destroy(page.window);
        }
    }

    // Opens a window with this label on the test page and waits for the page.
    WebviewHost& open(const std::string& label, NavigationRule rule = decide_navigation) {
        Page& page = pages_[label];
        page.window = gtk_offscreen_window_new();
        page.host = std::make_unique<WebviewHost>(
            *context_, label, app_,
            [this](const CommandCall& call, ReplyFn reply) { return handle(call, reply); },
            std::move(rule));
        gtk_container_add(GTK_CONTAINER(page.window), page.host->widget());
        gtk_widget_show_all(page.window);
        page.host->load("/test.html");
        EXPECT_TRUE(pump_until([&] {
            return js(label, "return document.getElementById('state')?.textContent") ==
                   "\"ready\"";
        })) << "the test page did not load";
        return *page.host;
    }

    // Runs an async function body in the page; its value as JSON, or "exception: ...".
    std::string js(const std::string& label, const std::string& body) {
        return testing::run_page_script(pages_.at(label).host->view(), body);
    }

    // Invokes a command through the page bridge: {"ok": reply} or {"err": text}.
    std::string invoke(const std::string& label, const std::string& cmd,
                       const std::string& args = "{}") {
        return js(label, "try { return {ok: await window.__TIDYLOOM__.invoke(" + quoted(cmd) +
                             ", " + args +
                             ")}; } catch (e) { return {err: typeof e === 'string' ? e : "
                             "'not a text: ' + String(e)}; }");
    }

    static std::string quoted(const std::string& text) {
        std::string out = "\"";
        for (char c : text) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        return out + "\"";
    }

    // The fake program: "echo" replies its arguments, "fail" an error, "later" replies from
    // another thread, "large" a reply of 450 KB, "held" keeps its reply for the test to
    // give, "silent" drops its reply; anything else is not served.
    bool handle(const CommandCall& call, ReplyFn reply) {
        handled_.push_back(call.name + "@" + call.window);
        if (call.name == "echo") {
            reply(json::write(call.args, json::Style::compact));
        } else if (call.name == "fail") {
            reply(make_error("Recipe \"x\" not found"));
        } else if (call.name == "later") {
            std::thread([reply] {
                std::this_thread::sleep_for(50ms);
                reply(std::string("[1,2,3]"));
            }).detach();
        } else if (call.name == "large") {
            reply(large_reply());
        } else if (call.name == "held") {
            held_ = reply;
        } else if (call.name == "silent") {
        } else {
            return false;
        }
        return true;
    }

    // A JSON text of 250,002 characters, 450,002 bytes in UTF-8.
    static std::string large_reply() {
        std::string text = "\"";
        for (int i = 0; i < 50000; ++i) text += "كتاب ";
        return text + "\"";
    }
    static constexpr const char* kLargeInPage = "'كتاب '.repeat(50000)";

    struct Page {
        GtkWidget* window = nullptr;
        std::unique_ptr<WebviewHost> host;
    };
    RecordingApp app_;
    std::unique_ptr<PageContext> context_;
    std::map<std::string, Page> pages_;
    std::vector<std::string> handled_;
    ReplyFn held_;
};

TEST_F(Bridge, CommandsGoToTheHandlerAndRepliesComeBack) {
    open("main");
    struct Case {
        const char* cmd;
        const char* args;
        const char* expected;
    };
    const Case cases[] = {
        {"echo", R"({name: "Keep \"Downloads\" clean", n: 3, list: [true, null]})",
         R"({"ok":{"list":[true,null],"n":3,"name":"Keep \"Downloads\" clean"}})"},
        {"echo", "undefined", R"({"ok":{}})"},
        {"fail", "{}", R"({"err":"Recipe \"x\" not found"})"},
        {"later", "{}", R"({"ok":[1,2,3]})"},
        {"silent", "{}", R"({"err":"Tidyloom's answer did not reach this page. Try again."})"},
        {"no_such_command", "{}", R"({"err":"Command no_such_command not found"})"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(same_json(invoke("main", c.cmd, c.args), c.expected)) << c.cmd;
    }
    EXPECT_EQ(handled_.front(), "echo@main");
}

// A reply is fetched by the page that asked, once: no other page gets it.
TEST_F(Bridge, AReplyArrivesWholeAndOnlyAtThePageThatAsked) {
    open("main");
    open("pill");
    EXPECT_EQ(js("main", std::string("const reply = await window.__TIDYLOOM__.invoke('large'); "
                                     "return reply === ") + kLargeInPage),
              "true");
    EXPECT_EQ(context_->replies()->kept(), 0u);

    // What the bridge does, step by step: the answer is the number of the kept reply.
    const std::string number = js("main", R"(
        return await window.webkit.messageHandlers.tidyloom.postMessage('{"cmd":"large","args":{}}');)");
    ASSERT_TRUE(!number.empty() && number.find_first_not_of("0123456789") == std::string::npos)
        << number.substr(0, 40);
    const std::string fetch = "try { const r = await fetch('/.reply/" + number +
                              "'); return r.ok ? (await r.text()).length : r.status; } "
                              "catch (e) { return 'refused'; }";
    EXPECT_EQ(js("pill", fetch), "\"refused\"");
    EXPECT_EQ(js("main", fetch), "250002");
    EXPECT_EQ(js("main", fetch), "\"refused\"");
}

// Every answer the engine gets from the program is a number, never a text of the program's
// own script context: a text from there, read in the engine's context, was left in that
// context's tables when its own context collected it, and a later answer crashed on it.
// Many answers of new texts in a row, with time for collections, leave the window answering.
TEST_F(Bridge, ManyRepliesInARowLeaveTheBridgeAnswering) {
    open("main");
    for (int round = 0; round < 20; ++round) {
        ASSERT_EQ(js("main", R"(
            let same = 0;
            for (let i = 0; i < 50; ++i) {
              const text = i + "y".repeat(60000) + Math.random();
              const reply = await window.__TIDYLOOM__.invoke("echo", {text});
              if (reply.text === text) same += 1;
            }
            return same;)"),
                  "50")
            << "round " << round;
        pump_for(100ms);
    }
}

// A reply that comes after its page loaded anew is not kept for the new page, which never
// asked for it: the call it answers is gone with the old page.
TEST_F(Bridge, AReplyThatComesAfterItsPageLoadedAnewIsNotKept) {
    WebviewHost& main = open("main");
    js("main", R"(window.asked = true; window.__TIDYLOOM__.invoke("held").catch(() => {}); return 0;)");
    ASSERT_TRUE(pump_until([&] { return static_cast<bool>(held_); }));
    main.load("/test.html");
    ASSERT_TRUE(pump_until([&] {
        return js("main", "return window.asked === undefined && "
                          "document.getElementById('state')?.textContent") == "\"ready\"";
    }));
    held_(large_reply());
    held_ = nullptr;
    // Answers are handed over in turn: once the next is back, the late one was handled.
    EXPECT_EQ(invoke("main", "echo"), R"({"ok":{}})");
    EXPECT_EQ(context_->replies()->kept(), 0u);
    EXPECT_EQ(context_->replies()->bytes(), 0u);
}

TEST_F(Bridge, EachWindowReachesOnlyTheCommandsOfItsAccessList) {
    open("main");
    open("pill");
    for (const std::string label : {"main", "pill"}) {
        for (const char* refused :
             {"plugin:window|hide", "plugin:window|set_size", "plugin:window|close",
              "plugin:dialog|save", "plugin:dialog|message", "plugin:autostart|enable",
              "plugin:updater|check", "plugin:notification|notify"}) {
            EXPECT_EQ(invoke(label, refused),
                      std::string(R"({"err":"Command )") + refused + R"( not allowed by ACL"})")
                << label;
        }
        EXPECT_EQ(invoke(label, "plugin:event|listen", "{event: 'pill', handler: 1}"),
                  R"({"ok":1})") << label;
    }
    EXPECT_EQ(invoke("main", "plugin:app|version"),
              R"({"err":"Command plugin:app|version not allowed by ACL"})");
    EXPECT_EQ(invoke("main", "plugin:window|is_visible", "{label: 'pill'}"), R"({"ok":false})");
    EXPECT_EQ(invoke("main", "echo", "{}"), R"({"ok":{}})");

    // The notice page reaches its own few commands and nothing else: the handler never
    // hears of the others.
    handled_.clear();
    for (const char* refused : {"echo", "run_now", "purge_staging", "undo_action", "quit_app",
                                "update_install", "plugin:window|is_visible",
                                "plugin:dialog|open"}) {
        EXPECT_EQ(invoke("pill", refused),
                  std::string(R"({"err":"Command )") + refused + R"( not allowed by ACL"})");
    }
    EXPECT_TRUE(handled_.empty());
    EXPECT_EQ(invoke("pill", "pill_message"), R"({"err":"Command pill_message not found"})");
    EXPECT_EQ(handled_, std::vector<std::string>{"pill_message@pill"});

    // A window other than "main" and "pill" gets nothing.
    open("other");
    EXPECT_EQ(invoke("other", "echo"), R"({"err":"Command echo not allowed by ACL"})");
}

// A message nested far deeper than any page writes: refused with a clear error, the
// program still answering. It is read once, with a nesting limit, and never written out.
TEST_F(Bridge, ADeeplyNestedMessageIsRefusedNotFollowed) {
    open("main");
    open("pill");
    for (const std::string label : {"main", "pill"}) {
        EXPECT_EQ(js(label, R"(
            const depth = 100000;
            const message = '{"cmd":"echo","args":{"x":' + "[".repeat(depth) + "]".repeat(depth) + '}}';
            try {
              await window.webkit.messageHandlers.tidyloom.postMessage(message);
              return "answered";
            } catch (e) { return e.message; })"),
                  R"("invalid message: nesting deeper than 128 levels")") << label;
    }
    EXPECT_TRUE(handled_.empty());
    EXPECT_EQ(js("main", R"(
        try { await window.webkit.messageHandlers.tidyloom.postMessage("[1,"); return "answered"; }
        catch (e) { return e.message.startsWith("invalid message: ") ? "refused" : e.message; })"),
              R"("refused")");
    EXPECT_TRUE(same_json(invoke("main", "echo", "{list: [[[1]]], n: 2}"),
                          R"({"ok":{"list":[[[1]]],"n":2}})"));
}

TEST_F(Bridge, EventsReachTheListenersOfThePage) {
    WebviewHost& main = open("main");
    const std::string id = js("main", R"(
        const bridge = window.__TIDYLOOM__;
        window.pingHandler = bridge.transformCallback((e) => window.testEvents.push(e));
        return await bridge.invoke("plugin:event|listen",
                                   {event: "ping", target: {kind: "Any"}, handler: window.pingHandler});)");
    ASSERT_EQ(id, "1");
    main.deliver_event("ping", R"({"n":1,"text":"a\"b</script>'); alert(1); //"})");
    main.deliver_event("other", "null");
    ASSERT_TRUE(pump_until([&] { return js("main", "return window.testEvents.length") == "1"; }));
    EXPECT_TRUE(same_json(
        js("main", "return window.testEvents[0]"),
        R"({"event":"ping","id":1,"payload":{"n":1,"text":"a\"b</script>'); alert(1); //"}})"));

    // After the page stops listening, nothing more arrives.
    EXPECT_EQ(js("main", R"(
        window.__TIDYLOOM__.unregisterListener("ping", 1);
        return await window.__TIDYLOOM__.invoke("plugin:event|unlisten", {event: "ping", eventId: 1});)"),
              "null");
    EXPECT_EQ(main.listeners().size(), 0u);
    main.deliver_event("ping", "2");
    pump_for(100ms);
    EXPECT_EQ(js("main", "return window.testEvents.length"), "1");
}

TEST_F(Bridge, AssetsAreServedWithTheirTypeAndUnknownPathsRefused) {
    open("main");
    EXPECT_EQ(js("main", R"(
        const r = await fetch("/test.js");
        return [r.status, r.headers.get("content-type"), r.headers.get("content-security-policy"),
                (await r.text()).includes("ready")];)"),
              R"([200,"text/javascript",null,true])");
    EXPECT_EQ(js("main", R"(
        try { await fetch("/missing.js"); return "served"; } catch (e) { return "refused"; })"),
              R"("refused")");
}

TEST_F(Bridge, NavigationOffTheProgramsPagesIsRefused) {
    WebviewHost& main = open("main");
    js("main", R"(location.href = "https://example.invalid/"; return 0;)");
    pump_for(300ms);
    EXPECT_STREQ(webkit_web_view_get_uri(main.view()), "tidyloom://localhost/test.html");
    EXPECT_EQ(invoke("main", "echo"), R"({"ok":{}})");
}

TEST_F(Bridge, APageElsewhereLosesTheBridge) {
    // Let the page leave, as if a navigation had slipped through.
    WebviewHost& main = open("main", [](const NavigationRequest& request) {
        return request.uri == "about:blank" ? NavigationDecision::allow
                                            : decide_navigation(request);
    });
    js("main", R"(
        const bridge = window.__TIDYLOOM__;
        const handler = bridge.transformCallback(() => {});
        return await bridge.invoke("plugin:event|listen", {event: "ping", handler});)");
    ASSERT_EQ(main.listeners().size(), 1u);
    js("main", R"(location.href = "about:blank"; return 0;)");
    ASSERT_TRUE(pump_until([&] {
        const char* uri = webkit_web_view_get_uri(main.view());
        return uri != nullptr && std::string(uri) == "about:blank" &&
               !webkit_web_view_is_loading(main.view());
    }));
    EXPECT_EQ(main.listeners().size(), 0u);
    EXPECT_EQ(js("main", "return typeof window.__TIDYLOOM__"), R"("undefined")");
    handled_.clear();
    EXPECT_EQ(js("main", R"(
        try {
          await window.webkit.messageHandlers.tidyloom.postMessage(
              JSON.stringify({cmd: "echo", args: {}}));
          return "answered";
        } catch (e) { return e.message; })"),
              R"("Command echo not allowed by ACL")");
    EXPECT_TRUE(handled_.empty());
}

// A kept reply the page cannot fetch fails with a failure the page words from its
// catalogue, not with the engine's own words ("Load failed"): here the reply was taken
// before the bridge's own fetch.
TEST_F(Bridge, AKeptReplyThatCannotBeFetchedNamesTheCataloguesSentence) {
    open("main");
    EXPECT_EQ(js("main", R"(
        const fetchOnce = window.fetch;
        window.fetch = async (url, init) => {
          await (await fetchOnce(url, init)).text();
          return fetchOnce(url, init);
        };
        try { await window.__TIDYLOOM__.invoke("large"); return "fetched"; }
        catch (e) { return e.textKey ?? String(e); })"),
              "\"command.no_reply\"");
}

// A reply no page fetches goes when the main loop's timer wakes the shelf, with no other
// reply coming to sweep it out; a reply kept after that wakes it again.
TEST(PageContextTest, RepliesNeverFetchedGoWhenTheMainLoopWakesTheShelf) {
    if (!testing::gui_available()) GTEST_SKIP() << "needs a display";
    PageContext context(testing::test_pages(), 50ms);
    ReplyShelf& shelf = *context.replies();
    const int view = 0;
    const ReplyShelf::Load load = shelf.begin_load(&view);
    for (const char* reply : {"never fetched", "nor this one"}) {
        ASSERT_TRUE(shelf.put(load, reply).has_value());
        EXPECT_TRUE(pump_until([&] { return shelf.kept() == 0; })) << reply << " was kept";
    }
}

}  // namespace
}  // namespace tidyloom::shell
