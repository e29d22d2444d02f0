// A pass held inside a slow PDF must not hold up the windows: what the main thread asks
// (commands, a window close, the tray's "run") is answered at once, and what waits for the
// pass replies when the pass is over.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include "commands/dispatcher.hpp"
#include "engine/run.hpp"
#include "platform/folders.hpp"
#include "shell/close_behaviour.hpp"
#include "shell/tray_menu.hpp"
#include "support/held_pdf_worker.hpp"
#include "support/recording_app.hpp"
#include "support/temp_home.hpp"
#include "support/test_core.hpp"

namespace tidyloom::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

constexpr auto kAnswerWithin = 50ms;

class BusyPassTest : public ::testing::Test {
protected:
    BusyPassTest() {
        testing::install_held_pdf_worker(home_, gate_, std::chrono::seconds(10));

        core_ = testing::make_test_core(home_.data());
        const std::string pdfs = home_.path("pdfs");
        fs::create_directories(pdfs);
        testing::write_text_file(pdfs + "/slow.pdf", "%PDF-1.4");
        Rule rule;
        rule.id = "words";
        rule.name = "Words";
        rule.enabled = true;
        rule.watches = {pdfs};
        rule.conditions.pdf_text = true;
        rule.conditions.pdf_words = {"invoice"};
        rule.action = MoveTo{"{documents}"};
        testing::configure(*core_, [&](Config& c) {
            c.rules = {rule};
            c.settings.settle_seconds = 0;
            c.settings.close_prompted = true;
            c.settings.close_to_tray = true;
        });
        app_.add_window("main");
    }

    ~BusyPassTest() override { release(); }

    bool pass_held() { return testing::held_pass_started(gate_); }
    void release() { testing::release_held_pass(gate_); }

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
    const std::string gate_ = home_.path("gate");
    testing::RecordingApp app_;
    CorePtr core_;
};

TEST_F(BusyPassTest, TheWindowsAreAnsweredWhileAPassWaitsOnASlowPdf) {
    // Asked from the window: the call returns at once and the pass goes on behind it.
    Steady::time_point asked = Steady::now();
    const auto pass = send("run_now");
    EXPECT_LT(Steady::now() - asked, kAnswerWithin) << "run_now held the caller";
    ASSERT_TRUE(pass_held()) << "the pass never reached the PDF";

    for (const char* name : {"get_config", "theme_pref", "get_undo_log", "background_status"}) {
        asked = Steady::now();
        const auto reply = send(name);
        ASSERT_EQ(reply.wait_for(kAnswerWithin), std::future_status::ready) << name;
        EXPECT_TRUE(reply.get().ok()) << name;
    }

    asked = Steady::now();
    EXPECT_TRUE(on_main_close_request(core_.get(), app_));
    EXPECT_LT(Steady::now() - asked, kAnswerWithin) << "the close waited";
    EXPECT_FALSE(app_.window("main")->visible);

    asked = Steady::now();
    on_tray_menu_event(app_, "run", [this] { (void)run_now_detached(core_); });
    EXPECT_LT(Steady::now() - asked, kAnswerWithin) << "the tray's run waited";

    // Undo waits for the pass, on its own thread: it answers when the pass is over.
    const auto undo = send("undo_action", R"({"id":"no-such-entry"})");
    EXPECT_EQ(undo.wait_for(100ms), std::future_status::timeout);
    EXPECT_EQ(pass.wait_for(0ms), std::future_status::timeout);

    release();
    ASSERT_EQ(pass.wait_for(15s), std::future_status::ready);
    EXPECT_TRUE(pass.get().ok());
    ASSERT_EQ(undo.wait_for(15s), std::future_status::ready);
    EXPECT_FALSE(undo.get().ok());
    // The tray's pass finds the gate open and ends too; the end of the program then gets
    // every lock.
    lock_for_program_end(*core_);
    core_->logbook.unlock();
    core_->config_mutex.unlock();
    core_->engine.pass_mutex.unlock();
}

}  // namespace
}  // namespace tidyloom::shell
