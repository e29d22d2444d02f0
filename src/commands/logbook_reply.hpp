// The Logbook tab's list as its reply, written as the logbook is read.
#pragma once

#include "commands/reply_json.hpp"
#include "state/core.hpp"

namespace tidyloom {

// The reply of get_undo_log: the Logbook tab's entries (visit_undo_log, engine/staging.hpp)
// as a JSON list, each entry written as it is read from the end of the logbook: the reply is
// all that is held of them. No logbook yet is an empty list; one that cannot be read is the
// error, never an empty list.
Result<JsonReply> undo_log_reply(const Core& core);

}  // namespace tidyloom
