#include "shell/page_router.hpp"

#include <utility>

#include "commands/dispatcher.hpp"
#include "shell/page_message.hpp"

namespace tidyloom::shell {

Result<AdmittedCall> admit_page_message(std::string_view message, std::string window,
                                        std::string_view page_uri) {
    Result<CommandCall> decoded = decode_page_message(message, std::move(window));
    if (!decoded) return decoded.error();
    CommandCall call = std::move(decoded).value();
    Admission admission = admit_call(call.name, call.window, page_uri);
    if (admission.route == CallRoute::refused) return make_error(std::move(admission.refusal));
    return AdmittedCall{std::move(call), admission.route};
}

void serve_page_call(const AdmittedCall& admitted, const OwnCommands& own, App& app,
                     EventListeners* listeners, ReplyFn reply) {
    const CommandCall& call = admitted.call;
    bool served = false;
    if (admitted.route == CallRoute::own) {
        served = own && own(call, reply);
    } else if (listeners != nullptr) {
        served = invoke_handler(nullptr, app, call, reply, listeners);
    }
    if (!served) reply(make_error(not_found_text(call.name)));
}

}  // namespace tidyloom::shell
