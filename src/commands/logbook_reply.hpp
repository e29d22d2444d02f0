// The Logbook tab's list as its reply, written as the logbook is read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "commands/reply_json.hpp"
#include "state/core.hpp"

namespace tidyloom {

// The reply of get_undo_log: the entries of the Logbook's view (the newest
// kUndoLogViewLimit, engine/staging.hpp, newest first) as a JSON list, each entry
// written as it is read from the end of the logbook: the reply is all that is held of them.
// No logbook yet is an empty list; one that cannot be read is the error, never an empty list.
//
// Without `count`, the whole view. With it, one piece of the view, so that a page takes a
// large one in replies it can read between two frames: at most `count` entries, the next
// older ones after the entry whose id is `after` (from the newest without `after`). An
// `after` that names no entry of the view gives an empty list. Entries added to the
// logbook meanwhile are newer than `after` and not in a later piece.
Result<JsonReply> undo_log_reply(const Core& core, std::optional<std::uint16_t> count,
                                 const std::optional<std::string>& after);

}  // namespace tidyloom
