// What the program asks of the desktop it runs on: windows, events, dialogs, the opener,
// the tray, the end of the program. The desktop shell implements it with GTK; tests and
// tools implement it with recording fakes.
//
// Window, event and tray operations may be called from any thread; an implementation
// delivers them to its main thread. Their failures are dropped, as the callers ignore
// them. A dialog is shown and answered later: no thread waits while the user chooses.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/package_install.hpp"
#include "platform/packaging.hpp"
#include "platform/result.hpp"

namespace tidyloom {

// One file-type filter of a file dialog: a display name and extensions without dots.
struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;
};

// What a dialog answers: the chosen path, none when the user cancelled, or its error.
using DialogAnswer = Result<std::optional<std::string>>;
using DialogDone = std::function<void(DialogAnswer)>;

class App {
public:
    virtual ~App() = default;

    // --- windows, by label ("main", "pill") ---
    virtual bool window_exists(std::string_view label) = 0;
    virtual void show_window(std::string_view label) = 0;
    virtual void hide_window(std::string_view label) = 0;
    // Minimises the window: it leaves the screen and stays in the task bar or dock.
    virtual void minimise_window(std::string_view label) { (void)label; }
    virtual void unminimise_window(std::string_view label) = 0;
    virtual void focus_window(std::string_view label) = 0;
    // None when the question cannot be answered (no such window, or it failed).
    virtual std::optional<bool> is_window_visible(std::string_view label) = 0;
    virtual std::optional<bool> is_window_focused(std::string_view label) = 0;
    // Finds or creates the notice window, sizes and places it, and shows it. False when it
    // cannot be made. The caller sends the "pill" event next; a hidden window may wait to
    // show until its page has drawn that notice, so it never shows an earlier one's text.
    virtual bool open_pill() = 0;

    // --- events: to every page, with a JSON payload ("null" for none) ---
    virtual void emit(std::string_view event, std::string payload_json) = 0;

    // --- dialogs ---
    // Each shows its dialog, with no owner window, and returns at once; called from any
    // thread. `done` is called once, when the dialog closes: with the chosen path, none
    // when it was cancelled, or the dialog's error. A desktop shows one dialog of a kind
    // at a time (a save dialog per default name, one open dialog, one folder dialog):
    // asked for another while one is open, it brings that one to the front and answers
    // the new caller none at once.
    virtual void save_file_dialog(const std::string& title, const std::string& default_name,
                                  const FileFilter& filter, DialogDone done) = 0;
    virtual void open_file_dialog(const std::string& title, const FileFilter& filter,
                                  DialogDone done) = 0;
    virtual void folder_dialog(const std::string& title, const std::optional<std::string>& start,
                               DialogDone done) = 0;

    // --- opener: called from any thread; the calling thread waits for the answer ---
    // Opens `url` with the user's default handler, whatever its scheme: an address from a
    // page goes through open_url of commands/platform_commands.hpp, which checks it first.
    virtual Status open_url(const std::string& url) = 0;
    // Shows a file selected in the file manager.
    virtual Status reveal_file(const std::string& path) = 0;

    // --- tray: rebuild the menu and tooltip in the current language ---
    virtual void relabel_tray() = 0;
    // True while the desktop shows tray icons (a StatusNotifier host is there): only then
    // can a hidden main window be brought back from the tray.
    virtual bool has_tray_host() { return true; }

    // --- packaged build and updates ---
    // Package identity, startup task and store of this build.
    virtual const platform::Packaging& packaging() { return platform::system_packaging(); }
    // Installs a package file through the system's package service (the user may be asked
    // for a password) and waits until the service has finished. Called on worker threads.
    virtual platform::PackageInstallResult install_package(const std::string& path) {
        return {platform::PackageInstallEnd::unavailable,
                "this desktop cannot install the package " + path};
    }

    // --- the program ---
    // Ends the program with this exit code, from the main loop once the calling command has
    // replied: the windows hide, the exit guard runs, and the process ends at once without
    // going back to the event loop (platform::end_process_now).
    virtual void exit(int code) = 0;
    // Ends the program as exit(0) does, shortly, so that a reply in flight still reaches
    // its page, and starts `executable` (without arguments) in its place. A desktop that
    // cannot start programs only ends.
    virtual void restart(const std::string& executable) {
        (void)executable;
        exit(0);
    }
    // Runs work on the main thread, in order.
    virtual void post_to_main(std::function<void()> work) = 0;
    // Runs work on the main thread once `delay` has passed, counted from this call; no
    // thread waits meanwhile.
    virtual void post_to_main_after(std::chrono::milliseconds delay,
                                    std::function<void()> work) = 0;
};

}  // namespace tidyloom
