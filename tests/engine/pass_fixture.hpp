// A Core over a temporary home with a fixed clock, and small helpers to lay out the files
// a scan or a pass works on.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "i18n/catalogue.hpp"
#include "platform/clock.hpp"
#include "platform/folders.hpp"
#include "platform/fs.hpp"
#include "state/core.hpp"
#include "records/rule.hpp"
#include "support/temp_home.hpp"
#include "support/test_core.hpp"

namespace tidyloom::testing {

// 2025-03-07 10:00:00 UTC; the local date is fixed to match.
inline const platform::TimePoint kNow = platform::from_unix_seconds(1'741'341'600);
inline constexpr std::int64_t kNowSeconds = 1'741'341'600;
inline constexpr platform::LocalDate kToday{2025, 3, 7};

inline Rule make_rule(std::string id, std::vector<std::string> watches, RuleAction action) {
    Rule rule;
    rule.id = id;
    rule.name = "Recipe " + id;
    rule.enabled = true;
    rule.watches = std::move(watches);
    rule.action = std::move(action);
    return rule;
}

class PassFixture : public ::testing::Test {
protected:
    PassFixture()
        : clock_(std::make_shared<platform::FixedClock>(kNow, kToday)),
          saved_language_(language_choice()),
          core_(make_test_core(home_.data(), clock_,
                               [](Config& c) { c.settings.settle_seconds = 10; })) {
        set_language_choice("en");
        std::filesystem::create_directories(downloads());
    }
    ~PassFixture() override { set_language_choice(saved_language_); }

    std::string downloads() const { return core_->known.downloads; }
    std::string in_downloads(const std::string& name) const {
        return platform::join_path(downloads(), name);
    }

    // A file last written `age` before the fixed now (negative: in the future).
    std::string make_file(const std::string& path,
                          std::chrono::seconds age = std::chrono::hours(1)) const {
        write_text_file(path, "content of " + path);
        EXPECT_TRUE(platform::set_last_write_time(path, kNow - age).ok()) << path;
        return path;
    }

    static bool exists(const std::string& path) { return platform::path_exists(path); }

    // The entries of a folder by name, sorted.
    static std::vector<std::string> names_in(const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    TempHome home_;
    std::shared_ptr<platform::FixedClock> clock_;
    std::string saved_language_;
    CorePtr core_;
};

}  // namespace tidyloom::testing
