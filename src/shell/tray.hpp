// The tray icon "tidyloom-tray" with its menu, through a StatusNotifier host (ayatana
// appindicator). Without a host it runs quietly. Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/result.hpp"
#include "shell/indicator_context.hpp"

typedef struct _AppIndicator AppIndicator;

namespace tidyloom::shell {

class Tray {
public:
    using OnItem = std::function<void(std::string_view id)>;

    // Makes the icon, showing the icon "<icon_name>" from `icon_folder` (the name of a
    // themed icon when the folder is empty), labelled in the current language.
    static Result<std::unique_ptr<Tray>> build(const std::string& icon_folder,
                                               const std::string& icon_name, OnItem on_item);
    ~Tray();
    Tray(const Tray&) = delete;
    Tray& operator=(const Tray&) = delete;

    // A new menu and tooltip in the current language.
    void relabel();

private:
    explicit Tray(OnItem on_item) : on_item_(std::move(on_item)) {}
    GtkWidget* make_menu();

    OnItem on_item_;
    // Outlives the indicator, whose first bus answers it holds back.
    IndicatorContext context_;
    AppIndicator* indicator_ = nullptr;
    GtkWidget* menu_ = nullptr;
};

}  // namespace tidyloom::shell
