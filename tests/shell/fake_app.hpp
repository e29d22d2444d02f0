// A recording App for the shell's tests: windows are flags, events and calls are logged,
// dialogs answer what the test set.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/app.hpp"

namespace tidyloom::testing {

// Window operations go through change(), which logs and alters a flag; the other actions go
// through record(). Questions such as window_exists() or has_tray_host() are not logged. One mutex
// guards the windows and the log, while the public answer fields are plain members outside that
// lock, so set them before other threads use the app.
class FakeApp : public App {
public:
    struct FakeWindow {
        bool visible = true;
        bool focused = false;
        bool minimised = false;
    };

    // Calls in order, as "show main", "emit close-requested null", "exit 0", ...
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    void add_window(const std::string& label) { add_window(label, FakeWindow{true, false, false}); }
    // Replaces the state of a window that already has this label, and logs nothing.
    void add_window(const std::string& label, FakeWindow window) {
        std::lock_guard lock(mutex_);
        windows_[label] = window;
    }
    // Gives a copy, so later calls do not show in it; ask again after each step.
    std::optional<FakeWindow> window(const std::string& label) const {
        std::lock_guard lock(mutex_);
        auto it = windows_.find(label);
        if (it == windows_.end()) return std::nullopt;
        return it->second;
    }

    // Shared by the three dialogs. It starts as a result holding an empty optional, which means no
    // path was picked.
    Result<std::optional<std::string>> dialog_answer = std::optional<std::string>();
    Status open_url_result;
    bool tray_host = true;

    bool window_exists(std::string_view label) override {
        std::lock_guard lock(mutex_);
        return windows_.contains(std::string(label));
    }
    // Sets visibility alone: a minimised window stays minimised until unminimise_window() is
    // called.
    void show_window(std::string_view label) override {
        change(label, "show", [](FakeWindow& w) { w.visible = true; });
    }
    void hide_window(std::string_view label) override {
        change(label, "hide", [](FakeWindow& w) { w.visible = false; });
    }
    void minimise_window(std::string_view label) override {
        change(label, "minimise", [](FakeWindow& w) { w.minimised = true; });
    }
    void unminimise_window(std::string_view label) override {
        change(label, "unminimise", [](FakeWindow& w) { w.minimised = false; });
    }
    // Focus is not exclusive here: focusing one window leaves the flag of the others as it was.
    void focus_window(std::string_view label) override {
        change(label, "focus", [](FakeWindow& w) { w.focused = true; });
    }
    // An unknown label gives nullopt, which differs from false for a hidden window. The lock is
    // taken inside window(), so it must not be held here.
    std::optional<bool> is_window_visible(std::string_view label) override {
        auto w = window(std::string(label));
        if (!w) return std::nullopt;
        return w->visible;
    }
    std::optional<bool> is_window_focused(std::string_view label) override {
        auto w = window(std::string(label));
        if (!w) return std::nullopt;
        return w->focused;
    }
    // Logs the call but adds no window; a test that needs one calls add_window() itself.
    bool open_pill() override {
        record("open_pill");
        return true;
    }
    // The payload is logged as given, so the event "tray-host" with "false" becomes "emit
    // tray-host false".
    void emit(std::string_view event, std::string payload_json) override {
        record("emit " + std::string(event) + " " + payload_json);
    }
    Result<std::optional<std::string>> save_file_dialog(const std::string& title,
                                                        const std::string&,
                                                        const FileFilter&) override {
        record("save_dialog " + title);
        return dialog_answer;
    }
    Result<std::optional<std::string>> open_file_dialog(const std::string& title,
                                                        const FileFilter& filter) override {
        record("open_dialog " + title + " " + filter.name);
        return dialog_answer;
    }
    Result<std::optional<std::string>> folder_dialog(
        const std::string& title, const std::optional<std::string>& start) override {
        // A missing start folder is logged as "-", which keeps the entry's shape.
        record("folder_dialog " + title + " " + start.value_or("-"));
        return dialog_answer;
    }
    Status open_url(const std::string& url) override {
        record("open_url " + url);
        return open_url_result;
    }
    Status reveal_file(const std::string& path) override {
        record("reveal " + path);
        return Status::success();
    }
    void relabel_tray() override { record("relabel_tray"); }
    bool has_tray_host() override { return tray_host; }
    // The process goes on, so a test can check the code and the calls before it.
    void exit(int code) override { record("exit " + std::to_string(code)); }
    // Runs the work at once on the calling thread, before returning. No lock is held, so the work
    // may call this app again.
    void post_to_main(std::function<void()> work) override { work(); }

private:
    // Logs first, so a call on an unknown window still appears. The function runs under the
    // non-recursive mutex and must touch only the window it is given, not call back into the app.
    template <class F>
    void change(std::string_view label, const std::string& what, F f) {
        std::lock_guard lock(mutex_);
        calls_.push_back(what + " " + std::string(label));
        auto it = windows_.find(std::string(label));
        if (it != windows_.end()) f(it->second);
    }
    void record(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }

    // Mutable so that the const readers can lock it.
    mutable std::mutex mutex_;
    std::map<std::string, FakeWindow> windows_;
    std::vector<std::string> calls_;
};

}  // namespace tidyloom::testing
