// Arithmetic on times and counts that come from files: it saturates instead of
// overflowing, and day numbers round down also before 1970.
#pragma once

#include <cstdint>
#include <limits>

namespace tidyloom {

inline constexpr std::int64_t kSecondsPerDay = 86400;

// a - b, clamped to the signed 64-bit range.
constexpr std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
    std::int64_t out = 0;
    if (__builtin_sub_overflow(a, b, &out)) {
        return b < 0 ? std::numeric_limits<std::int64_t>::max()
                     : std::numeric_limits<std::int64_t>::min();
    }
    return out;
}

// a * b, clamped to the unsigned 64-bit range.
constexpr std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
    std::uint64_t out = 0;
    if (__builtin_mul_overflow(a, b, &out)) return std::numeric_limits<std::uint64_t>::max();
    return out;
}

// a / b rounded towards negative infinity; b must be positive.
constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

// The UTC day number of a Unix time: floor(ts / 86400).
constexpr std::int64_t utc_day_number(std::int64_t ts) { return floor_div(ts, kSecondsPerDay); }

// An age limit in days as seconds, clamped to the unsigned 64-bit range.
constexpr std::uint64_t seconds_in_days(std::uint64_t days) {
    return saturating_mul(days, static_cast<std::uint64_t>(kSecondsPerDay));
}

}  // namespace tidyloom
