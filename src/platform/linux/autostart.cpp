/*
 * Turns starting at login on and off by writing or removing one desktop entry in the user's
 * autostart folder, and tells whether it is on. Enabling creates the folder, writes the entry,
 * then reads it back and resolves its Exec line through GLib; an entry that does not lead to the
 * given executable is removed again. The enabled query uses the same check, after looking for keys
 * that switch the entry off. Nothing is remembered between calls: the file on disk is the only
 * state.
 */
#include "platform/autostart.hpp"

#include <gio/gdesktopappinfo.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/folders.hpp"
#include "platform/fs.hpp"
#include "platform/path.hpp"
#include "platform/product.hpp"
#include "platform/real_path.hpp"

namespace tidyloom::platform {

namespace {

constexpr std::uint64_t kMaxAutostartFileBytes = 64 * 1024;

std::string autostart_folder() {
    // An absolute XDG_CONFIG_HOME is taken before config_home(), which would put TIDYLOOM_HOME
    // first; a relative one is passed over.
    if (auto xdg = env_value("XDG_CONFIG_HOME"); xdg && !xdg->empty() && xdg->front() == '/') {
        return join_path(*xdg, "autostart");
    }
    return join_path(config_home(), "autostart");
}

// One argument of an Exec line, quoted: inside the quotes `"`, `` ` ``, `$` and `\` take
// a backslash, and `%` is doubled so that it is no field code.
std::string quoted_argument(std::string_view arg) {
    std::string out = "\"";
    for (const char c : arg) {
        // The extra character goes in before the one copied: a$b becomes a\$b, and 50% becomes
        // 50%%.
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        if (c == '%') out += '%';
        out += c;
    }
    out += '"';
    return out;
}

// A value as a desktop entry stores a string: backslash and control characters escaped.
std::string escaped_value(std::string_view value) {
    std::string out;
    for (const char c : value) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out;
}

std::string_view trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    // Only the end drops a carriage return, so that a line ending in CRLF still compares equal:
    // "Hidden=true\r" gives "Hidden=true".
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

// Whether the [Desktop Entry] group turns the entry off.
bool switched_off_by_hand(std::string_view text) {
    bool in_entry = false;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = trimmed(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // Any other group header ends the entry, so the same keys in another group are
            // ignored.
            in_entry = line == "[Desktop Entry]";
            continue;
        }
        if (!in_entry) continue;
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = trimmed(line.substr(0, eq));
        const std::string_view value = trimmed(line.substr(eq + 1));
        if (key == "Hidden" && value == "true") return true;
        if (key == "X-GNOME-Autostart-enabled" && value == "false") return true;
    }
    return false;
}

template <class T, void (*release)(T*)>
struct GlibDeleter {
    void operator()(T* p) const { release(p); }
};
void unref_object(GDesktopAppInfo* info) { g_object_unref(info); }
using KeyFilePtr = std::unique_ptr<GKeyFile, GlibDeleter<GKeyFile, g_key_file_free>>;
using AppInfoPtr = std::unique_ptr<GDesktopAppInfo, GlibDeleter<GDesktopAppInfo, unref_object>>;
using TextPtr = std::unique_ptr<char, GlibDeleter<void, g_free>>;
using ArgvPtr = std::unique_ptr<char*, GlibDeleter<char*, g_strfreev>>;

// The program an entry starts, as the desktop would find it: the file loaded by GLib's
// loader, the first word of its Exec line with quoting undone and "%%" read as "%",
// looked up in PATH, links resolved. None when the desktop cannot use the entry.
std::optional<std::string> program_of_entry(std::string_view bytes) {
    KeyFilePtr file(g_key_file_new());
    if (!g_key_file_load_from_data(file.get(), bytes.data(), bytes.size(), G_KEY_FILE_NONE,
                                   nullptr)) {
        return std::nullopt;
    }
    AppInfoPtr info(g_desktop_app_info_new_from_keyfile(file.get()));
    if (!info) return std::nullopt;
    TextPtr exec(g_desktop_app_info_get_string(info.get(), G_KEY_FILE_DESKTOP_KEY_EXEC));
    if (!exec) return std::nullopt;
    gchar** words = nullptr;
    // On success the vector holds at least one word, so reading its first entry below needs no
    // check.
    if (!g_shell_parse_argv(exec.get(), nullptr, &words, nullptr)) return std::nullopt;
    const ArgvPtr argv(words);
    std::string first;
    for (const char* c = argv.get()[0]; *c != '\0'; ++c) {
        first += *c;
        // The second "%" of a pair is skipped after the first was copied, so 50%% gives 50%; a
        // single one is kept.
        if (c[0] == '%' && c[1] == '%') ++c;
    }
    TextPtr found(g_find_program_in_path(first.c_str()));
    if (!found) return std::nullopt;
    Result<std::string> resolved = real_path(found.get());
    if (!resolved) return std::nullopt;
    return std::move(*resolved);
}

// The entry's program has its links resolved and is compared with the executable as text, so
// callers must pass a resolved path; one that goes through a symbolic link does not match.
bool starts_program(std::string_view bytes, const std::string& executable) {
    const std::optional<std::string> program = program_of_entry(bytes);
    return program && *program == executable;
}

}  // namespace

std::string autostart_file_path() {
    return join_path(autostart_folder(), std::string(product::kIdentifier) + ".desktop");
}

std::string autostart_exec_line(const std::string& executable) {
    // Two layers, in this order: the argument is quoted for the Exec line, then escaped as a
    // stored string, which doubles the backslashes. The path /opt/a$b becomes "/opt/a\$b" and then
    // "/opt/a\\$b"; a reader undoes the layers in reverse.
    return "Exec=" + escaped_value(quoted_argument(executable));
}

Result<AutostartEntry> enable_autostart(const std::string& executable) {
    if (Status made = create_folders(autostart_folder()); !made) return made.error();
    std::string entry = "[Desktop Entry]\n";
    entry += "Type=Application\n";
    entry += "Name=" + std::string(product::kName) + "\n";
    entry += "Comment=" + std::string(product::kDescription) + "\n";
    entry += autostart_exec_line(executable) + "\n";
    entry += "Terminal=false\n";
    entry += "X-GNOME-Autostart-enabled=true\n";
    const std::string path = autostart_file_path();
    if (Status written = write_file_atomic(path, entry); !written) return written.error();
    // What the desktop will find there, as it will read it.
    Result<std::string> stored = read_file(path, kMaxAutostartFileBytes);
    if (stored && starts_program(*stored, executable)) return AutostartEntry::starts_program;
    // A failed read lands here too, so that no entry stays behind without having been confirmed.
    if (Status removed = disable_autostart(); !removed) return removed.error();
    return AutostartEntry::unusable;
}

Status disable_autostart() {
    Status removed = remove_file(autostart_file_path());
    // No file, or no folder to hold it, already is the wanted state, so disabling twice succeeds.
    if (!removed && (removed.error().os_code == ENOENT || removed.error().os_code == ENOTDIR)) {
        return Status::success();
    }
    return removed;
}

Result<bool> autostart_enabled(const std::string& executable) {
    Result<std::string> text = read_file(autostart_file_path(), kMaxAutostartFileBytes);
    if (!text) {
        // A missing entry means off; other read errors are passed on, since they leave the answer
        // unknown.
        const int code = text.error().os_code;
        if (code == ENOENT || code == ENOTDIR) return false;
        return text.error();
    }
    return !switched_off_by_hand(*text) && starts_program(*text, executable);
}

}  // namespace tidyloom::platform
