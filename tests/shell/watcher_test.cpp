#include "shell/watcher.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/logbook.hpp"
#include "platform/folders.hpp"
#include "support/temp_home.hpp"

namespace tidyloom::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

// Short timings for the tests of what the cycles do; one test keeps the real ones.
constexpr WatcherTiming kQuick{200ms, 10s, 400ms};

// What each pass filed, in order, from the watcher's thread.
struct Passes {
    std::mutex mutex;
    std::vector<std::size_t> filed;

    std::size_t count() {
        const std::lock_guard lock(mutex);
        return filed.size();
    }
    std::size_t files() {
        const std::lock_guard lock(mutex);
        std::size_t n = 0;
        for (std::size_t f : filed) n += f;
        return n;
    }
    std::vector<std::size_t> since(std::size_t first) {
        const std::lock_guard lock(mutex);
        return {filed.begin() + static_cast<std::ptrdiff_t>(first), filed.end()};
    }
};

template <class Predicate>
bool within(std::chrono::milliseconds limit, Predicate done) {
    const auto end = Steady::now() + limit;
    while (!done() && Steady::now() < end) std::this_thread::sleep_for(10ms);
    return done();
}

class WatcherTest : public ::testing::Test {
protected:
    WatcherTest() : core_(std::make_shared<Core>()), passes_(std::make_shared<Passes>()) {
        core_->known = platform::known_folders();
        core_->config_path = home_.data() + "/config.json";
        core_->undo_log_path = home_.data() + "/undo-log.jsonl";
        core_->staging_dir = home_.data() + "/staging";
        // Files count as settled at once: every reaction is the watcher's own pass.
        core_->config.settings.settle_seconds = 0;
        core_->engine.announce_pass = [passes = passes_](Core&, const std::vector<UndoEntry>& entries,
                                                  const std::vector<SkipRecord>&) {
            const std::lock_guard lock(passes->mutex);
            passes->filed.push_back(entries.size());
        };
        fs::create_directories(downloads());
    }

    std::string downloads() const { return core_->known.downloads; }
    std::string sorted() const { return core_->known.documents + "/Sorted"; }

    Rule sort_rule(std::string id, std::vector<std::string> watches) const {
        Rule rule;
        rule.id = id;
        rule.name = "Recipe " + id;
        rule.enabled = true;
        rule.watches = std::move(watches);
        rule.action = MoveTo{"{documents}/Sorted"};
        return rule;
    }
    void set_rules(std::vector<Rule> rules) {
        const std::lock_guard lock(core_->config_mutex);
        core_->config.rules = std::move(rules);
    }
    template <class Change>
    void change_rule(std::size_t index, Change change) {
        const std::lock_guard lock(core_->config_mutex);
        change(core_->config.rules.at(index));
    }

    void start(WatcherTiming timing = kQuick) {
        thread_ = std::jthread(
            [core = core_, timing](std::stop_token stop) { run_watcher(core, stop, timing); });
    }
    // The second cycle's pass for the folders the first cycle watched.
    void wait_for_first_pass() { ASSERT_TRUE(within(6s, [&] { return passes_->count() >= 1; })); }

    bool filed(const std::string& name) const { return fs::exists(sorted() + "/" + name); }

    testing::TempHome home_;
    CorePtr core_;
    std::shared_ptr<Passes> passes_;
    std::jthread thread_;  // last: stopped and joined first
};

TEST_F(WatcherTest, AFileIsFiledAfterTheDebounceAndABurstIsOnePass) {
    set_rules({sort_rule("all", {"{downloads}"})});
    start(WatcherTiming{});
    wait_for_first_pass();
    EXPECT_EQ(passes_->count(), 1u);

    const auto dropped = Steady::now();
    testing::write_text_file(downloads() + "/a.txt", "a");
    ASSERT_TRUE(within(8s, [&] { return passes_->files() == 1; }));
    const auto latency = Steady::now() - dropped;
    EXPECT_GE(latency, 1900ms);
    EXPECT_LE(latency, 5s);
    EXPECT_TRUE(filed("a.txt"));
    const std::vector<UndoEntry> logged = read_undo_log(core_->undo_log_path);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].from, downloads() + "/a.txt");

    // The move out of the folder is a change too: at most one more pass, filing nothing.
    std::this_thread::sleep_for(2500ms);
    const std::size_t before = passes_->count();
    EXPECT_LE(before, 3u);

    for (int i = 0; i < 50; ++i) {
        testing::write_text_file(downloads() + "/burst " + std::to_string(i) + ".txt", "b");
    }
    ASSERT_TRUE(within(8s, [&] { return passes_->files() == 51; }));
    std::this_thread::sleep_for(2500ms);
    const std::vector<std::size_t> after = passes_->since(before);
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.front(), 50u) << "one pass files the whole burst";
    EXPECT_LE(after.size(), 2u);
    for (std::size_t i = 1; i < after.size(); ++i) EXPECT_EQ(after[i], 0u);
}

TEST_F(WatcherTest, AFolderThatAppearsLaterIsWatchedAndSweptAtOnce) {
    set_rules({sort_rule("later", {"{downloads}/Later"})});
    start();
    // Nothing to watch: no pass from the watcher, in the first cycles or later.
    std::this_thread::sleep_for(1200ms);
    EXPECT_EQ(passes_->count(), 0u);

    // The folder arrives whole, with a file in it: no change inside it is ever reported.
    const std::string made = home_.path("elsewhere");
    testing::write_text_file(made + "/early.txt", "e");
    fs::rename(made, downloads() + "/Later");
    // A pass ends (its logbook on disk, then its announcement) a little after its move.
    ASSERT_TRUE(within(3s, [&] { return filed("early.txt") && passes_->count() > 0; }));
    EXPECT_EQ(passes_->since(0).front(), 1u);
}

TEST_F(WatcherTest, SwitchingTheRecipeToManualStopsTheWatchAtTheNextCycle) {
    set_rules({sort_rule("all", {"{downloads}"})});
    start();
    wait_for_first_pass();

    change_rule(0, [](Rule& rule) { rule.mode = Mode::manual; });
    std::this_thread::sleep_for(1s);
    const std::size_t before = passes_->count();
    testing::write_text_file(downloads() + "/while-manual.txt", "m");
    std::this_thread::sleep_for(1200ms);
    EXPECT_EQ(passes_->count(), before) << "no watch, no pass";

    // Back in watch mode the folder is watched again and swept at once.
    change_rule(0, [](Rule& rule) { rule.mode = Mode::watch; });
    ASSERT_TRUE(within(3s, [&] { return filed("while-manual.txt"); }));
}

TEST_F(WatcherTest, ALinkAndItsTargetShareOneWatch) {
    const std::string real = home_.path("home/Real");
    const std::string link = home_.path("home/Link");
    fs::create_directories(real);
    fs::create_directory_symlink(real, link);
    set_rules({sort_rule("real", {real}), sort_rule("link", {link})});
    start();
    wait_for_first_pass();

    // Letting go of the link must not let go of the folder the target still needs.
    change_rule(1, [](Rule& rule) { rule.enabled = false; });
    std::this_thread::sleep_for(1s);
    testing::write_text_file(real + "/through-target.txt", "t");
    ASSERT_TRUE(within(3s, [&] { return filed("through-target.txt"); }));

    // And the other way round: the link alone keeps the folder watched.
    change_rule(1, [](Rule& rule) { rule.enabled = true; });
    std::this_thread::sleep_for(1s);
    change_rule(0, [](Rule& rule) { rule.enabled = false; });
    std::this_thread::sleep_for(1s);
    testing::write_text_file(real + "/through-link.txt", "l");
    ASSERT_TRUE(within(3s, [&] { return filed("through-link.txt"); }));
}

TEST_F(WatcherTest, AFolderDeletedAndCreatedAgainIsWatchedAgain) {
    const std::string box = downloads() + "/Box";
    fs::create_directories(box);
    set_rules({sort_rule("box", {box})});
    start();
    wait_for_first_pass();

    // Deleted, noticed, created again.
    fs::remove_all(box);
    std::this_thread::sleep_for(1s);
    fs::create_directory(box);
    std::this_thread::sleep_for(1s);
    testing::write_text_file(box + "/second.txt", "2");
    ASSERT_TRUE(within(3s, [&] { return filed("second.txt"); }));

    // Replaced at once, before any cycle could look.
    fs::remove_all(box);
    fs::create_directory(box);
    std::this_thread::sleep_for(1s);
    testing::write_text_file(box + "/third.txt", "3");
    ASSERT_TRUE(within(3s, [&] { return filed("third.txt"); }));
}

TEST_F(WatcherTest, ARenameRecipeRenamesOnceAndTheFolderGoesQuiet) {
    Rule rename = sort_rule("rename", {"{downloads}"});
    rename.action = Rename{"{name} {date}"};
    set_rules({rename});
    start();
    wait_for_first_pass();
    const std::size_t before = passes_->count();

    testing::write_text_file(downloads() + "/photo.jpg", "p");
    ASSERT_TRUE(within(3s, [&] { return passes_->files() == 1; }));
    std::this_thread::sleep_for(1500ms);

    const std::vector<std::size_t> after = passes_->since(before);
    EXPECT_LE(after.size(), 2u) << "the renaming pass and at most the one its rename caused";
    EXPECT_EQ(read_undo_log(core_->undo_log_path).size(), 1u);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(downloads())) {
        names.push_back(entry.path().filename().string());
    }
    ASSERT_EQ(names.size(), 1u);
    EXPECT_NE(names[0], "photo.jpg");
}

}  // namespace
}  // namespace tidyloom::shell
