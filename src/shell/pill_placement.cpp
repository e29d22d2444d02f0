/*
 * Finds the notice's top-left corner, scaling before subtracting: 3840 physical pixels at scale 2
 * give x = 1556.
 */
#include "shell/pill_placement.hpp"

namespace tidyloom::shell {

LogicalPoint pill_position(const WorkArea& physical, double scale) {
    if (scale <= 0) scale = 1;
    return {(physical.x + physical.width) / scale - kPillWidth - kPillMargin,
            (physical.y + physical.height) / scale - kPillHeight - kPillMargin};
}

}  // namespace tidyloom::shell
