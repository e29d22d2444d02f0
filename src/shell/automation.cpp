/*
 * Lets WebKit automation sessions into a web context and gives them a view to drive.
 * allow_automation connects the context's start signal; when a session starts, its handler names
 * the program and connects the session's own request for a view. One pointer to the caller's
 * function passes through both signals as their data and is never copied.
 */
#include "shell/automation.hpp"

#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/product.hpp"

namespace tidyloom::shell {

namespace {

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
    const auto* session_view = static_cast<const std::function<WebKitWebView*()>*>(data);
    // Called at each request, so the session gets the view as it is then.
    return (*session_view)();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, std::string(product::kName).c_str());
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
}

}  // namespace

bool automation_switch_on() {
    const char* value = std::getenv("TIDYLOOM_AUTOMATION");
    // Only the exact text "1" counts: "true" or an empty value leaves automation off.
    return value != nullptr && std::string_view(value) == "1";
}

void allow_automation(WebKitWebContext* context,
                      const std::function<WebKitWebView*()>* session_view) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started),
                     const_cast<std::function<WebKitWebView*()>*>(session_view));
}

}  // namespace tidyloom::shell
