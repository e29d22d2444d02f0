/*
 * Starts programs as child processes and observes or drives their windows over a separate X
 * connection. A child's end is found by polling waitpid, and the status it gives is kept for later
 * calls. Window state changes some time after a request, so the waiting methods poll against a
 * steady-clock deadline and report a timeout through their result. To catch activation requests,
 * watch_requests must come before the action that causes them, and wait_activation_request
 * afterwards reads them from the same connection's event queue.
 */
#include "program_harness.hpp"

#include "support/patience.hpp"
#include "x_windows.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>
#include <vector>

namespace tidyloom::testing {

namespace {

using namespace std::chrono_literals;

// The class holds the connection as a void pointer, which keeps Xlib out of the header; each
// method casts it back here.
Display* dpy(void* d) { return static_cast<Display*>(d); }


// Xlib's default handler ends the process on a protocol error. A window can vanish between being
// found and being queried, so errors are swallowed and callers look at the return values instead.
int ignore_errors(Display*, XErrorEvent*) { return 0; }

}  // namespace

RunningProgram::RunningProgram(const std::string& log, const std::string& folder,
                               const std::string& executable,
                               const std::vector<std::string>& args) {
    // Built before the fork because growing a vector allocates, which the child of a threaded
    // process must not do. The pointers borrow from the arguments, which outlive the exec.
    std::vector<char*> argv{const_cast<char*>(executable.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_ = fork();
    if (pid_ == 0) {
        // Only calls that are safe after a fork in a threaded process, until the exec.
        if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(127);
        // The copies on 1 and 2 do not inherit O_CLOEXEC, so they survive the exec while the
        // original descriptor closes.
        dup2(out, 1);
        dup2(out, 2);
        execvp(executable.c_str(), argv.data());
        // Reached only when the exec failed. _exit skips the exit handlers and stream buffers
        // copied from the test process.
        _exit(127);
    }
    close(out);
}

RunningProgram::~RunningProgram() {
    if (running()) {
        // The wait after the kill reaps the child, so no zombie stays behind.
        kill(pid_, SIGKILL);
        wait_exit();
    }
}

// A child can be reaped only once, so the first status is stored and returned from then on. A
// limit of zero still checks once. A child ended by SIGKILL (9) gives 128 + 9 = 137.
std::optional<int> RunningProgram::wait_exit(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!status_) {
        int status = 0;
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (done < 0 || std::chrono::steady_clock::now() >= end) break;
        std::this_thread::sleep_for(10ms);
    }
    return status_;
}

// A failed fork leaves -1 here, which kill would take to mean every process it may signal; the
// check on pid_ stops that.
bool RunningProgram::running() { return pid_ > 0 && !wait_exit(0ms); }

void RunningProgram::signal(int sig) {
    // Checking first means a child already reaped is not signalled, as its pid may belong to
    // another process by then.
    if (running()) kill(pid_, sig);
}

WindowManager::WindowManager()
    : home_(std::make_unique<TempHome>()) {
    // Must come before the start below, since the child gets its environment when it is launched.
    home_->set_env("XDG_CACHE_HOME", home_->path("cache"));
    program_ = std::make_unique<RunningProgram>("/dev/null", "", "openbox");
    XDesktop x;
    const auto end = std::chrono::steady_clock::now() + kPatience;
    // Passing the deadline is not reported here; a test that depends on the window manager asks
    // has_window_manager itself.
    while (!x.has_window_manager() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(20ms);
    }
}

// The program first, while the home it was started with still exists.
WindowManager::~WindowManager() { program_.reset(); }

XDesktop::XDesktop() : display_(XOpenDisplay(nullptr)) {
    // The handler applies to the whole process, not just to this connection.
    if (display_ != nullptr) XSetErrorHandler(ignore_errors);
}

XDesktop::~XDesktop() {
    if (display_ != nullptr) XCloseDisplay(dpy(display_));
}

std::optional<unsigned long> XDesktop::find_window(pid_t pid, const std::string& title,
                                                   std::chrono::milliseconds limit) {
    Display* d = dpy(display_);
    const auto end = std::chrono::steady_clock::now() + limit;
    // Looks before checking the time, so a limit of zero still gives one look.
    do {
        if (const auto w = x_find_window(d, pid, title)) return *w;
        std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < end);
    return std::nullopt;
}

bool XDesktop::viewable(unsigned long window) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(dpy(display_), window, &attributes) == 0) return false;
    // IsViewable also requires every ancestor to be mapped, so a window inside an unmapped frame
    // counts as hidden.
    return attributes.map_state == IsViewable;
}

XDesktop::Size XDesktop::size(unsigned long window) {
    Size out;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(dpy(display_), window, &attributes) != 0) {
        out.width = attributes.width;
        out.height = attributes.height;
    }
    XSizeHints hints{};
    long supplied = 0;
    // Without a minimum-size hint the minimum stays 0 by 0.
    if (XGetWMNormalHints(dpy(display_), window, &hints, &supplied) != 0 &&
        (hints.flags & PMinSize) != 0) {
        out.min_width = hints.min_width;
        out.min_height = hints.min_height;
    }
    return out;
}

bool XDesktop::wait_viewable(unsigned long window, bool wanted, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (viewable(window) != wanted) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

void XDesktop::close(unsigned long window) {
    Display* d = dpy(display_);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window, which decides
    // what closing means.
    XSendEvent(d, window, False, NoEventMask, &event);
    XFlush(d);
}

void XDesktop::move_resize(unsigned long window, int x, int y, int width, int height) {
    Display* d = dpy(display_);
    XMoveResizeWindow(d, window, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(d, False);
}

bool XDesktop::overlap(unsigned long a, unsigned long b) {
    Display* d = dpy(display_);
    struct Box {
        int left = 0, top = 0, width = 0, height = 0;
    };
    const auto box = [d](unsigned long w) {
        Box out;
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(d, w, &attributes) == 0) return out;
        Window child = 0;
        // A window manager may put the window in a frame, and its attributes are then relative to
        // that frame. Only root coordinates can be compared.
        XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &out.left, &out.top, &child);
        out.width = attributes.width;
        out.height = attributes.height;
        return out;
    };
    const Box one = box(a);
    const Box two = box(b);
    // The comparisons are strict, so windows that merely touch do not overlap: one spanning 0 to
    // 100 and one starting at 100 give 100 < 100, false.
    return one.left < two.left + two.width && two.left < one.left + one.width &&
           one.top < two.top + two.height && two.top < one.top + one.height;
}

void XDesktop::click(unsigned long window) {
    Display* d = dpy(display_);
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(d, window, &attributes) == 0) return;
    int x = 0;
    int y = 0;
    Window child = 0;
    XTranslateCoordinates(d, window, DefaultRootWindow(d), attributes.width / 2,
                          attributes.height / 2, &x, &y, &child);
    XTestFakeMotionEvent(d, DefaultScreen(d), x, y, CurrentTime);
    XSync(d, False);
    // Gives the client time to notice the pointer's arrival before the press. The click lands on
    // whatever is topmost at that point, so the window must not be covered.
    std::this_thread::sleep_for(50ms);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
}

std::optional<long> XDesktop::offered_functions(unsigned long window) {
    Display* d = dpy(display_);
    const Atom hints = XInternAtom(d, "_MOTIF_WM_HINTS", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, window, hints, 0, 5, False, hints, &type, &format, &count, &after,
                           &data) != Success ||
        data == nullptr) {
        return std::nullopt;
    }
    // Fields: flags, functions, decorations, ...; flag 1 says the functions are given.
    const long* fields = reinterpret_cast<const long*>(data);
    std::optional<long> functions;
    if (format == 32 && count >= 2 && (fields[0] & 1) != 0) functions = fields[1];
    XFree(data);
    return functions;
}

void XDesktop::iconify(unsigned long window) {
    Display* d = dpy(display_);
    XIconifyWindow(d, window, DefaultScreen(d));
    XFlush(d);
}

std::optional<long> XDesktop::wm_state(unsigned long window) {
    Display* d = dpy(display_);
    const Atom wm_state = XInternAtom(d, "WM_STATE", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::optional<long> state;
    if (XGetWindowProperty(d, window, wm_state, 0, 2, False, wm_state, &type, &format, &count,
                           &after, &data) == Success &&
        data != nullptr && format == 32 && count >= 1) {
        const long value = reinterpret_cast<long*>(data)[0];
        // A withdrawn window and one without the property both give none.
        if (value != WithdrawnState) state = value;
    }
    if (data != nullptr) XFree(data);
    return state;
}

bool XDesktop::wait_wm_state(unsigned long window, std::optional<long> wanted,
                             std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (wm_state(window) != wanted) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

void XDesktop::watch_requests() {
    Display* d = dpy(display_);
    // Requests to the window manager are sent to the root window for its substructure.
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    // Makes sure the server has the selection before returning, so a request made right afterwards
    // is not missed.
    XSync(d, False);
}

bool XDesktop::wait_activation_request(unsigned long window, std::chrono::milliseconds limit) {
    Display* d = dpy(display_);
    const Atom activate = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // XNextEvent blocks on an empty queue, so XPending is asked first to keep to the deadline.
        // Events that do not match are discarded, including requests for other windows.
        while (XPending(d) > 0) {
            XEvent event{};
            XNextEvent(d, &event);
            if (event.type == ClientMessage && event.xclient.message_type == activate &&
                event.xclient.window == window) {
                return true;
            }
        }
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(10ms);
    }
}

std::optional<unsigned long> XDesktop::active_window() {
    Display* d = dpy(display_);
    return x_window_property(d, DefaultRootWindow(d), "_NET_ACTIVE_WINDOW", XA_WINDOW);
}

bool XDesktop::has_window_manager() {
    Display* d = dpy(display_);
    return x_window_property(d, DefaultRootWindow(d), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW)
        .has_value();
}

}  // namespace tidyloom::testing
