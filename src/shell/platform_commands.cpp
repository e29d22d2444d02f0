/*
 * Serves seven "plugin:" commands: event subscriptions, the open dialog, opening an address,
 * revealing files and two window queries. serve_platform_command settles first whether the name is
 * one of these and then whether the arguments are an object, and hands over to one helper, which
 * answers through the reply with JSON text or an error. The dialog may answer later, from a
 * command worker; the others reply before the function returns. True means the call was taken,
 * errors included; on false the reply has not been called.
 */
#include "shell/platform_commands.hpp"

#include <cstdint>
#include <optional>

#include "records/json_write.hpp"
#include "shell/page_access.hpp"

namespace tidyloom::shell {

namespace {

using json::Value;

// A missing key and a value of another type both give nullopt; the caller chooses between a
// default and an error.
std::optional<std::string> text_member(const Value& object, std::string_view key) {
    const Value* found = object.find(key);
    if (found == nullptr || !found->is_string()) return std::nullopt;
    return found->as_string();
}

// Only a JSON true counts: the text "true" or the number 1 reads as false.
bool bool_member(const Value& object, std::string_view key) {
    const Value* found = object.find(key);
    return found != nullptr && found->is_bool() && found->as_bool();
}

Error invalid_args(const CommandCall& call, std::string_view why) {
    return make_error("invalid args for command " + call.name + ": " + std::string(why));
}

void listen(EventListeners& listeners, const CommandCall& call, const Value& args,
            const ReplyFn& reply) {
    const auto event = text_member(args, "event");
    if (!event) return reply(invalid_args(call, "event must be a text"));
    if (!is_valid_event_name(*event)) {
        return reply(invalid_args(
            call, "event names may hold only letters, digits, '-', '/', ':' and '_'"));
    }
    const Value* handler = args.find("handler");
    if (handler == nullptr || !handler->is_integer()) {
        return reply(invalid_args(call, "handler must be a callback number"));
    }
    const std::int64_t number = handler->kind() == json::Kind::integer
                                    ? handler->as_int()
                                    : static_cast<std::int64_t>(handler->as_uint());
    const std::uint32_t id = listeners.listen(*event, number);
    // The id goes out as a bare JSON number, which the page hands back as eventId to unsubscribe.
    reply(std::to_string(id));
}

void unlisten(EventListeners& listeners, const CommandCall& call, const Value& args,
              const ReplyFn& reply) {
    const auto event = text_member(args, "event");
    const Value* id = args.find("eventId");
    // The upper limit keeps the cast below from cutting a large number down to some other id:
    // 4294967297 would become 1.
    if (!event || id == nullptr || id->kind() != json::Kind::unsigned_integer ||
        id->as_uint() > UINT32_MAX) {
        return reply(invalid_args(call, "event must be a text and eventId an event id"));
    }
    listeners.unlisten(*event, static_cast<std::uint32_t>(id->as_uint()));
    reply(std::string("null"));
}

// The open dialog: {options: {title, directory, multiple, defaultPath, filters}}. The
// dialog blocks its caller until the user answers, so it runs on a command worker.
void open_dialog(App& app, const Value& args, ReplyFn reply) {
    // Static, so that the reference chosen below never points at a temporary. Options that are
    // absent or not an object read as an empty set.
    static const Value no_options = json::Object{};
    const Value* given = args.find("options");
    const Value& options = given != nullptr && given->is_object() ? *given : no_options;
    const std::string title = text_member(options, "title").value_or("");
    const bool directory = bool_member(options, "directory");
    const bool multiple = bool_member(options, "multiple");
    const std::optional<std::string> start = text_member(options, "defaultPath");
    FileFilter filter;
    // Only the first filter is used, and its extensions that are not texts are skipped.
    if (const Value* filters = options.find("filters");
        filters != nullptr && filters->is_array() && !filters->as_array().empty()) {
        const Value& first = filters->as_array().front();
        filter.name = text_member(first, "name").value_or("");
        if (const Value* ext = first.find("extensions"); ext != nullptr && ext->is_array()) {
            for (const Value& e : ext->as_array()) {
                if (e.is_string()) filter.extensions.push_back(e.as_string());
            }
        }
    }
    // The task may run after this call has returned, so it holds copies of what it read from the
    // arguments; `app` is held by reference and must outlive it.
    auto ask = [&app, title, directory, multiple, start, filter, reply] {
        Result<std::optional<std::string>> chosen =
            directory ? app.folder_dialog(title, start) : app.open_file_dialog(title, filter);
        if (!chosen.ok()) return reply(chosen.error());
        // No chosen path is an answer, not an error: the page gets null.
        if (!chosen.value()) return reply(std::string("null"));
        const std::string answer = json::quote(*chosen.value());
        // At most one path comes back, so `multiple` changes only the shape of the reply: "/a"
        // becomes ["/a"].
        reply(multiple ? "[" + answer + "]" : answer);
    };
    // The task took a copy of the reply, so this one can still report that no worker was started.
    if (Status started = run_on_command_workers(std::move(ask)); !started) {
        reply(started.error());
    }
}

void open_url(App& app, const CommandCall& call, const Value& args, const ReplyFn& reply) {
    const auto url = text_member(args, "url");
    if (!url) return reply(invalid_args(call, "url must be a text"));
    // Checked before the app is asked, so a refused address never gets as far as app.open_url.
    if (!opener_scope_allows(*url)) return reply(make_error("Not allowed to open url " + *url));
    const Status opened = app.open_url(*url);
    if (!opened.ok()) return reply(opened.error());
    reply(std::string("null"));
}

void reveal(App& app, const CommandCall& call, const Value& args, const ReplyFn& reply) {
    std::vector<std::string> paths;
    // A single `path` and a `paths` list add up, the single one first. Entries that are not texts
    // are dropped, and the call fails only when nothing is left.
    if (auto path = text_member(args, "path")) paths.push_back(*path);
    if (const Value* list = args.find("paths"); list != nullptr && list->is_array()) {
        for (const Value& p : list->as_array()) {
            if (p.is_string()) paths.push_back(p.as_string());
        }
    }
    if (paths.empty()) return reply(invalid_args(call, "path must be a text"));
    // Stops at the first failure; the files before it have already been shown, and the reply
    // carries only that error.
    for (const auto& path : paths) {
        const Status shown = app.reveal_file(path);
        if (!shown.ok()) return reply(shown.error());
    }
    reply(std::string("null"));
}

void window_query(App& app, const CommandCall& call, const Value& args, const ReplyFn& reply,
                  bool focused) {
    // Without a label the question is about the calling page's own window.
    const std::string label = text_member(args, "label").value_or(call.window);
    const std::optional<bool> answer =
        focused ? app.is_window_focused(label) : app.is_window_visible(label);
    if (!answer) return reply(make_error("window not found"));
    reply(std::string(*answer ? "true" : "false"));
}

}  // namespace

bool serve_platform_command(App& app, EventListeners& listeners, const CommandCall& call,
                            ReplyFn reply) {
    const std::string& name = call.name;
    // Keep these names in step with the chain below: its last branch takes whatever is left as a
    // window query, so a name added only here would be answered as is_visible.
    const bool served = name == "plugin:event|listen" || name == "plugin:event|unlisten" ||
                        name == "plugin:dialog|open" || name == "plugin:opener|open_url" ||
                        name == "plugin:opener|reveal_item_in_dir" ||
                        name == "plugin:window|is_visible" || name == "plugin:window|is_focused";
    if (!served) return false;

    const Value& args = call.args;
    if (!args.is_object()) {
        reply(invalid_args(call, "the arguments must be one JSON object"));
        return true;
    }
    if (name == "plugin:event|listen") {
        listen(listeners, call, args, reply);
    } else if (name == "plugin:event|unlisten") {
        unlisten(listeners, call, args, reply);
    } else if (name == "plugin:dialog|open") {
        open_dialog(app, args, std::move(reply));
    } else if (name == "plugin:opener|open_url") {
        open_url(app, call, args, reply);
    } else if (name == "plugin:opener|reveal_item_in_dir") {
        reveal(app, call, args, reply);
    } else {
        window_query(app, call, args, reply, name == "plugin:window|is_focused");
    }
    return true;
}

}  // namespace tidyloom::shell
