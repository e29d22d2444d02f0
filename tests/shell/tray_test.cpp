// The tray icon through a StatusNotifier host: its menu, its relabelling, its clicks.
#include "shell/tray.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "fake_tray_host.hpp"
#include "gui_support.hpp"
#include "i18n/catalogue.hpp"
#include "shell/gtk_app.hpp"

namespace tidyloom::testing {
const shell::AssetTable& test_pages();
}

namespace tidyloom::shell {
namespace {

using namespace std::chrono_literals;
using testing::fake_tray_host;
using testing::read_tray_menu;

// Flattens a menu to one text per entry, "-" for a separator, so that a single comparison checks
// wording, order and where the separator stands.
std::vector<std::string> labels(const std::vector<testing::MenuEntry>& menu) {
    std::vector<std::string> out;
    for (const auto& entry : menu) out.push_back(entry.type == "separator" ? "-" : entry.label);
    return out;
}

TEST(Tray, RegistersWithTheHostAndFollowsTheLanguage) {
    if (!testing::gui_available()) GTEST_SKIP() << "needs a display";
    ASSERT_TRUE(fake_tray_host().ready());
    // The choice outlives this test's objects, so it is kept here and put back at the end.
    const std::string saved = language_choice();
    set_language_choice("en");

    // Counted before the tray is built: the process id alone could also match an item registered
    // earlier by this same process.
    const std::size_t since = fake_tray_host().registrations();
    GtkApp app(testing::test_pages(), nullptr);
    std::vector<std::string> chosen;
    // The id comes as a view, so the callback stores its own copy for the checks below.
    auto tray = Tray::build("", "folder", [&](std::string_view id) { chosen.emplace_back(id); });
    ASSERT_TRUE(tray.ok()) << tray.error_text();
    app.set_tray(std::move(tray.value()));

    const auto item = fake_tray_host().wait_for_item(getpid(), testing::kPatience, since);
    ASSERT_TRUE(item);
    EXPECT_EQ(labels(testing::wait_for_tray_menu(*item, testing::kPatience)),
              (std::vector<std::string>{"Open Tidyloom", "Find a moved file",
                                        "Run all recipes now", "-", "Quit Tidyloom"}));
    EXPECT_EQ(testing::read_tray_title(*item), "Tidyloom is watching your folders");

    set_language_choice("ar");
    app.relabel_tray();
    const std::vector<std::string> arabic = {translate("ar", "tray.open"),
                                             translate("ar", "tray.find"),
                                             translate("ar", "tray.run"), "-",
                                             translate("ar", "tray.quit")};
    // Reads through the same item as before, so the new labels must appear without a second
    // registration; polled, since they may take a moment to arrive.
    EXPECT_TRUE(testing::pump_until([&] { return labels(read_tray_menu(*item)) == arabic; }))
        << ::testing::PrintToString(labels(read_tray_menu(*item)));
    EXPECT_EQ(testing::read_tray_title(*item), translate("ar", "tray.tooltip"));

    const auto menu = read_tray_menu(*item);
    // Guards the index below: open is 0, find 1, run 2, the separator 3 and quit 4.
    ASSERT_EQ(menu.size(), 5u);
    EXPECT_TRUE(testing::click_tray_entry(*item, menu[2].id));
    EXPECT_TRUE(testing::pump_until([&] { return !chosen.empty(); }));
    // Comparing the whole list also catches a click reported twice or under another id.
    EXPECT_EQ(chosen, std::vector<std::string>{"run"});
    set_language_choice(saved);
}

}  // namespace
}  // namespace tidyloom::shell
