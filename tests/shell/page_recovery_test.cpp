// A window whose page's web process ends: the page is loaded again a few times a minute,
// then a plain message with a Reload button stands in for it.
#include "shell/page_recovery.hpp"

#include <gtest/gtest.h>

#include "gui_support.hpp"
#include "shell/assets.hpp"
#include "shell/gtk_app.hpp"
#include "support/temp_home.hpp"

namespace tidyloom::shell {
namespace {

using namespace std::chrono_literals;

// The time is passed to take, so the minute is played through without waiting.
TEST(ReloadBudget, AllowsAFewReloadsAMinute) {
    ReloadBudget budget;
    const auto start = ReloadBudget::Clock::time_point{} + 1h;
    EXPECT_TRUE(budget.take(start));
    EXPECT_TRUE(budget.take(start + 10s));
    EXPECT_TRUE(budget.take(start + 20s));
    EXPECT_FALSE(budget.take(start + 30s));
    EXPECT_FALSE(budget.take(start + 59s));
    // A minute after the first, one more fits; refused tries do not count.
    EXPECT_TRUE(budget.take(start + 60s));
    // The tries at 10, 20 and 60 seconds still lie within the last minute, so the budget of three
    // is used up. The one at 0 stopped counting at exactly 60 seconds.
    EXPECT_FALSE(budget.take(start + 61s));
    EXPECT_TRUE(budget.take(start + 200s));
}

// Searches depth first and returns the first button, or null if there is none. The button test
// comes first because a GtkButton is itself a container.
GtkWidget* find_button(GtkWidget* widget) {
    if (GTK_IS_BUTTON(widget)) return widget;
    GtkWidget* found = nullptr;
    if (GTK_IS_CONTAINER(widget)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* c = children; c != nullptr && found == nullptr; c = c->next) {
            found = find_button(GTK_WIDGET(c->data));
        }
        // The caller owns the list but not the widgets in it, so only the list is freed. The loop
        // ends through its condition instead of returning, so this is reached after a find too.
        g_list_free(children);
    }
    return found;
}

TEST(PageRecovery, AnEndedPageComesBackThenAMessageOffersReload) {
    if (!testing::gui_available()) GTEST_SKIP() << "needs a display";
    testing::TempHome home;
    GtkApp app(web_assets(), [](const CommandCall&, ReplyFn) { return false; });
    app.create_main_window();
    WebKitWebView* view = app.host("main")->view();
    // Fetched while the view is still inside the window, since later the message takes its place
    // there.
    GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(view));
    auto page_back = [&] {
        return testing::pump_until(
            [&] {
                // The script runs only once the page answers. Its result comes back as JSON text,
                // hence the quotes inside the expected string.
                return app.page_answers("main") &&
                       testing::run_page_script(view, "return document.readyState") ==
                           "\"complete\"";
            });
    };
    ASSERT_TRUE(page_back()) << app.page_answers("main") << " "
                             << testing::run_page_script(view, "return document.readyState");

    // Three ends use up the budget, so the fourth below must come within a minute of the first for
    // the message to appear.
    for (int i = 0; i < 3; ++i) {
        webkit_web_view_terminate_web_process(view);
        // Checked before events are pumped again, so page_back cannot succeed on the state of the
        // ended page.
        EXPECT_FALSE(app.page_answers("main"));
        ASSERT_TRUE(page_back()) << "the page did not come back after end " << i + 1;
        EXPECT_EQ(gtk_bin_get_child(GTK_BIN(window)), GTK_WIDGET(view));
    }

    // The fourth end within the minute: the message stands in for the page.
    webkit_web_view_terminate_web_process(view);
    EXPECT_FALSE(app.page_answers("main"));
    ASSERT_TRUE(testing::pump_until([&] { return gtk_bin_get_child(GTK_BIN(window)) != GTK_WIDGET(view); }))
        << "the page stayed in the window";
    GtkWidget* shown = gtk_bin_get_child(GTK_BIN(window));
    GtkWidget* reload = find_button(shown);
    ASSERT_NE(reload, nullptr);
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(reload)), "Reload");

    gtk_button_clicked(GTK_BUTTON(reload));
    // No events are pumped in between, so the click handler itself must put the same view back,
    // and the view has to outlive its time outside the window.
    EXPECT_EQ(gtk_bin_get_child(GTK_BIN(window)), GTK_WIDGET(view));
    EXPECT_TRUE(page_back()) << "Reload did not bring the page back";
}

}  // namespace
}  // namespace tidyloom::shell
