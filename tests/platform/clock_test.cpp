/*
 * Checks the conversion between time points and Unix seconds, and the clock that tests set by
 * hand.
 */
#include "platform/clock.hpp"

#include <gtest/gtest.h>

namespace tidyloom::platform {
namespace {

TEST(Clock, UnixSecondsRoundDownAlsoBefore1970) {
    using std::chrono::milliseconds;
    EXPECT_EQ(unix_seconds(TimePoint(milliseconds(1500))), 1);
    // Cutting toward zero would give 0 here.
    EXPECT_EQ(unix_seconds(TimePoint(milliseconds(-1))), -1);
    EXPECT_EQ(unix_seconds(from_unix_seconds(-86400)), -86400);
}

TEST(Clock, FromUnixSecondsSaturates) {
    // Seconds beyond the clock's range must stop at its ends, not overflow.
    EXPECT_EQ(from_unix_seconds(INT64_MAX), TimePoint::max());
    EXPECT_EQ(from_unix_seconds(INT64_MIN), TimePoint::min());
}

TEST(Clock, FixedClockGivesItsDate) {
    FixedClock clock(from_unix_seconds(0), LocalDate{2025, 3, 7});
    EXPECT_EQ(clock.today_local(), (LocalDate{2025, 3, 7}));
    // Setting a time drops the fixed date.
    clock.set(from_unix_seconds(10));
    EXPECT_EQ(unix_seconds(clock.now()), 10);
    EXPECT_EQ(clock.today_local(), local_date(from_unix_seconds(10)));
}

}  // namespace
}  // namespace tidyloom::platform
