// A pass that is held must not hold up the windows: what the main thread asks (commands, a
// window close, the tray's "run") is answered while the pass still runs, and what waits for
// the pass replies when the pass is over. The pass is held at its first filing until the
// test lets it go, so "while the pass runs" needs no clock.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "commands/dispatcher.hpp"
#include "engine/run.hpp"
#include "platform/folders.hpp"
#include "shell/close_behaviour.hpp"
#include "shell/tray_menu.hpp"
#include "support/blocked_thread.hpp"
#include "support/recording_app.hpp"
#include "support/temp_home.hpp"
#include "support/test_core.hpp"

namespace tidyloom::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// How long an answer is waited for before the test calls it missing; only a failing test
// waits this long.
constexpr auto kPatience = 60s;

// Holds the pass at its first filing until released.
class PassGate {
public:
    void reach() {
        std::unique_lock lock(mutex_);
        reached_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
    }
    bool wait_reached() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kPatience, [this] { return reached_; });
    }
    void release() {
        const std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool reached_ = false;
    bool released_ = false;
};

bool ready(const std::shared_future<Result<std::string>>& reply) {
    return reply.wait_for(0s) == std::future_status::ready;
}

// Whether `done` comes true, looked at every millisecond until kPatience.
template <class Done>
bool comes_true(Done done) {
    const auto give_up = std::chrono::steady_clock::now() + kPatience;
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

class BusyPassTest : public ::testing::Test {
protected:
    BusyPassTest() {
        core_ = testing::make_test_core(home_.data());
        const std::string inbox = home_.path("inbox");
        fs::create_directories(inbox);
        testing::write_text_file(inbox + "/notes.txt", "x");
        Rule rule;
        rule.id = "notes";
        rule.name = "Notes";
        rule.enabled = true;
        rule.watches = {inbox};
        rule.conditions.extensions = {"txt"};
        rule.action = MoveTo{"{documents}"};
        testing::configure(*core_, [&](Config& c) {
            c.rules = {rule};
            c.settings.settle_seconds = 0;
            c.settings.close_prompted = true;
            c.settings.close_to_tray = true;
        });
        core_->engine.checkpoint = [gate = gate_](std::string_view point) {
            if (point == "scan.filed") gate->reach();
        };
        app_.add_window("main");
    }

    ~BusyPassTest() override { gate_->release(); }

    // Runs `work` on a thread of its own: whether it ended while the pass was held. When it
    // does not, the pass is let go, so that it can end and the test goes on to fail.
    template <class Work>
    bool ends_while_held(Work work) {
        std::promise<void> done;
        std::future<void> ended = done.get_future();
        std::thread thread([&] {
            work();
            done.set_value();
        });
        const bool in_time = ended.wait_for(kPatience) == std::future_status::ready;
        if (!in_time) gate_->release();
        thread.join();
        return in_time;
    }

    // Dispatches a call as the window does; the future gets its reply.
    std::shared_future<Result<std::string>> send(const std::string& name,
                                                 const std::string& args = "{}") {
        auto promise = std::make_shared<std::promise<Result<std::string>>>();
        std::shared_future<Result<std::string>> reply = promise->get_future().share();
        Result<CommandCall> made = command_call(name, args, "main");
        EXPECT_TRUE(made.ok()) << args;
        if (!made) return reply;
        EXPECT_TRUE(invoke_handler(core_, app_, made.value(),
                                   [promise](Result<std::string> r) { promise->set_value(std::move(r)); }))
            << name;
        return reply;
    }

    testing::TempHome home_;
    std::shared_ptr<PassGate> gate_ = std::make_shared<PassGate>();
    testing::RecordingApp app_;
    CorePtr core_;
};

TEST_F(BusyPassTest, TheWindowsAreAnsweredWhileAPassIsHeld) {
    // Asked from the window: the call returns and the pass goes on behind it.
    std::shared_future<Result<std::string>> pass;
    ASSERT_TRUE(ends_while_held([&] { pass = send("run_now"); })) << "run_now held the caller";
    ASSERT_TRUE(gate_->wait_reached()) << "the pass never filed";

    for (const char* name : {"get_config", "theme_pref", "get_undo_log", "background_status"}) {
        std::shared_future<Result<std::string>> reply;
        EXPECT_TRUE(ends_while_held([&] {
            reply = send(name);
            reply.wait();
        })) << name << " waited for the pass";
        EXPECT_TRUE(reply.get().ok()) << name;
    }

    bool hidden = false;
    EXPECT_TRUE(ends_while_held([&] { hidden = on_main_close_request(core_.get(), app_); }))
        << "the close waited";
    EXPECT_TRUE(hidden);
    EXPECT_FALSE(app_.window("main")->visible);
    EXPECT_TRUE(ends_while_held([&] {
        on_tray_menu_event(app_, "run", [this] { (void)run_now_detached(core_); });
    })) << "the tray's run waited";

    // Undo waits for the pass, on its own thread: it answers when the pass is over. The
    // tray's pass waits for the held one on the pass lock; once the undo waits there too (or
    // has answered), it has gone as far as it can while the pass is held. Every answer above
    // came while the pass was still held.
    const void* pass_lock = &core_->engine.pass_mutex;
    ASSERT_TRUE(comes_true([&] { return testing::waiting_on(pass_lock) == 1; }))
        << "the tray's pass never waited for the held one";
    const auto undo = send("undo_action", R"({"id":"no-such-entry"})");
    ASSERT_TRUE(comes_true([&] { return testing::waiting_on(pass_lock) == 2 || ready(undo); }));
    EXPECT_FALSE(ready(pass)) << "the pass ended before the test let it go";
    EXPECT_FALSE(ready(undo)) << "undo did not wait for the pass";

    gate_->release();
    ASSERT_EQ(pass.wait_for(kPatience), std::future_status::ready);
    EXPECT_TRUE(pass.get().ok());
    ASSERT_EQ(undo.wait_for(kPatience), std::future_status::ready);
    EXPECT_FALSE(undo.get().ok());
    EXPECT_TRUE(fs::exists(core_->known.documents + "/notes.txt"));
    // The tray's pass finds nothing left and ends too; the end of the program then gets
    // every lock.
    lock_for_program_end(*core_);
    core_->logbook.unlock();
    core_->config_mutex.unlock();
    core_->engine.pass_mutex.unlock();
}

}  // namespace
}  // namespace tidyloom::shell
