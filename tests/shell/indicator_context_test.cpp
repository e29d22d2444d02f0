// The context the tray indicator is made in: its first answers wait for each other.
#include "shell/indicator_context.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "gui_support.hpp"

namespace tidyloom::shell {
namespace {

using namespace std::chrono_literals;

struct Answers {
    std::atomic<bool> fast_done{false};
    std::atomic<bool> slow_done{false};
    bool fast_saw_slow_done = false;
    int served = 0;
};

struct Request {
    Answers* answers;
    bool slow;
};

// A request answered from a worker thread, as the indicator library's bus requests are;
// a slow one answers only once a quick one has.
void request(Answers& answers, bool slow) {
    GTask* task = g_task_new(
        nullptr, nullptr,
        [](GObject*, GAsyncResult* result, gpointer) {
            const auto* r = static_cast<const Request*>(g_task_get_task_data(G_TASK(result)));
            if (!r->slow) r->answers->fast_saw_slow_done = r->answers->slow_done;
            ++r->answers->served;
        },
        nullptr);
    g_task_set_task_data(task, new Request{&answers, slow},
                         [](gpointer r) { delete static_cast<Request*>(r); });
    g_task_run_in_thread(task, [](GTask* t, gpointer, gpointer data, GCancellable*) {
        const auto* r = static_cast<const Request*>(data);
        if (r->slow) {
            r->answers->fast_done.wait(false);
            r->answers->slow_done = true;
            g_task_return_boolean(t, TRUE);
        } else {
            g_task_return_boolean(t, TRUE);
            r->answers->fast_done = true;
            r->answers->fast_done.notify_all();
        }
    });
    g_object_unref(task);
}

// Runs the default loop with no timer of its own, so an answer must wake it; false when
// `limit` passes first.
bool serve_until(const std::function<bool()>& done,
                 std::chrono::milliseconds limit = testing::kPatience) {
    bool late = false;
    const guint guard = g_timeout_add(
        static_cast<guint>(limit.count()),
        [](gpointer flag) {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &late);
    while (!done() && !late) g_main_context_iteration(nullptr, TRUE);
    if (!late) g_source_remove(guard);
    return !late;
}

TEST(IndicatorContext, HoldsTheFirstAnswersUntilAllAreInThenServesLaterOnesAtOnce) {
    Answers answers;
    IndicatorContext context(2, testing::kPatience);
    context.make_in([&] {
        request(answers, false);
        request(answers, true);
        return 0;
    });
    ASSERT_TRUE(serve_until([&] { return answers.served == 2; }));
    EXPECT_TRUE(answers.fast_saw_slow_done) << "the quick answer was served before the slow one";

    // Once open, an answer coming from another thread wakes the default loop.
    context.make_in([&] {
        request(answers, false);
        return 0;
    });
    EXPECT_TRUE(serve_until([&] { return answers.served == 3; }));
}

TEST(IndicatorContext, OpensAfterItsLimitWhenAnAnswerNeverComes) {
    Answers answers;
    IndicatorContext context(2, 200ms);
    const auto start = std::chrono::steady_clock::now();
    context.make_in([&] {
        request(answers, false);
        return 0;
    });
    ASSERT_TRUE(serve_until([&] { return answers.served == 1; }));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
}

}  // namespace
}  // namespace tidyloom::shell
