// The shelf of large replies: each goes once, to the page that asked, and nothing stays
// behind a page that moved on.
#include "shell/reply_shelf.hpp"

#include <gtest/gtest.h>

namespace tidyloom::shell {
namespace {

using namespace std::chrono_literals;

TEST(ReplyShelf, AKeptReplyGoesOnceToItsPageAndNothingOutlivesThePage) {
    ReplyShelf shelf;
    const int main_page = 0;
    const int pill_page = 0;
    const void* main = &main_page;
    const void* pill = &pill_page;
    shelf.open(main);
    shelf.open(pill);
    const auto now = ReplyShelf::Clock::now();

    const std::optional<std::string> path = shelf.put(main, "[1,2,3]", now);
    ASSERT_TRUE(path);
    EXPECT_TRUE(path->starts_with(kReplyPathPrefix));
    EXPECT_EQ(shelf.take(pill, *path), std::nullopt);
    EXPECT_EQ(shelf.take(main, *path), "[1,2,3]");
    EXPECT_EQ(shelf.take(main, *path), std::nullopt);

    // A page that loads anew, or closes, leaves nothing; a closed page gets nothing kept.
    const std::string reloaded = *shelf.put(main, "a", now);
    const std::string other = *shelf.put(pill, "b", now);
    shelf.drop(main, false);
    EXPECT_EQ(shelf.take(main, reloaded), std::nullopt);
    EXPECT_EQ(shelf.kept(), 1u);
    shelf.drop(pill, true);
    EXPECT_EQ(shelf.kept(), 0u);
    EXPECT_EQ(shelf.put(pill, "c", now), std::nullopt);
    EXPECT_EQ(shelf.take(pill, other), std::nullopt);

    // One never fetched goes a minute later.
    const std::string forgotten = *shelf.put(main, "d", now);
    const std::string fresh = *shelf.put(main, "e", now + ReplyShelf::kKeptFor + 1s);
    EXPECT_EQ(shelf.take(main, forgotten), std::nullopt);
    EXPECT_EQ(shelf.take(main, fresh), "e");
}

}  // namespace
}  // namespace tidyloom::shell
