// JSON form of a logbook entry: one compact object per logbook line.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json_value.hpp"
#include "platform/result.hpp"
#include "records/json_write.hpp"
#include "records/undo_entry.hpp"

namespace tidyloom {

Result<UndoEntry> undo_entry_from_value(const json::Value& v);
Result<UndoEntry> undo_entry_from_json(std::string_view text);
// id, ts, rule, kind, from, to, undone, redone, purged always; run, why, rule_id, file
// ({"ino", "born"}, born only where known), from_drive and to_drive only when not empty.
void undo_entry_to_json(const UndoEntry& e, json::Writer& w);
std::string undo_entry_to_json(const UndoEntry& e);

// A file's identity as an entry's `file` holds it: {"ino", "born"}, born only where known.
Result<FileIdentity> file_identity_from_value(const json::Value& v);
void file_identity_to_json(const FileIdentity& id, json::Writer& w);

// One logbook line: exactly one entry followed by nothing but JSON whitespace (a trailing
// "\r" or "\n" included). None for any other line.
std::optional<UndoEntry> parse_undo_line(std::string_view line);
// The entry as one line, ended by "\n".
std::string undo_line(const UndoEntry& e);
// The same line added to `lines`.
void append_undo_line(std::string& lines, const UndoEntry& e);
// The length of the entry's compact text, or a little more (texts with characters to
// escape come out longer): room to reserve.
std::size_t undo_entry_json_size_hint(const UndoEntry& e);

}  // namespace tidyloom
