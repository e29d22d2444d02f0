// Wall-clock time and the local calendar date, behind a seam that tests can set.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/annotated_mutex.hpp"

namespace tidyloom::platform {

using TimePoint = std::chrono::system_clock::time_point;

struct LocalDate {
    int year = 1970;
    unsigned month = 1;  // 1..12
    unsigned day = 1;    // 1..31
    bool operator==(const LocalDate&) const = default;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
    // The calendar date of now() in the local time zone.
    virtual LocalDate today_local() const;
};

// The real clock.
const Clock& system_clock();

// A clock that stays where a test puts it. Without a given date, today is the local
// date of the set moment.
class FixedClock final : public Clock {
public:
    explicit FixedClock(TimePoint now, std::optional<LocalDate> today = std::nullopt)
        : now_(now), today_(today) {}
    TimePoint now() const override;
    LocalDate today_local() const override;
    void set(TimePoint now, std::optional<LocalDate> today = std::nullopt);

private:
    mutable LeafMutex mutex_;
    TimePoint now_ GUARDED_BY(mutex_);
    std::optional<LocalDate> today_ GUARDED_BY(mutex_);
};

// Whole seconds since 1970-01-01 UTC, rounded down (also before 1970).
std::int64_t unix_seconds(TimePoint t);
// Nanoseconds since 1970-01-01 UTC: a file time as a number to keep and compare.
std::int64_t unix_nanoseconds(TimePoint t);
TimePoint from_unix_seconds(std::int64_t seconds);
// The local calendar date of a moment, in the system's time zone as it is now (a zone
// changed while the program runs counts from the next call).
LocalDate local_date(TimePoint t);

}  // namespace tidyloom::platform
