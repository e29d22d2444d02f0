// Logbook views, staging, pins, and the small list helpers of the post-run notice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/folders.hpp"
#include "platform/result.hpp"
#include "state/core.hpp"
#include "records/replies.hpp"
#include "records/undo_entry.hpp"

namespace tidyloom {

// The Logbook tab's view holds at most this many entries, the newest (its reply:
// commands/logbook_reply.hpp); the file itself is never trimmed.
inline constexpr std::size_t kUndoLogViewLimit = 20000;

// What an entry tells of being in staging by itself: kind exactly "staged", neither undone
// nor purged, and something exists at its `to` (get_staging adds where that lies).
bool keep_staged_entries(const UndoEntry& entry);

// The entries in staging, oldest first: kept by keep_staged_entries, with the folder of
// their `to` being the staging folder or below it on disk, told by the folders' device and
// inode (links, "..", "." and repeated "/" resolved, so a data folder reached by another
// spelling than when the file was staged, through a link or a bind mount, still holds its
// files), and not an older entry whose place a later entry's file took. A logbook that
// cannot be read is its error. Takes no lock.
Result<std::vector<UndoEntry>> get_staging(const Core& core);

// Deletes the staged files of the entries named by `ids` and marks them purged; gives how
// many files it deleted. Only staged entries that are neither undone nor purged are taken,
// and only when they are in the staging folder by the rule of get_staging: any other entry
// is left as it is, its file untouched, exactly like an entry of another kind. An entry
// whose file is already gone is marked purged but not counted (also with its folder, when
// its path names the staging folder). Only the newest entry that is neither undone nor
// purged for a place owns the file there: an older entry is marked purged, not counted, and
// the file left. The file is removed by its path below the staging folder, without following
// any link on the way. The first file that cannot be deleted stops the purge: the
// entries purged before it are still recorded, and the deletion's error is returned. A
// logbook that cannot be read is an error too (a missing one holds no entry). No entry
// marked: the logbook is not rewritten.
// Waits for a running pass (takes core.engine.pass_mutex, so every entry of the pass is in
// the file), and holds the logbook from its read to the end of its rewrite.
Result<std::uint64_t> purge_staging(Core& core, const std::vector<std::string>& ids);

// The path to reveal in the file manager: refused unless some entry's `from` or `to` is
// exactly `path` ("refuse.no_such_action") and something exists there
// ("logbook.reveal_gone"). The caller hands the path to the opener.
Result<std::string> reveal_entry(const Core& core, std::string_view path);

// One pin as the Staging tab shows it: the text, its place label (else the text), and
// whether something exists there.
PinnedFile pinned_item_view(const platform::KnownFolders& known, const std::string& pin);
// pinned_item_view of each pin, in order.
std::vector<PinnedFile> pinned_files(const platform::KnownFolders& known,
                                     const std::vector<std::string>& pinned);
// The pins of the configuration, read under the configuration lock.
std::vector<PinnedFile> get_pinned(Core& core);

// Removes every pin equal to `path` in ASCII case (none: nothing changes), then saves the
// configuration; the save's failure is returned.
Status unpin(Core& core, std::string_view path);

// The entries that are neither undone nor purged, in order (pointers into `entries`).
std::vector<const UndoEntry*> live_entries(const std::vector<UndoEntry>& entries);

// Each entry's recipe name as shown in the current language, in order.
std::vector<std::string> localized_rule_names(const std::vector<const UndoEntry*>& entries);

// The recipe name (second) of each (folder, recipe name) pair as shown in the current
// language, in order.
std::vector<std::string> localized_names(
    const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace tidyloom
