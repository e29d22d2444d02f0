/*
 * Works out where the user's folders, configuration and application data live, from environment
 * variables, the password database and the user-dirs file. The program's own variables win over
 * the XDG ones, and those over a default under home. Nothing is cached, so each call reads the
 * environment anew. A home that cannot be found becomes the current folder for the known folders
 * and the configuration, but an error for the data folder.
 */
#include "platform/folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/fs.hpp"
#include "platform/path.hpp"
#include "platform/product.hpp"

namespace tidyloom::platform {

namespace {

constexpr std::string_view app_id = product::kIdentifier;
// The user-dirs file is outside input: read no more than this.
constexpr std::uint64_t user_dirs_max_bytes = 64 * 1024;

std::optional<std::string> non_empty_env(const char* name) {
    auto value = env_value(name);
    if (!value || value->empty()) return std::nullopt;
    return value;
}

// An environment folder that is set and absolute; relative values are ignored, as the
// XDG base-directory rules ask.
std::optional<std::string> absolute_env(const char* name) {
    auto value = non_empty_env(name);
    if (!value || value->front() != '/') return std::nullopt;
    return value;
}

// The home folder that the password database names for the user, or why there is none.
Result<std::string> password_database_home() {
    const uid_t uid = ::getuid();
    const std::string user = "user " + std::to_string(uid);
    // Only a hint, and -1 when the system names none; then 16384 bytes are tried first.
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::size_t size = suggested > 0 ? static_cast<std::size_t>(suggested) : 16384;
    // Each ERANGE doubles the buffer. From 16384 the eight tries end at 2097152 bytes, after which
    // the entry is reported as too large.
    for (int attempt = 0; attempt < 8; ++attempt, size *= 2) {
        std::vector<char> buffer(size);
        passwd entry{};
        passwd* found = nullptr;
        const int rc = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
        if (rc == ERANGE) continue;
        if (rc != 0) {
            return Error{"HOME is not set and the password database cannot be read: " +
                             os_error_text(rc),
                         rc};
        }
        // A zero return with a null result means that the user has no entry, which is not a failed
        // lookup.
        if (found == nullptr) {
            return make_error("HOME is not set and " + user +
                              " has no entry in the password database");
        }
        if (found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
            return make_error("HOME is not set and the password database names no home folder for " +
                              user);
        }
        // Copied because pw_dir points into the buffer, which ends with this pass of the loop.
        return std::string(found->pw_dir);
    }
    return Error{"HOME is not set and the password database entry of " + user + " is too large",
                 ERANGE};
}

// The user's home without TIDYLOOM_HOME: $HOME, else the password database.
Result<std::string> system_home() {
    if (auto home = non_empty_env("HOME")) return *home;
    return password_database_home();
}

std::string config_home_under(const std::string& home) {
    if (auto xdg = absolute_env("XDG_CONFIG_HOME")) return *xdg;
    return join_path(home, ".config");
}

// The folder of one user-dirs value: the text after `KEY=`, such as "$HOME/Downloads"
// with its quotes. None for a line we do not understand.
std::optional<std::string> user_dir_value(std::string_view rest, const std::string& home) {
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    if (rest.empty() || rest.front() != '"') return std::nullopt;
    rest.remove_prefix(1);

    constexpr std::string_view home_token = "$HOME";
    // The value "$HOME/Downloads" has lost its opening quote and now loses $HOME and the slash, so
    // the loop below collects Downloads, which is joined to home at the end.
    const bool under_home = rest.starts_with(home_token);
    if (under_home) {
        rest.remove_prefix(home_token.size());
        if (!rest.empty() && rest.front() == '/') {
            rest.remove_prefix(1);
        } else if (!rest.empty() && rest.front() != '"') {
            return std::nullopt;  // "$HOMEx" names no folder we know
        }
    } else if (rest.empty() || rest.front() != '/') {
        return std::nullopt;
    }

    std::string written;  // the text after "$HOME/", or the whole absolute path
    bool closed = false;
    while (!rest.empty()) {
        char c = rest.front();
        rest.remove_prefix(1);
        if (c == '"') {
            closed = true;
            break;
        }
        // A backslash gives the next character its plain meaning, so \" adds a quote and does not
        // close the value.
        if (c == '\\' && !rest.empty()) {
            c = rest.front();
            rest.remove_prefix(1);
        }
        written += c;
    }
    // A value without its closing quote is refused; text after that quote is ignored.
    if (!closed) return std::nullopt;
    if (!under_home) return written;
    // Both "$HOME" and "$HOME/" leave nothing written and mean home itself, which read_user_dirs
    // takes as switched off.
    return written.empty() ? home : join_path(home, written);
}

struct UserDirs {
    std::optional<std::string> desktop;
    std::optional<std::string> downloads;
    std::optional<std::string> documents;
    std::optional<std::string> pictures;
};

// A file that cannot be read leaves all four empty, and the caller's defaults stand in. Later
// lines win over earlier ones with the same key, and one that cannot be understood changes
// nothing.
UserDirs read_user_dirs(const std::string& file, const std::string& home) {
    UserDirs dirs;
    auto content = read_file(file, user_dirs_max_bytes);
    if (!content) return dirs;

    const std::string_view text = *content;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;

        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
            line.remove_prefix(1);
        }
        if (line.empty() || line.front() == '#') continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        std::string_view key = line.substr(0, equals);
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.remove_suffix(1);

        std::optional<std::string>* slot = nullptr;
        if (key == "XDG_DESKTOP_DIR") {
            slot = &dirs.desktop;
        } else if (key == "XDG_DOWNLOAD_DIR") {
            slot = &dirs.downloads;
        } else if (key == "XDG_DOCUMENTS_DIR") {
            slot = &dirs.documents;
        } else if (key == "XDG_PICTURES_DIR") {
            slot = &dirs.pictures;
        } else {
            continue;
        }
        auto value = user_dir_value(line.substr(equals + 1), home);
        if (!value) continue;
        // A folder set to home itself is switched off: the caller falls back.
        if (same_path(*value, home)) {
            slot->reset();
        } else {
            *slot = std::move(*value);
        }
    }
    return dirs;
}

}  // namespace

// Keeps unset apart from set but empty. The TIDYLOOM_ variables are read with it directly, so an
// empty one still counts as set, whereas an empty HOME or XDG value is passed over.
std::optional<std::string> env_value(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

KnownFolders known_folders() {
    KnownFolders known;
    // The forced home decides all five folders: neither HOME nor the user-dirs file is read, so
    // settings of the real home have no effect.
    if (auto forced = env_value("TIDYLOOM_HOME")) {
        known.home = *forced;
        known.desktop = join_path(known.home, "Desktop");
        known.downloads = join_path(known.home, "Downloads");
        known.documents = join_path(known.home, "Documents");
        known.pictures = join_path(known.home, "Pictures");
        return known;
    }

    Result<std::string> home = system_home();
    known.home = home.ok() ? std::move(home.value()) : std::string(".");
    // Home must be settled first: the file is looked for under it unless XDG_CONFIG_HOME says
    // otherwise, and its $HOME values are joined to it. A folder the file does not give gets the
    // default name below.
    const UserDirs dirs =
        read_user_dirs(join_path(config_home_under(known.home), "user-dirs.dirs"), known.home);
    known.desktop = dirs.desktop.value_or(join_path(known.home, "Desktop"));
    known.downloads = dirs.downloads.value_or(join_path(known.home, "Downloads"));
    known.documents = dirs.documents.value_or(join_path(known.home, "Documents"));
    known.pictures = dirs.pictures.value_or(join_path(known.home, "Pictures"));
    return known;
}

Result<std::string> data_folder() {
    // Used as it stands, without the identifier added; the XDG and home paths get it appended.
    // TIDYLOOM_HOME has no say here.
    if (auto forced = env_value("TIDYLOOM_DATA_DIR")) return *forced;
    if (auto xdg = absolute_env("XDG_DATA_HOME")) return join_path(*xdg, app_id);
    Result<std::string> home = system_home();
    if (!home.ok()) return home.error();
    return join_path(join_path(home.value(), ".local/share"), app_id);
}

std::string config_home() {
    // Comes before XDG_CONFIG_HOME, so that a forced home takes the configuration with it.
    if (auto forced = env_value("TIDYLOOM_HOME")) return join_path(*forced, ".config");
    Result<std::string> home = system_home();
    return config_home_under(home.ok() ? home.value() : std::string("."));
}

}  // namespace tidyloom::platform
