/*
 * Checks how the rescan setting in minutes becomes a wait, and in what order run_rescan sleeps and
 * passes. The loop runs on the test's own thread, with the engine's sleep_for and announce_pass
 * hooks replaced, so no real time goes by: one hook records each duration, the other counts
 * passes. A stop requested from inside a hook is what lets run_rescan return.
 */
#include "shell/rescan.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

#include "platform/folders.hpp"
#include "support/temp_home.hpp"
#include "support/test_core.hpp"

namespace tidyloom::shell {
namespace {

using namespace std::chrono_literals;
using Sleeps = std::vector<std::chrono::nanoseconds>;

class RescanTest : public ::testing::Test {
protected:
    RescanTest() : core_(testing::make_test_core(home_.data())) {
        core_->engine.announce_pass = [this](Core&, const std::vector<UndoEntry>&,
                                      const std::vector<SkipRecord>&) { ++passes_; };
    }

    void set_minutes(std::uint64_t minutes) {
        testing::configure(*core_, [&](Config& c) { c.settings.rescan_minutes = minutes; });
    }

    // Declared before core_, since the core is built on this folder and must be destroyed before
    // it.
    testing::TempHome home_;
    CorePtr core_;
    int passes_ = 0;
};

TEST(RescanInterval, MinutesAsSecondsNeverBelowOneMinuteNorOverflowing) {
    using std::chrono::seconds;
    constexpr auto most = std::numeric_limits<seconds::rep>::max();
    EXPECT_EQ(rescan_interval(0), 60s);
    EXPECT_EQ(rescan_interval(1), 60s);
    EXPECT_EQ(rescan_interval(15), 900s);
    EXPECT_EQ(rescan_interval(std::numeric_limits<std::uint64_t>::max()), seconds(most / 60 * 60));
    // One minute more than fits. With a 64-bit count, most / 60 * 60 is 9223372036854775800, so
    // this value must be held there as the largest one is.
    EXPECT_EQ(rescan_interval(std::uint64_t(most) / 60 + 1), seconds(most / 60 * 60));
}

TEST_F(RescanTest, EachSleepReadsTheSettingAndAChangeCountsFromTheNextInterval) {
    struct Case {
        std::uint64_t minutes;
        std::uint64_t changed_to;  // written during the first sleep
        int passes;
        Sleeps sleeps;
    };
    const Case cases[] = {
        {0, 0, 3, {60s, 60s, 60s}},
        {15, 5, 3, {900s, 300s, 300s}},
        // 25 hours: a day, then the rest, then the pass.
        {1500, 1500, 2, {24h, 1h, 24h, 1h}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minutes);
        set_minutes(c.minutes);
        passes_ = 0;
        std::stop_source stop;
        Sleeps sleeps;
        core_->engine.sleep_for = [&](std::chrono::nanoseconds d) {
            sleeps.push_back(d);
            // The sleep under way was already measured, so the new setting shows from the second
            // interval: 15 changed to 5 gives 900, 300, 300 seconds.
            if (sleeps.size() == 1) set_minutes(c.changed_to);
        };
        core_->engine.announce_pass = [&](Core&, const std::vector<UndoEntry>&,
                                   const std::vector<SkipRecord>&) {
            // Stopping inside the last expected pass keeps a further sleep out of the record.
            if (++passes_ == c.passes) stop.request_stop();
        };

        run_rescan(core_, stop.get_token());

        EXPECT_EQ(sleeps, c.sleeps);
        EXPECT_EQ(passes_, c.passes);
    }
}

TEST_F(RescanTest, AHugeSettingSleepsInDayLongPiecesWithoutPassing) {
    set_minutes(std::numeric_limits<std::uint64_t>::max());
    std::stop_source stop;
    Sleeps sleeps;
    core_->engine.sleep_for = [&](std::chrono::nanoseconds d) {
        sleeps.push_back(d);
        // A thousand days are nowhere near the end of the interval, so the stop must end the loop
        // without a pass.
        if (sleeps.size() == 1000) stop.request_stop();
    };

    run_rescan(core_, stop.get_token());

    EXPECT_EQ(sleeps, Sleeps(1000, 24h));
    EXPECT_EQ(passes_, 0);
}

}  // namespace
}  // namespace tidyloom::shell
