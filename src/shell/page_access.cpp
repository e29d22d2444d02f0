#include "shell/page_access.hpp"

#include <algorithm>
#include <array>

namespace tidyloom::shell {

namespace {

// The granted platform commands, by plugin. Every entry names the windows "main" and
// "pill" and local pages only, so a name in this list is all there is to check.
constexpr std::array<std::string_view, 95> kGranted = {
    // app
    "plugin:app|bundle_type", "plugin:app|identifier", "plugin:app|name",
    "plugin:app|register_listener", "plugin:app|remove_listener",
    "plugin:app|supports_multiple_windows", "plugin:app|version", "plugin:app|shell_version",
    // dialog
    "plugin:dialog|open",
    // event
    "plugin:event|emit", "plugin:event|emit_to", "plugin:event|listen", "plugin:event|unlisten",
    // image
    "plugin:image|from_bytes", "plugin:image|from_path", "plugin:image|new", "plugin:image|rgba",
    "plugin:image|size",
    // menu
    "plugin:menu|append", "plugin:menu|create_default", "plugin:menu|get", "plugin:menu|insert",
    "plugin:menu|is_checked", "plugin:menu|is_enabled", "plugin:menu|items", "plugin:menu|new",
    "plugin:menu|popup", "plugin:menu|prepend", "plugin:menu|remove", "plugin:menu|remove_at",
    "plugin:menu|set_accelerator", "plugin:menu|set_as_app_menu",
    "plugin:menu|set_as_help_menu_for_nsapp", "plugin:menu|set_as_window_menu",
    "plugin:menu|set_as_windows_menu_for_nsapp", "plugin:menu|set_checked",
    "plugin:menu|set_enabled", "plugin:menu|set_icon", "plugin:menu|set_text", "plugin:menu|text",
    // opener
    "plugin:opener|open_url", "plugin:opener|reveal_item_in_dir",
    // path
    "plugin:path|basename", "plugin:path|dirname", "plugin:path|extname",
    "plugin:path|is_absolute", "plugin:path|join", "plugin:path|normalize", "plugin:path|resolve",
    "plugin:path|resolve_directory",
    // resources
    "plugin:resources|close",
    // tray
    "plugin:tray|get_by_id", "plugin:tray|new", "plugin:tray|remove_by_id", "plugin:tray|set_icon",
    "plugin:tray|set_icon_as_template", "plugin:tray|set_icon_with_as_template",
    "plugin:tray|set_menu", "plugin:tray|set_show_menu_on_left_click",
    "plugin:tray|set_temp_dir_path", "plugin:tray|set_title", "plugin:tray|set_tooltip",
    "plugin:tray|set_visible",
    // webview
    "plugin:webview|get_all_webviews", "plugin:webview|internal_toggle_devtools",
    "plugin:webview|webview_position", "plugin:webview|webview_size",
    // window
    "plugin:window|activity_name", "plugin:window|available_monitors",
    "plugin:window|current_monitor", "plugin:window|cursor_position",
    "plugin:window|get_all_windows", "plugin:window|inner_position", "plugin:window|inner_size",
    "plugin:window|internal_toggle_maximize", "plugin:window|is_always_on_top",
    "plugin:window|is_closable", "plugin:window|is_decorated", "plugin:window|is_enabled",
    "plugin:window|is_focused", "plugin:window|is_fullscreen", "plugin:window|is_maximizable",
    "plugin:window|is_maximized", "plugin:window|is_minimizable", "plugin:window|is_minimized",
    "plugin:window|is_resizable", "plugin:window|is_visible", "plugin:window|monitor_from_point",
    "plugin:window|outer_position", "plugin:window|outer_size", "plugin:window|primary_monitor",
    "plugin:window|scale_factor", "plugin:window|scene_identifier", "plugin:window|theme",
    "plugin:window|title",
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
