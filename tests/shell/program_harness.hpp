// Runs the real program for a test, and looks at its windows through X11.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/patience.hpp"
#include "support/temp_home.hpp"

namespace tidyloom::testing {

// The program, started with the test's environment. Killed at the end if still running.
class RunningProgram {
public:
    // Starts the program (or another executable, looked up in PATH) in `folder` (the
    // current folder when empty); its output goes to `log`.
    RunningProgram(const std::string& log, const std::string& folder = "",
                   const std::string& executable = TIDYLOOM_PROGRAM,
                   const std::vector<std::string>& args = {});
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    pid_t pid() const { return pid_; }
    // The exit code once it ended within `limit` (128 + the signal when a signal ended it).
    std::optional<int> wait_exit(std::chrono::milliseconds limit = kPatience);
    bool running();
    void signal(int sig);

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// A window manager (openbox) on the test's display, keeping its cache in a home of its
// own, until it goes out of scope.
class WindowManager {
public:
    // Starts it and waits up to kPatience for it to announce itself.
    WindowManager();
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

private:
    std::unique_ptr<TempHome> home_;
    std::unique_ptr<RunningProgram> program_;
};

// A connection to the test's X display.
class XDesktop {
public:
    XDesktop();
    ~XDesktop();
    XDesktop(const XDesktop&) = delete;
    XDesktop& operator=(const XDesktop&) = delete;

    bool connected() const { return display_ != nullptr; }
    // The top-level window of a process with this title (not the hidden client leader),
    // waiting up to `limit` for it.
    std::optional<unsigned long> find_window(pid_t pid, const std::string& title,
                                             std::chrono::milliseconds limit = kPatience);
    bool viewable(unsigned long window);
    struct Size {
        int width = 0;
        int height = 0;
        int min_width = 0;
        int min_height = 0;
    };
    // The window's size and the smallest size it allows.
    Size size(unsigned long window);
    // Waits until the window is (or is not) viewable.
    bool wait_viewable(unsigned long window, bool wanted,
                       std::chrono::milliseconds limit = kPatience);
    // Asks the window to close, as its close button does.
    void close(unsigned long window);
    // Asks for the window to be moved and sized, as a client may.
    void move_resize(unsigned long window, int x, int y, int width, int height);
    // True while the two windows share a part of the screen.
    bool overlap(unsigned long a, unsigned long b);
    // Moves the pointer to the middle of the window and clicks the first button there, as
    // the user's mouse does.
    void click(unsigned long window);
    // The window manager functions that the window's _MOTIF_WM_HINTS allow; none when
    // they restrict none.
    std::optional<long> offered_functions(unsigned long window);
    static constexpr long kMoveOnly = 1L << 2;
    // Asks the window manager to minimise the window.
    void iconify(unsigned long window);
    // The window's WM_STATE: 1 shown, 3 minimised, none when withdrawn (hidden).
    std::optional<long> wm_state(unsigned long window);
    // Waits until the window's WM_STATE is `wanted` (none: withdrawn).
    bool wait_wm_state(unsigned long window, std::optional<long> wanted,
                       std::chrono::milliseconds limit = kPatience);
    static constexpr long kIconic = 3;
    // From now on, notes what clients ask of the window manager.
    void watch_requests();
    // Waits until a client has asked the window manager to activate the window (a request
    // made after watch_requests).
    bool wait_activation_request(unsigned long window,
                                 std::chrono::milliseconds limit = kPatience);
    // The window the window manager calls active, if any.
    std::optional<unsigned long> active_window();
    // True once a window manager has announced itself.
    bool has_window_manager();

private:
    void* display_ = nullptr;
};

}  // namespace tidyloom::testing
