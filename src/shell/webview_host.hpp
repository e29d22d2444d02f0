// A webview showing one of the program's pages: serves the tidyloom:// scheme from an
// asset table, carries the page's calls to the program and back, delivers events to the
// page, and keeps the page from going anywhere else.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "commands/dispatcher.hpp"
#include "platform/app.hpp"
#include "shell/assets.hpp"
#include "commands/event_listeners.hpp"
#include "shell/navigation.hpp"
#include "shell/page_router.hpp"
#include "shell/reply_shelf.hpp"

namespace tidyloom::shell {

// The program's own commands: false, without replying, for a name it does not serve.
using CommandHandler = OwnCommands;
using NavigationRule = std::function<NavigationDecision(const NavigationRequest&)>;

// A web context whose tidyloom:// scheme serves one asset table, and the replies of its
// views' commands, kept on its shelf. The table must outlive it. Main thread only.
class PageContext {
public:
    // `replies_kept_for` is the shelf's kKeptFor; tests of its wake give a shorter time.
    explicit PageContext(const AssetTable& assets,
                         ReplyShelf::Clock::duration replies_kept_for = ReplyShelf::kKeptFor);
    ~PageContext();
    PageContext(const PageContext&) = delete;
    PageContext& operator=(const PageContext&) = delete;

    WebKitWebContext* get() const { return context_; }
    const std::shared_ptr<ReplyShelf>& replies() const { return replies_; }

    // Lets WebDriver drive the views made from now on (see automation.hpp); its sessions
    // get `session_view()`.
    void allow_automation(std::function<WebKitWebView*()> session_view);
    bool automated() const { return static_cast<bool>(session_view_); }

private:
    static void serve(WebKitURISchemeRequest* request, gpointer self);
    // Calls the shelf's expire() once `after` has passed.
    void wake_replies_after(ReplyShelf::Clock::duration after);

    const AssetTable& assets_;
    std::shared_ptr<ReplyShelf> replies_;
    guint replies_wake_ = 0;
    WebKitWebContext* context_;
    std::function<WebKitWebView*()> session_view_;
};

// The address of a page of the asset table: "/index.html" -> tidyloom://localhost/index.html.
std::string page_uri(std::string_view path);

class WebviewHost {
public:
    // `window_label` names the calls' window ("main", "pill"). `app` serves the platform
    // commands and opens links; `handler` the program's own commands. Main thread only.
    WebviewHost(PageContext& context, std::string window_label, App& app,
                CommandHandler handler, NavigationRule rule = decide_navigation);
    ~WebviewHost();
    WebviewHost(const WebviewHost&) = delete;
    WebviewHost& operator=(const WebviewHost&) = delete;

    GtkWidget* widget() const { return GTK_WIDGET(view_); }
    WebKitWebView* view() const { return view_; }
    const std::string& label() const { return label_; }
    EventListeners& listeners() { return listeners_; }

    // Loads a page of the asset table by its path.
    void load(std::string_view path);
    // Calls every listener of `event` in the page with {event, id, payload}; then `done`,
    // once every listener has returned and what it returned has settled (at once when the
    // page has none).
    void deliver_event(std::string_view event, const std::string& payload_json,
                       std::function<void()> done = {});
    // Clears the webview's own background, for see-through windows.
    void make_transparent();
    // Draws the page on the CPU straight into the window, without the GL compositor.
    void draw_without_compositor();

private:
    static gboolean on_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*,
                               gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*,
                                     WebKitPolicyDecisionType, gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
    static void on_zoom_changed(GObject*, GParamSpec*, gpointer self);

    void handle_call(const std::string& message, WebKitScriptMessageReply* reply);

    std::string label_;
    App& app_;
    CommandHandler handler_;
    NavigationRule rule_;
    std::shared_ptr<ReplyShelf> replies_;
    // The load of the page in the view now, whose calls are answered.
    ReplyShelf::Load load_ = 0;
    WebKitUserContentManager* content_ = nullptr;
    WebKitWebView* view_ = nullptr;
    EventListeners listeners_;
};

}  // namespace tidyloom::shell
