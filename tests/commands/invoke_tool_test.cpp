// tidyloom-invoke, run as its own process over a temporary home.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.hpp"
#include "platform/fs.hpp"
#include "records/config_json.hpp"
#include "state/config_store.hpp"
#include "records/json_write.hpp"
#include "records/recipe_file.hpp"
#include "records/utf8.hpp"
#include "records/rule_json.hpp"
#include "support/held_pdf_worker.hpp"
#include "support/temp_home.hpp"

// Handed to posix_spawn, so a driver starts with the environment this process has at that moment.
extern char** environ;

namespace tidyloom::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// What one finished run left behind. A status of -1 means that the driver did not start or was
// ended by a signal; lines holds its standard output without the line ends.
struct Transcript {
    int status = -1;
    std::vector<std::string> lines;
    std::string errors;  // its standard error
};

// The driver built beside this test.
std::string driver_path() {
    // The link leads to the running test program, so the driver is found whatever the current
    // folder is.
    return (fs::read_symlink("/proc/self/exe").parent_path() / "tidyloom-invoke").string();
}

// A driver that keeps running while it is fed, its lines read as they come.
// The words that start a program; `program` names it (its path), `words` are all of them.
struct Command {
    std::vector<std::string> words;
    // posix_spawn does not search PATH, so the first word must be a path, and words must not be
    // empty.
    const std::string& program() const { return words.front(); }
    // The pointers lead into words, so the Command must outlive the list and stay unchanged while
    // it is in use. The cast only meets the signature of posix_spawn, which does not write to the
    // strings; the null pointer marks the end of the list.
    std::vector<char*> argv() const {
        std::vector<char*> list;
        for (const std::string& word : words) list.push_back(const_cast<char*>(word.c_str()));
        list.push_back(nullptr);
        return list;
    }
};

// The driver built beside this test, run as the unprivileged user "nobody".
Command driver_as_nobody() {
    // setpriv switches user and then replaces itself with the driver, so the process id and exit
    // status seen here are the driver's own. Switching to another user this way needs the test to
    // run as root.
    return {{"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
             driver_path()}};
}

// Holds one child process and this side's ends of two pipes: requests go out through input_,
// replies come back through output_. A pid_ or input_ of -1 means that there is no process left to
// wait for or no input left to close. Standard error is not redirected, so the driver's messages
// appear among the test's own.
class LiveDriver {
public:
    explicit LiveDriver(const Command& command = {{driver_path()}}) {
        int in[2];
        int out[2];
        // Close-on-exec keeps the child from inheriting these four descriptors; the copies made on
        // 0 and 1 below do not carry the flag. Without it the child would hold the writing end of
        // its own input and never see that input end.
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "no pipes";
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        const std::vector<char*> argv = command.argv();
        // The result is an error number, with 0 for success. After a failure the value left in
        // pid_ means nothing, so it is set back to -1 for the destructor.
        if (posix_spawn(&pid_, command.program().c_str(), &actions, nullptr, argv.data(),
                        environ) != 0) {
            ADD_FAILURE() << "cannot start " << command.program();
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        // The child's ends are closed here by now, so when the driver ends, its output reads as
        // end of file at once and next_line() need not run into its time limit.
        input_ = in[1];
        output_ = out[0];
    }
    // Also runs when a failed ASSERT leaves the test early, so no driver lives on to hold the data
    // folder. After finish() or kill() the process has been waited for already and pid_ is -1, so
    // no signal goes to an id that may belong to another process.
    ~LiveDriver() {
        if (input_ >= 0) ::close(input_);
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(output_);
    }
    // A copy would close the same descriptors and end the same process a second time.
    LiveDriver(const LiveDriver&) = delete;
    LiveDriver& operator=(const LiveDriver&) = delete;

    // Sends a request and gives its reply line ({"ok":...} or {"err":...}); other lines
    // (events) are passed over. Empty when the driver ends or stays silent for 10 s.
    std::string ask(const std::string& request) {
        // Gives the next reply in the stream, so it matches the request only when no earlier
        // send() is still waiting for its reply.
        return send(request) ? reply() : std::string();
    }

    // Sends a request without waiting for its reply.
    bool send(const std::string& request) {
        const std::string line = request + "\n";
        // The whole line goes out in one write; a short write counts as a failure.
        return ::write(input_, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    }

    // The next reply line; events are passed over. Empty when the driver ends or stays
    // silent for 10 s.
    std::string reply() {
        for (;;) {
            const std::string reply = next_line();
            // Only the two reply forms and the empty string end the loop. Each line passed over
            // starts the waiting time afresh.
            if (reply.empty() || reply.starts_with(R"({"ok")") || reply.starts_with(R"({"err")")) {
                return reply;
            }
        }
    }

    // Ends the input and gives the exit status.
    int finish() {
        ::close(std::exchange(input_, -1));
        // The closed input is what tells the driver to end. The wait below has no time limit, and
        // a driver ended by a signal gives -1.
        int status = 0;
        ::waitpid(std::exchange(pid_, -1), &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // SIGKILL leaves the driver no chance to tidy up. The wait returns only when the process is
    // gone, so a driver started next does not meet the old one.
    void kill() {
        ::kill(pid_, SIGKILL);
        ::waitpid(std::exchange(pid_, -1), nullptr, 0);
    }

private:
    // Reads one byte at a time so that nothing beyond the newline is taken from the pipe; there is
    // no buffer to keep it in for the next call.
    std::string next_line() {
        std::string line;
        char c = 0;
        for (;;) {
            pollfd ready{output_, POLLIN, 0};
            // The limit is 10 s for each byte, not for the line. A timeout, an error and the end
            // of the output all give an empty string, and a line cut off before its newline is
            // dropped.
            if (::poll(&ready, 1, 10'000) != 1 || ::read(output_, &c, 1) != 1) return {};
            if (c == '\n') return line;
            line += c;
        }
    }

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
};

// gtest builds this fixture anew for each test, so every test starts with a home of its own and no
// saved configuration from another.
class InvokeToolTest : public ::testing::Test {
protected:
    // LANGUAGE, LC_ALL and LC_MESSAGES outrank LANG, so they are cleared before LANG is set.
    // Otherwise the language of the machine running the tests could change the reply texts
    // compared below.
    InvokeToolTest() {
        home_.set_env("LANGUAGE", std::nullopt);
        home_.set_env("LC_ALL", std::nullopt);
        home_.set_env("LC_MESSAGES", std::nullopt);
        home_.set_env("LANG", "en_US.UTF-8");
    }

    // Feeds the lines to the driver (`tool`, by default the one built) and collects what it
    // writes.
    Transcript run(const std::vector<std::string>& input, const Command& command = {{driver_path()}}) {
        // Files stand in for pipes here: the input is complete before the driver starts and ends
        // by itself, and no pipe can fill up and block either side.
        const std::string in_path = home_.path("invoke-in.jsonl");
        const std::string out_path = home_.path("invoke-out.jsonl");
        const std::string err_path = home_.path("invoke-err.txt");
        std::string text;
        for (const std::string& line : input) text += line + "\n";
        write_text_file(in_path, text);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // These files are opened in the child before the program starts, so still as the test's
        // own user, even when the command then switches to another one.
        posix_spawn_file_actions_addopen(&actions, 0, in_path.c_str(), O_RDONLY, 0);
        // Truncated, so a second run() in the same test does not see the lines of the first.
        posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const std::vector<char*> argv = command.argv();
        pid_t pid = 0;
        Transcript t;
        const int spawned =
            posix_spawn(&pid, command.program().c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            ADD_FAILURE() << "cannot start " << command.program();
            return t;
        }
        int wait_status = 0;
        waitpid(pid, &wait_status, 0);
        t.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
        std::istringstream out(read_text_file(out_path));
        // Every line is kept, events and shown dialogs included, so a test that counts lines has
        // to count those too.
        for (std::string line; std::getline(out, line);) t.lines.push_back(line);
        t.errors = read_text_file(err_path);
        return t;
    }

    // Reads what is on disk, not what a driver reports. gtest's ASSERT macros cannot be used in a
    // function that returns a value, so a bad file is noted as a failure and default values are
    // returned.
    Config saved_config() const {
        Result<Config> c = config_from_json(read_text_file(home_.data() + "/config.json"));
        EXPECT_TRUE(c.ok());
        return c ? c.value() : Config{};
    }

    // args is pasted in as it is and must already be JSON text; name is not escaped.
    static std::string cmd(const std::string& name, const std::string& args = "{}") {
        return R"({"cmd":")" + name + R"(","args":)" + args + "}";
    }

    TempHome home_;
};

// Command names match exactly: another case, a leading space or a dash for the underscore is an
// unknown command. Argument keys are just as strict, so close_to_tray does not pass for
// closeToTray.
TEST_F(InvokeToolTest, NamesArgumentsAndSettings) {
    const Transcript t = run({
        R"({"cmd":"Run_now"})",
        R"({"cmd":" run_now"})",
        R"({"cmd":"run-now"})",
        cmd("set_close_behaviour", R"({"close_to_tray":true})"),
        cmd("purge_staging", R"({"ids":["a",1]})"),
        cmd("set_zoom", R"({"percent":95})"),
        cmd("set_zoom", R"({"percent":125})"),
        cmd("set_language", R"({"language":"de"})"),
        cmd("set_language", R"({"language":"fr"})"),
        cmd("set_theme", R"({"theme":"dark"})"),
        cmd("theme_pref"),
    });
    // Refused commands do not end the run or change its exit status; only the replies tell of
    // them.
    EXPECT_EQ(t.status, 0);
    ASSERT_EQ(t.lines.size(), 11u);
    EXPECT_EQ(t.lines[0], R"({"err":"Command Run_now not found"})");
    EXPECT_EQ(t.lines[1], R"({"err":"Command  run_now not found"})");
    EXPECT_EQ(t.lines[2], R"({"err":"Command run-now not found"})");
    EXPECT_EQ(t.lines[3], R"({"err":"command set_close_behaviour missing required key closeToTray"})");
    EXPECT_THAT(t.lines[4], StartsWith(R"({"err":"invalid args `ids` for command `purge_staging`: )"));
    EXPECT_EQ(t.lines[5], R"({"err":"Tidyloom cannot draw at 95 per cent."})");
    EXPECT_EQ(t.lines[6], R"({"ok":null})");
    EXPECT_EQ(t.lines[7],
              R"({"err":"Tidyloom does not carry the language \"de\", so nothing changed."})");
    // The system language comes from the LANG that the fixture sets, while the choice made here
    // decides the resolved one.
    EXPECT_EQ(t.lines[8], R"({"ok":{"choice":"fr","resolved":"fr","system":"en"}})");
    EXPECT_EQ(t.lines[9], R"({"ok":null})");
    EXPECT_EQ(t.lines[10], R"({"ok":"dark"})");

    // The file shows the accepted values only: zoom 125 and not 95, language fr and not de.
    const Settings settings = saved_config().settings;
    EXPECT_EQ(settings.zoom_percent, 125);
    EXPECT_EQ(settings.language, "fr");
    EXPECT_EQ(settings.theme, Theme::dark);
    EXPECT_FALSE(settings.close_prompted);
}

// Start at sign-in from a copy of the program in a folder the desktop cannot start it
// from: refused, and no entry is left behind. From a plain folder it is on.
TEST_F(InvokeToolTest, StartAtSignInOnlyFromAPathTheDesktopCanStart) {
    const std::string entry = home_.root() + "/xdg-config/autostart/com.quenmoor.tidyloom.desktop";
    const struct {
        std::string folder;
        bool on;
    } cases[] = {
        {"plain apps", true},
        {"100%", false},
        {"caf\xe9", false},  // Latin-1, not UTF-8
    };
    for (const auto& c : cases) {
        const std::string folder = home_.root() + "/opt/" + c.folder;
        fs::create_directories(folder);
        const std::string tool = folder + "/tidyloom-invoke";
        fs::copy_file(driver_path(), tool, fs::copy_options::overwrite_existing);
        // The copy is what runs, not the driver beside the test, because the folder the program
        // sits in decides the answer.
        const Transcript t = run({cmd("set_start_at_login", R"({"on":true})"), cmd("background_status")},
                                 {{tool}});
        EXPECT_EQ(t.status, 0);
        ASSERT_EQ(t.lines.size(), 2u) << c.folder;
        if (c.on) {
            EXPECT_EQ(t.lines[0], R"({"ok":true})");
            EXPECT_THAT(t.lines[1], HasSubstr(R"("start_at_login":true)"));
            EXPECT_TRUE(fs::exists(entry));
            // The cases share this one entry path, so an entry left from here would fail the later
            // checks that none exists.
            fs::remove(entry);
        } else {
            // The reply is JSON and so must be valid UTF-8. The Latin-1 folder name therefore
            // appears in its converted form, and the expected text goes through the same
            // conversion.
            EXPECT_THAT(t.lines[0], StartsWith(R"({"err":"Tidyloom cannot start at sign-in from )" +
                                               to_valid_utf8(folder) + "/tidyloom-invoke: "))
                << c.folder;
            EXPECT_THAT(t.lines[1], HasSubstr(R"("start_at_login":false)"));
            EXPECT_FALSE(fs::exists(entry)) << c.folder;
        }
    }
}

TEST_F(InvokeToolTest, RecipesAndTheLogbook) {
    const std::string file = home_.home() + "/Downloads/note.txt";
    write_text_file(file, "note");
    const std::string undo_log = home_.data() + "/undo-log.jsonl";
    // A logbook line written by hand, with the note as the place where a move ended, so that
    // reveal_entry below has a logged file to name.
    write_text_file(undo_log, R"({"id":"1-1","ts":1,"rule":"r","kind":"moved","from":"/x/note.txt","to":")" +
                                  file + R"(","undone":false,"redone":false,"purged":false})" "\n");
    const Transcript t = run({
        cmd("add_rule"),
        cmd("delete_rule", R"({"id":"clean-downloads"})"),
        cmd("set_rule_enabled", R"({"id":"custom-1","enabled":true})"),
        cmd("get_facts"),
        cmd("reveal_entry", R"({"path":")" + file + R"("})"),
    });
    EXPECT_EQ(t.status, 0);
    // Five requests give six lines, because reveal_entry writes a revealed line ahead of its
    // reply.
    ASSERT_EQ(t.lines.size(), 6u);
    EXPECT_THAT(t.lines[0], StartsWith(R"({"ok":{"id":"custom-1","name":"Create My Own 2","enabled":false,)"));
    EXPECT_THAT(t.lines[1], StartsWith(R"({"err":"That is one of Tidyloom's own recipes)"));
    // The recipe that add_rule has just made has no folders yet, so it cannot be switched on.
    EXPECT_EQ(t.lines[2], R"({"err":"Pick a folder to sort and a folder to sort it into first."})");
    EXPECT_THAT(t.lines[3], StartsWith(R"({"ok":{"sandboxed":false,"home":)"));
    EXPECT_THAT(t.lines[3], HasSubstr(R"({"name":"Other","extensions":[]}],"separator":"/"}})"));
    EXPECT_EQ(t.lines[4], R"({"revealed":)" + json::quote(file) + "}");
    EXPECT_EQ(t.lines[5], R"({"ok":null})");
    // A new recipe goes to the end of the list, which is why back() finds it here and in the tests
    // below.
    EXPECT_EQ(saved_config().rules.back().id, "custom-1");
}

TEST_F(InvokeToolTest, PreviewThenRunOneRecipe) {
    const std::string downloads = home_.home() + "/Downloads";
    // Old enough to have settled by the driver's clock, the real one.
    for (const std::string name : {"a.txt", "b.txt"}) {
        write_text_file(downloads + "/" + name, name);
        ASSERT_TRUE(platform::set_last_write_time(downloads + "/" + name,
                                                  platform::system_clock().now() - std::chrono::hours(1))
                        .ok());
    }
    Rule page;
    // The id that add_rule gives the first recipe made in a new home, so update_rule finds it. The
    // spaces around the name below are there to be trimmed on saving.
    page.id = "custom-1";
    page.name = "  Mover ";
    page.watches = {"{downloads}"};
    page.action = MoveTo{"{home}/Sorted"};
    page.mode = Mode::manual;
    const std::string rule_args = R"({"rule":)" + rule_to_json(page) + "}";

    // The order carries the test: the preview comes before the run, and the run can only report a
    // move if the preview left the files where they were.
    const Transcript t = run({
        cmd("add_rule"),
        cmd("update_rule", rule_args),
        cmd("preview_rule", rule_args),
        cmd("run_rule_now", R"({"id":"Custom-1"})"),
        cmd("run_rule_now", R"({"id":"custom-1"})"),
    });
    EXPECT_EQ(t.status, 0);
    ASSERT_EQ(t.lines.size(), 5u);
    EXPECT_EQ(t.lines[1], R"({"ok":null})");
    EXPECT_THAT(t.lines[2], HasSubstr(R"("kind":"would_move")"));
    // Ids are compared with their case, so Custom-1 is not custom-1.
    EXPECT_EQ(t.lines[3], R"({"err":"This recipe no longer exists."})");
    // One moved entry is enough for this match; the two checks on the files show that both
    // arrived.
    EXPECT_THAT(t.lines[4], HasSubstr(R"("kind":"moved")"));
    EXPECT_TRUE(fs::exists(home_.home() + "/Sorted/a.txt"));
    EXPECT_TRUE(fs::exists(home_.home() + "/Sorted/b.txt"));
    EXPECT_EQ(saved_config().rules.back().name, "Mover");
}

TEST_F(InvokeToolTest, AFailedSaveIsTheReply) {
    // A folder at the file's name makes the save fail for every user. Taking away write permission
    // would not stop root.
    fs::create_directories(home_.data() + "/config.json/in-the-way");
    const Transcript t = run({
        cmd("set_zoom", R"({"percent":125})"),
        cmd("get_config"),
    });
    EXPECT_EQ(t.status, 0);
    ASSERT_EQ(t.lines.size(), 2u);
    EXPECT_THAT(t.lines[0], StartsWith(R"({"err":")"));
    EXPECT_THAT(t.lines[0], HasSubstr("os error"));
    // get_config still gives 100 after the refused 125, so the running driver did not keep the
    // change either.
    EXPECT_THAT(t.lines[1], HasSubstr(R"("zoom_percent":100)"));
}

// One data folder, one writer. While a driver runs, a second process on its data folder
// (a driver here, as a program of another session would be) is refused before it reads or
// writes anything there, and nothing the first answered with success is lost. Once the
// first has ended, by its own end or by a kill, the folder is free again.
TEST_F(InvokeToolTest, ASecondProcessOnTheDataFolderIsRefused) {
    const std::string from = home_.home() + "/Downloads/note.txt";
    const std::string to = home_.home() + "/Sorted/note.txt";
    // The note starts where the logged move put it, so undoing entry 1-1 has a real file to take
    // back to Downloads.
    write_text_file(to, "note");
    const std::string undo_log = home_.data() + "/undo-log.jsonl";
    write_text_file(undo_log, R"({"id":"1-1","ts":1,"rule":"r","kind":"moved","from":")" + from +
                                  R"(","to":")" + to +
                                  R"(","undone":false,"redone":false,"purged":false})" "\n");

    LiveDriver first;
    // The reply also shows that the first driver is up and has opened the data folder. Without
    // waiting for it, the second process could get there first.
    EXPECT_EQ(first.ask(cmd("set_zoom", R"({"percent":125})")), R"({"ok":null})");
    const std::string config_before = read_text_file(home_.data() + "/config.json");

    const Transcript second = run({
        cmd("undo_action", R"({"id":"1-1"})"),
        cmd("set_theme", R"({"theme":"dark"})"),
    });
    // A refused start has its own exit status, apart from the 0 of a run whose commands failed,
    // and neither request gets a reply.
    EXPECT_EQ(second.status, 101);
    EXPECT_TRUE(second.lines.empty());
    EXPECT_THAT(second.errors,
                HasSubstr("Another Tidyloom is already working with the data folder " + home_.data() +
                          " (perhaps in another session), so this one did not start."));
    EXPECT_EQ(read_text_file(home_.data() + "/config.json"), config_before);
    EXPECT_THAT(read_text_file(undo_log), HasSubstr(R"("undone":false)"));
    EXPECT_TRUE(fs::exists(to));

    // The same undo that the second process was refused works here, so the entry was neither used
    // up nor marked in between.
    EXPECT_THAT(first.ask(cmd("undo_action", R"({"id":"1-1"})")), StartsWith(R"({"ok":)"));
    EXPECT_EQ(first.finish(), 0);
    EXPECT_EQ(saved_config().settings.zoom_percent, 125);
    // Undoing a move also pins the restored file.
    EXPECT_THAT(saved_config().pinned, ElementsAre(from));
    EXPECT_THAT(read_text_file(undo_log), HasSubstr(R"("undone":true)"));
    EXPECT_EQ(read_text_file(from), "note");

    LiveDriver killed;
    EXPECT_THAT(killed.ask(cmd("get_config")), StartsWith(R"({"ok":)"));
    killed.kill();
    // Whatever the killed driver left in the folder does not keep this one out, and the zoom saved
    // by the first driver is still there.
    const Transcript after = run({cmd("get_config")});
    EXPECT_EQ(after.status, 0);
    ASSERT_EQ(after.lines.size(), 1u);
    EXPECT_THAT(after.lines[0], HasSubstr(R"("zoom_percent":125)"));
}

// The same while the first process holds a pass in a PDF read: the second is refused
// without touching the data folder, and the held pass goes on to file and log its files.
TEST_F(InvokeToolTest, ASecondProcessIsRefusedWhileAPassIsHeld) {
    const std::string gate = home_.path("gate");
    // The gate path links three steps: this worker holds the PDF read, held_pass_started() waits
    // for that moment, and release_held_pass() lets the read go on. The worker has to be in place
    // before the pass starts.
    install_held_pdf_worker(home_, gate);
    const std::string downloads = home_.home() + "/Downloads";
    for (const std::string name : {"a.txt", "slow.pdf"}) {
        write_text_file(downloads + "/" + name, name == "slow.pdf" ? "%PDF-1.4" : name);
        ASSERT_TRUE(platform::set_last_write_time(downloads + "/" + name,
                                                  platform::system_clock().now() - std::chrono::hours(1))
                        .ok());
    }
    Rule texts;
    texts.id = "texts";
    texts.name = "Texts";
    texts.enabled = true;
    texts.watches = {"{downloads}"};
    texts.conditions.extensions = {"txt"};
    texts.action = MoveTo{"{home}/Sorted"};
    // Copied after texts is filled in, so both recipes watch Downloads and move to Sorted; only
    // the conditions differ, and only this one needs the text of a PDF.
    Rule words = texts;
    words.id = "words";
    words.name = "Words";
    words.conditions.extensions = {"pdf"};
    words.conditions.pdf_text = true;
    words.conditions.pdf_words = {"invoice"};
    Config config = default_config();
    // Replaces the default recipes, so these two alone decide what the pass does. texts comes
    // first, and its move is in the logbook by the time the PDF is read.
    config.rules = {texts, words};
    config.settings.settle_seconds = 0;
    // Written before the driver starts, so that the driver loads it; from then on the folder
    // belongs to that process.
    ASSERT_TRUE(write_config_file(home_.data() + "/config.json", config).ok());

    LiveDriver first;
    // Uses send() and not ask(), because the reply comes only when the pass is over and the pass
    // is about to be held.
    ASSERT_TRUE(first.send(cmd("run_now")));
    ASSERT_TRUE(held_pass_started(gate)) << "the pass never reached its PDF read";
    const std::string config_before = read_text_file(home_.data() + "/config.json");
    const std::string undo_log = home_.data() + "/undo-log.jsonl";

    const Transcript second =
        run({cmd("set_theme", R"({"theme":"dark"})"), cmd("purge_staging", R"({"ids":[]})")});
    EXPECT_EQ(second.status, 101);
    EXPECT_TRUE(second.lines.empty());
    EXPECT_EQ(read_text_file(home_.data() + "/config.json"), config_before);
    // The held pass has already written the line of the file it moved before the wait.
    EXPECT_THAT(read_text_file(undo_log), HasSubstr("a.txt"));

    release_held_pass(gate);
    // The reply to run_now, sent long before; it can arrive only now that the pass has been
    // released.
    EXPECT_THAT(first.reply(), StartsWith(R"({"ok":)"));
    EXPECT_EQ(first.finish(), 0);
    EXPECT_TRUE(fs::exists(home_.home() + "/Sorted/a.txt"));
    EXPECT_TRUE(fs::exists(downloads + "/slow.pdf"));
    // The dark theme asked for by the refused process was not saved.
    EXPECT_EQ(saved_config().settings.theme, Theme::system);
}

// Nothing left at the lock file's name lets a second process run on a data folder: a link
// there, or a file of another user that this one may not open. Both processes run as a user
// other than root, for whom that file is closed.
TEST_F(InvokeToolTest, ASecondProcessIsRefusedWhateverStandsAtTheLockFilesName) {
    const std::string lock = home_.data() + "/tidyloom.lock";
    const std::string elsewhere = home_.path("elsewhere.txt");
    // Each plant runs after the change of owner in the loop, so what it puts there still belongs
    // to the test's user and not to the user the drivers run as.
    const struct {
        const char* what;
        std::function<void()> plant;
    } cases[] = {
        {"a link", [&] { fs::create_symlink(elsewhere, lock); }},
        {"another user's file open to its owner only",
         [&] {
             write_text_file(lock, "");
             fs::permissions(lock, fs::perms::owner_read | fs::perms::owner_write);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the link itself and not the file it leads to, so each case starts with nothing
        // at the lock's name.
        fs::remove(lock);
        write_text_file(elsewhere, "not a lock");
        // The iterator below does not give the starting folder itself, so that one is changed
        // separately. lchown changes a link and not its target, and giving files away needs root.
        ASSERT_EQ(::lchown(home_.root().c_str(), 65534, 65534), 0);
        for (const auto& item : fs::recursive_directory_iterator(home_.root())) {
            ASSERT_EQ(::lchown(item.path().c_str(), 65534, 65534), 0) << item.path();
        }
        c.plant();
        // Looks at the link and not through it, so the later check can tell whether a driver
        // replaced the link with a plain file.
        const fs::file_status planted = fs::symlink_status(lock);

        LiveDriver first(driver_as_nobody());
        EXPECT_THAT(first.ask(cmd("get_config")), StartsWith(R"({"ok":)"));
        const Transcript second = run({cmd("set_theme", R"({"theme":"dark"})")}, driver_as_nobody());
        EXPECT_EQ(second.status, 101);
        EXPECT_TRUE(second.lines.empty());
        EXPECT_THAT(second.errors, HasSubstr("Another Tidyloom is already working with the data folder " +
                                             home_.data()));
        EXPECT_EQ(first.finish(), 0);
        EXPECT_EQ(saved_config().settings.theme, Theme::system);
        EXPECT_EQ(fs::symlink_status(lock).type(), planted.type());
        // The user the drivers run as owns this file since the lchown above, so permissions would
        // not have stopped a driver from writing through the link.
        EXPECT_EQ(read_text_file(elsewhere), "not a lock");
    }
}

TEST_F(InvokeToolTest, DialogsWaitForTheirAnswers) {
    Rule rule;
    rule.id = "x";
    rule.name = "From a file";
    rule.watches = {"{downloads}"};
    rule.action = MoveTo{"{documents}"};
    const std::string recipes = home_.path("recipes.json");
    // The recipe file holds the id x, so the check at the end can tell that the import gave the
    // recipe a new one.
    write_text_file(recipes, recipe_file_to_json(RecipeFile{"tidyloom-recipes", 1, {rule}}));
    const std::string csv = home_.path("logbook.csv");

    const Transcript t = run({
        cmd("export_recipes", R"({"title":"Export recipes"})"),
        cmd("import_recipes", R"({"title":"Import recipes"})"),
        cmd("get_config"),
        R"({"dialog":)" + json::quote(recipes) + "}",
        R"({"dialog":)" + json::quote(csv) + "}",
        cmd("export_logbook", R"({"title":"Export as CSV","csv":"When,What\r\n"})"),
        cmd("choose_folder", R"({"title":"Pick a folder","start":"/srv"})"),
        cmd("quit_app"),
        cmd("get_config"),
    });
    EXPECT_EQ(t.status, 0);
    // Nine requests and nine lines, but not one for one. The import, the logbook export and the
    // folder choice give two lines each, the two dialog answers give none of their own, and the
    // get_config after quit_app is not answered.
    ASSERT_EQ(t.lines.size(), 9u);
    EXPECT_EQ(t.lines[0],
              R"({"err":"There is nothing to export yet. Switch a recipe on, change one or make your own, then export."})");
    EXPECT_EQ(t.lines[1],
              R"({"dialog_shown":{"kind":"open","title":"Import recipes","filter":{"name":"Tidyloom","extensions":["json"]}}})");
    EXPECT_THAT(t.lines[2], StartsWith(R"({"ok":{"version":3,)"));
    EXPECT_THAT(t.lines[3], StartsWith(R"({"ok":[{"id":"imported-1","name":"From a file","missing":[)"));
    EXPECT_EQ(t.lines[4],
              R"({"dialog_shown":{"kind":"save","title":"Export as CSV","default_name":"tidyloom-logbook.csv","filter":{"name":"CSV","extensions":["csv"]}}})");
    // The path for this dialog was queued before export_logbook was even sent; it waited until a
    // dialog took it.
    EXPECT_EQ(t.lines[5], R"({"ok":)" + json::quote(csv) + "}");
    EXPECT_EQ(t.lines[6],
              R"({"dialog_shown":{"kind":"folder","title":"Pick a folder","start":"/srv"}})");
    // The folder dialog still waits: quit_app answers, and the end cancels the dialog.
    EXPECT_EQ(t.lines[7], R"({"ok":null})");
    EXPECT_EQ(t.lines[8], R"({"ok":null})");

    // The driver puts the UTF-8 byte order mark in front; the text passed to export_logbook had
    // none. The line ends are kept as given.
    EXPECT_EQ(read_text_file(csv), "\xEF\xBB\xBFWhen,What\r\n");
    const Rule imported = saved_config().rules.back();
    EXPECT_EQ(imported.id, "imported-1");
    // An imported recipe arrives switched off, so it moves nothing until the user turns it on.
    EXPECT_FALSE(imported.enabled);
}

}  // namespace
}  // namespace tidyloom::testing
