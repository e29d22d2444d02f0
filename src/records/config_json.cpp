/*
 * Reads and writes Config and the RatingLog inside it, each through its own field table. The text
 * readers parse and then pass the value to the matching value reader, and the table of Config
 * calls the rating functions for its nested log, so a standalone log and an embedded one share a
 * format. Errors travel up unchanged from the first value that fails. The two string-returning
 * writers differ only in the style they give the Writer.
 */
#include "records/config_json.hpp"

#include <array>

#include "platform/json_parse.hpp"
#include "records/json_fields.hpp"
#include "records/rule_json.hpp"
#include "records/settings_json.hpp"

namespace tidyloom {

namespace {

// Fails on the first element that is not an integer within the signed 64-bit range, and then
// returns no times at all.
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

void write_times(const std::vector<std::int64_t>& times, json::Writer& w) {
    w.begin_array();
    for (std::int64_t t : times) w.integer(t);
    w.end_array();
}

// The order also defines the array form: [[5], ["a"], 9] gives asked {5}, versions {"a"} and
// last_undo 9.
constexpr std::array<json::Field<RatingLog>, 3> kRatingFields = {{
    json::field<&RatingLog::asked, read_times, write_times>("asked", false),
    json::field<&RatingLog::versions, json::read_string_list>("versions", false),
    json::field<&RatingLog::last_undo, json::read_i64>("last_undo", false),
}};

// A map of texts; of a repeated key the last value stays.
Result<std::map<std::string, std::string>> read_grants(const json::Value& v) {
    if (!v.is_object()) return json::invalid_type(v, "a map of strings");
    std::map<std::string, std::string> grants;
    for (const json::Member& m : v.as_object()) {
        // One value that is not a text fails the whole map; the message describes that value but
        // not its key.
        if (!m.value.is_string()) return json::invalid_type(m.value, "a string");
        grants[m.key] = m.value.as_string();
    }
    return grants;
}

void write_grants(const std::map<std::string, std::string>& grants, json::Writer& w) {
    w.begin_object();
    // std::map orders its keys by byte value.
    for (const auto& [folder, grant] : grants) w.member(folder, grant);
    w.end_object();
}
// Fits RatingLog::empty() to the row's omission test, which receives the whole Config and not the
// member.
bool rating_is_empty(const Config& c) { return c.rating.empty(); }

// An object must hold first_run_ts, settings and rules. The last required row is the fourth, so
// the array form takes 4 to 7 elements, and there version must be present because it comes first.
// A new row placed before the end would shift the positions of the array form.
constexpr std::array<json::Field<Config>, 7> kConfigFields = {{
    json::field<&Config::version, json::read_u32>("version", false),
    json::field<&Config::first_run_ts, json::read_i64>("first_run_ts", true),
    json::field<&Config::settings, settings_from_value, settings_to_json>("settings", true),
    json::field<&Config::rules, rules_from_value, rules_to_json>("rules", true),
    json::field<&Config::pinned, json::read_string_list>("pinned", false),
    json::field_unless_empty<&Config::folder_grants, read_grants, write_grants>("folder_grants", false),
    {"rating", false, json::read_member<&Config::rating, rating_log_from_value>,
     json::write_member<&Config::rating, rating_log_to_json>, rating_is_empty},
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
    json::write_record<RatingLog>(r, kRatingFields, w);
}

Result<Config> config_from_value(const json::Value& v) {
    Config initial;
    // read_record changes just the members whose keys it meets, so a text without "version" comes
    // back with 0.
    initial.version = 0;
    return json::read_record<Config>(v, kConfigFields, "struct Config", std::move(initial));
}

Result<Config> config_from_json(std::string_view text) {
    auto v = json::parse(text);
    if (!v) return v.error();
    return config_from_value(*v);
}

void config_to_json(const Config& c, json::Writer& w) {
    json::write_record<Config>(c, kConfigFields, w);
}

std::string config_to_json_pretty(const Config& c) {
    json::Writer w(json::Style::pretty);
    config_to_json(c, w);
    // take() moves the text out of the writer, which is not used again.
    return w.take();
}

std::string config_reply_json(const Config& c) {
    json::Writer w(json::Style::compact);
    config_to_json(c, w);
    return w.take();
}

}  // namespace tidyloom
