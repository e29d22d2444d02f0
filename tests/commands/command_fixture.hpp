// The shared state loaded as the program loads it, over a temporary home with a fixed
// clock, a recording desktop, and calls through the real dispatcher.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "commands/dispatcher.hpp"
#include "platform/clock.hpp"
#include "platform/json_value.hpp"
#include "platform/result.hpp"
#include "records/config.hpp"
#include "state/core.hpp"
#include "records/rule.hpp"
#include "support/recording_app.hpp"
#include "support/temp_home.hpp"
#include "support/test_core.hpp"

namespace tidyloom::testing {

// 2025-03-07 10:00:00 UTC; the local date is fixed to match.
inline const platform::TimePoint kNow = platform::from_unix_seconds(1'741'341'600);

class CommandTest : public ::testing::Test {
protected:
    CommandTest();
    ~CommandTest() override;

    // A command's reply: a synchronous one must come before the call returns, an
    // asynchronous or dialog one is waited for.
    Result<std::string> call(const std::string& name, const std::string& args = "{}");
    // Starts an asynchronous command; the future receives its reply.
    std::shared_future<Result<std::string>> start(const std::string& name,
                                                  const std::string& args = "{}");
    // The reply of a started command, waited for up to kPatience.
    static Result<std::string> reply_of(const std::shared_future<Result<std::string>>& pending);
    Result<std::string> call_async(const std::string& name, const std::string& args = "{}");

    // The reply parsed; the test fails on an error reply.
    static json::Value ok_value(const Result<std::string>& reply);
    // The error text; the test fails on a success.
    static std::string error_of(const Result<std::string>& reply);

    // The configuration in memory, and as config.json holds it.
    Config config() const;
    Config saved_config() const;
    std::string config_bytes() const;
    const Rule& stored_rule(const std::string& id) const;

    // An own recipe stored directly (switched on when `enabled`), then saved.
    void store_rule(const Rule& rule);

    // A file last written an hour before the fixed now.
    static std::string make_file(const std::string& path);
    std::string downloads() const;

    TempHome home_;
    std::shared_ptr<platform::FixedClock> clock_;
    RecordingApp app_{"main"};
    CorePtr core_;

private:
    std::vector<std::shared_future<Result<std::string>>> started_;
};

// The compact JSON text of a recipe, and `{"rule": ...}` around it.
std::string rule_args(const Rule& rule);

// An own recipe watching `watches` with an action, switched off, in watch mode.
Rule own_rule(std::string id, std::vector<std::string> watches, RuleAction action);

}  // namespace tidyloom::testing
