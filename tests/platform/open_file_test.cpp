// Files worked on through a descriptor: never replacing, reading at offsets, mapping.
#include "platform/open_file.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_home.hpp"

namespace tidyloom::platform {
namespace {

namespace fs = std::filesystem;
using testing::read_text_file;
using testing::TempHome;
using testing::write_text_file;

TEST(OpenFile, ANewFileNeverReplacesAFileOrFollowsALink) {
    TempHome home;
    write_text_file(home.path("taken"), "keep");
    write_text_file(home.path("target"), "keep");
    fs::create_symlink(home.path("target"), home.path("link"));
    // The dangling link has no file behind it, so a creation that followed links would succeed
    // here and make "nowhere".
    fs::create_symlink(home.path("nowhere"), home.path("dangling"));
    for (const char* name : {"taken", "link", "dangling"}) {
        auto made = create_new_file(home.path(name), 0600);
        ASSERT_FALSE(made.ok()) << name;
        // The name itself is what must be free: a link counts as existing whether or not its
        // target does, so all three names give the same error code.
        EXPECT_EQ(made.error().os_code, EEXIST) << name;
    }
    EXPECT_EQ(read_text_file(home.path("target")), "keep");
    EXPECT_FALSE(fs::exists(home.path("nowhere")));
    EXPECT_FALSE(open_for_reading(home.path("link")).ok()) << "a link was followed";

    auto made = create_new_file(home.path("new"), 0600);
    ASSERT_TRUE(made.ok()) << made.error_text();
    ASSERT_TRUE(write_all(made->get(), "written whole").ok());
    ASSERT_TRUE(sync_file(made->get()).ok());
    // The file is read back by its name while the descriptor is still open, so the content does
    // not depend on closing it first.
    EXPECT_EQ(read_text_file(home.path("new")), "written whole");
    // The mask leaves only the nine permission bits. The mode 0600 asks for nothing for group or
    // others, so a usual umask does not alter the result.
    EXPECT_EQ(fs::status(home.path("new")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST(OpenFile, ReadsAtOffsetsAndMapsWholeFiles) {
    TempHome home;
    write_text_file(home.path("ten"), "0123456789");
    write_text_file(home.path("empty"), "");
    auto ten = open_for_reading(home.path("ten"));
    ASSERT_TRUE(ten.ok());
    std::vector<unsigned char> buffer(4);
    struct Case {
        std::uint64_t offset;
        std::string expected;
    };
    // The buffer holds four bytes and the file ten: offset 8 gives the two that are left. Offsets
    // at the end or past it are no error, they succeed with a count of zero.
    for (const Case& c : {Case{0, "0123"}, Case{8, "89"}, Case{10, ""}, Case{50, ""}}) {
        auto got = read_at(ten->get(), c.offset, buffer);
        ASSERT_TRUE(got.ok());
        // One buffer serves every read, so just the first *got bytes belong to this one; those
        // behind them may be left from an earlier read.
        EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + static_cast<long>(*got)), c.expected)
            << c.offset;
    }
    auto size = open_file_size(ten->get());
    ASSERT_TRUE(size.ok());
    EXPECT_EQ(*size, 10u);

    auto mapped = MappedFile::map(ten->get());
    ASSERT_TRUE(mapped.ok());
    EXPECT_EQ(std::string(mapped->bytes().begin(), mapped->bytes().end()), "0123456789");
    auto empty = open_for_reading(home.path("empty"));
    ASSERT_TRUE(empty.ok());
    // Mapping a length of zero fails in mmap, so an empty file has to succeed with an empty range
    // instead. Callers can then treat it like any other file.
    auto mapped_empty = MappedFile::map(empty->get());
    ASSERT_TRUE(mapped_empty.ok()) << "an empty file cannot be mapped by the system";
    EXPECT_TRUE(mapped_empty->bytes().empty());
}

}  // namespace
}  // namespace tidyloom::platform
