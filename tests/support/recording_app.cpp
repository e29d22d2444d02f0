/*
 * Plays the desktop from memory: requests are written down under one mutex, applied to a map of
 * window states where they concern a window, and answered from what the test set. Dialogs meet
 * their answers through two queues, one of answers and one of callbacks, so either side may come
 * first. Dialog callbacks, the hooks for subclasses and timer work run with the mutex released,
 * because they may call back into this class; functions that change the window map run while it is
 * held. Timers follow a clock that moves only in advance_main_loop.
 */
#include "support/recording_app.hpp"

#include <fstream>
#include <iterator>

namespace tidyloom::testing {

RecordingApp::RecordingApp(std::initializer_list<std::string> windows) {
    for (const std::string& label : windows) windows_[label] = Window{};
}

void RecordingApp::add_window(const std::string& label) { add_window(label, Window{}); }

// Replaces the whole state of a window that is already there under this label.
void RecordingApp::add_window(const std::string& label, Window window) {
    const std::lock_guard lock(mutex_);
    windows_[label] = window;
}

void RecordingApp::remove_window(const std::string& label) {
    const std::lock_guard lock(mutex_);
    windows_.erase(label);
}

std::optional<RecordingApp::Window> RecordingApp::window(const std::string& label) const {
    const std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return std::nullopt;
    return it->second;
}

RecordingApp::Windows RecordingApp::windows() const {
    const std::lock_guard lock(mutex_);
    return windows_;
}

// `change` must not call a method here that locks: the mutex is not recursive, so the thread would
// block on itself.
void RecordingApp::edit_windows(const std::function<void(Windows&)>& change) {
    const std::lock_guard lock(mutex_);
    change(windows_);
}

// Either answers_ or waiting_ is empty at any time: an answer is queued only when no dialog waits,
// and show() lets a dialog wait only when no answer is queued.
void RecordingApp::queue_dialog(DialogAnswer answer) {
    DialogDone waiting;
    {
        const std::lock_guard lock(mutex_);
        if (waiting_.empty()) {
            answers_.push_back(std::move(answer));
        } else {
            waiting = std::move(waiting_.front());
            waiting_.pop_front();
        }
        changed_.notify_all();
    }
    // Run after the lock is gone, since the callback may open the next dialog, which locks again.
    // `waiting` is empty when the answer was queued instead.
    if (waiting) waiting(std::move(answer));
    dialogs_changed();
}

// The setting lasts, so after a switch to cancelled later dialogs are cancelled too, unless an
// answer is queued: show() looks there first.
void RecordingApp::set_unanswered(Unanswered unanswered) {
    std::deque<DialogDone> cancelled;
    {
        const std::lock_guard lock(mutex_);
        unanswered_ = unanswered;
        // Taking the whole queue under the lock means no callback can also be picked by
        // queue_dialog on another thread, so each runs once.
        if (unanswered == Unanswered::cancelled) cancelled.swap(waiting_);
        changed_.notify_all();
    }
    for (DialogDone& done : cancelled) done(std::optional<std::string>());
    if (!cancelled.empty()) dialogs_changed();
}

// Counts the dialogs on record, answered or not, so it returns at once when enough were shown
// before the call. clear_records() starts the count again from zero.
bool RecordingApp::wait_for_dialogs(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return dialogs_.size() >= count; });
}

std::size_t RecordingApp::dialogs_waiting() const {
    const std::lock_guard lock(mutex_);
    return waiting_.size();
}

std::size_t RecordingApp::answers_queued() const {
    const std::lock_guard lock(mutex_);
    return answers_.size();
}

void RecordingApp::set_open_url_result(Status result) {
    const std::lock_guard lock(mutex_);
    open_url_result_ = std::move(result);
}

// A copy, as in the getters below, so a test can walk through it while other threads go on
// recording.
std::vector<std::string> RecordingApp::calls() const {
    const std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<WindowOp> RecordingApp::window_ops() const {
    const std::lock_guard lock(mutex_);
    return window_ops_;
}

std::vector<std::string> RecordingApp::window_ops(std::string_view op) const {
    const std::lock_guard lock(mutex_);
    std::vector<std::string> labels;
    for (const WindowOp& done : window_ops_) {
        if (done.op == op) labels.push_back(done.label);
    }
    return labels;
}

std::vector<Emitted> RecordingApp::events() const {
    const std::lock_guard lock(mutex_);
    return events_;
}

std::vector<ShownDialog> RecordingApp::dialogs() const {
    const std::lock_guard lock(mutex_);
    return dialogs_;
}

std::vector<std::string> RecordingApp::opened() const {
    const std::lock_guard lock(mutex_);
    return opened_;
}

std::vector<std::string> RecordingApp::revealed() const {
    const std::lock_guard lock(mutex_);
    return revealed_;
}

std::vector<std::string> RecordingApp::installed() const {
    const std::lock_guard lock(mutex_);
    return installed_;
}

std::vector<std::string> RecordingApp::installed_bytes() const {
    const std::lock_guard lock(mutex_);
    return installed_bytes_;
}

std::vector<int> RecordingApp::exits() const {
    const std::lock_guard lock(mutex_);
    return exits_;
}

std::vector<std::string> RecordingApp::restarts() const {
    const std::lock_guard lock(mutex_);
    return restarts_;
}

int RecordingApp::relabels() const {
    const std::lock_guard lock(mutex_);
    return relabels_;
}

// The delays in timer_delays_ stay, as do the timers still to run and the main loop's time.
void RecordingApp::clear_records() {
    const std::lock_guard lock(mutex_);
    calls_.clear();
    window_ops_.clear();
    events_.clear();
    dialogs_.clear();
    opened_.clear();
    revealed_.clear();
    installed_.clear();
    installed_bytes_.clear();
    exits_.clear();
    restarts_.clear();
    relabels_ = 0;
}

// Questions about a window, here and in is_window_visible and is_window_focused, leave no entry in
// calls().
bool RecordingApp::window_exists(std::string_view label) {
    const std::lock_guard lock(mutex_);
    return windows_.contains(label);
}

// Records the operation before looking for the window, so one on an unknown label still shows up
// in calls() and window_ops() but changes no state. `change` runs under the lock, with the same
// limit as in edit_windows.
void RecordingApp::window_op(std::string_view op, std::string_view label,
                             const std::function<void(Windows&, Window&)>& change) {
    const std::lock_guard lock(mutex_);
    calls_.push_back(std::string(op) + " " + std::string(label));
    window_ops_.push_back({std::string(op), std::string(label)});
    if (auto it = windows_.find(label); it != windows_.end()) change(windows_, it->second);
}

void RecordingApp::show_window(std::string_view label) {
    window_op("show", label, [](Windows&, Window& w) { w.visible = true; });
}

// A hidden window gives up the focus, and no other window receives it.
void RecordingApp::hide_window(std::string_view label) {
    window_op("hide", label, [](Windows&, Window& w) {
        w.visible = false;
        w.focused = false;
    });
}

// Leaves `visible` and `focused` alone, so is_window_visible still says true for a shown window
// that was minimised.
void RecordingApp::minimise_window(std::string_view label) {
    window_op("minimise", label, [](Windows&, Window& w) { w.minimised = true; });
}

void RecordingApp::unminimise_window(std::string_view label) {
    window_op("unminimise", label, [](Windows&, Window& w) { w.minimised = false; });
}

void RecordingApp::focus_window(std::string_view label) {
    window_op("focus", label, [](Windows& all, Window& w) {
        // This clears the target as well, so its own focus has to be set afterwards. `minimised`
        // is not touched.
        for (auto& [other, state] : all) state.focused = false;
        w.visible = true;
        w.focused = true;
    });
}

std::optional<bool> RecordingApp::is_window_visible(std::string_view label) {
    const std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return std::nullopt;
    return it->second.visible;
}

std::optional<bool> RecordingApp::is_window_focused(std::string_view label) {
    const std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return std::nullopt;
    return it->second.focused;
}

// The attempt is recorded even when pill_opens makes it fail. A "pill" window that exists already
// is only made visible; its other state stays.
bool RecordingApp::open_pill() {
    const std::lock_guard lock(mutex_);
    calls_.emplace_back("open_pill");
    window_ops_.push_back({"open_pill", "pill"});
    if (!pill_opens) return false;
    windows_["pill"].visible = true;
    return true;
}

void RecordingApp::record_event(std::string_view event, std::string payload_json,
                                std::optional<std::string> label) {
    const std::lock_guard lock(mutex_);
    // The payload is copied into the call text before the next line moves it away. The label
    // appears only in events_.
    calls_.push_back("emit " + std::string(event) + " " + payload_json);
    events_.push_back({std::string(event), std::move(payload_json), std::move(label)});
}

void RecordingApp::emit(std::string_view event, std::string payload_json) {
    record_event(event, std::move(payload_json), std::nullopt);
}

// Takes the lock twice, with dialog_shown() between. An answer given in that gap finds no dialog
// waiting and goes to answers_, where the second step picks it up. With no answers queued before,
// an override of dialog_shown() can thus answer the very dialog it is told about.
void RecordingApp::show(ShownDialog dialog, std::string call, DialogDone done) {
    {
        const std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
        dialogs_.push_back(dialog);
        changed_.notify_all();
    }
    dialog_shown(dialog);

    std::optional<DialogAnswer> answer;
    {
        const std::lock_guard lock(mutex_);
        if (!answers_.empty()) {
            answer = std::move(answers_.front());
            answers_.pop_front();
        } else if (unanswered_ == Unanswered::cancelled) {
            // This is an answer that holds no path, not a missing answer: `if (answer)` below must
            // be true, or the callback would neither run nor wait.
            answer = std::optional<std::string>();
        } else {
            waiting_.push_back(std::move(done));
        }
    }
    // `done` was moved away only in the branch that leaves `answer` empty, so it is still whole
    // here.
    if (answer) done(std::move(*answer));
    dialogs_changed();
}

void RecordingApp::save_file_dialog(const std::string& title, const std::string& default_name,
                                    const FileFilter& filter, DialogDone done) {
    show({"save", title, default_name, filter, std::nullopt}, "save_dialog " + title,
         std::move(done));
}

void RecordingApp::open_file_dialog(const std::string& title, const FileFilter& filter,
                                    DialogDone done) {
    show({"open", title, "", filter, std::nullopt}, "open_dialog " + title + " " + filter.name,
         std::move(done));
}

void RecordingApp::folder_dialog(const std::string& title,
                                 const std::optional<std::string>& start, DialogDone done) {
    // A dialog with no start folder is recorded with a dash, as in "folder_dialog Pick -".
    show({"folder", title, "", {}, start}, "folder_dialog " + title + " " + start.value_or("-"),
         std::move(done));
}

// The URL is recorded even when the answer set is an error.
Status RecordingApp::open_url(const std::string& url) {
    const std::lock_guard lock(mutex_);
    calls_.push_back("open_url " + url);
    opened_.push_back(url);
    return open_url_result_;
}

Status RecordingApp::reveal_file(const std::string& path) {
    const std::lock_guard lock(mutex_);
    calls_.push_back("reveal " + path);
    revealed_.push_back(path);
    return Status::success();
}

void RecordingApp::relabel_tray() {
    const std::lock_guard lock(mutex_);
    calls_.emplace_back("relabel_tray");
    ++relabels_;
}

const platform::Packaging& RecordingApp::packaging() {
    // One read of the atomic, so the pointer tested is the pointer used even if a test changes it
    // meanwhile.
    const platform::Packaging* fake = packaging_fake;
    return fake != nullptr ? *fake : platform::system_packaging();
}

void RecordingApp::have_no_package_service() {
    installer = [](const std::string& path) {
        return platform::PackageInstallResult{platform::PackageInstallEnd::unavailable,
                                              "this desktop cannot install the package " + path};
    };
}

platform::PackageInstallResult RecordingApp::install_package(const std::string& path) {
    {
        const std::lock_guard lock(mutex_);
        calls_.push_back("install " + path);
        installed_.push_back(path);
        std::ifstream in(path, std::ios::binary);
        // A file that cannot be opened gives an empty string, so installed_bytes_ keeps one entry
        // for each path in installed_.
        installed_bytes_.emplace_back(std::istreambuf_iterator<char>(in),
                                      std::istreambuf_iterator<char>());
        if (!installer) return install_answer;
    }
    // Called without the lock, so a slow installer holds up no other call and may itself use this
    // class.
    return installer(path);
}

// Only recorded: the process runs on, and so does the caller.
void RecordingApp::exit(int code) {
    const std::lock_guard lock(mutex_);
    calls_.push_back("exit " + std::to_string(code));
    exits_.push_back(code);
}

void RecordingApp::restart(const std::string& executable) {
    const std::lock_guard lock(mutex_);
    calls_.push_back("restart " + executable);
    restarts_.push_back(executable);
}

// The due time counts from the main loop's own time: at 100 ms, a delay of 50 ms gives 150 ms.
// Even a delay of zero waits for the next advance_main_loop.
void RecordingApp::post_to_main_after(std::chrono::milliseconds delay, std::function<void()> work) {
    const std::lock_guard lock(mutex_);
    timers_.push_back(Timer{main_loop_time_ + delay, std::move(work)});
    timer_delays_.push_back(delay);
}

// Looks through the timers afresh after each one, so work can set more that run in the same call.
// From 0 ms with a span of 30, a timer due at 10 that sets another with a delay of 15 gets it run
// at 25.
void RecordingApp::advance_main_loop(std::chrono::milliseconds span) {
    std::unique_lock lock(mutex_);
    const std::chrono::milliseconds until = main_loop_time_ + span;
    for (;;) {
        // The earliest due timer; of two due together, the one set first.
        auto next = timers_.end();
        for (auto it = timers_.begin(); it != timers_.end(); ++it) {
            // The strict comparison keeps the timer set first when two are due together.
            if (it->due <= until && (next == timers_.end() || it->due < next->due)) next = it;
        }
        if (next == timers_.end()) break;
        // Set before the work runs, so delays it asks for count from this timer's due time, not
        // from the end of the span.
        main_loop_time_ = next->due;
        std::function<void()> work = std::move(next->work);
        // Taken out before the lock is released: the work may add timers, which can move the
        // vector's elements and leave `next` dangling.
        timers_.erase(next);
        // The work calls the App, which takes the lock.
        lock.unlock();
        work();
        lock.lock();
    }
    main_loop_time_ = until;
}

std::vector<std::chrono::milliseconds> RecordingApp::timer_delays() const {
    const std::lock_guard lock(mutex_);
    return timer_delays_;
}

}  // namespace tidyloom::testing
