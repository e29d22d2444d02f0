// How long a test waits for what another thread, process or the display does before it calls
// it missing. Only a failing test waits this long: it is far beyond what a loaded machine
// takes, so a wait is never what decides whether a test passes.
#pragma once

#include <chrono>

namespace tidyloom::testing {

inline constexpr std::chrono::seconds kPatience{60};

}  // namespace tidyloom::testing
