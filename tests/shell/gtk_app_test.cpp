// The GTK App: the notice window, and window work asked from other threads.
#include "shell/gtk_app.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "gui_support.hpp"
#include "program_harness.hpp"
#include "shell/pill_placement.hpp"

namespace tidyloom::testing {
const shell::AssetTable& test_pages();
}

namespace tidyloom::shell {
namespace {

using namespace std::chrono_literals;

// Walks the whole list without stopping, so the last match wins when two windows share a title.
// Only the list itself is freed: the windows still belong to GTK, so the result is borrowed and
// holds only while that window exists. An untitled window gives a null title, which must be ruled
// out before a std::string is built from it.
GtkWindow* toplevel_titled(const char* title) {
    GList* all = gtk_window_list_toplevels();
    GtkWindow* found = nullptr;
    for (GList* l = all; l != nullptr; l = l->next) {
        const char* t = gtk_window_get_title(GTK_WINDOW(l->data));
        if (t != nullptr && std::string(t) == title) found = GTK_WINDOW(l->data);
    }
    g_list_free(all);
    return found;
}

TEST(GtkApp, OpensTheNoticeWindowOnceInTheCornerWithoutFocus) {
    if (!testing::gui_available()) GTEST_SKIP() << "needs a display";
    GtkApp app(testing::test_pages(), nullptr);
    EXPECT_FALSE(app.window_exists("pill"));
    // No value means there is no such window. After the hide at the end of this test the answer is
    // false instead, because the window still exists.
    EXPECT_EQ(app.is_window_visible("pill"), std::nullopt);

    // As the notice does: the window, then the event its page draws from.
    ASSERT_TRUE(app.open_pill());
    // A second call while the window is already open must report success too.
    ASSERT_TRUE(app.open_pill());
    app.emit("pill", "null");
    EXPECT_TRUE(app.window_exists("pill"));
    EXPECT_EQ(app.is_window_visible("pill"), true);
    GtkWindow* pill = toplevel_titled("Tidyloom notice");
    ASSERT_NE(pill, nullptr);
    EXPECT_FALSE(gtk_window_get_decorated(pill));
    EXPECT_FALSE(gtk_window_get_accept_focus(pill));
    EXPECT_FALSE(gtk_window_get_focus_on_map(pill));
    EXPECT_TRUE(gtk_window_get_skip_taskbar_hint(pill));
    EXPECT_FALSE(gtk_window_get_resizable(pill));
    // The window manager may only move it: no resize, minimise, maximise (nor full screen)
    // or close.
    testing::XDesktop desktop;
    EXPECT_EQ(desktop.offered_functions(testing::x_window_of(GTK_WIDGET(pill))),
              testing::XDesktop::kMoveOnly);
    int width = 0;
    int height = 0;
    gtk_window_get_size(pill, &width, &height);
    EXPECT_EQ(width, kPillWidth);
    EXPECT_EQ(height, kPillHeight);

    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    // GDK may know of no primary monitor, for instance when none is configured; the first monitor
    // then stands in.
    if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    // The expected corner is worked out from the live work area, so the test does not depend on
    // the size of the screen it runs on.
    const LogicalPoint expected = pill_position(
        {double(area.x), double(area.y), double(area.width), double(area.height)}, 1);
    int x = 0;
    int y = 0;
    gtk_window_get_position(pill, &x, &y);
    // GTK gives whole coordinates, so any fraction of the expected point is dropped before
    // comparing.
    EXPECT_EQ(x, static_cast<int>(expected.x));
    EXPECT_EQ(y, static_cast<int>(expected.y));

    app.hide_window("pill");
    EXPECT_EQ(app.is_window_visible("pill"), false);
}

// Ending the program takes its windows off the screen before it waits at the exit guard
// (for a pass to stop its copy and write its lines): no window stays up, frozen, meanwhile.
TEST(GtkAppDeathTest, EndingHidesTheWindowsBeforeTheExitGuard) {
    if (!testing::gui_available()) GTEST_SKIP() << "needs a display";
    // The flag is global to the test program. It is put back at the end, so that other death tests
    // keep the style they were started with.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a process with a display of its own
    // The child's exit code carries the result: 0 when the window is off the screen by the time
    // the guard runs, 1 when it is still up, 2 when it never came up at all. The 3 given to
    // end_program is none of these, so leaving with it fails the test as well.
    EXPECT_EXIT(
        {
            GtkApp app(testing::test_pages(), nullptr);
            app.create_main_window();
            GtkWindow* main = toplevel_titled("Tidyloom");
            const unsigned long window = main != nullptr ? testing::x_window_of(GTK_WIDGET(main)) : 0;
            testing::XDesktop desktop;
            if (window == 0 || !testing::pump_until([&] { return desktop.viewable(window); })) {
                std::_Exit(2);
            }
            app.set_exit_guard([&] { std::_Exit(desktop.wait_viewable(window, false) ? 0 : 1); });
            app.end_program(3);
        },
        ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

TEST(GtkApp, WindowWorkFromAnotherThreadRunsOnTheMainThread) {
    if (!testing::gui_available()) GTEST_SKIP() << "needs a display";
    GtkApp app(testing::test_pages(), nullptr);
    ASSERT_TRUE(app.open_pill());
    app.emit("pill", "null");
    // The worker waits for the posted closure before it returns, which is what lets that closure
    // capture the promise by reference.
    auto asked = std::async(std::launch::async, [&app] {
        app.hide_window("pill");
        const auto hidden = app.is_window_visible("pill");
        app.show_window("pill");
        const auto shown = app.is_window_visible("pill");
        bool ran_on_main = false;
        std::promise<bool> posted;
        app.post_to_main([&] { posted.set_value(app.on_main_thread()); });
        ran_on_main = posted.get_future().get();
        return std::make_tuple(hidden, shown, ran_on_main, app.window_exists("nope"));
    });
    // The main thread must keep its loop running here. Calling get() straight away would block it,
    // the posted closure would never run, and the worker would wait for that closure forever.
    // Waiting for 0 ms only asks whether the worker is through.
    ASSERT_TRUE(testing::pump_until([&] { return asked.wait_for(0ms) == std::future_status::ready; }));
    const auto [hidden, shown, ran_on_main, nope] = asked.get();
    EXPECT_EQ(hidden, false);
    EXPECT_EQ(shown, true);
    EXPECT_TRUE(ran_on_main);
    EXPECT_FALSE(nope);
}

}  // namespace
}  // namespace tidyloom::shell
