#include "state/logbook.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <future>

#include "logbook_fixture.hpp"
#include "support/patience.hpp"

namespace tidyloom {
namespace {

namespace fs = std::filesystem;
using testing::read_text_file;
using testing::write_text_file;

class LogbookTest : public testing::LogbookFixture {};

TEST_F(LogbookTest, ReadsEveryGoodLineInFileOrder) {
    const UndoEntry a = entry("1-1", "moved", "/h/a.pdf", "/h/Docs/a.pdf");
    UndoEntry b = entry("1-2", "staged", "/h/b \"q\".zip", "/d/staging/b.zip");
    b.undone = true;
    b.run = "1-1";
    b.why = "facture";
    const UndoEntry c = entry("1-3", "renamed", "/h/é.txt", "/h/ü.txt");
    const UndoEntry d = entry("1-4", "moved", "/h/d", "/h/x/d");
    const std::string truncated = undo_entry_to_json(a).substr(0, 20);

    write_text_file(log_path(), undo_line(a) + "\n" + undo_entry_to_json(b) + "\r\n" +
                                    "not json at all\n" + truncated + "\n" + "  \n" +
                                    undo_line(c) + "{\"id\":\"x\"}\n" + undo_entry_to_json(d));
    EXPECT_EQ(core().logbook.entries(), (std::vector<UndoEntry>{a, b, c, d}));
}

// Read in pieces, from either end, the logbook gives the entries a whole read gives, also
// where lines cross the pieces and where a visit stops early; what cannot be read is an error.
TEST_F(LogbookTest, ReadInPiecesFromEitherEndItGivesTheSameEntries) {
    const auto visited = [&](bool newest_first, std::size_t stop_after) {
        std::vector<UndoEntry> seen;
        const auto visit = [&](UndoEntry&& e) {
            seen.push_back(std::move(e));
            return seen.size() < stop_after;
        };
        const Status read = newest_first ? core().logbook.visit_newest(visit)
                                         : core().logbook.visit_oldest(visit);
        EXPECT_TRUE(read.ok()) << read.error_text();
        return seen;
    };
    // Some 900 KB, a few pieces: good lines of many lengths, one of 300 KB, with bad lines,
    // a CR and no final LF, or a final LF.
    std::vector<UndoEntry> all;
    std::string text = "\nnot json\n";
    for (int i = 0; i < 3000; ++i) {
        UndoEntry e = entry(std::to_string(i), "moved", "/h/" + std::string(i % 400, 'x'), "/h/D/" + std::to_string(i));
        if (i == 1500) e.why = std::string(300 * 1024, 'w');
        text += undo_entry_to_json(e) + (i % 7 == 0 ? "\r\n" : i % 11 == 0 ? "\n{\"id\":1}\n" : "\n");
        all.push_back(std::move(e));
    }
    for (const bool final_line_feed : {false, true}) {
        write_text_file(log_path(), final_line_feed ? text : text.substr(0, text.size() - 1));
        ASSERT_EQ(core().logbook.entries(), all);
        EXPECT_EQ(visited(false, SIZE_MAX), all);
        std::vector<UndoEntry> reversed(all.rbegin(), all.rend());
        EXPECT_EQ(visited(true, SIZE_MAX), reversed);
        EXPECT_EQ(visited(true, 1600), std::vector<UndoEntry>(reversed.begin(), reversed.begin() + 1600));
        EXPECT_EQ(visited(false, 2), std::vector<UndoEntry>(all.begin(), all.begin() + 2));
    }

    ::unlink(log_path().c_str());
    const auto nothing = [](UndoEntry&&) { return true; };
    EXPECT_EQ(core().logbook.visit_newest(nothing).error().os_code, ENOENT);
    ASSERT_EQ(::mkfifo(log_path().c_str(), 0600), 0);
    // One that is there but cannot be read is the user's sentence, as read_entries gives it.
    const std::string unreadable = "The Logbook cannot be read: undo-log.jsonl is not a regular file";
    EXPECT_EQ(core().logbook.visit_oldest(nothing).error_text(), unreadable);
    EXPECT_EQ(core().logbook.visit_newest(nothing).error_text(), unreadable);
    EXPECT_EQ(core().logbook.read_entries().error_text(), unreadable);
}

// What each thing at the logbook's path reads as: no file, or an empty one, holds no entry;
// one that is there but cannot be read (a folder, a FIFO, a link) is an error in a sentence,
// never an empty list, and no entry for what only learns from the logbook.
TEST_F(LogbookTest, AnUnreadableLogbookIsAnErrorAndAMissingOneIsEmpty) {
    write_text_file(temp_.path("empty"), "");
    fs::create_directories(temp_.path("folder"));
    ASSERT_EQ(::mkfifo(temp_.path("fifo").c_str(), 0600), 0);
    fs::create_symlink(temp_.path("empty"), temp_.path("link"));
    const struct {
        const char* name;
        bool readable;
    } cases[] = {{"empty", true},   {"missing", true}, {"nowhere/undo-log.jsonl", true},
                 {"folder", false}, {"fifo", false},   {"link", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Logbook logbook(temp_.path(c.name));
        EXPECT_TRUE(logbook.entries().empty());
        const Result<std::vector<UndoEntry>> read = logbook.read_entries();
        if (c.readable) {
            ASSERT_TRUE(read.ok()) << read.error_text();
            EXPECT_TRUE(read->empty());
        } else {
            EXPECT_EQ(read.error_text(),
                      "The Logbook cannot be read: " + std::string(c.name) + " is not a regular file");
        }
    }
}

// Something other than a regular file at the logbook's path: appends fail at once with a
// text instead of waiting for a reader of a FIFO for ever, and a link is not followed.
TEST_F(LogbookTest, OnlyARegularFileIsTheLogbook) {
    const UndoEntry a = entry("1-1", "moved", "/a", "/b");
    ASSERT_EQ(::mkfifo(log_path().c_str(), 0600), 0);
    auto pending = std::async(std::launch::async, [&] { return core().logbook.append({a}); });
    if (pending.wait_for(testing::kPatience) != std::future_status::ready) {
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
    EXPECT_FALSE(core().logbook.append({a}).ok());
    EXPECT_EQ(read_text_file(elsewhere), "mine");
    EXPECT_TRUE(core().logbook.entries().empty());
}

TEST_F(LogbookTest, AppendsAddWholeLinesInOrderAndStartOnANewLine) {
    const std::string path = temp_.path("new/deeper/undo-log.jsonl");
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
    EXPECT_FALSE(core().logbook.held_failure());
    EXPECT_FALSE(core().logbook.append({a}).ok());
    const Status second = core().logbook.append({b});
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().os_code, EISDIR);
    EXPECT_EQ(unwritten(), (std::vector<UndoEntry>{a, b}));
    const std::optional<Error> failure = core().logbook.held_failure();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->os_code, EISDIR);

    fs::remove(log_path());
    ASSERT_TRUE(core().logbook.append({c}).ok());
    EXPECT_EQ(log_bytes(), undo_line(a) + undo_line(b) + undo_line(c));
    EXPECT_TRUE(unwritten().empty());
    EXPECT_FALSE(core().logbook.held_failure());
}

// The end of the program makes a last try to write the lines failed appends hold.
TEST_F(LogbookTest, TheEndOfTheProgramWritesTheHeldLines) {
    const UndoEntry a = entry("1-1", "moved", "/a", "/b");
    leave_unwritten({a});
    lock_for_program_end(core());
    const std::string written = log_bytes();
    core().logbook.unlock();
    core().config_mutex.unlock();
    core().engine.pass_mutex.unlock();
    EXPECT_EQ(written, undo_line(a));
    EXPECT_TRUE(unwritten().empty());
}

TEST_F(LogbookTest, RewritesReplaceTheWholeFileAndLeaveNoTemporaryFile) {
    const UndoEntry a = entry("1-1", "moved", "/a", "/b");
    UndoEntry b = entry("1-2", "moved", "/c", "/d");
    write_log({a, b});
    {
        Logbook::Hold held(core().logbook);
        Result<std::vector<LogbookLine>> lines = held.read_lines();
        ASSERT_TRUE(lines.ok());
        ASSERT_EQ(lines->size(), 2u);
        (*lines)[1].entry->purged = true;
        (*lines)[1].changed = true;
        ASSERT_TRUE(held.rewrite_lines(*lines).ok());
        b.purged = true;
        EXPECT_EQ(log_bytes(), undo_line(a) + undo_line(b));

        ASSERT_TRUE(held.rewrite_lines({}).ok());
    }
    EXPECT_TRUE(exists(log_path()));
    EXPECT_EQ(log_bytes(), "");
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(temp_.data())) {
        names.push_back(item.path().filename());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"config.json", "undo-log.jsonl"}));

    // A missing folder is an error, not created.
    Logbook gone(temp_.path("gone/undo-log.jsonl"));
    const Status failed = Logbook::Hold(gone).rewrite_lines({LogbookLine{undo_line(a), a, true}});
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().os_code, ENOENT);
    EXPECT_FALSE(exists(temp_.path("gone")));
}

}  // namespace
}  // namespace tidyloom
