// Folder listings and file metadata.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "platform/fs.hpp"
#include "support/loop_ext4.hpp"
#include "support/temp_home.hpp"

namespace tidyloom::platform {
namespace {

using testing::TempHome;
using testing::write_text_file;

// A listing that fails is recorded as a test failure with its error text, and the map comes back
// empty. A later at() then throws, which fails the test too. Names are unique within a folder, so
// the map loses no entry.
std::map<std::string, FileInfo> listing_by_name(const std::string& folder) {
    auto listed = list_folder(folder);
    EXPECT_TRUE(listed.ok()) << (listed.ok() ? "" : listed.error_text());
    std::map<std::string, FileInfo> by_name;
    if (listed.ok()) {
        for (const DirEntry& entry : *listed) by_name[entry.name] = entry.info;
    }
    return by_name;
}

TEST(ListFolder, TellsEveryKindWithoutOpeningEntries) {
    TempHome home;
    const std::string folder = home.path("watched");
    write_text_file(folder + "/a.txt", "hello");
    ASSERT_TRUE(create_folders(folder + "/sub/inner").ok());
    // The target is relative to the folder that holds the link, so this one leads to a.txt and the
    // next one leads nowhere. Both must be listed as links, which shows that the listing does not
    // follow them.
    ASSERT_EQ(::symlink("a.txt", (folder + "/link").c_str()), 0);
    ASSERT_EQ(::symlink("gone", (folder + "/dangling").c_str()), 0);
    // Opening a FIFO for reading would block until a writer came.
    ASSERT_EQ(::mkfifo((folder + "/pipe").c_str(), 0600), 0);
    // Online-only stand-in: a size but no blocks on disk.
    write_text_file(folder + "/sparse.bin", "");
    // Grows the empty file to 1,048,576 bytes without writing data, which leaves a hole. Size and
    // blocks must therefore be reported separately: the size is 1 MiB, the blocks are 0.
    ASSERT_EQ(::truncate((folder + "/sparse.bin").c_str(), 1 << 20), 0);

    const auto entries = listing_by_name(folder);
    ASSERT_EQ(entries.size(), 6u);  // no ".", "..", nor anything inside "sub"
    EXPECT_EQ(entries.at("a.txt").kind, EntryKind::regular);
    EXPECT_EQ(entries.at("a.txt").size, 5u);
    EXPECT_GT(entries.at("a.txt").blocks, 0u);
    EXPECT_EQ(entries.at("sub").kind, EntryKind::folder);
    EXPECT_EQ(entries.at("link").kind, EntryKind::link);
    EXPECT_EQ(entries.at("dangling").kind, EntryKind::link);
    EXPECT_EQ(entries.at("pipe").kind, EntryKind::other);
    EXPECT_EQ(entries.at("sparse.bin").kind, EntryKind::regular);
    EXPECT_EQ(entries.at("sparse.bin").size, 1u << 20);
    EXPECT_EQ(entries.at("sparse.bin").blocks, 0u);

    struct stat st;
    // The inode and device numbers together identify a file, so the listing has to report the same
    // pair as the system does.
    ASSERT_EQ(::lstat((folder + "/a.txt").c_str(), &st), 0);
    EXPECT_EQ(entries.at("a.txt").inode, st.st_ino);
    EXPECT_EQ(entries.at("a.txt").device, st.st_dev);
}

TEST(ListFolder, ReportsAFolderItCannotOpen) {
    TempHome home;
    write_text_file(home.path("file.txt"), "x");
    struct Case {
        const char* path;
        int code;
    };
    // A missing folder must be an error, not an empty listing, and a plain file in its place gets
    // a code of its own.
    for (const Case& c : {Case{"missing", ENOENT}, Case{"file.txt", ENOTDIR}}) {
        SCOPED_TRACE(c.path);
        auto listed = list_folder(home.path(c.path));
        ASSERT_FALSE(listed.ok());
        EXPECT_EQ(listed.error().os_code, c.code);
    }
}

TEST(FileMetadata, LastWriteTimeKeepsNanosecondsAndLeavesAccessTime) {
    TempHome home;
    const std::string path = home.path("a.txt");
    write_text_file(path, "x");
    // The first entry is the access time, the second the write time. Putting both at 1000 seconds
    // gives the access time a known value that must survive the change of write time below.
    const timespec access[2] = {{1000, 0}, {1000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), access, 0), 0);

    // 2001-09-09, with nanoseconds.
    const TimePoint when = from_unix_seconds(1'000'000'000) + std::chrono::nanoseconds(123'456'789);
    ASSERT_TRUE(set_last_write_time(path, when).ok());

    // The listing and file_info each report the time, and both must give it back to the
    // nanosecond.
    EXPECT_EQ(listing_by_name(home.root()).at("a.txt").last_write, when);
    auto info = file_info(path, false);
    ASSERT_TRUE(info.ok());
    EXPECT_EQ(info->last_write, when);
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_atim.tv_sec, 1000);

    // Before 1970 the seconds count down and the nanoseconds still count up.
    const TimePoint early = from_unix_seconds(-2) + std::chrono::milliseconds(250);
    ASSERT_TRUE(set_last_write_time(path, early).ok());
    EXPECT_EQ(file_info(path, true)->last_write, early);

    EXPECT_EQ(set_last_write_time(home.path("missing"), when).error().os_code, ENOENT);
}

TEST(FileMetadata, ExistenceCountsDanglingLinksAndFolderTestFollowsLinks) {
    TempHome home;
    ASSERT_TRUE(create_folders(home.path("dir")).ok());
    write_text_file(home.path("file"), "x");
    ASSERT_EQ(::symlink(home.path("dir").c_str(), home.path("dir-link").c_str()), 0);
    ASSERT_EQ(::symlink(home.path("gone").c_str(), home.path("dangling").c_str()), 0);

    struct Case {
        const char* name;
        bool exists;
        bool folder;
    };
    // path_exists asks about the name itself, so a dangling link exists. is_folder asks about what
    // the name leads to, so a link to a folder is one. A path that goes on below a plain file is
    // simply false for both.
    for (const Case& c : {Case{"dir", true, true}, Case{"file", true, false},
                          Case{"dir-link", true, true}, Case{"dangling", true, false},
                          Case{"gone", false, false}, Case{"file/below", false, false}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(path_exists(home.path(c.name)), c.exists);
        EXPECT_EQ(is_folder(home.path(c.name)), c.folder);
    }
    // The second argument says whether to follow a link: true describes the folder behind it,
    // false the link itself. Following a dangling link fails with ENOENT although the link exists.
    EXPECT_EQ(file_info(home.path("dir-link"), true)->kind, EntryKind::folder);
    EXPECT_EQ(file_info(home.path("dir-link"), false)->kind, EntryKind::link);
    EXPECT_EQ(file_info(home.path("dangling"), true).error().os_code, ENOENT);
}

// A file's birth time, where the file system keeps one, goes with it through a rename and
// tells it from a new file given its inode number; the change time moves with a rename.
TEST(FileMetadata, BirthTimeWhereKeptAndChangeTime) {
    struct Case {
        const char* mkfs_options;
        bool keeps_birth;
    };
    // Inodes of 128 bytes have no room for a birth time on ext4, while the default ones do, so
    // both answers can be tested on one kind of file system.
    for (const Case& c : {Case{"", true}, Case{"-I 128", false}}) {
        SCOPED_TRACE(c.mkfs_options);
        TempHome home;
        // Declared after home and so destroyed before it: the disk's path lies inside the
        // temporary folder, which must outlast it.
        const testing::LoopExt4 disk(home.path("ext4"), c.mkfs_options);
        if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
        const std::string first = disk.root() + "/a.txt";
        write_text_file(first, "a");
        const FileInfo made = listing_by_name(disk.root()).at("a.txt");
        struct stat st;
        ASSERT_EQ(::lstat(first.c_str(), &st), 0);
        // Seconds and nanoseconds are added up exactly, so a change time cut to whole seconds
        // would fail here.
        EXPECT_EQ(made.last_change.time_since_epoch(),
                  std::chrono::seconds(st.st_ctim.tv_sec) + std::chrono::nanoseconds(st.st_ctim.tv_nsec));
        EXPECT_EQ(made.born.has_value(), c.keeps_birth);
        // The rest compares birth times, which this disk does not keep.
        if (!c.keeps_birth) continue;

        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // past a clock tick
        const std::string renamed = disk.root() + "/b.txt";
        ASSERT_TRUE(rename_no_replace(first, renamed).ok());
        const FileInfo moved = *file_info(renamed, false);
        // The rename changed the name and the change time but not the file, so its birth time has
        // to stay the same.
        EXPECT_EQ(moved.born, made.born);
        EXPECT_GT(moved.last_change, made.last_change);

        // Frees the inode so that the next new file can get its number.
        ASSERT_TRUE(remove_file(renamed).ok());
        write_text_file(first, "a");
        const FileInfo fresh = *file_info(first, true);
        // Without the same inode number the birth time check below would prove nothing, so the
        // test stops here if the number was not reused.
        ASSERT_EQ(fresh.inode, made.inode) << "ext4 did not reuse the inode";
        // The number alone would take the new file for the old one; the later birth time tells
        // them apart. An empty optional compares as less than a filled one, so a missing birth
        // time fails here too.
        EXPECT_GT(fresh.born, made.born);
    }
}

}  // namespace
}  // namespace tidyloom::platform
