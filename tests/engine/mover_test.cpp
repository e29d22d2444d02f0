#include "engine/mover.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "engine/pass_fixture.hpp"
#include "engine/scan.hpp"
#include "engine/unicode.hpp"
#include "i18n/catalogue.hpp"
#include "platform/fs.hpp"
#include "platform/write_watch.hpp"
#include "support/as_nobody.hpp"
#include "support/fresh_process.hpp"
#include "support/immutable_folder.hpp"
#include "support/other_file_system.hpp"
#include "support/patience.hpp"
#include "support/small_mount.hpp"
#include "support/temp_home.hpp"
#include "support/test_core.hpp"

namespace tidyloom {
namespace {

namespace fs = std::filesystem;
using testing::read_text_file;
using testing::write_text_file;

std::set<std::string> entries_of(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

struct stat stat_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

// True once `done`, or once a program waits for the read lease on the file numbered
// `inode` to be let go: the kernel then lists the lease as breaking. False after kPatience.
bool in_or_waiting_for_the_lease(const std::atomic<bool>& done, ino_t inode) {
    const std::string file = ":" + std::to_string(inode) + " ";
    const auto breaking = [&] {
        std::ifstream locks("/proc/locks");
        for (std::string line; std::getline(locks, line);) {
            if (line.find("LEASE  BREAKING") != std::string::npos && line.find(file) != std::string::npos) {
                return true;
            }
        }
        return false;
    };
    const auto give_up = std::chrono::steady_clock::now() + testing::kPatience;
    while (!done && !breaking()) {
        if (std::chrono::steady_clock::now() >= give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void set_mtime(const std::string& path, std::int64_t seconds) {
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(MoverTest, FreeNames) {
    testing::TempHome home;
    const std::string folder = home.path("dest");
    for (const char* name : {"report.pdf", "report (1).pdf", "notes", "a.tar.gz", "report."}) {
        write_text_file(folder + "/" + name, "x");
    }
    fs::create_symlink(home.path("nowhere"), folder + "/ghost.txt");  // dangling, still taken

    struct Case {
        const char* name;
        const char* free;
    };
    const Case cases[] = {
        {"report.pdf", "report (2).pdf"}, {"new.pdf", "new.pdf"},
        {"notes", "notes (1)"},           {"a.tar.gz", "a.tar (1).gz"},
        {"ghost.txt", "ghost (1).txt"},   {"report.", "report (1)."},
    };
    for (const Case& c : cases) EXPECT_EQ(free_destination_name(folder, c.name), c.free) << c.name;

    const auto target = planned_target(folder, "report.pdf");
    ASSERT_TRUE(target.ok());
    EXPECT_EQ(*target, folder + "/report (2).pdf");
}

TEST(MoverTest, NoMoveWhenAll999NumberedNamesAreTaken) {
    testing::TempHome home;
    const std::string folder = home.path("dest");
    write_text_file(folder + "/report.pdf", "0");
    for (int n = 1; n <= 998; ++n)
        write_text_file(folder + "/report (" + std::to_string(n) + ").pdf", "n");
    EXPECT_EQ(free_destination_name(folder, "report.pdf"), "report (999).pdf");

    write_text_file(folder + "/report (999).pdf", "n");
    EXPECT_EQ(free_destination_name(folder, "report.pdf"), std::nullopt);
    const MoveError no_name{SkipReason::move_failed, std::string(kNoFreeNameDetail)};
    const auto planned = planned_target(folder, "report.pdf");
    ASSERT_FALSE(planned.ok());
    EXPECT_EQ(planned.error(), no_name);

    const std::string source = home.path("in/report.pdf");
    write_text_file(source, "mine");
    const auto moved = move_into_folder(source, folder, "report.pdf");
    ASSERT_FALSE(moved.ok());
    EXPECT_EQ(moved.error(), no_name);
    EXPECT_EQ(read_text_file(source), "mine");
    EXPECT_EQ(read_text_file(folder + "/report.pdf"), "0");
    EXPECT_EQ(entries_of(folder).size(), 1000u);
}

TEST(MoverTest, NamesThatAreNotPlainAreRefused) {
    testing::TempHome home;
    const std::string source = home.path("in/a.txt");
    write_text_file(source, "a");
    const MoveError not_plain{SkipReason::move_failed, std::string(kNotPlainNameDetail)};
    for (const char* name : {"", "..", "../escape.txt", "sub/a.txt"}) {
        const auto planned = planned_target(home.path("in"), name);
        ASSERT_FALSE(planned.ok()) << name;
        EXPECT_EQ(planned.error(), not_plain);
        const auto moved = move_into_folder(source, home.path("in"), name);
        ASSERT_FALSE(moved.ok()) << name;
        EXPECT_EQ(moved.error(), not_plain);
    }
    EXPECT_EQ(entries_of(home.path("in")), (std::set<std::string>{"a.txt"}));
    EXPECT_FALSE(fs::exists(home.root() + "/escape.txt"));
}

TEST(MoverTest, MovesIntoANewFolderAndStepsAroundTakenNames) {
    testing::TempHome home;
    const std::string folder = home.path("dest/deeper/still");
    for (const char* content : {"first", "second"}) {
        const std::string source = home.path("in/a.txt");
        write_text_file(source, content);
        const auto moved = move_into_folder(source, folder, "a.txt");
        ASSERT_TRUE(moved.ok()) << moved.error().detail;
        EXPECT_EQ(read_text_file(*moved), content);
        EXPECT_FALSE(fs::exists(source));
    }
    EXPECT_EQ(read_text_file(folder + "/a.txt"), "first");
    EXPECT_EQ(read_text_file(folder + "/a (1).txt"), "second");
}

// A folder the caller saw earlier, gone by the time of the move: it is made again and the
// move goes through; a source that has gone as well fails and leaves nothing behind.
TEST(MoverTest, AFolderSeenEarlierThatHasGoneIsMadeAgain) {
    testing::TempHome home;
    const std::string folder = home.path("dest/deeper");
    const MoveOptions seen{.folder_seen = true};
    const std::string source = home.path("in/a.txt");
    write_text_file(source, "a");

    const auto moved = move_into_folder(source, folder, "a.txt", seen);
    ASSERT_TRUE(moved.ok()) << moved.error().detail;
    EXPECT_EQ(*moved, folder + "/a.txt");
    EXPECT_EQ(read_text_file(*moved), "a");
    EXPECT_FALSE(fs::exists(source));

    const auto gone = move_into_folder(home.path("in/gone.txt"), home.path("elsewhere"), "gone.txt", seen);
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error(), (MoveError{SkipReason::move_failed, platform::os_error_text(ENOENT)}));
    EXPECT_EQ(entries_of(home.path("elsewhere")), std::set<std::string>{});
}

TEST(MoverTest, AnExactTargetThatIsTakenIsNeverReplaced) {
    testing::TempHome home;
    const std::string source = home.path("in/a.txt");
    const std::string target = home.path("out/a.txt");
    write_text_file(source, "source");
    write_text_file(target, "already there");
    const Result<void, MoveError> moved = move_file(source, target);
    ASSERT_FALSE(moved.ok());
    EXPECT_EQ(moved.error(), (MoveError{SkipReason::move_failed, platform::os_error_text(EEXIST)}));
    EXPECT_EQ(read_text_file(source), "source");
    EXPECT_EQ(read_text_file(target), "already there");
}

TEST(MoverTest, DestinationFolderThatCannotBeMade) {
    testing::TempHome home;
    const std::string source = home.path("in/a.txt");
    write_text_file(source, "a");
    write_text_file(home.path("plain-file"), "f");

    const auto moved = move_into_folder(source, home.path("plain-file/sub"), "a.txt");
    ASSERT_FALSE(moved.ok());
    EXPECT_EQ(moved.error(),
              (MoveError{SkipReason::destination_unwritable, platform::os_error_text(ENOTDIR)}));
    EXPECT_EQ(read_text_file(source), "a");

    const Result<void, MoveError> long_name =
        ensure_destination_folder(home.path(std::string(300, 'n')));
    ASSERT_FALSE(long_name.ok());
    EXPECT_EQ(long_name.error().reason, SkipReason::path_too_long);
    EXPECT_EQ(long_name.error().detail, platform::os_error_text(ENAMETOOLONG));
}

TEST(MoverTest, PathLengthRule) {
    struct Case {
        std::string path;
        bool too_long;
    };
    const Case cases[] = {
        {"/d/" + std::string(255, 'a'), false},
        {"/d/" + std::string(256, 'a'), true},
        {std::string(4095, '/'), false},
        {std::string(4096, '/'), true},
        {"/d/" + std::string(200, 'a') + "/" + std::string(256, 'b') + "/c", true},
    };
    for (const Case& c : cases) EXPECT_EQ(path_too_long(c.path), c.too_long) << c.path.size();

    // A target past 4095 bytes leaves the file where it is; its folder has been made.
    testing::TempHome home;
    std::string folder = home.root();
    while (folder.size() < 4000) folder += "/" + std::string(200, 'f');
    const std::string source = home.path("a.txt");
    write_text_file(source, "a");
    const std::string name(100, 'n');
    const auto moved = move_into_folder(source, folder, name);
    ASSERT_FALSE(moved.ok());
    EXPECT_EQ(moved.error(), (MoveError{SkipReason::path_too_long, folder + "/" + name}));
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(read_text_file(source), "a");
}

TEST(MoverTest, OnlineOnlyFiles) {
    testing::TempHome home;
    const std::string placeholder = home.path("placeholder.pdf");
    const std::string local = home.path("local.pdf");
    const std::string empty = home.path("empty.pdf");
    write_text_file(local, "content");
    write_text_file(empty, "");
    write_text_file(placeholder, "");
    fs::resize_file(placeholder, 1 << 20);  // a size, no blocks: what a cloud stub looks like

    const auto online_only = [](const std::string& path) {
        const auto info = platform::file_info(path, false);
        EXPECT_TRUE(info.ok()) << path;
        return info.ok() && is_online_only(*info);
    };
    EXPECT_TRUE(online_only(placeholder));
    EXPECT_FALSE(online_only(local));
    EXPECT_FALSE(online_only(empty));
    EXPECT_FALSE(online_only(home.path("")));  // a folder
}

TEST(MoverTest, ErrorKinds) {
    struct Case {
        int code;
        SkipReason reason;
    };
    const Case cases[] = {
        {EACCES, SkipReason::move_failed},         {EPERM, SkipReason::move_failed},
        {EBUSY, SkipReason::source_locked},        {ETXTBSY, SkipReason::source_locked},
        {EAGAIN, SkipReason::source_locked},
        {ENAMETOOLONG, SkipReason::path_too_long}, {ENOENT, SkipReason::move_failed},
        {EXDEV, SkipReason::move_failed},          {0, SkipReason::move_failed},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(classify_move_error(Error{"e", c.code}), c.reason) << c.code;
    }
}

class CrossDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        other_ = shm_.usable_beside(home_.root());
        if (other_.empty()) GTEST_SKIP() << "no second file system at /dev/shm";
        source_ = home_.path("in/a.txt");
        write_text_file(source_, "the content");
        set_mtime(source_, 1'000'000'000);
    }

    testing::TempHome home_;
    testing::OtherFileSystem shm_;
    std::string other_;
    std::string source_;
};

// The copy is private while its data goes in, under a part name of this move's own, then
// gets the source's mode, times and extended attributes; no part file of its own is left,
// and a part file it did not make (another program's, or an earlier version's) stays.
TEST_F(CrossDeviceTest, CopiesKeepingWhatMvKeepsAndLeaveNoPartFile) {
    const std::string folder = other_ + "/sorted";
    const std::set<std::string> not_ours = {".a.txt.tidyloom-part", ".a.txt.X7fQ2pLm.tidyloom-part"};
    for (const std::string& name : not_ours) write_text_file(folder + "/" + name, "not ours");
    ASSERT_EQ(::chmod(source_.c_str(), 0644), 0);
    const std::string origin = "https://example.org/a.txt";
    ASSERT_EQ(::setxattr(source_.c_str(), "user.xdg.origin.url", origin.data(), origin.size(), 0), 0);

    std::set<std::string> parts;
    unsigned part_mode = 0;
    const platform::Checkpoint look = [&](std::string_view point) {
        if (point != "mover.copying") return;
        for (const std::string& name : entries_of(folder)) {
            if (!not_ours.contains(name)) {
                parts.insert(name);
                part_mode = stat_of(folder + "/" + name).st_mode & 0777;
            }
        }
    };
    const auto moved = move_into_folder(source_, folder, "a.txt", {.checkpoint = &look});
    ASSERT_TRUE(moved.ok()) << moved.error().detail;
    ASSERT_EQ(parts.size(), 1u);
    const std::string part = *parts.begin();
    EXPECT_TRUE(part.starts_with(".a.txt.") && part.ends_with(".tidyloom-part")) << part;
    EXPECT_EQ(part_mode, 0600u);
    EXPECT_EQ(*moved, folder + "/a.txt");
    EXPECT_EQ(read_text_file(*moved), "the content");
    EXPECT_EQ(stat_of(*moved).st_mtim.tv_sec, 1'000'000'000);
    EXPECT_EQ(stat_of(*moved).st_mode & 07777, 0644u);
    char value[128] = {};
    EXPECT_EQ(::getxattr(moved->c_str(), "user.xdg.origin.url", value, sizeof value),
              static_cast<ssize_t>(origin.size()));
    EXPECT_EQ(std::string(value), origin);
    EXPECT_FALSE(fs::exists(source_));
    std::set<std::string> left = not_ours;
    left.insert("a.txt");
    EXPECT_EQ(entries_of(folder), left);
    for (const std::string& name : not_ours) EXPECT_EQ(read_text_file(folder + "/" + name), "not ours");
}

TEST_F(CrossDeviceTest, AFolderSeenEarlierThatHasGoneIsMadeAgain) {
    const std::string folder = other_ + "/sorted/deeper";
    const auto moved = move_into_folder(source_, folder, "a.txt", MoveOptions{.folder_seen = true});
    ASSERT_TRUE(moved.ok()) << moved.error().detail;
    EXPECT_EQ(read_text_file(folder + "/a.txt"), "the content");
    EXPECT_FALSE(fs::exists(source_));
    EXPECT_EQ(entries_of(folder), (std::set<std::string>{"a.txt"}));
}

TEST_F(CrossDeviceTest, TheLastStepNeverReplacesAFile) {
    const std::string target = other_ + "/a.txt";
    write_text_file(target, "someone else's");
    const Result<void, MoveError> moved = move_file(source_, target);
    ASSERT_FALSE(moved.ok());
    EXPECT_EQ(moved.error(), (MoveError{SkipReason::move_failed, platform::os_error_text(EEXIST)}));
    EXPECT_EQ(read_text_file(target), "someone else's");
    EXPECT_EQ(read_text_file(source_), "the content");
    EXPECT_EQ(entries_of(other_), (std::set<std::string>{"a.txt"}));

    // A copy that fails (a folder cannot be copied as a file) leaves no part file either.
    fs::create_directories(home_.path("in/folder"));
    EXPECT_FALSE(move_file(home_.path("in/folder"), other_ + "/folder").ok());
    EXPECT_EQ(entries_of(other_), (std::set<std::string>{"a.txt"}));

    // A file that takes the name while the copy is made is not replaced either.
    const std::string free_target = other_ + "/b.txt";
    const platform::Checkpoint take_name = [&](std::string_view point) {
        if (point == "mover.copied") write_text_file(free_target, "came meanwhile");
    };
    const Result<void, MoveError> late = move_file(source_, free_target, {.checkpoint = &take_name});
    ASSERT_FALSE(late.ok());
    EXPECT_EQ(late.error(), (MoveError{SkipReason::move_failed, platform::os_error_text(EEXIST)}));
    EXPECT_EQ(read_text_file(free_target), "came meanwhile");
    EXPECT_EQ(read_text_file(source_), "the content");
    EXPECT_EQ(entries_of(other_), (std::set<std::string>{"a.txt", "b.txt"}));
}

// Onto a taken name, the next free name is chosen before the copy, so the file is copied
// once; a file that takes the chosen name during the copy is stepped around without
// copying again.
TEST_F(CrossDeviceTest, OntoATakenNameTheFileIsCopiedOnce) {
    const std::string folder = other_ + "/sorted";
    struct Case {
        bool taken_meanwhile;
        const char* target;
    };
    for (const Case& c : {Case{false, "a (1).txt"}, Case{true, "a (2).txt"}}) {
        SCOPED_TRACE(c.target);
        fs::remove_all(folder);
        write_text_file(folder + "/a.txt", "taken before");
        write_text_file(source_, "the content");
        int copies = 0;
        const platform::Checkpoint count = [&](std::string_view point) {
            if (point != "mover.copied") return;
            ++copies;
            if (c.taken_meanwhile) write_text_file(folder + "/a (1).txt", "taken meanwhile");
        };
        const auto moved = move_into_folder(source_, folder, "a.txt", {.checkpoint = &count});
        ASSERT_TRUE(moved.ok()) << moved.error().detail;
        EXPECT_EQ(*moved, folder + "/" + c.target);
        EXPECT_EQ(copies, 1);
        EXPECT_EQ(read_text_file(*moved), "the content");
        EXPECT_EQ(read_text_file(folder + "/a.txt"), "taken before");
        EXPECT_EQ(entries_of(folder).size(), c.taken_meanwhile ? 3u : 2u);
        EXPECT_FALSE(fs::exists(source_));
    }
}

TEST_F(CrossDeviceTest, ASourceThatCannotBeRemovedStaysAndItsCopyGoes) {
    const testing::ImmutableFolder locked(home_.path("in"));
    if (!locked.active()) GTEST_SKIP() << "the file system cannot make a folder immutable";
    const std::string folder = other_ + "/sorted";

    const auto moved = move_into_folder(source_, folder, "a.txt");
    ASSERT_FALSE(moved.ok());
    EXPECT_EQ(moved.error(),
              (MoveError{SkipReason::move_failed, platform::os_error_text(EPERM)}));
    EXPECT_EQ(read_text_file(source_), "the content");
    EXPECT_TRUE(entries_of(folder).empty());
}

// A download still being written: another program has the file open for writing, so the
// read lease is refused and the file is left alone, whole and in place, with no copy.
TEST_F(CrossDeviceTest, AFileOpenForWritingElsewhereIsLeftAlone) {
    const std::string folder = other_ + "/sorted";
    const int writer = ::open(source_.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(writer, 0);
    const auto moved = move_into_folder(source_, folder, "a.txt");
    ASSERT_EQ(::write(writer, " and more", 9), 9);  // the writer goes on afterwards
    ::close(writer);

    ASSERT_FALSE(moved.ok());
    EXPECT_EQ(moved.error().reason, SkipReason::source_locked);
    EXPECT_EQ(read_text_file(source_), "the content and more");
    EXPECT_TRUE(entries_of(folder).empty());
}

// The source touched while it is copied: the lease broken by a program opening it for
// writing, or its times changed; the copy is thrown away and the source stays. The order
// of the steps puts the copy's name on disk before the source goes.
TEST_F(CrossDeviceTest, ACopyWhoseSourceChangedIsThrownAway) {
    const std::string folder = other_ + "/sorted";
    auto break_lease = [this] {
        // O_NONBLOCK: the open fails at once but still breaks the lease.
        const int fd = ::open(source_.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    };
    auto touch = [this] { set_mtime(source_, 1'000'000'001); };
    struct Case {
        const char* at;
        std::function<void()> meddle;
    };
    const Case cases[] = {{"mover.copied", break_lease},
                          {"mover.copied", touch},
                          {"mover.placed", break_lease}};
    for (const Case& c : cases) {
        const platform::Checkpoint checkpoint = [&](std::string_view point) {
            if (point == c.at) c.meddle();
        };
        const auto moved = move_into_folder(source_, folder, "a.txt", {.checkpoint = &checkpoint});
        ASSERT_FALSE(moved.ok()) << c.at;
        EXPECT_EQ(moved.error().reason, SkipReason::source_locked) << c.at;
        EXPECT_EQ(read_text_file(source_), "the content") << c.at;
        EXPECT_TRUE(entries_of(folder).empty()) << c.at;
        set_mtime(source_, 1'000'000'000);
    }

    std::vector<std::string> steps;
    const platform::Checkpoint note = [&](std::string_view point) { steps.emplace_back(point); };
    ASSERT_TRUE(move_into_folder(source_, folder, "a.txt", {.checkpoint = &note}).ok());
    EXPECT_EQ(steps, (std::vector<std::string>{"mover.copying", "mover.copied", "mover.placed",
                                               "mover.flushed", "mover.aside", "mover.removed"}));
}

// A program that opens the file for writing while it is copied to another drive waits
// for the read lease to be let go. The copy, held after its first chunk until the program
// waits, stops at that chunk and lets go: no other chunk is copied, the program gets in,
// the copy is thrown away and the file stays, whole, for the next pass.
TEST_F(CrossDeviceTest, AWriterDuringTheCopyGetsInAtOnceAndTheCopyIsDropped) {
    const std::string folder = other_ + "/sorted";
    const std::string content(4 << 20, 'x');
    write_text_file(source_, content);
    const ino_t inode = stat_of(source_).st_ino;

    std::thread writer;
    std::atomic<bool> writer_in{false};
    int chunks_after_the_writer_came = -1;
    const platform::Checkpoint held_copy = [&](std::string_view point) {
        if (point != "mover.copying") return;
        if (++chunks_after_the_writer_came > 0) return;
        writer = std::thread([&] {
            const int fd = ::open(source_.c_str(), O_WRONLY | O_APPEND);  // waits for us
            writer_in = true;
            if (fd < 0) return;
            EXPECT_EQ(::write(fd, " and more", 9), 9);
            ::close(fd);
        });
        EXPECT_TRUE(in_or_waiting_for_the_lease(writer_in, inode)) << "the writer never came";
    };
    const auto moved = move_into_folder(source_, folder, "a.txt", {.checkpoint = &held_copy});
    ASSERT_TRUE(writer.joinable());
    writer.join();

    EXPECT_EQ(chunks_after_the_writer_came, 0) << "the copy went on after the writer came";
    ASSERT_FALSE(moved.ok());
    EXPECT_EQ(moved.error().reason, SkipReason::source_locked);
    EXPECT_TRUE(entries_of(folder).empty());
    EXPECT_EQ(read_text_file(source_), content + " and more");
}

// A watched file swapped for a link (or for another file) after the listing saw it: the
// link's target is never copied out, and another file is not taken for the one listed.
TEST_F(CrossDeviceTest, ALinkOrAnotherFileSwappedInIsNotCopied) {
    const std::string folder = other_ + "/shared";
    const auto seen = platform::file_info(source_, false);
    ASSERT_TRUE(seen.ok());
    const std::string secret = home_.path("private/diary.txt");
    write_text_file(secret, "private");

    fs::rename(source_, home_.path("kept.txt"));  // kept, so its inode is not reused
    fs::create_symlink(secret, source_);
    auto moved = move_into_folder(source_, folder, "a.txt", {.seen = &*seen});
    ASSERT_FALSE(moved.ok());
    EXPECT_EQ(moved.error().reason, SkipReason::move_failed);
    EXPECT_TRUE(fs::is_symlink(source_));

    fs::remove(source_);
    write_text_file(source_, "another file");
    moved = move_into_folder(source_, folder, "a.txt", {.seen = &*seen});
    ASSERT_FALSE(moved.ok());
    EXPECT_EQ(read_text_file(source_), "another file");
    EXPECT_TRUE(entries_of(folder).empty());
    EXPECT_EQ(read_text_file(secret), "private");
}

// Permission denied is the system's own text under move_failed, or destination_unwritable
// when the destination folder refuses us; never "open in another program".
TEST(MoverTest, PermissionDeniedIsNotALockedFile) {
    if (testing::ran_in_fresh_process()) return;
    testing::TempHome home;
    ASSERT_EQ(::chmod(home.root().c_str(), 0755), 0);
    const std::string mine = home.path("mine");        // nobody's own folder
    const std::string theirs = home.path("theirs");    // root's, read-only for nobody
    write_text_file(mine + "/a.txt", "a");
    write_text_file(theirs + "/b.txt", "b");
    ASSERT_EQ(::chown(mine.c_str(), testing::kNobody, testing::kNobody), 0);
    ASSERT_EQ(::chown((mine + "/a.txt").c_str(), testing::kNobody, testing::kNobody), 0);

    struct Case {
        std::string from;
        std::string to;
        SkipReason reason;
    };
    const Case cases[] = {
        {theirs + "/b.txt", mine + "/b.txt", SkipReason::move_failed},
        {mine + "/a.txt", theirs + "/a.txt", SkipReason::destination_unwritable},
    };
    for (const Case& c : cases) {
        const int code = testing::run_as_nobody([&] {
            const Result<void, MoveError> moved = move_file(c.from, c.to);
            if (moved.ok()) return 1;
            if (moved.error().detail != platform::os_error_text(EACCES)) return 2;
            return 10 + static_cast<int>(moved.error().reason);
        });
        EXPECT_EQ(code, 10 + static_cast<int>(c.reason)) << c.from;
        EXPECT_TRUE(fs::exists(c.from));
    }
}

// The names in a folder with their contents.
std::map<std::string, std::string> contents_of(const std::string& folder) {
    std::map<std::string, std::string> contents;
    for (const auto& entry : fs::directory_iterator(folder)) {
        contents[entry.path().filename()] = read_text_file(entry.path());
    }
    return contents;
}

// The original is removed only as the file copied. Held just before its removal, a newer
// version saved under its name (written aside, renamed over it) survives and the move is
// not reported; so does what a program writes after opening the original for writing. In
// the last window the name is free (the original lies aside under a private name): both
// files are kept, the original under the next free name beside it.
TEST_F(CrossDeviceTest, TheFileRemovedIsTheFileCopied) {
    const std::string folder = other_ + "/sorted";
    const std::string in = home_.path("in");
    auto save_newer_version = [&] {
        write_text_file(in + "/.a.txt.new", "newer version");
        fs::rename(in + "/.a.txt.new", source_);
    };
    std::thread writer;
    std::atomic<bool> writer_in{false};
    ino_t original = 0;
    auto open_for_writing = [&] {
        writer_in = false;
        writer = std::thread([&] {
            // Waits while the lease is held; a file system without leases lets it in at once.
            const int fd = ::open(source_.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
            writer_in = true;
            if (fd < 0) return;
            EXPECT_EQ(::write(fd, " and more", 9), 9);
            ::close(fd);
        });
        EXPECT_TRUE(in_or_waiting_for_the_lease(writer_in, original)) << "the writer never came";
    };
    using Contents = std::map<std::string, std::string>;
    struct Case {
        const char* at;
        std::function<void()> meddle;
        Contents left;
    };
    const Case cases[] = {
        {"mover.flushed", save_newer_version, {{"a.txt", "newer version"}}},
        {"mover.flushed", open_for_writing, {{"a.txt", "the content and more"}}},
        {"mover.aside", save_newer_version,
         {{"a.txt", "newer version"}, {"a (1).txt", "the content"}}},
        {"mover.aside", open_for_writing, {{"a.txt", " and more"}, {"a (1).txt", "the content"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        fs::remove_all(in);
        write_text_file(source_, "the content");
        original = stat_of(source_).st_ino;
        const platform::Checkpoint hold = [&](std::string_view point) {
            if (point == c.at) c.meddle();
        };
        const auto moved = move_into_folder(source_, folder, "a.txt", {.checkpoint = &hold});
        if (writer.joinable()) writer.join();
        EXPECT_FALSE(moved.ok());
        if (!moved.ok()) {
            EXPECT_EQ(moved.error().reason, SkipReason::source_locked);
        }
        EXPECT_EQ(contents_of(in), c.left);
        EXPECT_TRUE(entries_of(folder).empty());
    }
}

// Where the file system grants no lease, a file the watcher saw written and not closed is
// not copied out from under its writer, however long the writer pauses; once it is closed
// the file moves whole. Changes during the copy are seen without a lease as well.
TEST_F(CrossDeviceTest, WithoutLeasesAFileStillOpenForWritingStays) {
    const std::string folder = other_ + "/sorted";
    platform::WriteWatch writes_seen;
    ASSERT_TRUE(writes_seen.watch(home_.path("in")).ok());
    const MoveOptions without_leases{.writes_seen = &writes_seen,
                                     .lease_call = platform::HeldSource::LeaseCall::as_without_leases};

    const int writer = ::open(source_.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, ", half", 6), 6);
    auto moved = move_into_folder(source_, folder, "a.txt", without_leases);
    ASSERT_FALSE(moved.ok());
    EXPECT_EQ(moved.error().reason, SkipReason::source_locked);
    EXPECT_TRUE(entries_of(folder).empty());

    ASSERT_EQ(::write(writer, " and the rest", 13), 13);
    ::close(writer);
    moved = move_into_folder(source_, folder, "a.txt", without_leases);
    ASSERT_TRUE(moved.ok()) << moved.error().detail;
    EXPECT_EQ(read_text_file(*moved), "the content, half and the rest");
    EXPECT_FALSE(fs::exists(source_));

    // Size, times and identity are compared from the start of the copy to the removal.
    auto grow = [this] {  // the source, under whichever name it has
        for (const auto& entry : fs::directory_iterator(home_.path("in"))) {
            const int fd = ::open(entry.path().c_str(), O_WRONLY | O_APPEND);
            ASSERT_EQ(::write(fd, "!", 1), 1);
            ::close(fd);
        }
    };
    auto touch = [this] { set_mtime(source_, 1'000'000'001); };
    auto replace = [this] {
        write_text_file(home_.path("in/new"), "the content");
        fs::rename(home_.path("in/new"), source_);
    };
    struct Case {
        const char* at;
        std::function<void()> meddle;
    };
    const Case cases[] = {{"mover.copying", grow},  {"mover.copied", touch},
                          {"mover.flushed", touch}, {"mover.flushed", replace},
                          {"mover.aside", grow}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        fs::remove_all(folder);
        write_text_file(source_, "the content");
        set_mtime(source_, 1'000'000'000);
        const platform::Checkpoint checkpoint = [&](std::string_view point) {
            if (point == c.at) c.meddle();
        };
        MoveOptions options = without_leases;
        options.checkpoint = &checkpoint;
        moved = move_into_folder(source_, folder, "a.txt", options);
        ASSERT_FALSE(moved.ok());
        EXPECT_EQ(moved.error().reason, SkipReason::source_locked);
        EXPECT_TRUE(fs::exists(source_));
        EXPECT_TRUE(entries_of(folder).empty());
    }
}

// Names up to the 255 bytes a name may hold move to another drive; the part file's name is
// cut to fit (at a character boundary, with a hash that keeps it the name's own).
TEST_F(CrossDeviceTest, LongNamesMoveAndTheirPartFileFits) {
    std::string japanese;
    for (int i = 0; i < 80; ++i) japanese += "\u66f8";  // 3 bytes each
    const std::string names[] = {japanese + ".pdf", std::string(251, 'a') + ".txt",
                                 japanese + std::string(11, 'b') + ".pdf"};
    const std::string folder = other_ + "/sorted";
    for (const std::string& name : names) {
        SCOPED_TRACE(name.size());
        ASSERT_LE(name.size(), 255u);
        const std::string source = home_.path("in/" + name);
        write_text_file(source, "long " + name);
        std::set<std::string> while_copying;
        const platform::Checkpoint look = [&](std::string_view point) {
            if (point == "mover.copying") while_copying = entries_of(folder);
        };
        const auto moved = move_into_folder(source, folder, name, {.checkpoint = &look});
        ASSERT_TRUE(moved.ok()) << moved.error().detail;
        EXPECT_EQ(read_text_file(*moved), "long " + name);
        ASSERT_EQ(while_copying.size(), 1u);
        const std::string part = *while_copying.begin();
        constexpr std::string_view kSuffix = ".tidyloom-part";
        ASSERT_GT(part.size(), kSuffix.size() + 9);
        const std::string tag = part.substr(part.size() - kSuffix.size() - 8, 8);
        EXPECT_EQ(part, part_file_name(name, tag));
        EXPECT_LE(part.size(), 255u);
        EXPECT_TRUE(is_valid_utf8(part));
        EXPECT_EQ(part.front(), '.');
        EXPECT_TRUE(part.ends_with(".tidyloom-part"));
        fs::remove(*moved);
    }
    EXPECT_EQ(part_file_name("a.txt", "Tq3ZxP0w"), ".a.txt.Tq3ZxP0w.tidyloom-part");
    EXPECT_NE(part_file_name(std::string(250, 'a') + "1.txt", "Tq3ZxP0w"),
              part_file_name(std::string(250, 'a') + "2.txt", "Tq3ZxP0w"));
}

// A sparse file (a disk image with a little data) moves as its data, into a drive far
// smaller than its size; a file whose data cannot fit is refused before anything is
// written, with the reason, and stays.
TEST(CrossDeviceSpaceTest, HolesStayHolesAndAFileThatCannotFitIsRefused) {
    testing::TempHome home;
    const testing::SmallMount small("tmpfs", "size=48m");
    if (!small.mounted()) GTEST_SKIP() << small.why_not();
    const std::string image = home.path("in/disk.img");
    write_text_file(image, "");
    {
        const int fd = ::open(image.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'd');
        ASSERT_EQ(::pwrite(fd, block.data(), block.size(), 0), 4096);
        ASSERT_EQ(::pwrite(fd, block.data(), block.size(), off_t{512} << 20), 4096);
        ASSERT_EQ(::ftruncate(fd, off_t{1} << 30), 0);
        ::close(fd);
    }
    const auto moved = move_into_folder(image, small.root(), "disk.img");
    ASSERT_TRUE(moved.ok()) << moved.error().detail;
    const struct stat st = stat_of(*moved);
    EXPECT_EQ(st.st_size, off_t{1} << 30);
    EXPECT_LE(st.st_blocks * 512, 64 * 1024);
    const int fd = ::open(moved->c_str(), O_RDONLY);
    char at_start = 0, in_hole = 1, in_middle = 0;
    EXPECT_EQ(::pread(fd, &at_start, 1, 0), 1);
    EXPECT_EQ(::pread(fd, &in_hole, 1, 100 << 20), 1);
    EXPECT_EQ(::pread(fd, &in_middle, 1, off_t{512} << 20), 1);
    ::close(fd);
    EXPECT_EQ(at_start, 'd');
    EXPECT_EQ(in_hole, 0);
    EXPECT_EQ(in_middle, 'd');
    EXPECT_FALSE(fs::exists(image));
    fs::remove(*moved);

    const std::string dense = home.path("in/video.mkv");
    write_text_file(dense, std::string(64 << 20, 'v'));
    bool copied_any = false;
    const platform::Checkpoint look = [&](std::string_view point) {
        if (point == "mover.copying") copied_any = true;
    };
    const auto refused = move_into_folder(dense, small.root(), "video.mkv", {.checkpoint = &look});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().reason, SkipReason::copy_failed);
    EXPECT_TRUE(refused.error().detail.starts_with(platform::os_error_text(ENOSPC)))
        << refused.error().detail;
    EXPECT_FALSE(copied_any);
    EXPECT_TRUE(entries_of(small.root()).empty());
    EXPECT_EQ(fs::file_size(dense), std::uintmax_t{64} << 20);
}

// Another user's file in a watched folder whose writer pauses longer than the settle time:
// a program that is not the file's owner cannot hold its lease, so nothing can tell that
// the writer is still there. The pass leaves it, saying why; the writer loses nothing.
TEST(OtherUsersFileTest, IsLeftWhereItIsWithTheReason) {
    if (testing::ran_in_fresh_process()) return;
    testing::TempHome home;
    const testing::OtherFileSystem shm;
    const std::string other = shm.usable_beside(home.root());
    if (other.empty()) GTEST_SKIP() << "no second file system at /dev/shm";
    const std::string saved_language = language_choice();
    // An hour on: the file has settled although its writer only pauses.
    const auto clock = std::make_shared<platform::FixedClock>(platform::system_clock().now() +
                                                              std::chrono::hours(1));
    const CorePtr core = testing::make_test_core(home.data(), clock, [&](Config& c) {
        c.settings.settle_seconds = 1;
        c.rules = {testing::make_rule("r", {"{downloads}"}, MoveTo{other + "/Sorted"})};
    });
    set_language_choice("en");
    const std::string downloads = core->known.downloads;
    fs::create_directories(downloads);
    ASSERT_EQ(::chmod(home.root().c_str(), 0755), 0);
    for (const std::string& folder : {downloads, other}) {
        ASSERT_EQ(::chown(folder.c_str(), testing::kNobody, testing::kNobody), 0);
    }

    // Root's file; the pass runs as the user "nobody", whose Downloads it lies in.
    const std::string file = downloads + "/backup.bin";
    const int writer = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(writer, 0);
    const std::string mib(1 << 20, 'x');
    ASSERT_EQ(::write(writer, mib.data(), mib.size()), static_cast<ssize_t>(mib.size()));

    const std::string sentence = translate("en", "skip.other_users_file");
    const int code = testing::run_as_nobody([&] {
        RunReport report;
        {
            const platform::MutexLock pass(core->engine.pass_mutex);
            const platform::MutexLock config(core->config_mutex);
            const ScanContext context = make_scan_context(*core, false);
            report = run_rule_scan(core->config.rules.front(), context);
        }
        if (!report.entries.empty()) return 1;
        if (report.skipped.size() != 1) return 2;
        const SkipRecord& record = report.skipped.front();
        if (record.what != "backup.bin" || record.reason != SkipReason::move_failed) return 3;
        if (record.sentence != sentence || record.detail != kOtherUsersFileDetail) return 4;
        return 0;
    });
    ASSERT_EQ(::write(writer, mib.data(), mib.size()), static_cast<ssize_t>(mib.size()));
    ::close(writer);
    set_language_choice(saved_language);

    EXPECT_EQ(code, 0);
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(fs::file_size(file), std::uintmax_t{2} << 20);
    EXPECT_FALSE(fs::exists(other + "/Sorted/backup.bin"));
}

}  // namespace
}  // namespace tidyloom
