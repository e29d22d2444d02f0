#include "engine/staging.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>

#include "engine/undo.hpp"
#include "state/logbook_fixture.hpp"
#include "records/config_json.hpp"

#include "support/fresh_process.hpp"

namespace tidyloom {
namespace {

namespace fs = std::filesystem;
using testing::read_text_file;
using testing::write_text_file;

class StagingTest : public testing::LogbookFixture {
protected:
    // A staged entry whose file lies in today's staging day folder.
    UndoEntry staged(const std::string& id, bool with_file = true) {
        const std::string to = staging() + "/2023-11-14/" + id + ".txt";
        if (with_file) write_text_file(to, id);
        return entry(id, "staged", known().downloads + "/" + id + ".txt", to);
    }
};

TEST_F(StagingTest, StagingListsOnlyStagedFilesStillThere) {
    UndoEntry undone = staged("undone");
    undone.undone = true;
    UndoEntry purged = staged("purged");
    purged.purged = true;
    UndoEntry moved = staged("moved");
    moved.kind = "moved";
    UndoEntry capital = staged("capital");
    capital.kind = "Staged";
    const UndoEntry first = staged("first");
    const UndoEntry gone = staged("gone", false);
    UndoEntry redone = staged("redone");
    redone.redone = true;

    write_log({first, undone, purged, moved, capital, gone, redone});
    EXPECT_EQ(get_staging(core()).value(), (std::vector<UndoEntry>{first, redone}));
}

// The count is of the files deleted: one the user already took out of staging is marked
// purged, but not counted as deleted.
TEST_F(StagingTest, PurgeDeletesStagedFilesAndMarksThem) {
    const UndoEntry a = staged("a");
    const UndoEntry b = staged("b", false);  // the user already deleted it
    const UndoEntry c = staged("c");
    const UndoEntry other = staged("other");
    write_log({a, b, other, c});

    const Result<std::uint64_t> count = purge_staging(core(), {"c", "a", "b", "nope"});
    ASSERT_TRUE(count.ok()) << count.error_text();
    EXPECT_EQ(*count, 2u);
    EXPECT_FALSE(exists(a.to));
    EXPECT_FALSE(exists(c.to));
    EXPECT_TRUE(exists(other.to));
    EXPECT_TRUE(exists(staging() + "/2023-11-14"));  // day folders stay
    for (const char* id : {"a", "b", "c"}) EXPECT_TRUE(logged(id).purged) << id;
    EXPECT_EQ(logged("other"), other);

    // Purged entries are final.
    EXPECT_EQ(undo_action(core(), "a").error_text(),
              "the file was deleted for good from Staging, so there is nothing to restore");
}

TEST_F(StagingTest, PurgeOfNothingLeavesTheLogbookAlone) {
    EXPECT_EQ(*purge_staging(core(), {}), 0u);
    EXPECT_FALSE(exists(log_path()));

    UndoEntry undone = staged("undone");
    undone.undone = true;
    UndoEntry moved = staged("moved");
    moved.kind = "moved";
    // Entries whose file lies outside the staging folder are never purged.
    UndoEntry escaping = staged("escaping");
    write_text_file(temp_.path("data/outside.txt"), "keep");
    escaping.to = staging() + "/2023-11-14/../../outside.txt";
    UndoEntry elsewhere = staged("elsewhere");
    elsewhere.to = known().downloads + "/keep.txt";
    write_text_file(elsewhere.to, "keep");
    write_log({undone, moved, escaping, elsewhere});
    const std::string before = log_bytes();

    for (const std::vector<std::string>& ids : std::vector<std::vector<std::string>>{
             {}, {"unknown"}, {"moved"}, {"undone"}, {"escaping", "elsewhere"}}) {
        const Result<std::uint64_t> count = purge_staging(core(), ids);
        ASSERT_TRUE(count.ok());
        EXPECT_EQ(*count, 0u);
        EXPECT_EQ(log_bytes(), before);
    }
    for (const UndoEntry& e : {undone, moved, escaping, elsewhere}) {
        EXPECT_TRUE(exists(e.to)) << e.id;
    }
}

TEST_F(StagingTest, APurgeStoppedPartWayKeepsWhatItDeleted) {
    const UndoEntry a = staged("a");
    const UndoEntry b = staged("b", false);
    fs::create_directories(b.to);  // a folder cannot be deleted as a file
    const UndoEntry c = staged("c");
    write_log({a, b, c});

    const Result<std::uint64_t> count = purge_staging(core(), {"a", "b", "c"});
    ASSERT_FALSE(count.ok());
    EXPECT_EQ(count.error().os_code, EISDIR);
    EXPECT_EQ(count.error_text(), platform::os_error_text(EISDIR));
    EXPECT_FALSE(exists(a.to));
    EXPECT_TRUE(logged("a").purged);
    EXPECT_FALSE(logged("b").purged);
    EXPECT_FALSE(logged("c").purged);
    EXPECT_EQ(read_text_file(c.to), "c");
}

TEST_F(StagingTest, RevealOnlyWhatAnEntryNamesAndWhatIsThere) {
    const UndoEntry a = staged("a");
    write_log({a});
    ASSERT_TRUE(undo_action(core(), "a").ok());

    const Result<std::string> restored = reveal_entry(core(), a.from);
    ASSERT_TRUE(restored.ok());
    EXPECT_EQ(*restored, a.from);
    EXPECT_EQ(reveal_entry(core(), a.to).error_text(), "That file is no longer there.");
    for (const std::string& unknown : {a.from + "/", known().home, std::string()}) {
        EXPECT_EQ(reveal_entry(core(), unknown).error_text(), "this action is not in the Logbook")
            << unknown;
    }
}

TEST_F(StagingTest, PinsAreListedAndUnpinnedIgnoringAsciiCase) {
    const std::string there = known().downloads + "/a.txt";
    write_text_file(there, "x");
    const std::string outside = temp_.path("other/b.txt");
    testing::configure(core(), [&](Config& c) {
        c.pinned = {there, outside, known().home + "/DOWNLOADS/A.TXT"};
    });

    std::vector<PinnedFile> pins = get_pinned(core());
    ASSERT_EQ(pins.size(), 3u);
    EXPECT_EQ(pins[0].path, there);
    EXPECT_EQ(pins[0].label, "Downloads/a.txt");
    EXPECT_TRUE(pins[0].exists);
    EXPECT_EQ(pins[1].label, outside);
    EXPECT_FALSE(pins[1].exists);

    ASSERT_TRUE(unpin(core(), known().home + "/downloads/a.TXT").ok());
    EXPECT_EQ(core().config.pinned, std::vector<std::string>{outside});
    EXPECT_EQ(config_from_json(read_text_file(core().config_path))->pinned,
              std::vector<std::string>{outside});
    ASSERT_TRUE(unpin(core(), "/not/pinned").ok());
    EXPECT_EQ(get_pinned(core()).size(), 1u);
}

TEST_F(StagingTest, NoticeListHelpers) {
    UndoEntry a = entry("1", "moved", "/a", "/b");
    UndoEntry b = entry("2", "staged", "/c", "/d");
    b.undone = true;
    UndoEntry c = entry("3", "renamed", "/e", "/f");
    c.rule = "Mine";
    UndoEntry d = entry("4", "staged", "/g", "/h");
    d.purged = true;
    const std::vector<UndoEntry> entries = {a, b, c, d};

    const std::vector<const UndoEntry*> live = live_entries(entries);
    ASSERT_EQ(live.size(), 2u);
    EXPECT_EQ(live[0], &entries[0]);
    EXPECT_EQ(live[1], &entries[2]);

    set_language_choice("fr");
    EXPECT_EQ(localized_rule_names(live),
              (std::vector<std::string>{"Garder les Téléchargements en ordre", "Mine"}));

    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"/x", "Keep Downloads clean"}, {"/y", "Mine"}};
    EXPECT_EQ(localized_names(pairs),
              (std::vector<std::string>{"Garder les Téléchargements en ordre", "Mine"}));
}

// A staged file removed by hand, then another of the same name staged the same day: the
// older entry no longer owns the place. Purging it deletes nothing, restoring it is refused,
// and the staging list shows only the newer entry.
TEST_F(StagingTest, AnOlderEntryForAPlaceNeverTouchesTheNewerFile) {
    const UndoEntry old = staged("old");
    fs::remove(old.to);
    UndoEntry newer = staged("new", false);
    newer.to = old.to;
    write_text_file(newer.to, "newer");
    write_log({old, newer});

    const std::vector<UndoEntry> listed = get_staging(core()).value();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].id, "new");
    EXPECT_EQ(undo_action(core(), "old").error_text(),
              "the file is no longer where this action put it");
    EXPECT_EQ(*purge_staging(core(), {"old"}), 0u);  // marked, and nothing deleted
    EXPECT_EQ(read_text_file(newer.to), "newer");
    EXPECT_TRUE(logged("old").purged);
    EXPECT_FALSE(logged("new").purged);

    EXPECT_EQ(*purge_staging(core(), {"new"}), 1u);
    EXPECT_FALSE(exists(newer.to));
}

// An entry a failed append still holds is newer than those in the file: purging an older
// entry for its place leaves its file alone.
TEST_F(StagingTest, AnEntryNotYetWrittenOwnsItsPlaceForPurge) {
    const UndoEntry old = staged("old");
    fs::remove(old.to);
    write_log({old});
    UndoEntry newer = staged("new", false);
    newer.to = old.to;
    write_text_file(newer.to, "newer");
    leave_unwritten({newer});

    Result<std::uint64_t> purged = std::uint64_t{0};
    {
        // The logbook can be read but not written (ext4 honours this even for root).
        const int fd = ::open(log_path().c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        int flags = 0;
        ASSERT_EQ(::ioctl(fd, FS_IOC_GETFLAGS, &flags), 0);
        const int frozen = flags | FS_IMMUTABLE_FL;
        if (::ioctl(fd, FS_IOC_SETFLAGS, &frozen) != 0) {
            ::close(fd);
            GTEST_SKIP() << "no immutable files here";
        }
        purged = purge_staging(core(), {"old"});
        ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        ::close(fd);
    }

    EXPECT_FALSE(purged.ok());  // the rewrite could not be made
    EXPECT_EQ(read_text_file(newer.to), "newer");
    EXPECT_EQ(unwritten(), std::vector<UndoEntry>{newer});
}

// What does not lie in the staging folder on disk is neither listed nor purged, whatever
// its path says: a file elsewhere, a path that climbs out with "..", a link planted inside
// staging that leads out (as a day folder, or below one). Nothing it leads to is deleted.
TEST_F(StagingTest, NothingOutsideTheStagingFolderIsListedOrPurged) {
    const std::string precious = temp_.path("elsewhere/precious.txt");
    write_text_file(precious, "precious");
    const std::string beside = temp_.data() + "/outside.txt";
    write_text_file(beside, "precious");
    fs::create_directories(staging() + "/2023-11-13");
    fs::create_symlink(temp_.path("elsewhere"), staging() + "/2023-11-14");
    fs::create_symlink(temp_.path("elsewhere"), staging() + "/2023-11-13/inner");
    const struct {
        const char* what;
        std::string to;
        std::string file;
    } cases[] = {
        {"a file elsewhere", precious, precious},
        {"climbing out with ..", staging() + "/2023-11-13/../../outside.txt", beside},
        {"a link as the day folder", staging() + "/2023-11-14/precious.txt", precious},
        {"a link below a day folder", staging() + "/2023-11-13/inner/precious.txt", precious},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_log({entry("x", "staged", known().downloads + "/precious.txt", c.to)});
        EXPECT_TRUE(get_staging(core()).value().empty());
        const Result<std::uint64_t> count = purge_staging(core(), {"x"});
        ASSERT_TRUE(count.ok()) << count.error_text();
        EXPECT_EQ(*count, 0u);
        EXPECT_EQ(read_text_file(c.file), "precious");
        EXPECT_FALSE(logged("x").purged);
    }
}

// The data folder spelled another way when a file was staged than it is now (through a
// link, with "//" or "/./", through a bind mount, where no link tells the two paths of one
// folder apart): the Staging tab lists the file, and purge deletes it, both ways.
TEST_F(StagingTest, AStagedFileIsListedAndPurgedHoweverTheDataFolderIsReached) {
    const std::string data = temp_.data();
    const std::string link = temp_.path("data-link");
    fs::create_symlink(data, link);
    const std::string bound = temp_.path("bound");
    fs::create_directories(bound);
    const bool bind_mounted = ::mount(data.c_str(), bound.c_str(), nullptr, MS_BIND, nullptr) == 0;
    const struct Unmount {
        std::string path;
        bool mounted;
        ~Unmount() {
            if (mounted) ::umount2(path.c_str(), MNT_DETACH);
        }
    } unmount{bound, bind_mounted};
    const std::string real = staging();
    const struct {
        const char* what;
        std::string staged_in;
        std::string now;
        bool bind = false;
    } cases[] = {
        {"staged through a link", link + "/staging", real},
        {"now through a link", real, link + "/staging"},
        {"staged with a doubled slash", data + "//staging", real},
        {"now with a dot component", real, data + "/./staging"},
        {"staged through the bind mount", bound + "/staging", real, true},
        {"now through the bind mount", real, bound + "/staging", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.bind && !bind_mounted) {
            std::cerr << "no bind mount here: " << c.what << " not tried\n";
            continue;
        }
        write_text_file(real + "/2023-11-14/a.txt", "a");
        const UndoEntry e =
            entry("s-1", "staged", known().downloads + "/a.txt", c.staged_in + "/2023-11-14/a.txt");
        write_log({e});
        core().staging_dir = c.now;
        EXPECT_EQ(get_staging(core()).value(), std::vector<UndoEntry>{e});
        const Result<std::uint64_t> count = purge_staging(core(), {"s-1"});
        ASSERT_TRUE(count.ok()) << count.error_text();
        EXPECT_EQ(*count, 1u);
        EXPECT_FALSE(exists(real + "/2023-11-14/a.txt"));
        EXPECT_TRUE(logged("s-1").purged);
        EXPECT_TRUE(get_staging(core()).value().empty());
    }
    core().staging_dir = real;
}

// A logbook that cannot be read when the purge comes deletes nothing, and the purge says
// so. Runs as a user other than root, whom file permissions stop.
TEST_F(StagingTest, APurgeThatCannotReadTheLogbookSaysSo) {
    if (testing::ran_in_fresh_process()) return;
    const UndoEntry a = staged("a");
    write_log({a});
    fs::permissions(log_path(), fs::perms::none);
    give_to_nobody();
    const int code = testing::run_as_nobody([&] {
        const Result<std::uint64_t> count = purge_staging(core(), {"a"});
        if (count.ok()) return 1;
        return count.error().os_code == EACCES ? 0 : 2;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(read_text_file(a.to), "a");
}

}  // namespace
}  // namespace tidyloom
