#include "records/config_json.hpp"

#include <array>

#include "records/json_parse.hpp"
#include "records/json_read.hpp"
#include "records/rule_json.hpp"
#include "records/settings_json.hpp"

namespace tidyloom {

namespace {

Result<std::vector<std::int64_t>> read_times(const json::Value& v) {
    if (!v.is_array()) return json::invalid_type(v, "a sequence of integers");
    std::vector<std::int64_t> list;
    list.reserve(v.as_array().size());
    for (const json::Value& e : v.as_array()) {
        auto t = json::read_i64(e);
        if (!t) return t.error();
        list.push_back(*t);
    }
    return list;
}

Status read_asked(const json::Value& v, RatingLog& r) { return json::assign(read_times(v), r.asked); }
Status read_versions(const json::Value& v, RatingLog& r) {
    return json::assign(json::read_string_list(v), r.versions);
}
Status read_last_undo(const json::Value& v, RatingLog& r) {
    return json::assign(json::read_i64(v), r.last_undo);
}

constexpr std::array<json::Field<RatingLog>, 3> kRatingFields = {{
    {"asked", false, read_asked},
    {"versions", false, read_versions},
    {"last_undo", false, read_last_undo},
}};

// A map of texts; of a repeated key the last value stays.
Result<std::map<std::string, std::string>> read_grants(const json::Value& v) {
    if (!v.is_object()) return json::invalid_type(v, "a map of strings");
    std::map<std::string, std::string> grants;
    for (const json::Member& m : v.as_object()) {
        if (!m.value.is_string()) return json::invalid_type(m.value, "a string");
        grants[m.key] = m.value.as_string();
    }
    return grants;
}

Status read_version(const json::Value& v, Config& c) { return json::assign(json::read_u32(v), c.version); }
Status read_first_run(const json::Value& v, Config& c) {
    return json::assign(json::read_i64(v), c.first_run_ts);
}
Status read_settings(const json::Value& v, Config& c) {
    return json::assign(settings_from_value(v), c.settings);
}
Status read_rule_list(const json::Value& v, Config& c) { return json::assign(rules_from_value(v), c.rules); }
Status read_pinned(const json::Value& v, Config& c) {
    return json::assign(json::read_string_list(v), c.pinned);
}
Status read_folder_grants(const json::Value& v, Config& c) {
    return json::assign(read_grants(v), c.folder_grants);
}
Status read_rating(const json::Value& v, Config& c) {
    return json::assign(rating_log_from_value(v), c.rating);
}

constexpr std::array<json::Field<Config>, 7> kConfigFields = {{
    {"version", false, read_version},
    {"first_run_ts", true, read_first_run},
    {"settings", true, read_settings},
    {"rules", true, read_rule_list},
    {"pinned", false, read_pinned},
    {"folder_grants", false, read_folder_grants},
    {"rating", false, read_rating},
}};

}  // namespace

Result<RatingLog> rating_log_from_value(const json::Value& v) {
    return json::read_record<RatingLog>(v, kRatingFields, "struct RatingLog");
}

Result<RatingLog> rating_log_from_json(std::string_view text) {
    auto v = json::parse(text);
    if (!v) return v.error();
    return rating_log_from_value(*v);
}

void rating_log_to_json(const RatingLog& r, json::Writer& w) {
    w.begin_object();
    w.key("asked");
    w.begin_array();
    for (std::int64_t t : r.asked) w.integer(t);
    w.end_array();
    w.member("versions", r.versions);
    w.member("last_undo", r.last_undo);
    w.end_object();
}

Result<Config> config_from_value(const json::Value& v) {
    Config initial;
    initial.version = 0;
    return json::read_record<Config>(v, kConfigFields, "struct Config", std::move(initial));
}

Result<Config> config_from_json(std::string_view text) {
    auto v = json::parse(text);
    if (!v) return v.error();
    return config_from_value(*v);
}

void config_to_json(const Config& c, json::Writer& w) {
    w.begin_object();
    w.member("version", c.version);
    w.member("first_run_ts", c.first_run_ts);
    w.key("settings");
    settings_to_json(c.settings, w);
    w.key("rules");
    w.begin_array();
    for (const Rule& r : c.rules) rule_to_json(r, w);
    w.end_array();
    w.member("pinned", c.pinned);
    if (!c.folder_grants.empty()) {
        w.key("folder_grants");
        w.begin_object();
        // std::map orders its keys by byte value.
        for (const auto& [folder, grant] : c.folder_grants) w.member(folder, grant);
        w.end_object();
    }
    if (!c.rating.empty()) {
        w.key("rating");
        rating_log_to_json(c.rating, w);
    }
    w.end_object();
}

std::string config_to_json_pretty(const Config& c) {
    json::Writer w(json::Style::pretty);
    config_to_json(c, w);
    return w.take();
}

std::string config_reply_json(const Config& c) {
    json::Writer w(json::Style::compact);
    config_to_json(c, w);
    return w.take();
}

}  // namespace tidyloom
