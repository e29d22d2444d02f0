/*
 * Plays the desktop for the hosted pages: it delivers the program's events to them and keeps
 * windows, dialogs and the tray as state that a test reads back as JSON. emit and emit_to record
 * an event first, then have deliver run on the main loop, where it puts one message per matching
 * listener into the page's outbox. Outbox::take hands those messages over in batches. The page
 * table is used without a lock and relies on the loop for order, while the outboxes and the tray
 * data have mutexes of their own.
 */
#include "tools/pagehost/host_app.hpp"

#include <nlohmann/json.hpp>

#include "records/json_write.hpp"

namespace tidyloom::pagehost {

namespace {

using nlohmann::json;

// The program's payloads are JSON texts; one that is not stays a text.
json payload_value(const std::string& payload_json) {
    // Exceptions are off, so text that does not parse gives a discarded value. The payload 5
    // becomes a number, while a bare done becomes the text "done".
    json value = json::parse(payload_json, nullptr, false);
    return value.is_discarded() ? json(payload_json) : value;
}

std::string dump(const json& value) {
    // By default dump throws on bytes that are not valid UTF-8; here they become replacement
    // characters, so one bad text cannot lose the whole answer.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

void Outbox::push(std::string message) {
    const std::lock_guard lock(mutex_);
    waiting_.push_back(std::move(message));
    // A full outbox drops its oldest message, so a page that stops taking loses the earliest
    // events and the queue stays bounded. Each push adds one message, so removing one is enough.
    if (waiting_.size() > kMaxWaiting) waiting_.pop_front();
    changed_.notify_all();
}

std::vector<std::string> Outbox::take(std::chrono::milliseconds patience) {
    std::unique_lock lock(mutex_);
    // The condition is tested before waiting and after each wake-up, so messages already queued
    // return at once. When patience runs out the result is an empty list, not an error.
    changed_.wait_for(lock, patience, [this] { return !waiting_.empty(); });
    std::vector<std::string> taken(std::make_move_iterator(waiting_.begin()),
                                   std::make_move_iterator(waiting_.end()));
    // Moving the texts out leaves emptied strings in the queue. They must go under the same lock,
    // or the next take would return them.
    waiting_.clear();
    return taken;
}

HostApp::HostApp(MainLoop& loop) : loop_(loop) {
    // The program starts with its main window shown and in front.
    add_window("main", {true, true, false});
    // A dialog with no queued answer is cancelled at once, so a test that prepares none does not
    // hang on it.
    set_unanswered(Unanswered::cancelled);
    have_no_package_service();
}

HostedPage& HostApp::add_page(std::string label) {
    // Numbers only count up, so add_page never gives a new page the id of an earlier one.
    const int id = next_page_++;
    HostedPage& page = pages_[id];
    page.id = id;
    page.label = std::move(label);
    return page;
}

HostedPage* HostApp::page(int id) {
    auto it = pages_.find(id);
    return it == pages_.end() ? nullptr : &it->second;
}

void HostApp::deliver(std::string_view event, const std::string& payload_json,
                      const std::optional<std::string>& label) {
    // Parsing and dumping again makes the payload valid JSON even when the program sent plain
    // text, since it is spliced into each message as it stands. It is done once for all listeners.
    const std::string payload = dump(payload_value(payload_json));
    for (auto& [id, page] : pages_) {
        if (label && page.label != *label) continue;
        // A page with two listeners for the event gets two messages. In each, "id" is the
        // listener's number, not the page's, as in
        // {"handler":7,"event":"tick","id":3,"payload":null}.
        for (const EventListener& listener : page.listeners.of(event)) {
            page.outbox->push("{\"handler\":" + std::to_string(listener.handler) +
                              ",\"event\":" + tidyloom::json::quote(event) +
                              ",\"id\":" + std::to_string(listener.id) +
                              ",\"payload\":" + payload + "}");
        }
    }
}

void HostApp::set_window(const std::string& label, std::optional<bool> visible,
                         std::optional<bool> focused) {
    // Both changes are made in one edit, visibility first, so a window created by showing it can
    // take the focus in the same call. A value that is not given leaves that part alone.
    edit_windows([&](Windows& windows) {
        auto it = windows.find(label);
        if (visible) {
            // Showing a missing window creates it; hiding a missing one does nothing.
            if (*visible && it == windows.end()) it = windows.emplace(label, Window{}).first;
            if (it != windows.end()) {
                it->second.visible = *visible;
                if (!*visible) it->second.focused = false;
            }
        }
        if (focused) {
            if (*focused) {
                // The focus is taken from all windows first, so at most one holds it afterwards.
                for (auto& [other, state] : windows) state.focused = false;
                if (it == windows.end()) it = windows.emplace(label, Window{false}).first;
            }
            if (it != windows.end()) it->second.focused = *focused;
        }
    });
}

void HostApp::emit_to(std::string_view event, std::string payload_json,
                      const std::optional<std::string>& label) {
    record_event(event, payload_json, label);
    // This waits for the delivery, so the messages are in the outboxes when the call returns; emit
    // from another thread does not wait.
    loop_.run([&] { deliver(event, payload_json, label); });
}

void HostApp::build_tray_menu() {
    std::vector<shell::TrayEntry> entries = shell::tray_menu_entries();
    std::string tooltip = shell::tray_tooltip();
    // The entries and the tooltip are made before the lock is taken, so it covers only the swap,
    // and a reader sees both from the same build.
    const std::lock_guard lock(tray_mutex_);
    tray_entries_ = std::move(entries);
    tray_tooltip_ = std::move(tooltip);
}

std::string HostApp::state_json() const {
    json state = json::object();
    json listeners = json::array();
    json pages = json::array();
    for (const auto& [id, page] : pages_) {
        pages.push_back({{"id", id}, {"label", page.label}});
        // Listeners are looked up by event name, so listing them means going through the names the
        // page has asked for.
        for (const std::string& name : page.asked_events) {
            for (const EventListener& listener : page.listeners.of(name)) {
                listeners.push_back(
                    {{"page", id}, {"label", page.label}, {"event", name}, {"id", listener.id}});
            }
        }
    }
    // The program's two windows are listed when they do not exist too.
    json windows = {{"main", {{"exists", false}, {"visible", false}, {"focused", false}}},
                    {"pill", {{"exists", false}, {"visible", false}, {"focused", false}}}};
    // An existing window replaces its placeholder above, and one with another label is added to
    // the list.
    for (const auto& [label, window] : RecordingApp::windows()) {
        windows[label] = {{"exists", true}, {"visible", window.visible}, {"focused", window.focused}};
    }
    state["windows"] = std::move(windows);
    json events = json::array();
    for (const testing::Emitted& sent : RecordingApp::events()) {
        json item = {{"event", sent.event}, {"payload", payload_value(sent.payload)}};
        // A null label in the record means the event was sent to every page.
        item["label"] = sent.label ? json(*sent.label) : json(nullptr);
        events.push_back(std::move(item));
    }
    state["events"] = std::move(events);
    json ops = json::array();
    for (const testing::WindowOp& op : window_ops()) {
        ops.push_back({{"op", op.op}, {"label", op.label}});
    }
    state["windowOps"] = std::move(ops);
    json dialogs = json::array();
    for (const testing::ShownDialog& shown : RecordingApp::dialogs()) {
        dialogs.push_back({{"kind", shown.kind},
                           {"title", shown.title},
                           {"defaultName", shown.default_name},
                           {"filter", {{"name", shown.filter.name},
                                       {"extensions", shown.filter.extensions}}},
                           {"start", shown.start ? json(*shown.start) : json(nullptr)}});
    }
    state["dialogs"] = std::move(dialogs);
    state["dialogsQueued"] = answers_queued();
    state["dialogsOpen"] = dialogs_waiting();
    state["opened"] = opened();
    state["revealed"] = revealed();
    state["exits"] = exits();
    state["restarts"] = restarts();
    json tray_entries = json::array();
    {
        const std::lock_guard lock(tray_mutex_);
        for (const shell::TrayEntry& entry : tray_entries_) {
            tray_entries.push_back({{"id", entry.id}, {"label", entry.label}});
        }
        state["tray"] = {{"entries", std::move(tray_entries)},
                         {"tooltip", tray_tooltip_},
                         {"relabels", relabels()}};
    }
    state["pages"] = std::move(pages);
    state["listeners"] = std::move(listeners);
    return dump(state);
}

void HostApp::emit(std::string_view event, std::string payload_json) {
    RecordingApp::emit(event, payload_json);
    if (loop_.on_loop()) {
        deliver(event, payload_json, std::nullopt);
    } else {
        // The task may run after this call has returned, so it owns copies: event is only a view
        // of the caller's text.
        loop_.post([this, e = std::string(event), p = std::move(payload_json)] {
            deliver(e, p, std::nullopt);
        });
    }
}

void HostApp::relabel_tray() {
    // The menu is rebuilt before the relabel is passed to the recording base, so the new entries
    // are in place by then.
    build_tray_menu();
    RecordingApp::relabel_tray();
}

void HostApp::post_to_main(std::function<void()> work) { loop_.post(std::move(work)); }

void HostApp::post_to_main_after(std::chrono::milliseconds delay, std::function<void()> work) {
    loop_.post_after(delay, std::move(work));
}

}  // namespace tidyloom::pagehost
