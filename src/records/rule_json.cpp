#include "records/rule_json.hpp"

#include <array>

#include "records/category.hpp"
#include "records/json_parse.hpp"
#include "records/json_read.hpp"

namespace tidyloom {

namespace {

constexpr std::array<std::string_view, 2> kModeNames = {"watch", "manual"};

Status read_id(const json::Value& v, Rule& r) { return json::assign(json::read_string(v), r.id); }
Status read_name(const json::Value& v, Rule& r) { return json::assign(json::read_string(v), r.name); }
Status read_enabled(const json::Value& v, Rule& r) {
    return json::assign(json::read_bool(v), r.enabled);
}
Status read_watches(const json::Value& v, Rule& r) {
    return json::assign(watches_from_value(v), r.watches);
}
Status read_conditions(const json::Value& v, Rule& r) {
    return json::assign(conditions_from_value(v), r.conditions);
}
Status read_action(const json::Value& v, Rule& r) {
    return json::assign(rule_action_from_value(v), r.action);
}
Status read_mode(const json::Value& v, Rule& r) { return json::assign(mode_from_value(v), r.mode); }
Status read_include_junk(const json::Value& v, Rule& r) {
    return json::assign(json::read_bool(v), r.include_junk);
}
Status read_preset(const json::Value& v, Rule& r) {
    return json::assign(json::read_optional_string(v), r.preset);
}
Status read_folder_lang(const json::Value& v, Rule& r) {
    return json::assign(json::read_optional_string(v), r.folder_lang);
}

constexpr std::array<json::Field<Rule>, 10> kRuleFields = {{
    {"id", true, read_id},
    {"name", true, read_name},
    {"enabled", true, read_enabled},
    {"watches", false, read_watches},
    {"conditions", false, read_conditions},
    {"action", true, read_action},
    {"mode", false, read_mode},
    {"include_junk", false, read_include_junk},
    {"preset", false, read_preset},
    {"folder_lang", false, read_folder_lang},
}};

}  // namespace

std::string_view mode_name(Mode m) { return kModeNames[static_cast<std::size_t>(m)]; }

Result<Mode> mode_from_value(const json::Value& v) {
    auto index = json::read_unit_variant(v, kModeNames);
    if (!index) return index.error();
    return static_cast<Mode>(*index);
}

Result<std::vector<std::string>> watches_from_value(const json::Value& v) {
    if (v.is_null()) return std::vector<std::string>();
    if (v.is_string()) return std::vector<std::string>{v.as_string()};
    if (v.is_array()) {
        std::vector<std::string> list;
        list.reserve(v.as_array().size());
        for (const json::Value& e : v.as_array()) {
            if (!e.is_string()) return make_error(std::string(kOneOrManyMessage));
            list.push_back(e.as_string());
        }
        return list;
    }
    return make_error(std::string(kOneOrManyMessage));
}

Result<Rule> rule_from_value(const json::Value& v) {
    Rule initial;
    initial.action = MoveTo{};
    return json::read_record<Rule>(v, kRuleFields, "struct Rule", std::move(initial));
}

Result<Rule> rule_from_json(std::string_view text) {
    auto v = json::parse(text);
    if (!v) return v.error();
    return rule_from_value(*v);
}

void rule_to_json(const Rule& r, json::Writer& w) {
    w.begin_object();
    w.member("id", r.id);
    w.member("name", r.name);
    w.member("enabled", r.enabled);
    w.member("watches", r.watches);
    w.key("conditions");
    conditions_to_json(r.conditions, w);
    w.key("action");
    rule_action_to_json(r.action, w);
    w.member("mode", mode_name(r.mode));
    w.member("include_junk", r.include_junk);
    w.key("preset");
    if (r.preset) {
        w.string(*r.preset);
    } else {
        w.null();
    }
    if (r.folder_lang) w.member("folder_lang", *r.folder_lang);
    w.end_object();
}

std::string rule_to_json(const Rule& r) {
    json::Writer w(json::Style::compact);
    rule_to_json(r, w);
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

}  // namespace tidyloom
