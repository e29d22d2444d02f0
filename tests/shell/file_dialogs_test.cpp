// The program's file dialogs on a desktop with a window manager: the real pages and
// commands in GTK windows. A dialog holds up neither the windows nor another dialog.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "commands/dispatcher.hpp"
#include "gui_support.hpp"
#include "platform/folders.hpp"
#include "program_harness.hpp"
#include "shell/assets.hpp"
#include "shell/gtk_app.hpp"
#include "support/temp_home.hpp"
#include "support/test_core.hpp"

namespace tidyloom::shell {
namespace {

using namespace std::chrono_literals;

class FileDialogs : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (testing::gui_available()) window_manager_ = new testing::WindowManager;
    }
    static void TearDownTestSuite() {
        delete window_manager_;
        window_manager_ = nullptr;
    }

    void SetUp() override {
        if (!testing::gui_available()) GTEST_SKIP() << "needs a display";
        ASSERT_TRUE(x_.connected());
        watchdog_ = std::thread([this] { close_dialogs_when_stuck(); });
        core_ = testing::make_test_core(home_.data());
        app_ = std::make_unique<GtkApp>(web_assets(), [this](const CommandCall& call, ReplyFn reply) {
            return invoke_handler(core_, *app_, call, std::move(reply));
        });
        core_->shell.app_handle.store(app_.get());
        app_->create_main_window();
        ASSERT_TRUE(page_ready("main")) << "the main page did not load";
        ASSERT_EQ(script("main", "window.replies = []; return true;"), "true");
    }
    void TearDown() override {
        finished_ = true;
        if (watchdog_.joinable()) watchdog_.join();
        if (core_) core_->shell.app_handle.store(nullptr);
        app_.reset();
    }

    // A dialog run in a loop of its own would keep this thread from ever getting back to
    // the test: once the test has not looked at anything for kPatience, the dialogs are
    // closed from outside, so that the test fails instead of hanging.
    void close_dialogs_when_stuck() {
        while (!finished_ && std::chrono::steady_clock::now() - last_look_.load() < testing::kPatience) {
            std::this_thread::sleep_for(50ms);
        }
        testing::XDesktop x;
        while (!finished_) {
            for (const char* title : {"Export first", "Import second"}) {
                if (auto dialog = x.find_window(getpid(), title, 0ms)) x.close(*dialog);
            }
        }
    }

    // Runs the main loop until `done`, noting each look for the watchdog.
    bool pump_until(const std::function<bool()>& done) {
        return testing::pump_until([&] {
            last_look_ = std::chrono::steady_clock::now();
            return done();
        });
    }
    std::string script(const std::string& window, const std::string& body) {
        return testing::run_page_script(app_->host(window)->view(), body);
    }
    bool page_ready(const std::string& window) {
        return pump_until([&] {
            return script(window,
                          "return location.protocol === 'tidyloom:' && "
                          "document.readyState === 'complete' && !!window.__TIDYLOOM__") == "true";
        });
    }
    // Calls a command from the main page without waiting; its reply joins window.replies
    // as "<command> <reply>" (a record as "record") once it comes.
    void call(const std::string& command, const std::string& args) {
        ASSERT_EQ(script("main", "const name = '" + command + "';" +
                                     "window.__TIDYLOOM__.invoke(name, " + args + ").then("
                                     "v => window.replies.push(name + ' ' + (v !== null && "
                                     "typeof v === 'object' ? 'record' : JSON.stringify(v))),"
                                     "e => window.replies.push(name + ' failed: ' + e));"
                                     "return true;"),
                  "true");
    }
    std::string replies() { return script("main", "return window.replies.join(' | ');"); }
    bool replies_become(const std::string& wanted) {
        return pump_until([&] { return replies() == "\"" + wanted + "\""; });
    }
    // Our own top-level window with this title, once it is shown.
    std::optional<unsigned long> shown_window(const std::string& title) {
        std::optional<unsigned long> found;
        pump_until([&] {
            found = x_.find_window(getpid(), title, 0ms);
            return found && x_.viewable(*found);
        });
        return found;
    }
    bool becomes_viewable(unsigned long window, bool wanted) {
        return pump_until([&] { return x_.viewable(window) == wanted; });
    }

    static testing::WindowManager* window_manager_;
    std::atomic<bool> finished_{false};
    std::atomic<std::chrono::steady_clock::time_point> last_look_{std::chrono::steady_clock::now()};
    std::thread watchdog_;
    testing::TempHome home_;
    testing::XDesktop x_;
    CorePtr core_;
    std::unique_ptr<GtkApp> app_;
};

testing::WindowManager* FileDialogs::window_manager_ = nullptr;

TEST_F(FileDialogs, KeepTheWindowsAnsweringAndReplyInTheOrderTheyClose) {
    const auto main = shown_window("Tidyloom");
    ASSERT_TRUE(main);

    call("export_logbook", "{title: 'Export first', csv: 'a,b'}");
    const auto first = shown_window("Export first");
    ASSERT_TRUE(first) << "no export dialog";

    // The main page is answered while the dialog is open.
    call("get_config", "{}");
    EXPECT_TRUE(replies_become("get_config record")) << replies();

    // A click on the notice window brings the hidden main window back.
    app_->hide_window("main");
    ASSERT_TRUE(becomes_viewable(*main, false));
    ASSERT_TRUE(app_->open_pill());
    app_->emit("pill", "null");
    ASSERT_TRUE(page_ready("pill")) << "the notice page did not load";
    const auto pill = shown_window("Tidyloom notice");
    ASSERT_TRUE(pill);
    // The window manager keeps the app's dialogs above its other windows: the user moves
    // the dialog aside to reach the notice.
    x_.move_resize(*first, 0, 0, 600, 450);
    ASSERT_TRUE(pump_until([&] { return !x_.overlap(*first, *pill); }))
        << "the dialog still covers the notice";
    x_.click(*pill);
    EXPECT_TRUE(becomes_viewable(*main, true)) << "the click on the notice was not taken";

    // A second dialog opens beside the first; each replies when it is closed.
    call("import_recipes", "{title: 'Import second'}");
    const auto second = shown_window("Import second");
    ASSERT_TRUE(second) << "no import dialog";
    x_.close(*first);
    EXPECT_TRUE(replies_become("get_config record | export_logbook null")) << replies();
    EXPECT_TRUE(x_.viewable(*second));
    x_.close(*second);
    EXPECT_TRUE(replies_become("get_config record | export_logbook null | import_recipes null"))
        << replies();
    EXPECT_TRUE(becomes_viewable(*second, false));
}

std::string current_folder(GtkFileChooser* chooser) {
    char* folder = gtk_file_chooser_get_current_folder(chooser);
    std::string out = folder != nullptr ? folder : "";
    g_free(folder);
    return out;
}

// How many of the program's file chooser windows are shown.
int shown_choosers() {
    int shown = 0;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l != nullptr; l = l->next) {
        shown += GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data));
    }
    g_list_free(all);
    return shown;
}

// Saves as `name` in `folder` from a save dialog that has taken its own folder first.
void save_as(GtkFileChooser* chooser, const std::string& folder, const std::string& name) {
    gtk_file_chooser_set_current_folder(chooser, folder.c_str());
    gtk_file_chooser_set_current_name(chooser, name.c_str());
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
}

TEST_F(FileDialogs, ExportsStartInDocumentsThenWhereTheLastOneWent) {
    std::filesystem::create_directories(home_.home() + "/Documents");
    const std::string elsewhere = home_.path("exports");
    std::filesystem::create_directories(elsewhere);

    call("export_logbook", "{title: 'Export one', csv: 'a,b'}");
    GtkFileChooser* first = testing::chooser_titled("Export one");
    ASSERT_NE(first, nullptr);
    // The chooser takes its folder as it loads.
    pump_until([&] { return !current_folder(first).empty(); });
    EXPECT_EQ(current_folder(first), home_.home() + "/Documents");
    save_as(first, elsewhere, "log.csv");
    ASSERT_TRUE(replies_become("export_logbook \\\"" + elsewhere + "/log.csv\\\"")) << replies();

    call("export_logbook", "{title: 'Export two', csv: 'a,b'}");
    GtkFileChooser* second = testing::chooser_titled("Export two");
    ASSERT_NE(second, nullptr);
    pump_until([&] { return !current_folder(second).empty(); });
    EXPECT_EQ(current_folder(second), elsewhere);
    gtk_dialog_response(GTK_DIALOG(second), GTK_RESPONSE_CANCEL);
    EXPECT_TRUE(replies_become("export_logbook \\\"" + elsewhere + "/log.csv\\\" | export_logbook null"))
        << replies();
}

// One dialog of each kind at a time: asked for again while it is open, from the same page
// control or another, the open one comes to the front, no second one opens, and the second
// call gets none at once. A folder dialog picks folders and can make one.
TEST_F(FileDialogs, OneDialogOfAKindAtATime) {
    call("add_rule", "{}");  // a recipe worth exporting
    ASSERT_TRUE(replies_become("add_rule record")) << replies();
    const std::string folder_pick = "plugin:dialog|open";
    const struct {
        std::string first, first_args, second, second_args, title;
    } cases[] = {
        {"export_logbook", "{title: 'Export log', csv: 'a'}", "export_logbook",
         "{title: 'Export log', csv: 'b'}", "Export log"},
        {"export_recipes", "{title: 'Export recipes'}", "export_recipes",
         "{title: 'Export recipes'}", "Export recipes"},
        {"import_recipes", "{title: 'Import recipes'}", "import_recipes",
         "{title: 'Import recipes'}", "Import recipes"},
        {folder_pick, "{options: {directory: true, multiple: false, title: 'Pick a folder'}}",
         folder_pick, "{options: {directory: true, multiple: false, title: 'Pick a folder'}}",
         "Pick a folder"},
        {folder_pick, "{options: {directory: true, title: 'Pick a folder'}}", "choose_folder",
         "{title: 'Grant a folder', start: null}", "Pick a folder"},
    };
    x_.watch_requests();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        ASSERT_EQ(script("main", "window.replies = []; return true;"), "true");
        call(c.first, c.first_args);
        GtkFileChooser* dialog = testing::chooser_titled(c.title);
        ASSERT_NE(dialog, nullptr);
        if (c.first == folder_pick) {
            EXPECT_TRUE(gtk_file_chooser_get_create_folders(dialog));
            EXPECT_EQ(gtk_file_chooser_get_action(dialog), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
        }
        call(c.second, c.second_args);
        EXPECT_TRUE(replies_become(c.second + " null")) << replies();
        EXPECT_TRUE(x_.wait_activation_request(testing::x_window_of(GTK_WIDGET(dialog))))
            << "the open dialog was not raised";
        EXPECT_EQ(shown_choosers(), 1);
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
        EXPECT_TRUE(replies_become(c.second + " null | " + c.first + " null")) << replies();
    }
}

}  // namespace
}  // namespace tidyloom::shell
