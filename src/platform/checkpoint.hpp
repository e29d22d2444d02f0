// A named point in the program's work that tests can stop at: to kill the program there, to
// hold it while something else happens, or to note the order of the steps. Empty in the
// program itself.
#pragma once

#include <functional>
#include <string_view>

namespace tidyloom::platform {

using Checkpoint = std::function<void(std::string_view point)>;

inline void reach(const Checkpoint* checkpoint, std::string_view point) {
    if (checkpoint != nullptr && *checkpoint) (*checkpoint)(point);
}

}  // namespace tidyloom::platform
