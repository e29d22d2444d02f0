// config.json on disk and the shared state in memory: the fresh configuration, the load
// with its salvage and migration, and saving.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/clock.hpp"
#include "platform/folders.hpp"
#include "platform/json_value.hpp"
#include "platform/result.hpp"
#include "records/config.hpp"
#include "state/core.hpp"

namespace tidyloom {

// config.json is outside input: a larger file counts as unreadable.
inline constexpr std::uint64_t kConfigMaxBytes = 16 * 1024 * 1024;

// The fresh configuration: version 3, first run at `now` (Unix seconds), fresh settings,
// the ten presets switched off, nothing pinned, no grants, an empty rating record.
Config default_config(std::int64_t now);
Config default_config();

// Writes `config` pretty (no line break at the end) to `path`, whole or not at all,
// creating the parent folder when missing. The error is the operating system's text.
Status write_config_file(const std::string& path, const Config& config);

// Writes the configuration; the caller holds the configuration lock. When the load left an
// unusable config.json alone because it could not copy it aside, the save copies it aside
// first, and fails with an error text (the file untouched) when it still cannot.
Status save_config_locked(Core& core) REQUIRES(core.config_mutex);

// Changes the configuration and saves it under one hold of the configuration lock; the
// caller must not hold it. `change` is called with the configuration and returns nothing
// or a Status: an error refuses the change. A refusal or a failed save puts the
// configuration back as it was, so memory keeps matching config.json, and is returned.
template <class Change>
Status edit_config(Core& core, Change&& change) EXCLUDES(core.config_mutex) {
    const platform::MutexLock lock(core.config_mutex);
    Config before = core.config;
    Status done;
    if constexpr (std::is_void_v<std::invoke_result_t<Change&, Config&>>) {
        change(core.config);
    } else {
        done = change(core.config);
    }
    if (done) done = save_config_locked(core);
    if (!done) core.config = std::move(before);
    return done;
}

// Loads config.json from the data folder (an empty path means the current folder),
// salvaging a file that does not read and migrating an older layout, writes it back
// unless the file already holds exactly those bytes, hands the language choice to the
// catalogue and builds Core. Never fails.
CorePtr load_state(const platform::KnownFolders& known, const std::string& data_folder);
CorePtr load_state(const platform::KnownFolders& known, const std::string& data_folder,
                   std::shared_ptr<const platform::Clock> clock);

// The configuration of a config.json that did not read, from the text that was there:
// first_run_ts, pinned, folder_grants and which presets were on; the rest fresh.
Config salvage_config(std::string_view text, std::int64_t now);
// An older layout brought to version 3; a version of 3 or more comes back unchanged.
Config migrate_config(Config config);

// The ids of the elements that are objects with `enabled` true and a text `id`.
std::vector<std::string> enabled_rule_ids_in_json(const json::Array& items);
// The elements that are texts.
std::vector<std::string> json_strings_in_array(const json::Array& items);

// Where a config.json that could not be used is copied: "<path>.unreadable".
std::string unreadable_copy_path(const std::string& config_path);

}  // namespace tidyloom
