// What passes remember of a file (the cycle guard's filings, PDF verdicts) belongs to that
// file only: on ext4 a new file takes the inode number of one just deleted, and must not
// inherit what was remembered of it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "engine/pass_fixture.hpp"
#include "engine/run.hpp"
#include "engine/scan.hpp"
#include "platform/fs.hpp"
#include "support/loop_ext4.hpp"

namespace tidyloom {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::kNow;
using testing::make_rule;

class FileIdentityTest : public testing::PassFixture {
protected:
    // Mounts a fresh ext4 image and puts the known folders on it.
    bool mount(std::string_view mkfs_options = {}) {
        disk_.emplace(home_.path("ext4"), mkfs_options);
        if (!disk_->mounted()) return false;
        core_->known.downloads = disk_->root() + "/Downloads";
        core_->known.desktop = disk_->root() + "/Desktop";
        core_->known.documents = disk_->root() + "/Documents";
        for (const std::string& folder :
             {core_->known.downloads, core_->known.desktop, core_->known.documents}) {
            fs::create_directories(folder);
        }
        return true;
    }

    // A file of exactly `size` bytes, last written an hour before the fixed now.
    static std::string make_sized_file(const std::string& path, std::size_t size) {
        testing::write_text_file(path, std::string(size, 'x'));
        EXPECT_TRUE(platform::set_last_write_time(path, kNow - 1h).ok()) << path;
        return path;
    }

    std::optional<testing::LoopExt4> disk_;
};

// The guard keeps a filed file from going back where it came from; a new file that ext4
// gave the filed file's inode number (the user deleted it, then a download came) is a file
// of its own. File systems with birth times tell them apart by it; without one (ext4 with
// small inodes) the change time and the size do, taken where the filed file ends up.
TEST_F(FileIdentityTest, ANewFileWithAFiledFilesInodeIsFiledLikeAnyOther) {
    struct Case {
        const char* what;
        const char* mkfs_options;
        std::size_t new_size;  // the first file has 100 bytes
        bool whole_seconds;    // the file system's times
    } cases[] = {
        {"birth time", "", 100, false},
        {"change time and size", "-I 128", 120, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!mount(c.mkfs_options)) GTEST_SKIP() << disk_->why_not();
        core_->engine.pass_memory.reset();
        testing::configure(*core_, [](Config& config) {
            config.rules = {
                make_rule("there", {"{downloads}"}, MoveTo{"{documents}"}),
                make_rule("in", {"{desktop}"}, MoveTo{"{downloads}"}),
                make_rule("back", {"{documents}"}, MoveTo{"{downloads}"}),
            };
            config.rules[0].conditions.extensions = {"pdf"};
        });

        make_sized_file(in_downloads("a.pdf"), 100);
        if (c.whole_seconds) {
            // The move then changes the change time, which the guard must see.
            std::this_thread::sleep_until(std::chrono::ceil<std::chrono::seconds>(
                std::chrono::system_clock::now()));
        }
        clock_->set(kNow, testing::kToday);
        (void)run_all_rules(*core_);
        const std::string filed = core_->known.documents + "/a.pdf";
        ASSERT_TRUE(exists(filed)) << "filed by \"there\", kept from going back by \"back\"";
        const std::uint64_t filed_inode = testing::inode_of(filed);

        fs::remove(filed);
        std::this_thread::sleep_for(20ms);  // past the file system's clock tick
        const std::string fresh =
            make_sized_file(core_->known.desktop + "/new.txt", c.new_size);
        ASSERT_EQ(testing::inode_of(fresh), filed_inode) << "ext4 did not reuse the inode";

        clock_->set(kNow + 1min, testing::kToday);
        (void)run_all_rules(*core_);
        EXPECT_TRUE(exists(in_downloads("new.txt")));
        EXPECT_FALSE(exists(fresh));
        disk_.reset();
    }
}

// A PDF judged once is not read again until it changes; a new PDF that took an old one's
// inode number, with its size and last-write time, is read.
TEST_F(FileIdentityTest, ANewPdfWithAnOldPdfsInodeSizeAndTimeIsRead) {
    if (!mount()) GTEST_SKIP() << disk_->why_not();
    Rule rule = make_rule("words", {"{downloads}"}, MoveTo{"{documents}"});
    rule.conditions.pdf_text = true;
    rule.conditions.pdf_words = {"invoice"};
    int reads = 0;
    std::string text = "a letter";
    ScanContext context = make_scan_context(*core_, false);
    context.pdf_text = [&](std::string_view) -> PdfText {
        ++reads;
        return text;
    };

    const std::string pdf = make_sized_file(in_downloads("scan.pdf"), 300);
    const std::uint64_t inode = testing::inode_of(pdf);
    EXPECT_TRUE(run_rule_scan(rule, context).entries.empty());
    EXPECT_TRUE(run_rule_scan(rule, context).entries.empty());
    EXPECT_EQ(reads, 1);

    fs::remove(pdf);
    std::this_thread::sleep_for(20ms);
    make_sized_file(pdf, 300);
    ASSERT_EQ(testing::inode_of(pdf), inode) << "ext4 did not reuse the inode";
    text = "invoice 17";
    EXPECT_EQ(run_rule_scan(rule, context).entries.size(), 1u);
    EXPECT_EQ(reads, 2);
    EXPECT_TRUE(exists(core_->known.documents + "/scan.pdf"));
}

}  // namespace
}  // namespace tidyloom
