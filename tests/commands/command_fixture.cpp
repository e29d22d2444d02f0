/*
 * Turns a command name and JSON text into a call on the dispatcher and hands back the reply as a
 * Result. The command table decides the path: a synchronous command must reply before its handler
 * returns, while every other known one goes through a shared future that the reply callback fills.
 * Those futures are also kept, so that the fixture can wait for them before the core and the
 * recording desktop go away. The configuration can be read from memory or from config.json, which
 * lets a test compare the two.
 */
#include "command_fixture.hpp"

#include <algorithm>
#include <mutex>
#include <optional>

#include "commands/command_table.hpp"
#include "platform/folders.hpp"
#include "platform/fs.hpp"
#include "platform/json_parse.hpp"
#include "records/config_json.hpp"
#include "state/config_store.hpp"
#include "records/rule_json.hpp"
#include "support/patience.hpp"

namespace tidyloom::testing {

// The environment is set before the core is made, so whatever is read from it during loading is
// already the English one.
CommandTest::CommandTest()
    : clock_(std::make_shared<platform::FixedClock>(kNow, platform::LocalDate{2025, 3, 7})) {
    // "system" means English unless a test says otherwise.
    home_.set_env("LANGUAGE", std::nullopt);
    home_.set_env("LC_ALL", std::nullopt);
    home_.set_env("LC_MESSAGES", std::nullopt);
    home_.set_env("LANG", "en_US.UTF-8");
    core_ = make_test_core(home_.data(), clock_);
    // Test files are old enough to move; a settle thread would only outlive the test.
    core_->engine.settle_busy = true;
}

// Members are destroyed after this body, so the core and app_ are still there for every call that
// is waited for here.
CommandTest::~CommandTest() {
    // No worker may outlive the desktop it talks to: cancel what still waits.
    for (const auto& pending : started_) {
        while (pending.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
            // One answer is not enough: the call may not have opened its dialog yet, or another
            // waiting call may take the answer. So each round of 50 ms gives one more.
            app_.answer_dialog(std::nullopt);
        }
    }
}

// An unknown name takes the synchronous path, where invoke_handler turns it down and the
// expectation below names it.
Result<std::string> CommandTest::call(const std::string& name, const std::string& args) {
    if (const CommandRow* row = find_command(name); row != nullptr && row->runs != Runs::sync) {
        return call_async(name, args);
    }
    Result<CommandCall> made = command_call(name, args, "main");
    if (!made) return made.error();
    // The callback writes into this local, which is right only for a reply that comes before the
    // return. That is why other commands go through start.
    std::optional<Result<std::string>> reply;
    const bool handled = invoke_handler(core_, app_, made.value(),
                                        [&](Result<std::string> r) { reply.emplace(std::move(r)); });
    EXPECT_TRUE(handled) << name;
    EXPECT_TRUE(reply.has_value()) << name << " did not reply before returning";
    if (!reply) return make_error("no reply");
    return *reply;
}

std::shared_future<Result<std::string>> CommandTest::start(const std::string& name,
                                                           const std::string& args) {
    // Shared with the callback, which may run on another thread after this function has returned.
    auto promise = std::make_shared<std::promise<Result<std::string>>>();
    std::shared_future<Result<std::string>> pending = promise->get_future().share();
    started_.push_back(pending);
    Result<CommandCall> made = command_call(name, args, "main");
    // Arguments that make no call are answered through the same future, so the caller sees an
    // ordinary error reply.
    if (!made) {
        promise->set_value(made.error());
        return pending;
    }
    const bool handled = invoke_handler(core_, app_, made.value(),
                                        [promise](Result<std::string> r) { promise->set_value(std::move(r)); });
    EXPECT_TRUE(handled) << name;
    return pending;
}

Result<std::string> CommandTest::reply_of(const std::shared_future<Result<std::string>>& pending) {
    if (pending.wait_for(kPatience) != std::future_status::ready) {
        ADD_FAILURE() << "no reply in time";
        return make_error("no reply");
    }
    return pending.get();
}

Result<std::string> CommandTest::call_async(const std::string& name, const std::string& args) {
    return reply_of(start(name, args));
}

json::Value CommandTest::ok_value(const Result<std::string>& reply) {
    if (!reply) {
        ADD_FAILURE() << "error reply: " << reply.error_text();
        return {};
    }
    Result<json::Value> parsed = json::parse(reply.value());
    if (!parsed) {
        ADD_FAILURE() << "reply is not JSON: " << reply.value();
        return {};
    }
    return parsed.value();
}

std::string CommandTest::error_of(const Result<std::string>& reply) {
    if (reply) {
        ADD_FAILURE() << "expected an error, got " << reply.value();
        return {};
    }
    return reply.error_text();
}

// Returns a copy taken under the lock, so a test can keep reading it while a command changes the
// shared one.
Config CommandTest::config() const {
    const std::lock_guard lock(core_->config_mutex);
    return core_->config;
}

Config CommandTest::saved_config() const {
    Result<Config> saved = config_from_json(config_bytes());
    if (!saved) ADD_FAILURE() << "config.json does not read: " << saved.error_text();
    return saved ? saved.value() : Config{};
}

std::string CommandTest::config_bytes() const { return read_text_file(core_->config_path); }

// The reference points into the live list and is taken without the lock. Use it only while no
// command runs, and not after store_rule, whose push_back can move the rules.
const Rule& CommandTest::stored_rule(const std::string& id) const {
    const auto& rules = core_->config.rules;
    const auto found = std::find_if(rules.begin(), rules.end(), [&](const Rule& r) { return r.id == id; });
    if (found == rules.end()) {
        ADD_FAILURE() << "no stored recipe " << id;
        static const Rule none;
        return none;
    }
    return *found;
}

void CommandTest::store_rule(const Rule& rule) {
    configure(*core_, [&](Config& c) { c.rules.push_back(rule); });
}

// The time is set after the write, since writing would renew it. With kNow at 10:00 UTC the file
// dates from 09:00 UTC.
std::string CommandTest::make_file(const std::string& path) {
    write_text_file(path, "content of " + path);
    EXPECT_TRUE(platform::set_last_write_time(path, kNow - std::chrono::hours(1)).ok()) << path;
    return path;
}

std::string CommandTest::downloads() const { return core_->known.downloads; }

std::string rule_args(const Rule& rule) { return "{\"rule\":" + rule_to_json(rule) + "}"; }

// The name follows from the id: "custom-1" gives "Recipe custom-1", which tests look for after an
// import. Fields not set here keep their defaults.
Rule own_rule(std::string id, std::vector<std::string> watches, RuleAction action) {
    Rule rule;
    rule.id = id;
    rule.name = "Recipe " + id;
    rule.watches = std::move(watches);
    rule.action = std::move(action);
    return rule;
}

}  // namespace tidyloom::testing
