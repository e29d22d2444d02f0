// When to ask for a store rating. Pure functions over the logbook and the rating record;
// the caller holds the configuration lock and saves afterwards.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "records/config.hpp"
#include "records/undo_entry.hpp"

namespace tidyloom {

inline constexpr std::int64_t kRatingAskWindow = 31'536'000;  // 365 days
inline constexpr std::size_t kRatingMaxAsksInWindow = 2;     // a new ask only up to this many
inline constexpr std::int64_t kRatingQuietAfterUndo = 86'400;
inline constexpr std::int64_t kRatingEntryAge = 86'400;
inline constexpr std::size_t kRatingEntriesNeeded = 25;
inline constexpr std::size_t kRatingDaysNeeded = 5;

// The `ts` of each entry that counts as activity: a recipe name, not undone, and at least
// a day old. Purged and redone entries count.
std::vector<std::int64_t> rating_activity_times(const std::vector<UndoEntry>& entries,
                                                std::int64_t now);

// The conditions on the rating record alone, cheap to decide: at most two asks in the last
// 365 days, none at this version, no undo in the last day.
bool rating_record_allows_ask(const RatingLog& rating, std::int64_t now, std::string_view version);

// The condition on the logbook: 25 activity entries over 5 UTC days.
bool rating_activity_enough(const std::vector<UndoEntry>& entries, std::int64_t now);

// True when a packaged build should ask now: both of the above.
bool should_ask_rating(bool packaged, const std::vector<UndoEntry>& entries, std::int64_t now,
                       const RatingLog& rating, std::string_view version);

// Notes an ask at `now`: keeps only asks of the last 365 days and adds the version once.
void record_rating_ask(RatingLog& rating, std::int64_t now, std::string_view version);

}  // namespace tidyloom
