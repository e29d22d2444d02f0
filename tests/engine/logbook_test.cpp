/*
 * Exercises the logbook against real files in a temporary home: reading entries line by line,
 * appending batches, and rewriting the file for undo, redo and purge. Expected contents are built
 * with undo_line, which is an entry's JSON plus its newline, and compared byte for byte. Entries
 * of a failed append stay in memory and are written before the next successful append or rewrite.
 * The last test runs appends and rewrites from several threads to show that both work on the same
 * current file.
 */
#include "state/logbook.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <future>
#include <map>
#include <thread>

#include "engine/staging.hpp"
#include "engine/undo.hpp"
#include "logbook_fixture.hpp"

namespace tidyloom {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_text_file;
using testing::write_text_file;

class LogbookTest : public testing::LogbookFixture {};

// Keeps file order and repeated ids, which the race test needs to find an entry written twice.
std::vector<std::string> ids_of(const std::vector<UndoEntry>& entries) {
    std::vector<std::string> ids;
    for (const UndoEntry& e : entries) ids.push_back(e.id);
    return ids;
}

// A line that cannot be read as an entry is skipped without ending the read, so damage in the
// middle of the file does not hide later entries.
TEST_F(LogbookTest, ReadsEveryGoodLineInFileOrder) {
    const UndoEntry a = entry("1-1", "moved", "/h/a.pdf", "/h/Docs/a.pdf");
    UndoEntry b = entry("1-2", "staged", "/h/b \"q\".zip", "/d/staging/b.zip");
    b.undone = true;
    b.run = "1-1";
    b.why = "facture";
    const UndoEntry c = entry("1-3", "renamed", "/h/é.txt", "/h/ü.txt");
    const UndoEntry d = entry("1-4", "moved", "/h/d", "/h/x/d");
    // The first 20 bytes of an entry's JSON object lack its closing brace, as after a write that
    // was cut short.
    const std::string truncated = undo_entry_to_json(a).substr(0, 20);

    // Between the good entries lie an empty line, plain text, half an object, a line of spaces and
    // an object with nothing but an id. Entry b ends in "\r\n" and d has no newline at all, yet
    // both must be read.
    write_text_file(log_path(), undo_line(a) + "\n" + undo_entry_to_json(b) + "\r\n" +
                                    "not json at all\n" + truncated + "\n" + "  \n" +
                                    undo_line(c) + "{\"id\":\"x\"}\n" + undo_entry_to_json(d));
    EXPECT_EQ(core().logbook.entries(), (std::vector<UndoEntry>{a, b, c, d}));
}

// Reading has no error to report here: an absent or unusable path just gives an empty list. The
// FIFO has no writer, so an ordinary blocking open for reading would hang the test.
TEST_F(LogbookTest, UnreadableFilesReadAsNoEntries) {
    write_text_file(temp_.path("empty"), "");
    fs::create_directories(temp_.path("folder"));
    ASSERT_EQ(::mkfifo(temp_.path("fifo").c_str(), 0600), 0);
    for (const char* name : {"empty", "folder", "missing", "fifo"}) {
        EXPECT_TRUE(Logbook(temp_.path(name)).entries().empty()) << name;
    }
}

// One line that is not UTF-8 hides only itself: the lines around it and those appended
// later are read, and undo, redo and purge write it back byte for byte.
TEST_F(LogbookTest, ALineThatIsNotUtf8IsSkippedAndKeptByRewrites) {
    const std::string to = temp_.path("sorted/a.txt");
    write_text_file(to, "a");
    const std::string staged_at = staging() + "/2023-11-14/b.txt";
    write_text_file(staged_at, "b");
    const UndoEntry a = entry("1-1", "moved", temp_.path("in/a.txt"), to);
    const UndoEntry b = entry("1-2", "staged", temp_.path("in/b.txt"), staged_at);
    const UndoEntry c = entry("1-3", "moved", "/c", "/d");
    // The JSON is well formed apart from its encoding: byte E9 opens a three-byte UTF-8 sequence,
    // but a quote follows it.
    const std::string bad = "{\"id\":\"1-9\",\"rule\":\"caf\xe9\"}";
    // The trailing "\r" shows that a rewrite must not tidy the line ends of lines it cannot read.
    const std::string other = "an old line\r";
    write_text_file(log_path(), undo_line(a) + bad + "\n" + other + "\n" + undo_line(b));
    ASSERT_TRUE(core().logbook.append({c}).ok());

    EXPECT_EQ(core().logbook.entries(), (std::vector<UndoEntry>{a, b, c}));
    // Three rewrites in a row, by undo, purge and redo, so the unreadable lines have to survive
    // being read and written back repeatedly. The redo must come after the undo, since it moves
    // the same file forward again.
    ASSERT_TRUE(undo_action(core(), "1-1").ok());
    ASSERT_EQ(*purge_staging(core(), {"1-2"}), 1u);
    ASSERT_TRUE(redo_action(core(), "1-1").ok());

    UndoEntry a_after = a;
    a_after.redone = true;
    UndoEntry b_after = b;
    b_after.purged = true;
    EXPECT_EQ(log_bytes(), undo_line(a_after) + bad + "\n" + other + "\n" + undo_line(b_after) +
                               undo_line(c));
}

// Something other than a regular file at the logbook's path: appends fail at once with a
// text instead of waiting for a reader of a FIFO for ever, and a link is not followed.
TEST_F(LogbookTest, OnlyARegularFileIsTheLogbook) {
    const UndoEntry a = entry("1-1", "moved", "/a", "/b");
    ASSERT_EQ(::mkfifo(log_path().c_str(), 0600), 0);
    // Runs on another thread so that an append stuck in open shows up as a timeout and not as a
    // hung test.
    auto pending = std::async(std::launch::async, [&] { return core().logbook.append({a}); });
    if (pending.wait_for(5s) != std::future_status::ready) {
        // Opening the read end releases a writer blocked in open. Without this step the wait below
        // would not end, and neither would the destructor of the std::async future. O_NONBLOCK
        // keeps this open from blocking in turn.
        const int reader = ::open(log_path().c_str(), O_RDONLY | O_NONBLOCK);  // lets it go
        pending.wait();
        ::close(reader);
        FAIL() << "the append waited on the FIFO";
    }
    const Status refused = pending.get();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error_text(), "undo-log.jsonl is not a regular file");

    fs::remove(log_path());
    const std::string elsewhere = temp_.path("elsewhere.txt");
    write_text_file(elsewhere, "mine");
    fs::create_symlink(elsewhere, log_path());
    // The link points to a regular file, so a check that followed it would accept the path and add
    // a line to the user's text. Reading refuses the link too.
    EXPECT_FALSE(core().logbook.append({a}).ok());
    EXPECT_EQ(read_text_file(elsewhere), "mine");
    EXPECT_TRUE(core().logbook.entries().empty());
}

TEST_F(LogbookTest, AppendsAddWholeLinesInOrderAndStartOnANewLine) {
    const std::string path = temp_.path("new/deeper/undo-log.jsonl");
    // Neither "new" nor "deeper" exists yet; the first append with entries has to create both.
    Logbook logbook(path);
    ASSERT_TRUE(logbook.append({}).ok());
    EXPECT_FALSE(exists(temp_.path("new"))) << "an empty append creates nothing";

    const UndoEntry a = entry("1-1", "moved", "/a", "/b");
    const UndoEntry b = entry("1-2", "moved", "/c", "/d");
    ASSERT_TRUE(logbook.append({a}).ok());
    ASSERT_TRUE(logbook.append({b}).ok());
    EXPECT_EQ(read_text_file(path), undo_line(a) + undo_line(b));

    // A file cut short after its last entry: the next batch still starts a line of its own.
    write_text_file(path, undo_line(a) + undo_entry_to_json(b));
    const UndoEntry c = entry("1-3", "moved", "/e", "/f");
    // The file now ends in b's closing brace, so the append must supply the missing newline before
    // c. Entry a is written a second time: appends do not filter out entries already in the file.
    ASSERT_TRUE(logbook.append({c, a}).ok());
    EXPECT_EQ(read_text_file(path), undo_line(a) + undo_line(b) + undo_line(c) + undo_line(a));
}

TEST_F(LogbookTest, AFailedAppendKeepsItsEntriesForTheNextOne) {
    ASSERT_TRUE(core().logbook.append({}).ok());
    EXPECT_FALSE(exists(log_path()));

    // A folder where the logbook belongs makes every append fail.
    fs::create_directories(log_path());
    const UndoEntry a = entry("1-1", "moved", "/a", "/b");
    const UndoEntry b = entry("1-2", "moved", "/c", "/d");
    const UndoEntry c = entry("1-3", "moved", "/e", "/f");
    EXPECT_FALSE(core().logbook.append({a}).ok());
    // This attempt covers a as well as b. It fails the same way, and neither batch may be dropped
    // or change places.
    const Status second = core().logbook.append({b});
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().os_code, EISDIR);
    EXPECT_EQ(unwritten(), (std::vector<UndoEntry>{a, b}));

    fs::remove(log_path());
    // With the folder gone, the waiting entries go first, giving a, b, c, the order in which they
    // were handed over. The waiting list must then be empty, or a later append would write them
    // again.
    ASSERT_TRUE(core().logbook.append({c}).ok());
    EXPECT_EQ(log_bytes(), undo_line(a) + undo_line(b) + undo_line(c));
    EXPECT_TRUE(unwritten().empty());
}

// Undo and purge rewrite the file from their read: entries still waiting from a failed
// append are written before that read, so the rewrite keeps them.
TEST_F(LogbookTest, RewritesKeepEntriesOfAnEarlierFailedAppend) {
    const std::string from = temp_.path("in/a.txt");
    const std::string to = temp_.path("sorted/a.txt");
    write_text_file(to, "x");
    write_log({entry("1-1", "moved", from, to)});
    const UndoEntry waiting = entry("1-2", "moved", "/c", "/d");
    // Nothing is created at this path, so the purge meets an entry whose staged file is missing.
    const UndoEntry staged = entry("1-3", "staged", "/e", core().staging_dir + "/f");

    leave_unwritten({waiting});
    ASSERT_TRUE(undo_action(core(), "1-1").ok());
    leave_unwritten({staged});
    ASSERT_EQ(*purge_staging(core(), {"1-3"}), 1u);

    EXPECT_TRUE(unwritten().empty());
    // Entries 1-2 and 1-3 were not in the file when undo and purge were called; their place at the
    // end shows they were appended first and then carried through the rewrite.
    EXPECT_EQ(ids_of(core().logbook.entries()), (std::vector<std::string>{"1-1", "1-2", "1-3"}));
    EXPECT_TRUE(logged("1-1").undone);
    EXPECT_TRUE(logged("1-3").purged);
}

TEST_F(LogbookTest, RewritesReplaceTheWholeFileAndLeaveNoTemporaryFile) {
    const UndoEntry a = entry("1-1", "moved", "/a", "/b");
    UndoEntry b = entry("1-2", "moved", "/c", "/d");
    write_log({a, b});
    {
        // Reading and rewriting go through one Hold, so the lines written back are the ones just
        // read. The block ends the hold before the folder is inspected.
        Logbook::Hold held(core().logbook);
        Result<std::vector<LogbookLine>> lines = held.read_lines();
        ASSERT_TRUE(lines.ok());
        ASSERT_EQ(lines->size(), 2u);
        (*lines)[1].entry->purged = true;
        (*lines)[1].changed = true;
        // The second line is flagged as changed and must come out with its new purged flag; the
        // first must come back as it was.
        ASSERT_TRUE(held.rewrite_lines(*lines).ok());
        b.purged = true;
        EXPECT_EQ(log_bytes(), undo_line(a) + undo_line(b));

        // An empty list empties the logbook but does not remove it.
        ASSERT_TRUE(held.rewrite_lines({}).ok());
    }
    EXPECT_TRUE(exists(log_path()));
    EXPECT_EQ(log_bytes(), "");
    // Lists the data folder after two rewrites, so a temporary file left by either would appear as
    // an extra name. Sorting is needed because directory_iterator gives no fixed order.
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(temp_.data())) {
        names.push_back(item.path().filename());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"config.json", "undo-log.jsonl"}));

    // A missing folder is an error, not created.
    Logbook gone(temp_.path("gone/undo-log.jsonl"));
    // Unlike append, a rewrite does not create parent folders: it expects a logbook that was there
    // to be read.
    const Status failed = Logbook::Hold(gone).rewrite_lines({LogbookLine{undo_line(a), a, true}});
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().os_code, ENOENT);
    EXPECT_FALSE(exists(temp_.path("gone")));
}

// Passes append while undo and redo rewrite the file: no appended entry may be lost to a
// rewrite made from an older read, and none may be written twice.
TEST_F(LogbookTest, AppendsRacingUndoAndRedoLoseNothing) {
    constexpr int kAppenders = 4;
    constexpr int kBatches = 40;
    constexpr int kTogglers = 2;
    constexpr int kToggles = 20;

    std::vector<UndoEntry> seeded;
    for (int t = 0; t < kTogglers; ++t) {
        const std::string name = "file" + std::to_string(t) + ".txt";
        // Undo needs a real file at the entry's destination to move back; the appenders' entries
        // are never undone, so their paths can be made up.
        write_text_file(temp_.path("sorted/" + name), "x");
        seeded.push_back(entry("seed-" + std::to_string(t), "moved", temp_.path("in/" + name),
                               temp_.path("sorted/" + name)));
    }
    write_log(seeded);

    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    // The loop variable is captured by value, since it changes and goes away while the threads
    // still run.
    for (int t = 0; t < kAppenders; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kBatches; ++i) {
                const std::string id = std::to_string(t) + "-" + std::to_string(i);
                // Two entries per batch, with suffixes that keep every id distinct across threads
                // and rounds.
                if (!core().logbook.append({entry(id + "a", "moved", "/x", "/y"),
                                                entry(id + "b", "moved", "/x", "/y")})) {
                    ++failures;
                }
            }
        });
    }
    // Each toggler owns one seeded entry, so two of them never undo or redo the same file.
    // Failures are only counted here and checked after the join.
    for (int t = 0; t < kTogglers; ++t) {
        threads.emplace_back([&, t] {
            const std::string id = "seed-" + std::to_string(t);
            for (int i = 0; i < kToggles; ++i) {
                if (!undo_action(core(), id).ok() || !redo_action(core(), id).ok()) ++failures;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);

    std::map<std::string, int> seen;
    for (const std::string& id : ids_of(core().logbook.entries())) ++seen[id];
    // 4 appenders × 40 batches × 2 entries + 2 seeds = 322 ids. A smaller number means a rewrite
    // dropped an entry; the count of 1 below catches one written twice.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kAppenders * kBatches * 2 + kTogglers));
    for (const auto& [id, count] : seen) EXPECT_EQ(count, 1) << id;
    // Every round ends in a redo, so the final state has redone set and undone cleared.
    EXPECT_TRUE(logged("seed-0").redone);
    EXPECT_FALSE(logged("seed-1").undone);
}

}  // namespace
}  // namespace tidyloom
