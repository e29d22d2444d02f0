// Which files processes hold open for writing, as /proc shows them, and the check a pass
// shares, which reads /proc once for every folder it watches unbroken.
#include "platform/open_writers.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/fs.hpp"
#include "support/as_nobody.hpp"
#include "support/fresh_process.hpp"
#include "support/inotify_flood.hpp"
#include "support/temp_home.hpp"
#include "support/without_inotify.hpp"
#include "support/writer_process.hpp"

namespace tidyloom::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempHome;
using testing::WriterProcess;
using testing::write_text_file;

class OpenWritersTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(folder_); }

    std::string file(const std::string& name, std::string_view content = "complete") {
        const std::string path = folder_ + "/" + name;
        write_text_file(path, content);
        return path;
    }
    static FileInfo info_of(const std::string& path) {
        const Result<FileInfo> info = file_info(path, false);
        EXPECT_TRUE(info.ok()) << path;
        return info ? *info : FileInfo{};
    }
    static bool held_now(const std::string& path) {
        const FileInfo info = info_of(path);
        const Result<WritersReading> reading = WritersReading::take();
        EXPECT_TRUE(reading.ok());
        return reading && reading->holds(info.device, info.inode);
    }
    bool open_for_writing(OpenWriters& check, const std::string& path) {
        const FileInfo info = info_of(path);
        return check.open_for_writing(path, info.device, info.inode);
    }

    TempHome home_;
    std::string folder_ = home_.path("Downloads");
};

// A process that holds the file open for writing, under any of its names, is seen; one that
// only reads it is not, and neither is a writer that has let go.
TEST_F(OpenWritersTest, AReadingSeesTheProcessesThatHoldAFileOpenForWriting) {
    struct Case {
        const char* how;
        int flags;
        bool held;
    };
    const Case cases[] = {
        {"write only", O_WRONLY, true},
        {"appending", O_WRONLY | O_APPEND, true},
        {"read and write", O_RDWR, true},
        {"read only", O_RDONLY, false},
    };
    const std::string path = file("a.iso");
    fs::create_hard_link(path, folder_ + "/other-name.iso");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        WriterProcess writer(folder_ + "/other-name.iso", {}, c.flags);
        ASSERT_TRUE(writer.ready());
        EXPECT_EQ(held_now(path), c.held);
        writer.let_go();
        EXPECT_FALSE(held_now(path));
    }
    // Another file with the writer is not this one.
    const std::string other = file("b.iso");
    WriterProcess writer(other, "more");
    ASSERT_TRUE(writer.ready());
    EXPECT_TRUE(held_now(other));
    EXPECT_FALSE(held_now(path));
}

// One reading serves the files of a folder the check watches; whatever starts writing after
// it is seen all the same: a new download, a file written again. A writer that lets go is
// seen to have let go.
TEST_F(OpenWritersTest, OneReadingServesAFolderAndWritersThatStartLaterAreSeen) {
    OpenWriters check;
    const std::string a = file("a.iso");
    const std::string b = file("b.iso");
    const std::string c = file("c.iso");
    EXPECT_FALSE(open_for_writing(check, a));
    EXPECT_FALSE(open_for_writing(check, b));
    EXPECT_EQ(check.readings(), 1u);

    const std::string started = folder_ + "/started.iso";
    WriterProcess download(started, "the first part");
    ASSERT_TRUE(download.ready());
    WriterProcess again(c, " and more");
    ASSERT_TRUE(again.ready());
    EXPECT_TRUE(open_for_writing(check, started));
    EXPECT_TRUE(open_for_writing(check, c));
    EXPECT_EQ(check.readings(), 1u);

    download.let_go();
    EXPECT_FALSE(open_for_writing(check, started));
    EXPECT_FALSE(open_for_writing(check, b));
    EXPECT_EQ(check.readings(), 1u);

    // Another folder is watched from now: it gets a reading of its own.
    const std::string elsewhere = home_.path("Elsewhere/d.iso");
    write_text_file(elsewhere, "d");
    EXPECT_FALSE(open_for_writing(check, elsewhere));
    EXPECT_EQ(check.readings(), 2u);
}

// A writer that opens a file after the reading and writes nothing sends no notice; once the
// folder's notices were lost, the reading no longer serves it and a new one sees the writer.
TEST_F(OpenWritersTest, AfterLostNoticesAFolderIsReadAgain) {
    OpenWriters check;
    const std::string a = file("a.iso");
    const std::string b = file("b.iso");
    EXPECT_FALSE(open_for_writing(check, a));
    WriterProcess silent(b, {}, O_WRONLY | O_APPEND);
    ASSERT_TRUE(silent.ready());

    ASSERT_TRUE(testing::flood_inotify_queue(folder_));
    EXPECT_TRUE(open_for_writing(check, b));
    EXPECT_EQ(check.readings(), 2u);
}

// Where the folder cannot be watched (no inotify left), each file gets a reading of its own,
// which serves it again only while it is unchanged: a writer that goes on after the reading
// is seen.
TEST_F(OpenWritersTest, WithoutAWatchAReadingServesOnlyItsFileUnchanged) {
    if (testing::ran_in_fresh_process()) return;
    const std::string a = file("a.iso");
    const std::string b = file("b.iso");
    const int code = testing::run_without_inotify([&] {
        OpenWriters check;
        if (open_for_writing(check, a) || open_for_writing(check, a)) return 10;
        if (check.readings() != 1) return 11;
        if (open_for_writing(check, b) || check.readings() != 2) return 12;
        WriterProcess again(a, " and more");
        if (!again.ready()) return 13;
        if (!open_for_writing(check, a)) return 14;
        again.let_go();
        return open_for_writing(check, a) ? 15 : 0;
    });
    if (code == testing::kNoUserNamespace) GTEST_SKIP() << "no user namespace of our own here";
    EXPECT_EQ(code, 0) << "10: a held, 11: read twice, 12: b held or not read, 13: no writer, "
                          "14: the writer missed, 15: a still held";
}

// A process this user may not look into does not show under /proc; the write watch still
// sees its writes. Here the writer is root and the one who asks is "nobody".
TEST_F(OpenWritersTest, TheWriteWatchSeesWritersThatProcDoesNotShow) {
    if (testing::ran_in_fresh_process()) return;
    ASSERT_EQ(::chmod(home_.root().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(folder_.c_str(), 0755), 0);
    WriteWatch watch;
    ASSERT_TRUE(watch.watch(folder_).ok());
    const std::string path = folder_ + "/root-writes.iso";
    WriterProcess writer(path, "half", O_WRONLY | O_CREAT | O_APPEND);
    ASSERT_TRUE(writer.ready());
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    const FileInfo info = info_of(path);

    const int seen = testing::run_as_nobody([&] {
        const Result<WritersReading> reading = WritersReading::take();
        if (!reading) return 10;
        if (reading->holds(info.device, info.inode)) return 11;
        return watch.seen_open_for_writing(path) ? 0 : 12;
    });
    EXPECT_EQ(seen, 0) << "10: no reading, 11: /proc showed root's writer, 12: the watch missed it";
}

}  // namespace
}  // namespace tidyloom::platform
