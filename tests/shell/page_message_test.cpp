#include "shell/page_message.hpp"

#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>

#include "records/json_write.hpp"

namespace tidyloom::shell {
namespace {

TEST(PageMessage, DecodesTheCallOrRefusesTheMessage) {
    const std::string deep = R"({"cmd":"echo","args":)" + std::string(100000, '[') +
                             std::string(100000, ']') + "}";
    const struct {
        std::string message;
        std::string outcome;  // "name args" or the refusal
    } cases[] = {
        {R"({"cmd":"set_zoom","args":{"percent":125}})", R"(set_zoom {"percent":125})"},
        {R"({"cmd":"get_config"})", "get_config {}"},
        {R"({"cmd":"get_config","args":null})", "get_config {}"},
        {R"({"args":[1],"cmd":"x","cmd":"run_now"})", "run_now [1]"},
        {R"({"cmd":"x","args":{"a":1,"a":2}})", R"(x {"a":2})"},
        {R"({"cmd":7})", "invalid message"},
        {R"(["run_now"])", "invalid message"},
        {R"("run_now")", "invalid message"},
        {R"({"cmd":"run_now")", "invalid message: "},
        {deep, "invalid message: nesting deeper than 128 levels"},
    };
    for (const auto& c : cases) {
        Result<CommandCall> call = decode_page_message(c.message, "pill");
        if (call) {
            EXPECT_EQ(call->window, "pill");
            EXPECT_EQ(call->name + " " + json::write(call->args, json::Style::compact), c.outcome)
                << c.message.substr(0, 60);
        } else if (c.outcome.ends_with(": ")) {
            EXPECT_TRUE(call.error_text().starts_with(c.outcome)) << call.error_text();
            EXPECT_GT(call.error_text().size(), c.outcome.size());
        } else {
            EXPECT_EQ(call.error_text(), c.outcome) << c.message.substr(0, 60);
        }
    }
}

// A page's arguments with very many keys are read in one pass, not key against key: no
// slower than a few times the same keys each in an object of its own, read in the same run
// (a read key against key takes thousands of times as long).
TEST(PageMessage, AnObjectOfManyKeysIsReadInOnePass) {
    constexpr int kKeys = 100000;
    std::string message = R"({"cmd":"get_config","args":{)";
    std::string spread = R"({"cmd":"get_config","args":{"all":[)";
    for (int i = 0; i < kKeys; ++i) {
        message += "\"k" + std::to_string(i) + "\":0,";
        spread += "{\"k" + std::to_string(i) + "\":0},";
    }
    message += R"("k7":1}})";
    spread += R"({"k7":1}]}})";
    // The quickest of three reads each, in the processor time of this thread: on a busy
    // machine a longer read also waits longer for the processor, which says nothing of it.
    const auto thread_time = [] {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    };
    const auto quickest = [&](const std::string& text) {
        auto best = std::chrono::nanoseconds::max();
        for (int round = 0; round < 3; ++round) {
            const auto start = thread_time();
            EXPECT_TRUE(decode_page_message(text, "main").ok());
            best = std::min(best, thread_time() - start);
        }
        return best;
    };
    const auto many = quickest(message);
    const auto reference = quickest(spread);
    EXPECT_LT(many, 10 * reference)
        << std::chrono::duration<double, std::milli>(many).count() << " ms against "
        << std::chrono::duration<double, std::milli>(reference).count() << " ms";

    Result<CommandCall> call = decode_page_message(message, "main");
    ASSERT_TRUE(call.ok());
    EXPECT_EQ(call->args.as_object().size(), std::size_t{kKeys});
    EXPECT_EQ(*call->args.find("k7"), json::Value(std::uint64_t{1}));
}

}  // namespace
}  // namespace tidyloom::shell
