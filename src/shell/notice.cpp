/*
 * Turns the outcome of a pass into at most one notice and brings it on screen. The hook set by
 * install_announcer enters at announce_pass, compose_notice picks the text by priority, and
 * publish_notice stores it, then posts its showing and its delayed hiding to the main thread.
 * State in core.shell carries over between passes: it remembers which failures and folders were
 * already announced, and a generation number ties each hide timer to its own notice.
 */
#include "shell/notice.hpp"

#include <algorithm>
#include <memory>
#include <string_view>
#include <utility>

#include "commands/notice_commands.hpp"
#include "engine/conflicts.hpp"
#include "engine/places.hpp"
#include "engine/staging.hpp"
#include "i18n/catalogue.hpp"

namespace tidyloom::shell {

namespace {

// The name after the last "/", or the whole text.
std::string last_name(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The code points of a UTF-8 text, not counting the invisible direction isolates
// (U+2066 to U+2069, E2 81 A6 to E2 81 A9).
std::size_t shown_length(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a code point, so each one is counted at its lead
        // byte only.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        const bool isolate = i + 2 < text.size() && text[i] == '\xE2' && text[i + 1] == '\x81' &&
                             text[i + 2] >= '\xA6' && text[i + 2] <= '\xA9';
        if (!isolate) ++count;
    }
    return count;
}

// The first `count` code points of a UTF-8 text.
std::string_view first_code_points(std::string_view text, std::size_t count) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        // The cut falls on the lead byte of the next code point, so a character is never split.
        if (seen == count) return text.substr(0, i);
        ++seen;
    }
    return text;
}

// The notice's title is one line of the notice window, which holds about this many
// characters; a longer title would be cut at its end, which in a right-to-left page is
// the start of the file name.
constexpr std::size_t kTitleLength = 33;
constexpr std::size_t kShortestName = 8;
// Counted with its dot: ".torrent" (8) is kept, while a longer ending is cut like the rest of the
// name.
constexpr std::size_t kLongestKeptExtension = 8;

// The name cut to `length` code points, keeping its start and its extension around an
// ellipsis ("Quarterly re….pdf").
std::string shortened_name(const std::string& name, std::size_t length) {
    if (shown_length(name) <= length) return name;
    std::string_view extension;
    const std::size_t dot = name.rfind('.');
    // A dot in first place starts a hidden file's name, not an extension. The 2 leaves room for
    // the ellipsis and at least one character of the name.
    if (dot != std::string::npos && dot > 0 &&
        shown_length(std::string_view(name).substr(dot)) <= kLongestKeptExtension &&
        shown_length(std::string_view(name).substr(dot)) + 2 <= length) {
        extension = std::string_view(name).substr(dot);
    }
    // For "Quarterly report.pdf" and a length of 17, the ellipsis takes 1 and ".pdf" takes 4,
    // which leaves the first 12: "Quarterly re".
    std::string shown(first_code_points(name, length - 1 - shown_length(extension)));
    shown += "\u2026";
    shown += extension;
    return shown;
}

// "Tidyloom moved {name}", the name shortened as much as the line needs.
std::string moved_one_title(const std::string& name) {
    std::string title = translate_with("pill.moved_one.title", {{"name", name}});
    const std::size_t length = shown_length(title);
    if (length <= kTitleLength) return title;
    const std::size_t over = length - kTitleLength;
    const std::size_t name_length = shown_length(name);
    // With the English text, a 30-character name makes a title of 45, which is 12 over, so the
    // name gets 18. The comparison also keeps the unsigned subtraction from wrapping: a
    // 15-character name that is 12 over gets 8, and the title then stays longer than the line.
    const std::size_t room = name_length > over + kShortestName ? name_length - over : kShortestName;
    return translate_with("pill.moved_one.title", {{"name", shortened_name(name, room)}});
}

// The folder part of a path: before the last "/"; "/" for a name right under the root;
// the whole text when it has no "/".
std::string folder_part(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return path;
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::vector<std::string> sorted_unique(std::vector<std::string> texts) {
    std::sort(texts.begin(), texts.end());
    dedup_strings(texts);
    return texts;
}

}  // namespace

std::optional<Notice> filed_notice(const std::vector<UndoEntry>& entries,
                                   const platform::KnownFolders& known) {
    const std::vector<const UndoEntry*> live = live_entries(entries);
    // None here lets compose_notice go on to the unreachable folders.
    if (live.empty()) return std::nullopt;

    if (live.size() == 1) {
        const UndoEntry& entry = *live.front();
        Notice notice;
        notice.title = moved_one_title(last_name(entry.from));
        const std::string rule = localized_recipe_name(entry.rule);
        if (entry.kind == "staged") {
            notice.body = translate_with("pill.moved_one.body_staged", {{"rule", rule}});
        } else {
            // A renamed file stayed in its folder: that folder is named.
            const std::string folder = folder_part(entry.to);
            // A folder without a place label is shown by its path: an entry moved to /srv/in/a.pdf
            // then names /srv/in.
            notice.body = translate_with(
                "pill.moved_one.body",
                {{"rule", rule}, {"folder", place_label(known, folder).value_or(folder)}});
        }
        return notice;
    }

    // Repeats are removed after translation, so the count in the body is of distinct names as the
    // user reads them, while the title counts files.
    const std::vector<std::string> names = sorted_unique(localized_rule_names(live));
    Notice notice;
    notice.title = translate_count("pill.moved_many.title", live.size());
    notice.body = names.size() == 1
                      ? translate_with("pill.moved_many.body_one_recipe", {{"rule", names.front()}})
                      : translate_count_with("pill.moved_many.body_many_recipes", names.size(),
                                             {{"rules", quoted_list(names)}});
    return notice;
}

std::vector<FolderRecipe> unreachable_pairs(const std::vector<SkipRecord>& skipped) {
    std::vector<FolderRecipe> pairs;
    for (const SkipRecord& record : skipped) {
        if (record.reason == SkipReason::folder_not_granted) {
            pairs.emplace_back(record.what, record.rule);
        }
    }
    // std::unique drops only neighbouring repeats, so the sort must come first. newly_unreachable
    // relies on the same order for its binary search.
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    return pairs;
}

Notice unreachable_notice(const std::vector<FolderRecipe>& fresh) {
    std::vector<std::string> folders;
    for (const auto& pair : fresh) folders.push_back(pair.first);
    folders = sorted_unique(std::move(folders));
    const std::vector<std::string> names = sorted_unique(localized_names(fresh));

    Notice notice;
    // Folders and recipes are counted apart: two recipes that report the same folder give the
    // title for one folder and the body for many recipes.
    notice.title = folders.size() == 1
                       ? translate_with("pill.ungranted.title_one", {{"folder", folders.front()}})
                       : translate_count("pill.ungranted.title_many", folders.size());
    if (names.size() == 1) {
        notice.body = translate_with(folders.size() == 1
                                         ? "pill.ungranted.body_one_recipe_one_folder"
                                         : "pill.ungranted.body_one_recipe",
                                     {{"rule", names.front()}});
    } else {
        notice.body = translate_count_with("pill.ungranted.body_many_recipes", names.size(),
                                           {{"rules", quoted_list(names)}});
    }
    return notice;
}

std::vector<FolderRecipe> newly_unreachable(Core& core, const std::vector<FolderRecipe>& reported) {
    const platform::MutexLock lock(core.shell.announced_mutex);
    // Forgetting a pair that is no longer reported lets it be announced again if the folder
    // becomes unreachable later. With A and B announced and B and C reported, A is forgotten, B
    // stays silent and only C is returned. `reported` must be sorted.
    std::erase_if(core.shell.announced_ungranted, [&](const FolderRecipe& pair) {
        return !std::binary_search(reported.begin(), reported.end(), pair);
    });
    std::vector<FolderRecipe> fresh;
    for (const FolderRecipe& pair : reported) {
        if (core.shell.announced_ungranted.insert(pair).second) fresh.push_back(pair);
    }
    return fresh;
}

Notice logbook_failure_notice(const Error& failure) {
    return Notice{translate_with("pill.logbook_failed.title", {}),
                  translate_with("pill.logbook_failed.body", {{"error", failure.text}})};
}

std::optional<Notice> compose_notice(Core& core, const std::vector<UndoEntry>& entries,
                                     const std::vector<SkipRecord>& skipped) {
    if (std::optional<Error> failure = core.logbook.held_failure()) {
        // exchange gives the earlier value, so only the first pass that meets the failure
        // announces it. Later ones return none and do not look at their entries or skipped
        // records.
        if (core.shell.logbook_failure_announced.exchange(true)) return std::nullopt;
        return logbook_failure_notice(*failure);
    }
    // Once no failure is held the flag is cleared, so the next failure is announced anew.
    core.shell.logbook_failure_announced.store(false);
    // A filed notice returns before newly_unreachable runs, so folders skipped in this pass are
    // not marked as announced and can still be reported by a later one.
    if (std::optional<Notice> filed = filed_notice(entries, core.known)) return filed;
    const std::vector<FolderRecipe> fresh = newly_unreachable(core, unreachable_pairs(skipped));
    if (fresh.empty()) return std::nullopt;
    return unreachable_notice(fresh);
}

void announce_pass(const CorePtr& core, const std::vector<UndoEntry>& entries,
                   const std::vector<SkipRecord>& skipped) {
    App* app = core->shell.app_handle.load();
    // Leaving before compose_notice matters: composing marks failures and folders as announced,
    // and without a window they would be used up unseen.
    if (app == nullptr) return;
    std::optional<Notice> notice = compose_notice(*core, entries, skipped);
    if (notice) publish_notice(core, *app, std::move(*notice));
}

void install_announcer(const CorePtr& core) {
    core->engine.announce_pass = [weak = std::weak_ptr<Core>(core)](Core&,
                                                             const std::vector<UndoEntry>& entries,
                                                             const std::vector<SkipRecord>& skipped) {
        // The locked pointer keeps Core alive until announce_pass returns; once Core is gone the
        // hook does nothing.
        if (const CorePtr shared = weak.lock()) announce_pass(shared, entries, skipped);
    };
}

void publish_notice(const CorePtr& core, App& app, Notice notice) {
    {
        // The lock covers the store alone and is released before anything is posted.
        const platform::MutexLock lock(core->shell.notice_mutex);
        core->shell.notice = std::move(notice);
    }
    // fetch_add returns the old count, so adding 1 gives this notice's own number, even when two
    // threads publish at once.
    const std::uint64_t generation = core->shell.notice_generation.fetch_add(1) + 1;
    // Posting never blocks, so neither needs a thread of its own; the hide timer counts from
    // now, when the notice is stored.
    post_pill_update(app);
    // The timer holds Core weakly, so a pending one does not prolong Core's life. The App is held
    // by plain address and must outlive the timer.
    app.post_to_main_after(kNoticeShownFor,
                           [app = &app, weak = std::weak_ptr<Core>(core), generation] {
                               if (const CorePtr alive = weak.lock()) {
                                   hide_pill_if_latest(*app, *alive, generation);
                               }
                           });
}

void post_pill_update(App& app) {
    app.post_to_main([&app] { show_pill_if_hidden(app); });
}

void show_pill_if_hidden(App& app) {
    if (app.window_exists("main") && app.is_window_visible("main").value_or(false) &&
        app.is_window_focused("main").value_or(false)) {
        // Only the showing is left out: the notice stays in the slot and its hide timer still
        // runs.
        return;
    }
    // The event is sent only if the window could be opened, and its payload is a JSON null: the
    // notice's text is not in it.
    if (app.open_pill()) app.emit("pill", "null");
}

void hide_pill_if_latest(App& app, const Core& core, std::uint64_t generation) {
    // Older timers are not cancelled, they just find a newer number. If notice 5 comes at 0 s and
    // notice 6 at 5 s, the timer at 8 s does nothing and the one at 13 s hides the window.
    if (core.shell.notice_generation.load() == generation) auto_hide_pill(app);
}

void auto_hide_pill(App& app) { hide_pill(app); }

}  // namespace tidyloom::shell
