// get_undo_log's reply, the Logbook tab's list: newest first, at most the newest 20,000
// entries; no logbook is an empty list, one that cannot be read is the error.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "command_fixture.hpp"
#include "engine/staging.hpp"
#include "records/undo_entry_json.hpp"

namespace tidyloom::testing {
namespace {

namespace fs = std::filesystem;

class LogbookReplyTest : public CommandTest {
protected:
    void write_logbook(std::size_t entries) {
        std::string text;
        for (std::size_t i = 0; i < entries; ++i) {
            UndoEntry e;
            e.id = "entry-" + std::to_string(i);
            e.ts = 1'741'000'000 + static_cast<std::int64_t>(i);
            e.rule = "Keep Downloads clean";
            e.kind = "moved";
            e.from = downloads() + "/" + e.id + ".pdf";
            e.to = home_.home() + "/Documents/" + e.id + ".pdf";
            append_undo_line(text, e);
        }
        std::ofstream(core_->logbook.path(), std::ios::binary) << text;
    }

    std::vector<std::string> ids() {
        std::vector<std::string> found;
        const json::Value reply = ok_value(call_async("get_undo_log"));
        for (const json::Value& e : reply.as_array()) {
            found.push_back(e.find("id")->as_string());
        }
        return found;
    }
};

TEST_F(LogbookReplyTest, NewestFirstAndBounded) {
    write_logbook(2);
    EXPECT_EQ(ids(), (std::vector<std::string>{"entry-1", "entry-0"}));

    write_logbook(kUndoLogViewLimit + 1);
    const std::vector<std::string> view = ids();
    ASSERT_EQ(view.size(), kUndoLogViewLimit);
    EXPECT_EQ(view.front(), "entry-20000");
    EXPECT_EQ(view.back(), "entry-1");  // "entry-0", the oldest, is left out
}

TEST_F(LogbookReplyTest, NoLogbookIsEmptyAndAnUnreadableOneIsTheError) {
    fs::remove(core_->logbook.path());
    EXPECT_EQ(call_async("get_undo_log").value(), "[]");

    const std::string elsewhere = home_.path("elsewhere.jsonl");
    std::ofstream(elsewhere) << "";
    fs::create_symlink(elsewhere, core_->logbook.path());
    // The logbook's own sentence for it, never an empty list.
    const std::string unreadable = core_->logbook.visit_newest([](UndoEntry&&) { return true; }).error_text();
    EXPECT_NE(unreadable.find("undo-log.jsonl is not a regular file"), std::string::npos);
    EXPECT_EQ(error_of(call_async("get_undo_log")), unreadable);
}

}  // namespace
}  // namespace tidyloom::testing
