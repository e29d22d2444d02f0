/*
 * Drives the close, show and tray-host functions against a recording app and compares the logged
 * calls, order included, with a wanted list. The close and tray-host tests are tables whose rows
 * each get a new app, so one row's log cannot leak into the next. Adding windows leaves no trace
 * in the log, so the wanted lists hold just what the tested function did.
 */
#include "shell/close_behaviour.hpp"

#include <gtest/gtest.h>

#include "support/recording_app.hpp"
#include "support/temp_home.hpp"
#include "support/test_core.hpp"

namespace tidyloom::shell {
namespace {

using testing::RecordingApp;

TEST(CloseBehaviour, FollowsTheCloseTable) {
    const testing::TempHome home;
    struct Case {
        // False passes a null core, the one case where the request is not refused and nothing is
        // called.
        bool registered;
        bool prompted;
        bool to_tray;
        // The wanted return value. It is true even for the row that quits, because there the
        // function itself hides the window and calls exit.
        bool refused;
        std::vector<std::string> calls;
        // The last two fields have defaults, so a row names them only when the tray host is gone
        // or the page cannot answer.
        bool tray_host = true;
        bool page_answers = true;
    };
    const Case cases[] = {
        {false, false, true, false, {}},
        {true, false, true, true, {"emit close-requested null"}},
        {true, false, false, true, {"emit close-requested null"}},
        {true, true, true, true, {"hide main"}},
        {true, true, false, true, {"hide main", "exit 0"}},
        // No tray icon could bring a hidden window back: it is minimised.
        {true, true, true, true, {"minimise main"}, false},
        {true, false, true, true, {"emit close-requested null"}, false},
        {true, true, false, true, {"hide main", "exit 0"}, false},
        // A page that cannot put the question: the stored choice, else keep running.
        {true, false, false, true, {"hide main"}, true, false},
        {true, false, true, true, {"minimise main"}, false, false},
        {true, true, false, true, {"hide main", "exit 0"}, true, false},
        {true, true, true, true, {"hide main"}, true, false},
    };
    for (const auto& c : cases) {
        RecordingApp app;
        app.tray_host = c.tray_host;
        app.add_window("main");
        // A second window beside main: the wanted calls name main alone, so touching this one
        // would fail the row.
        app.add_window("pill", {false, false, false});
        const CorePtr core = testing::make_test_core(home.data(), nullptr, [&](Config& config) {
            config.settings.close_prompted = c.prompted;
            config.settings.close_to_tray = c.to_tray;
        });
        // The core is built even for the unregistered row, because the settings checks below read
        // it.
        const bool refused =
            on_main_close_request(c.registered ? core.get() : nullptr, app, c.page_answers);
        EXPECT_EQ(refused, c.refused) << c.prompted << c.to_tray << c.tray_host << c.page_answers;
        EXPECT_EQ(app.calls(), c.calls) << c.prompted << c.to_tray << c.tray_host << c.page_answers;
        // Closing never changes the settings.
        EXPECT_EQ(core->config.settings.close_prompted, c.prompted);
        EXPECT_EQ(core->config.settings.close_to_tray, c.to_tray);
        // The outcome takes no tray host, so hide covers two logs: prompted with close_to_tray
        // gives "hide main" with a host and "minimise main" without one.
        EXPECT_EQ(close_outcome(c.registered, c.prompted, c.to_tray, c.page_answers),
                  !c.registered ? CloseOutcome::close
                  : !c.prompted ? (c.page_answers ? CloseOutcome::ask : CloseOutcome::hide)
                  : c.to_tray   ? CloseOutcome::hide
                                : CloseOutcome::quit);
    }
}

// Comparing the whole vector fixes the order as well as the set of calls; the flags then show the
// state they leave.
TEST(CloseBehaviour, ShowMainWindowShowsUnminimisesAndFocusesInOrder) {
    RecordingApp app;
    app.add_window("main", {false, false, true});
    show_main_window(app);
    EXPECT_EQ(app.calls(),
              (std::vector<std::string>{"show main", "unminimise main", "focus main"}));
    const auto main = app.window("main");
    EXPECT_TRUE(main->visible);
    EXPECT_TRUE(main->focused);
    EXPECT_FALSE(main->minimised);

    // Without a main window not even a show may be logged.
    RecordingApp without_main;
    show_main_window(without_main);
    EXPECT_TRUE(without_main.calls().empty());
}

// The pages hear of every change, so that their words follow; a hidden window whose tray
// host went comes back minimised, since no icon is left to bring it back.
TEST(CloseBehaviour, ATrayHostThatComesOrGoesIsToldToThePages) {
    const struct {
        bool present;
        bool main_visible;
        // The minimise comes before the event, and only when the host goes while main is hidden.
        std::vector<std::string> calls;
    } cases[] = {
        {false, false, {"minimise main", "emit tray-host false"}},
        {false, true, {"emit tray-host false"}},
        {true, false, {"emit tray-host true"}},
        {true, true, {"emit tray-host true"}},
    };
    for (const auto& c : cases) {
        RecordingApp app;
        app.add_window("main", {c.main_visible, false, false});
        on_tray_host_change(app, c.present);
        EXPECT_EQ(app.calls(), c.calls) << c.present << c.main_visible;
    }
    // The event does not depend on a main window: with none there is nothing to minimise, yet the
    // pages are still told.
    RecordingApp without_main;
    on_tray_host_change(without_main, false);
    EXPECT_EQ(without_main.calls(), std::vector<std::string>{"emit tray-host false"});
}

}  // namespace
}  // namespace tidyloom::shell
