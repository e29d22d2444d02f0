// The notice on a Wayland session (run under-weston): with XWayland there, the shell opens
// the X11 display, and the notice lands 24 px in from the bottom-right corner of the work
// area. With only Wayland (no DISPLAY), the notice still shows, where the compositor puts it
// (Weston offers no layer-shell).
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "shell/assets.hpp"
#include "shell/display_backend.hpp"
#include "shell/gtk_app.hpp"
#include "shell/pill_placement.hpp"
#include "gui_support.hpp"
#include "support/temp_home.hpp"

namespace tidyloom::shell {
namespace {

using namespace std::chrono_literals;

bool pump_until(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + testing::kPatience;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        g_usleep(10000);
    }
    return true;
}

GtkWindow* notice_window() {
    GList* all = gtk_window_list_toplevels();
    GtkWindow* found = nullptr;
    for (GList* l = all; l != nullptr; l = l->next) {
        const char* title = gtk_window_get_title(GTK_WINDOW(l->data));
        if (title != nullptr && std::string(title) == "Tidyloom notice") found = GTK_WINDOW(l->data);
    }
    g_list_free(all);
    return found;
}

TEST(WaylandSession, TheNoticeLandsInTheBottomRightCorner) {
    testing::TempHome home;
    const bool with_x = std::getenv("DISPLAY") != nullptr;
    ASSERT_TRUE(open_display()) << "no display";
    GdkDisplay* display = gdk_display_get_default();
    GtkApp app(web_assets(), [](const CommandCall&, ReplyFn) { return false; });
    ASSERT_TRUE(app.open_pill());
    app.emit("pill", "null");
    GtkWindow* pill = notice_window();
    ASSERT_NE(pill, nullptr);
    // The first time, the page loads first: slow on a busy machine.
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(pill)); }));

    if (!with_x) {
        // Only Wayland: shown, placed by the compositor.
        EXPECT_STREQ(G_OBJECT_TYPE_NAME(display), "GdkWaylandDisplay");
        return;
    }
    // The X11 headers are kept out: their macros clash with the program's names.
    ASSERT_STREQ(G_OBJECT_TYPE_NAME(display), "GdkX11Display")
        << "the shell chose Wayland over XWayland";
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    const int right = area.x + area.width - kPillMargin;
    const int bottom = area.y + area.height - kPillMargin;
    int x = 0;
    int y = 0;
    const bool placed = pump_until([&] {
        gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(pill)), &x, &y);
        return x + kPillWidth == right && y + kPillHeight == bottom;
    });
    EXPECT_TRUE(placed) << "notice at " << x << "," << y << " size " << kPillWidth << "x"
                        << kPillHeight << "; work area " << area.x << "," << area.y << " "
                        << area.width << "x" << area.height;
}

// A notice window that shows again shows the new notice's text from its first frame, not
// the one it held when it hid: the page reads the notice (slowly here) before the window
// comes up.
TEST(WaylandSession, ANoticeShowsWithItsOwnTextOnly) {
    testing::TempHome home;
    ASSERT_TRUE(open_display()) << "no display";
    std::mutex mutex;
    std::string shown_name;
    GtkApp app(web_assets(), [&](const CommandCall& call, ReplyFn reply) {
        if (call.name != "pill_message") return false;
        std::string notice;
        {
            const std::lock_guard lock(mutex);
            notice = R"({"title":"Tidyloom moved )" + shown_name + R"(","body":"by a recipe"})";
        }
        std::thread([reply, notice] {
            std::this_thread::sleep_for(300ms);
            reply(notice);
        }).detach();
        return true;
    });
    const auto announce = [&](const std::string& name) {
        {
            const std::lock_guard lock(mutex);
            shown_name = name;
        }
        ASSERT_TRUE(app.open_pill());
        app.emit("pill", "null");
    };
    const auto title = [&] {
        return testing::run_page_script(app.host("pill")->view(),
                                        "return document.getElementById('pill-title').textContent");
    };

    announce("first-report.pdf");
    GtkWindow* pill = notice_window();
    ASSERT_NE(pill, nullptr);
    // The first time, the page loads first: slow on a busy machine.
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(pill)); }));
    ASSERT_TRUE(pump_until([&] { return title() == R"("Tidyloom moved first-report.pdf")"; }));
    app.hide_window("pill");
    ASSERT_TRUE(pump_until([&] { return !gtk_widget_get_mapped(GTK_WIDGET(pill)); }));

    announce("second-invoice.pdf");
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(pill)); }));
    EXPECT_EQ(title(), R"("Tidyloom moved second-invoice.pdf")");

    // Dismissed before its page has drawn it, a notice does not come up at all.
    app.hide_window("pill");
    ASSERT_TRUE(pump_until([&] { return !gtk_widget_get_mapped(GTK_WIDGET(pill)); }));
    announce("third-photo.jpg");
    app.hide_window("pill");
    // The program hears that the page has drawn a notice right after the page has: a look
    // at the drawn text comes after it.
    ASSERT_TRUE(pump_until([&] { return title() == R"("Tidyloom moved third-photo.jpg")"; }));
    EXPECT_FALSE(gtk_widget_get_mapped(GTK_WIDGET(pill)));
}

}  // namespace
}  // namespace tidyloom::shell
