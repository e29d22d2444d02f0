// tidyloom-invoke: drives the command layer without a window, for tests. It loads the
// state as the program does (TIDYLOOM_DATA_DIR, TIDYLOOM_HOME, config.json), runs no
// start-up pass and starts no background thread, and serves requests with the real
// dispatcher and a desktop that records what it is asked.
//
// Input, one JSON object a line (blank lines are skipped):
//   {"cmd": NAME, "args": {...}}   dispatches a command as the main page would
//   {"dialog": PATH} / {"dialog": null}
//                                  answers the next dialog with a path / as cancelled
// Output, one JSON object a line, in the order things happen:
//   {"ok": REPLY} or {"err": TEXT}             the reply of each command
//   {"event": NAME, "payload": VALUE}          each event emitted
//   {"dialog_shown": {"kind": ..., ...}}       each dialog shown, with what was asked
//   {"opened": URL} / {"revealed": PATH}       each use of the opener
//
// A dialog with no answer queued waits for the next {"dialog": ...} line; meanwhile other
// requests are served. After each request the driver waits until every running command
// has replied or waits on a dialog, so the output follows the input deterministically. At
// the end of the input, dialogs still waiting are cancelled. The exit status is 0 (or the
// code quit_app asked for, after which no further line is read); a malformed request line
// ends the driver with status 2. Like the program, the driver owns its data folder while
// it runs; when another process owns it, the driver reads nothing and ends with status 101.

#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "commands/dispatcher.hpp"
#include "platform/folders.hpp"
#include "state/config_store.hpp"
#include "state/data_folder_owner.hpp"
#include "records/json_parse.hpp"
#include "records/json_write.hpp"

namespace {

using namespace tidyloom;

// Writes whole lines to standard output from any thread.
class Output {
public:
    void line(std::string_view text) {
        const std::lock_guard lock(mutex_);
        put(text);
        end_line();
    }

    // {KEY:VALUE} as one line, the value written as it stands (a reply can be large).
    void member(std::string_view key, std::string_view value_json) {
        const std::lock_guard lock(mutex_);
        put("{");
        put(json::quote(key));
        put(":");
        put(value_json);
        put("}");
        end_line();
    }

private:
    static void put(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }
    static void end_line() {
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }

    std::mutex mutex_;
};

// Commands in flight and the dialogs that wait for an answer.
class Session {
public:
    explicit Session(Output& out) : out_(out) {}

    void command_started() {
        const std::lock_guard lock(mutex_);
        ++running_;
    }
    void command_replied() {
        const std::lock_guard lock(mutex_);
        --running_;
        changed_.notify_all();
    }

    // Blocks until an answer is queued (none: cancelled once the input has ended).
    std::optional<std::string> await_answer() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return !answers_.empty() || input_ended_; });
        --waiting_;
        std::optional<std::string> answer;
        if (!answers_.empty()) {
            answer = std::move(answers_.front());
            answers_.pop_front();
        }
        changed_.notify_all();
        return answer;
    }

    void queue_answer(std::optional<std::string> answer) {
        const std::lock_guard lock(mutex_);
        answers_.push_back(std::move(answer));
        changed_.notify_all();
    }

    // Until every running command has replied or waits on a dialog with nothing to take.
    void wait_until_settled() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] {
            return running_ == waiting_ && (answers_.empty() || waiting_ == 0);
        });
    }

    // Cancels the dialogs that wait and waits for every command to reply.
    void finish() {
        std::unique_lock lock(mutex_);
        input_ended_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return running_ == 0; });
    }

    Output& out() { return out_; }

private:
    Output& out_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int running_ = 0;
    int waiting_ = 0;
    std::deque<std::optional<std::string>> answers_;
    bool input_ended_ = false;
};

// The desktop as the driver plays it: the main window exists, the notice window does
// not (nothing is announced), and everything asked is written out.
class RecordingApp final : public App {
public:
    explicit RecordingApp(Session& session) : session_(session) {}

    std::optional<int> exit_code() const {
        const std::lock_guard lock(mutex_);
        return exit_code_;
    }

    bool window_exists(std::string_view label) override { return label == "main"; }
    void show_window(std::string_view) override {}
    void hide_window(std::string_view) override {}
    void unminimise_window(std::string_view) override {}
    void focus_window(std::string_view) override {}
    std::optional<bool> is_window_visible(std::string_view label) override {
        return label == "main" ? std::optional<bool>(true) : std::nullopt;
    }
    std::optional<bool> is_window_focused(std::string_view label) override {
        return label == "main" ? std::optional<bool>(true) : std::nullopt;
    }
    bool open_pill() override { return false; }

    void emit(std::string_view event, std::string payload_json) override {
        session_.out().line("{\"event\":" + json::quote(event) + ",\"payload\":" + payload_json +
                            "}");
    }

    Result<std::optional<std::string>> save_file_dialog(const std::string& title,
                                                        const std::string& default_name,
                                                        const FileFilter& filter) override {
        json::Writer w(json::Style::compact);
        w.begin_object();
        w.member("kind", "save");
        w.member("title", title);
        w.member("default_name", default_name);
        write_filter(w, filter);
        w.end_object();
        return show(w.take());
    }

    Result<std::optional<std::string>> open_file_dialog(const std::string& title,
                                                        const FileFilter& filter) override {
        json::Writer w(json::Style::compact);
        w.begin_object();
        w.member("kind", "open");
        w.member("title", title);
        write_filter(w, filter);
        w.end_object();
        return show(w.take());
    }

    Result<std::optional<std::string>> folder_dialog(
        const std::string& title, const std::optional<std::string>& start) override {
        json::Writer w(json::Style::compact);
        w.begin_object();
        w.member("kind", "folder");
        w.member("title", title);
        w.key("start");
        if (start) {
            w.string(*start);
        } else {
            w.null();
        }
        w.end_object();
        return show(w.take());
    }

    Status open_url(const std::string& url) override {
        session_.out().member("opened", json::quote(url));
        return Status::success();
    }
    Status reveal_file(const std::string& path) override {
        session_.out().member("revealed", json::quote(path));
        return Status::success();
    }

    void relabel_tray() override {}

    void exit(int code) override {
        const std::lock_guard lock(mutex_);
        if (!exit_code_) exit_code_ = code;
    }

    // There is no event loop: the work runs at once, on the asking thread.
    void post_to_main(std::function<void()> work) override { work(); }

private:
    static void write_filter(json::Writer& w, const FileFilter& filter) {
        w.key("filter");
        w.begin_object();
        w.member("name", filter.name);
        w.member("extensions", filter.extensions);
        w.end_object();
    }

    Result<std::optional<std::string>> show(const std::string& asked) {
        session_.out().member("dialog_shown", asked);
        return session_.await_answer();
    }

    Session& session_;
    mutable std::mutex mutex_;
    std::optional<int> exit_code_;
};

[[noreturn]] void end(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    // Worker threads may still be unwinding after their reply: leave without running
    // static destructors under them.
    _exit(status);
}

[[noreturn]] void bad_request(const std::string& line, const std::string& why) {
    std::cerr << "tidyloom-invoke: bad request line (" << why << "): " << line << std::endl;
    end(2);
}

void serve_command(const CorePtr& core, RecordingApp& app, Session& session, CommandCall call) {
    session.command_started();
    const std::string name = call.name;
    const bool handled = invoke_handler(core, app, call, [&session](Result<std::string> reply) {
        if (reply.ok()) {
            session.out().member("ok", reply.value());
        } else {
            session.out().member("err", json::quote(reply.error_text()));
        }
        session.command_replied();
    });
    if (!handled) {
        // The channel's own answer to a name that is not a command.
        session.out().member("err", json::quote("Command " + name + " not found"));
        session.command_replied();
    }
}

}  // namespace

int main() {
    const Result<std::string> data = platform::data_folder();
    if (!data.ok()) {
        std::cerr << "no app data dir: " << data.error_text() << std::endl;
        end(101);
    }
    // Kept until the process ends: no other process writes this data folder meanwhile.
    const Result<platform::FolderLock> owner = own_data_folder(data.value());
    if (!owner.ok()) {
        std::cerr << "tidyloom-invoke: " << owner.error_text() << std::endl;
        end(101);
    }
    const CorePtr core = load_state(platform::known_folders(), data.value());
    // Passes run only when a command asks for one; none leaves a settle thread behind.
    core->engine.settle_busy = true;

    Output out;
    Session session(out);
    RecordingApp app(session);
    core->shell.app_handle = &app;

    std::string line;
    while (!app.exit_code() && std::getline(std::cin, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        json::ParseOptions options;
        options.last_key_wins = true;
        Result<json::Value> request = json::parse(line, options);
        if (!request) bad_request(line, request.error_text());
        if (!request->is_object()) bad_request(line, "not an object");

        if (const json::Value* name = request->find("cmd")) {
            if (!name->is_string()) bad_request(line, "cmd is not a text");
            const json::Value* args = request->find("args");
            serve_command(core, app, session,
                          CommandCall{name->as_string(),
                                      args != nullptr && !args->is_null() ? *args
                                                                          : json::Value(json::Object{}),
                                      "main"});
        } else if (const json::Value* answer = request->find("dialog")) {
            if (answer->is_null()) {
                session.queue_answer(std::nullopt);
            } else if (answer->is_string()) {
                session.queue_answer(answer->as_string());
            } else {
                bad_request(line, "dialog is neither a path nor null");
            }
        } else {
            bad_request(line, "neither cmd nor dialog");
        }
        session.wait_until_settled();
    }
    session.finish();
    end(app.exit_code().value_or(0));
}
