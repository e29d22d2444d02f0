// Files seen written and not closed in watched folders.
#include "platform/write_watch.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/fs.hpp"
#include "support/temp_home.hpp"

namespace tidyloom::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempHome;
using testing::write_text_file;

class WriteWatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(folder_);
        ASSERT_TRUE(watch_.watch(folder_).ok());
    }
    void TearDown() override {
        for (const int fd : open_) ::close(fd);
    }

    // Opens a file for writing, writes to it and keeps it open.
    int write_and_keep_open(const std::string& path) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        EXPECT_GE(fd, 0) << path;
        EXPECT_EQ(::write(fd, "part", 4), 4);
        open_.push_back(fd);
        return fd;
    }
    bool seen(const std::string& path) {
        const Result<FileInfo> info = file_info(path, false);
        return watch_.seen_open_for_writing(path, info ? info->last_write : TimePoint{});
    }

    TempHome home_;
    std::string folder_ = home_.path("Downloads");
    WriteWatch watch_;
    std::vector<int> open_;
};

TEST_F(WriteWatchTest, AFileWrittenIsSeenUntilItIsClosed) {
    const std::string file = folder_ + "/a.iso";
    write_text_file(file, "complete");
    EXPECT_FALSE(seen(file)) << "written and closed";

    const int fd = write_and_keep_open(file);
    EXPECT_TRUE(seen(file));
    // A rename carries it along; the old name is free of it.
    fs::rename(file, folder_ + "/b.iso");
    EXPECT_FALSE(seen(file));
    EXPECT_TRUE(seen(folder_ + "/b.iso"));
    ::close(fd);
    open_.clear();
    EXPECT_FALSE(seen(folder_ + "/b.iso"));

    // Created for writing, nothing written yet.
    const int created = ::open((folder_ + "/c.part").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(created, 0);
    open_.push_back(created);
    EXPECT_TRUE(seen(folder_ + "/c.part"));
    fs::remove(folder_ + "/c.part");
    EXPECT_FALSE(seen(folder_ + "/c.part"));
}

TEST_F(WriteWatchTest, OnlyWatchedFoldersTell) {
    const std::string elsewhere = home_.path("Elsewhere/a.iso");
    fs::create_directories(home_.path("Elsewhere"));
    write_and_keep_open(elsewhere);
    EXPECT_FALSE(seen(elsewhere));

    // The same folder reached through a link is the same folder.
    fs::create_directory_symlink(folder_, home_.path("Link"));
    write_and_keep_open(folder_ + "/b.iso");
    EXPECT_TRUE(seen(home_.path("Link/b.iso")));

    watch_.unwatch(folder_);
    EXPECT_FALSE(seen(folder_ + "/b.iso"));
}

// When the system's queue overflowed, the notices after it are lost: a file written since
// counts as open for writing until it is seen closed; one last written long before does not.
TEST_F(WriteWatchTest, AfterAnOverflowRecentlyWrittenFilesCountUntilClosed) {
    const std::string old_file = folder_ + "/old.iso";
    write_text_file(old_file, "old");
    const timespec times[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, old_file.c_str(), times, 0), 0);
    // More notices than the queue holds (16384 by default), none read meanwhile.
    for (int i = 0; i < 6000; ++i) write_text_file(folder_ + "/f" + std::to_string(i), "");
    const std::string recent = folder_ + "/recent.iso";
    const int fd = write_and_keep_open(recent);

    EXPECT_TRUE(seen(recent));
    EXPECT_FALSE(seen(old_file));
    ::close(fd);
    open_.clear();
    EXPECT_FALSE(seen(recent));
}

}  // namespace
}  // namespace tidyloom::platform
