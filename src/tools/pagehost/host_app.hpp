// The desktop as the page host plays it for browser tests: the windows "main" and "pill"
// as states the test reads and sets, events delivered to the pages open in the browser,
// dialogs answered from the test's queue, and every request of the program recorded.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app.hpp"
#include "shell/event_listeners.hpp"
#include "shell/tray_menu.hpp"
#include "tools/pagehost/main_loop.hpp"

namespace tidyloom::pagehost {

// Messages waiting for one page's event stream.
class Outbox {
public:
    // Drops the oldest message past this many, so a page that never reads stays bounded.
    static constexpr std::size_t kMaxWaiting = 10000;

    void push(std::string message);
    // The waiting messages, after waiting up to `patience` for one; empty on a timeout.
    std::vector<std::string> take(std::chrono::milliseconds patience);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> waiting_;
};

// One page load in the browser: the window it stands for and what it listens to.
struct HostedPage {
    int id = 0;
    std::string label;  // "main" or "pill"
    shell::EventListeners listeners;
    std::set<std::string> asked_events;  // every event name the page listened to
    std::shared_ptr<Outbox> outbox = std::make_shared<Outbox>();
};

struct WindowState {
    bool exists = false;
    bool visible = false;
    bool focused = false;
};

class HostApp final : public App {
public:
    explicit HostApp(MainLoop& loop);

    // --- pages: on the main loop only ---
    HostedPage& add_page(std::string label);
    HostedPage* page(int id);
    // Sends the event to the listeners of the pages of `label`, or of every page.
    void deliver(std::string_view event, const std::string& payload_json,
                 const std::optional<std::string>& label);

    // --- what the test sets ---
    // The next dialog's answer: a path, none for a cancelled dialog, or an error.
    void queue_dialog(Result<std::optional<std::string>> answer);
    // Makes the window exist when it is set visible or focused; focus leaves the others.
    void set_window(const std::string& label, std::optional<bool> visible,
                    std::optional<bool> focused);
    // An event sent by the test: recorded, then delivered like the program's own.
    void emit_to(std::string_view event, std::string payload_json,
                 const std::optional<std::string>& label);
    // The tray menu as built now, in the current language.
    void build_tray_menu();
    // Whether the desktop is to show tray icons (it does from the start).
    void set_tray_host(bool present) { tray_host_ = present; }
    // Forgets what was recorded (events, window operations, dialogs, opener, exits).
    void clear_records();
    // Everything recorded and the windows, listeners and tray, as one JSON object. On the
    // main loop only.
    std::string state_json() const;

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
    Result<std::optional<std::string>> save_file_dialog(const std::string& title,
                                                        const std::string& default_name,
                                                        const FileFilter& filter) override;
    Result<std::optional<std::string>> open_file_dialog(const std::string& title,
                                                        const FileFilter& filter) override;
    Result<std::optional<std::string>> folder_dialog(
        const std::string& title, const std::optional<std::string>& start) override;
    Status open_url(const std::string& url) override;
    Status reveal_file(const std::string& path) override;
    void relabel_tray() override;
    bool has_tray_host() override { return tray_host_; }
    void exit(int code) override;
    void post_to_main(std::function<void()> work) override;

private:
    struct Sent {
        std::string event;
        std::string payload_json;
        std::optional<std::string> label;  // none: to every page
    };
    struct Shown {
        std::string kind;
        std::string title;
        std::string default_name;
        FileFilter filter;
        std::optional<std::string> start;
    };

    void record_window_op(std::string_view op, std::string_view label);
    Result<std::optional<std::string>> answer_dialog(Shown dialog);

    MainLoop& loop_;
    std::map<int, HostedPage> pages_;  // main loop only
    int next_page_ = 1;                // main loop only

    mutable std::mutex mutex_;
    std::map<std::string, WindowState, std::less<>> windows_;
    std::deque<Result<std::optional<std::string>>> answers_;
    std::vector<Sent> sent_;
    std::vector<std::pair<std::string, std::string>> window_ops_;
    std::vector<Shown> dialogs_;
    std::vector<std::string> opened_;
    std::vector<std::string> revealed_;
    std::vector<int> exits_;
    std::vector<shell::TrayEntry> tray_entries_;
    std::string tray_tooltip_;
    int relabels_ = 0;
    std::atomic<bool> tray_host_{true};
};

}  // namespace tidyloom::pagehost
