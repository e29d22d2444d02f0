// The real program, started under the test's own home, data and runtime folders, with a
// fake tray host on the session bus and a window manager on the virtual display.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "fake_tray_host.hpp"
#include "gui_support.hpp"
#include "program_harness.hpp"
#include "state/config_store.hpp"
#include "support/temp_home.hpp"

namespace tidyloom::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class Program : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!gui_available() || std::string(TIDYLOOM_PROGRAM).empty()) return;
        // A window manager, for the focus of a window brought back.
        window_manager_ = new WindowManager;
    }
    static void TearDownTestSuite() {
        delete window_manager_;
        window_manager_ = nullptr;
    }

    void SetUp() override {
        if (!gui_available()) GTEST_SKIP() << "needs a display";
        if (std::string(TIDYLOOM_PROGRAM).empty()) GTEST_SKIP() << "the program is not built";
        ASSERT_TRUE(fake_tray_host().ready()) << "the fake tray host could not take its name";
        ASSERT_TRUE(x_.connected());
        const std::string run = home_.path("run");
        fs::create_directories(run);
        fs::permissions(run, fs::perms::owner_all);
        home_.set_env("XDG_RUNTIME_DIR", run);
        home_.set_env("NO_AT_BRIDGE", "1");
    }
    void TearDown() override { fake_tray_host().set_on_register(nullptr); }

    // Starts the program and waits until its setup has made the tray icon.
    std::unique_ptr<RunningProgram> start(const std::string& folder = "") {
        const std::size_t since = fake_tray_host().registrations();
        auto program =
            std::make_unique<RunningProgram>(home_.path("program-" + std::to_string(++starts_) + ".log"), folder);
        item_ = fake_tray_host().wait_for_item(program->pid(), kPatience, since);
        EXPECT_TRUE(item_.has_value()) << "no tray icon; output:\n" << log();
        return program;
    }

    std::string log() const {
        return fs::exists(home_.path("program-" + std::to_string(starts_) + ".log"))
                   ? read_text_file(home_.path("program-" + std::to_string(starts_) + ".log"))
                   : "";
    }

    void write_config(const std::function<void(Config&)>& change) {
        Config config = default_config();
        change(config);
        ASSERT_TRUE(write_config_file(home_.data() + "/config.json", config).ok());
    }

    // Runs the program where no display can be opened, logging to `log_name`, to its end:
    // its exit code.
    std::optional<int> run_without_display(const std::string& log_name) {
        const char* display = std::getenv("DISPLAY");
        const std::string shown_on = display != nullptr ? display : "";
        home_.set_env("DISPLAY", std::nullopt);
        home_.set_env("WAYLAND_DISPLAY", std::nullopt);
        RunningProgram headless(home_.path(log_name));
        const auto code = headless.wait_exit();
        home_.set_env("DISPLAY", shown_on);
        return code;
    }

    void quit_from_tray(RunningProgram& program) {
        ASSERT_TRUE(item_);
        const auto menu = wait_for_tray_menu(*item_, kPatience);
        ASSERT_EQ(menu.size(), 5u);
        click_tray_entry(*item_, menu[4].id);
        EXPECT_EQ(program.wait_exit(), 0) << log();
    }

    static WindowManager* window_manager_;
    TempHome home_;
    XDesktop x_;
    std::optional<TrayItem> item_;
    int starts_ = 0;
};

WindowManager* Program::window_manager_ = nullptr;

TEST_F(Program, MakesAMissingDataFolderShowsItsTrayMenuAndQuitsWithZero) {
    const std::string data = home_.path("not/yet/there");
    home_.set_env("TIDYLOOM_DATA_DIR", data);
    auto program = start();
    ASSERT_TRUE(item_);
    EXPECT_TRUE(fs::is_regular_file(data + "/config.json"));

    const auto menu = wait_for_tray_menu(*item_, kPatience);
    ASSERT_EQ(menu.size(), 5u);
    EXPECT_EQ(menu[0].label, "Open Tidyloom");
    EXPECT_EQ(menu[1].label, "Find a moved file");
    EXPECT_EQ(menu[2].label, "Run all recipes now");
    EXPECT_EQ(menu[3].type, "separator");
    EXPECT_EQ(menu[4].label, "Quit Tidyloom");
    EXPECT_EQ(read_tray_title(*item_), "Tidyloom is watching your folders");

    const auto main = x_.find_window(program->pid(), "Tidyloom");
    ASSERT_TRUE(main) << "no window titled Tidyloom";
    EXPECT_TRUE(x_.wait_viewable(*main, true));
    const auto size = x_.size(*main);
    EXPECT_EQ(size.width, 800);
    EXPECT_EQ(size.height, 600);
    EXPECT_EQ(size.min_width, 720);
    EXPECT_EQ(size.min_height, 520);
    click_tray_entry(*item_, menu[4].id);
    EXPECT_EQ(program->wait_exit(), 0) << log();
}

TEST_F(Program, AnEmptyDataFolderMeansTheCurrentFolderAndATermSignalQuits) {
    home_.set_env("TIDYLOOM_DATA_DIR", "");
    const std::string here = home_.path("here");
    fs::create_directories(here);
    auto program = start(here);
    ASSERT_TRUE(item_);
    EXPECT_TRUE(fs::is_regular_file(here + "/config.json"));
    EXPECT_FALSE(fs::exists(home_.data() + "/config.json"));
    program->signal(SIGTERM);
    EXPECT_EQ(program->wait_exit(), 0) << log();
}

// The start-up pass runs beside the main loop: the tray comes up without waiting for it.
TEST_F(Program, TheStartUpPassFilesAndLogsWithoutHoldingUpTheTray) {
    write_config([](Config& config) {
        for (Rule& rule : config.rules) {
            if (rule.id == "clean-downloads") rule.enabled = true;
        }
    });
    const std::string old_file = home_.home() + "/Downloads/old-report.pdf";
    write_text_file(old_file, "%PDF-1.4 not really");
    const timeval ten_days_ago[2] = {{time(nullptr) - 10 * 86400, 0},
                                     {time(nullptr) - 10 * 86400, 0}};
    ASSERT_EQ(utimes(old_file.c_str(), ten_days_ago), 0);

    const std::string log_path = home_.data() + "/undo-log.jsonl";
    auto program = start();
    ASSERT_TRUE(item_);
    EXPECT_TRUE(pump_until([&] {
        return !fs::exists(old_file) && fs::exists(log_path) &&
               read_text_file(log_path).find("old-report.pdf") != std::string::npos;
    })) << log();
    quit_from_tray(*program);
}

TEST_F(Program, CloseToTrayHidesAndASecondStartBringsTheWindowBack) {
    write_config([](Config& config) {
        config.settings.close_prompted = true;
        config.settings.close_to_tray = true;
    });
    auto first = start();
    ASSERT_TRUE(item_);
    const auto main = x_.find_window(first->pid(), "Tidyloom");
    ASSERT_TRUE(main);
    ASSERT_TRUE(x_.wait_viewable(*main, true));
    x_.close(*main);
    ASSERT_TRUE(x_.wait_viewable(*main, false)) << "closing did not hide the window";
    EXPECT_TRUE(first->running());

    const auto first_item = item_;
    x_.watch_requests();
    RunningProgram second(home_.path("second.log"));
    EXPECT_EQ(second.wait_exit(), 0);
    EXPECT_TRUE(x_.wait_viewable(*main, true)) << "the first did not show its window";
    ASSERT_TRUE(x_.has_window_manager());
    // Asking for the focus is the last step of bringing the window back; minimising it
    // before that request is out would be undone by it.
    ASSERT_TRUE(x_.wait_activation_request(*main)) << "the first did not ask for the focus";
    pump_until([&] { return x_.active_window() == main; });
    EXPECT_EQ(x_.active_window(), main) << "the window did not get the focus";

    // A minimised window is restored and focused too.
    x_.iconify(*main);
    ASSERT_TRUE(x_.wait_viewable(*main, false));
    RunningProgram third(home_.path("third.log"));
    EXPECT_EQ(third.wait_exit(), 0);
    EXPECT_TRUE(x_.wait_viewable(*main, true)) << "the first did not restore its window";
    pump_until([&] { return x_.active_window() == main; });
    EXPECT_EQ(x_.active_window(), main);
    EXPECT_TRUE(first->running());
    item_ = first_item;
    quit_from_tray(*first);
}

TEST_F(Program, AStartAfterAKilledFirstBecomesTheFirst) {
    auto killed = start();
    ASSERT_TRUE(item_);
    killed->signal(SIGKILL);
    ASSERT_EQ(killed->wait_exit(), 128 + SIGKILL);
    ASSERT_TRUE(fs::exists(home_.path("run/com.quenmoor.tidyloom.sock"))) << "no stale socket";

    auto next = start();
    ASSERT_TRUE(item_) << "the next start did not become the first";
    RunningProgram third(home_.path("third.log"));
    EXPECT_EQ(third.wait_exit(), 0);
    EXPECT_TRUE(next->running());
    quit_from_tray(*next);
}

// One data folder, one writer: while the program runs, a program of another session (a
// runtime folder of its own, the same data folder) ends with the reason and so does the
// driver, before either writes there. Started from a menu, the user reads the reason in a
// window; without a display, on standard error only.
TEST_F(Program, AnotherProcessOnTheSameDataFolderIsRefused) {
    auto first = start();
    ASSERT_TRUE(item_);
    const std::string config_before = read_text_file(home_.data() + "/config.json");

    const std::string other_run = home_.path("other-run");
    fs::create_directories(other_run);
    fs::permissions(other_run, fs::perms::owner_all);
    home_.set_env("XDG_RUNTIME_DIR", other_run);
    RunningProgram second(home_.path("second.log"));
    const auto refusal = x_.find_window(second.pid(), "Tidyloom");
    ASSERT_TRUE(refusal) << "no window; output:\n" << read_text_file(home_.path("second.log"));
    EXPECT_TRUE(x_.wait_viewable(*refusal, true));
    EXPECT_TRUE(second.running()) << "ended before the user read why";
    x_.close(*refusal);
    EXPECT_EQ(second.wait_exit(), 101);

    EXPECT_EQ(run_without_display("headless.log"), 101);
    home_.set_env("XDG_RUNTIME_DIR", home_.path("run"));
    RunningProgram driver(home_.path("driver.log"), "", TIDYLOOM_INVOKE);
    EXPECT_EQ(driver.wait_exit(), 101);

    const std::string reason =
        "Another Tidyloom is already working with the data folder " + home_.data();
    for (const char* log : {"second.log", "headless.log"}) {
        EXPECT_NE(read_text_file(home_.path(log)).find(reason), std::string::npos)
            << read_text_file(home_.path(log));
    }
    EXPECT_NE(read_text_file(home_.path("driver.log")).find(reason), std::string::npos)
        << read_text_file(home_.path("driver.log"));
    EXPECT_EQ(read_text_file(home_.data() + "/config.json"), config_before);
    EXPECT_TRUE(first->running());
    quit_from_tray(*first);
}

// A start that cannot go on says why in the user's language, here the one the data
// folder's settings choose, and ends with 101.
TEST_F(Program, AStartWithoutADisplaySaysWhyInTheUsersLanguage) {
    write_config([](Config& config) { config.settings.language = "fr"; });
    EXPECT_EQ(run_without_display("headless.log"), 101);
    EXPECT_NE(read_text_file(home_.path("headless.log"))
                  .find("Tidyloom n'a pas démarré\u00a0: il n'a trouvé aucun affichage graphique"),
              std::string::npos)
        << read_text_file(home_.path("headless.log"));
}

// Everything the program keeps is in its data folder, its runtime folder and (when asked
// for) its autostart entry: its web pages keep nothing anywhere.
TEST_F(Program, ARunWritesNothingOutsideTheProgramsFolders) {
    for (const char* name : {"TIDYLOOM_DATA_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME",
                             "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        home_.set_env(name, std::nullopt);
    }
    auto program = start();
    ASSERT_TRUE(item_);
    const auto main = x_.find_window(program->pid(), "Tidyloom");
    ASSERT_TRUE(main && x_.wait_viewable(*main, true));
    // The page has loaded and the web engine has set itself up meanwhile.
    pump_for(3s);
    quit_from_tray(*program);

    const fs::path root = home_.root();
    const std::vector<fs::path> ours = {root / "home/.local/share/com.quenmoor.tidyloom",
                                        root / "run"};
    std::vector<std::string> elsewhere;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const fs::path& path = entry.path();
        const bool inside_ours = std::any_of(ours.begin(), ours.end(), [&](const fs::path& own) {
            const auto rest = path.lexically_relative(own);
            return !rest.empty() && *rest.begin() != "..";
        });
        const bool on_the_way = std::any_of(ours.begin(), ours.end(), [&](const fs::path& own) {
            const auto rest = own.lexically_relative(path);
            return !rest.empty() && *rest.begin() != "..";
        });
        // The test's own: its logs, and the folders the fixture makes.
        const bool the_tests = (path.parent_path() == root && path.extension() == ".log") ||
                               path == root / "home" || path == root / "data";
        if (!inside_ours && !on_the_way && !the_tests) {
            elsewhere.push_back(path.lexically_relative(root).string());
        }
    }
    EXPECT_TRUE(elsewhere.empty()) << ::testing::PrintToString(elsewhere);
    EXPECT_TRUE(fs::is_regular_file(root / "home/.local/share/com.quenmoor.tidyloom/config.json"));
}

TEST_F(Program, ClosingAsksFirstAndEndsWhenNotKeptInTheTray) {
    auto asking = start();
    ASSERT_TRUE(item_);
    const auto main = x_.find_window(asking->pid(), "Tidyloom");
    ASSERT_TRUE(main);
    ASSERT_TRUE(x_.wait_viewable(*main, true));
    x_.close(*main);
    pump_for(500ms);
    EXPECT_TRUE(x_.viewable(*main)) << "the first close must leave the window for the question";
    EXPECT_TRUE(asking->running());
    quit_from_tray(*asking);

    write_config([](Config& config) {
        config.settings.close_prompted = true;
        config.settings.close_to_tray = false;
    });
    auto ending = start();
    ASSERT_TRUE(item_);
    const auto window = x_.find_window(ending->pid(), "Tidyloom");
    ASSERT_TRUE(window);
    x_.close(*window);
    EXPECT_EQ(ending->wait_exit(), 0) << log();
}

// A session bus of the test's own, for a desktop whose tray host the test makes and takes
// away. Ended with the test.
class PrivateBus {
public:
    explicit PrivateBus(const TempHome& home)
        : socket_(home.path("bus")),
          daemon_(home.path("bus.log"), "", "dbus-daemon",
                  {"--session", "--nofork", "--nopidfile", "--address=unix:path=" + socket_}) {
        const auto end = std::chrono::steady_clock::now() + kPatience;
        while (!fs::exists(socket_) && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(20ms);
        }
    }
    std::string address() const { return "unix:path=" + socket_; }
    bool ready() const { return fs::exists(socket_); }

private:
    std::string socket_;
    RunningProgram daemon_;
};

// Stock GNOME shows no tray icons: a hidden window could never come back. There the window
// is minimised instead, and hidden again once a tray host comes.
TEST_F(Program, WithoutATrayHostClosingMinimisesAndWithOneItHides) {
    write_config([](Config& config) {
        config.settings.close_prompted = true;
        config.settings.close_to_tray = true;
    });
    PrivateBus bus(home_);
    ASSERT_TRUE(bus.ready());
    home_.set_env("DBUS_SESSION_BUS_ADDRESS", bus.address());
    RunningProgram program(home_.path("no-host.log"));
    // The tray library's stand-in icon is a window of the program's name for a moment too:
    // the main window is the one that shows.
    std::optional<unsigned long> main;
    pump_until([&] {
        main = x_.find_window(program.pid(), "Tidyloom", 0ms);
        return main && x_.wm_state(*main) == 1;
    });
    ASSERT_TRUE(main && x_.wm_state(*main) == 1) << read_text_file(home_.path("no-host.log"));

    x_.close(*main);
    EXPECT_TRUE(x_.wait_wm_state(*main, XDesktop::kIconic))
        << "the window was not minimised: " << x_.wm_state(*main).value_or(0);
    EXPECT_TRUE(program.running());
    RunningProgram second(home_.path("no-host-second.log"));
    EXPECT_EQ(second.wait_exit(), 0);
    ASSERT_TRUE(x_.wait_wm_state(*main, 1)) << "a second start did not bring it back";

    // A tray host comes: the item registers, and closing hides the window.
    auto host = std::make_unique<FakeTrayHost>(bus.address());
    ASSERT_TRUE(host->ready());
    const auto item = host->wait_for_item(program.pid(), kPatience, 0);
    ASSERT_TRUE(item) << "no tray item on the new host";
    ASSERT_TRUE(host->wait_until_heard(*item, kPatience)) << "the program did not ask for the host";
    x_.close(*main);
    EXPECT_TRUE(x_.wait_wm_state(*main, std::nullopt))
        << "the window was not hidden: " << x_.wm_state(*main).value_or(0);

    // The host goes while the window is hidden: it comes back minimised.
    host.reset();
    EXPECT_TRUE(x_.wait_wm_state(*main, XDesktop::kIconic))
        << "the hidden window stayed hidden: " << x_.wm_state(*main).value_or(0);
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait_exit(), 0);
}

}  // namespace
}  // namespace tidyloom::testing
