// Skip reasons as the user reads them, and the records a pass makes of files it left alone.
#pragma once

#include <string>
#include <string_view>

#include "engine/mover.hpp"
#include "records/replies.hpp"

namespace tidyloom {

// The catalogue key of a reason: "skip." and its name, in this system's wording where the
// Windows key names Windows ("skip.path_too_long.linux", "skip.move_failed.linux").
std::string skip_reason_key(SkipReason reason);

// The reason's sentence in the current language.
std::string skip_reason_text(SkipReason reason);

// A record with the reason's sentence and an empty detail.
SkipRecord new_skip_record(std::string_view what, std::string_view rule_name, SkipReason reason);

// A record of a failed move: the error's reason, its sentence and the error's detail. Another
// user's file left alone (kOtherUsersFileDetail) has a sentence that says why.
SkipRecord skip_record_from_error(std::string_view name, std::string_view rule_name,
                                  const MoveError& error);

}  // namespace tidyloom
