// Reading, writing and appending the program's own files; folders; path helpers.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/fs.hpp"
#include "support/temp_home.hpp"

namespace tidyloom::platform {
namespace {

using testing::read_text_file;
using testing::TempHome;
using testing::write_text_file;

// Sorted because a folder is listed in no fixed order. A folder that cannot be listed gives an
// empty list, which still fails a comparison with the names a test expects.
std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    auto listed = list_folder(folder);
    if (listed.ok()) {
        for (const DirEntry& entry : *listed) names.push_back(entry.name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(OsError, TextIsTheSystemsWordsAndTheCode) {
    // The wording is that of the GNU C library and the numbers are those of Linux, where EXDEV is
    // 18.
    EXPECT_EQ(os_error_text(2), "No such file or directory (os error 2)");
    const Error error = os_error(EXDEV);
    EXPECT_EQ(error.os_code, EXDEV);
    EXPECT_EQ(error.text, "Invalid cross-device link (os error 18)");
}

TEST(WriteFileAtomic, ReplacesTheWholeFileAndLeavesNoTemporaryFile) {
    TempHome home;
    const std::string folder = home.path("data");
    const std::string path = folder + "/config.json";
    // Much longer than the new text: writing 13 bytes over the start of these 1000 would leave 987
    // old ones behind, and the comparison below would show them.
    write_text_file(path, std::string(1000, 'o'));
    // Tighter than the mode a new file usually gets, so the check at the end shows whether the
    // replacement took over the old file's permissions.
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);

    ASSERT_TRUE(write_file_atomic(path, "{\"new\": true}").ok());
    EXPECT_EQ(read_text_file(path), "{\"new\": true}");
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"config.json"});
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A file that did not exist yet is created.
    ASSERT_TRUE(write_file_atomic(folder + "/fresh.json", "").ok());
    EXPECT_EQ(read_text_file(folder + "/fresh.json"), "");
}

TEST(WriteFileAtomic, FailsCleanlyAndLeavesWhatWasThere) {
    TempHome home;
    ASSERT_TRUE(create_folders(home.path("data/config.json")).ok());  // a folder in the way

    const Status missing = write_file_atomic(home.path("nowhere/config.json"), "x");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().os_code, ENOENT);
    // The writer does not make missing parent folders; callers have to create them first.
    EXPECT_FALSE(path_exists(home.path("nowhere")));

    const Status blocked = write_file_atomic(home.path("data/config.json"), "x");
    ASSERT_FALSE(blocked.ok());
    EXPECT_TRUE(is_folder(home.path("data/config.json")));
    // A temporary file left by the failed write would show up here as a second name.
    EXPECT_EQ(names_in(home.path("data")), std::vector<std::string>{"config.json"});
}

TEST(ReadFile, EnforcesTheLimitExactly) {
    TempHome home;
    const std::string path = home.path("log.jsonl");
    write_text_file(path, std::string(100, 'x'));

    // The limit is inclusive: 100 bytes pass a limit of 100. With 99 the read fails with EFBIG and
    // does not hand back a shortened text.
    auto at_limit = read_file(path, 100);
    ASSERT_TRUE(at_limit.ok());
    EXPECT_EQ(at_limit->size(), 100u);

    auto over = read_file(path, 99);
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().os_code, EFBIG);

    write_text_file(home.path("empty"), "");
    // A limit of 0 is a real limit, not "no limit", and an empty file just fits it.
    EXPECT_EQ(*read_file(home.path("empty"), 0), "");
    EXPECT_EQ(read_file(home.path("missing")).error().os_code, ENOENT);
    EXPECT_EQ(read_file(home.root()).error().os_code, EISDIR);
}

TEST(ReadFile, FindsAnOversizedFileTheSystemCannotMeasure) {
    // /proc files report size 0, so only the read itself can find the limit.
    auto limited = read_file("/proc/self/status", 10);
    ASSERT_FALSE(limited.ok());
    EXPECT_EQ(limited.error().os_code, EFBIG);
    auto whole = read_file("/proc/self/status");
    ASSERT_TRUE(whole.ok());
    EXPECT_NE(whole->find("Name:"), std::string::npos);
}

TEST(AppendFile, CreatesThenAppendsInOrder) {
    TempHome home;
    const std::string path = home.path("undo-log.jsonl");
    ASSERT_TRUE(append_file(path, "one\n").ok());
    // The second call must neither cut the file short nor write at its start, or "one" would be
    // lost.
    ASSERT_TRUE(append_file(path, "two\n").ok());
    EXPECT_EQ(read_text_file(path), "one\ntwo\n");

    // Append creates a missing file but not a missing folder.
    const Status status = append_file(home.path("missing/undo-log.jsonl"), "x");
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().os_code, ENOENT);
}

TEST(CreateFolders, MakesParentsAndReportsAFileInTheWay) {
    TempHome home;
    ASSERT_TRUE(create_folders(home.path("a/b/c")).ok());
    EXPECT_TRUE(is_folder(home.path("a/b/c")));
    EXPECT_TRUE(create_folders(home.path("a/b/c/")).ok());  // already there
    EXPECT_TRUE(create_folders("").ok());                    // the current folder

    write_text_file(home.path("a/file"), "x");
    struct Case {
        const char* path;
        const char* text;
    };
    // The code depends on where the file stands. As the last part of the path it is something that
    // already exists (17); as a parent of further parts it is not a folder that can be entered
    // (20).
    for (const Case& c : {Case{"a/file", "File exists (os error 17)"},
                          Case{"a/file/sub/deeper", "Not a directory (os error 20)"}}) {
        SCOPED_TRACE(c.path);
        const Status status = create_folders(home.path(c.path));
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error_text(), c.text);
    }
    // Neither failed call may replace or empty the file that was in the way.
    EXPECT_EQ(read_text_file(home.path("a/file")), "x");
}

}  // namespace
}  // namespace tidyloom::platform
