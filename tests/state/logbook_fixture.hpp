// A shared state over a temporary home and data folder, with a fixed clock and English
// sentences, for the logbook, undo and staging tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "state/logbook.hpp"
#include "i18n/catalogue.hpp"
#include "platform/clock.hpp"
#include "platform/folders.hpp"
#include "state/config_store.hpp"
#include "support/as_nobody.hpp"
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
    const std::string& log_path() { return core_->logbook.path(); }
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

    // A logbook of exactly these entries.
    void write_log(const std::vector<UndoEntry>& entries) {
        std::string lines;
        for (const UndoEntry& e : entries) lines += undo_line(e);
        write_text_file(log_path(), lines);
    }
    // Leaves the entries waiting in the logbook, as an append that fails does.
    void leave_unwritten(const std::vector<UndoEntry>& entries) {
        const std::string path = log_path();
        write_text_file(temp_.path("not-a-folder"), "x");
        core().logbook.set_path(temp_.path("not-a-folder/undo-log.jsonl"));
        EXPECT_FALSE(core().logbook.append(entries).ok());
        core().logbook.set_path(path);
    }
    // The entries waiting for the next append.
    std::vector<UndoEntry> unwritten() {
        const Logbook::Hold held(core().logbook);
        return held.unwritten();
    }
    std::string log_bytes() { return read_text_file(log_path()); }
    // Hands the test's folder, and all in it, to the user run_as_nobody runs as.
    void give_to_nobody() {
        namespace fs = std::filesystem;
        ASSERT_EQ(::lchown(temp_.root().c_str(), kNobody, kNobody), 0);
        for (const auto& item : fs::recursive_directory_iterator(temp_.root())) {
            ASSERT_EQ(::lchown(item.path().c_str(), kNobody, kNobody), 0) << item.path();
        }
    }
    // The entry of the logbook with this id (a default entry when there is none).
    UndoEntry logged(const std::string& id) {
        for (UndoEntry& e : core().logbook.entries()) {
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
