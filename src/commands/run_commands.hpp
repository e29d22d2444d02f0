// Running one recipe on demand, outside the passes of all recipes. Neither command
// announces its result or starts a settle wait: a file too young to move is left for a
// later pass.
#pragma once

#include <string_view>

#include "commands/reply_json.hpp"
#include "platform/result.hpp"
#include "state/core.hpp"
#include "records/replies.hpp"
#include "records/rule.hpp"

namespace tidyloom {

// Both reply a RunReport, written as the entries come: no record of an entry is kept.

// A dry run of the page's recipe as sent, saved or not, switched on or not: nothing is
// moved and nothing logged; the entries carry the would_* outcomes. An incomplete recipe
// is refused before the configuration lock is taken.
Result<JsonReply> preview_rule(Core& core, const Rule& page_rule);

// Runs the stored recipe with exactly this id for real, whatever its switch and mode; its
// entries share the first entry's id as their run and go to the logbook. When the logbook
// does not take them, the run moves no further file and replies the "logbook.unwritable"
// sentence (the files stay where the run put them; the logbook holds their lines for its
// next append).
Result<JsonReply> run_rule_now(Core& core, std::string_view id);

}  // namespace tidyloom
