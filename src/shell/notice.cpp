#include "shell/notice.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "commands/notice_commands.hpp"
#include "engine/conflicts.hpp"
#include "engine/places.hpp"
#include "engine/staging.hpp"
#include "i18n/catalogue.hpp"
#include "shell/startup.hpp"

namespace tidyloom::shell {

namespace {

// The name after the last "/", or the whole text.
std::string last_name(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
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

template <class... Args>
void start_detached(Args&&... args) {
    try {
        std::thread(std::forward<Args>(args)...).detach();
    } catch (const std::system_error& error) {
        fatal_start_error(std::string("failed to spawn thread: ") + error.what());
    }
}

}  // namespace

std::optional<Notice> filed_notice(const std::vector<UndoEntry>& entries,
                                   const platform::KnownFolders& known) {
    const std::vector<const UndoEntry*> live = live_entries(entries);
    if (live.empty()) return std::nullopt;

    if (live.size() == 1) {
        const UndoEntry& entry = *live.front();
        Notice notice;
        notice.title = translate_with("pill.moved_one.title", {{"name", last_name(entry.from)}});
        const std::string rule = localized_recipe_name(entry.rule);
        if (entry.kind == "staged") {
            notice.body = translate_with("pill.moved_one.body_staged", {{"rule", rule}});
        } else {
            // A renamed file stayed in its folder: that folder is named.
            const std::string folder = folder_part(entry.to);
            notice.body = translate_with(
                "pill.moved_one.body",
                {{"rule", rule}, {"folder", place_label(known, folder).value_or(folder)}});
        }
        return notice;
    }

    const std::vector<std::string> names = sorted_unique(localized_rule_names(live));
    Notice notice;
    notice.title = translate_count("pill.moved_many.title", live.size());
    notice.body = names.size() == 1
                      ? translate_with("pill.moved_many.body_one_recipe", {{"rule", names.front()}})
                      : translate_with("pill.moved_many.body_many_recipes",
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
    notice.title = folders.size() == 1
                       ? translate_with("pill.ungranted.title_one", {{"folder", folders.front()}})
                       : translate_count("pill.ungranted.title_many", folders.size());
    if (names.size() == 1) {
        notice.body = translate_with(folders.size() == 1
                                         ? "pill.ungranted.body_one_recipe_one_folder"
                                         : "pill.ungranted.body_one_recipe",
                                     {{"rule", names.front()}});
    } else {
        notice.body =
            translate_with("pill.ungranted.body_many_recipes", {{"rules", quoted_list(names)}});
    }
    return notice;
}

std::vector<FolderRecipe> newly_unreachable(Core& core, const std::vector<FolderRecipe>& reported) {
    const std::lock_guard lock(core.shell.announced_mutex);
    std::erase_if(core.shell.announced_ungranted, [&](const FolderRecipe& pair) {
        return !std::binary_search(reported.begin(), reported.end(), pair);
    });
    std::vector<FolderRecipe> fresh;
    for (const FolderRecipe& pair : reported) {
        if (core.shell.announced_ungranted.insert(pair).second) fresh.push_back(pair);
    }
    return fresh;
}

std::optional<Notice> compose_notice(Core& core, const std::vector<UndoEntry>& entries,
                                     const std::vector<SkipRecord>& skipped) {
    if (std::optional<Notice> filed = filed_notice(entries, core.known)) return filed;
    const std::vector<FolderRecipe> fresh = newly_unreachable(core, unreachable_pairs(skipped));
    if (fresh.empty()) return std::nullopt;
    return unreachable_notice(fresh);
}

void announce_pass(const CorePtr& core, const std::vector<UndoEntry>& entries,
                   const std::vector<SkipRecord>& skipped) {
    App* app = core->shell.app_handle.load();
    if (app == nullptr) return;
    std::optional<Notice> notice = compose_notice(*core, entries, skipped);
    if (notice) publish_notice(core, *app, std::move(*notice));
}

void install_announcer(const CorePtr& core) {
    core->engine.announce_pass = [weak = std::weak_ptr<Core>(core)](Core&,
                                                             const std::vector<UndoEntry>& entries,
                                                             const std::vector<SkipRecord>& skipped) {
        if (const CorePtr shared = weak.lock()) announce_pass(shared, entries, skipped);
    };
}

void publish_notice(const CorePtr& core, App& app, Notice notice) {
    {
        const std::lock_guard lock(core->shell.notice_mutex);
        core->shell.notice = std::move(notice);
    }
    const std::uint64_t generation = core->shell.notice_generation.fetch_add(1) + 1;
    // Posting never blocks, so it needs no thread of its own.
    post_pill_update(app);
    start_detached(pill_hide_timer, &app, core, generation);
}

void post_pill_update(App& app) {
    app.post_to_main([&app] { show_pill_if_hidden(app); });
}

void show_pill_if_hidden(App& app) {
    if (app.window_exists("main") && app.is_window_visible("main").value_or(false) &&
        app.is_window_focused("main").value_or(false)) {
        return;
    }
    if (app.open_pill()) app.emit("pill", "null");
}

void pill_hide_timer(App* app, CorePtr core, std::uint64_t generation) {
    core->engine.sleep_for(kNoticeShownFor);
    if (core->shell.notice_generation.load() == generation) {
        app->post_to_main([app] { auto_hide_pill(*app); });
    }
}

void auto_hide_pill(App& app) { hide_pill(app); }

}  // namespace tidyloom::shell
