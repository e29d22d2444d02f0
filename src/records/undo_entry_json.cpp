/*
 * Turns logbook entries into compact JSON lines and back. Two tables of fields do the work, one
 * for the entry and one for the file identity nested in it, each used for reading and writing
 * alike. A line is parsed, then read by the entry's table; a failure on the way ends in an empty
 * optional from parse_undo_line, without its reason. Lines are written by append_undo_line, on
 * which undo_line is built.
 */
#include "records/undo_entry_json.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "platform/json_parse.hpp"
#include "records/json_fields.hpp"

namespace tidyloom {

namespace {

// Wraps the number in an optional, the type of the member it fills.
Result<std::optional<std::int64_t>> read_born(const json::Value& v) {
    Result<std::int64_t> born = json::read_i64(v);
    if (!born) return born.error();
    return std::optional<std::int64_t>(*born);
}

// Needs a known birth time; the field_unless_empty row leaves the key out otherwise.
void write_born(const std::optional<std::int64_t>& born, json::Writer& w) { w.write(*born); }

// The keys are shorter than the member names. They are what stored lines hold, so changing one
// would make those lines unreadable or lose their birth time.
constexpr std::array<json::Field<FileIdentity>, 2> kIdentityFields = {{
    json::field<&FileIdentity::inode, json::read_u64>("ino", true),
    json::field_unless_empty<&FileIdentity::born_ns, read_born, write_born>("born", false),
}};

Result<std::optional<FileIdentity>> read_identity(const json::Value& v) {
    Result<FileIdentity> identity = file_identity_from_value(v);
    if (!identity) return identity.error();
    return std::optional<FileIdentity>(std::move(*identity));
}

// Needs a set identity, as write_born needs a birth time.
void write_identity(const std::optional<FileIdentity>& identity, json::Writer& w) {
    file_identity_to_json(*identity, w);
}

// The first six keys must be present. The three flags may be absent when read, though they are
// always written. The remaining keys may be absent too and leave their members empty, which is how
// lines of older versions still load. A new key must therefore not be required.
constexpr std::array<json::Field<UndoEntry>, 15> kEntryFields = {{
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
    json::field_unless_empty<&UndoEntry::rule_id, json::read_string>("rule_id", false),
    json::field_unless_empty<&UndoEntry::file, read_identity, write_identity>("file", false),
    json::field_unless_empty<&UndoEntry::from_drive, json::read_string>("from_drive", false),
    json::field_unless_empty<&UndoEntry::to_drive, json::read_string>("to_drive", false),
}};

}  // namespace

Result<FileIdentity> file_identity_from_value(const json::Value& v) {
    return json::read_record<FileIdentity>(v, kIdentityFields, "struct FileIdentity");
}

void file_identity_to_json(const FileIdentity& id, json::Writer& w) {
    json::write_record<FileIdentity>(id, kIdentityFields, w);
}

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
    // The text so far moves into the writer and comes back longer from take(), so `lines` must not
    // be used in between.
    json::Writer w(json::Style::compact, std::move(lines));
    undo_entry_to_json(e, w);
    lines = w.take();
    // JSON does not allow a raw newline inside a string, so in compact text this one marks the end
    // of the entry.
    lines += '\n';
}

std::size_t undo_entry_json_size_hint(const UndoEntry& e) {
    // The keys, quotes, commas, braces, three "false" and the longest ts; the keys of the
    // optional fields and the longest file identity.
    constexpr std::size_t kFixed = 140;
    // The two constants belong together: an entry with empty texts gives 250, one with 100 bytes
    // of text 350. A new field needs its key, and its text if it has one, counted here.
    constexpr std::size_t kOptional = 110;
    return kFixed + kOptional + e.id.size() + e.rule.size() + e.kind.size() + e.from.size() +
           e.to.size() + e.run.size() + e.why.size() + e.rule_id.size() + e.from_drive.size() +
           e.to_drive.size();
}

}  // namespace tidyloom
