// Semantic versions (semver.org 2.0.0) and their order: major, minor and patch as
// numbers, then the pre-release (a version without one is greater), then the build
// metadata (none is less than any; identifiers compared as the pre-release's are).
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace tidyloom::update {

struct Version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre;    // dot-separated identifiers, empty for none
    std::string build;  // dot-separated identifiers, empty for none

    friend std::strong_ordering operator<=>(const Version& a, const Version& b);
    friend bool operator==(const Version& a, const Version& b) { return (a <=> b) == 0; }
};

// Parses "1.0.12", "1.0.12-rc.1", "1.0.12+1". The message says what is wrong.
Result<Version> parse_version(std::string_view text);

}  // namespace tidyloom::update
