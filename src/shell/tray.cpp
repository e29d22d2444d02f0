/*
 * Shows an indicator and turns a chosen menu item into a call of on_item_ with that item's id.
 * build makes the indicator inside context_, gives it a menu through relabel, and only then sets
 * it active. relabel also serves later changes of language, by swapping in a whole new menu. The
 * tray holds its own reference to the indicator and to the current menu.
 */
#include "shell/tray.hpp"

#include <libayatana-appindicator/app-indicator.h>

#include "shell/tray_menu.hpp"

namespace tidyloom::shell {

Result<std::unique_ptr<Tray>> Tray::build(const std::string& icon_folder,
                                          const std::string& icon_name, OnItem on_item) {
    std::unique_ptr<Tray> tray(new Tray(std::move(on_item)));
    const std::string id(kTrayId);
    tray->indicator_ = tray->context_.make_in([&] {
        return icon_folder.empty()
                   ? app_indicator_new(id.c_str(), icon_name.c_str(),
                                       APP_INDICATOR_CATEGORY_APPLICATION_STATUS)
                   : app_indicator_new_with_path(id.c_str(), icon_name.c_str(),
                                                 APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                 icon_folder.c_str());
    });
    // Returning here destroys the half-made tray, which is why the destructor checks both pointers
    // for null.
    if (tray->indicator_ == nullptr) return make_error("cannot make the tray icon");
    tray->relabel();
    app_indicator_set_status(tray->indicator_, APP_INDICATOR_STATUS_ACTIVE);
    return tray;
}

Tray::~Tray() {
    if (indicator_ != nullptr) {
        app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
        g_object_unref(indicator_);
    }
    if (menu_ != nullptr) g_object_unref(menu_);
}

GtkWidget* Tray::make_menu() {
    GtkWidget* menu = gtk_menu_new();
    for (const TrayEntry& entry : tray_menu_entries()) {
        GtkWidget* item = entry.id.empty() ? gtk_separator_menu_item_new()
                                           : gtk_menu_item_new_with_label(entry.label.c_str());
        if (!entry.id.empty()) {
            // The item owns a copy of its id, freed with it, so the handler does not depend on the
            // entry outliving the loop.
            g_object_set_data_full(G_OBJECT(item), "tidyloom-item", g_strdup(entry.id.c_str()),
                                   g_free);
            g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* chosen, gpointer self) {
                                 const char* id = static_cast<const char*>(
                                     g_object_get_data(G_OBJECT(chosen), "tidyloom-item"));
                                 auto* tray = static_cast<Tray*>(self);
                                 if (tray->on_item_ && id != nullptr) tray->on_item_(id);
                             }),
                             this);
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    gtk_widget_show_all(menu);
    return menu;
}

void Tray::relabel() {
    // A new widget's reference is floating; sinking it makes it ours, to be given back by the next
    // relabel or the destructor.
    GtkWidget* menu = GTK_WIDGET(g_object_ref_sink(make_menu()));
    // The new menu goes in before the old one is destroyed, so the indicator is not left with a
    // dead menu.
    app_indicator_set_menu(indicator_, GTK_MENU(menu));
    if (menu_ != nullptr) {
        gtk_widget_destroy(menu_);
        g_object_unref(menu_);
    }
    menu_ = menu;
    app_indicator_set_title(indicator_, tray_tooltip().c_str());
}

}  // namespace tidyloom::shell
