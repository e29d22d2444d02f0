/*
 * Tells the user why the program will not start, then ends it. refuse_start writes the sentence to
 * standard error first, so it is there even when no display opens. With a display, name_program
 * runs before make_refusal_window, so the default icon is set by the time the dialog is shown.
 */
#include "shell/start_refusal.hpp"

#include <gtk/gtk.h>

#include <iostream>

#include "i18n/catalogue.hpp"
#include "platform/process.hpp"
#include "shell/app_icon.hpp"
#include "shell/display_backend.hpp"
#include "shell/manifest.hpp"

namespace tidyloom::shell {

void name_program() {
    g_set_prgname("tidyloom");
    g_set_application_name(std::string(kProductName).c_str());
    if (GdkPixbuf* icon = draw_app_icon(64)) {
        // GTK takes its own reference to the icon, so ours is dropped.
        gtk_window_set_default_icon(icon);
        g_object_unref(icon);
    }
}

GtkWidget* make_refusal_window(const std::string& sentence, const std::string& language) {
    // Arabic is the catalogue's one language written from right to left.
    gtk_widget_set_default_direction(language == "ar" ? GTK_TEXT_DIR_RTL : GTK_TEXT_DIR_LTR);
    // The "%s" keeps a percent sign in the sentence from being read as a format.
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                               GTK_BUTTONS_NONE, "%s", sentence.c_str());
    // The button in the sentence's language, not in the one the toolkit would pick.
    gtk_dialog_add_button(GTK_DIALOG(dialog), translate(language, "start.close").c_str(),
                          GTK_RESPONSE_CLOSE);
    gtk_window_set_title(GTK_WINDOW(dialog), std::string(kProductName).c_str());
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    return dialog;
}

void refuse_start(const std::string& sentence, const std::string& language) {
    std::cerr << sentence << std::endl;
    if (open_display()) {
        name_program();
        GtkWidget* dialog = make_refusal_window(sentence, language);
        // Runs a main loop of its own until the dialog is answered or closed, so gtk_main need not
        // be running.
        gtk_dialog_run(GTK_DIALOG(dialog));
        gtk_widget_destroy(dialog);
    }
    std::cerr.flush();
    platform::end_process_now(101);
}

}  // namespace tidyloom::shell
