// Watches whether a window's main loop answers: sends the window _NET_WM_PING, waits for
// the pong (GTK answers from its main loop), sends the next 1 ms later, and notes the
// longest time between two answers. A main loop that is busy for 300 ms shows as a gap
// of about 300 ms.
//
// A window of the probe's own, answered by a thread that does nothing else, is pinged the
// same way at the same time: its longest gap is what the display and a busy machine cost
// any program then, and the program's gap beyond it is the program's own.
//
// Each gap is also taken less the time the program's main thread spent in it waiting for a
// processor (from /proc's schedstat): a main loop that works or is held shows whole there,
// one that a busy machine keeps off the processors does not.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <atomic>
#include <thread>

namespace tidyloom::testing {

class PingProbe {
public:
    struct Figures {
        double longest_ms = 0;    // the watched window's longest time between two answers
        double unqueued_ms = 0;   // the same, each gap less the main thread's wait for a processor
        double reference_ms = 0;  // the longest for the probe's own window
        long answers = 0;         // of the watched window
    };

    // Starts pinging `window`, whose main loop runs on the main thread of process `pid`, on
    // the display named by DISPLAY. False when the display cannot be opened.
    bool start(Window window, pid_t pid);
    // Stops and gives the figures since start.
    Figures stop();
    ~PingProbe();

private:
    void ping(Display* display, Window window, pid_t pid, Window own);
    void answer(Display* display, Window own);

    std::thread pinger_;
    std::thread answerer_;
    std::atomic<bool> stopping_{false};
    Figures figures_;
};

}  // namespace tidyloom::testing
