/*
 * Checks the commands behind the notice window: pill_message replies with the shell's notice as
 * JSON, or null before there is one, while hide_pill and open_from_pill are judged by the window
 * hides and page events the test app records.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "command_fixture.hpp"

namespace tidyloom::testing {
namespace {

class NoticeCommandsTest : public CommandTest {};

TEST_F(NoticeCommandsTest, PillMessageIsACopyOfTheLatestNotice) {
    EXPECT_EQ(call("pill_message").value(), "null");
    {
        const std::lock_guard lock(core_->shell.notice_mutex);
        core_->shell.notice = Notice{"Tidyloom moved \"a\".pdf", "Body"};
    }
    const std::string expected = R"({"title":"Tidyloom moved \"a\".pdf","body":"Body"})";
    EXPECT_EQ(call("pill_message").value(), expected);
    // Asked a second time on purpose: reading the notice must not use it up.
    EXPECT_EQ(call("pill_message").value(), expected);
}

TEST_F(NoticeCommandsTest, HideAndOpenFromPill) {
    // No notice window yet: nothing to hide.
    EXPECT_EQ(call("hide_pill").value(), "null");
    EXPECT_TRUE(app_.window_ops("hide").empty());

    app_.add_window("pill");
    EXPECT_EQ(call("hide_pill").value(), "null");
    EXPECT_EQ(app_.window_ops("hide"), std::vector<std::string>{"pill"});
    EXPECT_TRUE(app_.events().empty());

    EXPECT_EQ(call("open_from_pill").value(), "null");
    // Recorded hides add up over the test: the first is hide_pill's, the second this command's.
    EXPECT_EQ(app_.window_ops("hide"), (std::vector<std::string>{"pill", "pill"}));
    EXPECT_EQ(app_.events(), (std::vector<Emitted>{{"show-activity", "null"}}));

    // Without a main window there is no page to open the logbook.
    app_.remove_window("main");
    EXPECT_EQ(call("open_from_pill").value(), "null");
    // The one event is still the show-activity from before the main window went.
    EXPECT_EQ(app_.events().size(), 1u);
}

}  // namespace
}  // namespace tidyloom::testing
