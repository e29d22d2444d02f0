// Moves to another drive from a file system without leases: a file that a process on this
// machine holds open for writing stays where it is and costs no copy, whatever the watches
// know; one whose writer has let go moves whole.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "engine/mover.hpp"
#include "engine/pass_fixture.hpp"
#include "engine/scan.hpp"
#include "platform/open_writers.hpp"
#include "platform/write_watch.hpp"
#include "support/fresh_process.hpp"
#include "support/inotify_flood.hpp"
#include "support/other_file_system.hpp"
#include "support/temp_home.hpp"
#include "support/test_core.hpp"
#include "support/without_inotify.hpp"
#include "support/writer_process.hpp"

namespace tidyloom {
namespace {

namespace fs = std::filesystem;
using testing::read_text_file;
using testing::WriterProcess;
using testing::write_text_file;

const std::string kFirstHalf(1 << 20, 'a');
const std::string kSecondHalf(1 << 20, 'b');

class WithoutLeasesTest : public ::testing::Test {
protected:
    void SetUp() override {
        other_ = shm_.usable_beside(home_.root());
        if (other_.empty()) GTEST_SKIP() << "no second file system at /dev/shm";
        fs::create_directories(downloads_);
        sorted_ = other_ + "/Sorted";
    }

    // Moves Downloads/<name> into Sorted as a file system without leases would have it;
    // copied() tells whether any of it was copied.
    Result<std::string, MoveError> move(const std::string& name, MoveOptions options) {
        copied_ = false;
        options.lease_call = platform::HeldSource::LeaseCall::as_without_leases;
        options.checkpoint = &copying_;
        return move_into_folder(downloads_ + "/" + name, sorted_, name, options);
    }
    bool copied() const { return copied_; }
    // A download that has written its first half and pauses.
    std::string paused_download(const std::string& name,
                                std::unique_ptr<WriterProcess>& writer) const {
        const std::string path = downloads_ + "/" + name;
        writer = std::make_unique<WriterProcess>(path, kFirstHalf);
        EXPECT_TRUE(writer->ready());
        return path;
    }

    testing::TempHome home_;
    testing::OtherFileSystem shm_;
    std::string other_;
    std::string downloads_ = home_.path("Downloads");
    std::string sorted_;
    bool copied_ = false;
    platform::Checkpoint copying_ = [this](std::string_view point) {
        if (point == "mover.copying") copied_ = true;
    };
};

void append(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::app | std::ios::binary);
    out << bytes;
}

// However the run learns of writers (a pass's check, a watch that does not watch the
// folder, nothing at all: undo, redo, a run with no watcher), the paused download stays
// whole where it is and is not copied; once its writer has let go it moves whole.
TEST_F(WithoutLeasesTest, APausedWritersFileIsNeitherCopiedNorMoved) {
    struct Case {
        const char* run;
        std::function<MoveOptions()> options;
    };
    platform::WriteWatch not_watching;
    platform::OpenWriters pass_check;
    const Case cases[] = {
        {"with nothing to ask", [] { return MoveOptions{}; }},
        {"with a watch that does not watch the folder",
         [&] { return MoveOptions{.writes_seen = &not_watching}; }},
        {"with the pass's check", [&] { return MoveOptions{.open_writers = &pass_check}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.run);
        fs::remove_all(sorted_);
        std::unique_ptr<WriterProcess> writer;
        const std::string path = paused_download("download.iso", writer);
        const auto refused = move("download.iso", c.options());
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().reason, SkipReason::source_locked);
        EXPECT_FALSE(copied());
        EXPECT_FALSE(fs::exists(sorted_ + "/download.iso"));
        EXPECT_EQ(read_text_file(path), kFirstHalf);

        writer->let_go();
        append(path, kSecondHalf);
        const auto moved = move("download.iso", c.options());
        ASSERT_TRUE(moved.ok()) << moved.error().detail;
        EXPECT_EQ(read_text_file(*moved), kFirstHalf + kSecondHalf);
        EXPECT_FALSE(fs::exists(path));
    }
}

// The user's inotify instances are used up: neither the watcher's watch nor the pass's check
// can watch anything. /proc still shows the writer.
TEST_F(WithoutLeasesTest, WithNoInotifyLeftAPausedWritersFileStays) {
    if (testing::ran_in_fresh_process()) return;
    const int code = testing::run_without_inotify([&] {
        platform::WriteWatch watcher_watch;
        const Status watched = watcher_watch.watch(downloads_);
        if (watched || watched.error().os_code != EMFILE) return 10;
        platform::OpenWriters check;
        const MoveOptions options{.writes_seen = &watcher_watch, .open_writers = &check};

        std::unique_ptr<WriterProcess> writer;
        paused_download("download.iso", writer);
        if (!writer->ready()) return 14;  // the child's own check: its failure is not seen here
        const auto refused = move("download.iso", options);
        if (refused.ok()) return 11;
        if (refused.error().reason != SkipReason::source_locked || copied()) return 12;
        writer->let_go();
        return move("download.iso", options).ok() ? 0 : 13;
    });
    if (code == testing::kNoUserNamespace) GTEST_SKIP() << "no user namespace of our own here";
    EXPECT_EQ(code, 0) << "10: inotify was still there, 11: moved, 12: refused the wrong way "
                          "or copied, 13: not moved once the writer let go, 14: the writer never began";
}

// The watcher's watch overflows for real (an unpacked archive's worth of notices, none read
// meanwhile): it goes on from the notices after it. A download finished by a rename and one
// closed while the notices were lost are taken again; a paused one still is not.
TEST_F(WithoutLeasesTest, AfterAnOverflowFinishedDownloadsAreTakenAgain) {
    platform::WriteWatch watcher_watch;
    ASSERT_TRUE(watcher_watch.watch(downloads_).ok());
    std::unique_ptr<WriterProcess> writer;
    paused_download("paused.iso", writer);
    const std::string in_place = downloads_ + "/in-place.iso";
    const int closing = ::open(in_place.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(closing, 0);
    ASSERT_EQ(::write(closing, "whole", 5), 5);

    ASSERT_TRUE(testing::flood_inotify_queue(downloads_));
    ::close(closing);  // its notice is lost
    write_text_file(downloads_ + "/renamed.iso.part", "whole");
    fs::rename(downloads_ + "/renamed.iso.part", downloads_ + "/renamed.iso");

    platform::OpenWriters check;
    const MoveOptions options{.writes_seen = &watcher_watch, .open_writers = &check};
    for (const char* name : {"renamed.iso", "in-place.iso"}) {
        SCOPED_TRACE(name);
        const auto moved = move(name, options);
        ASSERT_TRUE(moved.ok()) << moved.error().detail;
        EXPECT_EQ(read_text_file(*moved), "whole");
    }
    const auto refused = move("paused.iso", options);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().reason, SkipReason::source_locked);
    EXPECT_FALSE(copied());
}

// A pass over Downloads on a drive without leases, sorting to another drive: it takes the
// finished files and leaves the paused download, having read /proc once for the folder and
// once more to see that the download's writer is still there.
TEST_F(WithoutLeasesTest, APassLeavesThePausedDownloadAndReadsProcOnceForTheFolder) {
    const CorePtr core = testing::make_test_core(home_.data(), nullptr, [&](Config& c) {
        c.settings.settle_seconds = 0;
        c.rules = {testing::make_rule("r", {downloads_}, MoveTo{sorted_})};
    });
    core->engine.lease_call = platform::HeldSource::LeaseCall::as_without_leases;
    constexpr int kFinished = 20;
    for (int i = 0; i < kFinished; ++i) {
        write_text_file(downloads_ + "/done-" + std::to_string(i) + ".iso", "whole");
    }
    std::unique_ptr<WriterProcess> writer;
    paused_download("paused.iso", writer);

    RunReport report;
    std::size_t readings = 0;
    {
        const platform::MutexLock pass(core->engine.pass_mutex);
        const platform::MutexLock config(core->config_mutex);
        const ScanContext context = make_scan_context(*core, false);
        report = run_rule_scan(core->config.rules.front(), context);
        readings = context.open_writers->readings();
    }
    EXPECT_EQ(report.entries.size(), std::size_t{kFinished});
    ASSERT_EQ(report.skipped.size(), 1u);
    EXPECT_EQ(report.skipped.front().what, "paused.iso");
    EXPECT_EQ(report.skipped.front().reason, SkipReason::source_locked);
    EXPECT_EQ(read_text_file(downloads_ + "/paused.iso"), kFirstHalf);
    EXPECT_FALSE(fs::exists(sorted_ + "/paused.iso"));
    EXPECT_EQ(readings, 2u);
}

}  // namespace
}  // namespace tidyloom
