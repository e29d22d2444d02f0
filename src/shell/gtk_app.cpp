#include "shell/gtk_app.hpp"

#include <chrono>
#include <cstdio>
#include <future>

#include "platform/folders.hpp"
#include "platform/process.hpp"
#include "shell/close_behaviour.hpp"
#include "shell/display_backend.hpp"
#include "shell/package_install.hpp"
#include "shell/manifest.hpp"
#include "shell/notice_layer.hpp"
#include "shell/page_access.hpp"
#include "shell/page_recovery.hpp"
#include "shell/pill_placement.hpp"
#include "shell/present_time.hpp"
#include "shell/tray.hpp"
#include "shell/tray_host.hpp"

namespace tidyloom::shell {

namespace {

// Queued on the main loop, also when called from the main thread itself.
void run_posted(std::function<void()> work) {
    auto* held = new std::function<void()>(std::move(work));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
            (*static_cast<std::function<void()>*>(p))();
            return G_SOURCE_REMOVE;
        },
        held, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

Error gerror_to_error(GError* error) {
    Error out = make_error(error != nullptr ? error->message : "unknown error");
    if (error != nullptr) g_error_free(error);
    return out;
}

void add_filter(GtkFileChooser* chooser, const FileFilter& filter) {
    if (filter.extensions.empty()) return;
    GtkFileFilter* f = gtk_file_filter_new();
    gtk_file_filter_set_name(f, filter.name.c_str());
    for (const auto& ext : filter.extensions) {
        gtk_file_filter_add_pattern(f, ("*." + ext).c_str());
    }
    gtk_file_chooser_add_filter(chooser, f);
}

}  // namespace

GtkApp::Window::Window() = default;
GtkApp::Window::Window(Window&&) noexcept = default;
GtkApp::Window& GtkApp::Window::operator=(Window&&) noexcept = default;
GtkApp::Window::~Window() = default;

GtkApp::GtkApp(const AssetTable& assets, CommandHandler handler)
    : main_thread_(std::this_thread::get_id()), context_(assets), handler_(std::move(handler)) {
    // The file dialogs add what the user picks to the desktop's recent files as any program
    // does. `gtk-recent-files-enabled` stays as the desktop sets it: turned off here, GTK
    // would write the whole list out empty at each pick, every other program's entries too.
}

GtkApp::~GtkApp() {
    for (auto& [label, window] : windows_) {
        g_signal_handlers_disconnect_by_data(window.window, this);
        gtk_widget_destroy(window.window);
    }
}

void GtkApp::set_tray(std::unique_ptr<Tray> tray) { tray_ = std::move(tray); }

void GtkApp::watch_tray_host() {
    tray_host_watch_ = std::make_unique<TrayHostWatch>([this](bool present) {
        tray_host_ = present;
        on_tray_host_change(*this, present);
    });
    tray_host_ = tray_host_watch_->present();
}

void GtkApp::allow_automation() {
    context_.allow_automation([this]() -> WebKitWebView* {
        WebviewHost* main = host(kMainWindow.label);
        return main != nullptr ? main->view() : nullptr;
    });
}

GtkApp::Window GtkApp::make_window(const std::string& label, GtkWindowType type) {
    Window made;
    made.window = gtk_window_new(type);
    made.host = std::make_unique<WebviewHost>(context_, label, *this, handler_);
    gtk_container_add(GTK_CONTAINER(made.window), made.host->widget());
    g_object_set_data_full(G_OBJECT(made.window), "tidyloom-label", g_strdup(label.c_str()),
                           g_free);
    g_signal_connect(made.window, "destroy", G_CALLBACK(+[](GtkWidget* w, gpointer self) {
                         const char* l = static_cast<const char*>(
                             g_object_get_data(G_OBJECT(w), "tidyloom-label"));
                         auto* app = static_cast<GtkApp*>(self);
                         if (auto it = app->windows_.find(l); it != app->windows_.end()) {
                             it->second.window = nullptr;
                             app->windows_.erase(it);
                         }
                     }),
                     this);
    return made;
}

void GtkApp::create_main_window() {
    Window made = make_window(std::string(kMainWindow.label));
    GtkWindow* window = GTK_WINDOW(made.window);
    gtk_window_set_title(window, std::string(kMainWindow.title).c_str());
    gtk_window_set_default_size(window, kMainWindow.width, kMainWindow.height);
    GdkGeometry hints{};
    hints.min_width = kMainWindow.min_width;
    hints.min_height = kMainWindow.min_height;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    g_signal_connect(made.window, "delete-event", G_CALLBACK(on_delete), this);
    made.host->load(kMainWindow.page);
    made.recovery = std::make_unique<PageRecovery>(made.window, *made.host,
                                                   std::string(kMainWindow.page));
    gtk_widget_show_all(made.window);
    windows_.emplace(std::string(kMainWindow.label), std::move(made));
}

gboolean GtkApp::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    auto* app = static_cast<GtkApp*>(self);
    return app->close_handler_ && app->close_handler_() ? TRUE : FALSE;
}

bool GtkApp::build_pill() {
    // Under XWayland the compositor's window manager may ignore where a window asks to go
    // (Weston's does): a window it does not manage stays where it is put.
    const bool unmanaged = on_xwayland(gdk_display_get_default());
    Window made = make_window("pill", unmanaged ? GTK_WINDOW_POPUP : GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(made.window);
    gtk_window_set_title(window, "Tidyloom notice");
    gtk_window_set_decorated(window, FALSE);
    gtk_window_set_keep_above(window, TRUE);
    gtk_window_set_accept_focus(window, FALSE);
    gtk_window_set_focus_on_map(window, FALSE);
    gtk_window_set_skip_taskbar_hint(window, TRUE);
    gtk_window_set_skip_pager_hint(window, TRUE);
    gtk_window_set_resizable(window, FALSE);
    gtk_window_set_deletable(window, FALSE);
    gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_NOTIFICATION);
    gtk_window_set_default_size(window, kPillWidth, kPillHeight);
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(made.window))) {
        gtk_widget_set_visual(made.window, rgba);
        gtk_widget_set_app_paintable(made.window, TRUE);
    }
    made.host->make_transparent();
    // A small still card: painted on the CPU it reaches the window with each change. Through
    // the GL compositor, a new view's first frames wait for the compositor to start (seconds
    // on a software renderer), and the texts set meanwhile are not drawn.
    made.host->draw_without_compositor();
    gtk_widget_set_can_focus(made.host->widget(), FALSE);
    // The webview would ask for more than the notice's size.
    gtk_widget_set_size_request(made.host->widget(), kPillWidth, kPillHeight);
    made.host->load("/pill.html");
    made.recovery = std::make_unique<PageRecovery>(made.window, *made.host, "/pill.html");
    gtk_widget_show(made.host->widget());
    // On Wayland the compositor places windows; a layer surface is placed by its anchors.
    made.layer = place_notice_as_layer(window, kPillMargin);
    // The window manager may move it, nothing else: no resizing, minimising, maximising,
    // full screen or closing.
    gtk_widget_realize(made.window);
    gdk_window_set_functions(gtk_widget_get_window(made.window), GDK_FUNC_MOVE);
    windows_.emplace("pill", std::move(made));
    return true;
}

bool GtkApp::open_pill() {
    return ask_main([this]() -> std::optional<bool> {
               if (find("pill") == nullptr && !build_pill()) return false;
               GtkWindow* window = gtk_window("pill");
               if (window == nullptr) return false;
               gtk_window_resize(window, kPillWidth, kPillHeight);
               GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
               GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
               // X servers often name no primary monitor: the first one stands in.
               if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) {
                   monitor = gdk_display_get_monitor(display, 0);
               }
               if (monitor != nullptr && !find("pill")->layer) {
                   GdkRectangle area{};
                   gdk_monitor_get_workarea(monitor, &area);
                   const int scale = gdk_monitor_get_scale_factor(monitor);
                   const WorkArea physical{double(area.x) * scale, double(area.y) * scale,
                                           double(area.width) * scale,
                                           double(area.height) * scale};
                   const LogicalPoint at = pill_position(physical, scale);
                   gtk_window_move(window, static_cast<int>(at.x + 0.5),
                                   static_cast<int>(at.y + 0.5));
               }
               // Shown once its page has drawn the notice it is told of next; until then
               // the page may hold the last one's text.
               if (!gtk_widget_get_visible(GTK_WIDGET(window))) pill_waits_for_page_ = true;
               return true;
           })
        .value_or(false);
}

GtkApp::Window* GtkApp::find(std::string_view label) {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : &it->second;
}

GtkWindow* GtkApp::gtk_window(std::string_view label) {
    Window* w = find(label);
    return w != nullptr && w->window != nullptr ? GTK_WINDOW(w->window) : nullptr;
}

WebviewHost* GtkApp::host(std::string_view label) {
    Window* w = find(label);
    return w != nullptr ? w->host.get() : nullptr;
}

bool GtkApp::page_answers(std::string_view label) {
    Window* w = find(label);
    return w == nullptr || w->recovery == nullptr || w->recovery->page_live();
}

void GtkApp::on_main(std::function<void()> work) {
    if (on_main_thread()) {
        work();
    } else {
        run_posted(std::move(work));
    }
}

std::optional<bool> GtkApp::ask_main(std::function<std::optional<bool>()> question) {
    if (on_main_thread()) return question();
    auto answer = std::make_shared<std::promise<std::optional<bool>>>();
    std::future<std::optional<bool>> future = answer->get_future();
    run_posted([answer, question = std::move(question)] { answer->set_value(question()); });
    if (future.wait_for(std::chrono::seconds(2)) != std::future_status::ready) return std::nullopt;
    return future.get();
}

bool GtkApp::window_exists(std::string_view label) {
    const std::string l(label);
    return ask_main([this, l]() -> std::optional<bool> { return find(l) != nullptr; })
        .value_or(false);
}

void GtkApp::show_window(std::string_view label) {
    on_main([this, l = std::string(label)] {
        if (GtkWindow* w = gtk_window(l)) gtk_widget_show(GTK_WIDGET(w));
    });
}

void GtkApp::hide_window(std::string_view label) {
    on_main([this, l = std::string(label)] {
        if (l == "pill") pill_waits_for_page_ = false;
        if (GtkWindow* w = gtk_window(l)) gtk_widget_hide(GTK_WIDGET(w));
    });
}

void GtkApp::minimise_window(std::string_view label) {
    on_main([this, l = std::string(label)] {
        if (GtkWindow* w = gtk_window(l)) {
            gtk_window_iconify(w);
            // A hidden window is mapped minimised.
            gtk_widget_show(GTK_WIDGET(w));
        }
    });
}

void GtkApp::unminimise_window(std::string_view label) {
    on_main([this, l = std::string(label)] {
        if (GtkWindow* w = gtk_window(l)) gtk_window_deiconify(w);
    });
}

void GtkApp::focus_window(std::string_view label) {
    on_main([this, l = std::string(label)] {
        if (GtkWindow* w = gtk_window(l)) gtk_window_present_with_time(w, present_time(GTK_WIDGET(w)));
    });
}

std::optional<bool> GtkApp::is_window_visible(std::string_view label) {
    return ask_main([this, l = std::string(label)]() -> std::optional<bool> {
        GtkWindow* w = gtk_window(l);
        if (w == nullptr) return std::nullopt;
        return gtk_widget_get_visible(GTK_WIDGET(w)) != FALSE;
    });
}

std::optional<bool> GtkApp::is_window_focused(std::string_view label) {
    return ask_main([this, l = std::string(label)]() -> std::optional<bool> {
        GtkWindow* w = gtk_window(l);
        if (w == nullptr) return std::nullopt;
        return gtk_window_is_active(w) != FALSE;
    });
}

void GtkApp::emit(std::string_view event, std::string payload_json) {
    on_main([this, e = std::string(event), payload = std::move(payload_json)] {
        for (auto& [label, window] : windows_) {
            if (label == "pill" && e == "pill") {
                window.host->deliver_event(e, payload, [this] { show_drawn_pill(); });
            } else {
                window.host->deliver_event(e, payload);
            }
        }
    });
}

void GtkApp::show_drawn_pill() {
    if (!pill_waits_for_page_) return;
    pill_waits_for_page_ = false;
    if (GtkWindow* window = gtk_window("pill")) gtk_widget_show(GTK_WIDGET(window));
}

// The answer of an open dialog: who gets it, and what the dialog keeps for later ones.
struct GtkApp::DialogWait {
    DialogDone done;
    GtkApp* app;
    DialogKind kind;
};

void GtkApp::run_dialog(DialogKind kind, std::function<GtkFileChooserNative*()> make,
                        DialogDone done) {
    // In a main-loop turn of its own, whichever thread asks; nothing waits for the answer.
    run_posted([this, kind, make = std::move(make), done = std::move(done)]() mutable {
        if (auto open = open_dialogs_.find(kind.key); open != open_dialogs_.end()) {
            // Asked again while it is open: that dialog comes to the front, and this caller
            // gets none.
            present_dialog(open->second);
            done(std::optional<std::string>());
            return;
        }
        GtkFileChooserNative* dialog = make();
        if (kind.remembers_folder) {
            auto last = last_folders_.find(kind.key);
            const std::string start =
                last != last_folders_.end() ? last->second : platform::known_folders().documents;
            if (g_file_test(start.c_str(), G_FILE_TEST_IS_DIR)) {
                gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), start.c_str());
            }
        }
        open_dialogs_[kind.key] = dialog;
        // No owner and no modal grab: both windows and the other dialogs stay usable, and
        // each dialog answers its own caller when it closes.
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), FALSE);
        g_signal_connect_data(
            dialog, "response", G_CALLBACK(&GtkApp::on_dialog_response),
            new DialogWait{std::move(done), this, kind},
            [](gpointer data, GClosure*) { delete static_cast<DialogWait*>(data); },
            GConnectFlags{});
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    });
}

void GtkApp::on_dialog_response(GtkNativeDialog* closed, gint response, gpointer data) {
    auto* wait = static_cast<DialogWait*>(data);
    std::optional<std::string> chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
        if (char* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(closed))) {
            chosen = file;
            g_free(file);
        }
    }
    GtkApp& app = *wait->app;
    app.open_dialogs_.erase(wait->kind.key);
    if (chosen && wait->kind.remembers_folder) {
        char* folder = g_path_get_dirname(chosen->c_str());
        app.last_folders_[wait->kind.key] = folder;
        g_free(folder);
    }
    // Answered once: a second response of the same dialog finds no one to answer.
    DialogDone done = std::move(wait->done);
    wait->done = nullptr;
    if (done) done(std::move(chosen));
    // Let go of the dialog once its signal is over.
    g_idle_add(
        [](gpointer d) -> gboolean {
            g_object_unref(d);
            return G_SOURCE_REMOVE;
        },
        closed);
}

void GtkApp::present_dialog(GtkFileChooserNative* dialog) {
    // The native dialog does not hand out its window: it is the file chooser window of its
    // title. A dialog of the desktop's own (through a portal) cannot be raised from here.
    const char* title = gtk_native_dialog_get_title(GTK_NATIVE_DIALOG(dialog));
    if (title == nullptr) return;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item != nullptr; item = item->next) {
        GtkWindow* window = GTK_WINDOW(item->data);
        const char* shown = gtk_window_get_title(window);
        if (GTK_IS_FILE_CHOOSER_DIALOG(window) && gtk_widget_get_visible(GTK_WIDGET(window)) &&
            shown != nullptr && std::string_view(title) == shown) {
            gtk_window_present_with_time(window, present_time(GTK_WIDGET(window)));
        }
    }
    g_list_free(windows);
}

// One save dialog of a default name at a time, starting in Documents, or where the user
// last saved a file of that name in this run.
void GtkApp::save_file_dialog(const std::string& title, const std::string& default_name,
                              const FileFilter& filter, DialogDone done) {
    run_dialog({.key = "save " + default_name, .remembers_folder = true},
               [title, default_name, filter] {
                   GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
                       title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
                   GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
                   gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
                   gtk_file_chooser_set_current_name(chooser, default_name.c_str());
                   add_filter(chooser, filter);
                   return dialog;
               },
               std::move(done));
}

// One open dialog at a time.
void GtkApp::open_file_dialog(const std::string& title, const FileFilter& filter,
                              DialogDone done) {
    run_dialog({.key = "open", .remembers_folder = false},
               [title, filter] {
                   GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
                       title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
                   add_filter(GTK_FILE_CHOOSER(dialog), filter);
                   return dialog;
               },
               std::move(done));
}

// One folder dialog at a time, whichever page control asked for it.
void GtkApp::folder_dialog(const std::string& title, const std::optional<std::string>& start,
                           DialogDone done) {
    run_dialog({.key = "folder", .remembers_folder = false},
               [title, start] {
                   GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
                       title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr,
                       nullptr);
                   gtk_file_chooser_set_create_folders(GTK_FILE_CHOOSER(dialog), TRUE);
                   if (start && !start->empty()) {
                       gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog),
                                                           start->c_str());
                   }
                   return dialog;
               },
               std::move(done));
}

Status GtkApp::open_url(const std::string& url) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
        return gerror_to_error(error);
    }
    return Status::success();
}

platform::PackageInstallResult GtkApp::install_package(const std::string& path) {
    return install_with_packagekit(path);
}

Status GtkApp::reveal_file(const std::string& path) {
    GError* error = nullptr;
    char* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
    if (uri == nullptr) return gerror_to_error(error);
    bool shown = false;
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
        const char* uris[] = {uri, nullptr};
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
            "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""),
            nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, nullptr);
        if (reply != nullptr) {
            shown = true;
            g_variant_unref(reply);
        }
        g_object_unref(bus);
    }
    g_free(uri);
    if (shown) return Status::success();

    // No file manager answers the request: open the folder that holds the file.
    char* parent = g_path_get_dirname(path.c_str());
    char* parent_uri = g_filename_to_uri(parent, nullptr, &error);
    g_free(parent);
    if (parent_uri == nullptr) return gerror_to_error(error);
    const gboolean opened = g_app_info_launch_default_for_uri(parent_uri, nullptr, &error);
    g_free(parent_uri);
    if (!opened) return gerror_to_error(error);
    return Status::success();
}

void GtkApp::relabel_tray() {
    on_main([this] {
        if (tray_) tray_->relabel();
    });
}

void GtkApp::exit(int code) {
    // Later, on the main thread, so that the current command can still reply.
    run_posted([this, code] { end_program(code); });
}

void GtkApp::restart(const std::string& executable) {
    // The reply of the command that asked is posted to the main thread right after this;
    // the pause lets it reach the page first.
    run_posted([this, executable] {
        struct Later {
            GtkApp* app;
            std::string executable;
        };
        g_timeout_add_full(
            G_PRIORITY_DEFAULT, static_cast<guint>(kRestartPause.count()),
            [](gpointer data) -> gboolean {
                auto* later = static_cast<Later*>(data);
                later->app->end_program_and_start(later->executable);
            },
            new Later{this, executable}, nullptr);
    });
}

void GtkApp::end_program(int code) {
    leave();
    platform::end_process_now(code);
}

void GtkApp::end_program_and_start(const std::string& executable) {
    leave();
    // In place of this process: the instance lock goes with it, so the new start is the
    // first one and not a second start that hands over to this one.
    const Status replaced = platform::replace_process(executable);
    std::fprintf(stderr, "tidyloom: could not start %s again: %s\n", executable.c_str(),
                 replaced.error_text().c_str());
    std::fflush(stderr);
    platform::end_process_now(0);
}

void GtkApp::leave() {
    // Out of sight at once: the guard may wait for a pass to stop its copy and write its lines.
    for (auto& [label, window] : windows_) {
        if (window.window != nullptr) gtk_widget_hide(window.window);
    }
    if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
    if (exit_guard_) exit_guard_();
    std::fflush(stdout);
    std::fflush(stderr);
}

void GtkApp::post_to_main(std::function<void()> work) { run_posted(std::move(work)); }

void GtkApp::post_to_main_after(std::chrono::milliseconds delay, std::function<void()> work) {
    // A timeout counts from when it is added, from whichever thread adds it.
    auto* held = new std::function<void()>(std::move(work));
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, delay.count() > 0 ? static_cast<guint>(delay.count()) : 0u,
        [](gpointer p) -> gboolean {
            (*static_cast<std::function<void()>*>(p))();
            return G_SOURCE_REMOVE;
        },
        held, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

}  // namespace tidyloom::shell
