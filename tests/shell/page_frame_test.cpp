// The real program's main page on the virtual display: the frame is drawn in the stored theme
// and language, which the page learns through the bridge, and no crash line shows.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "fake_tray_host.hpp"
#include "gui_support.hpp"
#include "program_harness.hpp"
#include "state/config_store.hpp"
#include "support/temp_home.hpp"

// Last: Xlib's macros would clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Status
#undef None
#undef Bool

namespace tidyloom::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
};

bool near(Rgb a, Rgb b) {
    const auto close = [](int x, int y) { return x - y <= 3 && y - x <= 3; };
    return close(a.r, b.r) && close(a.g, b.g) && close(a.b, b.b);
}

// One picture of a window's contents.
class WindowPicture {
public:
    WindowPicture(Display* display, Window window) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, window, &attributes) == 0) return;
        width_ = attributes.width;
        height_ = attributes.height;
        image_ = XGetImage(display, window, 0, 0, static_cast<unsigned>(width_),
                           static_cast<unsigned>(height_), AllPlanes, ZPixmap);
    }
    ~WindowPicture() {
        if (image_ != nullptr) XDestroyImage(image_);
    }
    WindowPicture(const WindowPicture&) = delete;
    WindowPicture& operator=(const WindowPicture&) = delete;

    bool taken() const { return image_ != nullptr; }
    int width() const { return width_; }
    int height() const { return height_; }
    Rgb at(int x, int y) const {
        const unsigned long pixel = XGetPixel(image_, x, y);
        return {static_cast<int>((pixel >> 16) & 0xff), static_cast<int>((pixel >> 8) & 0xff),
                static_cast<int>(pixel & 0xff)};
    }
    // The leftmost column in rows [top, bottom) holding the colour, if any.
    std::optional<int> leftmost(Rgb colour, int top, int bottom) const {
        std::optional<int> found;
        for (int y = top; y < bottom && y < height_; ++y) {
            for (int x = 0; x < width_; ++x) {
                if (near(at(x, y), colour) && (!found || x < *found)) found = x;
            }
        }
        return found;
    }

private:
    XImage* image_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};

struct Look {
    Theme theme;
    std::string language;
    Rgb page;
    Rgb accent;
    bool accent_on_the_right;
};

class PageFrame : public ::testing::TestWithParam<Look> {
protected:
    void SetUp() override {
        if (!gui_available()) GTEST_SKIP() << "needs a display";
        if (std::string(TIDYLOOM_PROGRAM).empty()) GTEST_SKIP() << "the program is not built";
        ASSERT_TRUE(fake_tray_host().ready()) << "the fake tray host could not take its name";
        const std::string run = home_.path("run");
        fs::create_directories(run);
        fs::permissions(run, fs::perms::owner_all);
        home_.set_env("XDG_RUNTIME_DIR", run);
        home_.set_env("NO_AT_BRIDGE", "1");
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr);
    }
    void TearDown() override {
        if (display_ != nullptr) XCloseDisplay(display_);
    }

    TempHome home_;
    XDesktop x_;
    Display* display_ = nullptr;
};

TEST_P(PageFrame, IsDrawnInTheStoredThemeAndLanguageWithoutACrashLine) {
    const Look look = GetParam();
    Config config = default_config();
    // No recipe cards, so the bottom of the window shows the page colour unless a toast is there.
    config.rules.clear();
    config.settings.theme = look.theme;
    config.settings.language = look.language;
    config.settings.close_prompted = true;
    ASSERT_TRUE(write_config_file(home_.data() + "/config.json", config).ok());

    const std::size_t since = fake_tray_host().registrations();
    RunningProgram program(home_.path("program.log"));
    ASSERT_TRUE(fake_tray_host().wait_for_item(program.pid(), kPatience, since)) << "no tray icon";
    const auto window = x_.find_window(program.pid(), "Tidyloom");
    ASSERT_TRUE(window);
    ASSERT_TRUE(x_.wait_viewable(*window, true));

    // The page draws once its module has run and the program has answered its start-up calls.
    bool drawn = false;
    std::optional<int> accent_x;
    int width = 0;
    const auto end = std::chrono::steady_clock::now() + kPatience;
    while (!drawn && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(250ms);
        const WindowPicture picture(display_, static_cast<Window>(*window));
        if (!picture.taken() || picture.width() < 400 || picture.height() < 300) continue;
        width = picture.width();
        accent_x = picture.leftmost(look.accent, 60, 230);
        drawn = near(picture.at(picture.width() / 2, picture.height() - 60), look.page) &&
                accent_x.has_value() && (*accent_x > width / 2) == look.accent_on_the_right;
    }
    ASSERT_TRUE(drawn) << "page colour or tab accent never appeared; accent at "
                       << (accent_x ? *accent_x : -1) << " of " << width;

    // No status toast (a crash line would be one) along the bottom of the window, also a while
    // later: the virtual display draws late changes late.
    const auto watch_end = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < watch_end) {
        const WindowPicture picture(display_, static_cast<Window>(*window));
        ASSERT_TRUE(picture.taken());
        for (int y = picture.height() - 70; y < picture.height() - 20; y += 5) {
            for (int x = 20; x < picture.width() - 20; x += 10) {
                ASSERT_TRUE(near(picture.at(x, y), look.page))
                    << "something drawn at " << x << "," << y << " (a crash line?)";
            }
        }
        std::this_thread::sleep_for(250ms);
    }
    program.signal(SIGTERM);
    EXPECT_TRUE(program.wait_exit().has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Looks, PageFrame,
    ::testing::Values(Look{Theme::light, "en", {0xf5, 0xf6, 0xf8}, {0x2c, 0x4a, 0x6e}, false},
                      Look{Theme::dark, "ar", {0x12, 0x16, 0x1c}, {0x9d, 0xb8, 0xd9}, true}),
    [](const ::testing::TestParamInfo<Look>& look) { return look.param.language; });

}  // namespace
}  // namespace tidyloom::testing
