/*
 * Carries out the pages' requests for events, dialogs, links, file reveals and window state, and
 * turns their JSON arguments into typed values. The `take` methods run first: each checks its part
 * of the call and gives a value or an error naming the command. The functions above them then work
 * on typed values and pass the request to the desktop or to the page's listener list. Required
 * arguments are refused when missing or of the wrong type, while optional dialog settings fall
 * back to defaults.
 */
#include "commands/platform_commands.hpp"

#include "commands/platform_items.hpp"
#include "records/json_write.hpp"

namespace tidyloom {

namespace {

bool starts_with_ascii_nocase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

}  // namespace

std::uint64_t listen_to_event(EventListeners& listeners, const std::string& event,
                              std::int64_t handler) {
    return listeners.listen(event, handler);
}

void unlisten_event(EventListeners& listeners, const std::string& event, std::uint32_t id) {
    listeners.unlisten(event, id);
}

DialogCommand open_dialog(const DialogRequest& request) {
    // The two kinds use different settings: a folder dialog drops the filter, and a file dialog
    // drops the start folder.
    FileDialog dialog{request.directory ? FileDialog::Kind::folder : FileDialog::Kind::open,
                      request.title, {}, request.directory ? FileFilter{} : request.filter,
                      request.directory ? request.start : std::nullopt};
    // `multiple` changes the shape of the reply, not the number of files: one path is chosen
    // either way, and with `multiple` it comes as a list of one, since the page then expects an
    // array.
    return {std::move(dialog), [multiple = request.multiple](const std::string& chosen) -> Result<std::string> {
                const std::string answer = json::quote(chosen);
                return multiple ? "[" + answer + "]" : answer;
            }};
}

Status open_url(App& app, const std::string& url) {
    // The scope is checked before the desktop sees the address, so a refused one is not opened.
    if (!opener_scope_allows(url)) return make_error("Not allowed to open url " + url);
    return app.open_url(url);
}

Status reveal_items(App& app, const std::vector<std::string>& paths) {
    // Stops at the first failure; files before it have already been shown, and those after it are
    // not tried.
    for (const auto& path : paths) {
        const Status shown = app.reveal_file(path);
        if (!shown.ok()) return shown.error();
    }
    return {};
}

Result<bool> window_is_visible(App& app, const std::string& label) {
    // No value means there is no such window, which is an error, unlike false for a window that
    // exists but is hidden.
    const std::optional<bool> visible = app.is_window_visible(label);
    if (!visible) return make_error("window not found");
    return *visible;
}

Result<bool> window_is_focused(App& app, const std::string& label) {
    const std::optional<bool> focused = app.is_window_focused(label);
    if (!focused) return make_error("window not found");
    return *focused;
}

// An allow list: other schemes, such as "file:", are refused. The web prefixes include the
// slashes, so "http:example" does not pass, while "mailto:" and "tel:" need just the colon.
bool opener_scope_allows(std::string_view url) {
    // The scheme is compared as a URL parser would, without regard to letter case.
    return starts_with_ascii_nocase(url, "mailto:") || starts_with_ascii_nocase(url, "tel:") ||
           starts_with_ascii_nocase(url, "http://") || starts_with_ascii_nocase(url, "https://");
}

namespace command_items {

namespace {

using json::Value;

Error invalid_args(const CallItems& call, std::string_view why) {
    return make_error("invalid args for command " + call.command() + ": " + std::string(why));
}

// The arguments, which must be one object.
Result<const Value*> arguments(const CallItems& call) {
    // The pointer returned below refers into the call's own arguments, so it must not outlive the
    // call.
    if (!call.args().is_object()) {
        return invalid_args(call, "the arguments must be one JSON object");
    }
    return &call.args();
}

// A missing member and one of another type give the same empty result; the caller decides whether
// that is an error or a default.
std::optional<std::string> text_member(const Value& object, std::string_view key) {
    const Value* found = object.find(key);
    if (found == nullptr || !found->is_string()) return std::nullopt;
    return found->as_string();
}

bool bool_member(const Value& object, std::string_view key) {
    const Value* found = object.find(key);
    return found != nullptr && found->is_bool() && found->as_bool();
}

}  // namespace

Result<PageEventsItem::type> PageEventsItem::take(const CallItems& call) const {
    // A call from no page has no listener list, so it is answered as if the command did not exist.
    // The dispatcher hands the list on for sync and dialog rows but not for async ones, so a row
    // using this item must not be async.
    if (call.listeners() == nullptr) {
        return make_error("Command " + call.command() + " not found");
    }
    // A reference, so that the command changes the page's own list and not a copy.
    return std::ref(*call.listeners());
}

Result<std::string> PlatformTextItem::take(const CallItems& call) const {
    Result<const Value*> args = arguments(call);
    if (!args) return args.error();
    std::optional<std::string> text = text_member(*args.value(), key);
    if (!text) return invalid_args(call, why);
    return std::move(*text);
}

Result<std::string> EventNameItem::take(const CallItems& call) const {
    Result<std::string> event = platform_text("event", "event must be a text").take(call);
    if (!event) return event;
    if (!is_valid_event_name(event.value())) {
        return invalid_args(
            call, "event names may hold only letters, digits, '-', '/', ':' and '_'");
    }
    return event;
}

Result<std::int64_t> CallbackItem::take(const CallItems& call) const {
    const Value* handler = call.args().find("handler");
    if (handler == nullptr || !handler->is_integer()) {
        return invalid_args(call, "handler must be a callback number");
    }
    // Integers come in a signed and an unsigned kind, and each must be read through its own
    // accessor.
    return handler->kind() == json::Kind::integer ? handler->as_int()
                                                  : static_cast<std::int64_t>(handler->as_uint());
}

Result<std::uint32_t> EventIdItem::take(const CallItems& call) const {
    const Value* id = call.args().find(key);
    // The range is checked before the cast below: 4294967295 passes, while 4294967296 is refused
    // instead of being cut down to 0.
    if (id == nullptr || id->kind() != json::Kind::unsigned_integer ||
        id->as_uint() > UINT32_MAX) {
        return invalid_args(call, why);
    }
    return static_cast<std::uint32_t>(id->as_uint());
}

Result<DialogRequest> DialogOptionsItem::take(const CallItems& call) const {
    Result<const Value*> args = arguments(call);
    if (!args) return args.error();
    // Static, because `options` may refer to it; missing options, or options that are no object,
    // then read as an empty object and give the defaults.
    static const Value no_options = json::Object{};
    const Value* given = args.value()->find("options");
    const Value& options = given != nullptr && given->is_object() ? *given : no_options;
    DialogRequest request;
    request.title = text_member(options, "title").value_or("");
    request.directory = bool_member(options, "directory");
    request.multiple = bool_member(options, "multiple");
    request.start = text_member(options, "defaultPath");
    if (const Value* filters = options.find("filters");
        filters != nullptr && filters->is_array() && !filters->as_array().empty()) {
        // Only the first filter is used, as the request has room for one; extensions that are not
        // texts are skipped.
        const Value& first = filters->as_array().front();
        request.filter.name = text_member(first, "name").value_or("");
        if (const Value* ext = first.find("extensions"); ext != nullptr && ext->is_array()) {
            for (const Value& e : ext->as_array()) {
                if (e.is_string()) request.filter.extensions.push_back(e.as_string());
            }
        }
    }
    return request;
}

Result<std::vector<std::string>> RevealPathsItem::take(const CallItems& call) const {
    Result<const Value*> args = arguments(call);
    if (!args) return args.error();
    std::vector<std::string> paths;
    // Both spellings are accepted and joined, the single path first: "path" "a" with "paths" ["b",
    // 3] gives a and b. It is an error only when no text is left.
    if (auto path = text_member(*args.value(), "path")) paths.push_back(*path);
    if (const Value* list = args.value()->find("paths"); list != nullptr && list->is_array()) {
        for (const Value& p : list->as_array()) {
            if (p.is_string()) paths.push_back(p.as_string());
        }
    }
    if (paths.empty()) return invalid_args(call, "path must be a text");
    return paths;
}

Result<std::string> WindowLabelItem::take(const CallItems& call) const {
    Result<const Value*> args = arguments(call);
    if (!args) return args.error();
    // Without a label, the question is about the window that made the call.
    return text_member(*args.value(), "label").value_or(call.window());
}

}  // namespace command_items

}  // namespace tidyloom
