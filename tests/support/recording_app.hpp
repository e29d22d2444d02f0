// The desktop for tests and test tools: windows are states the test sets and reads, every
// call is recorded, and dialogs, the opener and the package service answer what the test
// set. Safe to call from any thread.
//
// Subclasses pass things on by overriding a call, calling it here first, then doing more
// (the page host delivers events to its pages); dialog_shown() and dialogs_changed() let
// them follow a dialog that waits for its answer. As on the desktop, no thread waits for a
// dialog: its answer is handed on by whoever gives it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/app.hpp"
#include "support/patience.hpp"

namespace tidyloom::testing {

struct ShownDialog {
    std::string kind;  // "save", "open" or "folder"
    std::string title;
    std::string default_name;
    FileFilter filter;
    std::optional<std::string> start;
};

struct Emitted {
    std::string event;
    std::string payload;
    // The pages of one window it went to; none: every page (all the program's own events).
    std::optional<std::string> label = std::nullopt;
    bool operator==(const Emitted&) const = default;
};

struct WindowOp {
    std::string op;  // "show", "hide", "minimise", "unminimise", "focus" or "open_pill"
    std::string label;
};

class RecordingApp : public App {
public:
    struct Window {
        bool visible = true;
        bool focused = false;
        bool minimised = false;
    };
    using Windows = std::map<std::string, Window, std::less<>>;

    // How a dialog ends when no answer is queued for it (waits unless set).
    enum class Unanswered {
        cancelled,  // at once, as a user who closes it
        waits,      // open until an answer is queued for it
    };

    // The windows that exist from the start, each shown.
    explicit RecordingApp(std::initializer_list<std::string> windows = {});

    // --- windows ---
    // Shown, unless the window is given.
    void add_window(const std::string& label);
    void add_window(const std::string& label, Window window);
    void remove_window(const std::string& label);
    std::optional<Window> window(const std::string& label) const;
    Windows windows() const;
    // Changes the windows under the lock, as one step.
    void edit_windows(const std::function<void(Windows&)>& change);
    // Whether open_pill() makes the notice window (true from the start).
    std::atomic<bool> pill_opens{true};
    // Whether the desktop shows tray icons (true from the start).
    std::atomic<bool> tray_host{true};

    // --- dialogs ---
    // Answers the dialog that has waited longest, or else queues the answer for the next
    // one: a path, none for a cancelled dialog, or an error.
    void queue_dialog(DialogAnswer answer);
    void answer_dialog(std::optional<std::string> path) { queue_dialog(std::move(path)); }
    void fail_dialog(std::string text) { queue_dialog(make_error(std::move(text))); }
    // Set to cancelled, it also cancels the dialogs that wait.
    void set_unanswered(Unanswered unanswered);
    void close_dialogs() { set_unanswered(Unanswered::cancelled); }
    // Waits until `count` dialogs have been shown; false after kPatience.
    bool wait_for_dialogs(std::size_t count);
    std::size_t dialogs_waiting() const;
    std::size_t answers_queued() const;

    // --- answers of the opener and the package service ---
    void set_open_url_result(Status result);
    // The packaging the program sees; the system's while none is set.
    std::atomic<const platform::Packaging*> packaging_fake{nullptr};
    // What install_package answers, unless `installer` is set (a real client, say): that
    // installs in its place. Set both before the calls start.
    platform::PackageInstallResult install_answer{platform::PackageInstallEnd::installed, ""};
    std::function<platform::PackageInstallResult(const std::string&)> installer;
    // Sets `installer` to a desktop with no package service: every install is unavailable.
    void have_no_package_service();

    // --- what was recorded ---
    // Every call in order, as "show main", "emit close-requested null", "exit 0", ...
    std::vector<std::string> calls() const;
    std::vector<WindowOp> window_ops() const;
    // The labels of the window operations `op`, in order.
    std::vector<std::string> window_ops(std::string_view op) const;
    std::vector<Emitted> events() const;
    std::vector<ShownDialog> dialogs() const;
    std::vector<std::string> opened() const;
    std::vector<std::string> revealed() const;
    std::vector<std::string> installed() const;
    // What each package file held when it was handed over (it is gone afterwards).
    std::vector<std::string> installed_bytes() const;
    std::vector<int> exits() const;
    // The program each restart would start; a restart is not recorded as an exit.
    std::vector<std::string> restarts() const;
    int relabels() const;
    // Forgets everything recorded; the windows, the queued answers and the settings stay.
    void clear_records();

    // --- the main loop's timers ---
    // The main loop's own time stands still until the test moves it: moves it on by `span`
    // and runs each timer that falls due on the way, in the order of its due time, on the
    // calling thread.
    void advance_main_loop(std::chrono::milliseconds span);
    // The delay of every timer set so far, in order.
    std::vector<std::chrono::milliseconds> timer_delays() const;

    // --- App ---
    bool window_exists(std::string_view label) override;
    void show_window(std::string_view label) override;
    void hide_window(std::string_view label) override;
    void minimise_window(std::string_view label) override;
    void unminimise_window(std::string_view label) override;
    // Focuses the window and shows it; the others lose the focus.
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
    void relabel_tray() override;
    bool has_tray_host() override { return tray_host; }
    const platform::Packaging& packaging() override;
    platform::PackageInstallResult install_package(const std::string& path) override;
    void exit(int code) override;
    void restart(const std::string& executable) override;
    // Runs the work at once, on the calling thread.
    void post_to_main(std::function<void()> work) override { work(); }
    // Keeps the work until advance_main_loop reaches its due time.
    void post_to_main_after(std::chrono::milliseconds delay, std::function<void()> work) override;

protected:
    // Records an event sent to the pages of `label` (none: every page).
    void record_event(std::string_view event, std::string payload_json,
                      std::optional<std::string> label);
    // A dialog was recorded and is about to take or wait for its answer.
    virtual void dialog_shown(const ShownDialog& dialog) { (void)dialog; }
    // A dialog began or ended waiting, or an answer was queued.
    virtual void dialogs_changed() {}

private:
    void show(ShownDialog dialog, std::string call, DialogDone done);
    void window_op(std::string_view op, std::string_view label,
                   const std::function<void(Windows&, Window&)>& change);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Windows windows_;
    std::deque<DialogAnswer> answers_;
    std::deque<DialogDone> waiting_;
    Unanswered unanswered_ = Unanswered::waits;
    Status open_url_result_;

    std::vector<std::string> calls_;
    std::vector<WindowOp> window_ops_;
    std::vector<Emitted> events_;
    std::vector<ShownDialog> dialogs_;
    std::vector<std::string> opened_;
    std::vector<std::string> revealed_;
    std::vector<std::string> installed_;
    std::vector<std::string> installed_bytes_;
    std::vector<int> exits_;
    std::vector<std::string> restarts_;
    int relabels_ = 0;

    struct Timer {
        std::chrono::milliseconds due;
        std::function<void()> work;
    };
    std::chrono::milliseconds main_loop_time_{0};
    std::vector<Timer> timers_;  // in the order they were set
    std::vector<std::chrono::milliseconds> timer_delays_;
};

}  // namespace tidyloom::testing
