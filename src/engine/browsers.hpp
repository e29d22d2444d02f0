// Browsers' own download folders: read from the settings files of Chrome, Edge, Brave
// (their "Default" profile's Preferences) and Firefox (profiles.ini, then the profile's
// prefs.js), so the page can offer to watch the folder a browser saves into. Only reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.hpp"
#include "platform/folders.hpp"
#include "records/replies.hpp"

namespace tidyloom {

// A settings file is read only when it holds 1 to this many bytes of UTF-8.
inline constexpr std::uint64_t kMaxBrowserSettingsBytes = 8'388'608;

// Where the browsers keep their settings.
struct BrowserRoots {
    std::string config_home;     // Chromium family: <config_home>/google-chrome/... and so on
    std::string firefox_folder;  // Firefox: profiles.ini and the profile folders
};

// `platform::config_home()` and the home folder's ".mozilla/firefox".
BrowserRoots browser_roots(const platform::KnownFolders& known);

// The best download folder so far and when its settings file was last written.
struct BrowserCandidate {
    platform::TimePoint settings_time{};
    std::string browser;
    std::string folder;
};

// Offers `folder`, named by `browser`'s settings file at `settings_file`. It is dropped
// unless it is an absolute path to an existing folder (links followed) other than
// `downloads` itself (compared by components without letter case). It replaces `best`
// when there is none yet or when its settings file was written strictly later (a file
// whose time cannot be read counts as written at the Unix epoch).
void consider_download_folder(std::optional<BrowserCandidate>& best,
                              const std::string& settings_file, std::string_view browser,
                              const std::string& folder, const std::string& downloads);

// The value text of `user_pref("<name>", <value>);` on one prefs.js line (trimmed, no
// spaces inside `user_pref("<name>",`; the name compares exactly), or nothing.
std::optional<std::string_view> firefox_pref_value(std::string_view line, std::string_view name);

// The download folder most worth offering: Chrome, Edge, Brave, then Firefox; the one
// whose settings file was written last wins, on equal times the earlier one. Nothing when
// no browser names a usable folder.
std::optional<BrowserCandidate> find_browser_download_dirs(const BrowserRoots& roots,
                                                           const std::string& downloads);

// The reply of the page command: the best browser folder other than the user's Downloads
// folder, its path as valid UTF-8, or nothing.
std::optional<BrowserFolder> browser_download_folder(const platform::KnownFolders& known,
                                                     const BrowserRoots& roots);

}  // namespace tidyloom
