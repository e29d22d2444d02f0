/*
 * Reads and writes recipes through a table of fields that serves both directions, so a key's name
 * and its converters stand in one row. JSON text is parsed first and then takes the same path as a
 * parsed value, into json::read_record with a default Rule to fill. The writers of a Rule end in
 * json::write_record, with the whole table or with the rows a user sees. A failure is passed up as
 * the error of the Result.
 */
#include "records/rule_json.hpp"

#include <array>

#include "platform/json_parse.hpp"
#include "records/category.hpp"
#include "records/json_fields.hpp"

namespace tidyloom {

namespace {

// Indexed by the value of Mode in both directions, so the order must be the enum's: "manual" is at
// 1, as is Mode::manual.
constexpr std::array<std::string_view, 2> kModeNames = {"watch", "manual"};

void write_mode(const Mode& m, json::Writer& w) { w.string(mode_name(m)); }
// A recipe without a preset still gets the key, with null as its value.
void write_preset(const std::optional<std::string>& preset, json::Writer& w) {
    if (preset) {
        w.string(*preset);
    } else {
        w.null();
    }
}
// Needs a set value. The field_unless_empty row leaves the key out when there is none.
void write_folder_lang(const std::optional<std::string>& lang, json::Writer& w) { w.string(*lang); }

// The order of the rows is the order of the keys in the text. kRuleContentFields picks rows by
// position, so a row put in before the last one shifts its indexes. The flag marks a key that must
// be present.
constexpr std::array<json::Field<Rule>, 10> kRuleFields = {{
    json::field<&Rule::id, json::read_string>("id", true),
    json::field<&Rule::name, json::read_string>("name", true),
    json::field<&Rule::enabled, json::read_bool>("enabled", true),
    json::field<&Rule::watches, watches_from_value>("watches", false),
    json::field<&Rule::conditions, conditions_from_value, conditions_to_json>("conditions", false),
    json::field<&Rule::action, rule_action_from_value, rule_action_to_json>("action", true),
    json::field<&Rule::mode, mode_from_value, write_mode>("mode", false),
    json::field<&Rule::include_junk, json::read_bool>("include_junk", false),
    json::field<&Rule::preset, json::read_optional_string, write_preset>("preset", false),
    json::field_unless_empty<&Rule::folder_lang, json::read_optional_string, write_folder_lang>(
        "folder_lang", false),
}};

// The rows of kRuleFields that a user sees.
constexpr std::array<json::Field<Rule>, 6> kRuleContentFields = {
    {kRuleFields[1], kRuleFields[3], kRuleFields[4], kRuleFields[5], kRuleFields[6],
     kRuleFields[7]}};

}  // namespace

std::string_view mode_name(Mode m) { return kModeNames[static_cast<std::size_t>(m)]; }

Result<Mode> mode_from_value(const json::Value& v) {
    auto index = json::read_unit_variant(v, kModeNames);
    if (!index) return index.error();
    return static_cast<Mode>(*index);
}

Result<std::vector<std::string>> watches_from_value(const json::Value& v) {
    // Null gives an empty list, and a single text becomes a list of one.
    if (v.is_null()) return std::vector<std::string>();
    if (v.is_string()) return std::vector<std::string>{v.as_string()};
    if (v.is_array()) {
        std::vector<std::string> list;
        list.reserve(v.as_array().size());
        for (const json::Value& e : v.as_array()) {
            // One element that is not a text fails the whole list; it is not skipped.
            if (!e.is_string()) return make_error(std::string(kOneOrManyMessage));
            list.push_back(e.as_string());
        }
        return list;
    }
    return make_error(std::string(kOneOrManyMessage));
}

Result<Rule> rule_from_value(const json::Value& v) {
    Rule initial;
    // Only a start value: "action" is a required key, so a successful read replaces it.
    initial.action = MoveTo{};
    return json::read_record<Rule>(v, kRuleFields, "struct Rule", std::move(initial));
}

Result<Rule> rule_from_json(std::string_view text) {
    auto v = json::parse(text);
    if (!v) return v.error();
    return rule_from_value(*v);
}

void rule_to_json(const Rule& r, json::Writer& w) { json::write_record<Rule>(r, kRuleFields, w); }

std::string rule_to_json(const Rule& r) {
    json::Writer w(json::Style::compact);
    rule_to_json(r, w);
    return w.take();
}

// Recipes that differ only in id, enabled, preset or folder_lang give the same text here.
std::string rule_content_json(const Rule& r) {
    json::Writer w(json::Style::compact);
    json::write_record<Rule>(r, kRuleContentFields, w);
    return w.take();
}

std::string rule_to_json_pretty(const Rule& r) {
    json::Writer w(json::Style::pretty);
    rule_to_json(r, w);
    return w.take();
}

Result<std::vector<Rule>> rules_from_value(const json::Value& v) {
    if (!v.is_array()) return json::invalid_type(v, "a sequence of rules");
    std::vector<Rule> rules;
    rules.reserve(v.as_array().size());
    for (const json::Value& e : v.as_array()) {
        auto r = rule_from_value(e);
        if (!r) return r.error();
        rules.push_back(std::move(r).value());
    }
    return rules;
}

void rules_to_json(const std::vector<Rule>& rules, json::Writer& w) {
    w.begin_array();
    for (const Rule& r : rules) rule_to_json(r, w);
    w.end_array();
}

}  // namespace tidyloom
