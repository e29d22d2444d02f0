/*
 * Reacts to two signals of the web view: the end of the web process draws on the reload budget and
 * either queues a reload or swaps the view for a message, and a finished load marks the page live
 * again. Reloads, automatic or from the button, go through one idle source, so at most one is
 * queued at a time. The window holds either the host's view or the message box, and message_ tells
 * which.
 */
#include "shell/page_recovery.hpp"

#include <utility>

#include "i18n/catalogue.hpp"

namespace tidyloom::shell {

PageRecovery::PageRecovery(GtkWidget* window, WebviewHost& host, std::string page)
    : window_(window), host_(host), page_(std::move(page)) {
    g_signal_connect(host_.view(), "web-process-terminated", G_CALLBACK(on_terminated), this);
    g_signal_connect(host_.view(), "load-changed", G_CALLBACK(on_load_changed), this);
}

// The idle source and the signal handlers carry a raw `this`, so both must go before the object
// does; the host's view must still exist at this point.
PageRecovery::~PageRecovery() {
    if (pending_ != 0) g_source_remove(pending_);
    g_signal_handlers_disconnect_by_data(host_.view(), this);
}

void PageRecovery::on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                 gpointer self) {
    auto* recovery = static_cast<PageRecovery*>(self);
    recovery->live_ = false;
    if (recovery->budget_.take(ReloadBudget::Clock::now())) {
        recovery->reload();
    } else {
        recovery->show_message();
    }
}

void PageRecovery::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    if (event == WEBKIT_LOAD_FINISHED) static_cast<PageRecovery*>(self)->live_ = true;
}

void PageRecovery::reload() {
    // Not inside the engine's own signal: the view is still being told of the end.
    if (pending_ != 0) return;
    pending_ = g_idle_add(
        [](gpointer self) -> gboolean {
            auto* recovery = static_cast<PageRecovery*>(self);
            recovery->host_.load(recovery->page_);
            // Returning G_SOURCE_REMOVE ends the source. With its id kept, later reloads would be
            // skipped and the destructor would remove a source that is gone.
            recovery->pending_ = 0;
            return G_SOURCE_REMOVE;
        },
        this);
}

void PageRecovery::show_message() {
    if (message_ != nullptr) return;
    const std::string lang = current_language();
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    gtk_widget_set_halign(box, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(box, GTK_ALIGN_CENTER);
    gtk_container_set_border_width(GTK_CONTAINER(box), 24);
    GtkWidget* label = gtk_label_new(translate(lang, "window.page_failed").c_str());
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 50);
    gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
    GtkWidget* button = gtk_button_new_with_label(translate(lang, "window.reload").c_str());
    gtk_widget_set_halign(button, GTK_ALIGN_CENTER);
    g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                         auto* recovery = static_cast<PageRecovery*>(self);
                         // The user asked: the page comes back whatever the budget says.
                         gtk_container_remove(GTK_CONTAINER(recovery->window_), recovery->message_);
                         // Removing the box let go of the window's reference to it, so the pointer
                         // is dropped; a further failure can then show a new message.
                         recovery->message_ = nullptr;
                         gtk_container_add(GTK_CONTAINER(recovery->window_), recovery->host_.widget());
                         gtk_widget_show(recovery->host_.widget());
                         recovery->reload();
                     }),
                     this);
    gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), button, FALSE, FALSE, 0);
    // The host keeps its own reference to the view.
    gtk_container_remove(GTK_CONTAINER(window_), host_.widget());
    gtk_container_add(GTK_CONTAINER(window_), box);
    gtk_widget_show_all(box);
    gtk_widget_grab_focus(button);
    message_ = box;
}

}  // namespace tidyloom::shell
