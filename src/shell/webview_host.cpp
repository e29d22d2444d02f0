#include "shell/webview_host.hpp"

#include <libsoup/soup.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "commands/platform_commands.hpp"
#include "i18n/catalogue.hpp"
#include "shell/automation.hpp"
#include "shell/page_access.hpp"
#include "shell/page_router.hpp"

namespace tidyloom::shell_detail {
// The page bridge script, compiled in (page_bridge.js).
std::span<const std::pair<std::string_view, std::string_view>> embedded_shell_files();
}  // namespace tidyloom::shell_detail

namespace tidyloom::shell {

namespace {

std::string_view page_bridge_script() {
    for (const auto& [name, bytes] : shell_detail::embedded_shell_files()) {
        if (name == "page_bridge.js") return bytes;
    }
    return {};
}

// Answers a request of the pages' scheme with `bytes` of `type`, or with "not found".
void finish_request(WebKitURISchemeRequest* request, std::optional<std::string> bytes,
                    std::string_view type) {
    if (!bytes) {
        const char* uri = webkit_uri_scheme_request_get_uri(request);
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no page at %s",
                                    uri != nullptr ? uri : "");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    auto* held = new std::string(std::move(*bytes));
    GBytes* data_bytes = g_bytes_new_with_free_func(
        held->data(), held->size(), [](gpointer p) { delete static_cast<std::string*>(p); },
        held);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(data_bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(data_bytes)));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    const std::string content_type(type);
    webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
    // The type also as a header, so that the page sees it on its responses.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(headers, "Content-Type", content_type.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(data_bytes);
}

// The page is answered with a number: that of its reply kept on the shelf, which it then
// fetches. The engine reads every answer in a script context of its own, whatever context
// the answer was made in. A text made in another context is entered in the table of texts
// of the engine's context as it is read, and stays there once its own context frees it: a
// later answer walked into the freed text and crashed. A number belongs to no context: made
// in this one, it is read the same in any other. Main thread only.
JSCContext* answer_numbers() {
    // Never let go: letting go of the last hold on a script context from here takes the
    // webview down with it.
    static JSCContext* const context = jsc_context_new();
    return context;
}

// One page call waiting for its answer, which serve_page_call gives once, from any thread
// (a call its command drops unanswered is answered "command.no_reply"). The answer is handed
// to the page on the main thread, kept on the shelf for the load of the page that asked.
// An answer that comes after that load is over (the view loaded anew or closed) is not
// kept: the call is answered with an error, so that no page promise waits forever.
class PendingReply {
public:
    PendingReply(WebKitScriptMessageReply* reply, std::shared_ptr<ReplyShelf> shelf,
                 ReplyShelf::Load load)
        : reply_(webkit_script_message_reply_ref(reply)), shelf_(std::move(shelf)), load_(load) {}
    ~PendingReply() {
        if (!answered_) webkit_script_message_reply_unref(reply_);
    }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    void answer(Result<std::string> result) {
        if (answered_.exchange(true)) return;
        finish(std::move(result));
    }

private:
    struct Finish {
        WebKitScriptMessageReply* reply;
        std::shared_ptr<ReplyShelf> shelf;
        ReplyShelf::Load load;
        Result<std::string> result;
    };

    // Hands the answer to the page on the main thread and lets go of the reply.
    void finish(Result<std::string> result) {
        auto* work = new Finish{reply_, shelf_, load_, std::move(result)};
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer p) -> gboolean {
                auto* f = static_cast<Finish*>(p);
                std::optional<std::uint64_t> kept;
                if (f->result.ok()) kept = f->shelf->put(f->load, std::move(f->result).value());
                if (!kept) {
                    const std::string text = f->result.ok() ? refusal("command.no_reply").text
                                                            : f->result.error_text();
                    webkit_script_message_reply_return_error_message(f->reply, text.c_str());
                    return G_SOURCE_REMOVE;
                }
                JSCValue* value = jsc_value_new_number(answer_numbers(), static_cast<double>(*kept));
                webkit_script_message_reply_return_value(f->reply, value);
                g_object_unref(value);
                return G_SOURCE_REMOVE;
            },
            work,
            [](gpointer p) {
                auto* f = static_cast<Finish*>(p);
                webkit_script_message_reply_unref(f->reply);
                delete f;
            });
    }

    WebKitScriptMessageReply* reply_;
    std::shared_ptr<ReplyShelf> shelf_;
    ReplyShelf::Load load_;
    std::atomic<bool> answered_{false};
};

NavigationRequest navigation_request(WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type) {
    NavigationRequest request;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* uri_request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(uri_request);
    request.uri = uri != nullptr ? uri : "";
    request.new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    request.link_click =
        webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    request.mouse_button = webkit_navigation_action_get_mouse_button(action);
    const guint modifiers = webkit_navigation_action_get_modifiers(action);
    request.ctrl = (modifiers & GDK_CONTROL_MASK) != 0;
    request.shift = (modifiers & GDK_SHIFT_MASK) != 0;
    request.alt = (modifiers & GDK_MOD1_MASK) != 0;
    request.meta = (modifiers & (GDK_META_MASK | GDK_SUPER_MASK)) != 0;
    return request;
}

}  // namespace

std::string page_uri(std::string_view path) {
    return std::string(kPageOrigin) + std::string(path);
}

// Ephemeral: the pages keep nothing of their own (no storage, cookies or cache), so the
// webview writes nothing to disk, beside the program's folders or anywhere else.
PageContext::PageContext(const AssetTable& assets, ReplyShelf::Clock::duration replies_kept_for)
    : assets_(assets),
      replies_(std::make_shared<ReplyShelf>(
          [this](ReplyShelf::Clock::duration after) { wake_replies_after(after); },
          ReplyShelf::kMaxBytes, replies_kept_for)),
      context_(webkit_web_context_new_ephemeral()) {
    webkit_web_context_register_uri_scheme(context_, "tidyloom", serve, this, nullptr);
    // Pages never save files on their own.
    g_signal_connect(context_, "download-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer) {
                         webkit_download_cancel(download);
                     }),
                     nullptr);
}

PageContext::~PageContext() {
    if (replies_wake_ != 0) g_source_remove(replies_wake_);
    g_object_unref(context_);
}

void PageContext::wake_replies_after(ReplyShelf::Clock::duration after) {
    if (replies_wake_ != 0) g_source_remove(replies_wake_);
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(after).count();
    replies_wake_ = g_timeout_add_full(
        G_PRIORITY_DEFAULT_IDLE, static_cast<guint>(ms),
        [](gpointer self) -> gboolean {
            auto* context = static_cast<PageContext*>(self);
            context->replies_wake_ = 0;
            context->replies_->expire();
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
}

void PageContext::serve(WebKitURISchemeRequest* request, gpointer self) {
    auto* context = static_cast<PageContext*>(self);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    if (uri == nullptr || path == nullptr || !is_own_page_uri(uri)) {
        finish_request(request, std::nullopt, {});
    } else if (std::string_view(path).starts_with(kReplyPathPrefix)) {
        finish_request(request,
                       context->replies_->take(webkit_uri_scheme_request_get_web_view(request), path),
                       "application/json; charset=utf-8");
    } else if (const Asset* asset = find_asset(context->assets_, path)) {
        finish_request(request, brotli_decompress(asset->compressed), asset->content_type);
    } else {
        finish_request(request, std::nullopt, {});
    }
}

void PageContext::allow_automation(std::function<WebKitWebView*()> session_view) {
    if (automated()) return;
    session_view_ = std::move(session_view);
    shell::allow_automation(context_, &session_view_);
}

WebviewHost::WebviewHost(PageContext& context, std::string window_label, App& app,
                         CommandHandler handler, NavigationRule rule)
    : label_(std::move(window_label)),
      app_(app),
      handler_(std::move(handler)),
      rule_(std::move(rule)),
      replies_(context.replies()),
      content_(webkit_user_content_manager_new()) {
    const std::string bridge(page_bridge_script());
    const char* own_pages[] = {"tidyloom://localhost/*", nullptr};
    WebKitUserScript* script = webkit_user_script_new(
        bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, own_pages, nullptr);
    webkit_user_content_manager_add_script(content_, script);
    webkit_user_script_unref(script);
    g_signal_connect(content_, "script-message-with-reply-received::tidyloom",
                     G_CALLBACK(on_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content_, "tidyloom",
                                                                          nullptr);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);

    view_ = WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), "user-content-manager", content_,
        "settings", settings, "is-controlled-by-automation", context.automated() ? TRUE : FALSE, nullptr)));
    g_object_unref(settings);
    load_ = replies_->begin_load(view_);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view_, "notify::zoom-level", G_CALLBACK(on_zoom_changed), this);
}

WebviewHost::~WebviewHost() {
    replies_->close(view_);
    g_signal_handlers_disconnect_by_data(content_, this);
    g_signal_handlers_disconnect_by_data(view_, this);
    webkit_user_content_manager_unregister_script_message_handler(content_, "tidyloom");
    g_object_unref(view_);
    g_object_unref(content_);
}

void WebviewHost::load(std::string_view path) {
    webkit_web_view_load_uri(view_, page_uri(path).c_str());
}

void WebviewHost::make_transparent() {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
}

void WebviewHost::draw_without_compositor() {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view_),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

void WebviewHost::deliver_event(std::string_view event, const std::string& payload_json,
                                std::function<void()> done) {
    const char* uri = webkit_web_view_get_uri(view_);
    const std::vector<EventListener> listeners =
        uri != nullptr && is_own_page_uri(uri) ? listeners_.of(event) : std::vector<EventListener>{};
    if (listeners.empty()) {
        if (done) done();
        return;
    }
    // Counts the listeners down; the last one to settle calls `done`.
    struct Waiting {
        std::size_t left;
        std::function<void()> done;
    };
    auto* waiting = done ? new Waiting{listeners.size(), std::move(done)} : nullptr;
    const std::string name(event);
    for (const EventListener& listener : listeners) {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&builder, "{sv}", "handler",
                              g_variant_new_double(static_cast<double>(listener.handler)));
        g_variant_builder_add(&builder, "{sv}", "event", g_variant_new_string(name.c_str()));
        g_variant_builder_add(&builder, "{sv}", "id",
                              g_variant_new_double(static_cast<double>(listener.id)));
        g_variant_builder_add(&builder, "{sv}", "payload",
                              g_variant_new_string(payload_json.c_str()));
        webkit_web_view_call_async_javascript_function(
            view_, "return window.__TIDYLOOM__.deliverEvent(handler, event, id, payload);", -1,
            g_variant_builder_end(&builder), nullptr, nullptr, nullptr,
            waiting == nullptr ? nullptr
                               : +[](GObject* view, GAsyncResult* result, gpointer data) {
                                     // A listener that failed has settled too.
                                     JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                                         WEBKIT_WEB_VIEW(view), result, nullptr);
                                     if (value != nullptr) g_object_unref(value);
                                     auto* w = static_cast<Waiting*>(data);
                                     if (--w->left == 0) {
                                         w->done();
                                         delete w;
                                     }
                                 },
            waiting);
    }
}

gboolean WebviewHost::on_message(WebKitUserContentManager*, JSCValue* value,
                                 WebKitScriptMessageReply* reply, gpointer self) {
    auto* host = static_cast<WebviewHost*>(self);
    if (!jsc_value_is_string(value)) {
        webkit_script_message_reply_return_error_message(reply, "invalid message");
        return TRUE;
    }
    char* text = jsc_value_to_string(value);
    const std::string message = text != nullptr ? text : "";
    g_free(text);
    host->handle_call(message, reply);
    return TRUE;
}

void WebviewHost::handle_call(const std::string& message, WebKitScriptMessageReply* reply) {
    // The page asking is the one in the view now: only the program's own pages are heard.
    const char* uri = webkit_web_view_get_uri(view_);
    Result<AdmittedCall> admitted = admit_page_message(message, label_, uri != nullptr ? uri : "");
    if (!admitted) {
        webkit_script_message_reply_return_error_message(reply, admitted.error_text().c_str());
        return;
    }
    auto pending = std::make_shared<PendingReply>(reply, replies_, load_);
    serve_page_call(admitted.value(), handler_, app_, &listeners_,
                    [pending](Result<std::string> result) { pending->answer(std::move(result)); });
}

gboolean WebviewHost::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type, gpointer self) {
    auto* host = static_cast<WebviewHost*>(self);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        // Nothing is ever downloaded.
        if (webkit_response_policy_decision_is_mime_type_supported(
                WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
            webkit_policy_decision_use(decision);
        } else {
            webkit_policy_decision_ignore(decision);
        }
        return TRUE;
    }
    const NavigationRequest request = navigation_request(decision, type);
    switch (host->rule_(request)) {
        case NavigationDecision::allow:
            webkit_policy_decision_use(decision);
            break;
        case NavigationDecision::open_externally:
            webkit_policy_decision_ignore(decision);
            (void)open_url(host->app_, request.uri);
            break;
        case NavigationDecision::refuse:
            webkit_policy_decision_ignore(decision);
            break;
    }
    return TRUE;
}

void WebviewHost::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    // A new page starts with no subscriptions of its own, and nothing kept for it: what
    // was kept for the page before goes, and so does what comes for it later.
    if (event == WEBKIT_LOAD_COMMITTED) {
        auto* host = static_cast<WebviewHost*>(self);
        host->listeners_.clear();
        host->load_ = host->replies_->begin_load(host->view_);
    }
}

void WebviewHost::on_zoom_changed(GObject*, GParamSpec*, gpointer self) {
    // Page size is the program's setting, applied by the page itself.
    auto* host = static_cast<WebviewHost*>(self);
    if (webkit_web_view_get_zoom_level(host->view_) != 1.0) {
        webkit_web_view_set_zoom_level(host->view_, 1.0);
    }
}

}  // namespace tidyloom::shell
