#include <array>

#include "records/category.hpp"
#include "records/json_parse.hpp"
#include "records/json_read.hpp"
#include "records/rule_json.hpp"

namespace tidyloom {

namespace {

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

Result<std::optional<std::uint64_t>> read_days(const json::Value& v) {
    if (v.is_null()) return std::optional<std::uint64_t>();
    auto days = json::read_u64(v);
    if (!days) return days.error();
    return std::optional<std::uint64_t>(*days);
}

Status read_extensions(const json::Value& v, Conditions& c) {
    return json::assign(json::read_string_list(v), c.extensions);
}
Status read_category_list(const json::Value& v, Conditions& c) {
    return json::assign(read_categories(v), c.categories);
}
Status read_name_patterns(const json::Value& v, Conditions& c) {
    return json::assign(json::read_string_list(v), c.name_patterns);
}
Status read_exclude_patterns(const json::Value& v, Conditions& c) {
    return json::assign(json::read_string_list(v), c.exclude_patterns);
}
Status read_older_than_days(const json::Value& v, Conditions& c) {
    return json::assign(read_days(v), c.older_than_days);
}
Status read_pdf_text(const json::Value& v, Conditions& c) {
    return json::assign(json::read_bool(v), c.pdf_text);
}
Status read_pdf_words(const json::Value& v, Conditions& c) {
    return json::assign(json::read_string_list(v), c.pdf_words);
}

constexpr std::array<json::Field<Conditions>, 7> kConditionFields = {{
    {"extensions", false, read_extensions},
    {"categories", false, read_category_list},
    {"name_patterns", false, read_name_patterns},
    {"exclude_patterns", false, read_exclude_patterns},
    {"older_than_days", false, read_older_than_days},
    {"pdf_text", false, read_pdf_text},
    {"pdf_words", false, read_pdf_words},
}};

json::Value strings_value(const std::vector<std::string>& list) {
    json::Array a;
    a.reserve(list.size());
    for (const std::string& s : list) a.emplace_back(s);
    return a;
}

}  // namespace

Result<Conditions> conditions_from_value(const json::Value& v) {
    return json::read_record<Conditions>(v, kConditionFields, "struct Conditions");
}

Result<Conditions> conditions_from_json(std::string_view text) {
    auto v = json::parse(text);
    if (!v) return v.error();
    return conditions_from_value(*v);
}

json::Value conditions_to_value(const Conditions& c) {
    json::Object o;
    o.push_back({"extensions", strings_value(c.extensions)});
    json::Array categories;
    for (Category cat : c.categories) categories.emplace_back(category_name(cat));
    o.push_back({"categories", std::move(categories)});
    o.push_back({"name_patterns", strings_value(c.name_patterns)});
    o.push_back({"exclude_patterns", strings_value(c.exclude_patterns)});
    o.push_back({"older_than_days",
                 c.older_than_days ? json::Value(*c.older_than_days) : json::Value()});
    if (c.pdf_text) o.push_back({"pdf_text", true});
    if (!c.pdf_words.empty()) o.push_back({"pdf_words", strings_value(c.pdf_words)});
    return o;
}

void conditions_to_json(const Conditions& c, json::Writer& w) {
    w.value(conditions_to_value(c));
}

}  // namespace tidyloom
