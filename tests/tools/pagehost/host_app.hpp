// The desktop as the page host plays it for browser tests: the recording App, with events
// delivered to the pages open in the browser.
#pragma once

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

#include "support/recording_app.hpp"
#include "commands/event_listeners.hpp"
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
    EventListeners listeners;
    std::set<std::string> asked_events;  // every event name the page listened to
    std::shared_ptr<Outbox> outbox = std::make_shared<Outbox>();
};

// The program's desktop as the recording App plays it; the page host adds the pages: it
// delivers events to the pages open in the browser, posts work to its main loop, builds the
// tray menu and reports everything as JSON. Dialogs with no answer queued are cancelled,
// unless the test holds them open.
class HostApp final : public testing::RecordingApp {
public:
    explicit HostApp(MainLoop& loop);

    // --- pages: on the main loop only ---
    HostedPage& add_page(std::string label);
    HostedPage* page(int id);
    // Sends the event to the listeners of the pages of `label`, or of every page.
    void deliver(std::string_view event, const std::string& payload_json,
                 const std::optional<std::string>& label);

    // --- what the test sets ---
    // Makes the window exist when it is set visible or focused; focus leaves the others.
    void set_window(const std::string& label, std::optional<bool> visible,
                    std::optional<bool> focused);
    // An event sent by the test: recorded, then delivered like the program's own.
    void emit_to(std::string_view event, std::string payload_json,
                 const std::optional<std::string>& label);
    // The tray menu as built now, in the current language.
    void build_tray_menu();
    // Everything recorded and the windows, listeners and tray, as one JSON object. On the
    // main loop only.
    std::string state_json() const;

    // --- App: recorded, then passed on ---
    void emit(std::string_view event, std::string payload_json) override;
    void relabel_tray() override;
    void post_to_main(std::function<void()> work) override;
    void post_to_main_after(std::chrono::milliseconds delay, std::function<void()> work) override;

private:
    MainLoop& loop_;
    std::map<int, HostedPage> pages_;  // main loop only
    int next_page_ = 1;                // main loop only

    mutable std::mutex tray_mutex_;
    std::vector<shell::TrayEntry> tray_entries_;
    std::string tray_tooltip_;
};

}  // namespace tidyloom::pagehost
