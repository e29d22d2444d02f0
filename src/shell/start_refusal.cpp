#include "shell/start_refusal.hpp"

#include <gtk/gtk.h>

#include <iostream>

#include "platform/process.hpp"
#include "shell/app_icon.hpp"
#include "shell/display_backend.hpp"
#include "shell/manifest.hpp"

namespace tidyloom::shell {

namespace {

// Whether the text reads from right to left: its first letter is of a script written so.
bool reads_right_to_left(const std::string& text) {
    for (const char* p = text.c_str(); *p != '\0'; p = g_utf8_next_char(p)) {
        const gunichar c = g_utf8_get_char(p);
        if (!g_unichar_isalpha(c)) continue;
        switch (g_unichar_get_script(c)) {
            case G_UNICODE_SCRIPT_ARABIC:
            case G_UNICODE_SCRIPT_HEBREW:
            case G_UNICODE_SCRIPT_SYRIAC:
            case G_UNICODE_SCRIPT_THAANA:
            case G_UNICODE_SCRIPT_NKO:
                return true;
            default:
                return false;
        }
    }
    return false;
}

}  // namespace

void name_program() {
    g_set_prgname("tidyloom");
    g_set_application_name(std::string(kProductName).c_str());
    if (GdkPixbuf* icon = draw_app_icon(64)) {
        gtk_window_set_default_icon(icon);
        g_object_unref(icon);
    }
}

void refuse_start(const std::string& sentence) {
    std::cerr << sentence << std::endl;
    if (open_display()) {
        name_program();
        if (reads_right_to_left(sentence)) gtk_widget_set_default_direction(GTK_TEXT_DIR_RTL);
        GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                                   GTK_BUTTONS_CLOSE, "%s", sentence.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), std::string(kProductName).c_str());
        gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
        gtk_dialog_run(GTK_DIALOG(dialog));
        gtk_widget_destroy(dialog);
    }
    std::cerr.flush();
    platform::end_process_now(101);
}

}  // namespace tidyloom::shell
