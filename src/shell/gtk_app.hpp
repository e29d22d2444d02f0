// The App interface on GTK: the windows "main" and "pill" with their webviews, events to
// the pages, native dialogs, the opener, the tray, and the end of the program.
#pragma once

#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "platform/app.hpp"
#include "shell/assets.hpp"
#include "shell/webview_host.hpp"

namespace tidyloom::shell {

class PageRecovery;
class Tray;
class TrayHostWatch;

class GtkApp final : public App {
public:
    // Made on the main thread after GTK is initialised; lives until the process ends.
    GtkApp(const AssetTable& assets, CommandHandler handler);
    ~GtkApp() override;
    GtkApp(const GtkApp&) = delete;
    GtkApp& operator=(const GtkApp&) = delete;

    // The main window: 800 x 600, at least 720 x 520, titled "Tidyloom", showing
    // index.html; shown at once.
    void create_main_window();
    // Asked on a close request of the main window; true refuses the close.
    void set_close_handler(std::function<bool()> handler) { close_handler_ = std::move(handler); }
    // Taken just before the process ends, so that the end never cuts work that must finish
    // (a pass between its moves and their logbook lines).
    void set_exit_guard(std::function<void()> guard) { exit_guard_ = std::move(guard); }
    void set_tray(std::unique_ptr<Tray> tray);
    // Follows whether the desktop shows tray icons. While it does not, the main window is
    // minimised where it would be hidden, and a hidden main window is brought back
    // minimised when the tray goes away.
    void watch_tray_host();
    // Lets WebDriver drive the windows made after this call (the developers' switch).
    void allow_automation();

    // Ends the process now, on the calling thread: hides the windows (at once, on screen),
    // takes the exit guard, flushes and ends with `code`.
    [[noreturn]] void end_program(int code);
    // As end_program, then runs `executable` in this process's place (exit code 0 when it
    // cannot).
    [[noreturn]] void end_program_and_start(const std::string& executable);

    bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }
    WebviewHost* host(std::string_view label);
    // False while the window's page cannot answer: its web process ended and the page has
    // not loaded again.
    bool page_answers(std::string_view label);

    // --- App ---
    bool window_exists(std::string_view label) override;
    void show_window(std::string_view label) override;
    void hide_window(std::string_view label) override;
    void minimise_window(std::string_view label) override;
    void unminimise_window(std::string_view label) override;
    void focus_window(std::string_view label) override;
    std::optional<bool> is_window_visible(std::string_view label) override;
    std::optional<bool> is_window_focused(std::string_view label) override;
    bool open_pill() override;
    void emit(std::string_view event, std::string payload_json) override;
    void save_file_dialog(const std::string& title, const std::string& default_name,
                          const FileFilter& filter, DialogDone done) override;
    void open_file_dialog(const std::string& title, const FileFilter& filter,
                          DialogDone done) override;
    void folder_dialog(const std::string& title, const std::optional<std::string>& start,
                       DialogDone done) override;
    Status open_url(const std::string& url) override;
    Status reveal_file(const std::string& path) override;
    platform::PackageInstallResult install_package(const std::string& path) override;
    void relabel_tray() override;
    bool has_tray_host() override { return tray_host_; }
    void exit(int code) override;
    void restart(const std::string& executable) override;
    void post_to_main(std::function<void()> work) override;
    void post_to_main_after(std::chrono::milliseconds delay, std::function<void()> work) override;

private:
    struct Window {
        GtkWidget* window = nullptr;
        std::unique_ptr<WebviewHost> host;
        std::unique_ptr<PageRecovery> recovery;
        bool layer = false;  // a layer surface, placed by the compositor
        Window();
        Window(Window&&) noexcept;
        Window& operator=(Window&&) noexcept;
        ~Window();
    };

    // Between the reply of update_install and the restart.
    static constexpr std::chrono::milliseconds kRestartPause{400};

    // Hides the windows, takes the exit guard and flushes: all but the end itself.
    void leave();
    Window* find(std::string_view label);
    GtkWindow* gtk_window(std::string_view label);
    // Runs `work` on the main thread: at once when called there, else posted.
    void on_main(std::function<void()> work);
    // Runs a question on the main thread and waits for its answer (none after 2 s).
    std::optional<bool> ask_main(std::function<std::optional<bool>()> question);
    Window make_window(const std::string& label, GtkWindowType type = GTK_WINDOW_TOPLEVEL);
    bool build_pill();
    // Shows the notice window that waits for its page (see open_pill).
    void show_drawn_pill();
    // What a dialog keeps across calls: one dialog of a `key` is open at a time, and one
    // asked for meanwhile brings it to the front; a dialog that `remembers_folder` starts
    // where the last one of its key chose a file in this run (in Documents at first).
    struct DialogKind {
        std::string key;
        bool remembers_folder = false;
    };
    // Shows the dialog that `make` builds, from the main loop; `done` gets its answer.
    void run_dialog(DialogKind kind, std::function<GtkFileChooserNative*()> make,
                    DialogDone done);
    struct DialogWait;
    static void on_dialog_response(GtkNativeDialog* closed, gint response, gpointer wait);
    // Raises the file chooser window of the open dialog.
    static void present_dialog(GtkFileChooserNative* dialog);
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);

    std::thread::id main_thread_;
    PageContext context_;
    CommandHandler handler_;
    std::map<std::string, Window, std::less<>> windows_;
    std::function<bool()> close_handler_;
    std::function<void()> exit_guard_;
    std::unique_ptr<Tray> tray_;
    std::unique_ptr<TrayHostWatch> tray_host_watch_;
    // The dialogs open now, by kind, and the folders the dialogs remember. Main thread only.
    std::map<std::string, GtkFileChooserNative*> open_dialogs_;
    std::map<std::string, std::string> last_folders_;
    std::atomic<bool> tray_host_{true};
    // The notice window was asked for while hidden: it shows once its page has taken the
    // "pill" event. Main thread only.
    bool pill_waits_for_page_ = false;
};

}  // namespace tidyloom::shell
