/*
 * Checks the commands that switch starting at sign-in on and off, and background_status, which
 * reports it. Most tests go by command name through call() and work on a real autostart file below
 * the fixture's root: either the command writes it and the test looks inside, or the test writes
 * it and asks how it reads back. One test forks, so that the write is tried by a user without
 * permission. The last two put a FakePackaging behind app_, and the answers then come from its
 * startup task instead of the file.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "command_fixture.hpp"
#include "commands/sign_in_commands.hpp"
#include "fake_packaging.hpp"
#include "platform/autostart.hpp"
#include "platform/fs.hpp"
#include "platform/product.hpp"
#include "platform/process.hpp"

#include "support/fresh_process.hpp"

namespace tidyloom::testing {
namespace {

namespace fs = std::filesystem;
using platform::SignInState;

constexpr const char* kFileName = "com.quenmoor.tidyloom.desktop";

class SignInCommandsTest : public CommandTest {
protected:
    // Spelled out here rather than asked of the platform code. Tests that write the file by hand
    // rely on this being the very path the program reads, which the first test asserts.
    std::string autostart_file() const { return home_.root() + "/xdg-config/autostart/" + kFileName; }
    // Asks afresh on each call, so it shows the file or the fake as it stands at that moment.
    bool status_on() { return ok_value(call("background_status")).find("start_at_login")->as_bool(); }
};

TEST_F(SignInCommandsTest, OnOffAndAskRoundTrip) {
    // An ASSERT, because with another path every later check would look at the wrong file.
    ASSERT_EQ(platform::autostart_file_path(), autostart_file());
    EXPECT_FALSE(status_on());

    // The reply is the state after the switch as JSON text, "true" for on and "false" for off.
    EXPECT_EQ(call("set_start_at_login", R"({"on":true})").value(), "true");
    const std::string entry = read_text_file(autostart_file());
    EXPECT_NE(entry.find("[Desktop Entry]\n"), std::string::npos);
    // The command runs inside this process, so the program the entry starts is the test binary
    // itself.
    EXPECT_NE(entry.find(platform::autostart_exec_line(*platform::own_executable()) + "\n"),
              std::string::npos);
    EXPECT_TRUE(status_on());
    // Switching on twice keeps one whole file and no temporary beside it.
    EXPECT_EQ(call("set_start_at_login", R"({"on":true})").value(), "true");
    // Counts what lies in the autostart folder; a temporary file left behind would make it 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(autostart_file()).parent_path()),
                            fs::directory_iterator()),
              1);

    EXPECT_EQ(call("set_start_at_login", R"({"on":false})").value(), "false");
    // Off removes the file; it does not leave one marked as hidden.
    EXPECT_FALSE(fs::exists(autostart_file()));
    EXPECT_FALSE(status_on());
    // Off with no file is done, not an error.
    EXPECT_EQ(call("set_start_at_login", R"({"on":false})").value(), "false");
}

TEST_F(SignInCommandsTest, WithoutXdgConfigHomeTheFileGoesBelowTheHome) {
    home_.set_env("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(call("set_start_at_login", R"({"on":true})").value(), "true");
    // Without the variable the XDG rules fall back to .config below the home folder, which is not
    // the root that autostart_file() builds on.
    EXPECT_TRUE(fs::exists(home_.home() + "/.config/autostart/" + kFileName));
    EXPECT_FALSE(fs::exists(std::string("/etc/xdg/autostart/") + kFileName));
}

TEST_F(SignInCommandsTest, AFileSwitchedOffByHandReadsAsOff) {
    // The entry has to name this program, or it would read as off whatever line a case adds.
    const std::string exec = platform::autostart_exec_line(*platform::own_executable()) + "\n";
    const std::string head = "[Desktop Entry]\nType=Application\n" + exec;
    const struct {
        std::string body;
        bool on;
    } cases[] = {
        {head, true},
        {head + "Hidden=true\n", false},
        {head + "X-GNOME-Autostart-enabled=false\n", false},
        {head + "X-GNOME-Autostart-enabled = false\n", false},
        {head + "Hidden=false\nX-GNOME-Autostart-enabled=true\n", true},
        // Keys of another group do not count.
        {head + "[Desktop Action x]\nHidden=true\n", true},
    };
    // The head alone reads as on, so the added lines decide: Hidden=true in the main group turns
    // it off, while the same line after [Desktop Action x] belongs to that group and leaves it on.
    for (const auto& c : cases) {
        write_text_file(autostart_file(), c.body);
        EXPECT_EQ(status_on(), c.on) << c.body;
    }
}

// On only when the entry of that name starts this program, as the desktop would find it.
TEST_F(SignInCommandsTest, AnEntryThatStartsAnotherProgramReadsAsOff) {
    const std::string self = *platform::own_executable();
    const std::string link = home_.root() + "/link-to-self";
    fs::create_symlink(self, link);
    const struct {
        std::string exec;
        bool on;
    } cases[] = {
        {platform::autostart_exec_line(self), true},
        {"Exec=" + self + " --hidden", true},
        {platform::autostart_exec_line(link), true},  // the same program through a link
        {"Exec=/usr/bin/true", false},
        {"Exec=tidyloom", false},                      // no such program on the PATH
        {"Exec=" + home_.root() + "/missing", false},
        {"Exec=", false},
    };
    for (const auto& c : cases) {
        // Type=Application is in each body, so that only the Exec line decides the outcome.
        write_text_file(autostart_file(), "[Desktop Entry]\nType=Application\n" + c.exec + "\n");
        EXPECT_EQ(status_on(), c.on) << c.exec;
    }
    // Without Type=Application the desktop starts nothing.
    write_text_file(autostart_file(),
                    "[Desktop Entry]\n" + platform::autostart_exec_line(self) + "\n");
    // The same Exec line read as on in the first case, so only the missing Type can turn it off.
    EXPECT_FALSE(status_on());
}

TEST_F(SignInCommandsTest, ExecLineQuotesThePath) {
    // Two escapings lie on top of each other. Inside the quotes a backslash goes before a quote,
    // backtick, dollar or backslash, and then each backslash is doubled as in any desktop entry
    // string: a"b becomes a\"b and then a\\"b, and a\b becomes a\\b and then a\\\\b. A percent
    // sign would start a field code and is doubled; a space needs only the quotes.
    const struct {
        const char* path;
        const char* line;
    } cases[] = {
        {"/usr/bin/tidyloom", R"(Exec="/usr/bin/tidyloom")"},
        {"/opt/my apps/tidyloom", R"(Exec="/opt/my apps/tidyloom")"},
        {"/opt/a\"b/t", R"(Exec="/opt/a\\"b/t")"},
        {"/opt/a\\b/t", R"(Exec="/opt/a\\\\b/t")"},
        {"/opt/$HOME/`x`/t", R"(Exec="/opt/\\$HOME/\\`x\\`/t")"},
        {"/opt/100%/t", R"(Exec="/opt/100%%/t")"},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::autostart_exec_line(c.path), c.line) << c.path;
}

TEST_F(SignInCommandsTest, AFolderWhereTheFileShouldBeIsRefusedWithTheSystemText) {
    // With a folder at the file's own path, neither writing the file nor removing it can succeed,
    // and Linux gives error 21 for both.
    fs::create_directories(autostart_file());
    EXPECT_EQ(error_of(call("set_start_at_login", R"({"on":true})")),
              "The desktop would not change the sign-in setting: Is a directory (os error 21)");
    EXPECT_EQ(error_of(call("set_start_at_login", R"({"on":false})")),
              "The desktop would not change the sign-in setting: Is a directory (os error 21)");
    EXPECT_FALSE(status_on());
}

TEST_F(SignInCommandsTest, AReadOnlyFolderRefusesAnotherUser) {
    if (ran_in_fresh_process()) return;
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    fs::create_directories(fs::path(autostart_file()).parent_path());
    // Mode 0755 lets another user walk down to the autostart folder but not write in it, so the
    // refusal comes from the write and not from the way there.
    chmod(home_.root().c_str(), 0755);
    chmod((home_.root() + "/xdg-config").c_str(), 0755);
    chmod((home_.root() + "/xdg-config/autostart").c_str(), 0755);

    // The child becomes nobody and reports the reply through a pipe.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork_alone();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        // The group goes first, because after setuid the process may no longer change it. Exit
        // code 3 tells the parent that the switch of user failed, as it does when the tests do not
        // run as root.
        if (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) _exit(3);
        Result<bool> reply = set_start_at_login(app_, true);
        const std::string text = reply ? "ok" : reply.error_text();
        (void)!write(fds[1], text.data(), text.size());
        // _exit skips destructors and exit handlers, so the child does not clean up the fixture
        // the parent still uses.
        _exit(0);
    }
    // The parent's copy of the writing end must go, or read would never see the end of the pipe
    // and the loop below would hang.
    close(fds[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The system's refusal, in the user's words.
    EXPECT_EQ(text, "The desktop would not change the sign-in setting: Tidyloom does not have "
                    "permission to use that file or folder.");
    EXPECT_FALSE(fs::exists(autostart_file()));
}

TEST_F(SignInCommandsTest, BackgroundStatusOfThePlainBuild) {
    testing::configure(*core_, [](Config& c) { c.settings.zoom_percent = 95; });
    // The whole text is compared, so the order of the keys counts too. The stored zoom of 95 is
    // reported as 100, and the check after this one shows that the configuration itself keeps 95.
    EXPECT_EQ(call("background_status").value(),
              R"({"close_to_tray":true,"theme":"system","zoom_percent":100,"close_prompted":false,)"
              R"("start_at_login":false,"version":")" + std::string(product::version()) +
                  R"(","packaged":false,"os":"linux",)"
              R"("login_locked":false,"tray_host":true})");
    EXPECT_EQ(config().settings.zoom_percent, 95);
    // The page words the notification area by whether the desktop shows tray icons.
    app_.tray_host = false;
    EXPECT_FALSE(ok_value(call("background_status")).find("tray_host")->as_bool());
}

TEST_F(SignInCommandsTest, StartAtSignInIsReadWithoutTheConfigurationLock) {
    // Reading it waits for the startup task on a thread (or reads the autostart file): a
    // pass or a save meanwhile must not wait for that.
    FakePackaging packaging;
    app_.packaging_fake = &packaging;
    std::atomic<bool> config_free{false};
    // Runs while the fake's task is being read; try_lock succeeds only when the lock is free at
    // that moment.
    packaging.on_task_read = [&] {
        if (core_->config_mutex.try_lock()) {
            core_->config_mutex.unlock();
            config_free = true;
        }
    };
    ASSERT_TRUE(call("background_status").ok());
    // The flag starts false, so this also fails when the task was never read.
    EXPECT_TRUE(config_free);
}

TEST_F(SignInCommandsTest, PackagedBuildMapsTheStartupTask) {
    FakePackaging packaging;
    app_.packaging_fake = &packaging;
    const std::string blocked =
        "Your desktop is holding Tidyloom back from starting at sign-in, because it was turned "
        "off in the desktop's startup settings. Turn it back on there, and Tidyloom will start "
        "again when you sign in.";
    // The reply tells what the task ended up as, not what was asked for: with the task at off,
    // asking for on still gives "false". Only the blocked state sets login_locked, and an error or
    // a throwing worker reads as off and not locked.
    const struct {
        Result<SignInState> task;
        bool throws;
        const char* reply;  // of set_start_at_login, JSON or the error text
        bool start_at_login;
        bool login_locked;
    } cases[] = {
        {SignInState::on, false, "true", true, false},
        {SignInState::off, false, "false", false, false},
        {SignInState::blocked, false, blocked.c_str(), false, true},
        {make_error("Access is denied. (0x80070005)"), false, "Access is denied. (0x80070005)",
         false, false},
        {SignInState::on, true,
         "Tidyloom could not change the sign-in setting: the task doing it stopped unexpectedly. "
         "Try again.",
         false, false},
    };
    for (const auto& c : cases) {
        packaging.task = c.task;
        packaging.worker_throws = c.throws;
        for (const char* on : {R"({"on":true})", R"({"on":false})"}) {
            const Result<std::string> reply = call("set_start_at_login", on);
            EXPECT_EQ(reply ? reply.value() : reply.error_text(), c.reply) << c.reply;
        }
        const json::Value status = ok_value(call("background_status"));
        EXPECT_TRUE(status.find("packaged")->as_bool());
        EXPECT_EQ(status.find("start_at_login")->as_bool(), c.start_at_login) << c.reply;
        EXPECT_EQ(status.find("login_locked")->as_bool(), c.login_locked) << c.reply;
    }
    // Five cases with two requests each make 10: a request whose worker throws is counted, and
    // reading the status adds none.
    EXPECT_EQ(packaging.switches().size(), 10u);
    // The packaged build never touches the autostart file.
    EXPECT_FALSE(fs::exists(autostart_file()));
}

}  // namespace
}  // namespace tidyloom::testing
