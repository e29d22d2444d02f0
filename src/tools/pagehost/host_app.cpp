/*
 * Stands in for the desktop side of the program: window, dialog, link, tray and exit requests are
 * written down in memory instead of reaching the system, and state_json gives them back as one
 * JSON text. An event is first recorded, then turned by deliver into one message per matching
 * listener and pushed to that page's Outbox, where take waits for it. Dialog answers are queued
 * beforehand and used up in order. The records, window states and tray data share mutex_, while
 * the pages are read and changed without it and events reach them through work on the loop.
 */
#include "tools/pagehost/host_app.hpp"

#include <nlohmann/json.hpp>

#include "records/json_write.hpp"

namespace tidyloom::pagehost {

namespace {

using nlohmann::json;

// The program's payloads are JSON texts; one that is not stays a text.
json payload_value(const std::string& payload_json) {
    // With exceptions turned off, a failed parse gives a discarded value instead of throwing. So
    // {"a":1} comes back as an object, while the bare word hello, which is not JSON, comes back as
    // the JSON string "hello".
    json value = json::parse(payload_json, nullptr, false);
    return value.is_discarded() ? json(payload_json) : value;
}

// Gives compact output on one line and leaves non-ASCII text unescaped. The replace handler puts
// U+FFFD in place of invalid UTF-8, where the default handler would throw.
std::string dump(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

// When the queue is over its limit the oldest message is dropped, so a page that stops reading
// loses early messages and memory stays bounded. One pop is enough because each push adds one
// message.
void Outbox::push(std::string message) {
    const std::lock_guard lock(mutex_);
    waiting_.push_back(std::move(message));
    if (waiting_.size() > kMaxWaiting) waiting_.pop_front();
    changed_.notify_all();
}

// Returns at once if messages are already waiting, since the predicate is tested before sleeping.
// Otherwise it sleeps until a push or until patience runs out, and a timeout gives an empty
// vector.
std::vector<std::string> Outbox::take(std::chrono::milliseconds patience) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, patience, [this] { return !waiting_.empty(); });
    std::vector<std::string> taken(std::make_move_iterator(waiting_.begin()),
                                   std::make_move_iterator(waiting_.end()));
    // Moving the strings out leaves their emptied shells in the queue, so without this the next
    // take would hand them out as messages.
    waiting_.clear();
    return taken;
}

HostApp::HostApp(MainLoop& loop) : loop_(loop) {
    // The program starts with its main window shown and in front.
    windows_["main"] = WindowState{true, true, true};
    windows_["pill"] = WindowState{};
}

// Ids come from a counter that only goes up, so a later page never gets the id of an earlier one.
HostedPage& HostApp::add_page(std::string label) {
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

// The payload is parsed and dumped again once for all listeners, so what is spliced into the
// message is valid JSON even if the caller passed plain text. Without a label every page is
// considered. A listener with handler 7 and id 3 gets
// {"handler":7,"event":...,"id":3,"payload":...}.
void HostApp::deliver(std::string_view event, const std::string& payload_json,
                      const std::optional<std::string>& label) {
    const std::string payload = dump(payload_value(payload_json));
    for (auto& [id, page] : pages_) {
        if (label && page.label != *label) continue;
        for (const shell::EventListener& listener : page.listeners.of(event)) {
            page.outbox->push("{\"handler\":" + std::to_string(listener.handler) +
                              ",\"event\":" + tidyloom::json::quote(event) +
                              ",\"id\":" + std::to_string(listener.id) +
                              ",\"payload\":" + payload + "}");
        }
    }
}

void HostApp::queue_dialog(Result<std::optional<std::string>> answer) {
    const std::lock_guard lock(mutex_);
    answers_.push_back(std::move(answer));
}

// An absent optional leaves that property as it was, and an unknown label gets a new entry. Hiding
// also takes the focus away but keeps the window existing: main set to visible=false stays in the
// map with exists true and focused false.
void HostApp::set_window(const std::string& label, std::optional<bool> visible,
                         std::optional<bool> focused) {
    const std::lock_guard lock(mutex_);
    WindowState& window = windows_[label];
    if (visible) {
        window.visible = *visible;
        if (*visible) window.exists = true;
        if (!*visible) window.focused = false;
    }
    if (focused) {
        if (*focused) {
            // At most one window holds the focus, so it is cleared everywhere before this one gets
            // it.
            for (auto& [other, state] : windows_) state.focused = false;
            window.exists = true;
        }
        window.focused = *focused;
    }
}

void HostApp::emit_to(std::string_view event, std::string payload_json,
                      const std::optional<std::string>& label) {
    {
        const std::lock_guard lock(mutex_);
        sent_.push_back({std::string(event), payload_json, label});
    }
    // The lock is released before this, so work on the loop that needs mutex_ is not held up by
    // the wait. The lambda captures the arguments by reference, which relies on run returning
    // after the work is done.
    loop_.run([&] { deliver(event, payload_json, label); });
}

void HostApp::build_tray_menu() {
    // The entries and tooltip are made before locking, so the shell's functions run without mutex_
    // held.
    std::vector<shell::TrayEntry> entries = shell::tray_menu_entries();
    std::string tooltip = shell::tray_tooltip();
    const std::lock_guard lock(mutex_);
    tray_entries_ = std::move(entries);
    tray_tooltip_ = std::move(tooltip);
}

// Empties the histories only. Window states, the tray, its relabel count and dialog answers still
// queued stay as they are.
void HostApp::clear_records() {
    const std::lock_guard lock(mutex_);
    sent_.clear();
    window_ops_.clear();
    dialogs_.clear();
    opened_.clear();
    revealed_.clear();
    exits_.clear();
}

std::string HostApp::state_json() const {
    json state = json::object();
    json listeners = json::array();
    json pages = json::array();
    for (const auto& [id, page] : pages_) {
        pages.push_back({{"id", id}, {"label", page.label}});
        // Listeners are looked up by event name, so those listed are the ones whose name is in
        // asked_events.
        for (const std::string& name : page.asked_events) {
            for (const shell::EventListener& listener : page.listeners.of(name)) {
                listeners.push_back(
                    {{"page", id}, {"label", page.label}, {"event", name}, {"id", listener.id}});
            }
        }
    }
    const std::lock_guard lock(mutex_);
    json windows = json::object();
    for (const auto& [label, window] : windows_) {
        windows[label] = {{"exists", window.exists},
                          {"visible", window.visible},
                          {"focused", window.focused}};
    }
    state["windows"] = windows;
    json events = json::array();
    for (const Sent& sent : sent_) {
        json item = {{"event", sent.event}, {"payload", payload_value(sent.payload_json)}};
        item["label"] = sent.label ? json(*sent.label) : json(nullptr);
        events.push_back(std::move(item));
    }
    state["events"] = std::move(events);
    json ops = json::array();
    for (const auto& [op, label] : window_ops_) ops.push_back({{"op", op}, {"label", label}});
    state["windowOps"] = std::move(ops);
    json dialogs = json::array();
    for (const Shown& shown : dialogs_) {
        dialogs.push_back({{"kind", shown.kind},
                           {"title", shown.title},
                           {"defaultName", shown.default_name},
                           {"filter", {{"name", shown.filter.name},
                                       {"extensions", shown.filter.extensions}}},
                           {"start", shown.start ? json(*shown.start) : json(nullptr)}});
    }
    state["dialogs"] = std::move(dialogs);
    // Counts the answers not yet used; a number above zero after a test means fewer dialogs were
    // shown than were prepared.
    state["dialogsQueued"] = answers_.size();
    state["opened"] = opened_;
    state["revealed"] = revealed_;
    state["exits"] = exits_;
    json tray_entries = json::array();
    for (const shell::TrayEntry& entry : tray_entries_) {
        tray_entries.push_back({{"id", entry.id}, {"label", entry.label}});
    }
    state["tray"] = {{"entries", std::move(tray_entries)},
                     {"tooltip", tray_tooltip_},
                     {"relabels", relabels_}};
    state["pages"] = std::move(pages);
    state["listeners"] = std::move(listeners);
    return dump(state);
}

// Takes no lock itself: each caller already holds mutex_, and locking here would take it twice on
// one thread. Callers record before looking the window up, so requests for a window that does not
// exist are listed too.
void HostApp::record_window_op(std::string_view op, std::string_view label) {
    window_ops_.emplace_back(std::string(op), std::string(label));
}

bool HostApp::window_exists(std::string_view label) {
    const std::lock_guard lock(mutex_);
    // Looking up by string_view without building a string needs a map with a transparent
    // comparator.
    auto it = windows_.find(label);
    return it != windows_.end() && it->second.exists;
}

// Makes an existing window visible without giving it the focus; focus_window does both.
void HostApp::show_window(std::string_view label) {
    const std::lock_guard lock(mutex_);
    record_window_op("show", label);
    if (auto it = windows_.find(label); it != windows_.end() && it->second.exists) {
        it->second.visible = true;
    }
}

void HostApp::hide_window(std::string_view label) {
    const std::lock_guard lock(mutex_);
    record_window_op("hide", label);
    if (auto it = windows_.find(label); it != windows_.end() && it->second.exists) {
        it->second.visible = false;
        it->second.focused = false;
    }
}

// Leaves the window state alone, so a minimised window still reports the visibility and focus it
// had.
void HostApp::minimise_window(std::string_view label) {
    const std::lock_guard lock(mutex_);
    record_window_op("minimise", label);
}

void HostApp::unminimise_window(std::string_view label) {
    const std::lock_guard lock(mutex_);
    record_window_op("unminimise", label);
}

void HostApp::focus_window(std::string_view label) {
    const std::lock_guard lock(mutex_);
    record_window_op("focus", label);
    auto it = windows_.find(label);
    if (it == windows_.end() || !it->second.exists) return;
    for (auto& [other, state] : windows_) state.focused = false;
    // Presenting a window also shows it.
    it->second.visible = true;
    it->second.focused = true;
}

// An empty result means there is no such window, which differs from false for one that exists but
// is hidden.
std::optional<bool> HostApp::is_window_visible(std::string_view label) {
    const std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end() || !it->second.exists) return std::nullopt;
    return it->second.visible;
}

std::optional<bool> HostApp::is_window_focused(std::string_view label) {
    const std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end() || !it->second.exists) return std::nullopt;
    return it->second.focused;
}

bool HostApp::open_pill() {
    const std::lock_guard lock(mutex_);
    record_window_op("open_pill", "pill");
    WindowState& pill = windows_["pill"];
    pill.exists = true;
    pill.visible = true;
    return true;
}

void HostApp::emit(std::string_view event, std::string payload_json) {
    {
        const std::lock_guard lock(mutex_);
        sent_.push_back({std::string(event), payload_json, std::nullopt});
    }
    if (loop_.on_loop()) {
        deliver(event, payload_json, std::nullopt);
    } else {
        // Off the loop the delivery happens after this call may have returned, so the lambda owns
        // its copies; the string_view could point to text that is gone by then.
        loop_.post([this, e = std::string(event), p = std::move(payload_json)] {
            deliver(e, p, std::nullopt);
        });
    }
}

// Records the dialog, then hands out the oldest queued answer, which may also be a failure. With
// one path queued, the first dialog gets that path and the second gets an empty optional.
Result<std::optional<std::string>> HostApp::answer_dialog(Shown dialog) {
    const std::lock_guard lock(mutex_);
    dialogs_.push_back(std::move(dialog));
    // No answer queued: the user cancelled.
    if (answers_.empty()) return std::optional<std::string>();
    Result<std::optional<std::string>> answer = std::move(answers_.front());
    answers_.pop_front();
    return answer;
}

Result<std::optional<std::string>> HostApp::save_file_dialog(const std::string& title,
                                                             const std::string& default_name,
                                                             const FileFilter& filter) {
    return answer_dialog({"save", title, default_name, filter, std::nullopt});
}

Result<std::optional<std::string>> HostApp::open_file_dialog(const std::string& title,
                                                             const FileFilter& filter) {
    return answer_dialog({"open", title, "", filter, std::nullopt});
}

Result<std::optional<std::string>> HostApp::folder_dialog(const std::string& title,
                                                          const std::optional<std::string>& start) {
    Shown shown;
    shown.kind = "folder";
    shown.title = title;
    shown.start = start;
    return answer_dialog(std::move(shown));
}

// Notes the address and reports success; nothing is opened.
Status HostApp::open_url(const std::string& url) {
    const std::lock_guard lock(mutex_);
    opened_.push_back(url);
    return Status::success();
}

Status HostApp::reveal_file(const std::string& path) {
    const std::lock_guard lock(mutex_);
    revealed_.push_back(path);
    return Status::success();
}

void HostApp::relabel_tray() {
    // Must come before the lock, because build_tray_menu takes mutex_ itself.
    build_tray_menu();
    const std::lock_guard lock(mutex_);
    ++relabels_;
}

void HostApp::exit(int code) {
    // Recorded, not done: the test reads it and ends the host itself.
    const std::lock_guard lock(mutex_);
    exits_.push_back(code);
}

void HostApp::post_to_main(std::function<void()> work) { loop_.post(std::move(work)); }

}  // namespace tidyloom::pagehost
