// The desktop's list of recent files (recently-used.xbel) belongs to the user and every
// program: what the user picks or saves in the program's dialogs joins it as any program's
// picks do, and another program's entry in it stays as it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "commands/dispatcher.hpp"
#include "gui_support.hpp"
#include "shell/assets.hpp"
#include "shell/gtk_app.hpp"
#include "support/temp_home.hpp"
#include "support/test_core.hpp"

namespace tidyloom::shell {
namespace {

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string uri_of(const std::string& path) {
    char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string out = uri != nullptr ? uri : "";
    g_free(uri);
    return out;
}

// A bookmark of another program as GTK writes it, dated an hour ago: the desktop's age
// limit on the list (30 days unless the user sets another) keeps it.
std::string other_programs_bookmark() {
    GDateTime* now = g_date_time_new_now_utc();
    GDateTime* hour_ago = g_date_time_add_hours(now, -1);
    GDateTime* when = g_date_time_new_utc(
        g_date_time_get_year(hour_ago), g_date_time_get_month(hour_ago),
        g_date_time_get_day_of_month(hour_ago), g_date_time_get_hour(hour_ago),
        g_date_time_get_minute(hour_ago), 12.345678);
    char* stamp = g_date_time_format(when, "%Y-%m-%dT%H:%M:%S.%fZ");
    const std::string at = stamp;
    g_free(stamp);
    g_date_time_unref(when);
    g_date_time_unref(hour_ago);
    g_date_time_unref(now);
    return "  <bookmark href=\"file:///srv/shared/notes/plan.txt\" added=\"" + at +
           "\" modified=\"" + at + "\" visited=\"" + at +
           "\">\n"
           "    <info>\n"
           "      <metadata owner=\"http://freedesktop.org\">\n"
           "        <mime:mime-type type=\"text/plain\"/>\n"
           "        <bookmark:applications>\n"
           "          <bookmark:application name=\"Notes Editor\" exec=\"&apos;notes-editor "
           "%u&apos;\" modified=\"" +
           at +
           "\" count=\"2\"/>\n"
           "        </bookmark:applications>\n"
           "      </metadata>\n"
           "    </info>\n"
           "  </bookmark>";
}

std::string recent_list(const std::string& bookmarks) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<xbel version=\"1.0\"\n"
           "      xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\"\n"
           "      xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\"\n"
           ">\n" +
           bookmarks + "\n</xbel>";
}

// What GTK has written to the list since a pick: each time it says the list changed (after
// it has written it, or read it again), whether the pick is in it and the other program's
// bookmark still is.
struct ListWatch {
    std::string path;
    std::string other;
    std::string pick_uri;
    bool pick_written = false;
    bool other_gone = false;

    static void on_changed(GtkRecentManager* recent, gpointer data) {
        auto* watch = static_cast<ListWatch*>(data);
        watch->pick_written = watch->pick_written ||
                              (!watch->pick_uri.empty() &&
                               gtk_recent_manager_has_item(recent, watch->pick_uri.c_str()));
        watch->other_gone = file_text(watch->path).find(watch->other) == std::string::npos;
    }
};

// Runs the program's window in `home`, with the list holding another program's bookmark;
// picks a folder, then saves a recipes export. 0 when the bookmark is there byte for byte
// after each, beside the pick; otherwise says what went wrong on stderr.
int pick_and_save(const testing::TempHome& home) {
    const std::string list = home.path("xdg-data/recently-used.xbel");
    ListWatch watch{.path = list, .other = other_programs_bookmark(), .pick_uri = ""};
    testing::write_text_file(list, recent_list(watch.other));

    // The list GTK keeps is the first one looked at in this process: this home's.
    GtkRecentManager* recent = gtk_recent_manager_get_default();
    char* kept_at = nullptr;
    g_object_get(recent, "filename", &kept_at, nullptr);
    const std::string where = kept_at != nullptr ? kept_at : "";
    g_free(kept_at);
    if (where != list) {
        fprintf(stderr, "the recent files are kept in %s, not %s\n", where.c_str(), list.c_str());
        return 2;
    }
    g_signal_connect_after(recent, "changed", G_CALLBACK(&ListWatch::on_changed), &watch);

    CorePtr core = testing::make_test_core(home.data());
    std::unique_ptr<GtkApp> app;
    app = std::make_unique<GtkApp>(web_assets(), [&](const CommandCall& call, ReplyFn reply) {
        return invoke_handler(core, *app, call, std::move(reply));
    });
    core->shell.app_handle.store(app.get());
    app->create_main_window();
    const auto script = [&](const std::string& body) {
        return testing::run_page_script(app->host("main")->view(), body);
    };
    // Calls a command from the page; its reply, as JSON, once it comes.
    const auto call = [&](const std::string& command, const std::string& args) {
        script("window.reply = undefined; window.__TIDYLOOM__.invoke('" + command + "', " + args +
               ").then(v => window.reply = JSON.stringify(v), e => window.reply = 'failed: ' + e);"
               "return true;");
    };
    const auto reply = [&] {
        std::string text;
        testing::pump_until([&] {
            text = script("return window.reply === undefined ? null : window.reply;");
            return text != "null";
        });
        return text;
    };

    int failed = 0;
    const auto check = [&](bool ok, const std::string& what) {
        if (!ok) fprintf(stderr, "%s\n", what.c_str());
        failed += ok ? 0 : 1;
    };
    check(testing::pump_until([&] {
              return script("return location.protocol === 'tidyloom:' && "
                            "document.readyState === 'complete' && !!window.__TIDYLOOM__") == "true";
          }),
          "the main page did not load");
    call("add_rule", "{}");
    check(reply() != "null", "no recipe to export");

    const std::string folder = home.path("picked");
    std::filesystem::create_directories(folder);
    // A folder is picked by opening it with nothing selected.
    const struct {
        std::string command, args, title, name, picked;
    } steps[] = {
        {"plugin:dialog|open",
         "{options: {directory: true, title: 'Pick a folder', defaultPath: '" + folder + "'}}",
         "Pick a folder", "", folder},
        {"export_recipes", "{title: 'Export recipes'}", "Export recipes", "recipes.json",
         folder + "/recipes.json"},
    };
    for (const auto& step : steps) {
        watch.pick_uri = uri_of(step.picked);
        watch.pick_written = false;
        call(step.command, step.args);
        GtkFileChooser* chooser = testing::chooser_titled(step.title);
        if (chooser == nullptr) {
            check(false, step.title + ": no dialog");
            break;
        }
        const auto in_folder = [&](const std::string& wanted) {
            char* shown = gtk_file_chooser_get_current_folder(chooser);
            const bool there = shown != nullptr && (wanted.empty() || wanted == shown);
            g_free(shown);
            return there;
        };
        // The chooser takes its own folder as it loads; the pick comes after.
        check(testing::pump_until([&] { return in_folder(""); }), step.title + ": no folder");
        gtk_file_chooser_set_current_folder(chooser, folder.c_str());
        if (!step.name.empty()) gtk_file_chooser_set_current_name(chooser, step.name.c_str());
        check(testing::pump_until([&] { return in_folder(folder); }),
              step.title + ": not in " + folder);
        gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
        const std::string replied = reply();
        check(replied.find(step.picked) != std::string::npos, step.title + ": replied " + replied);
        // Done once GTK has written the list with the pick in it, or without the bookmark.
        check(testing::pump_until([&] { return watch.pick_written || watch.other_gone; }),
              step.title + ": GTK did not write the list");
        const std::string text = file_text(list);
        check(text.find(watch.other) != std::string::npos,
              step.title + ": the other program's bookmark is not kept; the list:\n" + text);
        check(text.find("href=\"" + watch.pick_uri + "\"") != std::string::npos,
              step.title + ": the pick is not in the list");
    }

    core->shell.app_handle.store(nullptr);
    g_signal_handlers_disconnect_by_data(recent, &watch);
    app.reset();
    return failed == 0 ? 0 : 1;
}

TEST(RecentFilesDeathTest, AnotherProgramsBookmarkOutlivesAFolderPickAndAnExport) {
    if (!testing::gui_available()) GTEST_SKIP() << "needs a display";
    // A fresh process: GTK keeps one list for the process, where the first look put it.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            int result = 0;
            {
                const testing::TempHome home;
                result = pick_and_save(home);
            }
            std::_Exit(result);
        },
        ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
}  // namespace tidyloom::shell
