// Every command that changes the configuration, with config.json impossible to write: the
// reply is the system's text, and the configuration stays as config.json holds it, so no
// later save writes a change the user was told failed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "command_fixture.hpp"
#include "i18n/catalogue.hpp"
#include "records/config_json.hpp"

namespace tidyloom::testing {
namespace {

namespace fs = std::filesystem;

class FailedSaveTest : public CommandTest {};

TEST_F(FailedSaveTest, TheReplyIsTheErrorAndNothingChanges) {
    Rule mine = own_rule("mine", {"{downloads}"}, MoveTo{"{documents}"});
    mine.enabled = true;
    store_rule(mine);
    Rule renamed = mine;
    renamed.name = "Renamed";
    const std::string pinned = downloads() + "/kept.txt";
    configure(*core_, [&](Config& c) { c.pinned = {pinned}; });
    app_.add_window("pill");
    // Compared as text, so that a failure shows what changed.
    const std::string before = config_to_json_pretty(config());

    fs::remove(core_->config_path);
    fs::create_directories(core_->config_path + "/in-the-way");
    const struct {
        const char* name;
        std::string args;
    } cases[] = {
        {"set_zoom", R"({"percent":125})"},
        {"set_theme", R"({"theme":"dark"})"},
        {"set_language", R"({"language":"fr"})"},
        {"set_close_behaviour", R"({"closeToTray":false})"},
        {"add_rule", "{}"},
        {"update_rule", rule_args(renamed)},
        {"delete_rule", R"({"id":"mine"})"},
        {"set_rule_enabled", R"({"id":"mine","enabled":false})"},
        {"unpin", R"({"path":")" + pinned + "\"}"},
    };
    for (const auto& c : cases) {
        EXPECT_NE(error_of(call(c.name, c.args)).find("os error"), std::string::npos) << c.name;
        EXPECT_EQ(config_to_json_pretty(config()), before) << c.name;
    }
    // The catalogue, the tray and the notice window keep the old language and theme.
    EXPECT_EQ(current_language(), "en");
    EXPECT_EQ(app_.relabels(), 0);
    EXPECT_TRUE(app_.events().empty());

    // The next good save writes its own change only.
    fs::remove_all(core_->config_path);
    ASSERT_TRUE(call("set_zoom", R"({"percent":150})").ok());
    Config expected = *config_from_json(before);
    expected.settings.zoom_percent = 150;
    EXPECT_EQ(config_bytes(), config_to_json_pretty(expected));
    EXPECT_EQ(config(), expected);
}

}  // namespace
}  // namespace tidyloom::testing
