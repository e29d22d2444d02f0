// What the program declares about itself: its names and its main window.
#pragma once

#include <string_view>

#include "platform/product.hpp"

namespace tidyloom::shell {

inline constexpr std::string_view kProductName = product::kName;
// Names the data folder and the single-instance lock and socket.
inline constexpr std::string_view kIdentifier = product::kIdentifier;

struct WindowConfig {
    std::string_view label;
    std::string_view title;
    std::string_view page;  // path in the asset table
    int width;
    int height;
    int min_width;
    int min_height;
};

inline constexpr WindowConfig kMainWindow{"main", "Tidyloom", "/index.html", 800, 600, 720, 520};

}  // namespace tidyloom::shell
