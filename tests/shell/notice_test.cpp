/*
 * Checks how the outcome of a filing pass becomes a notice, from its wording to the moment its
 * window hides. Some tests call the text builders directly; others go through compose_notice,
 * which also depends on what the core remembers from earlier passes, so the order of their calls
 * matters. The announce_pass tests add a RecordingApp, which logs the window calls and moves the
 * main loop's time by hand. The last test runs the whole path, from a file too young to be filed
 * to the notice about it.
 */
#include "shell/notice.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/run.hpp"
#include "i18n/catalogue.hpp"
#include "platform/clock.hpp"
#include "platform/folders.hpp"
#include "platform/fs.hpp"
#include "support/fresh_process.hpp"
#include "support/no_room_for_threads.hpp"
#include "support/patience.hpp"
#include "support/recording_app.hpp"
#include "support/temp_home.hpp"
#include "support/test_core.hpp"

namespace tidyloom::shell {
namespace {

using namespace std::chrono_literals;
using testing::RecordingApp;

// The id is built while `from` still holds its text; after the move below it could no longer be
// relied on. A `from` of "/a/x.txt" gives "id-/a/x.txt". Fields not set here keep their defaults,
// so a test that needs an undone or purged entry marks it itself.
UndoEntry entry(std::string rule, std::string kind, std::string from, std::string to) {
    UndoEntry e;
    e.id = "id-" + from;
    e.rule = std::move(rule);
    e.kind = std::move(kind);
    e.from = std::move(from);
    e.to = std::move(to);
    return e;
}

SkipRecord not_granted(std::string folder, std::string rule) {
    SkipRecord record;
    record.what = std::move(folder);
    record.rule = std::move(rule);
    record.reason = SkipReason::folder_not_granted;
    return record;
}

// Waits for what another thread does; the limit only ends a test that has failed.
template <class Predicate>
bool eventually(Predicate done) {
    // A steady clock, so that a change of the system time can neither stretch nor cut the wait.
    const auto end = std::chrono::steady_clock::now() + testing::kPatience;
    while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
    // Asked once more after the loop, so that a condition met during the last sleep still counts.
    return done();
}

// Gives each test a core in a temporary home, with English as the language because the expected
// texts are written out in full. The order of the members matters: the home must exist before the
// core is made in it and outlive it, and the former language is read before the constructor's body
// changes it.
class NoticeTest : public ::testing::Test {
protected:
    NoticeTest() : saved_language_(language_choice()), core_(testing::make_test_core(home_.data())) {
        set_language_choice("en");
    }
    ~NoticeTest() override { set_language_choice(saved_language_); }

    std::string in(const std::string& folder, const std::string& name) const {
        return folder + "/" + name;
    }
    // The reference points into the current core, so it must not be kept across a replacement of
    // core_, as happens in the last test.
    const platform::KnownFolders& known() const { return core_->known; }

    testing::TempHome home_;
    std::string saved_language_;
    CorePtr core_;
};

TEST_F(NoticeTest, FiledNoticeTexts) {
    const std::string downloads = known().downloads;
    const std::string documents = known().documents;
    std::vector<UndoEntry> five;
    for (int i = 0; i < 5; ++i) {
        const std::string name = "f" + std::to_string(i) + ".txt";
        five.push_back(entry("Mine", "moved", in(downloads, name), in(documents, name)));
    }
    // Entries 0 to 2 stay with "Mine" and the other two get a recipe each, so five files come from
    // three recipes and "Mine" must be named only once.
    std::vector<UndoEntry> two_recipes = five;
    two_recipes[3].rule = "Keep Downloads clean";
    two_recipes[4].rule = "Another";
    std::vector<UndoEntry> one_live = five;
    // Entries 1 and 3 become undone, 2 and 4 purged. Only entry 0 stays live, so the text must be
    // the one for a single file although five entries are passed.
    for (int i = 1; i < 5; ++i) (i % 2 ? one_live[i].undone : one_live[i].purged) = true;
    // The parent of this path is the root, which must be shown as "/" and not as an empty folder
    // name. The title still takes its name from `from`, hence f0.txt.
    one_live[0].to = "/report.txt";

    struct Case {
        const char* what;
        std::vector<UndoEntry> entries;
        const char* title;
        const char* body;
    };
    // The title names the file as it was called before, from `from`; the body names the folder of
    // `to`. The names that are cut come out at 18 characters: "Quarterly rep" is 13, the ellipsis
    // 1 and ".pdf" 4. "eighteen-chars.txt" has exactly 18 and stays whole.
    const Case cases[] = {
        {"moved into a folder inside Documents",
         {entry("Keep Downloads clean", "moved", in(downloads, "report.pdf"),
                in(documents, "Invoices/2025/report.pdf"))},
         "Tidyloom moved report.pdf",
         "\"Keep Downloads clean\" put it in Documents/Invoices/2025. Open Tidyloom to undo it."},
        {"staged",
         {entry("Mine", "staged", in(downloads, "old.zip"), home_.data() + "/staging/old.zip")},
         "Tidyloom moved old.zip",
         "\"Mine\" put it in Staging, where nothing is deleted until you confirm it. Open "
         "Tidyloom to undo it."},
        {"renamed: the former name, the folder it stayed in",
         {entry("Mine", "renamed", in(downloads, "IMG 1.jpg"), in(downloads, "2025-03 IMG.jpg"))},
         "Tidyloom moved IMG 1.jpg",
         "\"Mine\" put it in Downloads. Open Tidyloom to undo it."},
        {"a folder outside the known ones, a name with a backslash",
         {entry("Mine", "moved", "/srv/in/a\\b.txt", "/srv/out/a\\b.txt")},
         "Tidyloom moved a\\b.txt",
         "\"Mine\" put it in /srv/out. Open Tidyloom to undo it."},
        {"a name too long for the line keeps its start and extension",
         {entry("Mine", "moved", in(downloads, "Quarterly report for the board 2026.pdf"),
                in(documents, "Quarterly report for the board 2026.pdf"))},
         "Tidyloom moved Quarterly rep\u2026.pdf",
         "\"Mine\" put it in Documents. Open Tidyloom to undo it."},
        {"a long name in Arabic letters, cut between whole characters",
         {entry("Mine", "moved", in(downloads, "تقرير الربع الأول لمجلس الإدارة.docx"),
                in(downloads, "x/a.docx"))},
         "Tidyloom moved تقرير الربع \u2026.docx",
         "\"Mine\" put it in Downloads/x. Open Tidyloom to undo it."},
        {"a long name without an extension, or with a long one",
         {entry("Mine", "moved", in(downloads, "a-very-long-name-without-any-dot-at-all"),
                in(downloads, "y/z"))},
         "Tidyloom moved a-very-long-name-\u2026",
         "\"Mine\" put it in Downloads/y. Open Tidyloom to undo it."},
        {"a name that just fits the line stays whole",
         {entry("Mine", "moved", in(downloads, "eighteen-chars.txt"), in(downloads, "y/z"))},
         "Tidyloom moved eighteen-chars.txt",
         "\"Mine\" put it in Downloads/y. Open Tidyloom to undo it."},
        {"one live entry among undone and purged ones, moved under the root",
         one_live,
         "Tidyloom moved f0.txt",
         "\"Mine\" put it in /. Open Tidyloom to undo it."},
        {"five files by one recipe",
         five,
         "Tidyloom moved 5 files",
         "\"Mine\" acted on them. Open Tidyloom to see where, or undo any of it."},
        {"by three recipes, sorted by their bytes",
         two_recipes,
         "Tidyloom moved 5 files",
         "\"\u2068Another\u2069\", \"\u2068Keep Downloads clean\u2069\" and \"\u2068Mine\u2069\" acted "
         "on them. Open Tidyloom to see where, or undo any of it."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<Notice> notice = filed_notice(c.entries, known());
        // Stops the test here when there is no notice, since the next lines read through the
        // optional.
        ASSERT_TRUE(notice);
        EXPECT_EQ(notice->title, c.title);
        EXPECT_EQ(notice->body, c.body);
    }

    // Entries that are all undone leave nothing to tell, just like a pass with no entries.
    std::vector<UndoEntry> none_live = five;
    for (UndoEntry& e : none_live) e.undone = true;
    EXPECT_FALSE(filed_notice(none_live, known()));
    EXPECT_FALSE(filed_notice({}, known()));
}

// The same builder in Arabic, where the number of files and of recipes changes the words and not
// just a figure, and where names are set apart from the text around them.
TEST_F(NoticeTest, FiledNoticeInArabic) {
    set_language_choice("ar");
    const std::string downloads = known().downloads;
    const std::vector<UndoEntry> two = {
        entry("Keep Downloads clean", "moved", in(downloads, "a.pdf"), in(downloads, "PDF/a.pdf")),
        entry("Mine", "moved", in(downloads, "b.pdf"), in(downloads, "PDF/b.pdf")),
    };
    const std::optional<Notice> pair = filed_notice(two, known());
    ASSERT_TRUE(pair);
    // Two files are told with the dual noun alone, without a numeral. In the body "Keep Downloads
    // clean" appears under its Arabic name while "Mine" stays as it is.
    EXPECT_EQ(pair->title, "نُقل ملفان");
    // Sorted by bytes: the Latin name before the Arabic one, each set apart; two recipes
    // named with the dual.
    EXPECT_EQ(pair->body,
              "تولّت الوصفتان \"\u2068Mine\u2069\" و\"\u2068إبقاء التنزيلات مرتّبة\u2069\" النقل. "
              "افتح Tidyloom لترى الوجهات أو لتتراجع عن أي نقل.");

    const std::optional<Notice> one = filed_notice({two[0]}, known());
    ASSERT_TRUE(one);
    // File names, recipe names and paths are isolated from the Arabic around them.
    EXPECT_EQ(one->title, "نقل Tidyloom الملف \u2068a.pdf\u2069");
    // The Arabic title has less room for the name; the isolates take none.
    UndoEntry long_name = two[0];
    long_name.from = in(downloads, "تقرير الربع الأول لمجلس الإدارة عن سنة 2026.pdf");
    const std::optional<Notice> cut = filed_notice({long_name}, known());
    ASSERT_TRUE(cut);
    // The name comes out at 14 characters, 4 fewer than in English: 9 of the name, the ellipsis
    // and the 4 of ".pdf". The two isolate marks are not counted.
    EXPECT_EQ(cut->title, "نقل Tidyloom الملف \u2068تقرير الر\u2026.pdf\u2069");
    EXPECT_EQ(one->body,
              "وضعته الوصفة \"\u2068إبقاء التنزيلات مرتّبة\u2069\" في \u2068التنزيلات/PDF\u2069. "
              "افتح Tidyloom للتراجع عن ذلك.");
}

TEST_F(NoticeTest, UnreachableFolderIsAnnouncedOnceUntilAPassStopsReportingIt) {
    // The same folder and recipe twice, as when two skips in one pass share a cause; the notice
    // must still name each of them once.
    const std::vector<SkipRecord> reported = {not_granted("/mnt/share", "Mine"),
                                              not_granted("/mnt/share", "Mine")};
    const std::vector<UndoEntry> filed = {entry("Mine", "moved", "/a/x.txt", "/b/x.txt")};

    // This call also makes the core remember the folder as announced, which is what silences the
    // next identical report.
    const std::optional<Notice> first = compose_notice(*core_, {}, reported);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->title, "Tidyloom cannot reach /mnt/share");
    EXPECT_EQ(first->body,
              "\"Mine\" is on but files nothing there. Open Tidyloom and choose the folder "
              "again.");
    EXPECT_FALSE(compose_notice(*core_, {}, reported));
    // A pass that files something tells that, and forgets nothing.
    EXPECT_EQ(compose_notice(*core_, filed, {})->title, "Tidyloom moved x.txt");
    // Still silent, although the filing pass just before reported no unreachable folder: had that
    // pass cleared the memory, the folder would be announced again here.
    EXPECT_FALSE(compose_notice(*core_, {}, reported));
    // Other skips do not count as unreachable; a pass without the folder forgets it.
    SkipRecord unreadable = reported[0];
    unreadable.reason = SkipReason::folder_unreadable;
    EXPECT_FALSE(compose_notice(*core_, {}, {unreadable}));
    // Announced anew, because the pass just before reported the folder only as unreadable and so
    // cleared it from the memory.
    EXPECT_TRUE(compose_notice(*core_, {}, reported));
}

// While the logbook holds lines it could not write, the passes are announced by that failure,
// once, whatever they filed; once the lines are written, passes are announced as before.
TEST_F(NoticeTest, ALogbookThatTakesNoLinesIsAnnouncedOnceUntilItTakesThemAgain) {
    const std::vector<UndoEntry> filed = {entry("Mine", "renamed", "/a/x.txt", "/a/y.txt")};
    const std::string log = core_->logbook.path();
    // Opening a folder for writing fails with EISDIR for any user, root included, so the failure
    // does not depend on the rights the tests run with.
    std::filesystem::create_directories(log);  // a folder where the logbook belongs
    ASSERT_FALSE(core_->logbook.append(filed).ok());

    // The failure takes precedence over the entry that was filed: the file is not mentioned.
    const std::optional<Notice> failed = compose_notice(*core_, filed, {});
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->title, "Tidyloom cannot write its Logbook");
    EXPECT_EQ(failed->body,
              "Nothing more is filed until it can. Reason: " + platform::os_error_text(EISDIR));
    // The failure has been told once and still lasts, so nothing is said, not even about the file
    // this pass filed.
    EXPECT_FALSE(compose_notice(*core_, filed, {}));
    EXPECT_FALSE(compose_notice(*core_, {}, {}));

    // The folder has to go first, so that the append can create a plain file in its place.
    std::filesystem::remove(log);
    // Appending no new lines is enough to end the failure, and the next pass is then told by its
    // files again.
    ASSERT_TRUE(core_->logbook.append({}).ok());
    EXPECT_EQ(compose_notice(*core_, filed, {})->title, "Tidyloom moved x.txt");
    // The append left a plain file here, and a folder of the same name cannot be made until it is
    // gone.
    std::filesystem::remove(log);
    std::filesystem::create_directories(log);
    ASSERT_FALSE(core_->logbook.append(filed).ok());
    // A failure after a success counts as a new one and is announced again, even for a pass that
    // filed nothing.
    EXPECT_EQ(compose_notice(*core_, {}, {})->title, "Tidyloom cannot write its Logbook");
    std::filesystem::remove(log);
}

TEST_F(NoticeTest, UnreachableNoticeNamesFoldersAndRecipes) {
    struct Case {
        std::vector<SkipRecord> skipped;
        const char* title;
        const char* body;
    };
    // The first case has two folders and one recipe, so the title gives a count and the recipe is
    // named once. The second has one folder and two recipes, so the title gives the path and the
    // names come in sorted order, not in the order they were reported.
    const Case cases[] = {
        {{not_granted("/b", "Mine"), not_granted("/a", "Mine")},
         "Tidyloom cannot reach 2 folders",
         "\"Mine\" is on but files nothing there. Open Tidyloom and choose the folders again."},
        {{not_granted("/a", "Mine"), not_granted("/a", "Keep Downloads clean")},
         "Tidyloom cannot reach /a",
         "\"\u2068Keep Downloads clean\u2069\" and \"\u2068Mine\u2069\" are on but file nothing "
         "there. Choose the folders again in Tidyloom."},
    };
    for (const Case& c : cases) {
        const Notice notice = unreachable_notice(unreachable_pairs(c.skipped));
        EXPECT_EQ(notice.title, c.title);
        EXPECT_EQ(notice.body, c.body);
    }
}

// Arabic names two recipes with the dual, more with the plural, in both notices.
TEST_F(NoticeTest, SeveralRecipesAreNamedWithTheirNumbersNoun) {
    set_language_choice("ar");
    // Cuts the list to its first n names: 2 gives A and B, 3 gives all of them.
    const auto names = [](int n) {
        std::vector<std::string> all = {"A", "B", "C"};
        all.resize(static_cast<std::size_t>(n));
        return all;
    };
    // Two and three are the smallest numbers that call for the dual and for the plural. A single
    // recipe has a sentence of its own.
    for (const int n : {2, 3}) {
        std::vector<UndoEntry> filed;
        std::vector<SkipRecord> skipped;
        for (const std::string& name : names(n)) {
            // Each recipe gets its own file and its own folder, so both notices have exactly n
            // recipes to name.
            filed.push_back(entry(name, "moved", "/a/" + name, "/b/" + name));
            skipped.push_back(not_granted("/" + name, name));
        }
        const std::string noun = n == 2 ? "الوصفتان " : "الوصفات ";
        const std::string rules = quoted_list(names(n));
        // Searching backwards from position 0 can match only at the very start, so this asks
        // whether the body begins with the text. The rest of the sentence is left out of the
        // comparison.
        EXPECT_EQ(filed_notice(filed, known())->body.rfind("تولّت " + noun + rules, 0), 0u) << n;
        EXPECT_EQ(unreachable_notice(unreachable_pairs(skipped)).body.rfind(noun + rules, 0), 0u)
            << n;
    }
}

TEST_F(NoticeTest, NothingIsAnnouncedBeforeTheAppIsSetOrWhenThePassDidNothing) {
    RecordingApp app;
    // With no app set, the pass must leave no trace at all. That includes the memory of announced
    // folders: had "/c" been noted there, it would later be kept silent although nobody was ever
    // told of it.
    announce_pass(core_, {entry("Mine", "moved", "/a/x", "/b/x")}, {not_granted("/c", "Mine")});
    EXPECT_EQ(core_->shell.notice_generation, 0u);
    EXPECT_FALSE(core_->shell.notice);
    EXPECT_TRUE(core_->shell.announced_ungranted.empty());

    core_->shell.app_handle.store(&app);
    // With an app but an empty pass the counter must stay at 0 too, so nothing is stored and no
    // window is opened.
    announce_pass(core_, {}, {});
    EXPECT_EQ(core_->shell.notice_generation, 0u);
    EXPECT_TRUE(app.calls().empty());
}

TEST_F(NoticeTest, TheNoticeWindowShowsUnlessMainIsVisibleAndFocused) {
    struct Case {
        const char* what;
        std::optional<RecordingApp::Window> main;
        bool shown;
    };
    const Case cases[] = {
        {"main visible and focused", RecordingApp::Window{true, true, false}, false},
        {"main visible, not focused", RecordingApp::Window{true, false, false}, true},
        {"main hidden", RecordingApp::Window{false, true, false}, true},
        {"no main window", std::nullopt, true},
    };
    // The core is shared by all the cases while the app is new for each, so the counter runs on
    // from 1 to 4.
    std::uint64_t generation = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingApp app;
        // Without a value no main window is registered at all, which is a different case from a
        // hidden one.
        if (c.main) app.add_window("main", *c.main);
        core_->shell.app_handle.store(&app);

        announce_pass(core_, {entry("Mine", "moved", "/a/x.txt", "/b/x.txt")}, {});

        // The notice is stored and counted in each case, even when the focused main window makes
        // the notice window needless.
        EXPECT_EQ(core_->shell.notice_generation, ++generation);
        EXPECT_EQ(core_->shell.notice->title, "Tidyloom moved x.txt");
        // The order counts: the window is opened first, and then gets the event that makes its
        // page draw the notice.
        const std::vector<std::string> shown = {"open_pill", "emit pill null"};
        EXPECT_EQ(app.calls(), c.shown ? shown : std::vector<std::string>{});
        // The timer of the latest notice hides the window again.
        app.advance_main_loop(kNoticeShownFor);
        const std::vector<std::string> hidden = {"open_pill", "emit pill null", "hide pill"};
        // Where the window was not opened, no hide call may follow either, however far the time is
        // moved.
        EXPECT_EQ(app.calls(), c.shown ? hidden : std::vector<std::string>{});
        // The app ends with this turn of the loop, and the core holds only a plain pointer to it,
        // so the pointer is cleared first.
        core_->shell.app_handle.store(nullptr);
    }
}

// The hide timer is the main loop's: a notice shows and hides with no room for a thread,
// and its timer does not keep the state alive.
TEST_F(NoticeTest, ANoticeShowsAndHidesWithNoRoomForAThread) {
    if (testing::ran_in_fresh_process()) return;
    // The outcome comes back as an exit code, so failed expectations inside are turned into 1 and
    // checked again outside.
    const int code = testing::exit_code_without_room_for_threads([this] {
        RecordingApp app;
        core_->shell.app_handle.store(&app);
        announce_pass(core_, {entry("Mine", "moved", "/a/x.txt", "/b/x.txt")}, {});
        EXPECT_EQ(app.calls(), (std::vector<std::string>{"open_pill", "emit pill null"}));
        // Counted while the hide timer is still pending: the fixture must be the only owner. A
        // timer that held the core by a shared pointer would make this 2.
        EXPECT_EQ(core_.use_count(), 1);
        app.advance_main_loop(kNoticeShownFor);
        EXPECT_EQ(app.calls(),
                  (std::vector<std::string>{"open_pill", "emit pill null", "hide pill"}));
        return ::testing::Test::HasFailure() ? 1 : 0;
    });
    EXPECT_EQ(code, 0);
}

// The 8 seconds count from when each notice is stored, on the main loop's own time.
TEST_F(NoticeTest, ASecondNoticeFiveSecondsLaterHidesTheWindowAtThirteen) {
    RecordingApp app;
    core_->shell.app_handle.store(&app);
    // Each comparison adds 0 or 1, which gives the number of hide calls so far.
    const auto hides = [&] {
        std::size_t n = 0;
        for (const std::string& call : app.calls()) n += call == "hide pill";
        return n;
    };

    // t = 0: the first notice.
    announce_pass(core_, {entry("Mine", "moved", "/a/one.txt", "/b/one.txt")}, {});
    // Registers the window with the recorder, so that its visible flag can be checked as the
    // timers run out.
    app.add_window("pill");
    // t = 5: the second.
    app.advance_main_loop(5s);
    announce_pass(core_, {entry("Mine", "moved", "/a/two.txt", "/b/two.txt")}, {});
    // The second notice starts a timer of its own and leaves the first one running. They fall due
    // at t = 8 and at t = 5 + 8 = 13.
    EXPECT_EQ(app.timer_delays(), (std::vector<std::chrono::milliseconds>{8s, 8s}));

    // t = 8: the first timer finds a newer notice and does nothing.
    app.advance_main_loop(3s);
    EXPECT_EQ(hides(), 0u);
    EXPECT_TRUE(app.window("pill")->visible);
    // Just before t = 13 the window still shows; at t = 13 the second timer hides it.
    app.advance_main_loop(4999ms);
    // The time is now 5 + 3 + 4.999 = 12.999 s, one millisecond before the second timer is due.
    EXPECT_EQ(hides(), 0u);
    app.advance_main_loop(1ms);
    // Exactly one hide call in all, so the first timer added none of its own.
    EXPECT_EQ(hides(), 1u);
    EXPECT_FALSE(app.window("pill")->visible);
    EXPECT_EQ(core_->shell.notice->title, "Tidyloom moved two.txt");
}

TEST_F(NoticeTest, ASettledFileIsFiledByTheSettleThreadAndAnnounced) {
    // Downloads file PDFs into Documents; a PDF written 4 s ago must wait 10 s.
    const auto now = platform::from_unix_seconds(1'741'341'600);
    // Time stands still on this clock until something sets it, so the age of the file depends only
    // on the steps below.
    auto clock = std::make_shared<platform::FixedClock>(now);
    Rule rule;
    rule.id = "pdfs";
    rule.name = "Mine";
    rule.enabled = true;
    rule.watches = {"{downloads}"};
    rule.conditions.extensions = {"pdf"};
    rule.action = MoveTo{"{documents}"};
    // Replaces the fixture's core by one with this clock, a settle time of 10 s and a single rule.
    // The paths below are asked for only afterwards, so they come from the new core.
    core_ = testing::make_test_core(home_.data(), clock, [&](Config& c) {
        c.settings.settle_seconds = 10;
        c.rules = {rule};
    });
    const std::string young = known().downloads + "/young.pdf";
    testing::write_text_file(young, "%PDF");
    // Must follow the write, which stamps the file with the real time. By the fixed clock the file
    // is now 4 s old.
    ASSERT_TRUE(platform::set_last_write_time(young, now - 4s).ok());

    RecordingApp app;
    core_->shell.app_handle.store(&app);
    install_announcer(core_);
    std::mutex mutex;
    std::vector<std::chrono::nanoseconds> settle_sleeps;
    // Stands in for real sleeping: it notes the length asked for and moves the clock on by as
    // much, so the wait takes no time. The settle thread calls it, hence the lock around the list.
    core_->engine.sleep_for = [&](std::chrono::nanoseconds d) {
        const std::lock_guard lock(mutex);
        settle_sleeps.push_back(d);
        clock->set(clock->now() + std::chrono::duration_cast<std::chrono::seconds>(d));
    };

    // At 4 s of the required 10 the file is too young, so the first pass files nothing and no
    // notice is stored.
    EXPECT_TRUE(run_now(core_).entries.empty());
    EXPECT_FALSE(core_->shell.notice);
    // Waits until the settle work is over and no one else owns the core, because the checks below
    // read the list of sleeps without taking the lock.
    ASSERT_TRUE(eventually([&] { return !core_->engine.settle_busy && core_.use_count() == 1; }));

    // One sleep of 7 s: the 6 s still missing (10 - 4) and one more. After it the file is 4 + 7 =
    // 11 s old and past the limit.
    EXPECT_EQ(settle_sleeps, std::vector<std::chrono::nanoseconds>{7s});
    EXPECT_TRUE(platform::path_exists(known().documents + "/young.pdf"));
    ASSERT_TRUE(core_->shell.notice);
    EXPECT_EQ(core_->shell.notice->title, "Tidyloom moved young.pdf");
    EXPECT_EQ(core_->shell.notice->body, "\"Mine\" put it in Documents. Open Tidyloom to undo it.");
    // The pass made by the settle thread goes through the same steps as any other: open, draw, and
    // hide once the time is up.
    EXPECT_EQ(app.calls(), (std::vector<std::string>{"open_pill", "emit pill null"}));
    app.advance_main_loop(kNoticeShownFor);
    EXPECT_EQ(app.calls(), (std::vector<std::string>{"open_pill", "emit pill null", "hide pill"}));
}

}  // namespace
}  // namespace tidyloom::shell
