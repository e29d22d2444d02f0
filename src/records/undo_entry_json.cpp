#include "records/undo_entry_json.hpp"

#include <array>

#include "platform/json_parse.hpp"
#include "records/json_fields.hpp"

namespace tidyloom {

namespace {

constexpr std::array<json::Field<UndoEntry>, 11> kEntryFields = {{
    json::field<&UndoEntry::id, json::read_string>("id", true),
    json::field<&UndoEntry::ts, json::read_i64>("ts", true),
    json::field<&UndoEntry::rule, json::read_string>("rule", true),
    json::field<&UndoEntry::kind, json::read_string>("kind", true),
    json::field<&UndoEntry::from, json::read_string>("from", true),
    json::field<&UndoEntry::to, json::read_string>("to", true),
    json::field<&UndoEntry::undone, json::read_bool>("undone", false),
    json::field<&UndoEntry::redone, json::read_bool>("redone", false),
    json::field<&UndoEntry::purged, json::read_bool>("purged", false),
    json::field_unless_empty<&UndoEntry::run, json::read_string>("run", false),
    json::field_unless_empty<&UndoEntry::why, json::read_string>("why", false),
}};

}  // namespace

Result<UndoEntry> undo_entry_from_value(const json::Value& v) {
    return json::read_record<UndoEntry>(v, kEntryFields, "struct UndoEntry");
}

Result<UndoEntry> undo_entry_from_json(std::string_view text) {
    auto v = json::parse(text);
    if (!v) return v.error();
    return undo_entry_from_value(*v);
}

void undo_entry_to_json(const UndoEntry& e, json::Writer& w) {
    json::write_record<UndoEntry>(e, kEntryFields, w);
}

std::string undo_entry_to_json(const UndoEntry& e) {
    json::Writer w(json::Style::compact);
    undo_entry_to_json(e, w);
    return w.take();
}

std::optional<UndoEntry> parse_undo_line(std::string_view line) {
    auto entry = undo_entry_from_json(line);
    if (!entry) return std::nullopt;
    return std::move(entry).value();
}

std::string undo_line(const UndoEntry& e) {
    std::string line;
    append_undo_line(line, e);
    return line;
}

void append_undo_line(std::string& lines, const UndoEntry& e) {
    json::Writer w(json::Style::compact, std::move(lines));
    undo_entry_to_json(e, w);
    lines = w.take();
    lines += '\n';
}

std::size_t undo_entry_json_size_hint(const UndoEntry& e) {
    // The keys, quotes, commas, braces, three "false" and the longest ts.
    constexpr std::size_t kFixed = 140;
    return kFixed + e.id.size() + e.rule.size() + e.kind.size() + e.from.size() + e.to.size() +
           e.run.size() + e.why.size();
}

}  // namespace tidyloom
