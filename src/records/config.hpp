// The whole content of config.json.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "records/rule.hpp"
#include "records/settings.hpp"

namespace tidyloom {

struct RatingLog {
    std::vector<std::int64_t> asked;
    std::vector<std::string> versions;
    std::int64_t last_undo = 0;

    // config_to_json leaves out the "rating" key when this holds, so a last_undo other than 0 is
    // enough to keep the whole log in the output.
    bool empty() const { return asked.empty() && versions.empty() && last_undo == 0; }
    bool operator==(const RatingLog&) const = default;
};

inline constexpr std::uint32_t kCurrentConfigVersion = 3;

struct Config {
    // Stays 0, not kCurrentConfigVersion, until a read or a caller sets it.
    std::uint32_t version = 0;
    std::int64_t first_run_ts = 0;
    Settings settings;
    std::vector<Rule> rules;
    std::vector<std::string> pinned;
    std::map<std::string, std::string> folder_grants;  // kept in ascending byte order
    RatingLog rating;

    bool operator==(const Config&) const = default;
};

}  // namespace tidyloom
