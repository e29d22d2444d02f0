/*
 * Measures how long an X window's main loop goes without answering, by pinging it and a window of
 * the probe's own side by side. start() opens two connections and gives one to each of two
 * threads: ping() sends the pings and times the answers, answer() returns those for the probe's
 * window, and each closes its connection when it ends. stopping_ ends both loops. figures_ is
 * filled by ping() on its way out and read by stop() after the join, so it needs no lock. A
 * running probe must be stopped before start() is called again, since assigning to a running
 * std::thread ends the program.
 */
#include "ping_probe.hpp"

#include <poll.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <fstream>
#include <string>

namespace tidyloom::testing {

namespace {

using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The time thread `pid` of process `pid` has spent waiting for a processor so far (ms), or 0
// where the kernel does not say.
double queued_ms(pid_t pid) {
    // A process's main thread has the process's own number, so the same number stands twice in the
    // path.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/schedstat");
    double on_cpu_ns = 0;
    double waiting_ns = 0;
    if (!(stat >> on_cpu_ns >> waiting_ns)) return 0;
    // The kernel counts in nanoseconds, from the thread's start; callers take differences.
    return waiting_ns / 1e6;
}

// One pinged window and its figures. At most one ping is on its way at a time, the one numbered
// `serial` while `waiting` is set.
struct Target {
    Window window = 0;
    pid_t main_thread = 0;  // whose waits for a processor are taken out of the gaps; 0: none
    long serial = 0;
    bool waiting = false;
    Clock::time_point last_answer;
    Clock::time_point next_ping;
    double queued_at_last_answer = 0;
    double longest_ms = 0;
    double unqueued_ms = 0;
    long answers = 0;

    // Notes the gap from the last answer to `at`.
    void note_gap(Clock::time_point at) {
        const double gap = ms_between(last_answer, at);
        longest_ms = std::max(longest_ms, gap);
        if (main_thread == 0) return;
        const double queued = queued_ms(main_thread);
        // With a gap of 300 ms in which the total wait rose from 40 to 290 ms, 50 ms remain. The
        // two maxima are kept apart and may come from different gaps.
        unqueued_ms = std::max(unqueued_ms, gap - (queued - queued_at_last_answer));
        queued_at_last_answer = queued;
    }
};

// The root window also reports other changes of its children. The type is tested first because
// xclient is one member of a union and means something only for a ClientMessage.
bool is_ping(const XEvent& event, Atom protocols, Atom ping) {
    return event.type == ClientMessage && event.xclient.message_type == protocols &&
           static_cast<Atom>(event.xclient.data.l[0]) == ping;
}

// Waits up to `ms` for something to read from the display.
void wait_readable(Display* display, int ms) {
    // The result is not needed: after a timeout or a signal the callers just ask XPending and go
    // round again.
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    poll(&fd, 1, ms);
}

}  // namespace

bool PingProbe::start(Window window, pid_t pid) {
    Display* pinging = XOpenDisplay(nullptr);
    Display* answering = XOpenDisplay(nullptr);
    if (pinging == nullptr || answering == nullptr) {
        if (pinging != nullptr) XCloseDisplay(pinging);
        if (answering != nullptr) XCloseDisplay(answering);
        return false;
    }
    // The window is never shown; it only has to exist. It is made on the answering connection
    // because an event sent with an empty mask goes to the client that created the window.
    const Window own = XCreateSimpleWindow(answering, DefaultRootWindow(answering), 0, 0, 1, 1,
                                           0, 0, 0);
    // The server must know the window before the other connection sends to it, or that send would
    // fail with BadWindow.
    XSync(answering, False);
    // Cleared before the threads start, or they would see the last stop() and end at once.
    stopping_ = false;
    figures_ = {};
    answerer_ = std::thread([this, answering, own] { answer(answering, own); });
    pinger_ = std::thread([this, pinging, window, pid, own] { ping(pinging, window, pid, own); });
    return true;
}

PingProbe::Figures PingProbe::stop() {
    // With nothing running neither thread is joinable, and the figures of the last run come back
    // again.
    stopping_ = true;
    if (pinger_.joinable()) pinger_.join();
    if (answerer_.joinable()) answerer_.join();
    return figures_;
}

// Destroying a thread that was not joined would end the program.
PingProbe::~PingProbe() { stop(); }

// Answers pings of the probe's own window as GTK does: the message goes back to the root
// window for whoever listens there.
void PingProbe::answer(Display* display, Window own) {
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
    const Window root = DefaultRootWindow(display);
    while (!stopping_) {
        wait_readable(display, 5);
        while (XPending(display) > 0) {
            XEvent event{};
            XNextEvent(display, &event);
            if (!is_ping(event, protocols, ping) || event.xclient.window != own) continue;
            // Only the window changes; the serial and the pinged window in the data go back
            // untouched, and ping() matches on them.
            event.xclient.window = root;
            XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask,
                       &event);
            XFlush(display);
        }
    }
    XDestroyWindow(display, own);
    XCloseDisplay(display);
}

void PingProbe::ping(Display* display, Window window, pid_t pid, Window own) {
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
    const Window root = DefaultRootWindow(display);
    // The answers go to the root window, to whoever listens for its children's changes.
    XSelectInput(display, root, SubstructureNotifyMask);

    const Clock::time_point start = Clock::now();
    std::array<Target, 2> targets;
    targets[0].window = window;
    targets[0].main_thread = pid;
    // Waits from before the probe started must not be taken out of the first gap.
    targets[0].queued_at_last_answer = queued_ms(pid);
    targets[1].window = own;
    // Counting from the start makes a window that never answers show the whole run as its gap.
    for (Target& target : targets) target.last_answer = target.next_ping = start;

    while (!stopping_) {
        const Clock::time_point now = Clock::now();
        for (Target& target : targets) {
            if (target.waiting || now < target.next_ping) continue;
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = target.window;
            event.xclient.message_type = protocols;
            event.xclient.format = 32;
            event.xclient.data.l[0] = static_cast<long>(ping);
            event.xclient.data.l[1] = ++target.serial;  // the timestamp field comes back as sent
            event.xclient.data.l[2] = static_cast<long>(target.window);
            XSendEvent(display, target.window, False, NoEventMask, &event);
            target.waiting = true;
        }
        XFlush(display);
        // The short wait also brings the loop round in time for the next ping and for stopping_.
        wait_readable(display, 1);
        while (XPending(display) > 0) {
            XEvent event{};
            XNextEvent(display, &event);
            if (!is_ping(event, protocols, ping)) continue;
            for (Target& target : targets) {
                // Both are needed: the two targets count their serials from 1 alike, and other
                // programs' pings of the same window may be answered here too.
                if (!target.waiting || static_cast<Window>(event.xclient.data.l[2]) != target.window ||
                    event.xclient.data.l[1] != target.serial) {
                    continue;
                }
                const Clock::time_point answered = Clock::now();
                target.note_gap(answered);
                ++target.answers;
                target.last_answer = answered;
                target.waiting = false;
                target.next_ping = answered + std::chrono::milliseconds(1);
            }
        }
    }
    // A main loop still busy at the end counts up to now.
    const Clock::time_point end = Clock::now();
    for (Target& target : targets) target.note_gap(end);
    figures_.longest_ms = targets[0].longest_ms;
    figures_.unqueued_ms = targets[0].unqueued_ms;
    figures_.answers = targets[0].answers;
    figures_.reference_ms = targets[1].longest_ms;
    XCloseDisplay(display);
}

}  // namespace tidyloom::testing
