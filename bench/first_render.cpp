// Start-up of the real program to the first render of the main page's frame, and the bytes
// of the embedded pages.
//
// Runs build/bin/tidyloom (beside this program) under a temporary home, 1 + N times (the
// first run warms the caches and is not counted), and watches its main window on the X
// display: the time from starting the process to
//   mapped: the window "Tidyloom" is mapped (the baseline: the program's own start, GTK and
//           the window, before any page work);
//   frame:  the window's top band (the pinned app bar and the tab row) first shows the look
//           it keeps: the start of the last unchanged stretch of that band, the program then
//           left alone for at least 2 seconds.
// The page gives no signal of its own that can be seen from outside the program, so the
// pixels are the signal. Where there is no display it runs itself again under xvfb-run and
// dbus-run-session.
//
// Figures: the medians, frame / mapped, frame against the 500 ms aim, and the median of
// frame - mapped (the page's own share); then each
// embedded file with its compressed and plain bytes, and the totals.
//
// Usage: bench_first_render [runs (default 10)] [band height in pixels (default 112)]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/assets.hpp"
#include "support/flat_folder.hpp"
#include "support/measure.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using bench::fail;
using bench::median;
using bench::Steady;
using namespace std::chrono_literals;

constexpr auto kPoll = 3ms;
constexpr auto kQuietAfter = 2s;       // unchanged this long after the last change: settled
constexpr auto kPatience = 20s;        // for the window, and for the band to settle


double ms(Steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }


std::string program_path() {
    return (fs::read_symlink("/proc/self/exe").parent_path() / "tidyloom").string();
}

// Windows come and go while the program starts: an error about one that is gone only means
// it is not the one looked for.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// The mapped top-level window named "Tidyloom", if there is one.
std::optional<Window> find_main_window(Display* display) {
    Window root_return = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count) == 0) {
        return std::nullopt;
    }
    std::optional<Window> found;
    for (unsigned int i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) != 0 && name != nullptr) {
            XWindowAttributes attributes{};
            if (std::strcmp(name, "Tidyloom") == 0 &&
                XGetWindowAttributes(display, children[i], &attributes) != 0 &&
                attributes.map_state == IsViewable) {
                found = children[i];
            }
            XFree(name);
        }
    }
    if (children != nullptr) XFree(children);
    return found;
}

// A fingerprint of the window's top band; none while it cannot be read.
std::optional<std::uint64_t> band_print(Display* display, Window window, int band) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0) return std::nullopt;
    const int height = std::min(band, attributes.height);
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr) return std::nullopt;
    std::uint64_t hash = 1469598103934665603ull;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < attributes.width; ++x) {
            hash = (hash ^ XGetPixel(image, x, y)) * 1099511628211ull;
        }
    }
    XDestroyImage(image);
    return hash;
}

struct Run {
    double mapped_ms = 0;
    double frame_ms = 0;
};

Run measure_once(Display* display, const std::string& program, const std::string& log, int band) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    char* args[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    const Steady::time_point start = Steady::now();
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, args, environ) != 0) {
        fail("cannot start " + program);
    }
    posix_spawn_file_actions_destroy(&actions);

    std::optional<Window> window;
    while (!(window = find_main_window(display))) {
        if (Steady::now() - start > kPatience) fail("no main window; see " + log);
        if (waitpid(pid, nullptr, WNOHANG) != 0) fail("the program ended; see " + log);
        std::this_thread::sleep_for(kPoll);
    }
    Run run;
    run.mapped_ms = ms(Steady::now() - start);

    // The band's look over time: the last change marks the frame.
    std::optional<std::uint64_t> last;
    Steady::time_point changed_at = Steady::now();
    for (;;) {
        const std::optional<std::uint64_t> print = band_print(display, *window, band);
        const Steady::time_point now = Steady::now();
        if (print && print != last) {
            last = print;
            changed_at = now;
        }
        if (last && now - changed_at >= kQuietAfter) break;
        if (now - start > kPatience) fail("the window never settled");
        std::this_thread::sleep_for(kPoll);
    }
    run.frame_ms = ms(changed_at - start);

    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return run;
}

void print_asset_bytes() {
    const tidyloom::shell::AssetTable& table = tidyloom::shell::web_assets();
    std::size_t compressed = 0;
    std::size_t plain = 0;
    std::printf("\nembedded pages (compressed / plain bytes):\n");
    for (const tidyloom::shell::Asset& asset : table.entries) {
        std::printf("  %-28.*s %8zu %8zu\n", static_cast<int>(asset.path.size()), asset.path.data(),
                    asset.compressed.size(), asset.plain_size);
        compressed += asset.compressed.size();
        plain += asset.plain_size;
    }
    std::printf("  %-28s %8zu %8zu  (compressed / plain %.3f)\n", "total", compressed, plain,
                plain == 0 ? 0.0 : double(compressed) / double(plain));
}

}  // namespace

int main(int argc, char** argv) {
    bench::set_program_name("bench_first_render");
    bench::rerun_under_display(argv, {"-screen 0 1280x800x24"});
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int band = argc > 2 ? std::max(8, std::atoi(argv[2])) : 112;

    char pattern[] = "/tmp/tidyloom-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) fail("cannot make a temporary folder");
    const std::string root = pattern;
    for (const char* d : {"/home", "/data", "/run", "/config", "/share"}) {
        fs::create_directories(root + d);
    }
    fs::permissions(root + "/run", fs::perms::owner_all);
    setenv("TIDYLOOM_HOME", (root + "/home").c_str(), 1);
    setenv("TIDYLOOM_DATA_DIR", (root + "/data").c_str(), 1);
    setenv("HOME", (root + "/home").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/share").c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("LANGUAGE", "en", 1);

    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) fail("cannot open the display");
    XSetErrorHandler(ignore_x_error);
    const std::string program = program_path();
    const std::string log = root + "/program.log";

    (void)measure_once(display, program, log, band);  // warm-up, not counted
    std::vector<double> mapped;
    std::vector<double> frame;
    std::vector<double> pages;
    for (int i = 0; i < runs; ++i) {
        const Run run = measure_once(display, program, log, band);
        mapped.push_back(run.mapped_ms);
        frame.push_back(run.frame_ms);
        pages.push_back(run.frame_ms - run.mapped_ms);
    }
    const double mapped_median = median(mapped);
    const double frame_median = median(frame);
    std::printf("start to first render of the main page's frame, median of %d runs:\n", runs);
    std::printf("  window mapped (baseline)   %8.1f ms\n", mapped_median);
    std::printf("  frame rendered             %8.1f ms  (%.2f x baseline, %.2f x the 500 ms aim)\n",
                frame_median, frame_median / mapped_median, frame_median / 500.0);
    std::printf("  mapped to frame (the page)  %7.1f ms\n", median(pages));
    std::printf("  frame runs: ");
    for (double f : frame) std::printf("%.0f ", f);
    std::printf("\n");
    print_asset_bytes();

    XCloseDisplay(display);
    fs::remove_all(root);
    return 0;
}
