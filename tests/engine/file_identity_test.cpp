// What passes remember of a file (the cycle guard's filings, PDF verdicts, a rename
// recipe's results) belongs to that file only: on ext4 a new file takes the inode number of
// one just deleted, and must not inherit what was remembered of it. Undo and redo move only
// the very file their entry moved, however its place is spelled, on a drive that ignores
// letter case too, and never into the empty mount point of an unplugged drive.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "engine/entry_identity.hpp"
#include "engine/pass_fixture.hpp"
#include "engine/run.hpp"
#include "engine/scan.hpp"
#include "engine/undo.hpp"
#include "platform/fs.hpp"
#include "support/case_blind_drive.hpp"
#include "support/loop_ext4.hpp"
#include "support/small_mount.hpp"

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

    // The one entry a pass makes.
    UndoEntry pass_once() {
        const RunReport report = run_all_rules(*core_);
        EXPECT_EQ(report.entries.size(), 1u);
        return report.entries.empty() ? UndoEntry{} : report.entries[0];
    }

    // A fresh start: empty known folders, data folder and memory, and these recipes.
    void start_with(std::vector<Rule> rules) {
        fs::remove_all(core_->known.home);
        fs::remove_all(home_.data());
        core_ = testing::make_test_core(home_.data(), clock_, [&](Config& config) {
            config.settings.settle_seconds = 0;
            config.rules = std::move(rules);
        });
        for (const std::string& folder : {core_->known.downloads, core_->known.desktop,
                                          core_->known.documents, core_->known.pictures}) {
            fs::create_directories(folder);
        }
    }

    std::optional<testing::LoopExt4> disk_;
};

std::string sentence(const char* key) { return translate("en", key); }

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

// A renamed file deleted, and a download given its inode number: without birth times (ext4
// with small inodes) the recipe's memory tells them apart by the name it gave its result,
// and renames the download.
TEST_F(FileIdentityTest, ARenameRecipeRenamesANewFileThatTookItsResultsInode) {
    if (!mount("-I 128")) GTEST_SKIP() << disk_->why_not();
    testing::configure(*core_, [](Config& config) {
        config.rules = {make_rule("r", {"{downloads}"}, Rename{"{name}.{ext}.bak"})};
    });
    make_sized_file(in_downloads("a.txt"), 100);
    clock_->set(kNow, testing::kToday);
    ASSERT_EQ(run_all_rules(*core_).entries.size(), 1u);
    const std::string result = in_downloads("a.txt.bak");
    const std::uint64_t inode = testing::inode_of(result);

    fs::remove(result);
    make_sized_file(in_downloads("b.txt"), 100);
    ASSERT_EQ(testing::inode_of(in_downloads("b.txt")), inode) << "ext4 did not reuse the inode";
    clock_->set(kNow + 1h, testing::kToday);  // past the cycle guard
    EXPECT_EQ(run_all_rules(*core_).entries.size(), 1u);
    EXPECT_EQ(names_in(downloads()), std::vector<std::string>{"b.txt.bak"});
}

// A recipe renamed by the user is the same recipe: its earlier results are not renamed once
// more, neither while the program runs nor after a restart.
TEST_F(FileIdentityTest, ARenamedRecipeLeavesItsEarlierResultsAlone) {
    start_with({make_rule("r", {"{downloads}"}, Rename{"{name}.{ext}.bak"})});
    make_file(in_downloads("a.txt"));
    EXPECT_EQ(pass_once().rule_id, "r");
    testing::configure(*core_, [](Config& config) { config.rules[0].name = "Keep backups"; });

    clock_->set(kNow + 1h, testing::kToday);  // past the cycle guard
    EXPECT_TRUE(run_all_rules(*core_).entries.empty());
    core_ = testing::make_test_core(home_.data(), clock_);  // a restart
    clock_->set(kNow + 2h, testing::kToday);
    EXPECT_TRUE(run_all_rules(*core_).entries.empty());
    EXPECT_EQ(names_in(downloads()), std::vector<std::string>{"a.txt.bak"});
}

// E1 staged a.iso from Downloads and was undone; the user kept that file elsewhere; another
// recipe then filed a different a.iso into Downloads (E2), naming Downloads as it is or
// through a folder link. Redo of E1 leaves E2's file alone, and E2 can still be undone.
TEST_F(FileIdentityTest, RedoLeavesAnotherFileAtTheOriginAlone) {
    for (const bool through_link : {false, true}) {
        SCOPED_TRACE(through_link ? "through a folder link" : "Downloads as it is");
        const std::string link = core_->known.home + "/dl";
        Rule stage = make_rule("stage", {"{downloads}"}, StageDelete{});
        stage.conditions.extensions = {"iso"};
        start_with({stage, make_rule("in", {"{desktop}"},
                                     MoveTo{through_link ? link : "{downloads}"})});
        fs::create_directory_symlink(downloads(), link);

        make_file(in_downloads("a.iso"));
        const UndoEntry e1 = pass_once();
        ASSERT_TRUE(undo_action(*core_, e1.id).ok());
        fs::rename(in_downloads("a.iso"), core_->known.home + "/kept.iso");
        const std::string other = make_file(core_->known.desktop + "/a.iso");
        const UndoEntry e2 = pass_once();
        ASSERT_EQ(e2.rule_id, "in");

        const Result<std::string> redone = redo_action(*core_, e1.id);
        ASSERT_FALSE(redone.ok());
        EXPECT_EQ(redone.error_text(), sentence("redo.other_file"));
        EXPECT_EQ(testing::read_text_file(in_downloads("a.iso")), "content of " + other);
        ASSERT_TRUE(undo_action(*core_, e2.id).ok());
        EXPECT_TRUE(exists(other));
    }
}

// E1 was undone, E2 filed another file at E1's place, the user took E2's file away and E1
// was redone into the place: the redone entry owns it. Undo of E2 leaves E1's file alone;
// undo of E1 puts it back.
TEST_F(FileIdentityTest, ARedoneEntryOwnsItsPlaceAgain) {
    start_with({make_rule("one", {"{downloads}"}, MoveTo{"{documents}"}),
                make_rule("two", {"{desktop}"}, MoveTo{"{documents}"})});
    const std::string place = core_->known.documents + "/a.txt";
    const std::string mine = make_file(in_downloads("a.txt"));
    const UndoEntry e1 = pass_once();
    ASSERT_TRUE(undo_action(*core_, e1.id).ok());
    const std::string theirs = make_file(core_->known.desktop + "/a.txt");
    const UndoEntry e2 = pass_once();
    ASSERT_EQ(e2.to, place);
    fs::remove(place);
    ASSERT_TRUE(redo_action(*core_, e1.id).ok());

    const Result<std::string> undone_e2 = undo_action(*core_, e2.id);
    ASSERT_FALSE(undone_e2.ok());
    EXPECT_EQ(undone_e2.error_text(), sentence("undo.other_file"));
    EXPECT_FALSE(exists(theirs));
    const Result<std::string> undone_e1 = undo_action(*core_, e1.id);
    ASSERT_TRUE(undone_e1.ok()) << undone_e1.error_text();
    EXPECT_EQ(testing::read_text_file(mine), "content of " + mine);
}

// Files made within one tick of the file system's clock share their birth time: such a
// file put at a filed file's place (the user removed the filed one and renamed the other)
// is another file all the same, which undo leaves alone.
TEST_F(FileIdentityTest, AFileBornInTheSameTickIsAnotherFile) {
    const std::string filed = core_->known.documents + "/a.txt";
    const std::string other = core_->known.documents + "/b.txt";
    fs::create_directories(core_->known.documents);
    bool twins = false;
    for (int tried = 0; tried < 1000 && !twins; ++tried) {
        fs::remove(filed);
        fs::remove(other);
        testing::write_text_file(filed, "filed");
        testing::write_text_file(other, "another file");
        const Result<platform::FileInfo> a = platform::file_info(filed, false);
        const Result<platform::FileInfo> b = platform::file_info(other, false);
        twins = a && b && a->born && b->born && *a->born == *b->born;
    }
    if (!twins) GTEST_SKIP() << "no two new files here share a birth time";
    UndoEntry moved;
    moved.id = "1-1";
    moved.kind = "moved";
    moved.from = in_downloads("a.txt");
    moved.to = filed;
    moved.file = identity_of(*platform::file_info(filed, false));
    ASSERT_TRUE(core_->logbook.append({moved}).ok());
    fs::remove(filed);
    fs::rename(other, filed);

    const Result<std::string> undone = undo_action(*core_, "1-1");
    ASSERT_FALSE(undone.ok());
    EXPECT_EQ(undone.error_text(), sentence("undo.other_file"));
    EXPECT_EQ(testing::read_text_file(filed), "another file");
    EXPECT_FALSE(exists(moved.from));
}

// On a drive that ignores letter case, E1 filed Report.pdf into Documents, the user removed
// it, and E2 filed report.pdf there: "Report.pdf" now names E2's file, which undo of E1
// leaves alone.
TEST_F(FileIdentityTest, UndoOnADriveThatIgnoresCaseLeavesAnotherEntrysFile) {
    start_with({make_rule("one", {"{downloads}"}, MoveTo{"{documents}"}),
                make_rule("two", {"{desktop}"}, MoveTo{"{documents}"})});
    const testing::CaseBlindDrive stick(home_.path("backing"), home_.path("stick"));
    if (!stick.mounted()) GTEST_SKIP() << stick.why_not();
    core_->known.downloads = stick.root() + "/Downloads";
    core_->known.desktop = stick.root() + "/Desktop";
    core_->known.documents = stick.root() + "/Documents";
    for (const std::string& folder :
         {core_->known.downloads, core_->known.desktop, core_->known.documents}) {
        fs::create_directories(folder);
    }

    make_file(in_downloads("Report.pdf"));
    const UndoEntry e1 = pass_once();
    ASSERT_EQ(e1.to, core_->known.documents + "/Report.pdf");
    // Made first, so that it cannot take the removed file's inode number: the drive keeps
    // no birth times.
    const std::string other = make_file(core_->known.desktop + "/report.pdf");
    fs::remove(e1.to);
    const UndoEntry e2 = pass_once();
    ASSERT_EQ(e2.to, core_->known.documents + "/report.pdf");

    const Result<std::string> undone = undo_action(*core_, e1.id);
    ASSERT_FALSE(undone.ok());
    EXPECT_EQ(undone.error_text(), sentence("undo.other_file"));
    EXPECT_EQ(testing::read_text_file(e2.to), "content of " + other);
    EXPECT_FALSE(exists(e1.from));
    EXPECT_TRUE(undo_action(*core_, e2.id).ok());
}

// A photo filed from a memory card into Pictures, a file filed onto the card: with the card
// unplugged, undo and redo make no folder in its empty mount point (or where it was) on the
// home drive, and say the card is not connected; plugged in again, they work.
TEST_F(FileIdentityTest, UndoAndRedoWaitForAnUnpluggedDrive) {
    struct Case {
        const char* what;
        bool onto_card;          // the entry filed its file onto the card (a redo is tried)
        bool mount_point_removed;  // as some desktops do on unmounting
    } cases[] = {
        {"undo, the mount point left empty", false, false},
        {"undo, the mount point removed", false, true},
        {"redo, the mount point left empty", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::SmallMount card("tmpfs", "size=4m");
        if (!card.mounted()) {
            GTEST_SKIP() << card.why_not();
        }
        const std::string photos = core_->known.home + "/Photos";
        start_with({c.onto_card ? make_rule("out", {photos}, MoveTo{card.root() + "/Backup"})
                                : make_rule("in", {card.root() + "/DCIM"}, MoveTo{"{pictures}"})});
        const std::string card_folder = card.root() + (c.onto_card ? "/Backup" : "/DCIM");
        make_file((c.onto_card ? photos : card_folder) + "/img1.jpg");
        const UndoEntry entry = pass_once();
        EXPECT_EQ(c.onto_card ? entry.to_drive : entry.from_drive, card.root());
        if (c.onto_card) {
            ASSERT_TRUE(undo_action(*core_, entry.id).ok());
        }
        const std::string left_at = c.onto_card ? entry.from : entry.to;

        ASSERT_EQ(::umount2(card.root().c_str(), 0), 0);
        if (c.mount_point_removed) {
            ASSERT_EQ(::rmdir(card.root().c_str()), 0);
        }
        const Result<std::string> refused =
            c.onto_card ? redo_action(*core_, entry.id) : undo_action(*core_, entry.id);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error_text(),
                  sentence(c.onto_card ? "redo.drive_gone" : "undo.drive_gone"));
        EXPECT_TRUE(exists(left_at));
        EXPECT_FALSE(exists(card_folder));

        // Plugged in again.
        ::mkdir(card.root().c_str(), 0755);
        ASSERT_EQ(::mount("tidyloom-test", card.root().c_str(), "tmpfs", 0, "size=4m"), 0);
        const Result<std::string> done =
            c.onto_card ? redo_action(*core_, entry.id) : undo_action(*core_, entry.id);
        ASSERT_TRUE(done.ok()) << done.error_text();
        const std::string on_card = card_folder + "/img1.jpg";
        EXPECT_TRUE(exists(on_card));
        EXPECT_EQ(platform::file_info(on_card, false)->device,
                  platform::file_info(card.root(), false)->device);
    }
}

}  // namespace
}  // namespace tidyloom
