// How records are written: key order, left-out keys, pretty and compact layout, and that a
// written record reads back the same.
#include <gtest/gtest.h>

#include <string>

#include "records/config_json.hpp"
#include "records/rule_json.hpp"
#include "records/settings_json.hpp"
#include "records/undo_entry_json.hpp"

namespace tidyloom {
namespace {

// The five keys here are written even when they hold nothing: the lists as [] and the unset day
// count as null. The keys pdf_text and pdf_words do not appear, because they are left out until
// they carry something.
constexpr const char* kEmptyConditions =
    R"({"extensions":[],"categories":[],"name_patterns":[],"exclude_patterns":[],"older_than_days":null})";

TEST(RecordWrite, MinimalRecipeAndEmptyConditions) {
    // The keys arrive as action, enabled, name, id and come out as id, name, enabled and so on, so
    // the order is fixed by the writer and not taken from the input. Absent keys are filled with
    // defaults and then written, such as "mode":"watch", while an absent folder_lang stays out.
    auto rule = rule_from_json(R"({"action":{"kind":"stage_delete"},"enabled":false,"name":"Mine","id":"r1"})");
    ASSERT_TRUE(rule.ok());
    EXPECT_EQ(rule_to_json(*rule),
              std::string(R"({"id":"r1","name":"Mine","enabled":false,"watches":[],"conditions":)") +
                  kEmptyConditions +
                  R"(,"action":{"kind":"stage_delete"},"mode":"watch","include_junk":false,"preset":null})");

    json::Writer w(json::Style::compact);
    // An empty object is accepted as conditions and writes the same text as a recipe that has no
    // conditions key at all.
    conditions_to_json(*conditions_from_json("{}"), w);
    EXPECT_EQ(w.text(), kEmptyConditions);
}

TEST(RecordWrite, OptionalConditionKeys) {
    struct Case {
        const char* in;
        const char* tail;  // what follows "older_than_days"
    };
    // A false pdf_text and an empty pdf_words are dropped just as if they had been absent. Zero
    // days is a real value and must come out as 0, not null. The last case gives its keys in
    // reverse, and they still come out in the fixed order.
    const Case cases[] = {
        {R"({"pdf_text":false,"pdf_words":[]})", R"(null})"},
        {R"({"pdf_text":true})", R"(null,"pdf_text":true})"},
        {R"({"pdf_words":["bill"]})", R"(null,"pdf_words":["bill"]})"},
        {R"({"pdf_words":["bill"],"pdf_text":true,"older_than_days":0})",
         R"(0,"pdf_text":true,"pdf_words":["bill"]})"},
    };
    for (const Case& c : cases) {
        auto conditions = conditions_from_json(c.in);
        ASSERT_TRUE(conditions.ok()) << c.in;
        json::Writer w(json::Style::compact);
        conditions_to_json(*conditions, w);
        EXPECT_EQ(w.text(), std::string(R"({"extensions":[],"categories":[],"name_patterns":[],"exclude_patterns":[],"older_than_days":)") + c.tail)
            << c.in;
    }
}

TEST(RecordWrite, ActionKindFirstAndOtherKeysDropped) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Keys that do not belong to the kind are ignored on reading, so the "dest" of a stage_delete
    // is gone when it is written again. The last case shows that an array is read too, by
    // position: kind first, then its value.
    const Case cases[] = {
        {R"({"dest":"{documents}/Money","kind":"move_to"})", R"({"kind":"move_to","dest":"{documents}/Money"})"},
        {R"({"kind":"stage_delete","dest":"x"})", R"({"kind":"stage_delete"})"},
        {R"({"dest":"x","kind":"rename","pattern":"{name}"})", R"({"kind":"rename","pattern":"{name}"})"},
        {R"(["move_to","d"])", R"({"kind":"move_to","dest":"d"})"},
    };
    for (const Case& c : cases) {
        auto action = rule_action_from_json(c.in);
        ASSERT_TRUE(action.ok()) << c.in;
        json::Writer w(json::Style::compact);
        rule_action_to_json(*action, w);
        EXPECT_EQ(w.text(), c.out);
    }
}

TEST(RecordWrite, FolderLangOnlyWhenSetAndLast) {
    // The closing brace is left off so that each case can add its own last keys and close the
    // object itself.
    const std::string base = R"({"id":"r","name":"n","enabled":true,"action":{"kind":"stage_delete"})";
    // A null folder_lang counts as unset and is left out on writing, unlike preset, which is
    // written as null when it is unset.
    auto unset = rule_from_json(base + R"(,"folder_lang":null,"preset":"p"})");
    ASSERT_TRUE(unset.ok());
    EXPECT_TRUE(rule_to_json(*unset).ends_with(R"("preset":"p"})"));
    auto set = rule_from_json(base + R"(,"folder_lang":"fr"})");
    ASSERT_TRUE(set.ok());
    EXPECT_TRUE(rule_to_json(*set).ends_with(R"("preset":null,"folder_lang":"fr"})"));
}

TEST(RecordWrite, PrettyRecipeLayout) {
    Rule r;
    r.id = "r";
    r.name = "n";
    r.watches = {"{downloads}"};
    r.conditions.categories = {Category::Images};
    r.action = MoveTo{"{pictures}/Shots"};
    r.mode = Mode::manual;
    r.folder_lang = "en";
    // Pretty layout indents by two spaces a level, keeps an empty list as [] on one line and ends
    // without a newline. The recipe never sets enabled, so the false here is the default of Rule.
    EXPECT_EQ(rule_to_json_pretty(r),
              "{\n"
              "  \"id\": \"r\",\n"
              "  \"name\": \"n\",\n"
              "  \"enabled\": false,\n"
              "  \"watches\": [\n"
              "    \"{downloads}\"\n"
              "  ],\n"
              "  \"conditions\": {\n"
              "    \"extensions\": [],\n"
              "    \"categories\": [\n"
              "      \"Images\"\n"
              "    ],\n"
              "    \"name_patterns\": [],\n"
              "    \"exclude_patterns\": [],\n"
              "    \"older_than_days\": null\n"
              "  },\n"
              "  \"action\": {\n"
              "    \"kind\": \"move_to\",\n"
              "    \"dest\": \"{pictures}/Shots\"\n"
              "  },\n"
              "  \"mode\": \"manual\",\n"
              "  \"include_junk\": false,\n"
              "  \"preset\": null,\n"
              "  \"folder_lang\": \"en\"\n"
              "}");
}

TEST(RecordWrite, ConfigLeavesOutEmptyGrantsAndRating) {
    Config c;
    c.version = 3;
    c.first_run_ts = -7;
    // This holds the whole reply except its closing brace, so each check below can add the
    // optional keys that should follow "pinned".
    const std::string head =
        R"({"version":3,"first_run_ts":-7,"settings":{"settle_seconds":10,"rescan_minutes":15,"staging_age_out_days":30,"close_to_tray":true,"close_prompted":false,"theme":"system","zoom_percent":100,"language":"system"},"rules":[],"pinned":[])";
    EXPECT_EQ(config_reply_json(c), head + "}");

    // Grants are written sorted by the byte values of their keys, not in the order given: b, B, a
    // becomes B, a, b, since capitals come before small letters. One rating field that is set is
    // enough to write all three, so last_undo 5 brings two empty lists with it.
    c.folder_grants = {{"b", "1"}, {"B", "2"}, {"a", "3"}};
    c.rating.last_undo = 5;
    EXPECT_EQ(config_reply_json(c),
              head + R"(,"folder_grants":{"B":"2","a":"3","b":"1"},"rating":{"asked":[],"versions":[],"last_undo":5}})");

    c.folder_grants.clear();
    // Now the list is filled and last_undo is 0, which shows that the rating is kept for any of
    // its parts and that the zero is then written as well.
    c.rating = RatingLog{{9}, {}, 0};
    EXPECT_EQ(config_reply_json(c), head + R"(,"rating":{"asked":[9],"versions":[],"last_undo":0}})");
}

TEST(RecordWrite, EntryLeavesOutEmptyRunAndWhy) {
    // Quotes in a path must be escaped, while the two UTF-8 bytes of the accented letter go out as
    // they are. The empty run is left out; the filled why is kept.
    UndoEntry e{"1-2", -3, "Mine", "moved", "/a/\"q\"", "/b/caf\xC3\xA9", false, true, false, "", "bill"};
    const std::string line = undo_line(e);
    EXPECT_EQ(line,
              R"({"id":"1-2","ts":-3,"rule":"Mine","kind":"moved","from":"/a/\"q\"","to":"/b/caf)"
              "\xC3\xA9"
              R"(","undone":false,"redone":true,"purged":false,"why":"bill"})"
              "\n");
    EXPECT_EQ(parse_undo_line(line), e);
    // The final newline is cut off and replaced by "\r\n", so a line with a Windows ending still
    // reads as the same entry.
    EXPECT_EQ(parse_undo_line(line.substr(0, line.size() - 1) + "\r\n"), e);
    // One line holds one entry: a second object after the first makes the whole line unreadable,
    // rather than the first being taken. A byte order mark in front is refused too.
    EXPECT_FALSE(parse_undo_line(line.substr(0, line.size() - 1) + R"({"id":"x"})").has_value());
    EXPECT_FALSE(parse_undo_line("\xEF\xBB\xBF" + line).has_value());
    e.run = "1-1";
    EXPECT_TRUE(undo_entry_to_json(e).ends_with(R"("run":"1-1","why":"bill"})"));
}

// What an entry knows of its recipe, its file and its drives comes after `why`, each key
// only when known, so a line of an older version reads and writes back as it was.
TEST(RecordWrite, EntryWritesItsRecipeFileAndDrivesOnlyWhenKnown) {
    UndoEntry e{"1-2", 5, "Mine", "moved", "/a/x", "/b/x", false, false, false, "", ""};
    const std::string bare = R"({"id":"1-2","ts":5,"rule":"Mine","kind":"moved","from":"/a/x",)"
                             R"("to":"/b/x","undone":false,"redone":false,"purged":false})";
    EXPECT_EQ(undo_entry_to_json(e), bare);
    e.why = "bill";
    e.rule_id = "r7";
    // This number is beyond 2^53, so reading or writing it through a double would change its last
    // digits and the comparison below would fail.
    e.file = FileIdentity{12, -1'700'000'000'123'456'789};
    e.from_drive = "/media/u/Card";
    e.to_drive = "/";
    const std::string known = undo_entry_to_json(e);
    EXPECT_TRUE(known.ends_with(R"("why":"bill","rule_id":"r7","file":{"ino":12,)"
                                R"("born":-1700000000123456789},"from_drive":"/media/u/Card",)"
                                R"("to_drive":"/"})"));
    EXPECT_EQ(*undo_entry_from_json(known), e);
    // The birth time is optional inside the file object: without it the key is left out, not
    // written as null, and the entry still reads back equal.
    e.file->born_ns.reset();
    EXPECT_NE(undo_entry_to_json(e).find(R"("file":{"ino":12},)"), std::string::npos);
    EXPECT_EQ(*undo_entry_from_json(undo_entry_to_json(e)), e);
    // A file without its inode number, or a birth time that is no integer, reads as no entry.
    EXPECT_FALSE(parse_undo_line(bare.substr(0, bare.size() - 1) + R"(,"file":{"born":1}})"));
    EXPECT_FALSE(
        parse_undo_line(bare.substr(0, bare.size() - 1) + R"(,"file":{"ino":1,"born":"x"}})"));
}

TEST(RecordWrite, WrittenRecordsReadBackTheSame) {
    Config c;
    c.version = 7;
    // The 64-bit limits, here and in settle_seconds, older_than_days and last_undo, must survive
    // exactly, which a detour through floating point would not allow.
    c.first_run_ts = INT64_MIN;
    c.settings.theme = Theme::dark;
    c.settings.zoom_percent = 65535;
    c.settings.settle_seconds = UINT64_MAX;
    c.settings.language = "de";
    Rule r;
    r.id = "x\ty";
    r.name = "\xD9\x81\xD8\xA7";
    r.enabled = true;
    // Lists are kept as given: the empty string, the repeated folder and, below, "pdf" beside
    // "PDF" must all come back, with no merging or case folding.
    r.watches = {"", "{desktop}", "{desktop}"};
    r.conditions = {{"pdf", "PDF"}, {Category::Other, Category::Other}, {"*a*"}, {"b?"}, UINT64_MAX, true, {"w"}};
    r.action = Rename{"{name}-{date}.{ext}"};
    r.include_junk = true;
    r.preset = "p";
    r.folder_lang = "ar";
    // The second recipe has nothing set, so the defaults of Rule must also be writable and
    // readable.
    c.rules = {r, Rule{}};
    c.pinned = {"/p"};
    c.folder_grants = {{"/g", "t"}};
    c.rating = {{1, -2}, {"1.0.0"}, INT64_MAX};

    for (const std::string& text : {config_to_json_pretty(c), config_reply_json(c)}) {
        auto back = config_from_json(text);
        ASSERT_TRUE(back.ok()) << back.error_text();
        EXPECT_EQ(*back, c);
    }
    // No value in this config contains a space or a newline, so finding either would mean that
    // layout slipped into the compact text.
    EXPECT_EQ(config_reply_json(c).find_first_of(" \n"), std::string::npos);
    EXPECT_EQ(theme_reply_json(Theme::system), "\"system\"");
}

}  // namespace
}  // namespace tidyloom
