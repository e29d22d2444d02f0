/*
 * Exercises undoing and redoing a logged file move against real files, a real logbook and a real
 * config. The fixture starts each test with one "moved" entry, 7-1, and its file lying at the
 * destination; a test then bends the files, the flags or the log and calls undo_action or
 * redo_action by id. What is checked is the reply, where the file ended up, the flags in the
 * logbook and the pinned paths in the config. Failures are provoked for real, through mounts, an
 * immutable folder, read-only permissions and a folder put in a file's place, so some tests skip
 * where the system does not allow that.
 */
#include "engine/undo.hpp"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/skips.hpp"
#include "support/blocked_thread.hpp"
#include "state/logbook_fixture.hpp"
#include "support/fresh_process.hpp"
#include "support/immutable_folder.hpp"
#include "records/config_json.hpp"

namespace tidyloom {
namespace {

namespace fs = std::filesystem;
using testing::read_text_file;
using testing::write_text_file;

// A tmpfs mounted on `folder` (made first) for its life: the drive of what is put in it is
// that folder.
class DriveAt {
public:
    explicit DriveAt(const std::string& folder) : folder_(folder) {
        std::filesystem::create_directories(folder);
        // A failed mount is kept, not thrown, so that a test can ask mounted() and skip with the
        // reason. Until that check passes, files written under the folder would land on the drive
        // around it.
        mounted_ = ::mount("tidyloom-test", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                           "size=4m") == 0;
        if (!mounted_) why_not_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
    }
    ~DriveAt() {
        // A lazy unmount detaches the folder even while something in it is still open. The folder
        // itself is left behind, empty of what was on the tmpfs.
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    // A copy would unmount the same folder a second time.
    DriveAt(const DriveAt&) = delete;
    DriveAt& operator=(const DriveAt&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why_not() const { return why_not_; }

private:
    std::string folder_;
    std::string why_not_;
    // Stays false unless the mount succeeded, which keeps the destructor from unmounting something
    // this object never mounted.
    bool mounted_ = false;
};

// Gives each test one logged move from Downloads/report.pdf to Documents/PDF/report.pdf, with the
// file already at its new place and its text "filed", so an undo can run at once.
class UndoTest : public testing::LogbookFixture {
protected:
    void SetUp() override {
        // The base goes first, since the paths and the log writing below come from it.
        LogbookFixture::SetUp();
        from_ = known().downloads + "/report.pdf";
        to_ = known().documents + "/PDF/report.pdf";
        write_text_file(to_, "filed");
        write_log({entry("7-1", "moved", from_, to_)});
    }

    // Where the entry says the file came from: an undo puts it back here and pins this path.
    std::string from_;
    // Where the entry says the file was put: an undo takes it from here, a redo brings it back.
    std::string to_;
};

TEST_F(UndoTest, RefusalsNameTheReasonAndChangeNothing) {
    enum class Op { undo, redo };
    // One refusal. The two file flags are both the starting state and the expected end state,
    // because a refusal must move nothing.
    struct Case {
        const char* what;
        Op op;
        bool undone;
        bool purged;
        bool file_at_from;
        bool file_at_to;
        const char* id;
        const char* sentence;
    };
    // The rows also fix which reason wins when several apply. "undone twice" and "purged" have no
    // file at the destination, yet reply with the flag's reason and not "no longer where this
    // action put it". "purged, redo" has its file at the origin and is still refused as purged.
    // The id "7" is only the beginning of "7-1", so ids must match whole.
    const Case cases[] = {
        {"unknown id", Op::undo, false, false, false, true, "7-2",
         "this action is not in the Logbook"},
        {"unknown id, redo", Op::redo, true, false, true, false, "7",
         "this action is not in the Logbook"},
        {"undone twice", Op::undo, true, false, true, false, "7-1", "already undone"},
        {"purged", Op::undo, false, true, false, false, "7-1",
         "the file was deleted for good from Staging, so there is nothing to restore"},
        {"file gone", Op::undo, false, false, false, false, "7-1",
         "the file is no longer where this action put it"},
        {"place occupied", Op::undo, false, false, true, true, "7-1",
         "the original location is occupied; not overwriting"},
        {"never undone", Op::redo, false, false, false, true, "7-1",
         "that action has not been undone, so there is nothing to redo"},
        {"purged, redo", Op::redo, true, true, true, false, "7-1",
         "the file was deleted for good from Staging, so there is nothing to redo"},
        {"put-back file gone", Op::redo, true, false, false, false, "7-1",
         "the file is no longer where you put it back"},
        {"filed place occupied", Op::redo, true, false, true, true, "7-1",
         "something else is now in that place; not overwriting"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the files of the row before, which would otherwise occupy a place this row needs
        // empty.
        fs::remove_all(known().home);
        // The two texts differ, so a file that was moved or overwritten shows up in its content
        // and not only in its existence.
        if (c.file_at_from) write_text_file(from_, "at from");
        if (c.file_at_to) write_text_file(to_, "at to");
        UndoEntry e = entry("7-1", "moved", from_, to_);
        e.undone = c.undone;
        e.purged = c.purged;
        write_log({e});
        // Comparing bytes also catches a rewrite that would leave the entries equal but the file
        // changed.
        const std::string before = log_bytes();

        const Result<std::string> reply =
            c.op == Op::undo ? undo_action(core(), c.id) : redo_action(core(), c.id);
        ASSERT_FALSE(reply.ok());
        EXPECT_EQ(reply.error_text(), c.sentence);
        EXPECT_EQ(log_bytes(), before);
        EXPECT_EQ(exists(from_), c.file_at_from);
        EXPECT_EQ(exists(to_), c.file_at_to);
        if (c.file_at_from) {
            EXPECT_EQ(read_text_file(from_), "at from");
        }
        if (c.file_at_to) {
            EXPECT_EQ(read_text_file(to_), "at to");
        }
    }
    // Checked once after all rows: had one refusal added a pin or stamped the time of the last
    // undo, it would still show here.
    EXPECT_TRUE(core().config.pinned.empty());
    EXPECT_EQ(core().config.rating.last_undo, 0);
}

TEST_F(UndoTest, ADanglingLinkOccupiesThePlaceAndRefusalsFollowTheLanguage) {
    fs::create_directories(known().downloads);
    // The link's target does not exist, so a check that follows links would call the place free.
    // The link itself must count as an occupant.
    fs::create_symlink(temp_.path("nowhere"), from_);
    set_language_choice("fr");
    const Result<std::string> reply = undo_action(core(), "7-1");
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error_text(), translate("fr", "undo.place_occupied"));
    // A key missing in French would fall back to English and still pass the check above, so the
    // two sentences must differ.
    EXPECT_NE(reply.error_text(), translate("en", "undo.place_occupied"));
    EXPECT_EQ(read_text_file(to_), "filed");
}

TEST_F(UndoTest, UndoRedoUndoRoundTrip) {
    // The home on a drive of its own, so the entry's drives are known.
    const DriveAt home(known().home);
    if (!home.mounted()) GTEST_SKIP() << home.why_not();
    // The new mount hides the file that SetUp wrote, so it is written again on the tmpfs.
    write_text_file(to_, "filed");
    // The folder the file came from is gone: undo makes it again.
    ASSERT_FALSE(exists(known().downloads));

    const Result<std::string> undone = undo_action(core(), "7-1");
    ASSERT_TRUE(undone.ok()) << undone.error_text();
    // The reply shortens the path to start at the known folder's name, while the pin below keeps
    // the full path.
    EXPECT_EQ(*undone, "Downloads/report.pdf");
    EXPECT_EQ(read_text_file(from_), "filed");
    EXPECT_FALSE(exists(to_));
    UndoEntry e = logged("7-1");
    EXPECT_TRUE(e.undone);
    EXPECT_FALSE(e.redone);
    EXPECT_EQ(core().config.pinned, std::vector<std::string>{from_});
    EXPECT_EQ(core().config.rating.last_undo, testing::kFixedNow);
    // The pin and the time must also have reached the config file, not just the config in memory.
    const Config saved = *config_from_json(read_text_file(core().config_path));
    EXPECT_EQ(saved.pinned, std::vector<std::string>{from_});
    EXPECT_EQ(saved.rating.last_undo, testing::kFixedNow);

    const Result<std::string> redone = redo_action(core(), "7-1");
    ASSERT_TRUE(redone.ok()) << redone.error_text();
    EXPECT_EQ(*redone, "Documents/PDF/report.pdf");
    EXPECT_EQ(read_text_file(to_), "filed");
    EXPECT_FALSE(exists(from_));
    e = logged("7-1");
    EXPECT_FALSE(e.undone);
    EXPECT_TRUE(e.redone);
    // The redo takes back the pin that the undo added.
    EXPECT_TRUE(core().config.pinned.empty());

    ASSERT_TRUE(undo_action(core(), "7-1").ok());
    // undone tells where the file is now, while redone stays set once a redo has happened. Over
    // the round trip the pair (undone, redone) goes from false, false to true, false, then false,
    // true, then true, true.
    e = logged("7-1");
    EXPECT_TRUE(e.undone);
    EXPECT_TRUE(e.redone);
    EXPECT_EQ(read_text_file(from_), "filed");
    // Only the flags changed, and what the entry knows of the file it left.
    UndoEntry expected = entry("7-1", "moved", from_, to_);
    expected.undone = expected.redone = true;
    expected.file = identity_of(*platform::file_info(from_, false));
    // Both folders lie on the tmpfs mounted at the home, so its mount point is the drive of each.
    // Without that mount the drive would depend on the machine running the test.
    expected.from_drive = known().home;
    expected.to_drive = known().home;
    EXPECT_EQ(e, expected);
}

// The end of the program takes every lock in order: held there, it finds the file back in
// place with its pin on disk, or the undo not begun.
TEST_F(UndoTest, TheEndOfTheProgramNeverFindsAnUndoneFileUnpinnedOnDisk) {
    // Declared outside the hook because the thread must outlive it: it may still be waiting for
    // locks when the hook returns, and is joined only after the undo.
    std::unique_ptr<testing::WatchedThread> end;
    bool logged_undone = false;
    std::vector<std::string> pins_on_disk;
    // The hook is called with the name of each point reached. At "undo.pinning" it starts the
    // competing thread, and the undo goes on only when that thread has the locks or is seen
    // waiting for them.
    core().engine.checkpoint = [&](std::string_view point) {
        if (point != "undo.pinning") return;
        end = std::make_unique<testing::WatchedThread>([&] {
            lock_for_program_end(core());
            logged_undone = logged("7-1").undone;
            if (auto saved = config_from_json(read_text_file(core().config_path))) {
                pins_on_disk = saved->pinned;
            }
            // lock_for_program_end leaves these three locks held, so the thread has to release
            // them itself. If it kept them, an undo still needing one could not finish.
            core().logbook.unlock();
            core().config_mutex.unlock();
            core().engine.pass_mutex.unlock();
        });
        // The end takes the locks, were they free, or comes to wait for them.
        end->waits();
    };
    ASSERT_TRUE(undo_action(core(), "7-1").ok());
    ASSERT_TRUE(end);
    // The results are written by the other thread, so they may be read only after the join.
    end->join();
    // The undo had already begun when the end was started, so only the finished state is accepted:
    // flag set and pin saved together.
    EXPECT_TRUE(logged_undone);
    EXPECT_EQ(pins_on_disk, std::vector<std::string>{from_});
}

// E1 filed Downloads/a.pdf into Documents/Filed; the user took that file away; E2 filed
// another a.pdf, from the Desktop, to the same place: spelled its own way (through a folder
// link, with "//" or "/./"), or held by the logbook after its append failed on a read-only
// logbook file. The undo of E1 leaves E2's file where it is. Runs as a user other than
// root, for whom a read-only file is one.
TEST_F(UndoTest, AFileALaterEntryPutAtThePlaceIsNeverMoved) {
    if (testing::ran_in_fresh_process()) return;
    struct Case {
        const char* what;
        std::string folder;  // where E2 says it put its file
        bool held;           // E2's append failed
    };
    const std::string filed = known().documents + "/Filed";
    // All four folders name the same place on disk. Docs is a link to Documents, so
    // Docs/Filed/a.pdf is Documents/Filed/a.pdf. Comparing the paths as text would miss the last
    // three rows.
    const Case cases[] = {
        {"held after a failed append", filed, true},
        {"through a folder link", known().home + "/Docs/Filed", false},
        {"with a doubled slash", known().documents + "//Filed", false},
        {"with a dot component", known().documents + "/./Filed", false},
    };
    const std::string from = known().downloads + "/a.pdf";
    const std::string place = filed + "/a.pdf";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(known().home);
        write_text_file(place, "from the desktop");
        // Made after the file above, whose writing creates the home again; the link needs that
        // folder to exist.
        fs::create_symlink(known().documents, known().home + "/Docs");
        const UndoEntry e1 = entry("1-1", "moved", from, place);
        const UndoEntry e2 = entry("1-2", "moved", known().desktop + "/a.pdf", c.folder + "/a.pdf");
        if (c.held) {
            // Only E1 reaches the file. E2 is appended later, against a log that can no longer be
            // written.
            write_log({e1});
            fs::permissions(log_path(), fs::perms::owner_read);
        } else {
            write_log({e1, e2});
        }
        give_to_nobody();

        // Each way to fail has its own number: 1 if the append went through, 2 if the undo was
        // accepted, 3 if it was refused with another sentence.
        const int code = testing::run_as_nobody([&] {
            // The append has to fail and the undo has to use this same logbook, because E2 is in
            // its memory and not in the file.
            if (c.held && core().logbook.append({e2}).ok()) return 1;
            const Result<std::string> reply = undo_action(core(), "1-1");
            if (reply.ok()) return 2;
            return reply.error_text() == "the file is no longer where this action put it" ? 0 : 3;
        });
        EXPECT_EQ(code, 0);
        EXPECT_EQ(read_text_file(place), "from the desktop");
        EXPECT_FALSE(exists(from));
        EXPECT_FALSE(logged("1-1").undone);
        // Gives the write permission back so that the next row can write the log again.
        fs::permissions(log_path(), fs::perms::owner_read | fs::perms::owner_write);
    }
}

// A line written before entries knew their file keeps working, and gains what the undo
// left: a redo then files only the file the undo put back.
TEST_F(UndoTest, ALineWithoutItsFileLearnsItOnUndo) {
    // Downloads on the home's drive, Documents on one of its own.
    const DriveAt home(known().home);
    if (!home.mounted()) GTEST_SKIP() << home.why_not();
    // Mounted inside the home's tmpfs, so it must come after it. Locals are destroyed in reverse
    // order, which also unmounts it first.
    const DriveAt documents(known().documents);
    ASSERT_TRUE(documents.mounted()) << documents.why_not();
    // Written after both mounts; an earlier file would be hidden beneath them. Undoing this entry
    // crosses from one file system to another, where a plain rename cannot go.
    write_text_file(to_, "filed");

    const Result<std::string> reply = undo_action(core(), "7-1");
    ASSERT_TRUE(reply.ok()) << reply.error_text();
    const UndoEntry undone = logged("7-1");
    ASSERT_TRUE(undone.file.has_value());
    // The identity kept is that of the file now at the origin. A move between drives makes a new
    // file there, so the one read at the destination would not match.
    EXPECT_TRUE(is_same_file(*undone.file, *platform::file_info(from_, false)));
    EXPECT_EQ(undone.from_drive, known().home);
    EXPECT_EQ(undone.to_drive, known().documents);

    // The same path holds a different file now. A check for existence alone would pass and the
    // redo would file the wrong one.
    fs::remove(from_);
    write_text_file(from_, "another report");
    const Result<std::string> redone = redo_action(core(), "7-1");
    ASSERT_FALSE(redone.ok());
    EXPECT_EQ(redone.error_text(),
              "the file now at the original location is not the one you put back; leaving it "
              "alone");
    EXPECT_EQ(read_text_file(from_), "another report");
    EXPECT_FALSE(exists(to_));
}

TEST_F(UndoTest, APathUnderNoKnownFolderIsRepliedWhole) {
    const std::string outside = temp_.path("elsewhere/a.txt");
    write_text_file(to_, "x");
    // The action is "staged" this time, and is undone the same way as "moved". Its origin lies
    // outside the home, so there is no folder name to shorten the path to.
    write_log({entry("7-1", "staged", outside, to_)});
    const Result<std::string> reply = undo_action(core(), "7-1");
    ASSERT_TRUE(reply.ok()) << reply.error_text();
    EXPECT_EQ(*reply, outside);
}

TEST_F(UndoTest, PinsAreAddedAndRemovedIgnoringAsciiCase) {
    std::string upper_from = from_;
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // the bytes of a non-ASCII path can have.
    for (char& ch : upper_from) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    testing::configure(core(), [&](Config& c) { c.pinned = {"/other", upper_from}; });

    ASSERT_TRUE(undo_action(core(), "7-1").ok());
    // The upper-case pin already covers the restored path, so the undo adds no second one.
    EXPECT_EQ(core().config.pinned, (std::vector<std::string>{"/other", upper_from}));

    const std::string lower_name = known().home + "/downloads/report.pdf";
    // Before the redo the list holds the path in three spellings that differ only by case, and one
    // with a slash at the end. The redo removes all three; the slash makes the fourth another
    // text, so it stays.
    testing::configure(core(), [&](Config& c) {
        c.pinned.push_back(from_ + "/");
        c.pinned.push_back(from_);
        c.pinned.push_back(lower_name);
    });
    ASSERT_TRUE(redo_action(core(), "7-1").ok());
    EXPECT_EQ(core().config.pinned, (std::vector<std::string>{"/other", from_ + "/"}));

    // Only ASCII letters fold; everything else compares exactly, over the whole text.
    std::vector<std::string> pins = {"/a/École.pdf", "/A/école.pdf", "/A/ÉCOLE.PDF", "/a/x",
                                     "/a/x/", "/A/X"};
    // Removes the first and third pins, which differ from the argument only in ASCII letters. The
    // second stays because é and É are not folded together.
    remove_path_ignoring_case(pins, "/a/École.PDF");
    EXPECT_EQ(pins, (std::vector<std::string>{"/A/école.pdf", "/a/x", "/a/x/", "/A/X"}));
    // Removes both /a/x and /A/X, but not /a/x/.
    remove_path_ignoring_case(pins, "/a/x");
    EXPECT_EQ(pins, (std::vector<std::string>{"/A/école.pdf", "/a/x/"}));
}

TEST_F(UndoTest, AFailedMoveRepliesTheReasonsSentenceAndLeavesTheFile) {
    // A file where the folder of `from` should be made.
    write_text_file(known().downloads, "a file, not a folder");
    const std::string before = log_bytes();
    const Result<std::string> reply = undo_action(core(), "7-1");
    ASSERT_FALSE(reply.ok());
    // The folder for the origin cannot be made because a file has its name, and the move reports
    // that as an unwritable destination.
    EXPECT_EQ(reply.error_text(), skip_reason_text(SkipReason::destination_unwritable));
    // Only the reason chooses the sentence; the detail text does not reach the user.
    EXPECT_EQ(move_failure_text(MoveError{SkipReason::source_locked, "detail"}),
              skip_reason_text(SkipReason::source_locked));
    EXPECT_EQ(read_text_file(to_), "filed");
    EXPECT_EQ(log_bytes(), before);
    EXPECT_TRUE(core().config.pinned.empty());
}

TEST_F(UndoTest, AFailedRewritePutsTheFileBack) {
    // Nothing can be created or renamed in an immutable folder, even by root, so the logbook's
    // rewrite fails although the file itself can be moved.
    const testing::ImmutableFolder locked(temp_.data());
    if (!locked.active()) GTEST_SKIP() << "the file system cannot make a folder immutable";
    const std::string before = log_bytes();

    const Result<std::string> reply = undo_action(core(), "7-1");
    ASSERT_FALSE(reply.ok());
    // The reply carries the error of the rewrite, not one from moving the file back.
    EXPECT_EQ(reply.error().os_code, EPERM);
    EXPECT_EQ(read_text_file(to_), "filed");
    EXPECT_FALSE(exists(from_));
    EXPECT_EQ(log_bytes(), before);
    EXPECT_TRUE(core().config.pinned.empty());
}

TEST_F(UndoTest, AFailedSaveRepliesItsTextAfterTheUndo) {
    // A folder where the config file should be makes the save fail, while the move and the logbook
    // still work.
    std::filesystem::remove(core().config_path);
    std::filesystem::create_directory(core().config_path);

    const Result<std::string> reply = undo_action(core(), "7-1");
    ASSERT_FALSE(reply.ok());
    // An edit that changes nothing runs into the same failing save, which gives the expected text
    // without spelling out a system message here.
    const Status again = edit_config(core(), [](Config&) {});
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(reply.error_text(), again.error_text());
    // A failed save does not roll the undo back: the file stays restored, the entry stays undone
    // and the pin stays in memory.
    EXPECT_EQ(read_text_file(from_), "filed");
    EXPECT_TRUE(logged("7-1").undone);
    EXPECT_EQ(core().config.pinned, std::vector<std::string>{from_});
}

TEST_F(UndoTest, EntryLevelOperationsGiveThePaths) {
    // The entry-level functions work on a logbook the caller already holds, so one hold covers the
    // undo and the redo.
    Logbook::Hold logbook(core().logbook);
    const Result<std::string> back = undo_entry(logbook, "7-1");
    ASSERT_TRUE(back.ok());
    // The full path comes back here, where undo_action would reply with the shortened one.
    EXPECT_EQ(*back, from_);
    const Result<std::string> again = redo_entry(logbook, "7-1");
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, to_);
    EXPECT_TRUE(core().config.pinned.empty());  // pins belong to the commands
}

}  // namespace
}  // namespace tidyloom
