// Reading records out of a json::Value. A record is read from an object (keys compared
// byte for byte, an unknown key skipped, a known key given twice failing, a missing
// required key failing) or from an array of its fields in declaration order. The first
// failure ends the read; nothing is repaired field by field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json_value.hpp"
#include "platform/result.hpp"

namespace tidyloom::json {

// The reader's messages.
Error missing_field(std::string_view key);    // missing field `key`
Error duplicate_field(std::string_view key);  // duplicate field `key`
Error invalid_type(const Value& got, std::string_view expected);
Error invalid_length(std::size_t got, std::string_view expected);
Error unknown_variant(std::string_view got, std::span<const std::string_view> allowed);

// Scalars. Integers must be written without fraction or exponent and fit the type.
Result<std::string> read_string(const Value& v);
Result<bool> read_bool(const Value& v);
Result<std::uint64_t> read_u64(const Value& v);
Result<std::uint32_t> read_u32(const Value& v);
Result<std::uint16_t> read_u16(const Value& v);
Result<std::int64_t> read_i64(const Value& v);
// A text, or null for none.
Result<std::optional<std::string>> read_optional_string(const Value& v);
// An array of texts only (null is not an empty list).
Result<std::vector<std::string>> read_string_list(const Value& v);

// A unit enum: one of `names` as a text, or an object with exactly one member whose key is
// one of `names` and whose value is null. Gives the index into `names`.
Result<std::size_t> read_unit_variant(const Value& v, std::span<const std::string_view> names);

class Writer;

// One row of a record's field table (see json_fields.hpp, which makes rows and writes
// records from them). A row with no writer is only read.
template <class Record>
struct Field {
    std::string_view key;
    bool required;
    Status (*read)(const Value& v, Record& into);
    void (*write)(const Record& from, Writer& w) = nullptr;
    // Left out of a write when this says so; never left out when there is none.
    bool (*omitted)(const Record& from) = nullptr;
};

// Reads a record from its object or array form. `initial` holds the defaults of the
// optional fields; `what` names the record in a type error ("struct Rule").
template <class Record>
Result<Record> read_record(const Value& v, std::span<const Field<Record>> fields,
                           std::string_view what, Record initial = {}) {
    Record record = std::move(initial);
    std::size_t last_required = 0;  // one past the last required field
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].required) last_required = i + 1;
    }
    if (v.is_array()) {
        const Array& items = v.as_array();
        if (items.size() < last_required || items.size() > fields.size()) {
            std::string expected(what);
            expected += last_required == fields.size()
                            ? " with " + std::to_string(fields.size()) + " elements"
                            : " with " + std::to_string(last_required) + " to " +
                                  std::to_string(fields.size()) + " elements";
            return invalid_length(items.size(), expected);
        }
        for (std::size_t i = 0; i < items.size(); ++i) {
            Status s = fields[i].read(items[i], record);
            if (!s) return s.error();
        }
        return record;
    }
    if (!v.is_object()) return invalid_type(v, what);
    std::vector<bool> seen(fields.size(), false);
    for (const Member& m : v.as_object()) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].key != m.key) continue;
            if (seen[i]) return duplicate_field(m.key);
            seen[i] = true;
            Status s = fields[i].read(m.value, record);
            if (!s) return s.error();
            break;
        }
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].required && !seen[i]) return missing_field(fields[i].key);
    }
    return record;
}

// Assigns a read result to a field, or passes its error on.
template <class T, class U>
Status assign(Result<T> result, U& field) {
    if (!result) return result.error();
    field = std::move(result).value();
    return Status::success();
}

}  // namespace tidyloom::json
