#include "shell/page_router.hpp"

#include <gtest/gtest.h>

#include <string>

#include "commands/command_table.hpp"
#include "i18n/catalogue.hpp"
#include "platform/fs.hpp"
#include "shell/page_access.hpp"
#include "support/recording_app.hpp"

namespace tidyloom::shell {
namespace {

using testing::RecordingApp;

constexpr const char* kMainPage = "tidyloom://localhost/index.html";

// Routes one message as a host does and gives its one reply: the JSON text, or "error: "
// and the error text. Only "own_command" is one of the program's own here.
std::string route(App& app, EventListeners* listeners, const std::string& message,
                  const std::string& window = "main", const std::string& uri = kMainPage) {
    Result<AdmittedCall> admitted = admit_page_message(message, window, uri);
    if (!admitted) return "error: " + admitted.error_text();
    const OwnCommands own = [](const CommandCall& call, ReplyFn reply) {
        if (call.name == "dropping_command") return true;  // lets go of the reply unanswered
        if (call.name == "twice_command") {
            reply(std::string("1"));
            reply(std::string("2"));
            return true;
        }
        if (call.name == "full_command") {
            reply(platform::os_error(ENOSPC));
            return true;
        }
        if (call.name == "odd_command") {
            reply(platform::os_error(EOPNOTSUPP));
            return true;
        }
        if (call.name != "own_command") return false;
        reply(std::string("\"own:" + call.window + "\""));
        return true;
    };
    std::string answer = "no reply";
    int replies = 0;
    serve_page_call(admitted.value(), own, app, listeners, [&](Result<std::string> r) {
        ++replies;
        answer = r.ok() ? r.value() : "error: " + r.error_text();
    });
    EXPECT_EQ(replies, 1) << message;
    return answer;
}

TEST(PageRouter, EveryCallGetsOneAnswerFromTheRightPlace) {
    RecordingApp app;
    EventListeners listeners;
    struct Case {
        const char* message;
        const char* window;
        const char* uri;
        const char* reply;
    };
    const Case cases[] = {
        {R"({"cmd":"own_command"})", "main", kMainPage, R"("own:main")"},
        {R"({"cmd":"unknown_command"})", "main", kMainPage,
         "error: Command unknown_command not found"},
        // A platform command the program does not serve is not granted either.
        {R"({"cmd":"plugin:app|version"})", "main", kMainPage,
         "error: Command plugin:app|version not allowed by ACL"},
        {R"({"cmd":"plugin:event|listen","args":{"event":"pill","handler":4}})", "main",
         kMainPage, "1"},
        {R"({"cmd":"plugin:shell|execute"})", "main", kMainPage,
         "error: Command plugin:shell|execute not allowed by ACL"},
        {R"({"cmd":"own_command"})", "main", "https://example.org/",
         "error: Command own_command not allowed by ACL"},
        {R"({"cmd":"own_command"})", "pill", "tidyloom://localhost/pill.html",
         "error: Command own_command not allowed by ACL"},
        {R"({"cmd":"own_command"})", "other", kMainPage,
         "error: Command own_command not allowed by ACL"},
        {R"({"args":{}})", "main", kMainPage, "error: invalid message"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(route(app, &listeners, c.message, c.window, c.uri), c.reply) << c.message;
    }
    EXPECT_EQ(listeners.of("pill").size(), 1u);
    EXPECT_EQ(route(app, &listeners, "not json").rfind("error: invalid message: ", 0), 0u);
}

TEST(PageRouter, APageThatHasGoneHasNoPlatformCommandsButTheProgramStillAnswers) {
    RecordingApp app;
    EXPECT_EQ(route(app, nullptr, R"({"cmd":"plugin:event|listen","args":{"event":"a","handler":1}})"),
              "error: Command plugin:event|listen not found");
    EXPECT_EQ(route(app, nullptr, R"({"cmd":"own_command"})"), R"("own:main")");
}

// A command that lets go of its reply unanswered still ends the page's call, with a
// sentence in the user's language; a second answer is dropped.
TEST(PageRouter, ACallLeftUnansweredIsAnsweredInTheUsersLanguage) {
    RecordingApp app;
    EventListeners listeners;
    const std::string before = language_choice();
    set_language_choice("ar");
    EXPECT_EQ(route(app, &listeners, R"({"cmd":"dropping_command"})"),
              "error: لم يصل ردّ Tidyloom إلى هذه الصفحة. حاول مرة أخرى.");
    set_language_choice("en");
    EXPECT_EQ(route(app, &listeners, R"({"cmd":"dropping_command"})"),
              "error: Tidyloom's answer did not reach this page. Try again.");
    set_language_choice(before);
    EXPECT_EQ(route(app, &listeners, R"({"cmd":"twice_command"})"), "1");
}

// A failure of the system that users meet reaches the page in the user's words; another
// keeps the system's own.
TEST(PageRouter, ASystemErrorReachesThePageInTheUsersWords) {
    RecordingApp app;
    EventListeners listeners;
    const std::string before = language_choice();
    set_language_choice("ar");
    EXPECT_EQ(route(app, &listeners, R"({"cmd":"full_command"})"),
              "error: " + translate("ar", "error.no_space"));
    EXPECT_EQ(route(app, &listeners, R"({"cmd":"odd_command"})"),
              "error: " + platform::os_error_text(EOPNOTSUPP));
    set_language_choice(before);
}

// The pages are granted exactly the platform commands that are served: each is a row of
// the command table.
TEST(PageRouter, EveryGrantedPlatformCommandIsARowOfTheTable) {
    for (const std::string_view name : granted_platform_commands()) {
        EXPECT_NE(find_command(name), nullptr) << name;
    }
}

}  // namespace
}  // namespace tidyloom::shell
