#include "shell/watcher.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "state/logbook.hpp"
#include "platform/folders.hpp"
#include "platform/fs.hpp"
#include "support/patience.hpp"
#include "support/temp_home.hpp"
#include "support/test_core.hpp"

namespace tidyloom::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

// A clock the test moves by hand. Each wait of the watcher blocks for a moment of real
// time, reading changes, and then looks at this clock again; the looks are counted, so
// that the test can tell when the watcher has caught up with it.
class HandClock final : public WatcherClock {
public:
    TimePoint now() override {
        const std::lock_guard lock(mutex_);
        return now_;
    }
    Steady::duration real_wait(TimePoint) override {
        {
            const std::lock_guard lock(mutex_);
            ++looks_;
        }
        looked_.notify_all();
        return 2ms;
    }

    void advance(std::chrono::milliseconds span) {
        const std::lock_guard lock(mutex_);
        now_ += span;
    }
    // True once the watcher has read every change made before the call and done all that
    // they and the time now call for: the first block that starts after the call reads
    // the changes, and the watcher only blocks again once it has acted on them.
    bool caught_up() {
        std::unique_lock lock(mutex_);
        const std::uint64_t target = looks_ + 2;
        return looked_.wait_for(lock, testing::kPatience, [&] { return looks_ >= target; });
    }

private:
    std::mutex mutex_;
    std::condition_variable looked_;
    TimePoint now_ = TimePoint{} + 1h;
    std::uint64_t looks_ = 0;
};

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

using Filed = std::vector<std::size_t>;

// True once `done`; false after kPatience without.
template <class Predicate>
bool eventually(Predicate done) {
    const auto end = Steady::now() + testing::kPatience;
    while (!done() && Steady::now() < end) std::this_thread::sleep_for(10ms);
    return done();
}

class WatcherTest : public ::testing::Test {
protected:
    WatcherTest()
        // Files count as settled at once: every reaction is the watcher's own pass.
        : core_(testing::make_test_core(home_.data(), nullptr,
                                        [](Config& c) { c.settings.settle_seconds = 0; })),
          passes_(std::make_shared<Passes>()) {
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
        testing::configure(*core_, [&](Config& c) { c.rules = std::move(rules); });
    }
    template <class Change>
    void change_rule(std::size_t index, Change change) {
        testing::configure(*core_, [&](Config& c) { change(c.rules.at(index)); });
    }

    // The program's timings, on the test's clock.
    void start() { start(WatcherTiming{.clock = clock_}); }
    void start(WatcherTiming timing) {
        thread_ = std::jthread([core = core_, timing](std::stop_token stop) {
            run_watcher(core, stop, timing);
        });
    }
    // Lets `span` of the watcher's time pass, a second at a time, once the watcher has
    // read what the test did; returns when the watcher has done all that calls for.
    // The program's timings are whole seconds, so every moment the watcher waits for
    // is one the clock stops at.
    void elapse(std::chrono::milliseconds span) {
        ASSERT_TRUE(clock_->caught_up());
        while (span > 0ms) {
            const std::chrono::milliseconds step = std::min(span, std::chrono::milliseconds(1s));
            clock_->advance(step);
            ASSERT_TRUE(clock_->caught_up());
            span -= step;
        }
    }
    // The first cycle watches and waits out its 3 seconds; the second runs the pass for
    // the folders the first one watched.
    void pass_first_cycle() {
        elapse(3s);
        ASSERT_EQ(passes_->since(0), Filed{0});
    }

    bool filed(const std::string& name) const { return fs::exists(sorted() + "/" + name); }

    testing::TempHome home_;
    CorePtr core_;
    std::shared_ptr<Passes> passes_;
    std::shared_ptr<HandClock> clock_ = std::make_shared<HandClock>();
    std::jthread thread_;  // last: stopped and joined first
};

TEST_F(WatcherTest, AFileIsFiledAfterTheDebounceAndABurstIsOnePass) {
    set_rules({sort_rule("all", {"{downloads}"})});
    start();
    pass_first_cycle();

    testing::write_text_file(downloads() + "/a.txt", "a");
    elapse(1999ms);
    EXPECT_EQ(passes_->count(), 1u) << "not before the burst has been quiet for 2 seconds";
    elapse(1ms);
    EXPECT_EQ(passes_->since(1), Filed{1});
    EXPECT_TRUE(filed("a.txt"));
    const std::vector<UndoEntry> logged = core_->logbook.entries();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].from, downloads() + "/a.txt");

    // The move out of the folder is a change too: one more pass, filing nothing.
    elapse(2s);
    EXPECT_EQ(passes_->since(1), (Filed{1, 0}));

    for (int i = 0; i < 50; ++i) {
        testing::write_text_file(downloads() + "/burst " + std::to_string(i) + ".txt", "b");
    }
    elapse(2s);
    EXPECT_EQ(passes_->since(3), Filed{50}) << "one pass files the whole burst";
    elapse(8s);
    EXPECT_EQ(passes_->since(3), (Filed{50, 0}));
}

TEST_F(WatcherTest, ABurstThatNeverDiesDownIsHandedOverAfterTenSeconds) {
    set_rules({sort_rule("all", {"{downloads}"})});
    start();
    pass_first_cycle();

    // A file written again every second: never 2 quiet seconds.
    for (int second = 0; second < 10; ++second) {
        testing::write_text_file(downloads() + "/growing.log", std::string(second + 1, 'g'));
        elapse(1s);
        if (second < 9) {
            ASSERT_EQ(passes_->count(), 1u) << "second " << second;
        }
    }
    EXPECT_EQ(passes_->since(1), Filed{1});
    EXPECT_EQ(testing::read_text_file(sorted() + "/growing.log"), std::string(10, 'g'));
}

TEST_F(WatcherTest, AFolderThatAppearsLaterIsWatchedAndSweptAtOnce) {
    set_rules({sort_rule("later", {"{downloads}/Later"})});
    start();
    // Nothing to watch: no pass from the watcher, in the first cycles or later.
    elapse(9s);
    EXPECT_EQ(passes_->count(), 0u);

    // The folder arrives whole, with a file in it: no change inside it is ever reported.
    const std::string made = home_.path("elsewhere");
    testing::write_text_file(made + "/early.txt", "e");
    fs::rename(made, downloads() + "/Later");
    elapse(3s);
    EXPECT_EQ(passes_->since(0), Filed{1}) << "the next cycle watches it and runs a pass";
    EXPECT_TRUE(filed("early.txt"));
}

TEST_F(WatcherTest, SwitchingTheRecipeToManualStopsTheWatchAtTheNextCycle) {
    set_rules({sort_rule("all", {"{downloads}"})});
    start();
    pass_first_cycle();

    change_rule(0, [](Rule& rule) { rule.mode = Mode::manual; });
    elapse(3s);
    testing::write_text_file(downloads() + "/while-manual.txt", "m");
    elapse(6s);
    EXPECT_EQ(passes_->count(), 1u) << "no watch, no pass";

    // Back in watch mode the folder is watched again and swept at once.
    change_rule(0, [](Rule& rule) { rule.mode = Mode::watch; });
    elapse(3s);
    EXPECT_EQ(passes_->since(1), Filed{1});
    EXPECT_TRUE(filed("while-manual.txt"));
}

// The watched folders are also watched for files written and not yet closed, which a move
// to another drive asks about where the file system grants no lease; a folder no longer
// watched tells nothing.
TEST_F(WatcherTest, TheWatchedFoldersTellWhichFilesAreStillOpenForWriting) {
    set_rules({sort_rule("all", {"{downloads}"})});
    start();
    pass_first_cycle();

    platform::WriteWatch& writes_seen = core_->engine.writes_seen;
    const std::string file = downloads() + "/download.iso";
    const auto written_and_open = [&] { return writes_seen.seen_open_for_writing(file); };
    {
        std::ofstream writer(file);
        writer << "the first part" << std::flush;
        EXPECT_TRUE(written_and_open());
    }
    EXPECT_FALSE(written_and_open());

    change_rule(0, [](Rule& rule) { rule.mode = Mode::manual; });
    elapse(3s);
    std::ofstream writer(file, std::ios::app);
    writer << "more" << std::flush;
    EXPECT_FALSE(written_and_open());
}

TEST_F(WatcherTest, ALinkAndItsTargetShareOneWatch) {
    const std::string real = home_.path("home/Real");
    const std::string link = home_.path("home/Link");
    fs::create_directories(real);
    fs::create_directory_symlink(real, link);
    set_rules({sort_rule("real", {real}), sort_rule("link", {link})});
    start();
    pass_first_cycle();

    // Letting go of the link must not let go of the folder the target still needs.
    change_rule(1, [](Rule& rule) { rule.enabled = false; });
    elapse(3s);
    testing::write_text_file(real + "/through-target.txt", "t");
    elapse(2s);
    EXPECT_TRUE(filed("through-target.txt"));

    // And the other way round: the link alone keeps the folder watched.
    change_rule(1, [](Rule& rule) { rule.enabled = true; });
    elapse(3s);
    change_rule(0, [](Rule& rule) { rule.enabled = false; });
    elapse(3s);
    testing::write_text_file(real + "/through-link.txt", "l");
    elapse(2s);
    EXPECT_TRUE(filed("through-link.txt"));
}

TEST_F(WatcherTest, AFolderDeletedAndCreatedAgainIsWatchedAgain) {
    const std::string box = downloads() + "/Box";
    fs::create_directories(box);
    set_rules({sort_rule("box", {box})});
    start();
    pass_first_cycle();

    // Deleted, noticed, created again.
    fs::remove_all(box);
    elapse(3s);
    fs::create_directory(box);
    elapse(3s);
    testing::write_text_file(box + "/second.txt", "2");
    elapse(2s);
    EXPECT_TRUE(filed("second.txt"));

    // Replaced at once, before any cycle could look.
    fs::remove_all(box);
    fs::create_directory(box);
    elapse(3s);
    testing::write_text_file(box + "/third.txt", "3");
    elapse(2s);
    EXPECT_TRUE(filed("third.txt"));
}

TEST_F(WatcherTest, ARenameRecipeRenamesOnceAndTheFolderGoesQuiet) {
    Rule rename = sort_rule("rename", {"{downloads}"});
    rename.action = Rename{"{name} {date}"};
    set_rules({rename});
    start();
    pass_first_cycle();

    testing::write_text_file(downloads() + "/photo.jpg", "p");
    elapse(12s);
    EXPECT_EQ(passes_->since(1), (Filed{1, 0}))
        << "the renaming pass and the one its rename caused";
    EXPECT_EQ(core_->logbook.entries().size(), 1u);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(downloads())) {
        names.push_back(entry.path().filename().string());
    }
    ASSERT_EQ(names.size(), 1u);
    EXPECT_NE(names[0], "photo.jpg");
}

// The same waits on the steady clock, with short timings.
TEST_F(WatcherTest, OnTheSteadyClockAFileIsFiledOnceItsBurstHasDiedDown) {
    set_rules({sort_rule("all", {"{downloads}"})});
    start(WatcherTiming{.debounce = 200ms, .longest_burst = 10s, .cycle_wait = 400ms,
                        .clock = nullptr});
    ASSERT_TRUE(eventually([&] { return passes_->count() >= 1; }));

    const auto dropped = Steady::now();
    testing::write_text_file(downloads() + "/a.txt", "a");
    ASSERT_TRUE(eventually([&] { return passes_->files() == 1; }));
    EXPECT_GE(Steady::now() - dropped, 200ms);
    EXPECT_TRUE(filed("a.txt"));
}

}  // namespace
}  // namespace tidyloom::shell
