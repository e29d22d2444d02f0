/*
 * Decides whether to ask for a rating, and records an ask once made. should_ask_rating joins the
 * record check with the logbook check, and both measure ages from the caller's now with saturating
 * subtraction. After asking, record_rating_ask must be called, or the next check sees no trace of
 * it.
 */
#include "records/rating.hpp"

#include <algorithm>

#include "records/time_math.hpp"

namespace tidyloom {

std::vector<std::int64_t> rating_activity_times(const std::vector<UndoEntry>& entries,
                                                std::int64_t now) {
    std::vector<std::int64_t> times;
    for (const UndoEntry& e : entries) {
        if (e.rule.empty() || e.undone) continue;
        // An entry exactly 86,400 seconds old counts. One dated after now has a negative age and
        // does not.
        if (saturating_sub(now, e.ts) >= kRatingEntryAge) times.push_back(e.ts);
    }
    return times;
}

bool rating_record_allows_ask(const RatingLog& rating, std::int64_t now, std::string_view version) {
    const auto recent = std::count_if(rating.asked.begin(), rating.asked.end(), [&](std::int64_t t) {
        return saturating_sub(now, t) < kRatingAskWindow;
    });
    // Two recent asks still allow another; three refuse it.
    if (static_cast<std::size_t>(recent) > kRatingMaxAsksInWindow) return false;
    if (std::find(rating.versions.begin(), rating.versions.end(), version) != rating.versions.end()) {
        return false;
    }
    return saturating_sub(now, rating.last_undo) >= kRatingQuietAfterUndo;
}

bool rating_activity_enough(const std::vector<UndoEntry>& entries, std::int64_t now) {
    const std::vector<std::int64_t> times = rating_activity_times(entries, now);
    if (times.size() < kRatingEntriesNeeded) return false;
    std::vector<std::int64_t> days;
    days.reserve(times.size());
    for (std::int64_t ts : times) days.push_back(utc_day_number(ts));
    // std::unique drops only neighbouring repeats, so the days must be sorted first: 3, 1, 3
    // becomes 1, 3, 3 and counts as two.
    std::sort(days.begin(), days.end());
    const auto distinct = std::unique(days.begin(), days.end()) - days.begin();
    return static_cast<std::size_t>(distinct) >= kRatingDaysNeeded;
}

bool should_ask_rating(bool packaged, const std::vector<UndoEntry>& entries, std::int64_t now,
                       const RatingLog& rating, std::string_view version) {
    // Evaluation stops at the first refusal, so the logbook is not walked when the record already
    // says no.
    return packaged && rating_record_allows_ask(rating, now, version) &&
           rating_activity_enough(entries, now);
}

void record_rating_ask(RatingLog& rating, std::int64_t now, std::string_view version) {
    rating.asked.push_back(now);
    std::erase_if(rating.asked, [&](std::int64_t t) {
        // For whole seconds this means an age of at least kRatingAskWindow, the exact opposite of
        // the test in rating_record_allows_ask, so only asks that no longer count are dropped.
        return saturating_sub(now, t) > kRatingAskWindow - 1;
    });
    if (std::find(rating.versions.begin(), rating.versions.end(), version) == rating.versions.end()) {
        rating.versions.emplace_back(version);
    }
}

}  // namespace tidyloom
