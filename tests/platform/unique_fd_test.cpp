// The descriptor owner: exactly one close, whoever ends up holding it.
#include "platform/unique_fd.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <utility>

namespace tidyloom::platform {
namespace {

// F_GETFD only asks for the descriptor's flags and fails if the number is not open. A closed
// number can be given out again, so the answer means something only if nothing was opened in
// between.
bool is_open(int fd) { return fcntl(fd, F_GETFD) != -1; }

int open_null() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

TEST(UniqueFd, ClosesOnceWhereverItIsMoved) {
    int raw = -1;
    {
        UniqueFd outer;
        {
            UniqueFd held(open_null());
            raw = held.get();
            ASSERT_TRUE(held.valid());
            UniqueFd moved(std::move(held));
            EXPECT_FALSE(held.valid());
            outer = std::move(moved);
            EXPECT_FALSE(moved.valid());
        }
        // Both inner owners have been destroyed by now, so only "outer" can be keeping the
        // descriptor open.
        EXPECT_TRUE(is_open(raw)) << "a moved-from owner closed it";
        // Going through a reference keeps compilers from warning about a plain self-move.
        UniqueFd& self = outer;
        outer = std::move(self);
        EXPECT_TRUE(is_open(raw)) << "a move onto itself closed it";
    }
    EXPECT_FALSE(is_open(raw));
}

TEST(UniqueFd, ResetClosesTheOldAndReleaseHandsOver) {
    UniqueFd held(open_null());
    const int first = held.get();
    // The new descriptor is opened before reset closes the old one, so it cannot get the same
    // number, and the check on "first" stays meaningful.
    held.reset(open_null());
    EXPECT_FALSE(is_open(first));
    const int second = held.release();
    EXPECT_FALSE(held.valid());
    EXPECT_TRUE(is_open(second));
    ::close(second);
    // A negative number other than -1 is stored as -1, the one value for holding nothing.
    EXPECT_EQ(UniqueFd(-5).get(), -1);
}

}  // namespace
}  // namespace tidyloom::platform
