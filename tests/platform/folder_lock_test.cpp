/*
 * Tests two ways of holding a folder: a lock on the folder itself and a lock file inside it. In
 * both, a second claim made while the first is alive must fail with EWOULDBLOCK, so one process is
 * enough to show exclusion. The lock file cases prepare files with the test's own rights, then
 * make the claims as a user whom permissions bind, and read the outcome from one number.
 */
#include "platform/folder_lock.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>

#include "platform/fs.hpp"
#include "support/as_nobody.hpp"
#include "support/fresh_process.hpp"
#include "support/temp_home.hpp"

namespace tidyloom::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempHome;
using testing::read_text_file;
using testing::write_text_file;

// One folder, one holder, however its path is spelled: through a link to it, with "/./".
TEST(FolderLock, EverySpellingOfAFolderSharesItsLock) {
    TempHome home;
    const std::string folder = home.path("data");
    fs::create_symlink(folder, home.path("data-link"));
    // `held` has to live through the loop, since the claims below are refused only while it holds
    // the folder.
    Result<FolderLock, FolderLockError> held = FolderLock::claim(folder, "x.lock");
    ASSERT_TRUE(held.ok()) << held.error_text();
    for (const std::string& other : {home.path("data-link"), home.path("./data/.")}) {
        const Result<FolderLock, FolderLockError> again = FolderLock::claim(other, "x.lock");
        ASSERT_FALSE(again.ok()) << other;
        EXPECT_EQ(again.error().why.os_code, EWOULDBLOCK);
        // The error names the path as the caller spelled it, not the folder it resolves to.
        EXPECT_EQ(again.error().path, other);
    }
    // A folder that can be locked itself gets no lock file.
    EXPECT_FALSE(fs::exists(folder + "/x.lock"));
}

// Where a folder cannot be locked, its lock file stands in: a regular file this process may
// write, made when missing; anything else at the name is refused and left as it is.
TEST(FolderLock, TheLockFileIsARegularFileThisProcessMayWrite) {
    if (testing::ran_in_fresh_process()) return;
    struct Case {
        const char* what;
        std::function<void(const std::string& lock, const std::string& elsewhere)> plant;
        int refused;  // 0: held; else the error (EINVAL: not a regular file)
    };
    const Case cases[] = {
        {"nothing yet", [](const std::string&, const std::string&) {}, 0},
        {"a file of ours",
         [](const std::string& lock, const std::string&) {
             // The test's user creates the file, so it must be handed over to count as the
             // claiming user's own.
             write_text_file(lock, "");
             ASSERT_EQ(::chown(lock.c_str(), testing::kNobody, testing::kNobody), 0);
         },
         0},
        {"a link", [](const std::string& lock, const std::string& to) { fs::create_symlink(to, lock); },
         EINVAL},
        {"a FIFO", [](const std::string& lock, const std::string&) { ::mkfifo(lock.c_str(), 0666); },
         EINVAL},
        {"a folder", [](const std::string& lock, const std::string&) { fs::create_directory(lock); },
         EINVAL},
        {"another user's file open to its owner only",
         [](const std::string& lock, const std::string&) {
             // Not handed over: the file still belongs to the test's user, and with read and write
             // for its owner only, the claim ends in EACCES.
             write_text_file(lock, "");
             fs::permissions(lock, fs::perms::owner_read | fs::perms::owner_write);
         },
         EACCES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempHome home;
        const std::string folder = home.data();
        const std::string lock = folder + "/x.lock";
        const std::string elsewhere = home.path("elsewhere.txt");
        write_text_file(elsewhere, "not a lock");
        // Lets the other user pass through the temporary root to reach the data folder.
        fs::permissions(home.root(), fs::perms::others_exec, fs::perm_options::add);
        // As owner of the folder, that user can create the missing lock file in the first case.
        ASSERT_EQ(::chown(folder.c_str(), testing::kNobody, testing::kNobody), 0);
        c.plant(lock, elsewhere);
        // symlink_status does not follow a link, so a planted link is recorded as a link.
        const fs::file_status planted = fs::symlink_status(lock);

        // As a user whom permissions stop: 0 held and exclusive, 10 + errno refused.
        const int code = testing::run_as_nobody([&] {
            const Result<FolderLock, FolderLockError> first = FolderLock::claim_lock_file(folder, "x.lock");
            // Adding 10 keeps error codes apart from the lambda's own results: 1 is a refusal that
            // names the wrong path, 2 a second claim that was not refused as busy. On Linux EINVAL
            // is 22 and so arrives as 32.
            if (!first.ok()) return first.error().path == lock ? 10 + first.error().why.os_code : 1;
            const Result<FolderLock, FolderLockError> second =
                FolderLock::claim_lock_file(folder, "x.lock");
            return !second.ok() && second.error().why.os_code == EWOULDBLOCK ? 0 : 2;
        });
        if (c.refused == 0) {
            EXPECT_EQ(code, 0);
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(lock)));
        } else {
            EXPECT_EQ(code, 10 + c.refused);
            // The refused entry must still be of the kind that was planted, not replaced by a
            // fresh lock file.
            EXPECT_EQ(fs::symlink_status(lock).type(), planted.type());
        }
        // The planted link points to this file, so changed text would mean the claim had written
        // through the link.
        EXPECT_EQ(read_text_file(elsewhere), "not a lock");
    }
}

}  // namespace
}  // namespace tidyloom::platform
