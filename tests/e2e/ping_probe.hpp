// Watches whether a window's main loop answers: sends the window _NET_WM_PING, waits for
// the pong (GTK answers from its main loop), sends the next 1 ms later, and notes the
// longest time between two answers. A main loop that is busy for 300 ms shows as a gap
// of about 300 ms. Runs on a thread of its own with its own connection to the display.
#pragma once

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace tidyloom::testing {

class PingProbe {
public:
    struct Figures {
        double longest_ms = 0;  // the longest time between two answers (or from the start)
        long answers = 0;
    };

    // Starts pinging `window` on the display named by DISPLAY. False when the display
    // cannot be opened.
    bool start(Window window);
    // Stops and gives the figures since start.
    Figures stop();
    ~PingProbe();

private:
    void run(Display* display, Window window);

    std::thread thread_;
    std::atomic<bool> stopping_{false};
    Figures figures_;
};

}  // namespace tidyloom::testing
