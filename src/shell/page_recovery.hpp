// Brings a window's page back after its web process ended (killed, out of memory, a fault
// of the engine): nothing redraws the view by itself, and the page answers nothing. The
// page is loaded again while the reload budget allows; after that the window shows a plain
// message with a Reload button in place of the page. Main thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "shell/reload_budget.hpp"
#include "shell/webview_host.hpp"

namespace tidyloom::shell {

class PageRecovery {
public:
    // `window` holds the host's view; `page` is the path the view shows. Both outlive this.
    PageRecovery(GtkWidget* window, WebviewHost& host, std::string page);
    ~PageRecovery();
    PageRecovery(const PageRecovery&) = delete;
    PageRecovery& operator=(const PageRecovery&) = delete;

    // False from the end of the web process until the page has loaded again.
    bool page_live() const { return live_; }
    // True while the message stands in for the page.
    bool showing_message() const { return message_ != nullptr; }

private:
    static void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
    void reload();
    void show_message();

    GtkWidget* window_;
    WebviewHost& host_;
    std::string page_;
    ReloadBudget budget_;
    GtkWidget* message_ = nullptr;
    guint pending_ = 0;  // the idle source of a reload on its way
    bool live_ = true;
};

}  // namespace tidyloom::shell
