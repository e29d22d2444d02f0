/*
 * Turns the bytes of config.json into the configuration the program runs on, and writes that
 * configuration back. A load sorts the file into one of several cases: absent, not readable, not
 * UTF-8, not a configuration, or good. It ends with defaults, salvaged values or a migrated
 * configuration, and copies an unusable file aside before anything is written over it. When that
 * copy fails, the load leaves the file alone and sets `config_file_unpreserved` in Core. Later
 * saves see that flag under the configuration lock and try the copy again before they write.
 */
#include "state/config_store.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "i18n/catalogue.hpp"
#include "platform/fs.hpp"
#include "platform/json_parse.hpp"
#include "records/config_json.hpp"
#include "records/presets.hpp"
#include "records/rule_lookup.hpp"
#include "records/utf8.hpp"

namespace tidyloom {

namespace {

std::string in_folder(const std::string& folder, std::string_view name) {
    if (folder.empty()) return std::string(name);
    return platform::join_path(folder, name);
}

// The clock belongs to the platform code, so the pointer gets a deleter that does nothing; the
// default one would delete an object that was not made for it.
std::shared_ptr<const platform::Clock> system_clock_ptr() {
    return std::shared_ptr<const platform::Clock>(&platform::system_clock(),
                                                  [](const platform::Clock*) {});
}

// Copies a file we could not read as text beside itself, replacing an earlier copy.
Status copy_file_aside(const std::string& from, const std::string& to) {
    // The copy is built under a part name and renamed into place only once complete, so a copy cut
    // short never replaces an earlier good one.
    const std::string part = to + ".tidyloom-part";
    (void)platform::remove_file(part);
    auto copied = platform::copy_to_new_file(from, part);
    if (!copied) return copied.error();
    if (std::rename(part.c_str(), to.c_str()) != 0) {
        // errno is saved first, because removing the part file may overwrite it.
        const int code = errno;
        (void)platform::remove_file(part);
        return platform::os_error(code);
    }
    return Status::success();
}

bool any_enabled_with_id(const std::vector<Rule>& rules, std::string_view id) {
    return std::any_of(rules.begin(), rules.end(),
                       [&](const Rule& r) { return r.id == id && r.enabled; });
}

// Versions 0 and 1: the presets afresh, carrying over what the user switched on and
// their age limits, then the user's own recipes.
std::vector<Rule> rebuild_rules(const std::vector<Rule>& old) {
    // Starting from the built-in list means that an old preset whose id is no longer built in
    // drops out, while a preset the old list lacked comes in with its fresh values.
    std::vector<Rule> rules = builtin_presets();
    for (Rule& preset : rules) {
        const Rule* before = find_rule(old, preset.id);
        if (before == nullptr) continue;
        preset.enabled = before->enabled;
        if (before->conditions.older_than_days) {
            preset.conditions.older_than_days = before->conditions.older_than_days;
        }
    }
    // An enabled "file-by-type" turns "clean-downloads" on. If "clean-downloads" was itself off,
    // its age limit goes too: off with a limit of 30 days becomes on with no limit. If it was
    // already on, the limit copied above stays.
    if (any_enabled_with_id(old, "file-by-type")) {
        for (Rule& preset : rules) {
            if (preset.id != "clean-downloads") continue;
            preset.enabled = true;
            if (!any_enabled_with_id(old, "clean-downloads")) preset.conditions.older_than_days.reset();
        }
    }
    for (const Rule& own : old) {
        if (own.preset) continue;
        // The search covers `rules` as it grows, so a user's recipe is dropped when its id matches
        // a preset or an earlier recipe of the user's; the first one wins.
        if (find_rule(rules, own.id) != nullptr) continue;
        rules.push_back(own);
    }
    return rules;
}

Status write_config_text(const std::string& path, const std::string& text) {
    const std::string parent = platform::parent_path(path);
    // A bare file name has no parent, so there is no folder to make.
    if (!parent.empty()) {
        Status made = platform::create_folders(parent);
        if (!made) return made;
    }
    return platform::write_file_atomic(path, text);
}

}  // namespace

Config default_config(std::int64_t now) {
    Config c;
    c.version = kCurrentConfigVersion;
    c.first_run_ts = now;
    c.settings = Settings{};
    c.rules = builtin_presets();
    return c;
}

Config default_config() { return default_config(platform::unix_seconds(platform::system_clock().now())); }

Status write_config_file(const std::string& path, const Config& config) {
    return write_config_text(path, config_to_json_pretty(config));
}

Status save_config_locked(Core& core) {
    if (core.config_file_unpreserved) {
        // Never write over a file the user may still need that has no copy.
        const Status kept = copy_file_aside(core.config_path, unreadable_copy_path(core.config_path));
        // A failed copy refuses the save only while the file is still there. If it has gone,
        // nothing is left to preserve and the save goes ahead.
        if (!kept && platform::path_exists(core.config_path)) {
            return make_error(
                translate_with("config.kept_unreadable", {{"error", kept.error_text()}}));
        }
        // Cleared before the write: even if the write fails, the next save does not need to copy
        // again.
        core.config_file_unpreserved = false;
    }
    return write_config_file(core.config_path, core.config);
}

std::vector<std::string> enabled_rule_ids_in_json(const json::Array& items) {
    std::vector<std::string> ids;
    for (const json::Value& item : items) {
        const json::Value* enabled = item.find("enabled");
        const json::Value* id = item.find("id");
        // The kinds are tested before the values are taken, since this array comes from text that
        // may hold anything: an `enabled` of 1 or "true" does not count as on.
        if (enabled && enabled->is_bool() && enabled->as_bool() && id && id->is_string()) {
            ids.push_back(id->as_string());
        }
    }
    return ids;
}

std::vector<std::string> json_strings_in_array(const json::Array& items) {
    std::vector<std::string> texts;
    for (const json::Value& item : items) {
        if (item.is_string()) texts.push_back(item.as_string());
    }
    return texts;
}

Config salvage_config(std::string_view text, std::int64_t now) {
    Config config = default_config(now);
    json::ParseOptions options;
    options.last_key_wins = true;  // any JSON value: a repeated key is no fault here
    auto parsed = json::parse(text, options);
    if (!parsed || !parsed->is_object()) return config;
    const json::Value& root = *parsed;

    if (const json::Value* ts = root.find("first_run_ts")) {
        if (ts->kind() == json::Kind::integer) {
            // A missing or non-integer time, or one above INT64_MAX, leaves `now` from the fresh
            // configuration in place.
            config.first_run_ts = ts->as_int();
        } else if (ts->kind() == json::Kind::unsigned_integer &&
                   ts->as_uint() <= static_cast<std::uint64_t>(INT64_MAX)) {
            config.first_run_ts = static_cast<std::int64_t>(ts->as_uint());
        }
    }
    if (const json::Value* pinned = root.find("pinned"); pinned && pinned->is_array()) {
        config.pinned = json_strings_in_array(pinned->as_array());
    }
    if (const json::Value* grants = root.find("folder_grants"); grants && grants->is_object()) {
        for (const json::Member& m : grants->as_object()) {
            if (m.value.is_string()) config.folder_grants[m.key] = m.value.as_string();
        }
    }
    if (const json::Value* rules = root.find("rules"); rules && rules->is_array()) {
        const std::vector<std::string> on = enabled_rule_ids_in_json(rules->as_array());
        for (Rule& preset : config.rules) {
            // This only switches presets on. Ids that match no preset are ignored, and when an id
            // is listed twice, one enabled entry is enough.
            if (std::find(on.begin(), on.end(), preset.id) != on.end()) preset.enabled = true;
        }
    }
    return config;
}

Config migrate_config(Config config) {
    if (config.version >= kCurrentConfigVersion) return config;
    // Version 2 keeps its rules and gets only the name change below; versions 0 and 1 get both.
    if (config.version <= 1) config.rules = rebuild_rules(config.rules);
    const std::string own_name = translate("en", "recipe.sort_my_folder.name");
    for (Rule& r : config.rules) {
        // Only the exact old name is replaced, so a name the user chose survives.
        if (r.id == "sort-my-folder" && r.name == "Sort my folder") r.name = own_name;
    }
    config.version = kCurrentConfigVersion;
    return config;
}

std::string unreadable_copy_path(const std::string& config_path) {
    return config_path + ".unreadable";
}

CorePtr load_state(const platform::KnownFolders& known, const std::string& data_folder) {
    return load_state(known, data_folder, system_clock_ptr());
}

CorePtr load_state(const platform::KnownFolders& known, const std::string& data_folder,
                   std::shared_ptr<const platform::Clock> clock) {
    if (!clock) clock = system_clock_ptr();
    const std::int64_t now = platform::unix_seconds(clock->now());
    const std::string config_path = in_folder(data_folder, "config.json");
    const std::string copy_path = unreadable_copy_path(config_path);

    Config config;
    // When the file that could not be used was not copied aside, it stays as it is: the
    // program runs on the configuration in memory and leaves the file to the user.
    bool leave_file = false;
    auto read = platform::read_file(config_path, kConfigMaxBytes);
    if (!read) {
        // A missing file is an ordinary first run with nothing to keep. After any other read error
        // there are no bytes in hand, so the file itself is copied; the cases below write out the
        // bytes already read.
        if (read.error().os_code != ENOENT) leave_file = !copy_file_aside(config_path, copy_path);
        config = default_config(now);
    } else if (!is_valid_utf8(*read)) {
        leave_file = !platform::write_file_atomic(copy_path, *read);
        config = default_config(now);
    } else if (auto parsed = config_from_json(*read)) {
        config = migrate_config(std::move(parsed).value());
    } else {
        leave_file = !platform::write_file_atomic(copy_path, *read);
        config = salvage_config(*read, now);
    }
    if (!leave_file) {
        // A file that already holds these bytes is left as it is: no rewrite, no flush.
        const std::string text = config_to_json_pretty(config);
        // `!read` is tested first because there is no text to compare after a failed read. A
        // failed write is ignored, and the program runs on the configuration in memory.
        if (!read || *read != text) (void)write_config_text(config_path, text);
    }

    // This must come before `config` is moved into Core below, which leaves its settings
    // unspecified.
    set_language_choice(config.settings.language);

    auto core = std::make_shared<Core>();
    core->known = known;
    core->config_path = config_path;
    core->logbook.set_path(in_folder(data_folder, "undo-log.jsonl"));
    core->staging_dir = in_folder(data_folder, "staging");
    core->moves_dir = in_folder(data_folder, "moves");
    core->granted_folders = {data_folder};
    core->sandboxed = false;
    {
        // Nobody else has the state yet; the lock keeps the analysis of its rules whole.
        const platform::MutexLock lock(core->config_mutex);
        core->config = std::move(config);
        core->config_file_unpreserved = leave_file;
    }
    core->engine.clock = std::move(clock);
    return core;
}

}  // namespace tidyloom
