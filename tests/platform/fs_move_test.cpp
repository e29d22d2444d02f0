// Renames that never replace, copies into new files, and the errors they report.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/fs.hpp"
#include "support/other_file_system.hpp"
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

}  // namespace
}  // namespace tidyloom::platform
