/*
 * Checks which calls a page may make, which addresses the opener takes and where a view may
 * navigate, each through a table of cases. For a call, the command name, window label and page
 * address go into admit_call, and the Admission that comes back carries a route and a refusal
 * text. Navigation cases are plain structs handed to decide_navigation, so nothing here needs a
 * display or a running page. The tests share no changing state and can run in any order.
 */
#include "shell/page_access.hpp"

#include <gtest/gtest.h>

#include "commands/platform_commands.hpp"
#include "shell/navigation.hpp"

namespace tidyloom::shell {
namespace {

// Wherever a case uses one of these addresses with the window "main" or "pill", it is the pairing
// main with kIndex or pill with kPill. A refusal in the tables therefore comes from the command,
// the window label or a foreign address, not from a page shown in the wrong window.
constexpr const char* kIndex = "tidyloom://localhost/index.html";
constexpr const char* kPill = "tidyloom://localhost/pill.html";

// One call that must be admitted, with the route it has to take. Refused calls use a smaller
// struct in the next test, because they all share one route.
struct AdmissionCase {
    const char* name;
    const char* window;
    const char* uri;
    CallRoute route;
};

TEST(PageAccess, AdmitsTheMainPageToEveryCommandAndTheNoticePageToItsOwnFew) {
    // Admission does not check that a command exists: from "main" the unknown name still gets the
    // route own. The same name from "pill" is refused in the next test, so a new command reaches
    // the main page at once but the notice page only after it is granted there.
    const AdmissionCase cases[] = {
        {"run_now", "main", kIndex, CallRoute::own},
        {"purge_staging", "main", kIndex, CallRoute::own},
        {"no_such_command", "main", kIndex, CallRoute::own},  // the handler says not found
        {"plugin:event|listen", "main", kIndex, CallRoute::platform},
        {"plugin:dialog|open", "main", kIndex, CallRoute::platform},
        {"plugin:opener|open_url", "main", kIndex, CallRoute::platform},
        {"plugin:window|is_visible", "main", kIndex, CallRoute::platform},
        // The notice page: its message, language, theme, hiding itself, the main window,
        // its events.
        {"pill_message", "pill", kPill, CallRoute::own},
        {"language_state", "pill", kPill, CallRoute::own},
        {"theme_pref", "pill", kPill, CallRoute::own},
        {"hide_pill", "pill", kPill, CallRoute::own},
        {"open_from_pill", "pill", kPill, CallRoute::own},
        {"plugin:event|listen", "pill", kPill, CallRoute::platform},
        {"plugin:event|unlisten", "pill", kPill, CallRoute::platform},
    };
    for (const auto& c : cases) {
        const Admission a = admit_call(c.name, c.window, c.uri);
        EXPECT_EQ(a.route, c.route) << c.name << " from " << c.window;
        // The route alone is not enough: an admitted call must also leave the refusal text empty.
        EXPECT_TRUE(a.refusal.empty()) << c.name;
    }
}

TEST(PageAccess, RefusesWithTheAclTextEverythingNotGrantedOrNotFromAnOwnPage) {
    struct RefusedCase {
        const char* name;
        const char* window;
        const char* uri;
    };
    const RefusedCase cases[] = {
        // Window changes, other dialogs, sign-in, updater and notifications: both windows.
        {"plugin:window|hide", "main", kIndex}, {"plugin:window|hide", "pill", kPill},
        {"plugin:window|set_size", "main", kIndex}, {"plugin:window|close", "pill", kPill},
        {"plugin:dialog|save", "main", kIndex}, {"plugin:dialog|message", "pill", kPill},
        {"plugin:autostart|enable", "main", kIndex}, {"plugin:updater|check", "pill", kPill},
        {"plugin:notification|notify", "main", kIndex}, {"plugin:opener|open_path", "main", kIndex},
        {"plugin:app|exit", "main", kIndex}, {"plugin:event|listen ", "main", kIndex},
        // Nothing the platform commands do not serve.
        {"plugin:app|version", "main", kIndex}, {"plugin:path|join", "main", kIndex},
        {"plugin:tray|new", "main", kIndex}, {"plugin:window|title", "main", kIndex},
        // The notice page reaches nothing else: nothing that files, puts back, deletes,
        // switches, installs or quits, and no other platform command.
        {"run_now", "pill", kPill}, {"undo_action", "pill", kPill},
        {"redo_action", "pill", kPill}, {"purge_staging", "pill", kPill},
        {"set_rule_enabled", "pill", kPill}, {"delete_rule", "pill", kPill},
        {"import_recipes", "pill", kPill}, {"update_install", "pill", kPill},
        {"quit_app", "pill", kPill}, {"set_language", "pill", kPill},
        {"no_such_command", "pill", kPill}, {"plugin:dialog|open", "pill", kPill},
        {"plugin:window|is_visible", "pill", kPill}, {"plugin:opener|open_url", "pill", kPill},
        // Pages that are not the program's own get nothing, own commands included.
        {"run_now", "main", "https://example.com/index.html"},
        {"plugin:event|listen", "main", "https://example.com/"},
        {"run_now", "main", "about:blank"},
        {"run_now", "main", "tidyloom://evil/index.html"},
        {"run_now", "main", "tidyloom://localhost.evil/index.html"},
        {"run_now", "main", ""},
        // Only the windows "main" and "pill".
        {"run_now", "other", kIndex},
        {"plugin:event|listen", "", kIndex},
    };
    for (const auto& c : cases) {
        const Admission a = admit_call(c.name, c.window, c.uri);
        EXPECT_EQ(a.route, CallRoute::refused) << c.name << " from " << c.uri;
        // The whole text is compared, with the command name put in unchanged, trailing space
        // included. It reads the same whether the command, the window or the address caused the
        // refusal.
        EXPECT_EQ(a.refusal, "Command " + std::string(c.name) + " not allowed by ACL");
    }
}

TEST(PageAccess, OpenerScopeTakesOnlyWebMailAndPhoneAddresses) {
    for (const char* url : {"https://example.com/a?b", "http://x", "HTTPS://example.com",
                            "mailto:someone@example.com", "tel:+441234"}) {
        EXPECT_TRUE(opener_scope_allows(url)) << url;
    }
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "tidyloom://localhost/",
                            "ftp://example.com", "http:/x", "", "data:text/html,x",
                            "smb://server/share"}) {
        EXPECT_FALSE(opener_scope_allows(url)) << url;
    }
}

TEST(Navigation, StaysOnOwnPagesAndHandsClickedWebLinksToTheOpener) {
    struct Case {
        NavigationRequest request;
        NavigationDecision expected;
    };
    // Builds a click with mouse button 1. Alt is not a parameter and keeps its default, so the
    // case that needs it sets the field afterwards.
    auto click = [](const char* uri, bool new_window, bool ctrl = false, bool shift = false) {
        NavigationRequest r;
        r.uri = uri;
        r.new_window = new_window;
        r.link_click = true;
        r.mouse_button = 1;
        r.ctrl = ctrl;
        r.shift = shift;
        return r;
    };
    // The next three requests set only an address and leave the click fields at their defaults, so
    // they stand for navigations that no link click started.
    NavigationRequest load;
    load.uri = "tidyloom://localhost/pill.html";
    NavigationRequest script_elsewhere;
    script_elsewhere.uri = "https://example.com/";
    NavigationRequest dropped_file;
    dropped_file.uri = "file:///tmp/report.pdf";
    NavigationRequest alt_click = click("https://example.com/", true);
    alt_click.alt = true;
    NavigationRequest middle_click = click("https://example.com/", true);
    middle_click.mouse_button = 2;
    NavigationRequest popup;  // window.open without a click
    popup.uri = "https://example.com/";
    popup.new_window = true;

    // A web, mail or phone link goes to the opener when button 1 clicked it and it asks for a new
    // window or Ctrl or Shift is held. The https link clicked plainly is refused, and so is the
    // new-window click once Alt or button 2 is involved. An own page is allowed in place but
    // refused as a new window.
    const Case cases[] = {
        {load, NavigationDecision::allow},
        {click("tidyloom://localhost/index.html", false), NavigationDecision::allow},
        {click("tidyloom://localhost/index.html", true), NavigationDecision::refuse},
        {script_elsewhere, NavigationDecision::refuse},
        {dropped_file, NavigationDecision::refuse},
        {click("https://example.com/", false), NavigationDecision::refuse},
        {click("https://example.com/", true), NavigationDecision::open_externally},
        {click("mailto:a@example.com", false, true), NavigationDecision::open_externally},
        {click("tel:+1555", false, false, true), NavigationDecision::open_externally},
        {click("file:///etc/passwd", true), NavigationDecision::refuse},
        {alt_click, NavigationDecision::refuse},
        {middle_click, NavigationDecision::refuse},
        {popup, NavigationDecision::refuse},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decide_navigation(c.request), c.expected) << c.request.uri;
    }
}

}  // namespace
}  // namespace tidyloom::shell
