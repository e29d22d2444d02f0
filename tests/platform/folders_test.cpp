// The user's known folders, the data folder and the config folder, from the environment.
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/folders.hpp"
#include "support/fresh_process.hpp"
#include "support/temp_home.hpp"

namespace tidyloom::platform {
namespace {

using testing::TempHome;
using testing::write_text_file;

// Uses EXPECT throughout, so one wrong folder does not hide the others. A failure is reported at
// the line in here, not at the caller's line.
void expect_known(const KnownFolders& known, const std::string& home, const std::string& desktop,
                  const std::string& downloads, const std::string& documents,
                  const std::string& pictures) {
    EXPECT_EQ(known.home, home);
    EXPECT_EQ(known.desktop, desktop);
    EXPECT_EQ(known.downloads, downloads);
    EXPECT_EQ(known.documents, documents);
    EXPECT_EQ(known.pictures, pictures);
}

TEST(KnownFolders, TidyloomHomeWinsOverEverything) {
    TempHome temp;
    const std::string forced = temp.path("forced");
    temp.set_env("TIDYLOOM_HOME", forced);
    // A valid entry that would send Downloads to /elsewhere. Getting forced/Downloads below shows
    // that the file has no say while TIDYLOOM_HOME is set.
    write_text_file(temp.path("xdg-config/user-dirs.dirs"), "XDG_DOWNLOAD_DIR=\"/elsewhere\"\n");
    expect_known(known_folders(), forced, forced + "/Desktop", forced + "/Downloads",
                 forced + "/Documents", forced + "/Pictures");
    EXPECT_EQ(config_home(), forced + "/.config");

    // Present but empty still counts: the folders are relative to the current folder.
    temp.set_env("TIDYLOOM_HOME", "");
    // An empty home is joined without a slash: "Desktop", not "/Desktop", which would be a folder
    // at the root of the file system.
    expect_known(known_folders(), "", "Desktop", "Downloads", "Documents", "Pictures");
}

TEST(KnownFolders, ReadsTheUserDirsFileAndFallsBackPerFolder) {
    TempHome temp;
    temp.set_env("TIDYLOOM_HOME", std::nullopt);
    const std::string home = temp.home();
    // Each line tries one rule of the parser: comments are skipped, leading spaces are allowed,
    // $HOME is replaced, \" becomes a plain quote, a key that is not needed (music) does no harm,
    // and a value without quotes is ignored.
    write_text_file(temp.path("xdg-config/user-dirs.dirs"),
                    "# written by xdg-user-dirs-update\n"
                    "XDG_DESKTOP_DIR=\"$HOME/\"\n"  // home itself: switched off
                    "  XDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n"
                    "XDG_PICTURES_DIR=\"/srv/photos/My \\\"best\\\"\"\n"
                    "XDG_MUSIC_DIR=\"$HOME/Music\"\n"
                    "XDG_DOCUMENTS_DIR=relative/not-quoted\n");
    // Desktop and Documents get their default names under home, one because its entry is home
    // itself and the other because its entry is not quoted. A bad entry costs only its own folder:
    // Downloads and Pictures still come from the file.
    expect_known(known_folders(), home, home + "/Desktop", home + "/Téléchargements",
                 home + "/Documents", "/srv/photos/My \"best\"");
    EXPECT_EQ(config_home(), temp.path("xdg-config"));

    // Without XDG_CONFIG_HOME the file lives in ~/.config.
    temp.set_env("XDG_CONFIG_HOME", std::nullopt);
    // Names only Documents, so the other three must fall back. If the earlier file under
    // xdg-config were still read, Downloads would come out as Téléchargements.
    write_text_file(home + "/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
    expect_known(known_folders(), home, home + "/Desktop", home + "/Downloads", home + "/Docs",
                 home + "/Pictures");
    EXPECT_EQ(config_home(), home + "/.config");
}

TEST(KnownFolders, IgnoresAnOversizedUserDirsFile) {
    TempHome temp;
    temp.set_env("TIDYLOOM_HOME", std::nullopt);
    const std::string home = temp.home();
    // The good entry stands first, ahead of 71,680 bytes of padding. A reader that cut the file at
    // its limit would still find /elsewhere, so the default below proves that the file is dropped
    // as a whole.
    write_text_file(temp.path("xdg-config/user-dirs.dirs"),
                    "XDG_DOWNLOAD_DIR=\"/elsewhere\"\n" + std::string(70 * 1024, '#'));
    EXPECT_EQ(known_folders().downloads, home + "/Downloads");
}

TEST(DataFolder, FollowsTheOverrideThenTheXdgRules) {
    TempHome temp;
    const std::string home = temp.home();
    struct Case {
        std::optional<std::string> data_dir;
        std::optional<std::string> xdg_data;
        std::string expected;
    };
    // The override is taken as it stands, even when empty or relative, and no application folder
    // is added to it. XDG_DATA_HOME counts only when absolute: "relative" gives the same result as
    // leaving it unset.
    const Case cases[] = {
        {"", "/xdg", ""},  // empty: the current folder
        {"rel/data", "/xdg", "rel/data"},
        {std::nullopt, "/xdg", "/xdg/com.quenmoor.tidyloom"},
        {std::nullopt, "relative", home + "/.local/share/com.quenmoor.tidyloom"},
        {std::nullopt, std::nullopt, home + "/.local/share/com.quenmoor.tidyloom"},
    };
    for (const Case& c : cases) {
        // Prints an unset variable as (unset), so that a failure in the first row, where the
        // override is empty, can be told from one where it is missing.
        SCOPED_TRACE(c.data_dir.value_or("(unset)") + " / " + c.xdg_data.value_or("(unset)"));
        temp.set_env("TIDYLOOM_DATA_DIR", c.data_dir);
        temp.set_env("XDG_DATA_HOME", c.xdg_data);
        EXPECT_EQ(data_folder().value(), c.expected);
    }
}

TEST(DataFolder, WithoutHomeUsesThePasswordDatabase) {
    TempHome temp;
    temp.set_env("TIDYLOOM_DATA_DIR", std::nullopt);
    temp.set_env("XDG_DATA_HOME", std::nullopt);
    temp.set_env("HOME", std::nullopt);
    const passwd* entry = ::getpwuid(::getuid());
    // Without a home folder in the user's entry there is no path to compare with, so the test
    // stops here instead of reading through a null pointer.
    ASSERT_TRUE(entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] != '\0');
    EXPECT_EQ(data_folder().value(),
              std::string(entry->pw_dir) + "/.local/share/com.quenmoor.tidyloom");
}

// A user id that the password database does not know.
uid_t unknown_user() {
    // Counts up past ids that are in use: if 54321 and 54322 had entries, the result would be
    // 54323.
    uid_t uid = 54321;
    while (::getpwuid(uid) != nullptr) ++uid;
    return uid;
}

TEST(DataFolder, WithoutAnyHomeSaysWhy) {
    if (testing::ran_in_fresh_process()) return;
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to become a user the system does not know";
    TempHome temp;
    temp.set_env("TIDYLOOM_DATA_DIR", std::nullopt);
    temp.set_env("XDG_DATA_HOME", std::nullopt);
    // Empty, not removed: the message expected at the end still says "HOME is not set", so an
    // empty HOME counts as none.
    temp.set_env("HOME", "");
    // Chosen before the fork because both sides need it: the child becomes this user, and the
    // parent builds the expected message from the number.
    const uid_t uid = unknown_user();
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    // Giving up root cannot be undone within a process, so a child does it and sends its answer
    // back through the pipe. The parent stays root.
    const pid_t child = testing::fork_alone();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipe_fds[0]);
        // The child leaves through _exit on every path, which skips destructors and exit handlers:
        // temp and the test run belong to the parent. Code 2 means the user could not be changed,
        // code 3 that the answer was not written in full.
        if (::setuid(uid) != 0) ::_exit(2);
        const Result<std::string> found = data_folder();
        const std::string said = found.ok() ? "found " + found.value() : found.error_text();
        const bool written = ::write(pipe_fds[1], said.data(), said.size()) ==
                             static_cast<ssize_t>(said.size());
        ::_exit(written ? 0 : 3);
    }
    ::close(pipe_fds[1]);
    std::string said;
    char buffer[256];
    // The read returns 0 only once no write end is open, which is why the parent closed its own
    // copy first. With that copy open the loop would never end. The bytes carry no final null, so
    // each piece is added by its length.
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, n);
    ::close(pipe_fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(said, "HOME is not set and user " + std::to_string(uid) +
                        " has no entry in the password database");
}

}  // namespace
}  // namespace tidyloom::platform
