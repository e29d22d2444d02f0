// Records that exist only to be sent to the page, and the run report.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.hpp"
#include "records/settings.hpp"
#include "records/undo_entry.hpp"

namespace tidyloom {

// Why a file or folder was left alone, in this fixed order.
enum class SkipReason {
    folder_unreadable,
    folder_privacy_refused,
    folder_not_granted,
    destination_unwritable,
    cloud_only,
    path_too_long,
    source_locked,
    copy_failed,
    move_failed,
    pdf_no_text,
    pdf_locked,
    pdf_too_big,
    pdf_unreadable,
    // A move's destination lies on a drive that is not mounted where it was.
    destination_drive_absent,
};

struct SkipRecord {
    std::string what;
    std::string rule;
    SkipReason reason = SkipReason::move_failed;
    std::string sentence;
    std::string detail;

    bool operator==(const SkipRecord&) const = default;
};

struct RunReport {
    std::vector<UndoEntry> entries;
    std::vector<std::string> missing;
    std::vector<SkipRecord> skipped;
    // Earliest moment a file left to settle becomes old enough; never sent to the page.
    std::optional<platform::TimePoint> settle_deadline;
    // Set when the logbook did not take the lines of the pass: the sentence that says so,
    // in the current language. Sent as "logbook_failure" only when set.
    std::string logbook_failure;
};

struct Notice {
    std::string title;
    std::string body;
    bool operator==(const Notice&) const = default;
};

struct LanguageState {
    std::string choice;
    std::string resolved;
    std::string system;
};

struct BackgroundStatus {
    bool close_to_tray = true;
    Theme theme = Theme::system;
    std::uint16_t zoom_percent = 100;
    bool close_prompted = false;
    bool start_at_login = false;
    std::string version;
    bool packaged = false;
    std::string os;
    bool login_locked = false;
    // Whether the desktop shows tray icons: the page words its texts about the notification
    // area by it.
    bool tray_host = true;
};

struct CategoryInfo {
    std::string name;
    std::vector<std::string> extensions;
};

struct Facts {
    bool sandboxed = false;
    std::string home;
    std::string desktop;
    std::string downloads;
    std::string documents;
    std::string pictures;
    std::vector<CategoryInfo> categories;
    std::string separator;
};

struct PinnedFile {
    std::string path;
    std::string label;
    bool exists = false;
};

struct BrowserFolder {
    std::string browser;
    std::string path;
};

struct ExportedRecipes {
    std::string path;
    std::uint64_t count = 0;
};

struct ImportedRecipe {
    std::string id;
    std::string name;
    std::vector<std::string> missing;
};

struct UpdateInfo {
    std::string version;
    std::optional<std::string> notes;
};

// What an update check tells the page: a newer release, or none; or, from a build that
// carries no release key, that this copy installs no updates of its own and so looked for
// none.
struct UpdateCheck {
    std::optional<UpdateInfo> found;
    bool installs = true;
};

struct Conflict {
    std::string a;
    std::string b;
    std::string a_name;
    std::string b_name;
    std::string folder;
    std::string example;
    std::string sentence;
};

}  // namespace tidyloom
