/*
 * Streams logbook entries, newest first, straight into a JSON array, skipping up to a given entry
 * and stopping at a count or the view's limit.
 */
#include "commands/logbook_reply.hpp"

#include <cerrno>
#include <cstddef>
#include <utility>

#include "engine/staging.hpp"
#include "records/json_write.hpp"
#include "records/undo_entry_json.hpp"

namespace tidyloom {

Result<JsonReply> undo_log_reply(const Core& core, std::optional<std::uint16_t> count,
                                 const std::optional<std::string>& after) {
    json::Writer w(json::Style::compact);
    w.begin_array();
    std::size_t seen = 0;
    std::size_t written = 0;
    bool writing = !after;
    const Status read = core.logbook.visit_newest([&](UndoEntry&& entry) {
        ++seen;
        if (writing && (!count || written < *count)) {
            undo_entry_to_json(entry, w);
            ++written;
        }
        // Tested after the write, so the `after` entry itself is left out: with e5, e4, e3, e2,
        // `after` e4 and `count` 2, the reply holds e3 and e2.
        if (!writing && entry.id == *after) writing = true;
        // Skipped entries count as seen too, so the limit is measured from the newest entry for
        // every piece.
        return seen < kUndoLogViewLimit && (!count || written < *count);
    });
    // No logbook yet is an empty list; one that cannot be read is the tab's error.
    if (!read && read.error().os_code != ENOENT) return read.error();
    w.end_array();
    return JsonReply{w.take()};
}

}  // namespace tidyloom
