/*
 * Converts Conditions to and from JSON through one table of seven rows that both directions walk.
 * Text is parsed first, then json::read_record hands each value to its row, and the first row that
 * fails ends the read with its error. Two members need local readers and writers, the category
 * list and the optional day count; the rest use the shared ones.
 */
#include <array>

#include "platform/json_parse.hpp"
#include "records/category.hpp"
#include "records/json_fields.hpp"
#include "records/rule_json.hpp"

namespace tidyloom {

namespace {

// One element that is not a category fails the whole list, so a partial list never comes back.
// null fails too, since it is not an array.
Result<std::vector<Category>> read_categories(const json::Value& v) {
    if (!v.is_array()) return json::invalid_type(v, "a sequence of categories");
    std::vector<Category> list;
    list.reserve(v.as_array().size());
    for (const json::Value& e : v.as_array()) {
        auto c = category_from_value(e);
        if (!c) return c.error();
        list.push_back(*c);
    }
    return list;
}

// null gives an empty optional while 0 gives one holding 0, and write_days keeps the two apart on
// the way out.
Result<std::optional<std::uint64_t>> read_days(const json::Value& v) {
    if (v.is_null()) return std::optional<std::uint64_t>();
    auto days = json::read_u64(v);
    if (!days) return days.error();
    return std::optional<std::uint64_t>(*days);
}

void write_categories(const std::vector<Category>& list, json::Writer& w) {
    w.begin_array();
    for (Category c : list) w.string(category_name(c));
    w.end_array();
}
void write_days(const std::optional<std::uint64_t>& days, json::Writer& w) {
    if (days) {
        w.unsigned_integer(*days);
    } else {
        w.null();
    }
}

// Row order is part of the format: the array form is matched to the rows by position, and writes
// follow the same order. No row is required, so an empty object or array is accepted.
constexpr std::array<json::Field<Conditions>, 7> kConditionFields = {{
    json::field<&Conditions::extensions, json::read_string_list>("extensions", false),
    json::field<&Conditions::categories, read_categories, write_categories>("categories", false),
    json::field<&Conditions::name_patterns, json::read_string_list>("name_patterns", false),
    json::field<&Conditions::exclude_patterns, json::read_string_list>("exclude_patterns", false),
    json::field<&Conditions::older_than_days, read_days, write_days>("older_than_days", false),
    json::field_unless_empty<&Conditions::pdf_text, json::read_bool>("pdf_text", false),
    json::field_unless_empty<&Conditions::pdf_words, json::read_string_list>("pdf_words", false),
}};

}  // namespace

Result<Conditions> conditions_from_value(const json::Value& v) {
    return json::read_record<Conditions>(v, kConditionFields, "struct Conditions");
}

Result<Conditions> conditions_from_json(std::string_view text) {
    auto v = json::parse(text);
    if (!v) return v.error();
    return conditions_from_value(*v);
}

void conditions_to_json(const Conditions& c, json::Writer& w) {
    json::write_record<Conditions>(c, kConditionFields, w);
}

}  // namespace tidyloom
