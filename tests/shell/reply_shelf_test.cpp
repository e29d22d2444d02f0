// The shelf of kept replies: each goes once, to the load of the page that asked, and what
// nobody fetches goes with its load, in time, or under the byte cap.
#include "shell/reply_shelf.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tidyloom::shell {
namespace {

using namespace std::chrono_literals;
using Clock = ReplyShelf::Clock;

std::string path_of(std::optional<std::uint64_t> number) {
    return std::string(kReplyPathPrefix) + (number ? std::to_string(*number) : "none");
}

TEST(ReplyShelf, AKeptReplyGoesOnceToTheLoadThatAskedAndNothingOutlivesTheLoad) {
    ReplyShelf shelf;
    const int main_view = 0;
    const int pill_view = 0;
    const ReplyShelf::Load main = shelf.begin_load(&main_view);
    const ReplyShelf::Load pill = shelf.begin_load(&pill_view);

    const std::string path = path_of(shelf.put(main, "[1,2,3]"));
    EXPECT_EQ(shelf.take(&pill_view, path), std::nullopt);
    EXPECT_EQ(shelf.take(&main_view, path), "[1,2,3]");
    EXPECT_EQ(shelf.take(&main_view, path), std::nullopt);
    for (const char* wrong : {"/.reply/", "/.reply/x", "/.reply/1x", "/reply/1", "/.reply/-1"}) {
        EXPECT_EQ(shelf.take(&main_view, wrong), std::nullopt) << wrong;
    }

    // A view that loads anew: what was kept for its earlier page goes, and an answer that
    // comes for that page afterwards is not kept for the new one.
    const std::string before = path_of(shelf.put(main, "a"));
    const std::string other = path_of(shelf.put(pill, "b"));
    const ReplyShelf::Load reloaded = shelf.begin_load(&main_view);
    EXPECT_EQ(shelf.take(&main_view, before), std::nullopt);
    EXPECT_EQ(shelf.put(main, "late"), std::nullopt);
    EXPECT_EQ(shelf.kept(), 1u);
    EXPECT_EQ(shelf.take(&main_view, path_of(shelf.put(reloaded, "c"))), "c");

    // A view that closes leaves nothing, and nothing more is kept for it.
    shelf.close(&pill_view);
    EXPECT_EQ(shelf.kept(), 0u);
    EXPECT_EQ(shelf.bytes(), 0u);
    EXPECT_EQ(shelf.put(pill, "d"), std::nullopt);
    EXPECT_EQ(shelf.take(&pill_view, other), std::nullopt);
}

// What is never fetched goes when it has waited its time, with no other reply coming to
// sweep it out: the shelf asks to be woken.
TEST(ReplyShelf, AReplyNeverFetchedGoesInTimeOnItsOwn) {
    std::vector<Clock::duration> wakes;
    ReplyShelf shelf([&](Clock::duration after) { wakes.push_back(after); });
    const int view = 0;
    const ReplyShelf::Load load = shelf.begin_load(&view);
    const Clock::time_point start = Clock::now();

    const std::string first = path_of(shelf.put(load, "first", start));
    const std::string second = path_of(shelf.put(load, "second", start + 20s));
    ASSERT_EQ(wakes, std::vector<Clock::duration>{ReplyShelf::kKeptFor});

    shelf.expire(start + ReplyShelf::kKeptFor);
    EXPECT_EQ(shelf.take(&view, first), std::nullopt);
    EXPECT_EQ(shelf.kept(), 1u);
    ASSERT_EQ(wakes.size(), 2u);
    EXPECT_EQ(wakes.back(), Clock::duration(20s));

    shelf.expire(start + 20s + ReplyShelf::kKeptFor);
    EXPECT_EQ(shelf.take(&view, second), std::nullopt);
    EXPECT_EQ(shelf.kept(), 0u);
    EXPECT_EQ(shelf.bytes(), 0u);
    EXPECT_EQ(wakes.size(), 2u) << "nothing kept, nothing to wake for";
}

// The kept replies together stay under the cap: those kept longest go first; one reply
// larger than the cap is still kept, alone.
TEST(ReplyShelf, KeptRepliesStayUnderTheByteCapOldestGoingFirst) {
    ReplyShelf shelf({}, 10);
    const int view = 0;
    const ReplyShelf::Load load = shelf.begin_load(&view);
    const std::string a = path_of(shelf.put(load, "aaaa"));
    const std::string b = path_of(shelf.put(load, "bbbb"));
    const std::string c = path_of(shelf.put(load, "cccc"));
    EXPECT_EQ(shelf.bytes(), 8u);
    EXPECT_EQ(shelf.take(&view, a), std::nullopt);
    EXPECT_EQ(shelf.take(&view, b), "bbbb");

    const std::string big = path_of(shelf.put(load, std::string(25, 'x')));
    EXPECT_EQ(shelf.kept(), 1u);
    EXPECT_EQ(shelf.take(&view, c), std::nullopt);
    EXPECT_EQ(shelf.take(&view, big), std::string(25, 'x'));
    EXPECT_EQ(shelf.bytes(), 0u);
}

}  // namespace
}  // namespace tidyloom::shell
