// Files seen written and not closed in watched folders.
#include "platform/write_watch.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/fs.hpp"
#include "support/inotify_flood.hpp"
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
    bool seen(const std::string& path) { return watch_.seen_open_for_writing(path); }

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

// The system's queue overflows for real and its notices are lost, closings among them. The
// watch forgets its marks and goes on from the notices after the overflow: a download
// finished by a rename, or closed while the notices were lost, is no longer counted as
// open; a file written after the overflow counts until it is closed.
TEST_F(WriteWatchTest, AfterAnOverflowTheWatchGoesOnFromTheNextNotices) {
    const std::string closed_unseen = folder_ + "/closed-unseen.iso";
    const int closing = write_and_keep_open(closed_unseen);
    EXPECT_TRUE(seen(closed_unseen));
    const std::uint64_t before = watch_.moment();
    EXPECT_TRUE(watch_.watched_unbroken_since(folder_, before));

    ASSERT_TRUE(testing::flood_inotify_queue(folder_));
    ::close(closing);  // its notice is lost: the queue is full
    open_.erase(std::find(open_.begin(), open_.end(), closing));
    const std::string part = folder_ + "/download.iso.part";
    write_text_file(part, "the whole download");
    fs::rename(part, folder_ + "/download.iso");

    EXPECT_FALSE(watch_.watched_unbroken_since(folder_, before)) << "the overflow was seen";
    EXPECT_TRUE(watch_.watched_unbroken_since(folder_, watch_.moment()));
    EXPECT_FALSE(seen(closed_unseen));
    EXPECT_FALSE(seen(folder_ + "/download.iso"));

    const std::string after = folder_ + "/after.iso";
    const int fd = write_and_keep_open(after);
    EXPECT_TRUE(seen(after));
    ::close(fd);
    open_.clear();
    EXPECT_FALSE(seen(after));
}

// A folder watched later than a moment was not watched since it; one whose watch was let go
// is not watched at all.
TEST_F(WriteWatchTest, AFolderIsWatchedUnbrokenOnlyFromItsWatch) {
    const std::uint64_t before = watch_.moment();
    const std::string later = home_.path("Later");
    fs::create_directories(later);
    ASSERT_TRUE(watch_.watch(later).ok());
    EXPECT_TRUE(watch_.watched_unbroken_since(folder_, before));
    EXPECT_FALSE(watch_.watched_unbroken_since(later, before));
    EXPECT_TRUE(watch_.watched_unbroken_since(later, watch_.moment()));
    watch_.unwatch(later);
    EXPECT_FALSE(watch_.watched_unbroken_since(later, watch_.moment()));
}

}  // namespace
}  // namespace tidyloom::platform
