/*
 * Runs recipe scans against real files in a temporary home and checks both the returned report and
 * what is left on disk. A test lays out files of chosen ages, builds a rule, and calls scan, which
 * makes a new context from the shared core and hands it to run_rule_scan. Configuration, the clock
 * and remembered PDF verdicts outlast a single scan, so the order of scans within a test matters.
 * The tests at the end of the fixture group cover PDF reading; two stand apart from the fixture
 * and check report merging and the room reserved for a log line.
 */
#include "engine/scan.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <limits>

#include "engine/mover.hpp"
#include "engine/pass_fixture.hpp"
#include "engine/unicode.hpp"
#include "platform/fs.hpp"
#include "records/undo_entry_json.hpp"

namespace tidyloom {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::make_rule;
using testing::kNow;
using testing::kNowSeconds;

// Parses what follows the first dash, so "7-12" gives 12. An id with a negative time stamp must
// lose its leading minus first: "-3-12" would be split at index 0, and the parse would stop at the
// second dash and fail the end check. The checks do not stop the test, so a bad id still returns a
// value.
std::uint64_t counter_of(const std::string& id) {
    const std::size_t dash = id.find('-');
    std::uint64_t value = 0;
    const char* begin = id.data() + dash + 1;
    const auto [end, error] = std::from_chars(begin, id.data() + id.size(), value);
    EXPECT_EQ(error, std::errc()) << id;
    EXPECT_EQ(end, id.data() + id.size()) << id;
    return value;
}

// GoogleTest builds a new fixture object for each test, so files and settings do not leak between
// tests. Within one test the same core_ serves each scan, and changes made to it carry over to the
// next one.
class ScanTest : public testing::PassFixture {
protected:
    // The PDF source is assigned on each call, so a test that replaces pdf_text_ affects the scans
    // it makes afterwards and needs no other setup.
    ScanContext context(bool dry_run = false) const {
        ScanContext c = make_scan_context(*core_, dry_run);
        c.pdf_text = pdf_text_;
        return c;
    }
    // A real run is the default: scan(rule) moves files on disk, and a test that wants a preview
    // first has to pass true before making the real call.
    RunReport scan(const Rule& rule, bool dry_run = false) const {
        return run_rule_scan(rule, context(dry_run));
    }
    // The destination lies inside the watched folder, so a real scan leaves a Sorted folder beside
    // the remaining files. With no conditions set, the rule takes any candidate file; tests that
    // need a selection add extensions or PDF words.
    Rule sort_downloads(std::vector<std::string> watches = {"{downloads}"}) const {
        return make_rule("sort", std::move(watches), MoveTo{"{watch}/Sorted"});
    }

    // A size but no blocks on disk: a file stored online only.
    std::string make_sparse_file(const std::string& path, std::chrono::seconds age) const {
        testing::write_text_file(path, "");
        // Extending an empty file by truncate gives it a length of 1,048,576 bytes without writing
        // data. The time must be set after this step, because changing the size also updates the
        // last write time.
        EXPECT_EQ(::truncate(path.c_str(), 1 << 20), 0);
        EXPECT_TRUE(platform::set_last_write_time(path, kNow - age).ok());
        return path;
    }

    PdfTextSource pdf_text_;
};

TEST_F(ScanTest, MovesMatchingFilesAndRecordsEachMove) {
    make_file(in_downloads("a.pdf"));
    make_file(in_downloads("b.pdf"));
    make_file(in_downloads("keep.txt"));
    Rule rule = sort_downloads();
    // The extension is given in upper case while the files end in .pdf, so this also shows that
    // the comparison ignores letter case.
    rule.conditions.extensions = {"PDF"};

    const RunReport report = scan(rule);

    // This has to be an assertion that stops the test, since entries[0] and entries[1] are indexed
    // further down.
    ASSERT_EQ(report.entries.size(), 2u);
    EXPECT_TRUE(report.skipped.empty());
    EXPECT_TRUE(report.missing.empty());
    EXPECT_FALSE(report.settle_deadline);
    EXPECT_EQ(names_in(downloads() + "/Sorted"), (std::vector<std::string>{"a.pdf", "b.pdf"}));
    EXPECT_TRUE(exists(in_downloads("keep.txt")));
    // The expected paths are derived from each entry's own source name, so the loop does not
    // depend on the order in which the two files were found.
    for (const UndoEntry& entry : report.entries) {
        const std::string name = platform::file_name(entry.from);
        EXPECT_EQ(entry.from, in_downloads(name));
        EXPECT_EQ(entry.to, downloads() + "/Sorted/" + name);
        EXPECT_EQ(entry.kind, "moved");
        EXPECT_EQ(entry.rule, "Recipe sort");
        EXPECT_EQ(entry.ts, kNowSeconds);
        EXPECT_EQ(entry.run, "");
        EXPECT_EQ(entry.why, "");
        EXPECT_FALSE(entry.undone || entry.redone || entry.purged);
    }
    // One scan: one ts, and ids from consecutive counter values.
    const std::string prefix = std::to_string(kNowSeconds) + "-";
    ASSERT_TRUE(report.entries[0].id.starts_with(prefix));
    ASSERT_TRUE(report.entries[1].id.starts_with(prefix));
    EXPECT_EQ(counter_of(report.entries[1].id), counter_of(report.entries[0].id) + 1);
}

TEST_F(ScanTest, EntryIdsCountUpOnOneProcessWideCounter) {
    const std::string first = new_entry_id(7);
    const std::string second = new_entry_id(-3);
    EXPECT_TRUE(first.starts_with("7-"));
    EXPECT_TRUE(second.starts_with("-3-"));
    // The second id has the form "-3-N". Dropping its first character leaves "3-N", which
    // counter_of can split at the right dash. The differing time stamps show that the counter does
    // not restart for each stamp.
    EXPECT_GT(counter_of(second.substr(1)), counter_of(first));
    EXPECT_LT(counter_of(first), 1'000'000'000u);
}

TEST_F(ScanTest, BlankWatchEntriesAreSkippedAndMissingFoldersNamedByPlace) {
    make_file(in_downloads("a.pdf"));
    const std::string outside = home_.path("elsewhere/none");
    fs::create_directories(core_->known.documents);
    testing::write_text_file(core_->known.documents + "/a-file", "not a folder");

    // The blank entry leaves no trace, while the three unusable ones are listed in watch order. A
    // path under the known documents folder is shortened to start with "Documents", one outside is
    // given in full, and a regular file where a folder is expected counts as missing. The usable
    // first entry is still scanned.
    const RunReport report = scan(sort_downloads(
        {"{downloads}", "  ", "{documents}/Old Stuff", outside, "{documents}/a-file"}));

    ASSERT_EQ(report.entries.size(), 1u);
    EXPECT_EQ(report.entries[0].from, in_downloads("a.pdf"));
    EXPECT_EQ(report.missing,
              (std::vector<std::string>{"Documents/Old Stuff", outside, "Documents/a-file"}));
    EXPECT_TRUE(report.skipped.empty());
}

TEST_F(ScanTest, IncompleteRecipeDoesNothing) {
    make_file(in_downloads("a.pdf"));
    // A destination of nothing but spaces makes the whole recipe incomplete. It is then passed
    // over silently, with no skip record for the file that would have matched.
    const RunReport report = scan(make_rule("x", {"{downloads}"}, MoveTo{"  "}));
    EXPECT_TRUE(report.entries.empty() && report.missing.empty() && report.skipped.empty());
    EXPECT_TRUE(exists(in_downloads("a.pdf")));
}

TEST_F(ScanTest, OnlyRegularFilesWithUtf8NamesAreCandidates) {
    make_file(in_downloads("plain.pdf"));
    const std::string target = make_file(home_.path("outside/target.pdf"));
    ASSERT_EQ(::symlink(target.c_str(), in_downloads("link.pdf").c_str()), 0);
    ASSERT_EQ(::symlink(home_.path("nowhere").c_str(), in_downloads("dangling.pdf").c_str()), 0);
    fs::create_directories(in_downloads("folder.pdf"));
    // Opening a pipe for reading would block until a writer appeared, so the scan has to rule it
    // out by its file type before reading anything.
    ASSERT_EQ(::mkfifo(in_downloads("pipe.pdf").c_str(), 0600), 0);
    // The byte 0xff cannot occur in UTF-8. The dash after it also ends the hex escape, which would
    // otherwise swallow any hex digits that followed.
    make_file(in_downloads("bad-\xff-name.pdf"));
    const std::string sparse = make_sparse_file(in_downloads("cloud.pdf"), 1h);
    make_sparse_file(in_downloads("young-cloud.pdf"), 0s);
    // Confirms the premise of the test: on a file system that allocated blocks for the extended
    // file, it would look like an ordinary one and the cloud_only expectations would mean nothing.
    ASSERT_EQ(platform::file_info(sparse, false)->blocks, 0u);

    Rule rule = sort_downloads();
    rule.conditions.extensions = {"pdf"};
    const RunReport report = scan(rule);

    ASSERT_EQ(report.entries.size(), 1u);
    EXPECT_EQ(report.entries[0].from, in_downloads("plain.pdf"));
    // The online-only test comes before the settle wait.
    ASSERT_EQ(report.skipped.size(), 2u);
    for (const SkipRecord& record : report.skipped) {
        EXPECT_EQ(record.reason, SkipReason::cloud_only);
        EXPECT_EQ(record.rule, "Recipe sort");
        EXPECT_EQ(record.detail, "");
    }
    // young-cloud.pdf was written at kNow, so a settle check made first would have set a deadline
    // here instead of recording a skip.
    EXPECT_FALSE(report.settle_deadline);
    for (const char* name : {"link.pdf", "dangling.pdf", "folder.pdf", "pipe.pdf",
                             "bad-\xff-name.pdf", "cloud.pdf", "young-cloud.pdf"}) {
        EXPECT_TRUE(exists(in_downloads(name))) << name;
    }
    EXPECT_TRUE(exists(target));
    EXPECT_EQ(names_in(downloads() + "/Sorted"), std::vector<std::string>{"plain.pdf"});
}

// The skip record for an online-only file is made just for files that the recipe would otherwise
// take. Without that order, each recipe would report online files it has no interest in.
TEST_F(ScanTest, SparseFileTheRecipeDoesNotTakeGivesNothing) {
    make_sparse_file(in_downloads("cloud.mp4"), 1h);
    Rule rule = sort_downloads();
    rule.conditions.extensions = {"pdf"};
    const RunReport report = scan(rule);
    EXPECT_TRUE(report.entries.empty() && report.skipped.empty());
}

TEST_F(ScanTest, YoungFilesWaitAndSetTheEarliestDeadline) {
    struct Case {
        const char* what;
        std::uint64_t settle_seconds;
        std::vector<std::chrono::seconds> ages;  // of matching files
        std::size_t moved;
        std::optional<platform::TimePoint> deadline;
    };
    // The deadline is last write plus settle time. With 10 s to settle, ages of 2 s and 7 s give
    // kNow + 8s and kNow + 3s, and the earlier one is reported while the hour-old file moves. A
    // negative age lies in the future: -5 s gives kNow + 5s + 10s, which is kNow + 15s. The
    // largest settle time cannot be added to a time point without overflow, so the result is held
    // at TimePoint::max().
    const Case cases[] = {
        {"one young file", 10, {4s}, 0, kNow + 6s},
        {"earliest of two", 10, {2s, 7s, 1h}, 1, kNow + 3s},
        {"exactly settled", 10, {10s}, 1, std::nullopt},
        {"settle 0 waits for nothing", 0, {0s}, 1, std::nullopt},
        // A clock ahead by up to settle_seconds waits for last write + settle_seconds;
        // one further ahead is a wrong clock and counts as settled.
        {"5 s in the future", 10, {-5s}, 0, kNow + 15s},
        {"exactly settle_seconds in the future", 10, {-10s}, 0, kNow + 20s},
        {"just over settle_seconds in the future", 10, {-11s}, 1, std::nullopt},
        {"an hour in the future", 10, {-1h}, 1, std::nullopt},
        {"a huge settle time keeps a future file waiting, deadline held at the end",
         std::numeric_limits<std::uint64_t>::max(), {-1h}, 0, platform::TimePoint::max()},
        {"a huge settle time keeps it waiting", std::numeric_limits<std::uint64_t>::max(), {1h},
         0, platform::TimePoint::max()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty folder. File numbers restart at 0, and a file left
        // waiting by an earlier case would otherwise be counted again.
        fs::remove_all(downloads());
        fs::create_directories(downloads());
        int n = 0;
        for (const auto age : c.ages) make_file(in_downloads(std::to_string(n++) + ".pdf"), age);
        // A young file the recipe does not take sets no deadline.
        make_file(in_downloads("young.txt"), 1s);
        // The setting is changed on the shared core before scan builds its context, so the new
        // value applies to this case.
        testing::configure(*core_,
                           [&](Config& config) { config.settings.settle_seconds = c.settle_seconds; });
        Rule rule = sort_downloads();
        rule.conditions.extensions = {"pdf"};

        const RunReport report = scan(rule);

        EXPECT_EQ(report.entries.size(), c.moved);
        EXPECT_EQ(report.settle_deadline, c.deadline);
        EXPECT_TRUE(report.skipped.empty());
    }
}

TEST_F(ScanTest, PinnedPathsAreLeftAloneWhateverTheirLetterCase) {
    make_file(in_downloads("Été Report.pdf"));
    make_file(in_downloads("other.pdf"));
    // Every letter of the path in upper case, the accented ones included.
    std::string shouted;
    // This loop raises plain ASCII letters only. The accented ones are supplied in upper case by
    // the literal appended below, so the pin matches only if the comparison folds letters beyond
    // ASCII as well.
    for (const char c : in_downloads("")) shouted += (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
    testing::configure(*core_, [&](Config& c) { c.pinned = {shouted + "ÉTÉ REPORT.PDF"}; });

    const RunReport report = scan(sort_downloads());

    ASSERT_EQ(report.entries.size(), 1u);
    EXPECT_EQ(report.entries[0].from, in_downloads("other.pdf"));
    EXPECT_TRUE(exists(in_downloads("Été Report.pdf")));
}

TEST_F(ScanTest, DestinationThatIsTheOwnFolderMovesNothing) {
    ASSERT_EQ(::symlink(downloads().c_str(), home_.path("home/dl-link").c_str()), 0);
    // All these spellings lead to the watched folder: with a trailing slash, a dot step, a step up
    // and back, and a symbolic link. Comparing the texts would miss some of them, and the file
    // would then be moved onto itself or renamed to a free name such as "a (1).pdf".
    for (const char* dest : {"{watch}", "{downloads}/", "{downloads}/./", "{watch}/../Downloads",
                             "{home}/dl-link"}) {
        SCOPED_TRACE(dest);
        make_file(in_downloads("a.pdf"));
        const RunReport report = scan(make_rule("r", {"{downloads}"}, MoveTo{dest}));
        EXPECT_TRUE(report.entries.empty());
        EXPECT_TRUE(report.skipped.empty());
        EXPECT_EQ(names_in(downloads()), std::vector<std::string>{"a.pdf"});
    }
}

TEST_F(ScanTest, FailedMoveIsRecordedAndTheFileStays) {
    make_file(in_downloads("a.pdf"));
    // A regular file in the path makes creating the folder fail whatever the user's permissions
    // are, so the test also holds when run as root. The extension condition below keeps this file
    // from being a candidate itself.
    testing::write_text_file(in_downloads("blocker"), "a file where the folder should be");

    Rule rule = make_rule("r", {"{downloads}"}, MoveTo{"{watch}/blocker/in"});
    rule.conditions.extensions = {"pdf"};
    const RunReport report = scan(rule);

    EXPECT_TRUE(report.entries.empty());
    ASSERT_EQ(report.skipped.size(), 1u);
    EXPECT_EQ(report.skipped[0].what, "a.pdf");
    EXPECT_EQ(report.skipped[0].reason, SkipReason::destination_unwritable);
    EXPECT_NE(report.skipped[0].detail, "");
    EXPECT_TRUE(exists(in_downloads("a.pdf")));
}

TEST_F(ScanTest, DryRunPlansWithoutTouchingAnything) {
    make_file(in_downloads("a.pdf"));
    make_file(in_downloads("b.jpg"));
    fs::create_directories(downloads() + "/Sorted/Documents");
    make_file(downloads() + "/Sorted/Documents/a.pdf");

    // The planned folders end in a year that does not exist yet. A dry run has to work out the
    // full target without creating any folder on the way, which the two checks for missing folders
    // confirm.
    const RunReport planned =
        scan(make_rule("r", {"{downloads}"}, MoveTo{"{watch}/Sorted/{category}/{year}"}), true);
    ASSERT_EQ(planned.entries.size(), 2u);
    for (const UndoEntry& entry : planned.entries) EXPECT_EQ(entry.kind, "would_move");
    EXPECT_FALSE(exists(downloads() + "/Sorted/Images"));
    EXPECT_FALSE(exists(downloads() + "/Sorted/Documents/2025"));
    EXPECT_TRUE(exists(in_downloads("a.pdf")));
    EXPECT_TRUE(exists(in_downloads("b.jpg")));

    // A taken name is planned as the next free one.
    make_file(in_downloads("c.pdf"));
    // Without the year, the target folder is the one that already holds an a.pdf, so the plan
    // becomes "a (1).pdf". c.pdf has no rival there and keeps its name.
    const RunReport taken = scan(make_rule("r", {"{downloads}"}, MoveTo{"{watch}/Sorted/{category}"}), true);
    std::vector<std::string> targets;
    for (const UndoEntry& entry : taken.entries) targets.push_back(entry.to);
    // Sorting makes the comparison independent of the order in which the folder was read.
    std::sort(targets.begin(), targets.end());
    EXPECT_EQ(targets, (std::vector<std::string>{downloads() + "/Sorted/Documents/a (1).pdf",
                                                 downloads() + "/Sorted/Documents/c.pdf",
                                                 downloads() + "/Sorted/Images/b.jpg"}));
}

TEST_F(ScanTest, StagingGoesIntoTodaysFolder) {
    make_file(in_downloads("old.zip"));
    const Rule rule = make_rule("s", {"{downloads}"}, StageDelete{});
    const std::string day = core_->staging_dir + "/2025-03-07";

    // The preview comes first because the real run takes the file away. Both must name the same
    // target, and the preview may not even create the staging folder.
    const RunReport planned = scan(rule, true);
    ASSERT_EQ(planned.entries.size(), 1u);
    EXPECT_EQ(planned.entries[0].kind, "would_stage");
    EXPECT_EQ(planned.entries[0].to, day + "/old.zip");
    EXPECT_FALSE(exists(core_->staging_dir));

    const RunReport staged = scan(rule);
    ASSERT_EQ(staged.entries.size(), 1u);
    EXPECT_EQ(staged.entries[0].kind, "staged");
    EXPECT_EQ(staged.entries[0].to, day + "/old.zip");
    EXPECT_TRUE(exists(day + "/old.zip"));
    EXPECT_FALSE(exists(in_downloads("old.zip")));
}

TEST_F(ScanTest, PdfWordsDecideAndAnUnreadablePdfIsOnlyReportedInADryRun) {
    make_file(in_downloads("invoice.pdf"));
    make_file(in_downloads("holiday.pdf"));
    make_file(in_downloads("locked.pdf"));
    pdf_text_ = [](std::string_view bytes) -> PdfText {
        if (bytes.find("invoice") != std::string_view::npos) return std::string("Total due\n");
        if (bytes.find("locked") != std::string_view::npos) return PdfTextError::Locked;
        return std::string("Beach and sun\n");
    };
    Rule rule = sort_downloads();
    rule.conditions.pdf_text = true;
    rule.conditions.pdf_words = {"Due"};

    const RunReport preview = scan(rule, true);
    ASSERT_EQ(preview.entries.size(), 1u);
    EXPECT_EQ(preview.entries[0].from, in_downloads("invoice.pdf"));
    // The reason repeats the word as the recipe spells it, "Due", although the document has "due".
    // The match ignores letter case.
    EXPECT_EQ(preview.entries[0].why, "Due");
    // Only the locked file is reported. holiday.pdf was read and simply does not match, which is
    // no reason for a record. The real run below drops the locked record too.
    ASSERT_EQ(preview.skipped.size(), 1u);
    EXPECT_EQ(preview.skipped[0].what, "locked.pdf");
    EXPECT_EQ(preview.skipped[0].reason, SkipReason::pdf_locked);
    EXPECT_FALSE(exists(downloads() + "/Sorted"));

    const RunReport real = scan(rule);
    ASSERT_EQ(real.entries.size(), 1u);
    EXPECT_EQ(real.entries[0].why, "Due");
    EXPECT_TRUE(real.skipped.empty());
    EXPECT_TRUE(exists(in_downloads("locked.pdf")));
    EXPECT_TRUE(exists(in_downloads("holiday.pdf")));
    EXPECT_TRUE(exists(downloads() + "/Sorted/invoice.pdf"));
}

TEST_F(ScanTest, RenameRecipeRenamesOnceAndNeverItsOwnResults) {
    make_file(in_downloads("Scan.PDF"));
    const Rule dated = make_rule("d", {"{downloads}"}, Rename{"{name} {date}"});

    const RunReport first = scan(dated);
    ASSERT_EQ(first.entries.size(), 1u);
    EXPECT_EQ(first.entries[0].kind, "renamed");
    // The pattern names no extension, so the file keeps its own, written in lower case: "Scan.PDF"
    // becomes "Scan 2025-03-07.pdf".
    EXPECT_EQ(first.entries[0].to, in_downloads("Scan 2025-03-07.pdf"));
    // Later passes, also on later days, leave the result alone.
    clock_->set(kNow + std::chrono::hours(48), platform::LocalDate{2025, 3, 9});
    EXPECT_TRUE(scan(dated).entries.empty());
    EXPECT_TRUE(scan(dated, true).entries.empty());
    EXPECT_EQ(names_in(downloads()), std::vector<std::string>{"Scan 2025-03-07.pdf"});
}

TEST_F(ScanTest, FixedRenameNameDoesNotCycleThroughFreeNames) {
    make_file(in_downloads("x.pdf"));
    make_file(in_downloads("y.pdf"));
    const Rule fixed = make_rule("x", {"{downloads}"}, Rename{"x"});

    // x.pdf already has the wanted name and stays. y.pdf finds it taken and becomes "x (1).pdf".
    // On the next scan that file again wants "x", and moving it to the next free name would rename
    // it on every pass, so a numbered form of the wanted name has to count as done.
    const RunReport first = scan(fixed);
    ASSERT_EQ(first.entries.size(), 1u);
    EXPECT_EQ(first.entries[0].from, in_downloads("y.pdf"));
    EXPECT_EQ(first.entries[0].to, in_downloads("x (1).pdf"));
    EXPECT_TRUE(scan(fixed).entries.empty());
    EXPECT_EQ(names_in(downloads()), (std::vector<std::string>{"x (1).pdf", "x.pdf"}));
}

TEST_F(ScanTest, RenameResultsThatAreNoPlainNameAreNotDone) {
    make_file(in_downloads("notes"));

    // An empty result ("{ext}" of a name without one) and one that is not a plain name
    // are both recorded; the file stays.
    for (const char* pattern : {"{ext}", "sub/{name}", ".."}) {
        for (const bool dry_run : {false, true}) {
            SCOPED_TRACE(std::string(pattern) + (dry_run ? " (dry run)" : ""));
            const RunReport report = scan(make_rule("r", {"{downloads}"}, Rename{pattern}), dry_run);
            EXPECT_TRUE(report.entries.empty());
            ASSERT_EQ(report.skipped.size(), 1u);
            EXPECT_EQ(report.skipped[0].what, "notes");
            EXPECT_EQ(report.skipped[0].reason, SkipReason::move_failed);
            EXPECT_EQ(report.skipped[0].detail, kNotPlainNameDetail);
        }
    }
    EXPECT_EQ(names_in(downloads()), std::vector<std::string>{"notes"});
}

UndoEntry entry_with_id(std::string id) {
    UndoEntry entry;
    entry.id = std::move(id);
    return entry;
}

SkipRecord record_of(std::string what) {
    SkipRecord record;
    record.what = std::move(what);
    return record;
}

TEST(MergeRunReport, AppendsInOrderListsEachMissingFolderOnceAndKeepsTheEarlierDeadline) {
    RunReport pass;
    RunReport one;
    one.entries.push_back(entry_with_id("1"));
    one.skipped.push_back(record_of("s1"));
    one.missing = {"Downloads/Gone", "/x"};
    one.settle_deadline = kNow + 5s;
    RunReport two;
    two.entries.push_back(entry_with_id("2"));
    two.skipped.push_back(record_of("s2"));
    two.missing = {"/x", "/y"};

    // The second report repeats "/x" and has no deadline. The folder must not be listed twice, and
    // the absent deadline must not clear the one already held.
    merge_run_report(pass, one);
    merge_run_report(pass, two);
    ASSERT_EQ(pass.entries.size(), 2u);
    EXPECT_EQ(pass.entries[1].id, "2");
    ASSERT_EQ(pass.skipped.size(), 2u);
    EXPECT_EQ(pass.skipped[1].what, "s2");
    EXPECT_EQ(pass.missing, (std::vector<std::string>{"Downloads/Gone", "/x", "/y"}));
    EXPECT_EQ(pass.settle_deadline, kNow + 5s);

    // The merge keeps the minimum: 2 s replaces 5 s here, and the 9 s merged afterwards changes
    // nothing.
    two.settle_deadline = kNow + 2s;
    merge_run_report(pass, two);
    EXPECT_EQ(pass.settle_deadline, kNow + 2s);
    one.settle_deadline = kNow + 9s;
    merge_run_report(pass, one);
    EXPECT_EQ(pass.settle_deadline, kNow + 2s);
}

// Folders that are not full paths once their tokens are filled are not used: they would
// be found from wherever the program was started, and undo could not find the files.
TEST_F(ScanTest, FoldersThatAreNotFullPathsAreNotUsed) {
    make_file(in_downloads("a.pdf"));
    make_file(home_.path("relative-in/b.pdf"));
    const fs::path started_in = fs::current_path();
    // The working folder is moved to the temporary root so that "relative-in" really can be found
    // from it, and a literal "~" folder would be created there. Otherwise the files would stay put
    // merely because the paths led nowhere.
    fs::current_path(home_.root());

    const RunReport to_relative = scan(make_rule("x", {"{downloads}"}, MoveTo{"~/Sorted"}));
    const RunReport from_relative = scan(make_rule("y", {"relative-in"}, MoveTo{"{documents}"}));
    // The working folder belongs to the whole process, so it is restored before the checks. A
    // failing ASSERT returns from the test at once and would leave later tests running in the
    // wrong place.
    fs::current_path(started_in);

    EXPECT_TRUE(to_relative.entries.empty());
    EXPECT_EQ(to_relative.missing, (std::vector<std::string>{"~/Sorted"}));
    ASSERT_EQ(to_relative.skipped.size(), 1u);
    EXPECT_EQ(to_relative.skipped[0].reason, SkipReason::destination_unwritable);
    EXPECT_EQ(to_relative.skipped[0].detail, "not a full path: ~/Sorted");
    EXPECT_TRUE(exists(in_downloads("a.pdf")));
    EXPECT_FALSE(exists(home_.path("~")));

    EXPECT_TRUE(from_relative.entries.empty());
    EXPECT_EQ(from_relative.missing, (std::vector<std::string>{"relative-in"}));
    EXPECT_TRUE(exists(home_.path("relative-in/b.pdf")));
}

// A path that is not valid UTF-8 could not be logged faithfully, so the move could never
// be undone: such a file is left alone, on either side of the move.
TEST_F(ScanTest, PathsThatAreNotUtf8AreLeftAlone) {
    // The file names used here are plain ASCII; only the folder is not valid UTF-8, since 0xe9
    // opens a multi-byte sequence that never follows. The check therefore has to cover the full
    // path and not just the last part.
    const std::string odd = home_.path("caf\xe9");
    make_file(odd + "/a.pdf");
    make_file(in_downloads("b.pdf"));

    const RunReport from_odd = scan(make_rule("x", {odd}, MoveTo{"{documents}"}));
    const RunReport to_odd = scan(make_rule("y", {"{downloads}"}, MoveTo{odd + "/Sorted"}));

    EXPECT_TRUE(from_odd.entries.empty());
    EXPECT_TRUE(to_odd.entries.empty());
    EXPECT_TRUE(exists(odd + "/a.pdf"));
    EXPECT_TRUE(exists(in_downloads("b.pdf")));
    EXPECT_FALSE(exists(odd + "/Sorted"));
}

// A PDF is read once for what is asked of it, until it changes.
TEST_F(ScanTest, EachPdfIsReadOnceUntilItChanges) {
    const std::string pdf = make_file(in_downloads("a.pdf"));
    int reads = 0;
    pdf_text_ = [&reads](std::string_view) -> PdfText {
        ++reads;
        return PdfTextError::NoText;
    };
    Rule rule = sort_downloads();
    rule.conditions.pdf_text = true;
    rule.conditions.pdf_words = {"due"};

    (void)scan(rule);
    (void)scan(rule, true);
    // The remembered verdict still produces the skip record of a dry run. As each scan builds a
    // new context, the verdict has to be kept somewhere that outlives it.
    EXPECT_EQ(scan(rule, true).skipped.size(), 1u);
    EXPECT_EQ(reads, 1);

    // Only the time stamp changes, not the content, and that is enough to make the scan read
    // again. The new time is still old enough for the file to count as settled.
    ASSERT_TRUE(platform::set_last_write_time(pdf, kNow - 2h).ok());
    (void)scan(rule);
    EXPECT_EQ(reads, 2);
    // A verdict answers the words that were asked for. Asking for "total" instead of "due" is a
    // new question, so the unchanged file is read once more.
    rule.conditions.pdf_words = {"total"};
    (void)scan(rule);
    EXPECT_EQ(reads, 3);
}

// Only what the document itself decided is remembered: a deadline, or a worker or file
// that failed, says nothing of the document, and the next pass reads it again.
TEST_F(ScanTest, APdfVerdictIsRememberedOnlyWhenTheDocumentDecidedIt) {
    struct Case {
        PdfTextError first;
        bool remembered;
    } cases[] = {
        {PdfTextError::NoText, true},
        {PdfTextError::Locked, true},
        {PdfTextError::TimedOut, false},
        {PdfTextError::Unreadable, false},
    };
    Rule rule = sort_downloads();
    rule.conditions.pdf_text = true;
    rule.conditions.pdf_words = {"due"};
    for (const Case& c : cases) {
        // Each case needs its own name because a file with a remembered verdict stays in the
        // folder for the later cases. Those scans meet it again but do not read it, so the read
        // count still belongs to the current file alone.
        const std::string name = "case-" + std::to_string(static_cast<int>(c.first)) + ".pdf";
        SCOPED_TRACE(name);
        const std::string pdf = make_file(in_downloads(name));
        int reads = 0;
        // The reader refers to this round's counter and case, so it has to be set anew before the
        // scans of each round. For TimedOut, the first scan fails, the second reads "due 12" and
        // moves the file, giving two reads and one entry. For NoText the second answer is never
        // requested.
        pdf_text_ = [&](std::string_view) -> PdfText {
            if (++reads == 1) return c.first;
            return std::string("due 12");
        };
        EXPECT_TRUE(scan(rule).entries.empty());
        const RunReport second = scan(rule);
        EXPECT_EQ(reads, c.remembered ? 1 : 2);
        EXPECT_EQ(second.entries.size(), c.remembered ? 0u : 1u);
        EXPECT_EQ(exists(pdf), c.remembered);
    }
}

// The room a move asks of the logbook before it starts holds the line written once it is
// done, whatever its texts: quotes, backslashes and control characters escaped, bytes that
// are not UTF-8 written as U+FFFD, the longest id, time stamp and identity, and a free name
// made from the name.
TEST(LoggedLineRoom, HoldsTheLineOfTheMove) {
    const struct {
        const char* what;
        std::string recipe;
        std::string from_folder;
        std::string name;
        std::string to_folder;
        std::string why;
    } cases[] = {
        {"plain", "Keep Downloads clean", "/home/u/Downloads", "a.pdf", "/home/u/Documents/PDFs", ""},
        {"escaped", "say \"hi\" \\ now", "/home/u/Down\\loads", "\"q\".txt", "/x/\"y\"", "\\"},
        {"control characters", "r\t\x01", "/h/\x1f\x1f", "\n\r.txt", "/d/\x02", "\x07"},
        {"not UTF-8", "r", "/h/\xff\xfe", "\xc3\x28\xa0.txt", "/d", "\xe2\x82"},
        {"Arabic", "وصفة", "/home/u/التنزيلات", "ملف.pdf", "/home/u/المستندات", "فاتورة"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rule rule = make_rule("id \"1\"", {"{downloads}"}, MoveTo{c.to_folder});
        rule.name = c.recipe;
        const std::string from = c.from_folder + "/" + c.name;
        // The room is worked out before the move, when the final id, time stamp, file identity and
        // free name are not yet known, so it has to allow for the longest of each.
        const std::size_t room = logged_line_room(rule, from, c.to_folder, c.name, c.why);

        // The smallest signed and the largest unsigned 64-bit values take 20 characters each, so
        // this id has 41 with its separating dash.
        const std::string id = "-9223372036854775808-18446744073709551615";
        UndoEntry entry =
            filed_entry(id, std::numeric_limits<std::int64_t>::min(), rule.name, rule.id, "renamed",
                        from, c.to_folder + "/" + c.name + " (18446744073709551615)", c.why);
        entry.run = id;
        entry.undone = entry.redone = entry.purged = true;
        entry.file = FileIdentity{std::numeric_limits<std::uint64_t>::max(),
                                  std::numeric_limits<std::int64_t>::min()};
        // The drive fields are given the whole folder paths, so the room also has to cover long
        // texts there, with the same awkward characters.
        entry.from_drive = c.from_folder;
        entry.to_drive = c.to_folder;
        // Room to spare is acceptable, but one byte too few would let a move start whose line
        // might then not fit in the logbook.
        EXPECT_LE(undo_line(entry).size(), room);
    }
}

}  // namespace
}  // namespace tidyloom
