// When the program asks for a store rating.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "records/rating.hpp"
#include "records/time_math.hpp"

namespace tidyloom {
namespace {

// Builds logbooks of invented entries and puts them to should_ask_rating with a fixed time, so no
// result depends on the clock. A yes needs a packaged program, at least 25 counted entries on at
// least 5 UTC days, fewer than three asks within a year, a version not asked about yet and no undo
// within a day. Separate tests pin which entries count, how a time falls into a day, and how
// record_rating_ask changes the log that later decisions read.
constexpr std::int64_t kDay = 86'400;
constexpr std::int64_t kNow = 1'700'000'000;

// The result counts as activity once it is a day old, so a test can change one field and see its
// effect. Entries with equal ts share an id too, yet they are counted one by one.
UndoEntry entry(std::int64_t ts) {
    UndoEntry e;
    e.id = std::to_string(ts);
    e.ts = ts;
    e.rule = "Keep Downloads clean";
    e.kind = "moved";
    return e;
}

// `count` entries spread evenly over `days` UTC days, all at least a day old.
std::vector<UndoEntry> activity(std::size_t count, std::int64_t days) {
    std::vector<UndoEntry> entries;
    // For days = 5 the entries fall on the days from today - 7 to today - 3, at 01:00 UTC. That
    // leaves them old enough to count. days must not be 0, as it is the divisor below.
    const std::int64_t first_day = utc_day_number(kNow) - 2 - days;
    for (std::size_t i = 0; i < count; ++i) {
        entries.push_back(entry((first_day + static_cast<std::int64_t>(i) % days) * kDay + 3600));
    }
    return entries;
}

TEST(Rating, AsksOnlyWhenEveryTestPasses) {
    const std::vector<UndoEntry> enough = activity(25, 5);
    const RatingLog none;
    struct Case {
        const char* what;
        bool packaged;
        std::vector<UndoEntry> entries;
        RatingLog rating;
        bool asks;
    };
    // The inner braces fill RatingLog in order: ask times, versions asked about, time of the last
    // undo. An ask exactly 31,536,000 s old has left the window, one of 31,535,999 s is still in
    // it, and one slightly in the future counts as well. The smallest int64 must come out as long
    // ago, although subtracting it from kNow does not fit in 64 bits.
    const Case cases[] = {
        {"all pass", true, enough, none, true},
        {"not packaged", false, enough, none, false},
        {"24 entries on 10 days", true, activity(24, 10), none, false},
        {"100 entries on 4 days", true, activity(100, 4), none, false},
        {"two asks in the window", true, enough, {{kNow - 10, kNow - 20}, {}, 0}, true},
        {"three asks in the window", true, enough, {{kNow - 10, kNow - 20, kNow + 5}, {}, 0}, false},
        {"third ask exactly a year old", true, enough, {{kNow - 10, kNow - 20, kNow - 31'536'000}, {}, 0}, true},
        {"third ask a second younger", true, enough, {{kNow - 10, kNow - 20, kNow - 31'535'999}, {}, 0}, false},
        {"version already asked", true, enough, {{}, {"1.0.0"}, 0}, false},
        {"undo 86,399 s ago", true, enough, {{}, {}, kNow - 86'399}, false},
        {"undo 86,400 s ago", true, enough, {{}, {}, kNow - 86'400}, true},
        {"asks far in the past", true, enough, {{std::numeric_limits<std::int64_t>::min(), 0, 1}, {}, 0}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(should_ask_rating(c.packaged, c.entries, kNow, c.rating, "1.0.0"), c.asks) << c.what;
    }
}

TEST(Rating, WhichEntriesCountAsActivity) {
    UndoEntry undone = entry(kNow - kDay);
    undone.undone = true;
    UndoEntry nameless = entry(kNow - kDay);
    nameless.rule.clear();
    // Being purged, redone or staged does not stop an entry from counting; being undone or having
    // no rule name does.
    UndoEntry purged = entry(kNow - kDay - 1);
    purged.purged = true;
    purged.redone = true;
    purged.kind = "staged";
    const std::int64_t min = std::numeric_limits<std::int64_t>::min();
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    const std::vector<UndoEntry> entries = {entry(kNow - kDay), entry(kNow - kDay + 1), undone, nameless,
                                            purged, entry(min), entry(max)};
    // The times keep the order of the entries. One second short of a day is too recent, and so is
    // a time in the future.
    EXPECT_EQ(rating_activity_times(entries, kNow),
              (std::vector<std::int64_t>{kNow - kDay, kNow - kDay - 1, min}));
    // Extreme times from a hand-edited file neither overflow nor count wrongly.
    EXPECT_EQ(rating_activity_times({entry(max)}, min).size(), 0u);
    // max - min does not fit in 64 bits, but the age must still come out as more than a day.
    EXPECT_EQ(rating_activity_times({entry(min)}, max).size(), 1u);
}

TEST(Rating, DaysAreUtcAndRoundDown) {
    EXPECT_EQ(utc_day_number(0), 0);
    EXPECT_EQ(utc_day_number(86'399), 0);
    EXPECT_EQ(utc_day_number(86'400), 1);
    // C++ division rounds towards zero and would put -1 on day 0; the day number has to round
    // down.
    EXPECT_EQ(utc_day_number(-1), -1);
    EXPECT_EQ(utc_day_number(-86'400), -1);
    EXPECT_EQ(utc_day_number(-86'401), -2);
    // The smallest int64 is no multiple of 86,400, so rounding down gives one less than the
    // truncated quotient.
    EXPECT_EQ(utc_day_number(std::numeric_limits<std::int64_t>::min()),
              std::numeric_limits<std::int64_t>::min() / 86'400 - 1);

    // 22 entries on day -1 (ts -1 among them, 23:59:59 before the epoch) and one on each
    // of days 0, 1 and 2: 25 entries on four days.
    std::vector<UndoEntry> entries(21, entry(-1));
    for (std::int64_t day : {0, 1, 2}) entries.push_back(entry(day * kDay));
    entries.push_back(entry(-kDay));
    // Both calls see exactly 25 entries, so the number of days alone changes the answer.
    EXPECT_FALSE(should_ask_rating(true, entries, kNow, {}, "v"));
    // One second earlier is the day before: five days.
    entries.back() = entry(-kDay - 1);
    EXPECT_TRUE(should_ask_rating(true, entries, kNow, {}, "v"));
}

TEST(Rating, RecordingAnAsk) {
    RatingLog log;
    record_rating_ask(log, kNow, "1.0.0");
    EXPECT_EQ(log, (RatingLog{{kNow}, {"1.0.0"}, 0}));

    // Of the three old asks only the one of 31,535,999 s survives, and the new one goes to the
    // end. The version is already listed and is not added twice; the undo time 7 stays.
    RatingLog old{{kNow - 400 * kDay, kNow - 31'535'999, kNow - 31'536'000}, {"0.9", "1.0.0"}, 7};
    record_rating_ask(old, kNow, "1.0.0");
    EXPECT_EQ(old, (RatingLog{{kNow - 31'535'999, kNow}, {"0.9", "1.0.0"}, 7}));
    // After 400 days both remaining asks have left the window, so the version list alone separates
    // these two calls.
    EXPECT_FALSE(should_ask_rating(true, activity(25, 5), kNow + 400 * kDay, old, "1.0.0"));
    EXPECT_TRUE(should_ask_rating(true, activity(25, 5), kNow + 400 * kDay, old, "1.1.0"));
}

TEST(TimeMath, Saturates) {
    const std::int64_t min = std::numeric_limits<std::int64_t>::min();
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(saturating_sub(max, -1), max);
    EXPECT_EQ(saturating_sub(min, 1), min);
    // 0 - min would be 2^63, one more than the largest int64, so it stops at max.
    EXPECT_EQ(saturating_sub(0, min), max);
    EXPECT_EQ(saturating_sub(5, 7), -2);
    EXPECT_EQ(seconds_in_days(3), 259'200u);
    EXPECT_EQ(seconds_in_days(std::numeric_limits<std::uint64_t>::max()),
              std::numeric_limits<std::uint64_t>::max());
}

}  // namespace
}  // namespace tidyloom
