// The main context the tray indicator is made in.
//
// The indicator library, as it is made, asks for the session bus and watches the tray
// host's name at once. If the host's name is answered before the bus, the library builds
// its host proxy without a connection and the icon never registers. Both requests answer
// into this context; the default main loop serves it only once both answers are in (or a
// limit has passed), and then in one go, so the bus is always taken first.
// Main thread only.
#pragma once

#include <glib.h>

#include <chrono>
#include <cstddef>

namespace tidyloom::shell {

class IndicatorContext {
public:
    // Held back until `answers` sources are waiting in it, or for `limit` at most.
    explicit IndicatorContext(std::size_t answers = 2,
                              std::chrono::milliseconds limit = std::chrono::seconds(2));
    ~IndicatorContext();
    IndicatorContext(const IndicatorContext&) = delete;
    IndicatorContext& operator=(const IndicatorContext&) = delete;

    // Makes this the thread's default context for the asynchronous requests started in
    // `make`; what they later start themselves goes to the default context as usual.
    template <class Make>
    auto make_in(Make make) {
        g_main_context_push_thread_default(context_);
        auto made = make();
        g_main_context_pop_thread_default(context_);
        return made;
    }

private:
    GMainContext* context_;
    GSource* server_;
};

}  // namespace tidyloom::shell
