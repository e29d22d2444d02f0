/*
 * Finds the download folder that a browser's own settings name. For the Chromium family it takes
 * one string out of a JSON file; for Firefox it goes from profiles.ini to a profile folder and
 * then to the lines of its prefs.js. What each browser yields passes through
 * consider_download_folder, which checks it against the disk and keeps the one with the newest
 * settings file. A file that is absent, too large or malformed only takes that browser out of the
 * running, so no error reaches the caller. Nothing is kept between calls.
 */
#include "engine/browsers.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>
#include <vector>

#include "engine/matching.hpp"
#include "engine/places.hpp"
#include "engine/unicode.hpp"
#include "platform/fs.hpp"
#include "platform/json_parse.hpp"

namespace tidyloom {

namespace {

struct ChromiumBrowser {
    std::string_view label;
    std::string_view settings;  // below the config folder
};

// The order of the rows matters: consider_download_folder replaces its best only for a strictly
// later time, so on equal times the row nearer the top wins.
constexpr std::array<ChromiumBrowser, 3> kChromiumBrowsers = {{
    {"Chrome", "google-chrome/Default/Preferences"},
    {"Edge", "microsoft-edge/Default/Preferences"},
    {"Brave", "BraveSoftware/Brave-Browser/Default/Preferences"},
}};

// The file's text when it holds 1 to kMaxBrowserSettingsBytes bytes of valid UTF-8.
std::optional<std::string> read_settings_file(const std::string& path) {
    auto content = platform::read_file(path, kMaxBrowserSettingsBytes);
    if (!content.ok() || content->empty() || !is_valid_utf8(*content)) return std::nullopt;
    return std::move(content).value();
}

// "download" / "default_directory" of a Preferences text; nothing unless the text is
// JSON and the value a string. Only that path is built: the rest of the file, however
// large or deeply nested, is only checked. One leading byte-order mark is skipped, and a
// repeated key keeps its last value.
std::optional<std::string> chromium_download_directory(const std::string& text) {
    static constexpr std::string_view path[] = {"download", "default_directory"};
    json::ParseOptions options;
    options.bom = json::Bom::skip_one;
    options.last_key_wins = true;
    options.only = path;
    const Result<json::Value> settings = json::parse(text, options);
    if (!settings) return std::nullopt;
    const json::Value* download = settings->find("download");
    const json::Value* directory = download ? download->find("default_directory") : nullptr;
    if (directory == nullptr || !directory->is_string()) return std::nullopt;
    return directory->as_string();
}

// Lines split at line feeds, each trimmed of white space at both ends.
std::vector<std::string_view> trimmed_lines(std::string_view text) {
    // The views point into the given text, which must outlive them. The loop runs while start
    // equals the size too, so "a\n" gives "a" and an empty line, and an empty text gives one empty
    // line. Trimming also removes the carriage return of a CRLF ending.
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        lines.push_back(trim_unicode_whitespace(text.substr(start, end - start)));
        start = end + 1;
    }
    return lines;
}

// A prefix test, since the section names carry more after the kind: "profile0" counts as
// "profile". The kind must be given in lower case, because firefox_profile lowers the section name
// first.
bool starts_with_section(std::string_view section, std::string_view kind) {
    return section.size() >= 7 && section.starts_with(kind);
}

// The profile folder profiles.ini points at, as written: an install section's "Default"
// first, else the last profile section with "Default=1" and a "Path".
std::optional<std::string> firefox_profile(std::string_view ini) {
    // One pass over the lines. "Default" and "Path" may come in either order within a profile
    // section, so both are held until the section ends and only then judged together. For
    // [Profile0] with Path=abc and Default=1, then [Profile1] with Path=xyz, the result is abc,
    // unless an install section names a folder.
    std::optional<std::string> install_choice;
    std::optional<std::string> profile_choice;
    std::string section;
    bool is_default = false;
    std::optional<std::string> path;

    const auto close_section = [&] {
        if (is_default && path) profile_choice = path;
    };
    for (std::string_view line : trimmed_lines(ini)) {
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            close_section();
            section = ascii_lower(line.substr(1, line.size() - 2));
            // Both are cleared at each header, or the "Default=1" of one profile would pair with
            // the "Path" of the next.
            is_default = false;
            path.reset();
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string key = ascii_lower(trim_unicode_whitespace(line.substr(0, equals)));
        const std::string_view value = trim_unicode_whitespace(line.substr(equals + 1));
        // The same key means two things: in an install section "Default" holds the folder itself,
        // in a profile section it is a flag that counts only when it is exactly "1".
        if (starts_with_section(section, "install")) {
            if (key == "default" && !value.empty()) install_choice = std::string(value);
        } else if (starts_with_section(section, "profile")) {
            if (key == "default") is_default = value == "1";
            if (key == "path") path = std::string(value);
        }
    }
    // No header follows the last section, so it has to be closed here or its profile would be
    // lost.
    close_section();
    return install_choice ? install_choice : profile_choice;
}

// A signed decimal integer in the 64-bit range: an optional sign, then digits only.
std::optional<std::int64_t> parse_signed(std::string_view text) {
    // from_chars accepts a leading '-' but no '+', so a plus is cut off and a minus is passed on.
    // "+2" gives 2, "-5" gives -5, and "+-2" fails because only one sign is removed before the
    // digit test. A number beyond 64 bits gives nothing.
    std::string_view digits = text;
    const bool negative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '+' || negative)) digits.remove_prefix(1);
    // all_of is true for an empty range, so a lone sign needs the separate empty test.
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    const std::string_view number = negative ? text : digits;  // from_chars takes a '-'
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc{} || end != number.data() + number.size()) return std::nullopt;
    return value;
}

// The folder prefs.js sets for downloads, when its folder list says a custom folder (2).
std::optional<std::string> firefox_download_directory(std::string_view prefs) {
    // Later lines override earlier ones, for both settings. A later folderList that is no integer
    // clears the earlier number, and a later dir without quotes clears the earlier folder.
    std::optional<std::int64_t> folder_list;
    std::optional<std::string> directory;
    for (std::string_view line : trimmed_lines(prefs)) {
        if (auto value = firefox_pref_value(line, "browser.download.folderList")) {
            folder_list = parse_signed(trim_unicode_whitespace(*value));
        } else if (auto dir = firefox_pref_value(line, "browser.download.dir")) {
            const std::string_view quoted = trim_unicode_whitespace(*dir);
            // The length test keeps a single quote mark from counting as both the opening and the
            // closing one.
            if (quoted.size() >= 2 && quoted.front() == '"' && quoted.back() == '"') {
                // Doubled backslashes become single ones; other escapes stay as they are written.
                directory = replace_all(quoted.substr(1, quoted.size() - 2), "\\\\", "\\");
            } else {
                directory.reset();
            }
        }
    }
    // An empty optional is unequal to 2, so a missing or unreadable folderList also ends here.
    if (folder_list != 2 || !directory) return std::nullopt;
    const std::string_view folder = trim_unicode_whitespace(*directory);
    if (folder.empty()) return std::nullopt;
    return std::string(folder);
}

}  // namespace

BrowserRoots browser_roots(const platform::KnownFolders& known) {
    return BrowserRoots{platform::config_home(), platform::join_path(known.home, ".mozilla/firefox")};
}

void consider_download_folder(std::optional<BrowserCandidate>& best,
                              const std::string& settings_file, std::string_view browser,
                              const std::string& folder, const std::string& downloads) {
    // A relative path would be taken from our working folder, not the browser's.
    if (folder.empty() || folder.front() != '/') return;
    if (!platform::is_folder(folder)) return;
    // An empty remainder means the two are the same folder. A folder further down leaves a
    // remainder and stays in the running.
    const auto below_downloads = path_relative_to(downloads, folder);
    if (below_downloads && below_downloads->empty()) return;

    platform::TimePoint written{};  // the epoch, when the time cannot be read
    if (auto info = platform::file_info(settings_file, true); info.ok()) {
        written = info->last_write;
    }
    // With times 100 for Chrome, 100 for Edge and 101 for Brave, Chrome survives Edge and then
    // loses to Brave.
    if (!best || best->settings_time < written) {
        best = BrowserCandidate{written, std::string(browser), folder};
    }
}

// For `user_pref("browser.download.folderList", 2);` the prefix ends at the comma, the rest
// without its semicolon trims to `2)`, and the result is `2`. Only the last semicolon and
// parenthesis are cut, so those inside a quoted path survive. The result is a view into the line
// and is not trimmed before the parenthesis, which is why callers trim it.
std::optional<std::string_view> firefox_pref_value(std::string_view line, std::string_view name) {
    line = trim_unicode_whitespace(line);
    std::string prefix = "user_pref(\"";
    prefix += name;
    prefix += "\",";
    // The line must be longer than the prefix, or the unsigned length computed below would wrap.
    if (!line.starts_with(prefix) || line.size() <= prefix.size() || !line.ends_with(';')) {
        return std::nullopt;
    }
    const std::string_view inner =
        trim_unicode_whitespace(line.substr(prefix.size(), line.size() - prefix.size() - 1));
    if (inner.empty() || inner.back() != ')') return std::nullopt;
    return inner.substr(0, inner.size() - 1);
}

// A failed step moves on to the next Chromium browser, while in the Firefox part, which comes
// last, it returns the best found so far.
std::optional<BrowserCandidate> find_browser_download_dirs(const BrowserRoots& roots,
                                                           const std::string& downloads) {
    std::optional<BrowserCandidate> best;
    for (const ChromiumBrowser& browser : kChromiumBrowsers) {
        const std::string settings = platform::join_path(roots.config_home, browser.settings);
        const auto text = read_settings_file(settings);
        if (!text) continue;
        const auto directory = chromium_download_directory(*text);
        if (!directory) continue;
        const std::string_view folder = trim_unicode_whitespace(*directory);
        if (folder.empty()) continue;
        consider_download_folder(best, settings, browser.label, std::string(folder), downloads);
    }

    const auto ini = read_settings_file(platform::join_path(roots.firefox_folder, "profiles.ini"));
    if (!ini) return best;
    const auto profile = firefox_profile(*ini);
    if (!profile) return best;
    // profiles.ini may give the profile relative to its own folder or as an absolute path.
    const std::string profile_folder =
        profile->starts_with('/') ? *profile : platform::join_path(roots.firefox_folder, *profile);
    const std::string prefs_path = platform::join_path(profile_folder, "prefs.js");
    const auto prefs = read_settings_file(prefs_path);
    if (!prefs) return best;
    if (const auto folder = firefox_download_directory(*prefs)) {
        consider_download_folder(best, prefs_path, "Firefox", *folder, downloads);
    }
    return best;
}

std::optional<BrowserFolder> browser_download_folder(const platform::KnownFolders& known,
                                                     const BrowserRoots& roots) {
    auto best = find_browser_download_dirs(roots, known.downloads);
    if (!best) return std::nullopt;
    // The path becomes valid UTF-8 only here, after the disk checks have used its original bytes.
    return BrowserFolder{std::move(best->browser), to_valid_utf8(best->folder)};
}

}  // namespace tidyloom
