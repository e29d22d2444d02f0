#include "commands/logbook_reply.hpp"

#include <cerrno>
#include <utility>

#include "engine/staging.hpp"
#include "records/json_write.hpp"
#include "records/undo_entry_json.hpp"

namespace tidyloom {

Result<JsonReply> undo_log_reply(const Core& core) {
    json::Writer w(json::Style::compact);
    w.begin_array();
    const Status read =
        visit_undo_log(core, [&w](UndoEntry&& entry) { undo_entry_to_json(entry, w); });
    // No logbook yet is an empty list; one that cannot be read is the tab's error.
    if (!read && read.error().os_code != ENOENT) return read.error();
    w.end_array();
    return JsonReply{w.take()};
}

}  // namespace tidyloom
