// The window of a refused start speaks one language, the program's, whatever language the
// toolkit's own texts would take from the environment.
#include "shell/start_refusal.hpp"

#include <gtest/gtest.h>

#include <string>

#include "gui_support.hpp"
#include "i18n/catalogue.hpp"
#include "support/temp_home.hpp"

namespace tidyloom::shell {
namespace {

struct ShownRefusal {
    std::string button;
    GtkTextDirection direction = GTK_TEXT_DIR_NONE;
};

// Builds the refusal window without running it, and reads the close button's label and direction.
// With no such button the result keeps an empty label and GTK_TEXT_DIR_NONE, so the caller's
// comparisons fail rather than the process crashing.
ShownRefusal shown(const std::string& sentence, const std::string& language) {
    GtkWidget* window = make_refusal_window(sentence, language);
    GtkWidget* close = gtk_dialog_get_widget_for_response(GTK_DIALOG(window), GTK_RESPONSE_CLOSE);
    ShownRefusal out;
    if (close != nullptr) {
        // The label belongs to the button, so it is copied before the window is destroyed.
        out.button = gtk_button_get_label(GTK_BUTTON(close));
        out.direction = gtk_widget_get_direction(close);
    }
    gtk_widget_destroy(window);
    // The default direction is shared by the whole process; resetting it keeps one window's
    // direction from reaching the next.
    gtk_widget_set_default_direction(GTK_TEXT_DIR_LTR);
    return out;
}

TEST(StartRefusal, TheCloseButtonSpeaksTheSentencesLanguage) {
    if (!testing::gui_available()) GTEST_SKIP() << "needs a display";
    testing::TempHome home;
    // The toolkit's own "Close" would follow these.
    home.set_env("LANGUAGE", "ar");
    home.set_env("LC_ALL", std::nullopt);
    home.set_env("LC_MESSAGES", std::nullopt);
    home.set_env("LANG", "C.UTF-8");

    // The telling case: the environment asks for Arabic, so a label that followed it would not
    // read "Close".
    const ShownRefusal english = shown(
        fill_placeholders(translate("en", "start.data_folder_in_use"), {{"folder", "/d"}}), "en");
    EXPECT_EQ(english.button, "Close");
    EXPECT_EQ(english.direction, GTK_TEXT_DIR_LTR);

    const ShownRefusal arabic = shown(
        fill_placeholders(translate("ar", "start.data_folder_in_use"), {{"folder", "/d"}}), "ar");
    EXPECT_EQ(arabic.button, "إغلاق");
    EXPECT_EQ(arabic.direction, GTK_TEXT_DIR_RTL);
}

}  // namespace
}  // namespace tidyloom::shell
