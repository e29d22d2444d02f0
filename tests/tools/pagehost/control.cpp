/*
 * Turns the name of a control operation and its JSON body into calls on the host app, the main
 * loop and the shell code. run_control parses the body once and picks the handler by name; a
 * handler checks the fields it requires before it changes anything, and answers 400 with the
 * reason when they do not fit. Work that must run on the main loop goes through loop.run, which
 * hands its result back before the answer is built.
 */
#include "tools/pagehost/control.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>

#include "engine/run.hpp"
#include "shell/close_behaviour.hpp"
#include "commands/event_listeners.hpp"
#include "shell/tray_menu.hpp"

namespace tidyloom::pagehost {

namespace {

using nlohmann::json;

HttpResponse refused(std::string why) {
    return json_response(400, json({{"error", std::move(why)}}).dump());
}

HttpResponse done() { return json_response(200, "{}"); }

// A missing key and a value of the wrong type give the same empty result, so {"path": 5} reads as
// if no path were given.
std::optional<std::string> text_of(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Only JSON true and false count. A 1 or a "true" reads as absent, so window passes it on as a
// state that was not given.
std::optional<bool> flag_of(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

// An absent label fails too, so callers may dereference the optional once this has returned true.
bool is_label(const std::optional<std::string>& label) {
    return label && (*label == "main" || *label == "pill");
}

// Letters, digits and "_-.@", as in "fr", "fr_FR" or "ar_EG.UTF-8"; empty for none.
bool is_language_name(std::string_view code) {
    // The length is in bytes: 32 pass, 33 do not. The loop below accepts ASCII only, so an
    // accented letter is refused.
    if (code.size() > 32) return false;
    for (char c : code) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.' || c == '@';
        if (!ok) return false;
    }
    return true;
}

// The first field that fits wins, in the order path, cancel, error: {"path": "/a", "cancel": true}
// queues /a. A cancel of false counts as not given, and the error is tried next.
HttpResponse dialog(const json& args, HostApp& app) {
    if (auto path = text_of(args, "path")) {
        app.queue_dialog(std::optional<std::string>(*path));
    } else if (flag_of(args, "cancel").value_or(false)) {
        // An empty optional is an answer in itself, a cancelled dialog, and takes its place in the
        // queue as a path does.
        app.queue_dialog(std::optional<std::string>());
    } else if (auto error = text_of(args, "error")) {
        app.queue_dialog(make_error(*error));
    } else {
        return refused("dialog takes a path, cancel or error");
    }
    return done();
}

HttpResponse window(const json& args, HostApp& app) {
    const auto label = text_of(args, "label");
    if (!is_label(label)) return refused("label must be main or pill");
    app.set_window(*label, flag_of(args, "visible"), flag_of(args, "focused"));
    return done();
}

HttpResponse tray(const json& args, HostApp& app, MainLoop& loop, const CorePtr& core) {
    const auto item = text_of(args, "item");
    if (!item || (*item != "open" && *item != "find" && *item != "run" && *item != "quit")) {
        return refused("item must be open, find, run or quit");
    }
    // As the tray does it: on the main loop, a pass of "run" on a thread of its own.
    loop.run([&] { shell::on_tray_menu_event(app, *item, [&core] { (void)run_now_detached(core); }); });
    return done();
}

HttpResponse close(const json& args, HostApp& app, MainLoop& loop, const CorePtr& core) {
    // A missing label means main, and so does one that is not a text, because text_of gives
    // nothing for both.
    if (text_of(args, "label").value_or("main") != "main") return refused("only main closes");
    const bool refused_close = loop.run([&] { return shell::on_main_close_request(core.get(), app); });
    // A close that is not refused takes the window away.
    if (!refused_close) app.set_window("main", false, false);
    return json_response(200, json({{"refused", refused_close}}).dump());
}

HttpResponse language(const json& args) {
    const auto code = text_of(args, "code");
    if (!code || !is_language_name(*code)) return refused("code must be a language name");
    // LC_ALL was set at start, so this replaces its value in place. LC_ALL rather than
    // LANGUAGE: the system reads LANGUAGE only under a locale other than "C".
    ::setenv("LC_ALL", code->c_str(), 1);
    return done();
}

HttpResponse emit(const json& args, HostApp& app) {
    const auto event = text_of(args, "event");
    if (!event || !is_valid_event_name(*event)) return refused("event must be an event name");
    std::optional<std::string> label;
    // A null label counts as none and sends the event to every page. A label of another type, such
    // as 5, is refused rather than taken for a broadcast.
    if (args.contains("label") && !args.at("label").is_null()) {
        label = text_of(args, "label");
        if (!is_label(label)) return refused("label must be main or pill");
    }
    // An event without a payload still carries one: JSON null.
    const json payload = args.contains("payload") ? args.at("payload") : json(nullptr);
    app.emit_to(*event, payload.dump(-1, ' ', false, json::error_handler_t::replace), label);
    return done();
}

}  // namespace

HttpResponse run_control(std::string_view operation, const std::string& body, HostApp& app,
                         MainLoop& loop, const CorePtr& core) {
    json args = json::object();
    if (!body.empty()) {
        // The last argument turns parse exceptions off: malformed text comes back as a discarded
        // value, which the next line refuses along with arrays and bare values. An empty body
        // never gets here and stands for an empty object.
        args = json::parse(body, nullptr, false);
        if (args.is_discarded() || !args.is_object()) return refused("the body must be one JSON object");
    }
    if (operation == "dialog") return dialog(args, app);
    if (operation == "dialogs") {
        const auto hold = flag_of(args, "hold");
        // There is no default: a missing or non-boolean value leaves the current mode as it was.
        if (!hold) return refused("hold must be true or false");
        app.set_unanswered(*hold ? HostApp::Unanswered::waits : HostApp::Unanswered::cancelled);
        return done();
    }
    if (operation == "window") return window(args, app);
    if (operation == "tray") return tray(args, app, loop, core);
    if (operation == "tray_host") {
        const auto present = flag_of(args, "present");
        if (!present) return refused("present must be true or false");
        // As the desktop's watch does it: on the main loop, and only on a change.
        loop.run([&] {
            if (app.tray_host == *present) return;
            app.tray_host = *present;
            shell::on_tray_host_change(app, *present);
        });
        return done();
    }
    if (operation == "close") return close(args, app, loop, core);
    if (operation == "language") return language(args);
    if (operation == "emit") return emit(args, app);
    // state_json reads the page table without a lock, so it has to run on the loop, where deliver
    // walks that table.
    if (operation == "state") return json_response(200, loop.run([&] { return app.state_json(); }));
    if (operation == "clear") {
        app.clear_records();
        return done();
    }
    // The body was parsed before any name was compared, so an unknown operation with a malformed
    // body gets 400, not 404.
    return text_response(404, "no such operation");
}

}  // namespace tidyloom::pagehost
