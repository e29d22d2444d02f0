// The compact reply texts sent to the page.
#include <gtest/gtest.h>

#include <string>

#include "records/replies_json.hpp"

namespace tidyloom {
namespace {

TEST(Replies, EveryKeyAlwaysWrittenInOrder) {
    RunReport empty;
    // The deadline is set here to show that it does not reach the page: the expected text for this
    // report has no key for it.
    empty.settle_deadline = platform::TimePoint{};
    RunReport full;
    // This entry has no run, why, recipe id, file or drives, so inside the report it shrinks to
    // its nine fixed keys, just as it does in the logbook line.
    full.entries.push_back(UndoEntry{"1-1", 1, "r", "would_move", "/a", "/b", false, false, false, "", ""});
    full.missing = {"Downloads"};
    full.skipped.push_back(SkipRecord{"f.pdf", "r", SkipReason::pdf_too_big, "Too big.", ""});
    Facts facts;
    // Just the home folder is filled in. The other folders must still appear, as empty strings, so
    // the page finds each key.
    facts.home = "/h";
    facts.categories = {CategoryInfo{"Images", {"jpg", "png"}}, CategoryInfo{"Other", {}}};
    facts.separator = "/";
    // Fields not set here show their defaults in the expected text: close_to_tray and tray_host
    // are true and zoom_percent is 100.
    BackgroundStatus status;
    status.theme = Theme::dark;
    status.version = "1.0.0";
    status.os = "linux";

    struct Case {
        std::string got;
        const char* expected;
    };
    // Two kinds of absence differ here. A missing logbook_failure drops its key, as the first two
    // cases show, while missing notes are written as null. Empty lists stay as [], and an empty
    // detail stays as "".
    const Case cases[] = {
        {run_report_to_json(empty), R"({"entries":[],"missing":[],"skipped":[]})"},
        {run_report_to_json(RunReport{.entries = {}, .missing = {}, .skipped = {},
                                      .settle_deadline = {}, .logbook_failure = "Full."}),
         R"({"entries":[],"missing":[],"skipped":[],"logbook_failure":"Full."})"},
        {run_report_to_json(full),
         R"({"entries":[{"id":"1-1","ts":1,"rule":"r","kind":"would_move","from":"/a","to":"/b","undone":false,"redone":false,"purged":false}],"missing":["Downloads"],"skipped":[{"what":"f.pdf","rule":"r","reason":"pdf_too_big","sentence":"Too big.","detail":""}]})"},
        {update_info_to_json(UpdateInfo{"1.2.0", std::nullopt}), R"({"version":"1.2.0","notes":null})"},
        {update_info_to_json(UpdateInfo{"1.2.0", "Fixes"}), R"({"version":"1.2.0","notes":"Fixes"})"},
        {facts_to_json(facts),
         R"({"sandboxed":false,"home":"/h","desktop":"","downloads":"","documents":"","pictures":"","categories":[{"name":"Images","extensions":["jpg","png"]},{"name":"Other","extensions":[]}],"separator":"/"})"},
        {background_status_to_json(status),
         R"({"close_to_tray":true,"theme":"dark","zoom_percent":100,"close_prompted":false,"start_at_login":false,"version":"1.0.0","packaged":false,"os":"linux","login_locked":false,"tray_host":true})"},
        {language_state_to_json(LanguageState{"system", "fr", "fr"}), R"({"choice":"system","resolved":"fr","system":"fr"})"},
        {pinned_reply_json({PinnedFile{"/gone", "Downloads/gone", false}}),
         R"([{"path":"/gone","label":"Downloads/gone","exists":false}])"},
        {imported_recipes_reply_json({ImportedRecipe{"imported-1", "n", {}}}),
         R"([{"id":"imported-1","name":"n","missing":[]}])"},
        {exported_recipes_to_json(ExportedRecipes{"/r.json", 3}), R"({"path":"/r.json","count":3})"},
        {conflicts_reply_json({Conflict{"a", "b", "A", "B", "/f", "x.pdf", "S"}}),
         R"([{"a":"a","b":"b","a_name":"A","b_name":"B","folder":"/f","example":"x.pdf","sentence":"S"}])"},
        {notice_to_json(Notice{"T", "B"}), R"({"title":"T","body":"B"})"},
        {browser_folder_to_json(BrowserFolder{"Firefox", "/d"}), R"({"browser":"Firefox","path":"/d"})"},
        {string_reply_json("Put back."), R"("Put back.")"},
        {string_list_reply_json({}), "[]"},
        {undo_entries_reply_json({}), "[]"},
    };
    // The comparison covers the full text, so a moved key, an extra space or a new field fails its
    // case.
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(Replies, SkipReasonNames) {
    // The position in this list is the number of the enum value: index 0 is folder_unreadable and
    // index 11 is pdf_too_big. A reason put in the middle of the enum must go in the same place
    // here. One added at the end is not checked until its name is added too, because the loop runs
    // over this list and not over the enum.
    const char* names[] = {"folder_unreadable", "folder_privacy_refused", "folder_not_granted",
                           "destination_unwritable", "cloud_only", "path_too_long", "source_locked",
                           "copy_failed", "move_failed", "pdf_no_text", "pdf_locked", "pdf_too_big",
                           "pdf_unreadable", "destination_drive_absent"};
    for (std::size_t i = 0; i < std::size(names); ++i) {
        EXPECT_EQ(skip_reason_name(static_cast<SkipReason>(i)), names[i]);
    }
}

}  // namespace
}  // namespace tidyloom
