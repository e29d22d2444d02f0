// The shell suite's entry: GoogleTest, with GTK started when there is a display.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "gui_support.hpp"

namespace tidyloom::testing {

namespace {
bool gui = false;
}

bool gui_available() { return gui; }

}  // namespace tidyloom::testing

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // GTK settles where its shared lists live (recent files) at its first look, whichever
    // test asks first: point the suite's home, data and config folders into a temporary
    // folder before anything does, so no order of tests reaches the real home.
    std::string suite_home = (std::filesystem::temp_directory_path() / "tidyloom-shell-XXXXXX").string();
    if (mkdtemp(suite_home.data()) == nullptr) return 1;
    setenv("HOME", suite_home.c_str(), 1);
    setenv("XDG_DATA_HOME", (suite_home + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (suite_home + "/config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (suite_home + "/cache").c_str(), 1);
    tidyloom::testing::gui = gtk_init_check(nullptr, nullptr);
    const int result = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove_all(suite_home, ignored);
    return result;
}
