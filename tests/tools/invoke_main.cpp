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
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "commands/dispatcher.hpp"
#include "platform/folders.hpp"
#include "platform/json_parse.hpp"
#include "state/config_store.hpp"
#include "state/data_folder_owner.hpp"
#include "records/json_write.hpp"
#include "support/recording_app.hpp"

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

// The desktop as the driver plays it: the recording App with the main window and no
// notice window (nothing is announced), each event, dialog and use of the opener written
// out as it happens, and dialogs waiting for their answer line.
class DriverApp final : public testing::RecordingApp {
public:
    explicit DriverApp(Output& out) : RecordingApp({"main"}), out_(out) {
        pill_opens = false;
        set_unanswered(Unanswered::waits);
        have_no_package_service();
    }

    // The code of the first exit asked for; a restart ends the driver as exit(0) would.
    std::optional<int> exit_code() const {
        const std::vector<int> codes = exits();
        if (!codes.empty()) return codes.front();
        if (!restarts().empty()) return 0;
        return std::nullopt;
    }

    void command_started() {
        const std::lock_guard lock(mutex_);
        ++running_;
    }
    void command_replied() {
        const std::lock_guard lock(mutex_);
        --running_;
        changed_.notify_all();
    }

    // Until every running command has replied or waits on a dialog with nothing to take.
    void wait_until_settled() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] {
            const std::size_t waiting = dialogs_waiting();
            return running_ == waiting && (answers_queued() == 0 || waiting == 0);
        });
    }

    // Cancels the dialogs that wait and waits for every command to reply.
    void finish() {
        close_dialogs();
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return running_ == 0; });
    }

    void emit(std::string_view event, std::string payload_json) override {
        RecordingApp::emit(event, payload_json);
        out_.line("{\"event\":" + json::quote(event) + ",\"payload\":" + payload_json + "}");
    }
    Status open_url(const std::string& url) override {
        Status opened = RecordingApp::open_url(url);
        out_.member("opened", json::quote(url));
        return opened;
    }
    Status reveal_file(const std::string& path) override {
        Status revealed = RecordingApp::reveal_file(path);
        out_.member("revealed", json::quote(path));
        return revealed;
    }

private:
    void dialog_shown(const testing::ShownDialog& dialog) override {
        json::Writer w(json::Style::compact);
        w.begin_object();
        w.member("kind", dialog.kind);
        w.member("title", dialog.title);
        if (dialog.kind == "save") w.member("default_name", dialog.default_name);
        if (dialog.kind == "folder") {
            w.key("start");
            if (dialog.start) {
                w.string(*dialog.start);
            } else {
                w.null();
            }
        } else {
            w.key("filter");
            w.begin_object();
            w.member("name", dialog.filter.name);
            w.member("extensions", dialog.filter.extensions);
            w.end_object();
        }
        w.end_object();
        out_.member("dialog_shown", w.take());
    }

    void dialogs_changed() override {
        const std::lock_guard lock(mutex_);
        changed_.notify_all();
    }

    Output& out_;
    // Taken before the recording App's own lock, never inside it.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t running_ = 0;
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

void serve_command(const CorePtr& core, DriverApp& app, Output& out, CommandCall call) {
    app.command_started();
    const std::string name = call.name;
    const bool handled = invoke_handler(core, app, call, [&app, &out](Result<std::string> reply) {
        if (reply.ok()) {
            out.member("ok", reply.value());
        } else {
            out.member("err", json::quote(reply.error_text()));
        }
        app.command_replied();
    });
    if (!handled) {
        // The channel's own answer to a name that is not a command.
        out.member("err", json::quote("Command " + name + " not found"));
        app.command_replied();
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
    DriverApp app(out);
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
            serve_command(core, app, out,
                          CommandCall{name->as_string(),
                                      args != nullptr && !args->is_null() ? *args
                                                                          : json::Value(json::Object{}),
                                      "main"});
        } else if (const json::Value* answer = request->find("dialog")) {
            if (answer->is_null()) {
                app.answer_dialog(std::nullopt);
            } else if (answer->is_string()) {
                app.answer_dialog(answer->as_string());
            } else {
                bad_request(line, "dialog is neither a path nor null");
            }
        } else {
            bad_request(line, "neither cmd nor dialog");
        }
        app.wait_until_settled();
    }
    app.finish();
    end(app.exit_code().value_or(0));
}
