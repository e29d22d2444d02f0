#include "shell/page_router.hpp"

#include <atomic>
#include <memory>
#include <utility>

#include "commands/dispatcher.hpp"
#include "i18n/catalogue.hpp"
#include "shell/page_message.hpp"

namespace tidyloom::shell {

namespace {

// A call's reply, given once: later answers are dropped, and a reply let go of unanswered
// answers that none came, so that the page's call always ends. An error of the system that
// the catalogue words reaches the page in the user's words (error_words).
class OneAnswer {
public:
    explicit OneAnswer(ReplyFn reply) : reply_(std::move(reply)) {}
    ~OneAnswer() {
        if (!answered_.exchange(true)) reply_(refusal("command.no_reply"));
    }
    OneAnswer(const OneAnswer&) = delete;
    OneAnswer& operator=(const OneAnswer&) = delete;

    void answer(Result<std::string> result) {
        if (answered_.exchange(true)) return;
        if (result.ok()) return reply_(std::move(result));
        reply_(Error{error_words(result.error()), result.error().os_code});
    }

private:
    ReplyFn reply_;
    std::atomic<bool> answered_{false};
};

}  // namespace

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
    auto once = std::make_shared<OneAnswer>(std::move(reply));
    const ReplyFn answer = [once](Result<std::string> result) { once->answer(std::move(result)); };
    bool served = false;
    if (admitted.route == CallRoute::own) {
        served = own && own(call, answer);
    } else if (listeners != nullptr) {
        served = invoke_handler(nullptr, app, call, answer, listeners);
    }
    if (!served) answer(make_error(not_found_text(call.name)));
}

}  // namespace tidyloom::shell
