// The notice after a pass: what it filed (or which folders it could not reach, or that its
// logbook could not be written), kept in Core's notice slot, shown in the window "pill"
// unless the main window is in front, and hidden again 8 seconds after it was stored when
// no newer notice has come.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/app.hpp"
#include "platform/folders.hpp"
#include "state/core.hpp"
#include "records/replies.hpp"
#include "records/undo_entry.hpp"

namespace tidyloom::shell {

// How long a notice stays up after it was stored.
inline constexpr std::chrono::seconds kNoticeShownFor{8};

using FolderRecipe = std::pair<std::string, std::string>;

// --- composition: no window, no thread; texts in the current language ---

// The notice of the live entries (neither undone nor purged) of a pass: one file by its
// former name and where it went (its folder's place label), or how many files and which
// recipes acted. None when no entry is live.
std::optional<Notice> filed_notice(const std::vector<UndoEntry>& entries,
                                   const platform::KnownFolders& known);

// The (folder, recipe name) pairs of the records whose folder is not granted, sorted by
// bytes, without repeats.
std::vector<FolderRecipe> unreachable_pairs(const std::vector<SkipRecord>& skipped);

// The notice naming the folders of `fresh` (not empty) and the recipes that reported them.
Notice unreachable_notice(const std::vector<FolderRecipe>& fresh);

// Under core.shell.announced_mutex: forgets every announced pair not in `reported`, then gives
// the pairs of `reported` not announced before (in its order) and remembers them.
std::vector<FolderRecipe> newly_unreachable(Core& core, const std::vector<FolderRecipe>& reported);

// The notice that the logbook does not take the lines of the passes, so they file nothing
// more until it does: `failure` is the last write's error.
Notice logbook_failure_notice(const Error& failure);

// What a pass should announce: while the logbook holds lines it could not write, its
// failure notice, once until the lines are written (core.shell.logbook_failure_announced);
// else the filed notice when it filed anything, else the notice of folders newly found
// unreachable, else none.
std::optional<Notice> compose_notice(Core& core, const std::vector<UndoEntry>& entries,
                                     const std::vector<SkipRecord>& skipped);

// --- publishing ---

// Composes and publishes a pass's notice. Does nothing before the application handle is
// set. Never waits for a window: showing and hiding happen on the main thread.
void announce_pass(const CorePtr& core, const std::vector<UndoEntry>& entries,
                   const std::vector<SkipRecord>& skipped);

// Sets core->engine.announce_pass to announce_pass. The hook holds Core weakly, so Core does not
// own itself.
void install_announcer(const CorePtr& core);

// Stores the notice in the slot, counts a new generation, asks the main thread to show it
// and sets its hide timer, a timeout of the main loop kNoticeShownFor from now.
void publish_notice(const CorePtr& core, App& app, Notice notice);

// Posts show_pill_if_hidden to the main thread.
void post_pill_update(App& app);

// Main thread: shows the notice window and sends it "pill", unless "main" is visible and
// focused (a question that cannot be answered counts as no).
void show_pill_if_hidden(App& app);

// Main thread, when a notice's hide timer is due: auto_hide_pill when the notice of
// `generation` is still the latest.
void hide_pill_if_latest(App& app, const Core& core, std::uint64_t generation);

// Main thread: hides "pill" when it exists.
void auto_hide_pill(App& app);

}  // namespace tidyloom::shell
