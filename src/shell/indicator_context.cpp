#include "shell/indicator_context.hpp"

namespace tidyloom::shell {

namespace {

// A source of the default context that serves the held-back context.
struct Server {
    GSource base;
    GMainContext* inner;
    std::size_t answers;
    gint64 open_at;  // monotonic microseconds
    bool open;
};

// A fresh context numbers its sources from 1, and nothing is taken from it while it is
// held back, so sources 1..n all being there means n answers are waiting.
bool answers_waiting(GMainContext* context, std::size_t answers) {
    for (std::size_t id = 1; id <= answers; ++id) {
        if (g_main_context_find_source_by_id(context, static_cast<guint>(id)) == nullptr) {
            return false;
        }
    }
    return true;
}

bool gate_open(Server* server) {
    if (!server->open) {
        server->open = answers_waiting(server->inner, server->answers) ||
                       g_get_monotonic_time() >= server->open_at;
    }
    return server->open;
}

gboolean ready(Server* server, gint* timeout) {
    if (!gate_open(server)) {
        // Takes the wake-up of an answer that came in, without serving it.
        (void)g_main_context_pending(server->inner);
        if (timeout != nullptr) {
            *timeout = static_cast<gint>((server->open_at - g_get_monotonic_time() + 999) / 1000);
        }
        return FALSE;
    }
    if (timeout != nullptr) *timeout = -1;
    return g_main_context_pending(server->inner);
}

gboolean serve(GSource* source, GSourceFunc, gpointer) {
    auto* server = reinterpret_cast<Server*>(source);
    // Also called when only the wake-up was seen, which must not open the gate.
    if (!gate_open(server)) {
        (void)g_main_context_pending(server->inner);
        return G_SOURCE_CONTINUE;
    }
    // One iteration takes every answer waiting, so the first serve handles all of them.
    g_main_context_iteration(server->inner, FALSE);
    return G_SOURCE_CONTINUE;
}

GSourceFuncs server_funcs = {
    [](GSource* source, gint* timeout) { return ready(reinterpret_cast<Server*>(source), timeout); },
    [](GSource* source) { return ready(reinterpret_cast<Server*>(source), nullptr); },
    serve,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

IndicatorContext::IndicatorContext(std::size_t answers, std::chrono::milliseconds limit)
    : context_(g_main_context_new()), server_(g_source_new(&server_funcs, sizeof(Server))) {
    auto* server = reinterpret_cast<Server*>(server_);
    server->inner = context_;
    server->answers = answers;
    server->open_at = g_get_monotonic_time() + static_cast<gint64>(limit.count()) * 1000;
    server->open = false;

    // Owned by this thread for good: a source added from another thread then signals the
    // context's wake-up, which the default loop watches.
    g_main_context_acquire(context_);
    gint priority = 0;
    g_main_context_prepare(context_, &priority);
    GPollFD fds[4];
    gint wait = 0;
    const gint count = g_main_context_query(context_, priority, &wait, fds, 4);
    for (gint i = 0; i < count && i < 4; ++i) {
        g_source_add_unix_fd(server_, fds[i].fd, static_cast<GIOCondition>(fds[i].events));
    }
    g_main_context_check(context_, priority, fds, count < 4 ? count : 4);

    g_source_set_name(server_, "tidyloom indicator context");
    g_source_attach(server_, nullptr);
}

IndicatorContext::~IndicatorContext() {
    g_source_destroy(server_);
    g_source_unref(server_);
    g_main_context_release(context_);
    g_main_context_unref(context_);
}

}  // namespace tidyloom::shell
