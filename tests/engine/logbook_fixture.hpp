// A shared state over a temporary home and data folder, with a fixed clock and English
// sentences, for the logbook, undo and staging tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/logbook.hpp"
#include "i18n/catalogue.hpp"
#include "platform/clock.hpp"
#include "platform/folders.hpp"
#include "state/config_store.hpp"
#include "support/temp_home.hpp"
#include "support/test_core.hpp"

namespace tidyloom::testing {

inline constexpr std::int64_t kFixedNow = 1'700'000'000;

class LogbookFixture : public ::testing::Test {
protected:
    void SetUp() override {
        clock_ = std::make_shared<platform::FixedClock>(platform::from_unix_seconds(kFixedNow));
        core_ = make_test_core(temp_.data(), clock_);
        set_language_choice("en");
    }
    void TearDown() override { set_language_choice("system"); }

    Core& core() { return *core_; }
    const std::string& log_path() { return core_->undo_log_path; }
    const std::string& staging() { return core_->staging_dir; }
    const platform::KnownFolders& known() { return core_->known; }

    // An entry of `kind` that moved `from` to `to`, all flags clear.
    static UndoEntry entry(std::string id, std::string kind, std::string from, std::string to) {
        UndoEntry e;
        e.id = std::move(id);
        e.ts = kFixedNow;
        e.rule = "Keep Downloads clean";
        e.kind = std::move(kind);
        e.from = std::move(from);
        e.to = std::move(to);
        return e;
    }

    void write_log(const std::vector<UndoEntry>& entries) {
        ASSERT_TRUE(rewrite_undo_log(log_path(), entries).ok());
    }
    std::string log_bytes() { return read_text_file(log_path()); }
    // The entry of the logbook with this id (a default entry when there is none).
    UndoEntry logged(const std::string& id) {
        for (UndoEntry& e : read_undo_log(log_path())) {
            if (e.id == id) return e;
        }
        ADD_FAILURE() << "no entry " << id;
        return {};
    }
    static bool exists(const std::string& path) {
        std::error_code ec;
        return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
    }

    TempHome temp_;
    std::shared_ptr<platform::FixedClock> clock_;
    CorePtr core_;
};

}  // namespace tidyloom::testing
