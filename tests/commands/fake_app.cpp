/*
 * Plays the desktop for command tests: requests are appended to lists that the test reads back as
 * copies, and one mutex guards those lists, the relabel counter and the queue of dialog answers.
 * The three dialog calls all go through show(), which records the dialog and then blocks until
 * answer_dialog() or fail_dialog() has queued an answer. Answers are handed out first in, first
 * out, whichever dialog asks, so a test must queue them in the order its dialogs will take them.
 */
#include "fake_app.hpp"

#include <fstream>
#include <iterator>

namespace tidyloom::testing {

namespace {
// Bounds both waits below, so a dialog or an answer that never comes ends in a failure and not in
// a hung test.
constexpr std::chrono::seconds kDialogPatience{10};
}

void FakeApp::answer_dialog(std::optional<std::string> path) {
    const std::lock_guard lock(mutex_);
    // An empty path is stored as a success, so the command sees a cancelled dialog; only
    // fail_dialog() stores an error.
    answers_.emplace_back(std::move(path));
    changed_.notify_all();
}

void FakeApp::fail_dialog(std::string text) {
    const std::lock_guard lock(mutex_);
    answers_.emplace_back(make_error(std::move(text)));
    changed_.notify_all();
}

// Counts every dialog since this object was made, not since the last call: a test waiting for its
// second dialog passes 2.
bool FakeApp::wait_for_dialogs(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kDialogPatience, [&] { return dialogs_.size() >= count; });
}

Result<std::optional<std::string>> FakeApp::show(ShownDialog dialog) {
    std::unique_lock lock(mutex_);
    dialogs_.push_back(std::move(dialog));
    // wait_for_dialogs() and show() wait on the same condition variable, so all waiters are woken;
    // a single wake-up could go to one whose condition is still false.
    changed_.notify_all();
    // An answer queued earlier lets this through at once. After a timeout the dialog stays in
    // dialogs_, and a late answer goes to the next dialog.
    if (!changed_.wait_for(lock, kDialogPatience, [&] { return !answers_.empty(); })) {
        return make_error("the test queued no answer for this dialog");
    }
    Result<std::optional<std::string>> answer = std::move(answers_.front());
    answers_.pop_front();
    return answer;
}

Result<std::optional<std::string>> FakeApp::save_file_dialog(const std::string& title,
                                                             const std::string& default_name,
                                                             const FileFilter& filter) {
    return show({"save", title, default_name, filter, std::nullopt});
}

Result<std::optional<std::string>> FakeApp::open_file_dialog(const std::string& title,
                                                             const FileFilter& filter) {
    return show({"open", title, "", filter, std::nullopt});
}

Result<std::optional<std::string>> FakeApp::folder_dialog(const std::string& title,
                                                          const std::optional<std::string>& start) {
    return show({"folder", title, "", {}, start});
}

std::vector<ShownDialog> FakeApp::dialogs() const {
    const std::lock_guard lock(mutex_);
    return dialogs_;
}
std::vector<Emitted> FakeApp::events() const {
    const std::lock_guard lock(mutex_);
    return events_;
}
std::vector<std::string> FakeApp::hidden() const {
    const std::lock_guard lock(mutex_);
    return hidden_;
}
std::vector<int> FakeApp::exits() const {
    const std::lock_guard lock(mutex_);
    return exits_;
}
std::vector<std::string> FakeApp::revealed() const {
    const std::lock_guard lock(mutex_);
    return revealed_;
}
std::vector<std::string> FakeApp::opened() const {
    const std::lock_guard lock(mutex_);
    return opened_;
}

std::vector<std::string> FakeApp::installed() const {
    const std::lock_guard lock(mutex_);
    return installed_;
}

std::vector<std::string> FakeApp::installed_bytes() const {
    const std::lock_guard lock(mutex_);
    return installed_bytes_;
}

std::vector<std::string> FakeApp::restarts() const {
    const std::lock_guard lock(mutex_);
    return restarts_;
}

Status FakeApp::open_url(const std::string& url) {
    const std::lock_guard lock(mutex_);
    opened_.push_back(url);
    return Status::success();
}

platform::PackageInstallResult FakeApp::install_package(const std::string& path) {
    {
        // The lock ends with this block, before installer runs: mutex_ is not recursive, so an
        // installer that called a locking method of this object would deadlock.
        const std::lock_guard lock(mutex_);
        installed_.push_back(path);
        std::ifstream in(path, std::ios::binary);
        installed_bytes_.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (!installer) return install_answer;
    }
    return installer(path);
}

void FakeApp::restart(const std::string& executable) {
    const std::lock_guard lock(mutex_);
    restarts_.push_back(executable);
}

int FakeApp::relabels() const {
    const std::lock_guard lock(mutex_);
    return relabels_;
}

bool FakeApp::window_exists(std::string_view label) {
    const std::lock_guard lock(mutex_);
    return windows.contains(label);
}

void FakeApp::hide_window(std::string_view label) {
    // The label stays in windows, so window_exists() still finds a hidden window.
    const std::lock_guard lock(mutex_);
    hidden_.emplace_back(label);
}

void FakeApp::minimise_window(std::string_view label) {
    const std::lock_guard lock(mutex_);
    minimised_.emplace_back(label);
}

std::vector<std::string> FakeApp::minimised() const {
    const std::lock_guard lock(mutex_);
    return minimised_;
}

bool FakeApp::open_pill() {
    const std::lock_guard lock(mutex_);
    windows.insert("pill");
    return true;
}

void FakeApp::emit(std::string_view event, std::string payload_json) {
    const std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), std::move(payload_json)});
}

Status FakeApp::reveal_file(const std::string& path) {
    const std::lock_guard lock(mutex_);
    revealed_.push_back(path);
    return Status::success();
}

void FakeApp::relabel_tray() {
    const std::lock_guard lock(mutex_);
    ++relabels_;
}

void FakeApp::exit(int code) {
    // Returns to the caller, so the code after the call runs on and each further exit adds its
    // code.
    const std::lock_guard lock(mutex_);
    exits_.push_back(code);
}

}  // namespace tidyloom::testing
