#include "ping_probe.hpp"

#include <poll.h>

#include <algorithm>

namespace tidyloom::testing {

namespace {

using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

}  // namespace

bool PingProbe::start(Window window) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    stopping_ = false;
    figures_ = {};
    thread_ = std::thread([this, display, window] { run(display, window); });
    return true;
}

PingProbe::Figures PingProbe::stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    return figures_;
}

PingProbe::~PingProbe() { stop(); }

void PingProbe::run(Display* display, Window window) {
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
    const Window root = DefaultRootWindow(display);
    // The answer goes to the root window, to whoever listens for its children's changes.
    XSelectInput(display, root, SubstructureNotifyMask);

    long serial = 0;
    Clock::time_point last_answer = Clock::now();
    Clock::time_point next_ping = last_answer;
    bool waiting = false;
    while (!stopping_) {
        const Clock::time_point now = Clock::now();
        if (!waiting && now >= next_ping) {
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = window;
            event.xclient.message_type = protocols;
            event.xclient.format = 32;
            event.xclient.data.l[0] = static_cast<long>(ping);
            event.xclient.data.l[1] = ++serial;  // the timestamp field comes back unchanged
            event.xclient.data.l[2] = static_cast<long>(window);
            XSendEvent(display, window, False, NoEventMask, &event);
            XFlush(display);
            waiting = true;
        }
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, waiting ? 5 : 1);
        while (XPending(display) > 0) {
            XEvent event{};
            XNextEvent(display, &event);
            if (event.type != ClientMessage || event.xclient.message_type != protocols ||
                static_cast<Atom>(event.xclient.data.l[0]) != ping ||
                event.xclient.data.l[1] != serial || !waiting) {
                continue;
            }
            const Clock::time_point answered = Clock::now();
            figures_.longest_ms = std::max(figures_.longest_ms, ms_between(last_answer, answered));
            ++figures_.answers;
            last_answer = answered;
            waiting = false;
            next_ping = answered + std::chrono::milliseconds(1);
        }
    }
    // A main loop still busy at the end counts up to now.
    figures_.longest_ms = std::max(figures_.longest_ms, ms_between(last_answer, Clock::now()));
    XCloseDisplay(display);
}

}  // namespace tidyloom::testing
