#include "platform/clock.hpp"

#include <ctime>

namespace tidyloom::platform {

namespace {

class SystemClock final : public Clock {
public:
    TimePoint now() const override { return std::chrono::system_clock::now(); }
};

}  // namespace

LocalDate Clock::today_local() const { return local_date(now()); }

const Clock& system_clock() {
    static const SystemClock clock;
    return clock;
}

TimePoint FixedClock::now() const {
    const LeafLock lock(mutex_);
    return now_;
}

LocalDate FixedClock::today_local() const {
    const LeafLock lock(mutex_);
    return today_ ? *today_ : local_date(now_);
}

void FixedClock::set(TimePoint now, std::optional<LocalDate> today) {
    const LeafLock lock(mutex_);
    now_ = now;
    today_ = today;
}

std::int64_t unix_seconds(TimePoint t) {
    return std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
}

std::int64_t unix_nanoseconds(TimePoint t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

TimePoint from_unix_seconds(std::int64_t seconds) {
    // Saturate instead of overflowing the clock's nanosecond count.
    using Duration = TimePoint::duration;
    constexpr std::int64_t limit =
        std::chrono::duration_cast<std::chrono::seconds>(Duration::max()).count();
    if (seconds >= limit) return TimePoint::max();
    if (seconds <= -limit) return TimePoint::min();
    return TimePoint(std::chrono::duration_cast<Duration>(std::chrono::seconds(seconds)));
}

LocalDate local_date(TimePoint t) {
    const std::time_t seconds = static_cast<std::time_t>(unix_seconds(t));
    // localtime_r keeps the zone it first read; tzset reads it again (TZ, else
    // /etc/localtime when that file changed), so a change of the system's zone shows in
    // the next date a long-running process asks for.
    ::tzset();
    std::tm parts{};
    if (localtime_r(&seconds, &parts) == nullptr) return LocalDate{};
    return LocalDate{parts.tm_year + 1900, static_cast<unsigned>(parts.tm_mon + 1),
                     static_cast<unsigned>(parts.tm_mday)};
}

}  // namespace tidyloom::platform
