// What a pass never does to the user's files: file again a file whose undo it finished
// itself.
#include <gtest/gtest.h>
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

// Runs `work` in a child process that ends the first time it reaches checkpoint `point`,
// without any clean-up; true when it got there.
bool killed_at(Core& core, std::string_view point, const std::function<void()>& work) {
    const pid_t child = ::fork();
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
