#include "engine/run.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <algorithm>
#include <limits>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "i18n/catalogue.hpp"
#include "state/logbook.hpp"
#include "engine/pass_log.hpp"
#include "engine/undo.hpp"
#include "engine/pass_fixture.hpp"
#include "engine/staging.hpp"
#include "platform/fs.hpp"
#include "support/blocked_thread.hpp"
#include "support/fresh_process.hpp"
#include "support/held_pdf_worker.hpp"
#include "support/no_room_for_threads.hpp"
#include "support/patience.hpp"
#include "support/other_file_system.hpp"
#include "support/small_mount.hpp"

namespace tidyloom {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::kNow;
using testing::kNowSeconds;
using testing::make_rule;

// What the passes announced, from whichever thread.
struct Announcements {
    std::mutex mutex;
    std::vector<std::vector<UndoEntry>> passes;

    std::size_t count() {
        const std::lock_guard lock(mutex);
        return passes.size();
    }
};

class RunTest : public testing::PassFixture {
protected:
    RunTest() : announced_(std::make_shared<Announcements>()) { announce_into(*core_); }

    // The passes of `core` are announced into announced_.
    void announce_into(Core& core) {
        core.engine.announce_pass = [announced = announced_](Core&, const std::vector<UndoEntry>& e,
                                                       const std::vector<SkipRecord>&) {
            const std::lock_guard lock(announced->mutex);
            announced->passes.push_back(e);
        };
    }

    Rule pdfs_to_documents() const {
        Rule rule = make_rule("pdfs", {"{downloads}"}, MoveTo{"{documents}/PDFs"});
        rule.conditions.extensions = {"pdf"};
        return rule;
    }
    Rule everything_to_sorted() const {
        return make_rule("all", {"{downloads}"}, MoveTo{"{watch}/Sorted"});
    }

    std::shared_ptr<Announcements> announced_;
};

TEST_F(RunTest, NothingSwitchedOnMeansAnEmptyPassAndNoLogbook) {
    make_file(in_downloads("a.pdf"));
    Rule off = everything_to_sorted();
    off.enabled = false;
    Rule manual = everything_to_sorted();
    manual.mode = Mode::manual;
    Rule incomplete = make_rule("x", {"  "}, MoveTo{"{watch}/Sorted"});
    testing::configure(*core_, [&](Config& c) { c.rules = {off, manual, incomplete}; });

    const RunReport report = run_now(core_);

    EXPECT_TRUE(report.entries.empty() && report.missing.empty() && report.skipped.empty());
    EXPECT_FALSE(report.settle_deadline);
    EXPECT_FALSE(core_->engine.settle_busy);
    EXPECT_FALSE(exists(core_->logbook.path()));
    EXPECT_TRUE(exists(in_downloads("a.pdf")));
    EXPECT_EQ(announced_->count(), 1u);
}

TEST_F(RunTest, EachRecipeIsOneRunGroupAndTheEarlierRecipeTakesASharedFile) {
    make_file(in_downloads("a.pdf"));
    make_file(in_downloads("b.pdf"));
    make_file(in_downloads("c.jpg"));
    testing::configure(*core_, [&](Config& c) { c.rules = {pdfs_to_documents(), everything_to_sorted()}; });

    const RunReport report = run_all_rules(*core_);

    ASSERT_EQ(report.entries.size(), 3u);
    const UndoEntry& first = report.entries[0];
    EXPECT_EQ(first.rule, "Recipe pdfs");
    EXPECT_EQ(report.entries[1].rule, "Recipe pdfs");
    EXPECT_EQ(report.entries[2].rule, "Recipe all");
    EXPECT_EQ(report.entries[2].from, in_downloads("c.jpg"));
    EXPECT_EQ(first.run, first.id);
    EXPECT_EQ(report.entries[1].run, first.id);
    EXPECT_EQ(report.entries[2].run, report.entries[2].id);
    EXPECT_NE(report.entries[2].run, first.run);
    for (const UndoEntry& entry : report.entries) EXPECT_EQ(entry.ts, kNowSeconds);

    EXPECT_EQ(names_in(core_->known.documents + "/PDFs"),
              (std::vector<std::string>{"a.pdf", "b.pdf"}));
    EXPECT_EQ(names_in(downloads() + "/Sorted"), std::vector<std::string>{"c.jpg"});
    EXPECT_EQ(core_->logbook.entries(), report.entries);
    // A pass does not announce; run_now does.
    EXPECT_EQ(announced_->count(), 0u);
}

TEST_F(RunTest, AFolderMissingForTwoRecipesIsListedOnce) {
    Rule one = make_rule("one", {"{downloads}/Gone", "{desktop}"}, MoveTo{"{watch}/x"});
    Rule two = make_rule("two", {"{downloads}/Gone"}, StageDelete{});
    testing::configure(*core_, [&](Config& c) { c.rules = {one, two}; });

    const RunReport report = run_all_rules(*core_);

    EXPECT_EQ(report.missing, (std::vector<std::string>{"Downloads/Gone", "Desktop"}));
}

// The logbook taken away once the pass's first line is in it (a folder put in its place):
// the append of the next line fails. The pass keeps the moves and the entries, holds the
// line and says so; the next pass writes it, even when it files nothing itself.
TEST_F(RunTest, AFailedLogbookAppendKeepsTheMovesAndTheEntries) {
    make_file(in_downloads("a.pdf"));
    make_file(in_downloads("b.pdf"));
    testing::configure(*core_, [&](Config& c) { c.rules = {pdfs_to_documents()}; });
    const std::string logbook = core_->logbook.path();
    const std::string aside = logbook + ".aside";
    core_->engine.checkpoint = [&](std::string_view point) {
        if (point != "scan.filed" || exists(aside)) return;
        fs::rename(logbook, aside);
        fs::create_directory(logbook);
    };

    const RunReport report = run_all_rules(*core_);

    core_->engine.checkpoint = {};
    ASSERT_EQ(report.entries.size(), 2u);
    EXPECT_EQ(names_in(core_->known.documents + "/PDFs"), (std::vector<std::string>{"a.pdf", "b.pdf"}));
    EXPECT_FALSE(report.logbook_failure.empty());
    fs::remove(logbook);
    fs::rename(aside, logbook);
    EXPECT_TRUE(run_all_rules(*core_).entries.empty());
    EXPECT_EQ(core_->logbook.entries(), report.entries);
}

// A sleeper that holds each settle thread until the test opens the gate.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::chrono::nanoseconds> sleeps;
    bool open = false;

    void sleep(std::chrono::nanoseconds d) {
        std::unique_lock lock(mutex);
        sleeps.push_back(d);
        changed.notify_all();
        changed.wait(lock, [this] { return open; });
    }
    bool wait_for_sleeps(std::size_t n) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, testing::kPatience, [&] { return sleeps.size() >= n; });
    }
    void let_go() {
        const std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};

// Waits, with no limit, until a settle thread that ran has let Core go: it holds its own
// reference until its very end, after it cleared settle_busy.
void wait_for_settle_end(const CorePtr& core) {
    while (core->engine.settle_busy || core.use_count() > 1) std::this_thread::sleep_for(1ms);
}

TEST_F(RunTest, OneSettleThreadWaitsForYoungFilesAndASecondIsNeverStarted) {
    make_file(in_downloads("young.pdf"), 4s);
    testing::configure(*core_, [&](Config& c) { c.rules = {pdfs_to_documents()}; });
    auto gate = std::make_shared<Gate>();
    core_->engine.sleep_for = [gate](std::chrono::nanoseconds d) { gate->sleep(d); };

    const RunReport first = run_now(core_);
    EXPECT_TRUE(first.entries.empty());
    EXPECT_EQ(first.settle_deadline, kNow + 6s);
    EXPECT_TRUE(core_->engine.settle_busy);
    ASSERT_TRUE(gate->wait_for_sleeps(1));

    const RunReport second = run_now(core_);
    EXPECT_TRUE(second.settle_deadline);
    // A thread is handed its reference to Core before it starts: only the first holds one.
    EXPECT_EQ(core_.use_count(), 2);

    clock_->set(kNow + 7s, testing::kToday);
    gate->let_go();
    wait_for_settle_end(core_);

    {
        const std::lock_guard lock(gate->mutex);
        // To the deadline (6 s away) and one second more, by one thread only.
        EXPECT_EQ(gate->sleeps, std::vector<std::chrono::nanoseconds>{7s});
    }
    EXPECT_TRUE(exists(core_->known.documents + "/PDFs/young.pdf"));
    const std::lock_guard lock(announced_->mutex);
    ASSERT_EQ(announced_->passes.size(), 3u);  // two run_now passes and the settle pass
    ASSERT_EQ(announced_->passes[2].size(), 1u);
    EXPECT_EQ(announced_->passes[2][0].from, in_downloads("young.pdf"));
}

TEST_F(RunTest, SettleThreadSleepsPastTheDeadlineButNeverMoreThanADay) {
    struct Case {
        const char* what;
        platform::TimePoint deadline;
        std::chrono::nanoseconds sleep;
    };
    const Case cases[] = {
        {"passed", kNow - 1h, 1s},
        {"now", kNow, 1s},
        {"ahead", kNow + 6s, 7s},
        {"just under a day", kNow + 24h - 2s, 24h - 1s},
        {"two days", kNow + 48h, 24h},
        {"end of time", platform::TimePoint::max(), 24h},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::chrono::nanoseconds> sleeps;
        core_->engine.sleep_for = [&](std::chrono::nanoseconds d) { sleeps.push_back(d); };
        core_->engine.settle_busy = true;

        settle_thread(core_, c.deadline);

        EXPECT_EQ(sleeps, std::vector<std::chrono::nanoseconds>{c.sleep});
        EXPECT_FALSE(core_->engine.settle_busy);
    }
}

TEST_F(RunTest, SettleThreadKeepsPassingWhileFilesWait) {
    make_file(in_downloads("growing.pdf"), 1s);
    testing::configure(*core_, [&](Config& c) {
        c.rules = {pdfs_to_documents()};
        c.settings.settle_seconds = std::numeric_limits<std::uint64_t>::max();
    });
    std::vector<std::chrono::nanoseconds> sleeps;
    core_->engine.sleep_for = [&](std::chrono::nanoseconds d) {
        sleeps.push_back(d);
        clock_->set(clock_->now() + std::chrono::duration_cast<std::chrono::seconds>(d),
                    testing::kToday);
        // The third wait ends with the setting edited back to something sane.
        if (sleeps.size() == 3) {
            testing::configure(*core_, [](Config& c) { c.settings.settle_seconds = 10; });
        }
    };
    core_->engine.settle_busy = true;

    settle_thread(core_, platform::TimePoint::max());

    EXPECT_EQ(sleeps, (std::vector<std::chrono::nanoseconds>{24h, 24h, 24h}));
    EXPECT_TRUE(exists(core_->known.documents + "/PDFs/growing.pdf"));
    EXPECT_FALSE(core_->engine.settle_busy);
    EXPECT_EQ(announced_->count(), 3u);
}

// With no room for a thread the pass still files and logs what it can (writing its lines
// itself), and the settle wait it could not start is left to the next pass.
TEST_F(RunTest, APassWithNoRoomForThreadsFilesAndLeavesTheSettleWaitToTheNextPass) {
    if (testing::ran_in_fresh_process()) return;
    make_file(in_downloads("old.pdf"));
    make_file(in_downloads("young.pdf"), 4s);
    testing::configure(*core_, [&](Config& c) { c.rules = {pdfs_to_documents()}; });

    const int code = testing::exit_code_without_room_for_threads([this] {
        const RunReport report = run_now(core_);
        EXPECT_EQ(report.entries.size(), 1u);
        EXPECT_TRUE(report.settle_deadline);
        EXPECT_FALSE(core_->engine.settle_busy);
        return ::testing::Test::HasFailure() ? 1 : 0;
    });

    ASSERT_EQ(code, 0);
    EXPECT_TRUE(exists(core_->known.documents + "/PDFs/old.pdf"));
    const std::vector<UndoEntry> logged = core_->logbook.entries();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].from, in_downloads("old.pdf"));
}

}  // namespace
}  // namespace tidyloom

namespace tidyloom {
namespace {

// A pass killed part-way has logged all but at most its last batch, each line whole and
// naming a file that really moved; a whole pass flushes the logbook once, at its end.
TEST_F(RunTest, AKilledPassLosesAtMostOneBatchOfLogbookLines) {
    if (testing::ran_in_fresh_process()) return;
    constexpr int kFiles = 1000;
    constexpr int kKilledAt = 600;
    for (int i = 0; i < kFiles; ++i) make_file(in_downloads("f" + std::to_string(i) + ".txt"));
    testing::configure(*core_, [&](Config& c) { c.rules = {everything_to_sorted()}; });

    const pid_t child = testing::fork_alone();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int filed = 0;
        core_->engine.checkpoint = [&filed](std::string_view point) {
            if (point == "scan.filed" && ++filed == kKilledAt) ::_exit(3);  // no clean-up at all
        };
        (void)run_all_rules(*core_);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3);

    const std::vector<UndoEntry> logged = core_->logbook.entries();
    EXPECT_GE(logged.size(), static_cast<std::size_t>(kKilledAt) - kLogBatchEntries);
    EXPECT_LE(logged.size(), static_cast<std::size_t>(kKilledAt));
    for (const UndoEntry& entry : logged) {
        EXPECT_TRUE(exists(entry.to)) << entry.to;
        EXPECT_EQ(entry.run, logged.front().id);
    }
    const std::string text = testing::read_text_file(core_->logbook.path());
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(logged.size()));

    // The rest of the files, in a pass that ends: the logbook is flushed once, last.
    std::vector<std::string> steps;
    core_->engine.checkpoint = [&steps](std::string_view point) {
        if (point == "logbook.written") return;  // from the writer thread too
        if (steps.empty() || steps.back() != point) steps.emplace_back(point);
    };
    const RunReport rest = run_all_rules(*core_);
    EXPECT_EQ(rest.entries.size(), static_cast<std::size_t>(kFiles - kKilledAt));
    EXPECT_EQ(steps, (std::vector<std::string>{"scan.filed", "logbook.flushed"}));
}

// The user takes the destination folder away (with what it holds) while a pass files into
// it, once after the pass looked at the folder and once after the pass made it again: each
// time the next move makes it anew. Every file is filed and logged where it went.
TEST_F(RunTest, ADestinationFolderTakenAwayDuringAPassIsMadeAgain) {
    constexpr int kFiles = 6;
    for (int i = 0; i < kFiles; ++i) make_file(in_downloads("f" + std::to_string(i) + ".txt"));
    const std::string sorted = in_downloads("Sorted");
    fs::create_directories(sorted);
    const std::string taken = core_->known.documents;
    fs::create_directories(taken);
    testing::configure(*core_, [&](Config& c) { c.rules = {everything_to_sorted()}; });
    int filed = 0;
    core_->engine.checkpoint = [&](std::string_view point) {
        if (point != "scan.filed") return;
        ++filed;
        if (filed == 1 || filed == 4) fs::rename(sorted, taken + "/Sorted " + std::to_string(filed));
    };

    const RunReport report = run_all_rules(*core_);

    EXPECT_TRUE(report.skipped.empty());
    ASSERT_EQ(report.entries.size(), static_cast<std::size_t>(kFiles));
    EXPECT_EQ(names_in(downloads()), std::vector<std::string>{"Sorted"});
    EXPECT_EQ(names_in(sorted).size(), 2u);
    EXPECT_EQ(names_in(taken + "/Sorted 1").size(), 1u);
    EXPECT_EQ(names_in(taken + "/Sorted 4").size(), 3u);
    const std::vector<UndoEntry> logged = core_->logbook.entries();
    ASSERT_EQ(logged.size(), static_cast<std::size_t>(kFiles));
    for (std::size_t i = 0; i < logged.size(); ++i) {
        EXPECT_EQ(logged[i].to, report.entries[i].to);
        EXPECT_EQ(platform::parent_path(logged[i].to), sorted);
    }
    EXPECT_TRUE(exists(report.entries.back().to));
}

// Two recipes that feed each other: the file is not sent back within 20 minutes of being
// filed, and a refusal does not prolong that, so the cycle moves it at most once in that
// time; a chain of recipes (not a cycle) still carries a file along at once.
TEST_F(RunTest, RecipesThatFeedEachOtherMoveAFileAtMostOnceIn20Minutes) {
    fs::create_directories(core_->known.documents);
    fs::create_directories(core_->known.pictures);
    make_file(in_downloads("a.pdf"));
    const Rule there = make_rule("there", {"{downloads}"}, MoveTo{"{documents}"});
    const Rule back = make_rule("back", {"{documents}/"}, MoveTo{"{downloads}"});
    testing::configure(*core_, [&](Config& c) { c.rules = {there, back}; });

    const std::string in_documents = core_->known.documents + "/a.pdf";
    const struct {
        std::chrono::minutes later;
        std::string where;
    } passes[] = {
        {0min, in_documents},          // filed by "there"
        {1min, in_documents},          // "back" refused
        {15min, in_documents},         // refused again
        {21min, in_downloads("a.pdf")},  // 20 minutes after the filing: "back" files it
        {22min, in_downloads("a.pdf")},  // "there" refused
        {42min, in_documents},
    };
    for (const auto& pass : passes) {
        clock_->set(kNow + pass.later, testing::kToday);
        run_all_rules(*core_);
        EXPECT_TRUE(exists(pass.where)) << pass.later.count();
    }
    EXPECT_EQ(core_->logbook.entries().size(), 3u);

    const Rule onwards = make_rule("onwards", {"{documents}"}, MoveTo{"{pictures}"});
    testing::configure(*core_, [&](Config& c) { c.rules = {there, onwards}; });
    make_file(in_downloads("b.pdf"));
    run_all_rules(*core_);
    EXPECT_TRUE(exists(core_->known.pictures + "/b.pdf"));
    EXPECT_TRUE(exists(core_->known.pictures + "/a.pdf"));
}

// Dates follow the system's time zone as it is at each pass, not as the process first read
// it: with the zone changed between two passes of one process, each stages into its own
// day folder. The zone changes through TZ, and, with TZ unset, through /etc/localtime
// (bound over in a mount namespace of a child process, as a change of the system's zone).
TEST_F(RunTest, StagingFoldersFollowAChangeOfTimeZone) {
    if (testing::ran_in_fresh_process()) return;
    // 2026-12-16 12:00 UTC: 17 December at UTC+14, 16 December at UTC-11.
    clock_->set(platform::from_unix_seconds(1'797'422'400));
    testing::configure(*core_, [](Config& c) {
        c.settings.settle_seconds = 0;
        c.rules = {make_rule("stage", {"{downloads}"}, StageDelete{})};
    });
    const std::string east = "/usr/share/zoneinfo/Etc/GMT-14";
    const std::string west = "/usr/share/zoneinfo/Etc/GMT+11";
    if (!exists(east) || !exists(west)) GTEST_SKIP() << "no time zone files";
    const std::string day_east = core_->staging_dir + "/2026-12-17/";
    const std::string day_west = core_->staging_dir + "/2026-12-16/";

    home_.set_env("TZ", ":" + east);
    make_file(in_downloads("a.txt"));
    run_all_rules(*core_);
    home_.set_env("TZ", ":" + west);
    make_file(in_downloads("b.txt"));
    run_all_rules(*core_);
    EXPECT_TRUE(exists(day_east + "a.txt"));
    EXPECT_TRUE(exists(day_west + "b.txt"));

    home_.set_env("TZ", std::nullopt);
    make_file(in_downloads("c.txt"));
    const pid_t child = testing::fork_alone();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const auto use_zone = [](const std::string& zone) {
            return ::mount(zone.c_str(), "/etc/localtime", nullptr, MS_BIND, nullptr) == 0;
        };
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 || !use_zone(east)) {
            ::_exit(77);
        }
        run_all_rules(*core_);
        if (!use_zone(west)) ::_exit(78);
        testing::write_text_file(in_downloads("d.txt"), "d");
        run_all_rules(*core_);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace here";
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(exists(day_east + "c.txt"));
    EXPECT_TRUE(exists(day_west + "d.txt"));
}

// A rename recipe never renames its own result again, whatever its pattern makes of the new
// name: not on the next pass once the cycle guard's 20 minutes are over, and not after a
// restart (the logbook tells which files it renamed).
TEST_F(RunTest, ARenameRecipeNeverRenamesItsOwnResultAgain) {
    const struct {
        const char* pattern;
        const char* name;
        const char* renamed;
    } cases[] = {
        {"{name}.{ext}.bak", "a.txt", "a.txt.bak"},
        {"{ext}-{name}", "a.txt", "txt-a"},
        {"{name}_{ext}", "b{date}.txt", "b2025-03-07_txt"},  // a name holding token text
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        fs::remove_all(downloads());
        fs::remove_all(home_.data());
        core_ = testing::make_test_core(home_.data(), clock_, [&](Config& config) {
            config.settings.settle_seconds = 0;
            config.rules = {make_rule("r", {"{downloads}"}, Rename{c.pattern})};
        });
        make_file(in_downloads(c.name));
        clock_->set(kNow, testing::kToday);
        EXPECT_EQ(run_all_rules(*core_).entries.size(), 1u);
        clock_->set(kNow + 1h, testing::kToday);
        EXPECT_TRUE(run_all_rules(*core_).entries.empty());
        core_ = testing::make_test_core(home_.data(), clock_);  // a restart
        clock_->set(kNow + 2h, testing::kToday);
        EXPECT_TRUE(run_all_rules(*core_).entries.empty());
        EXPECT_EQ(names_in(downloads()), std::vector<std::string>{c.renamed});
        EXPECT_EQ(core_->logbook.entries().size(), 1u);
    }
}

// An undone rename leaves the file to its recipe again once the user unpins it; a redone
// one is the recipe's result again.
TEST_F(RunTest, UndoAndRedoTellARenameRecipeWhichFileIsItsResult) {
    testing::configure(*core_, [](Config& c) {
        c.settings.settle_seconds = 0;
        c.rules = {make_rule("r", {"{downloads}"}, Rename{"{name}.{ext}.bak"})};
    });
    make_file(in_downloads("a.txt"));
    const RunReport first = run_all_rules(*core_);
    ASSERT_EQ(first.entries.size(), 1u);
    const std::string id = first.entries[0].id;
    ASSERT_TRUE(undo_action(*core_, id).ok());
    ASSERT_TRUE(redo_action(*core_, id).ok());
    clock_->set(kNow + 1h, testing::kToday);
    EXPECT_TRUE(run_all_rules(*core_).entries.empty());
    EXPECT_EQ(names_in(downloads()), std::vector<std::string>{"a.txt.bak"});

    ASSERT_TRUE(undo_action(*core_, id).ok());
    ASSERT_TRUE(unpin(*core_, in_downloads("a.txt")).ok());
    clock_->set(kNow + 2h, testing::kToday);
    EXPECT_EQ(run_all_rules(*core_).entries.size(), 1u);
    EXPECT_EQ(names_in(downloads()), std::vector<std::string>{"a.txt.bak"});
}

// A PDF the worker failed on (gone without an answer, crashed, not started) is read again
// on the next pass, and filed when the worker then answers.
TEST_F(RunTest, APdfTheWorkerFailedOnIsReadAgainNextPass) {
    const auto script = [this](const std::string& name, const std::string& body) {
        const std::string path = home_.path(name);
        testing::write_text_file(path, "#!/bin/sh\n" + body + "\n");
        EXPECT_EQ(::chmod(path.c_str(), 0755), 0);
        return path;
    };
    const std::string answering =
        script("answering", "cat >/dev/null; printf 'T\\007\\0\\0\\0\\0\\0\\0\\0invoice'");
    const struct {
        std::string what;
        std::string worker;
    } failures[] = {
        {"silent", script("silent", "cat >/dev/null; exit 0")},
        {"crashed", script("crashed", "kill -KILL $$")},
        {"missing", home_.path("no-such-worker")},
    };
    Rule by_words = make_rule("words", {"{downloads}"}, MoveTo{"{documents}"});
    by_words.conditions.pdf_text = true;
    by_words.conditions.pdf_words = {"invoice"};
    testing::configure(*core_, [&](Config& c) { c.rules = {by_words}; });

    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.what);
        const std::string pdf = make_file(in_downloads(failure.what + ".pdf"));
        home_.set_env("TIDYLOOM_PDFTEXT", failure.worker);
        EXPECT_TRUE(run_all_rules(*core_).entries.empty());
        EXPECT_TRUE(exists(pdf));
        home_.set_env("TIDYLOOM_PDFTEXT", answering);
        EXPECT_EQ(run_all_rules(*core_).entries.size(), 1u);
        EXPECT_FALSE(exists(pdf));
        EXPECT_TRUE(exists(core_->known.documents + "/" + failure.what + ".pdf"));
    }
}

// A pass that waits inside a PDF read: a stand-in worker holds it until the test lets go.
class HeldPassTest : public RunTest {
protected:
    HeldPassTest() { testing::install_held_pdf_worker(home_, gate_); }
    ~HeldPassTest() override {
        let_go();
        if (pass_.joinable()) pass_.join();
    }

    // A recipe that reads a PDF of its own folder: the pass waits there.
    Rule reads_a_pdf() {
        make_file(home_.path("pdfs/slow.pdf"));
        Rule rule = make_rule("words", {home_.path("pdfs")}, MoveTo{"{documents}"});
        rule.conditions.pdf_text = true;
        rule.conditions.pdf_words = {"invoice"};
        return rule;
    }
    // Starts a pass on a thread of its own; true once it waits in the PDF read.
    bool start_held_pass() {
        pass_ = std::thread([this] { report_ = run_all_rules(*core_); });
        return testing::held_pass_started(gate_);
    }
    void let_go() { testing::release_held_pass(gate_); }
    RunReport finish_pass() {
        let_go();
        pass_.join();
        return report_;
    }

    void undo_or_redo_during_the_pass(bool redo);

    const std::string gate_ = home_.path("gate");
    std::thread pass_;
    RunReport report_;
};

// An undo or a redo while a pass is inside its scan: the pass never files the restored file
// away again, nor touches the file filed again; the file is where the command put it, and
// pinned or not, when the command replies. (A fixture each: a pass is held once.)
void HeldPassTest::undo_or_redo_during_the_pass(bool redo) {
    const std::string back = in_downloads("a.txt");
    const std::string filed = downloads() + "/Sorted/a.txt";
    make_file(redo ? back : filed);
    testing::configure(*core_, [&](Config& c) {
        c.rules = {reads_a_pdf(), everything_to_sorted()};
        if (redo) c.pinned = {back};
    });
    UndoEntry moved;
    moved.id = "1-1";
    moved.ts = kNowSeconds;
    moved.rule = "Recipe all";
    moved.kind = "moved";
    moved.from = back;
    moved.to = filed;
    moved.undone = redo;
    ASSERT_TRUE(core_->logbook.append({moved}).ok());

    const bool held = start_held_pass();
    Result<std::string> done = make_error("not run");
    testing::WatchedThread command(
        [&] { done = redo ? redo_action(*core_, "1-1") : undo_action(*core_, "1-1"); });
    // The pass goes on only once the command waits, or, not waiting for the pass, is done.
    (void)command.waits();
    finish_pass();
    command.join();

    ASSERT_TRUE(held) << "the pass never reached the PDF";
    ASSERT_TRUE(done.ok()) << done.error_text();
    EXPECT_EQ(exists(back), !redo);
    EXPECT_EQ(exists(filed), redo);
    EXPECT_EQ(core_->config.pinned, redo ? std::vector<std::string>{} : std::vector<std::string>{back});
    EXPECT_EQ(core_->logbook.entries().at(0).undone, !redo);
}
TEST_F(HeldPassTest, AnUndoDuringAPassIsNotUndoneAgain) { undo_or_redo_during_the_pass(false); }
TEST_F(HeldPassTest, ARedoDuringAPassIsNotUndoneAgain) { undo_or_redo_during_the_pass(true); }

// A download that begins while the pass waits is not yet settled when the pass comes to its
// folder: its age counts to the clock of that moment, and the deadline follows its write.
TEST_F(HeldPassTest, AFileWrittenWhileThePassWaitsSettlesFromItsOwnWrite) {
    testing::configure(*core_, [&](Config& c) { c.rules = {reads_a_pdf(), everything_to_sorted()}; });
    ASSERT_TRUE(start_held_pass());
    clock_->set(kNow + 15s, testing::kToday);
    const std::string download = make_file(in_downloads("movie.mkv"), -15s);  // written now

    const RunReport report = finish_pass();

    EXPECT_TRUE(exists(download));
    EXPECT_TRUE(report.entries.empty());
    ASSERT_TRUE(report.settle_deadline.has_value());
    EXPECT_EQ(*report.settle_deadline, kNow + 25s);
}

// A file that was settled when its folder was listed but is written again while the pass
// is busy with an earlier file is looked at again, and waits.
TEST_F(RunTest, AFileWrittenAgainAfterItsListingIsLookedAtAgain) {
    const std::string a = make_file(in_downloads("a.txt"));
    const std::string b = make_file(in_downloads("b.txt"));
    testing::configure(*core_, [&](Config& c) { c.rules = {everything_to_sorted()}; });
    core_->engine.checkpoint = [&](std::string_view point) {
        if (point != "scan.filed") return;
        clock_->set(kNow + 5s, testing::kToday);
        for (const std::string& path : {a, b}) {
            if (exists(path)) make_file(path, -5s);  // the other one, written now
        }
    };

    const RunReport report = run_all_rules(*core_);

    ASSERT_EQ(report.entries.size(), 1u);
    EXPECT_EQ(exists(a) + exists(b), 1);
    ASSERT_TRUE(report.settle_deadline.has_value());
    EXPECT_EQ(*report.settle_deadline, kNow + 15s);
}

// A moved file's logbook line is in the file before the pass waits on a PDF, and within
// the batch time while it is held anywhere else.
TEST_F(HeldPassTest, AMovesLineIsWrittenBeforeThePassWaits) {
    make_file(in_downloads("a.txt"));
    testing::configure(*core_, [&](Config& c) { c.rules = {everything_to_sorted(), reads_a_pdf()}; });
    ASSERT_TRUE(start_held_pass());
    const std::vector<UndoEntry> logged = core_->logbook.entries();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged.front().to, in_downloads("Sorted/a.txt"));
    EXPECT_EQ(finish_pass().entries.size(), 1u);
    EXPECT_EQ(core_->logbook.entries().size(), 1u);
}

// Quitting while a pass is held: the end of the program waits for the pass, and finds the
// lines of what it moved written; the pass begins no move after the quit.
TEST_F(HeldPassTest, TheEndOfTheProgramWaitsForAHeldPass) {
    make_file(in_downloads("a.txt"));
    const std::string later = make_file(home_.path("later/b.txt"));
    testing::configure(*core_, [&](Config& c) {
        c.rules = {everything_to_sorted(), reads_a_pdf(),
                   make_rule("later", {home_.path("later")}, MoveTo{"{watch}/Sorted"})};
    });
    ASSERT_TRUE(start_held_pass());
    std::atomic<bool> ended{false};
    std::size_t logged_at_end = 0;
    testing::WatchedThread end([&] {
        lock_for_program_end(*core_);
        ended = true;
        logged_at_end = core_->logbook.entries().size();
        core_->logbook.unlock();
        core_->config_mutex.unlock();
        core_->engine.pass_mutex.unlock();
    });
    EXPECT_TRUE(end.waits());
    EXPECT_FALSE(ended);
    EXPECT_EQ(finish_pass().entries.size(), 1u);
    end.join();
    EXPECT_EQ(logged_at_end, 1u);
    EXPECT_TRUE(exists(in_downloads("Sorted/a.txt")));
    EXPECT_TRUE(exists(later));
}

// A pass's first line is written at once; a later one within the batch time, by the
// pass's writer thread, while the pass is held anywhere else.
TEST_F(RunTest, AMovesLineIsWrittenWithinTheBatchTimeWhateverHoldsThePass) {
    make_file(in_downloads("a.txt"));
    make_file(in_downloads("b.txt"));
    testing::configure(*core_, [&](Config& c) { c.rules = {everything_to_sorted()}; });
    std::mutex mutex;
    std::condition_variable written;
    std::vector<std::thread::id> writers;
    std::vector<std::size_t> logged_when_filed;
    core_->engine.checkpoint = [&](std::string_view point) {
        if (point == "logbook.written") {
            const std::lock_guard lock(mutex);
            writers.push_back(std::this_thread::get_id());
            written.notify_all();
        } else if (point == "scan.filed") {
            std::unique_lock lock(mutex);
            // The second file: held until its line is written, by someone else than the pass.
            if (!logged_when_filed.empty()) {
                written.wait(lock, [&] { return core_->logbook.entries().size() == 2; });
            }
            logged_when_filed.push_back(core_->logbook.entries().size());
        }
    };

    EXPECT_EQ(run_all_rules(*core_).entries.size(), 2u);

    EXPECT_EQ(logged_when_filed, (std::vector<std::size_t>{1, 2}));
    ASSERT_EQ(writers.size(), 2u);
    EXPECT_EQ(writers[0], std::this_thread::get_id());  // the first line, by the pass
    EXPECT_NE(writers[1], std::this_thread::get_id());  // the second, by its writer thread
    EXPECT_EQ(core_->logbook.entries().size(), 2u);
}

// A stale entry for a staging place (its file removed by hand), and a pass that stages a
// new file at that place and is held before its line is written: purging the stale entry
// waits for the pass and leaves the new file alone.
TEST_F(RunTest, APurgeDuringAPassNeverDeletesWhatThePassJustStaged) {
    const testing::OtherFileSystem shm;
    const std::string other = shm.usable_beside(home_.root());
    if (other.empty()) GTEST_SKIP() << "no second file system at /dev/shm";
    // A copy to another drive: the pass can be held after the file is in place.
    core_ = testing::make_test_core(other + "/data", clock_);
    set_language_choice("en");
    const std::string place = core_->staging_dir + "/2025-03-07/notes.txt";
    UndoEntry stale;
    stale.id = "1-1";
    stale.ts = kNowSeconds - 3600;
    stale.rule = "Recipe stage";
    stale.kind = "staged";
    stale.from = in_downloads("notes.txt");
    stale.to = place;
    ASSERT_TRUE(core_->logbook.append({stale}).ok());
    make_file(in_downloads("notes.txt"));
    testing::configure(*core_, [&](Config& c) {
        c.rules = {make_rule("stage", {"{downloads}"}, StageDelete{})};
    });

    Result<std::uint64_t> purged = make_error("not run");
    std::optional<testing::WatchedThread> purge;
    core_->engine.checkpoint = [&](std::string_view point) {
        if (point != "mover.removed") return;
        purge.emplace([&] { purged = purge_staging(*core_, {"1-1"}); });
        // The pass goes on once the purge waits, or, not waiting for the pass, is done.
        (void)purge->waits();
        EXPECT_TRUE(exists(place)) << "purged while the pass was filing";
    };
    const RunReport report = run_all_rules(*core_);
    core_->engine.checkpoint = {};
    ASSERT_TRUE(purge) << "the pass staged nothing";
    purge->join();

    ASSERT_EQ(report.entries.size(), 1u);
    EXPECT_EQ(report.entries.front().to, place);
    ASSERT_TRUE(purged.ok()) << purged.error_text();
    EXPECT_EQ(*purged, 0u);  // the stale entry is marked; no file of its own was deleted
    EXPECT_TRUE(exists(place));
    const std::vector<UndoEntry> logged = core_->logbook.entries();
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_TRUE(logged[0].purged);
    EXPECT_FALSE(logged[1].purged);
}

// Fills a file system until it has no room left; gives the file that holds the room.
std::string fill_up(const std::string& folder) {
    const std::string filler = folder + "/filler";
    std::FILE* file = std::fopen(filler.c_str(), "wb");
    EXPECT_NE(file, nullptr);
    if (file == nullptr) return filler;
    const std::string block(4096, 'x');
    while (std::fwrite(block.data(), 1, block.size(), file) == block.size() && std::fflush(file) == 0) {
    }
    std::fclose(file);
    return filler;
}

// The data drive is full: the logbook has no room for a line, so a pass renames nothing. It
// says so in its report and in its notice, and another pass follows within kLogbookRetry;
// once there is room, that pass renames the files.
TEST_F(RunTest, APassWhoseLogbookTheFullDriveRefusesSaysSoAndMovesNothing) {
    const testing::SmallMount drive("tmpfs", "size=256k");
    if (!drive.mounted()) GTEST_SKIP() << drive.why_not();
    core_ = testing::make_test_core(drive.root() + "/data", clock_, [](Config& c) {
        c.settings.settle_seconds = 0;
        c.rules = {make_rule("dated", {"{downloads}"}, Rename{"{date} {name}.{ext}"})};
    });
    set_language_choice("en");
    announce_into(*core_);
    auto gate = std::make_shared<Gate>();
    core_->engine.sleep_for = [gate](std::chrono::nanoseconds d) { gate->sleep(d); };
    make_file(in_downloads("report.pdf"));
    make_file(in_downloads("notes.txt"));
    const std::string filler = fill_up(drive.root());

    const RunReport refused = run_now(core_);

    EXPECT_TRUE(refused.entries.empty());
    // A full drive, in the user's words.
    EXPECT_EQ(refused.logbook_failure,
              "Tidyloom could not write its Logbook, so it files nothing more until it can. "
              "Reason: There is no space left on the drive.");
    // A pass follows soon; without one the test stops here rather than wait for ever.
    ASSERT_EQ(refused.settle_deadline, kNow + kLogbookRetry);
    ASSERT_TRUE(core_->engine.settle_busy);
    EXPECT_EQ(names_in(downloads()), (std::vector<std::string>{"notes.txt", "report.pdf"}));
    EXPECT_TRUE(core_->logbook.entries().empty());
    ASSERT_TRUE(core_->logbook.held_failure().has_value());
    EXPECT_EQ(core_->logbook.held_failure()->os_code, ENOSPC);

    // Another pass while the drive is still full renames nothing at all.
    EXPECT_TRUE(run_all_rules(*core_).entries.empty());
    EXPECT_EQ(names_in(downloads()).size(), 2u);

    // Room again: the settle thread's pass renames both files.
    std::filesystem::remove(filler);
    ASSERT_TRUE(gate->wait_for_sleeps(1));
    gate->let_go();
    wait_for_settle_end(core_);
    {
        const std::lock_guard lock(gate->mutex);
        EXPECT_EQ(gate->sleeps, std::vector<std::chrono::nanoseconds>{kLogbookRetry + 1s});
    }
    EXPECT_EQ(core_->logbook.entries().size(), 2u);
    EXPECT_EQ(names_in(downloads()),
              (std::vector<std::string>{"2025-03-07 notes.txt", "2025-03-07 report.pdf"}));
    EXPECT_FALSE(core_->logbook.held_failure().has_value());
}

// The data folder on a drive with room for a few lines (4 KiB), or none: a pass over 400
// files moves only files whose lines the logbook has room for. Every file that left
// Downloads has its line in the file once the program has ended (the lines it held in
// memory gone with it); the others are still in Downloads, and the report says why.
TEST_F(RunTest, NoFileLeavesItsFolderUnlessItsLineIsKept) {
    constexpr std::size_t kFiles = 400;
    const auto listed_in = [](const std::string& folder) {
        return fs::is_directory(folder) ? names_in(folder) : std::vector<std::string>{};
    };
    for (const off_t room : {off_t{4096}, off_t{0}}) {
        SCOPED_TRACE(room);
        const testing::SmallMount drive("tmpfs", "size=256k");
        if (!drive.mounted()) GTEST_SKIP() << drive.why_not();
        fs::remove_all(downloads());
        fs::create_directories(downloads());
        for (std::size_t i = 0; i < kFiles; ++i) {
            make_file(in_downloads("file-" + std::to_string(i) + ".txt"));
        }
        CorePtr core = testing::make_test_core(drive.root() + "/data", clock_, [](Config& c) {
            c.settings.settle_seconds = 0;
            c.rules = {make_rule("all", {"{downloads}"}, MoveTo{"{watch}/Sorted"})};
        });
        set_language_choice("en");
        const std::string filler = fill_up(drive.root());
        const auto filled = static_cast<off_t>(fs::file_size(filler));
        if (room > 0) {
            ASSERT_EQ(::truncate(filler.c_str(), (filled - room) / 4096 * 4096), 0);
        }
        const std::string logbook = core->logbook.path();

        const RunReport report = run_all_rules(*core);
        core.reset();  // the program ends; what it held in memory is gone

        const std::vector<std::string> moved = listed_in(downloads() + "/Sorted");
        EXPECT_EQ(listed_in(downloads()).size(), kFiles + (moved.empty() ? 0 : 1) - moved.size());
        std::set<std::string> logged;
        for (const UndoEntry& entry : Logbook(logbook).entries()) {
            logged.insert(platform::file_name(entry.to));
        }
        EXPECT_EQ(logged, std::set<std::string>(moved.begin(), moved.end()));
        EXPECT_EQ(moved.empty(), room == 0) << moved.size();
        EXPECT_NE(report.logbook_failure.find(translate("en", "error.no_space")),
                  std::string::npos)
            << report.logbook_failure;
    }
}

// A link at undo-log.jsonl, which the logbook refuses: a staging pass stages nothing and
// says the logbook could not be written; the views say the logbook cannot be read, so the
// staged file is never shown as if there were none.
TEST_F(RunTest, ALinkAtTheLogbookIsAFailureOfThePassAndOfTheViews) {
    const std::string elsewhere = home_.path("elsewhere.jsonl");
    testing::write_text_file(elsewhere, "");
    fs::create_symlink(elsewhere, core_->logbook.path());
    testing::configure(*core_, [&](Config& c) {
        c.rules = {make_rule("stage", {"{downloads}"}, StageDelete{})};
    });
    make_file(in_downloads("a.iso"));
    make_file(in_downloads("b.iso"));

    const RunReport report = run_all_rules(*core_);

    EXPECT_TRUE(report.entries.empty());
    EXPECT_NE(report.logbook_failure.find("undo-log.jsonl is not a regular file"), std::string::npos)
        << report.logbook_failure;
    EXPECT_EQ(names_in(downloads()), (std::vector<std::string>{"a.iso", "b.iso"}));
    EXPECT_EQ(testing::read_text_file(elsewhere), "");
    const std::string unreadable = "The Logbook cannot be read: undo-log.jsonl is not a regular file";
    EXPECT_EQ(core_->logbook.visit_newest([](UndoEntry&&) { return true; }).error_text(), unreadable);
    EXPECT_EQ(get_staging(*core_).error_text(), unreadable);
}

// A pass whose first line went out and whose later lines the logbook refuses (made
// immutable after the first, which ext4 enforces even for root) still flushes what it
// wrote to disk.
TEST_F(RunTest, APassFlushesTheLinesItWroteAlsoWhenALaterWriteFails) {
    make_file(in_downloads("a.txt"));
    make_file(in_downloads("b.txt"));
    testing::configure(*core_, [&](Config& c) { c.rules = {everything_to_sorted()}; });
    int fd = -1;
    int flags = 0;
    bool frozen = false;
    std::vector<std::string> steps;
    core_->engine.checkpoint = [&](std::string_view point) {
        if (point == "logbook.written") return;
        steps.emplace_back(point);
        if (point != "scan.filed" || fd >= 0) return;
        fd = ::open(core_->logbook.path().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            const int immutable = flags | FS_IMMUTABLE_FL;
            frozen = ::ioctl(fd, FS_IOC_SETFLAGS, &immutable) == 0;
        }
    };

    const RunReport report = run_all_rules(*core_);

    if (fd >= 0) {
        ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        ::close(fd);
    }
    if (!frozen) GTEST_SKIP() << "no immutable files here";
    EXPECT_FALSE(report.logbook_failure.empty());
    EXPECT_EQ(core_->logbook.entries().size(), 1u);
    EXPECT_EQ(steps, (std::vector<std::string>{"scan.filed", "scan.filed", "logbook.flushed"}));
}

// The settle thread is held after its last pass, before it says it is gone; meanwhile a pass
// finds a new file waiting and, the thread still looking busy, starts none. The ending
// thread takes that file's wait up, so it is filed when it has settled, not at the rescan.
TEST_F(RunTest, AFileThatBeginsToWaitAsTheSettleThreadEndsIsNotLeftToTheRescan) {
    make_file(in_downloads("first.pdf"), 4s);
    testing::configure(*core_, [&](Config& c) { c.rules = {pdfs_to_documents()}; });
    std::vector<std::chrono::nanoseconds> sleeps;
    core_->engine.sleep_for = [&](std::chrono::nanoseconds d) {
        sleeps.push_back(d);
        clock_->set(clock_->now() + std::chrono::duration_cast<std::chrono::seconds>(d),
                    testing::kToday);
    };
    RunReport meanwhile;
    core_->engine.checkpoint = [&](std::string_view point) {
        if (point != "settle.ending" || meanwhile.settle_deadline) return;
        // Written 2 s ago, by the clock of this moment: it waits 8 s more.
        make_file(in_downloads("second.pdf"), std::chrono::duration_cast<std::chrono::seconds>(kNow - clock_->now()) + 2s);
        meanwhile = run_now(core_);
    };
    core_->engine.settle_busy = true;

    settle_thread(core_, kNow + 6s);

    ASSERT_TRUE(meanwhile.settle_deadline.has_value());
    EXPECT_EQ(sleeps, (std::vector<std::chrono::nanoseconds>{7s, 9s}));
    EXPECT_EQ(names_in(core_->known.documents + "/PDFs"),
              (std::vector<std::string>{"first.pdf", "second.pdf"}));
    EXPECT_FALSE(core_->engine.settle_busy);
    EXPECT_EQ(core_.use_count(), 1) << "a settle thread was started";
}

}  // namespace
}  // namespace tidyloom
