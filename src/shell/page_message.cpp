/*
 * Turns one raw bridge message into a CommandCall, checking its shape only; whether the page may
 * make the call is decided later.
 */
#include "shell/page_message.hpp"

#include <utility>

#include "platform/json_parse.hpp"

namespace tidyloom::shell {

Result<CommandCall> decode_page_message(std::string_view message, std::string window) {
    json::ParseOptions options;
    options.last_key_wins = true;
    Result<json::Value> parsed = json::parse(message, options);
    if (!parsed) return make_error("invalid message: " + parsed.error_text());
    json::Value& value = parsed.value();
    const json::Value* cmd = value.find("cmd");
    if (cmd == nullptr || !cmd->is_string()) return make_error("invalid message");

    CommandCall call;
    call.name = cmd->as_string();
    call.window = std::move(window);
    call.args = json::Object{};
    // The arguments are moved out of the parsed tree, not copied; a null leaves the empty object
    // set above.
    for (json::Member& member : value.as_object()) {
        if (member.key == "args" && !member.value.is_null()) call.args = std::move(member.value);
    }
    return call;
}

}  // namespace tidyloom::shell
