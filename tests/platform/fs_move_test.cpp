// Renames that never replace, copies into new files, and the errors they report.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <initializer_list>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/fs.hpp"
#include "platform/held_source.hpp"
#include "support/as_nobody.hpp"
#include "support/fresh_process.hpp"
#include "support/other_file_system.hpp"
#include "support/small_mount.hpp"
#include "support/temp_home.hpp"

namespace tidyloom::platform {
namespace {

using testing::read_text_file;
using testing::TempHome;
using testing::write_text_file;

TEST(RenameNoReplace, RefusesAnExistingTargetAndLeavesBothFiles) {
    TempHome home;
    const std::string from = home.path("a.txt");
    const std::string to = home.path("b.txt");
    write_text_file(from, "source");
    write_text_file(to, "target");

    const Status status = rename_no_replace(from, to);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().os_code, EEXIST);
    EXPECT_EQ(status.error_text(), "File exists (os error 17)");
    EXPECT_EQ(read_text_file(from), "source");
    EXPECT_EQ(read_text_file(to), "target");
}

TEST(RenameNoReplace, MovesIntoAFreeName) {
    TempHome home;
    const std::string from = home.path("a.txt");
    const std::string to = home.path("sub/b.txt");
    write_text_file(from, "source");
    ASSERT_TRUE(create_folders(home.path("sub")).ok());

    ASSERT_TRUE(rename_no_replace(from, to).ok());
    EXPECT_FALSE(path_exists(from));
    EXPECT_EQ(read_text_file(to), "source");
}

TEST(RenameNoReplace, ReportsACrossDeviceMoveAsSuch) {
    TempHome home;
    const testing::OtherFileSystem shm;
    const std::string other = shm.usable_beside(home.root());
    if (other.empty()) GTEST_SKIP() << "no second file system at /dev/shm";
    const std::string from = home.path("a.txt");
    write_text_file(from, "source");

    const Status status = rename_no_replace(from, other + "/a.txt");
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().os_code, EXDEV);
    EXPECT_EQ(read_text_file(from), "source");
    EXPECT_FALSE(path_exists(other + "/a.txt"));
}

TEST(CopyToNewFile, CopiesBytesAndPermissionsWithinAndAcrossFileSystems) {
    TempHome home;
    const testing::OtherFileSystem shm;
    const std::string other = shm.usable_beside(home.root());
    // Larger than one read buffer, with every byte value.
    std::string bytes;
    for (int i = 0; i < 300 * 1024; ++i) bytes += static_cast<char>(i * 7 % 256);
    const std::string from = home.path("photo.jpg");
    write_text_file(from, bytes);
    ASSERT_EQ(::chmod(from.c_str(), 0640), 0);

    std::vector<std::string> targets{home.path("copy.jpg")};
    if (!other.empty()) targets.push_back(other + "/copy.jpg");
    for (const std::string& to : targets) {
        SCOPED_TRACE(to);
        auto copied = copy_to_new_file(from, to);
        ASSERT_TRUE(copied.ok()) << copied.error_text();
        EXPECT_EQ(*copied, bytes.size());
        EXPECT_EQ(read_text_file(to), bytes);
        struct stat st;
        ASSERT_EQ(::stat(to.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u);
    }
}

// An access ACL as the kernel stores it: a version, then (tag, permissions, id) entries.
std::string acl_blob(std::initializer_list<std::array<std::uint32_t, 3>> entries) {
    auto put = [](std::string& out, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
    };
    std::string blob;
    put(blob, 2, 4);
    for (const auto& [tag, perm, id] : entries) {
        put(blob, tag, 2);
        put(blob, perm, 2);
        put(blob, id, 4);
    }
    return blob;
}

std::string attribute(const std::string& path, const char* name) {
    char value[512];
    const ssize_t got = ::getxattr(path.c_str(), name, value, sizeof value);
    return got < 0 ? std::string("(none)") : std::string(value, static_cast<std::size_t>(got));
}

// What `mv` keeps across file systems: the owner, the browser's origin note, the ACL, the
// permission bits and both times. A drive that holds no ACL never gets wider access than
// the ACL gave: the owning group could only read, though the mode's group bits (the ACL's
// mask, for a named user) say read and write.
TEST(CopyToNewFile, KeepsWhatMvKeepsAndNeverWidensAccess) {
    TempHome home;
    const testing::OtherFileSystem shm;
    const std::string tmpfs = shm.usable_beside(home.root());
    const testing::SmallMount ramfs("ramfs", "mode=0755");
    if (tmpfs.empty() || !ramfs.mounted()) GTEST_SKIP() << "no tmpfs and ramfs to copy to";

    const std::string from = home.path("report.pdf");
    write_text_file(from, "the report");
    constexpr std::uint32_t kNamedUser = 1234;
    const std::string acl = acl_blob({{0x01, 6, 0xffffffff},  // owner rw
                                      {0x02, 6, kNamedUser},  // one more user rw
                                      {0x04, 4, 0xffffffff},  // owning group r
                                      {0x10, 6, 0xffffffff},  // mask rw
                                      {0x20, 0, 0xffffffff}});
    ASSERT_EQ(::chown(from.c_str(), testing::kNobody, testing::kNobody), 0);
    const std::string origin = "https://example.org/report.pdf";
    ASSERT_EQ(::setxattr(from.c_str(), "user.xdg.origin.url", origin.data(), origin.size(), 0), 0);
    ASSERT_EQ(::setxattr(from.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0)
        << "the test folder's file system holds no ACLs";
    const timespec times[2] = {{1'600'000'000, 123}, {1'500'000'000, 456}};
    struct stat source {};
    ASSERT_EQ(::stat(from.c_str(), &source), 0);
    ASSERT_EQ(source.st_mode & 07777, 0660u);

    struct Case {
        std::string to;
        unsigned mode;
        std::string origin;
        std::string acl;
    };
    const Case cases[] = {
        {tmpfs + "/report.pdf", 0660, origin, acl},
        {ramfs.root() + "/report.pdf", 0640, "(none)", "(none)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        ASSERT_EQ(::utimensat(AT_FDCWD, from.c_str(), times, 0), 0);  // a read moves the access time
        auto copied = copy_to_new_file(from, c.to);
        ASSERT_TRUE(copied.ok()) << copied.error_text();
        struct stat st {};
        ASSERT_EQ(::stat(c.to.c_str(), &st), 0);  // before a read moves the access time
        EXPECT_EQ(read_text_file(c.to), "the report");
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(st.st_uid, testing::kNobody);
        EXPECT_EQ(st.st_gid, testing::kNobody);
        EXPECT_EQ(attribute(c.to, "user.xdg.origin.url"), c.origin);
        EXPECT_EQ(attribute(c.to, "system.posix_acl_access"), c.acl);
        EXPECT_EQ(st.st_mtim.tv_sec, 1'500'000'000);
        EXPECT_EQ(st.st_mtim.tv_nsec, 456);
        EXPECT_EQ(st.st_atim.tv_sec, 1'600'000'000);
    }
}

// A copy made by someone who may not give files away: it stays theirs, private until its
// data is in, and loses the set-id bits it could otherwise be run with.
TEST(CopyToNewFile, ACopyThatCannotKeepItsOwnerIsNotSetId) {
    if (testing::ran_in_fresh_process()) return;
    TempHome home;
    ASSERT_EQ(::chmod(home.root().c_str(), 0755), 0);
    const std::string from = home.path("tool");
    const std::string folder = home.path("out");
    write_text_file(from, "#!/bin/sh\n");
    ASSERT_TRUE(create_folders(folder).ok());
    ASSERT_EQ(::chown(folder.c_str(), testing::kNobody, testing::kNobody), 0);
    ASSERT_EQ(::chmod(from.c_str(), 06755), 0);

    const int code = testing::run_as_nobody([&] {
        const auto copied = copy_to_new_file(from, folder + "/tool");
        return copied.ok() ? 0 : 1;
    });
    ASSERT_EQ(code, 0);
    struct stat st {};
    ASSERT_EQ(::stat((folder + "/tool").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, testing::kNobody);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
}

TEST(CopyToNewFile, RefusesAnExistingTargetAndBadSources) {
    TempHome home;
    const std::string from = home.path("a.txt");
    write_text_file(from, "source");
    write_text_file(home.path("taken.txt"), "target");
    ASSERT_EQ(::mkfifo(home.path("pipe").c_str(), 0600), 0);
    ASSERT_TRUE(create_folders(home.path("folder")).ok());

    auto taken = copy_to_new_file(from, home.path("taken.txt"));
    ASSERT_FALSE(taken.ok());
    EXPECT_EQ(taken.error().os_code, EEXIST);
    EXPECT_EQ(read_text_file(home.path("taken.txt")), "target");

    // A FIFO must neither block the copy nor leave a target behind.
    struct Case {
        const char* source;
        int code;
    };
    for (const Case& c : {Case{"missing.txt", ENOENT}, Case{"pipe", EINVAL},
                          Case{"folder", EISDIR}}) {
        SCOPED_TRACE(c.source);
        auto result = copy_to_new_file(home.path(c.source), home.path("out"));
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().os_code, c.code);
        EXPECT_FALSE(path_exists(home.path("out")));
    }
}

TEST(CopyToNewFile, DoesNotWriteThroughALinkAtTheTarget) {
    TempHome home;
    write_text_file(home.path("a.txt"), "source");
    ASSERT_EQ(::symlink(home.path("victim.txt").c_str(), home.path("link").c_str()), 0);

    auto result = copy_to_new_file(home.path("a.txt"), home.path("link"));
    ASSERT_FALSE(result.ok());
    EXPECT_FALSE(path_exists(home.path("victim.txt")));
}


// A file time the clock cannot count in nanoseconds (past 2262) is held at the end of the
// clock's range, by the held source of a copy as by a listing, and a file left alone
// reads as unchanged.
TEST(HeldSource, FileTimesPastTheClocksRangeReadAsAListingReadsThem) {
    TempHome home;
    const std::string path = home.path("from-the-future.txt");
    write_text_file(path, "far ahead");
    const timespec times[2] = {{0, UTIME_OMIT}, {14'000'000'000, 0}};  // in the year 2413
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);

    const Result<FileInfo> listed = file_info(path, false);
    ASSERT_TRUE(listed.ok());
    EXPECT_EQ(listed->last_write, TimePoint::max());
    const Result<HeldSource> held = HeldSource::open(path, &*listed);
    ASSERT_TRUE(held.ok()) << held.error_text();
    EXPECT_EQ(held->info().last_write, listed->last_write);
    EXPECT_TRUE(held->unchanged().ok());
}

}  // namespace
}  // namespace tidyloom::platform
