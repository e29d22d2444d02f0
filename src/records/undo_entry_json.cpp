#include "records/undo_entry_json.hpp"

#include <array>

#include "records/json_parse.hpp"
#include "records/json_read.hpp"

namespace tidyloom {

namespace {

template <std::string UndoEntry::*field>
Status read_text(const json::Value& v, UndoEntry& e) {
    return json::assign(json::read_string(v), e.*field);
}
template <bool UndoEntry::*field>
Status read_flag(const json::Value& v, UndoEntry& e) {
    return json::assign(json::read_bool(v), e.*field);
}
Status read_ts(const json::Value& v, UndoEntry& e) { return json::assign(json::read_i64(v), e.ts); }

constexpr std::array<json::Field<UndoEntry>, 11> kEntryFields = {{
    {"id", true, read_text<&UndoEntry::id>},
    {"ts", true, read_ts},
    {"rule", true, read_text<&UndoEntry::rule>},
    {"kind", true, read_text<&UndoEntry::kind>},
    {"from", true, read_text<&UndoEntry::from>},
    {"to", true, read_text<&UndoEntry::to>},
    {"undone", false, read_flag<&UndoEntry::undone>},
    {"redone", false, read_flag<&UndoEntry::redone>},
    {"purged", false, read_flag<&UndoEntry::purged>},
    {"run", false, read_text<&UndoEntry::run>},
    {"why", false, read_text<&UndoEntry::why>},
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

namespace {

void write_entry(const UndoEntry& e, std::string_view run, json::Writer& w) {
    w.begin_object();
    w.member("id", e.id);
    w.member("ts", e.ts);
    w.member("rule", e.rule);
    w.member("kind", e.kind);
    w.member("from", e.from);
    w.member("to", e.to);
    w.member("undone", e.undone);
    w.member("redone", e.redone);
    w.member("purged", e.purged);
    if (!run.empty()) w.member("run", run);
    if (!e.why.empty()) w.member("why", e.why);
    w.end_object();
}

}  // namespace

void undo_entry_to_json(const UndoEntry& e, json::Writer& w) { write_entry(e, e.run, w); }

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
    std::string line = undo_entry_to_json(e);
    line += '\n';
    return line;
}

void append_undo_line(std::string& lines, const UndoEntry& e, std::string_view run) {
    json::Writer w(json::Style::compact, std::move(lines));
    write_entry(e, run, w);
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
