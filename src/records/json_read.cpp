/*
 * Turns single JSON values into C++ values and words the errors for those that do not fit. Each
 * reader checks the kind before it touches the content, and returns either the converted value or
 * an error that describes what was found. read_record reaches these readers through the field rows
 * and stops at the first error, so a message covers one problem.
 */
#include "records/json_read.hpp"

#include <limits>

#include "records/json_write.hpp"

namespace tidyloom::json {

namespace {

// How a value is named in a message: its kind, with the value for scalars.
std::string describe(const Value& v) {
    switch (v.kind()) {
        case Kind::null: return "null";
        case Kind::boolean: return std::string("boolean `") + (v.as_bool() ? "true" : "false") + "`";
        case Kind::integer: return "integer `" + std::to_string(v.as_int()) + "`";
        case Kind::unsigned_integer: return "integer `" + std::to_string(v.as_uint()) + "`";
        // Goes through the JSON writer so that the message keeps the number recognisable as
        // floating point: 2.0 shows as `2.0`, not `2`.
        case Kind::floating: return "floating point `" + write(v, Style::compact) + "`";
        case Kind::string: return "string " + quote(v.as_string());
        case Kind::array: return "sequence";
        case Kind::object: return "map";
    }
    return "value";
}

// For a number of the right kind that does not fit the target, where invalid_type is for the wrong
// kind. 70000 read as u16 gives "invalid value: integer `70000`, expected u16".
Error out_of_range(const Value& v, std::string_view expected) {
    return make_error("invalid value: " + describe(v) + ", expected " + std::string(expected));
}

template <class T>
Result<T> read_unsigned(const Value& v, std::string_view expected) {
    // The limit is tested before the cast, which would otherwise wrap: 65536 would become 0 as a
    // u16.
    if (v.kind() == Kind::unsigned_integer) {
        if (v.as_uint() > std::numeric_limits<T>::max()) return out_of_range(v, expected);
        return static_cast<T>(v.as_uint());
    }
    // Refused without looking at the number, so a value passes only when its kind is
    // unsigned_integer. A floating value such as 1.0 falls through to the type error.
    if (v.kind() == Kind::integer) return out_of_range(v, expected);
    return invalid_type(v, expected);
}

}  // namespace

Error missing_field(std::string_view key) {
    return make_error("missing field `" + std::string(key) + "`");
}

Error duplicate_field(std::string_view key) {
    return make_error("duplicate field `" + std::string(key) + "`");
}

Error invalid_type(const Value& got, std::string_view expected) {
    return make_error("invalid type: " + describe(got) + ", expected " + std::string(expected));
}

Error invalid_length(std::size_t got, std::string_view expected) {
    return make_error("invalid length " + std::to_string(got) + ", expected " +
                      std::string(expected));
}

Error unknown_variant(std::string_view got, std::span<const std::string_view> allowed) {
    std::string text = "unknown variant " + quote(got) + ", expected ";
    for (std::size_t i = 0; i < allowed.size(); ++i) {
        // Two names read "`a` or `b`", three read "`a`, `b`, or `c`", and a single name gets no
        // separator.
        if (i > 0) text += i + 1 == allowed.size() ? (allowed.size() == 2 ? " or " : ", or ") : ", ";
        text += "`" + std::string(allowed[i]) + "`";
    }
    return make_error(std::move(text));
}

Result<std::string> read_string(const Value& v) {
    if (!v.is_string()) return invalid_type(v, "a string");
    return v.as_string();
}

Result<bool> read_bool(const Value& v) {
    if (!v.is_bool()) return invalid_type(v, "a boolean");
    return v.as_bool();
}

Result<std::uint64_t> read_u64(const Value& v) { return read_unsigned<std::uint64_t>(v, "u64"); }
Result<std::uint32_t> read_u32(const Value& v) { return read_unsigned<std::uint32_t>(v, "u32"); }
Result<std::uint16_t> read_u16(const Value& v) { return read_unsigned<std::uint16_t>(v, "u16"); }

Result<std::int64_t> read_i64(const Value& v) {
    if (v.kind() == Kind::integer) return v.as_int();
    if (v.kind() == Kind::unsigned_integer) {
        // Compared as unsigned, because the value may exceed what int64 can hold:
        // 9223372036854775807 passes and 9223372036854775808 is refused before the cast.
        if (v.as_uint() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return out_of_range(v, "i64");
        }
        return static_cast<std::int64_t>(v.as_uint());
    }
    return invalid_type(v, "i64");
}

Result<std::optional<std::string>> read_optional_string(const Value& v) {
    // null and an empty text stay different: the first gives no value, the second an optional
    // holding "".
    if (v.is_null()) return std::optional<std::string>();
    if (!v.is_string()) return invalid_type(v, "a string or null");
    return std::optional<std::string>(v.as_string());
}

Result<std::vector<std::string>> read_string_list(const Value& v) {
    if (!v.is_array()) return invalid_type(v, "a sequence of strings");
    std::vector<std::string> list;
    list.reserve(v.as_array().size());
    for (const Value& e : v.as_array()) {
        if (!e.is_string()) return invalid_type(e, "a string");
        list.push_back(e.as_string());
    }
    return list;
}

Result<std::size_t> read_unit_variant(const Value& v, std::span<const std::string_view> names) {
    // Points into `v` and so avoids a copy; `v` outlives the pointer, which is not returned.
    const std::string* name = nullptr;
    if (v.is_string()) {
        name = &v.as_string();
    } else if (v.is_object() && v.as_object().size() == 1) {
        const Member& only = v.as_object().front();
        // With a name "a", {"a": null} is accepted like "a", while {"a": 1} fails here before the
        // key is compared with the names.
        if (!only.value.is_null()) return invalid_type(only.value, "unit variant");
        name = &only.key;
    } else {
        return invalid_type(v, "a string or a map with one key");
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The result is a position, so a caller that maps it to an enum depends on the order of
        // `names`.
        if (names[i] == *name) return i;
    }
    return unknown_variant(*name, names);
}

}  // namespace tidyloom::json
