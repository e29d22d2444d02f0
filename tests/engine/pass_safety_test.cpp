// What a pass never does to the user's files, whatever the drives do: file into the empty
// mount point of a drive that is out, or file again a file whose undo it finished itself.
// (A file whose line the logbook has no room for: run_test.cpp.)
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/pass_fixture.hpp"
#include "engine/run.hpp"
#include "engine/undo.hpp"
#include "support/fresh_process.hpp"
#include "support/other_file_system.hpp"

namespace tidyloom {
namespace {

namespace fs = std::filesystem;
using testing::make_rule;

class PassSafetyTest : public testing::PassFixture {
protected:
    // The files in a folder, or none when it is not there.
    static std::vector<std::string> files_in(const std::string& folder) {
        return fs::is_directory(folder) ? names_in(folder) : std::vector<std::string>{};
    }
};

// Mounts a small tmpfs on `folder` (made when missing); false when nothing can be mounted.
bool mount_card(const std::string& folder) {
    fs::create_directories(folder);
    return ::mount("tidyloom-test", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4m") == 0;
}

// A recipe files text files from Downloads into Card/Sorted, where a card (a tmpfs) is
// mounted in the home, and PDFs into Documents on the home drive. With the card in, a.txt
// goes onto it. With the card out (its mount point left empty, or removed as some desktops
// do), b.txt stays in Downloads with a record that says why, nothing is made where the card
// was, and the PDF recipe files on; so after the program starts again, which learns the
// card from the logbook (a mount point whose name has quotes is written escaped there).
// With the card back, the next pass files b.txt onto it.
TEST_F(PassSafetyTest, AFileWaitsForTheDriveOfItsDestination) {
    const struct {
        const char* name;
        bool mount_point_removed;
    } cases[] = {{"Card", false}, {"Card \"2\"", true}};
    for (const auto& c : cases) {
        const bool mount_point_removed = c.mount_point_removed;
        SCOPED_TRACE(mount_point_removed ? "the mount point removed" : "the mount point left empty");
        const std::string card = core_->known.home + "/" + c.name;
        Rule onto_card = make_rule("card", {"{downloads}"}, MoveTo{card + "/Sorted"});
        onto_card.conditions.extensions = {"txt"};
        Rule pdfs = make_rule("pdfs", {"{downloads}"}, MoveTo{"{documents}/PDFs"});
        pdfs.conditions.extensions = {"pdf"};
        testing::configure(*core_, [&](Config& config) { config.rules = {onto_card, pdfs}; });
        const struct Unmount {
            std::string folder;
            ~Unmount() { ::umount2(folder.c_str(), MNT_DETACH); }
        } unmount{card};
        if (!mount_card(card)) {
            GTEST_SKIP() << "cannot mount a tmpfs";
        }
        make_file(in_downloads("a.txt"));
        ASSERT_EQ(run_all_rules(*core_).entries.size(), 1u);
        ASSERT_EQ(files_in(card + "/Sorted"), std::vector<std::string>{"a.txt"});

        ASSERT_EQ(::umount2(card.c_str(), 0), 0);
        if (mount_point_removed) {
            ASSERT_EQ(::rmdir(card.c_str()), 0);
        }
        for (const bool restarted : {false, true}) {
            SCOPED_TRACE(restarted ? "after a restart" : "in the same program");
            if (restarted) core_ = testing::make_test_core(home_.data(), clock_);
            make_file(in_downloads("b.txt"));
            make_file(in_downloads("c.pdf"));

            const RunReport report = run_all_rules(*core_);

            ASSERT_EQ(report.entries.size(), 1u);
            EXPECT_EQ(report.entries[0].from, in_downloads("c.pdf"));
            EXPECT_EQ(report.skipped,
                      (std::vector<SkipRecord>{
                          {"b.txt", "Recipe card", SkipReason::destination_drive_absent,
                           "The drive that holds this recipe's destination folder is not "
                           "connected, so Tidyloom left the file where it is. Connect the "
                           "drive and Tidyloom will file it on the next pass.",
                           card}}));
            EXPECT_EQ(files_in(downloads()), std::vector<std::string>{"b.txt"});
            EXPECT_EQ(exists(card), !mount_point_removed);
            EXPECT_EQ(files_in(card), std::vector<std::string>{});
            fs::remove_all(core_->known.documents);
        }

        ASSERT_TRUE(mount_card(card));
        EXPECT_EQ(run_all_rules(*core_).entries.size(), 1u);
        EXPECT_EQ(files_in(card + "/Sorted"), std::vector<std::string>{"b.txt"});
        EXPECT_EQ(platform::file_info(card + "/Sorted/b.txt", false)->device,
                  platform::file_info(card, false)->device);
        ASSERT_EQ(::umount2(card.c_str(), 0), 0);
    }
}

// Runs `work` in a child process that ends the first time it reaches checkpoint `point`,
// without any clean-up; true when it got there. Only in a fresh process (fresh_process.hpp).
bool killed_at(Core& core, std::string_view point, const std::function<void()>& work) {
    const pid_t child = testing::fork_alone();
    if (child == 0) {
        core.engine.checkpoint = [point](std::string_view reached) {
            if (reached == point) ::_exit(3);
        };
        work();
        ::_exit(0);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 3;
}

// An undo of a move across drives, killed once the file is back in Downloads and the
// original gone, before its line is rewritten: the next pass (its recipe on) finishes the
// undo, so the entry is undone and the file pinned, and files nothing: the file stays in
// Downloads, where the user put it back.
TEST_F(PassSafetyTest, AnUndoCutShortIsFinishedAndKeptByTheNextPass) {
    if (testing::ran_in_fresh_process()) return;
    const testing::OtherFileSystem shm;
    const std::string other = shm.usable_beside(home_.root());
    if (other.empty()) GTEST_SKIP() << "no second file system at /dev/shm";
    const std::string sorted = other + "/Sorted";
    testing::configure(*core_, [&](Config& c) {
        c.rules = {make_rule("across", {"{downloads}"}, MoveTo{sorted})};
    });
    make_file(in_downloads("a.bin"));
    const RunReport filed = run_all_rules(*core_);
    ASSERT_EQ(filed.entries.size(), 1u);
    const std::string id = filed.entries[0].id;

    ASSERT_TRUE(killed_at(*core_, "mover.removed", [&] { (void)undo_action(*core_, id); }));
    ASSERT_EQ(files_in(downloads()), std::vector<std::string>{"a.bin"});
    ASSERT_FALSE(core_->logbook.entries()[0].undone);

    const RunReport next = run_all_rules(*core_);

    EXPECT_TRUE(next.entries.empty());
    EXPECT_EQ(files_in(downloads()), std::vector<std::string>{"a.bin"});
    EXPECT_EQ(files_in(sorted), std::vector<std::string>{});
    const std::vector<UndoEntry> logged = core_->logbook.entries();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_TRUE(logged[0].undone);
    const platform::MutexLock lock(core_->config_mutex);
    EXPECT_EQ(core_->config.pinned, std::vector<std::string>{in_downloads("a.bin")});
}

}  // namespace
}  // namespace tidyloom
