#include "engine/undo.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "engine/entry_identity.hpp"
#include "engine/staging.hpp"
#include "platform/fs.hpp"
#include "state/logbook_fixture.hpp"

namespace tidyloom {
namespace {

using testing::write_text_file;

class LogbookRewritesTest : public testing::LogbookFixture {};

std::vector<std::string> ids_of(const std::vector<UndoEntry>& entries) {
    std::vector<std::string> ids;
    for (const UndoEntry& e : entries) ids.push_back(e.id);
    return ids;
}

// One line that is not UTF-8 hides only itself: the lines around it and those appended
// later are read, and undo, redo and purge write it back byte for byte.
TEST_F(LogbookRewritesTest, ALineThatIsNotUtf8IsSkippedAndKeptByRewrites) {
    const std::string to = temp_.path("sorted/a.txt");
    write_text_file(to, "a");
    const std::string staged_at = staging() + "/2023-11-14/b.txt";
    write_text_file(staged_at, "b");
    const UndoEntry a = entry("1-1", "moved", temp_.path("in/a.txt"), to);
    const UndoEntry b = entry("1-2", "staged", temp_.path("in/b.txt"), staged_at);
    const UndoEntry c = entry("1-3", "moved", "/c", "/d");
    const std::string bad = "{\"id\":\"1-9\",\"rule\":\"caf\xe9\"}";
    const std::string other = "an old line\r";
    write_text_file(log_path(), undo_line(a) + bad + "\n" + other + "\n" + undo_line(b));
    ASSERT_TRUE(core().logbook.append({c}).ok());

    EXPECT_EQ(core().logbook.entries(), (std::vector<UndoEntry>{a, b, c}));
    ASSERT_TRUE(undo_action(core(), "1-1").ok());
    ASSERT_EQ(*purge_staging(core(), {"1-2"}), 1u);
    ASSERT_TRUE(redo_action(core(), "1-1").ok());

    UndoEntry a_after = a;
    a_after.redone = true;
    note_file_left(a_after);  // what the redo left
    UndoEntry b_after = b;
    b_after.purged = true;
    EXPECT_EQ(log_bytes(), undo_line(a_after) + bad + "\n" + other + "\n" + undo_line(b_after) +
                               undo_line(c));
}

// Undo and purge rewrite the file from their read: entries still waiting from a failed
// append are written before that read, so the rewrite keeps them.
TEST_F(LogbookRewritesTest, RewritesKeepEntriesOfAnEarlierFailedAppend) {
    const std::string from = temp_.path("in/a.txt");
    const std::string to = temp_.path("sorted/a.txt");
    write_text_file(to, "x");
    write_log({entry("1-1", "moved", from, to)});
    const UndoEntry waiting = entry("1-2", "moved", "/c", "/d");
    const UndoEntry staged = entry("1-3", "staged", "/e", core().staging_dir + "/f");

    leave_unwritten({waiting});
    ASSERT_TRUE(undo_action(core(), "1-1").ok());
    leave_unwritten({staged});
    ASSERT_EQ(*purge_staging(core(), {"1-3"}), 0u);  // no file to delete: only marked

    EXPECT_TRUE(unwritten().empty());
    EXPECT_EQ(ids_of(core().logbook.entries()), (std::vector<std::string>{"1-1", "1-2", "1-3"}));
    EXPECT_TRUE(logged("1-1").undone);
    EXPECT_TRUE(logged("1-3").purged);
}

// A staged file the user swapped for another under the same name is not the entry's: the
// Staging tab does not list it, and a purge marks the entry purged but deletes nothing.
TEST_F(LogbookRewritesTest, PurgeLeavesAFileThatIsNotTheEntrys) {
    const std::string staged_at = staging() + "/2023-11-14/b.txt";
    write_text_file(staged_at, "staged");
    UndoEntry staged = entry("1-1", "staged", temp_.path("in/b.txt"), staged_at);
    staged.file = identity_of(*platform::file_info(staged_at, false));
    write_log({staged});
    std::filesystem::remove(staged_at);
    write_text_file(staged_at, "dropped in by the user");

    EXPECT_TRUE(get_staging(core()).value().empty());
    ASSERT_EQ(*purge_staging(core(), {"1-1"}), 0u);  // nothing deleted
    EXPECT_TRUE(logged("1-1").purged);
    EXPECT_EQ(testing::read_text_file(staged_at), "dropped in by the user");
}

// Passes append while undo and redo rewrite the file: no appended entry may be lost to a
// rewrite made from an older read, and none may be written twice.
TEST_F(LogbookRewritesTest, AppendsRacingUndoAndRedoLoseNothing) {
    constexpr int kAppenders = 4;
    constexpr int kBatches = 40;
    constexpr int kTogglers = 2;
    constexpr int kToggles = 20;

    std::vector<UndoEntry> seeded;
    for (int t = 0; t < kTogglers; ++t) {
        const std::string name = "file" + std::to_string(t) + ".txt";
        write_text_file(temp_.path("sorted/" + name), "x");
        seeded.push_back(entry("seed-" + std::to_string(t), "moved", temp_.path("in/" + name),
                               temp_.path("sorted/" + name)));
    }
    write_log(seeded);

    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kAppenders; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kBatches; ++i) {
                const std::string id = std::to_string(t) + "-" + std::to_string(i);
                if (!core().logbook.append({entry(id + "a", "moved", "/x", "/y"),
                                                entry(id + "b", "moved", "/x", "/y")})) {
                    ++failures;
                }
            }
        });
    }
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
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kAppenders * kBatches * 2 + kTogglers));
    for (const auto& [id, count] : seen) EXPECT_EQ(count, 1) << id;
    EXPECT_TRUE(logged("seed-0").redone);
    EXPECT_FALSE(logged("seed-1").undone);
}

}  // namespace
}  // namespace tidyloom
