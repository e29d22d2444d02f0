// The folder change queue against the real kernel: notices, folders that go, wakes.
#include "platform/folder_watch.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include "support/temp_home.hpp"

namespace tidyloom::platform {
namespace {

namespace fs = std::filesystem;
using Queue = FolderWatchQueue;

// Waits until notices arrive or about a second passes.
Queue::Notices wait_for_notices(Queue& queue) {
    // The same object goes into every round, so the caller reads whatever the last wait left in
    // it. If nothing came, it is still unchanged and without gone folders.
    Queue::Notices notices;
    for (int round = 0; round < 20 && !notices.changed && notices.gone.empty(); ++round) {
        // A wait that runs out of time also returns read, so quiet rounds pass this check. Only a
        // wake would fail it.
        EXPECT_EQ(queue.wait(50, notices), Queue::Wait::read);
    }
    return notices;
}

TEST(FolderWatchQueue, ChangesInTheFolderAreNoticedButNotInItsSubfolders) {
    testing::TempHome home;
    const std::string folder = home.path("watched");
    fs::create_directories(folder + "/inner");
    auto queue = Queue::open();
    ASSERT_TRUE(queue.ok()) << queue.error_text();
    ASSERT_TRUE(queue->add(folder).ok());

    // The inner folder was made before the watch was added, so it must not count as a change. A
    // wait of 0 ms only looks at what is already there.
    Queue::Notices quiet;
    EXPECT_EQ(queue->wait(0, quiet), Queue::Wait::read);
    EXPECT_FALSE(quiet.changed);

    testing::write_text_file(folder + "/inner/deep.txt", "x");
    // Proving silence takes all 20 rounds of 50 ms. This has to come before new.txt is written,
    // since that write sets changed.
    EXPECT_FALSE(wait_for_notices(*queue).changed) << "a subfolder's file was noticed";

    testing::write_text_file(folder + "/new.txt", "x");
    EXPECT_TRUE(wait_for_notices(*queue).changed);
}

TEST(FolderWatchQueue, OneWatchPerFolderAndAGoneFolderDropsIt) {
    testing::TempHome home;
    const std::string folder = home.path("watched");
    fs::create_directories(folder);
    fs::create_directory_symlink(folder, home.path("link"));
    auto queue = Queue::open();
    ASSERT_TRUE(queue.ok());
    auto direct = queue->add(folder);
    auto through_link = queue->add(home.path("link"));
    ASSERT_TRUE(direct.ok() && through_link.ok());
    EXPECT_EQ(*direct, *through_link);

    fs::remove_all(folder);
    Queue::Notices notices;
    // Loops on gone alone: wait_for_notices would also stop at a plain change, before the folder's
    // going had been read.
    for (int round = 0; round < 20 && notices.gone.empty(); ++round) {
        ASSERT_EQ(queue->wait(50, notices), Queue::Wait::read);
    }
    // The folder was added twice, directly and through the link, yet it goes once because both
    // adds share one watch.
    ASSERT_EQ(notices.gone.size(), 1u);
    EXPECT_EQ(notices.gone[0], *direct);

    testing::write_text_file(home.path("file"), "x");
    for (const std::string& path : {home.path("file"), home.path("missing")}) {
        auto refused = queue->add(path);
        ASSERT_FALSE(refused.ok()) << path;
        EXPECT_EQ(refused.error().os_code, path == home.path("file") ? ENOTDIR : ENOENT);
    }
}

TEST(FolderWatchQueue, AWakeFromAnotherThreadEndsTheWaitAndIsUsedUp) {
    auto queue = Queue::open();
    ASSERT_TRUE(queue.ok());
    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        queue->wake();
    });
    // Ended by the wake, not by its time: a wait that runs out says so.
    Queue::Notices notices;
    // EXPECT rather than ASSERT, so that a failure still reaches the join below. Destroying a
    // std::thread that is still joinable ends the whole process.
    EXPECT_EQ(queue->wait(60'000, notices), Queue::Wait::woken);
    waker.join();
    EXPECT_EQ(queue->wait(0, notices), Queue::Wait::read) << "one wake ends one wait";
}

}  // namespace
}  // namespace tidyloom::platform
