// Where the notice window goes: 24 logical pixels in from the bottom-right corner of the
// primary monitor's work area.
#pragma once

namespace tidyloom::shell {

inline constexpr int kPillWidth = 340;
inline constexpr int kPillHeight = 104;
inline constexpr int kPillMargin = 24;

// A monitor's work area (the screen minus panels) in physical pixels.
struct WorkArea {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

struct LogicalPoint {
    double x = 0;
    double y = 0;
};

// ((x + w) / s - 340 - 24, (y + h) / s - 104 - 24) for scale factor s.
LogicalPoint pill_position(const WorkArea& physical, double scale);

}  // namespace tidyloom::shell
