// The user's settings.
#pragma once

#include <cstdint>
#include <string>

namespace tidyloom {

enum class Theme { system, light, dark };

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
