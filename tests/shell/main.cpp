// The shell suite's entry: GoogleTest, with GTK started when there is a display.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "gui_support.hpp"

namespace tidyloom::testing {

namespace {
bool gui = false;
}

bool gui_available() { return gui; }

}  // namespace tidyloom::testing

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    tidyloom::testing::gui = gtk_init_check(nullptr, nullptr);
    return RUN_ALL_TESTS();
}
