#include "shell/page_access.hpp"

#include <algorithm>
#include <array>

namespace tidyloom::shell {

namespace {

// The granted platform commands: the "plugin:" rows of the command table.
// Every entry names the windows "main" and "pill" and local pages only, so a name in this
// list is all there is to check.
constexpr std::array<std::string_view, 7> kGranted = {
    "plugin:dialog|open",     "plugin:event|listen",
    "plugin:event|unlisten",  "plugin:opener|open_url",
    "plugin:opener|reveal_item_in_dir",
    "plugin:window|is_focused", "plugin:window|is_visible",
};

// The notice window's page may call only what it uses: its message, the language and
// theme state, hiding itself, opening the main window, and its events.
constexpr std::array<std::string_view, 7> kNoticePageCommands = {
    "pill_message", "language_state", "theme_pref",           "hide_pill",
    "open_from_pill", "plugin:event|listen", "plugin:event|unlisten",
};

bool is_page_window(std::string_view label) { return label == "main" || label == "pill"; }

}  // namespace

bool is_own_page_uri(std::string_view uri) {
    return uri.size() > kPageOrigin.size() && uri.substr(0, kPageOrigin.size()) == kPageOrigin &&
           uri[kPageOrigin.size()] == '/';
}

std::span<const std::string_view> granted_platform_commands() { return kGranted; }

bool is_granted_platform_command(std::string_view name) {
    return std::find(kGranted.begin(), kGranted.end(), name) != kGranted.end();
}

Admission admit_call(std::string_view name, std::string_view window_label,
                     std::string_view page_uri) {
    if (!is_page_window(window_label) || !is_own_page_uri(page_uri)) {
        return {CallRoute::refused, not_allowed_text(name)};
    }
    if (window_label == "pill" && std::find(kNoticePageCommands.begin(), kNoticePageCommands.end(),
                                            name) == kNoticePageCommands.end()) {
        return {CallRoute::refused, not_allowed_text(name)};
    }
    if (name.starts_with("plugin:")) {
        if (!is_granted_platform_command(name)) {
            return {CallRoute::refused, not_allowed_text(name)};
        }
        return {CallRoute::platform, {}};
    }
    return {CallRoute::own, {}};
}

std::string not_allowed_text(std::string_view name) {
    return "Command " + std::string(name) + " not allowed by ACL";
}

std::string not_found_text(std::string_view name) {
    return "Command " + std::string(name) + " not found";
}

}  // namespace tidyloom::shell
