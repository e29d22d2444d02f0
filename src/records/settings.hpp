// The user's settings.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

namespace tidyloom {

enum class Theme { system, light, dark };

// The sizes the pages may be drawn at, in per cent. The only list of them: the pages get
// it from the build (ZOOM_LEVELS in the generated assets/locales.js).
inline constexpr std::array<std::uint16_t, 5> kZoomLevels = {90, 100, 110, 125, 150};

constexpr bool is_zoom_level(std::uint16_t percent) {
    return std::find(kZoomLevels.begin(), kZoomLevels.end(), percent) != kZoomLevels.end();
}

struct Settings {
    std::uint64_t settle_seconds = 10;
    std::uint64_t rescan_minutes = 15;
    std::uint64_t staging_age_out_days = 30;
    bool close_to_tray = true;
    bool close_prompted = false;
    Theme theme = Theme::system;
    std::uint16_t zoom_percent = 100;
    std::string language = "system";

    bool operator==(const Settings&) const = default;
};

}  // namespace tidyloom
