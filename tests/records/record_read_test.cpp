// Reads of every record from JSON text: which inputs read and which fail, with what
// message where the message names a key.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/json_parse.hpp"
#include "records/config_json.hpp"
#include "records/recipe_file.hpp"
#include "records/rule_json.hpp"
#include "records/settings_json.hpp"
#include "records/undo_entry_json.hpp"

namespace tidyloom {
namespace {

// Sends JSON texts to the reader of each record and checks whether they read and, where the table
// gives one, the exact error message. Reader picks the function, read_error turns its result into
// an optional text, and the table loop compares that with kOk, kFails or a message. The helpers
// ending in _with supply a complete small record, so a row shows only the members it is about. Two
// further tests look at the values that were read and at readers that take an already parsed
// value.
enum class Reader { rule, conditions, action, settings, config, entry };

// An empty optional means that the read succeeded; the value itself is dropped here and checked in
// ValuesOfTheAcceptedForms.
std::optional<std::string> read_error(Reader reader, const std::string& text) {
    // The lambda is generic because the readers return results of different types.
    const auto error_of = [](const auto& result) -> std::optional<std::string> {
        if (result.ok()) return std::nullopt;
        return result.error_text();
    };
    switch (reader) {
        case Reader::rule: return error_of(rule_from_json(text));
        case Reader::conditions: return error_of(conditions_from_json(text));
        case Reader::action: return error_of(rule_action_from_json(text));
        case Reader::settings: return error_of(settings_from_json(text));
        case Reader::config: return error_of(config_from_json(text));
        case Reader::entry: return error_of(undo_entry_from_json(text));
    }
    // Each enumerator returns above, so only a value outside the enum gets here; the function
    // still has to return something on that path.
    return std::nullopt;
}

constexpr const char* kOk = nullptr;    // the read succeeds
constexpr const char* kFails = "";      // the read fails, any message
// The message for watches that are neither a text nor a list of texts. Rows store its c_str(),
// which stays valid because this constant outlives the table.
const std::string kOneOrMany = "data did not match any variant of untagged enum OneOrMany";

// A recipe with `extra` members after the required ones.
std::string rule_with(const std::string& extra) {
    // extra has to be empty or begin with a comma, since it is pasted straight after the last
    // member. The same holds for the three helpers below.
    return R"({"id":"r","name":"n","enabled":true,"action":{"kind":"stage_delete"})" + extra + "}";
}
std::string config_with(const std::string& extra) {
    // version is left out, so rows can add it without repeating a key. settings is present, and
    // adding it again is how the duplicate case is made.
    return R"({"first_run_ts":1,"settings":{"settle_seconds":1,"rescan_minutes":1,"staging_age_out_days":1},"rules":[])" +
           extra + "}";
}
std::string settings_with(const std::string& extra) {
    // These three numbers are the required settings; zoom, theme, language and the tray option
    // have defaults and come in through extra.
    return R"({"settle_seconds":1,"rescan_minutes":1,"staging_age_out_days":1)" + extra + "}";
}
std::string entry_with(const std::string& extra) {
    // The flag undone is left out, so a row can set it without causing a duplicate.
    return R"({"id":"1-1","ts":5,"rule":"r","kind":"moved","from":"/a","to":"/b")" + extra + "}";
}

// error is a bare pointer and not a std::string, so that null (must succeed) stays distinct from
// an empty text (must fail, message free). It has to point to text that outlives the table.
struct ReadCase {
    const char* what;
    Reader reader;
    std::string text;
    const char* error;  // kOk, kFails, or the exact message
};

// A known key given twice is an error even when both values agree or the first is null, while an
// unknown key may repeat. If several required keys are missing, the message names the first in the
// record's order: a recipe without name and action reports name, an entry without kind and from
// reports kind. Keys are case-sensitive, so Enabled is an unknown key and enabled is reported
// missing. Null does not mean absent for conditions, mode, theme, language or pinned; watches does
// accept it.
TEST(RecordRead, SucceedsOrFailsAsTheRecordRulesSay) {
    // A complete action, as stage_delete needs no other member. In object form it even ignores a
    // dest that is a number, but in array form a second element makes it fail. move_to, by
    // contrast, needs its dest, though the dest may be empty.
    const std::string stage = R"({"kind":"stage_delete"})";
    // Records also read from an array of their members in order, where trailing members with
    // defaults may be left out: a recipe takes 6 to 10 elements, and 5 or 11 fail. A mode, theme
    // or category may be a text or an object with that single key and null. Whole numbers must be
    // written as such, so 10.0 and 1e2 fail, and each must fit its field: zoom_percent stops at
    // 65535, version below 4294967296. ts is signed, so -5 reads, but 9223372036854775808 is one
    // too large.
    const ReadCase cases[] = {
        // Rule: keys
        {"minimal recipe", Reader::rule, rule_with(""), kOk},
        {"repeated id, same value", Reader::rule,
         R"({"id":"r","id":"r","name":"n","enabled":true,"action":)" + stage + "}",
         "duplicate field `id`"},
        {"preset null then text", Reader::rule, rule_with(R"(,"preset":null,"preset":"x")"),
         "duplicate field `preset`"},
        {"unknown key twice", Reader::rule, rule_with(R"(,"colour":1,"colour":[{}])"), kOk},
        {"misspelt enabled", Reader::rule,
         R"({"id":"r","name":"n","Enabled":true,"action":)" + stage + "}", "missing field `enabled`"},
        {"no name, no action", Reader::rule, R"({"id":"r","enabled":true})", "missing field `name`"},
        {"null for required id", Reader::rule,
         R"({"id":null,"name":"n","enabled":true,"action":)" + stage + "}", kFails},
        {"action null", Reader::rule, R"({"id":"r","name":"n","enabled":true,"action":null})", kFails},
        {"conditions null", Reader::rule, rule_with(R"(,"conditions":null)"), kFails},
        {"include_junk null", Reader::rule, rule_with(R"(,"include_junk":null)"), kFails},
        {"preset a number", Reader::rule, rule_with(R"(,"preset":3)"), kFails},
        {"recipe given as a text", Reader::rule, R"("r")", kFails},
        // Mode
        {"mode manual", Reader::rule, rule_with(R"(,"mode":"manual")"), kOk},
        {"mode Manual", Reader::rule, rule_with(R"(,"mode":"Manual")"), kFails},
        {"mode {manual:null}", Reader::rule, rule_with(R"(,"mode":{"manual":null})"), kOk},
        {"mode {manual:1}", Reader::rule, rule_with(R"(,"mode":{"manual":1})"), kFails},
        {"mode null", Reader::rule, rule_with(R"(,"mode":null)"), kFails},
        // watches
        {"watches text", Reader::rule, rule_with(R"(,"watches":"{downloads}")"), kOk},
        {"watches list", Reader::rule, rule_with(R"(,"watches":["a","","a"])"), kOk},
        {"watches null", Reader::rule, rule_with(R"(,"watches":null)"), kOk},
        {"watches number", Reader::rule, rule_with(R"(,"watches":5)"), kOneOrMany.c_str()},
        {"watches true", Reader::rule, rule_with(R"(,"watches":true)"), kOneOrMany.c_str()},
        {"watches object", Reader::rule, rule_with(R"(,"watches":{"a":"b"})"), kOneOrMany.c_str()},
        {"watches list with a number", Reader::rule, rule_with(R"(,"watches":["a",1])"),
         kOneOrMany.c_str()},
        // array forms
        {"rule array of 6", Reader::rule, R"(["r","n",true,[],{},)" + stage + "]", kOk},
        {"rule array of 10", Reader::rule,
         R"(["r","n",true,"a",[],)" + stage + R"(,"manual",true,"p","fr"])", kOk},
        {"rule array of 5", Reader::rule, R"(["r","n",true,[],{}])", kFails},
        {"rule array of 11", Reader::rule,
         R"(["r","n",true,"a",[],)" + stage + R"(,"manual",true,"p","fr",1])", kFails},
        {"conditions array empty", Reader::conditions, "[]", kOk},
        {"conditions array of 3", Reader::conditions, R"([["pdf"],["Images"],["*a*"]])", kOk},
        {"conditions array of 8", Reader::conditions, R"([[],[],[],[],null,false,[],1])", kFails},
        // Conditions: numbers and lists
        {"older 10.0", Reader::conditions, R"({"older_than_days":10.0})", kFails},
        {"older 1e2", Reader::conditions, R"({"older_than_days":1e2})", kFails},
        {"older -1", Reader::conditions, R"({"older_than_days":-1})", kFails},
        {"older text", Reader::conditions, R"({"older_than_days":"3"})", kFails},
        {"older u64 max", Reader::conditions, R"({"older_than_days":18446744073709551615})", kOk},
        {"older above u64", Reader::conditions, R"({"older_than_days":18446744073709551616})", kFails},
        {"older null then 5", Reader::conditions, R"({"older_than_days":null,"older_than_days":5})",
         "duplicate field `older_than_days`"},
        {"extensions null", Reader::conditions, R"({"extensions":null})", kFails},
        {"category lower case", Reader::conditions, R"({"categories":["images"]})", kFails},
        {"category as {Video:null}", Reader::conditions, R"({"categories":[{"Video":null}]})", kOk},
        {"category object of two keys", Reader::conditions,
         R"({"categories":[{"Video":null,"Audio":null}]})", kFails},
        {"pdf_text null", Reader::conditions, R"({"pdf_text":null})", kFails},
        // Action
        {"dest before kind", Reader::action, R"({"dest":"d","kind":"move_to"})", kOk},
        {"move_to without dest", Reader::action, R"({"kind":"move_to"})", "missing field `dest`"},
        {"move_to empty dest", Reader::action, R"({"kind":"move_to","dest":""})", kOk},
        {"kind twice, same text", Reader::action, R"({"kind":"rename","kind":"rename","pattern":"p"})",
         "duplicate field `kind`"},
        {"pattern twice", Reader::action, R"({"kind":"rename","pattern":"p","pattern":"q"})",
         "duplicate field `pattern`"},
        {"no kind", Reader::action, R"({"dest":"d"})", "missing field `kind`"},
        {"kind in capitals", Reader::action, R"({"kind":"Move_to","dest":"d"})", kFails},
        {"kind a number", Reader::action, R"({"kind":1})", kFails},
        {"stage_delete with dest", Reader::action, R"({"kind":"stage_delete","dest":5})", kOk},
        {"action array move_to", Reader::action, R"(["move_to","d"])", kOk},
        {"action array stage_delete", Reader::action, R"(["stage_delete"])", kOk},
        {"action array rename alone", Reader::action, R"(["rename"])", kFails},
        {"action array stage_delete and text", Reader::action, R"(["stage_delete","d"])", kFails},
        {"action array empty", Reader::action, "[]", "missing field `kind`"},
        {"action null", Reader::action, "null", kFails},
        // Settings
        {"settings minimal", Reader::settings, settings_with(""), kOk},
        {"settle 10.0", Reader::settings,
         R"({"settle_seconds":10.0,"rescan_minutes":1,"staging_age_out_days":1})", kFails},
        {"settings without rescan and age-out", Reader::settings, R"({"settle_seconds":1})",
         "missing field `rescan_minutes`"},
        {"zoom 70000", Reader::settings, settings_with(R"(,"zoom_percent":70000)"), kFails},
        {"zoom -1", Reader::settings, settings_with(R"(,"zoom_percent":-1)"), kFails},
        {"zoom 65535", Reader::settings, settings_with(R"(,"zoom_percent":65535)"), kOk},
        {"theme Dark", Reader::settings, settings_with(R"(,"theme":"Dark")"), kFails},
        {"theme {dark:null}", Reader::settings, settings_with(R"(,"theme":{"dark":null})"), kOk},
        {"theme null", Reader::settings, settings_with(R"(,"theme":null)"), kFails},
        {"language null", Reader::settings, settings_with(R"(,"language":null)"), kFails},
        {"close_to_tray twice", Reader::settings,
         settings_with(R"(,"close_to_tray":true,"close_to_tray":true)"), "duplicate field `close_to_tray`"},
        {"settings array of 3", Reader::settings, "[1,2,3]", kOk},
        {"settings array of 2", Reader::settings, "[1,2]", kFails},
        // Config
        {"config minimal", Reader::config, config_with(""), kOk},
        {"config without first_run_ts", Reader::config, "{}", "missing field `first_run_ts`"},
        {"config without rules", Reader::config,
         R"({"first_run_ts":1,"settings":{"settle_seconds":1,"rescan_minutes":1,"staging_age_out_days":1}})",
         "missing field `rules`"},
        {"version -1", Reader::config, config_with(R"(,"version":-1)"), kFails},
        {"version 3.0", Reader::config, config_with(R"(,"version":3.0)"), kFails},
        {"version above u32", Reader::config, config_with(R"(,"version":4294967296)"), kFails},
        {"settings twice", Reader::config,
         config_with(R"(,"settings":{"settle_seconds":1,"rescan_minutes":1,"staging_age_out_days":1})"),
         "duplicate field `settings`"},
        {"pinned null", Reader::config, config_with(R"(,"pinned":null)"), kFails},
        {"pinned with a number", Reader::config, config_with(R"(,"pinned":["a",1])"), kFails},
        {"unknown top-level key twice", Reader::config, config_with(R"(,"x":1,"x":2)"), kOk},
        {"grant not a text", Reader::config, config_with(R"(,"folder_grants":{"a":1})"), kFails},
        {"rating {}", Reader::config, config_with(R"(,"rating":{})"), kOk},
        {"asked 1.5", Reader::config, config_with(R"(,"rating":{"asked":[1.5]})"), kFails},
        {"a broken recipe fails the config", Reader::config,
         R"({"first_run_ts":1,"settings":[1,1,1],"rules":[)" + rule_with(R"(,"mode":"Manual")") + "]}",
         kFails},
        {"config array of 4", Reader::config, R"([3,1,[1,1,1],[]])", kOk},
        {"config array of 3", Reader::config, R"([3,1,[1,1,1]])", kFails},
        {"config with a byte-order mark", Reader::config, "\xEF\xBB\xBF" + config_with(""), kFails},
        // Logbook entry
        {"entry minimal", Reader::entry, entry_with(""), kOk},
        {"entry without to", Reader::entry, R"({"id":"1","ts":5,"rule":"r","kind":"moved","from":"/a"})",
         "missing field `to`"},
        {"entry without kind and from", Reader::entry, R"({"id":"1","ts":5,"rule":"r","to":"/b"})",
         "missing field `kind`"},
        {"ts 1.5e9", Reader::entry, R"({"id":"1","ts":1.5e9,"rule":"r","kind":"k","from":"a","to":"b"})",
         kFails},
        {"ts negative", Reader::entry, R"({"id":"1","ts":-5,"rule":"r","kind":"k","from":"a","to":"b"})", kOk},
        {"ts above i64", Reader::entry,
         R"({"id":"1","ts":9223372036854775808,"rule":"r","kind":"k","from":"a","to":"b"})", kFails},
        {"undone null", Reader::entry, entry_with(R"(,"undone":null)"), kFails},
        {"entry array of 6", Reader::entry, R"(["1",5,"r","moved","/a","/b"])", kOk},
        {"entry array of 12", Reader::entry, R"(["1",5,"r","moved","/a","/b",false,false,false,"","",1])",
         kFails},
    };
    for (const ReadCase& c : cases) {
        const std::optional<std::string> error = read_error(c.reader, c.text);
        // This compares addresses, not texts, and has to come first: kOk is null, and the branch
        // below reads through the pointer.
        if (c.error == kOk) {
            EXPECT_FALSE(error.has_value()) << c.what << ": " << error.value_or("");
        } else {
            // Stops the whole test when a read succeeds unexpectedly, because error is
            // dereferenced next. The rows after it are then not checked.
            ASSERT_TRUE(error.has_value()) << c.what << " should fail";
            // An empty expected text is kFails: the failure is enough, and the wording is left
            // open.
            if (*c.error != '\0') {
                // Here the texts are compared in full, so a changed wording or key name in a
                // message shows up.
                EXPECT_EQ(*error, c.error) << c.what;
            }
        }
    }
}

TEST(RecordRead, ValuesOfTheAcceptedForms) {
    // Combines two short forms: a lone text for watches becomes a list of one, and the object with
    // a null reads the same as the plain text manual.
    auto one = rule_from_json(rule_with(R"(,"watches":"{downloads}","mode":{"manual":null})"));
    ASSERT_TRUE(one.ok());
    EXPECT_EQ(one->watches, std::vector<std::string>{"{downloads}"});
    EXPECT_EQ(one->mode, Mode::manual);

    // Six elements are the least a recipe array may have. The fourth is watches as a lone text,
    // and the action is itself in array form.
    auto array = rule_from_json(R"(["r","n",true,"a",[],["move_to","d"]])");
    ASSERT_TRUE(array.ok());
    EXPECT_EQ(array->action, RuleAction(MoveTo{"d"}));
    // The array ended before mode, so this and the next two checks show the defaults: watch, no
    // junk, no preset.
    EXPECT_EQ(array->mode, Mode::watch);
    EXPECT_FALSE(array->include_junk);
    EXPECT_FALSE(array->preset.has_value());

    // Repeated categories are neither merged nor sorted; both spellings of a category give the
    // same value in its place.
    auto conditions = conditions_from_json(R"({"categories":["Other",{"Video":null},"Other"]})");
    ASSERT_TRUE(conditions.ok());
    EXPECT_EQ(conditions->categories,
              (std::vector<Category>{Category::Other, Category::Video, Category::Other}));

    // The reader keeps values as given: 99 is not rounded or limited, and de is taken as it
    // stands.
    auto settings = settings_from_json(settings_with(R"(,"zoom_percent":99,"language":"de")"));
    ASSERT_TRUE(settings.ok());
    // These members are absent from the text, so closing to the tray is on by default while the
    // prompt counts as not shown yet.
    EXPECT_TRUE(settings->close_to_tray);
    EXPECT_FALSE(settings->close_prompted);
    EXPECT_EQ(settings->theme, Theme::system);
    EXPECT_EQ(settings->zoom_percent, 99);
    EXPECT_EQ(settings->language, "de");
    // Without the key the language is the text system, whereas an explicit null fails in the table
    // above.
    EXPECT_EQ(settings_from_json(settings_with(""))->language, "system");

    // folder_grants keeps the last of a repeated key.
    auto config = config_from_json(config_with(R"(,"folder_grants":{"/a":"1","/b":"2","/a":"3"})"));
    ASSERT_TRUE(config.ok());
    // config_with writes no version; its absence reads as 0 and is no error.
    EXPECT_EQ(config->version, 0u);
    // A repeated key is tolerated here because these keys are data and not members of the record,
    // where a repeat fails.
    EXPECT_EQ(config->folder_grants, (std::map<std::string, std::string>{{"/a", "3"}, {"/b", "2"}}));
}

TEST(RecordRead, CommandArgumentsReadFromAParsedValue) {
    json::ParseOptions args;
    // With this option the parser settles repeated keys itself. The reader then sees one id, s,
    // where rule_from_json would refuse the same kind of text with a duplicate field error.
    args.last_key_wins = true;
    auto v = json::parse(R"({"rule":{"id":"r","id":"s","name":"n","enabled":false,"action":["stage_delete"]}})",
                         args);
    ASSERT_TRUE(v.ok());
    // rule_from_value takes the inner value and not the whole arguments object. The pointer from
    // find may be dereferenced because the text above contains rule.
    auto rule = rule_from_value(*v->find("rule"));
    ASSERT_TRUE(rule.ok()) << rule.error_text();
    EXPECT_EQ(rule->id, "s");
    // A value of the wrong kind must come back as an error, even though it is well-formed JSON.
    EXPECT_FALSE(rule_from_value(json::Value("text")).ok());
    EXPECT_FALSE(rule_from_value(json::Value(std::uint64_t{3})).ok());

    auto theme_args = json::parse(R"({"theme":{"dark":null}})");
    // theme_arg_from_ipc gets the whole arguments object and looks up theme itself. It accepts the
    // object form with null, as the settings reader does.
    EXPECT_EQ(*theme_arg_from_ipc(*theme_args), Theme::dark);
    // Names are case-sensitive here too: Dark is refused although dark is a theme.
    EXPECT_FALSE(theme_arg_from_ipc(*json::parse(R"({"theme":"Dark"})")).ok());
    EXPECT_FALSE(theme_arg_from_ipc(*json::parse(R"({"theme":3})")).ok());
    // Because the lookup happens inside, an empty object gives the same wording as a missing
    // member of a record.
    EXPECT_EQ(theme_arg_from_ipc(*json::parse("{}")).error_text(), "missing field `theme`");
}

}  // namespace
}  // namespace tidyloom
