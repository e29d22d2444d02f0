/*
 * Checks pill_position, which divides a physical work area by the scale and steps back 364 and 128
 * logical pixels from its right and bottom edges.
 */
#include "shell/pill_placement.hpp"

#include <gtest/gtest.h>

namespace tidyloom::shell {
namespace {

TEST(PillPlacement, SitsTwentyFourLogicalPixelsInFromTheWorkAreaCorner) {
    struct Case {
        WorkArea area;
        double scale;
        double x;
        double y;
    };
    const Case cases[] = {
        // 2560 x 1400 physical at scale 1.5: (2560 / 1.5 - 364, 1400 / 1.5 - 128).
        {{0, 0, 2560, 1400}, 1.5, 2560 / 1.5 - 364, 1400 / 1.5 - 128},
        {{0, 0, 1920, 1040}, 1.0, 1556, 912},
        // A second monitor to the right, with a panel on top.
        {{1920, 32, 1280, 992}, 1.0, 2836, 896},
        {{0, 0, 3840, 2160}, 2.0, 1556, 952},
    };
    for (const auto& c : cases) {
        const LogicalPoint at = pill_position(c.area, c.scale);
        EXPECT_DOUBLE_EQ(at.x, c.x);
        EXPECT_DOUBLE_EQ(at.y, c.y);
    }
    // The first case again in plain decimals, so it doesn't rest on the table's own formula:
    // 1706.67 - 364 = 1342.67, 933.33 - 128 = 805.33.
    const LogicalPoint scaled = pill_position({0, 0, 2560, 1400}, 1.5);
    EXPECT_NEAR(scaled.x, 1342.67, 0.005);
    EXPECT_NEAR(scaled.y, 805.33, 0.005);
}

}  // namespace
}  // namespace tidyloom::shell
