/*
 * Looks up object members, compares two values and words a value's kind for messages. Equality
 * sends a pair of numbers to one helper, whatever their kinds, and otherwise asks for the same
 * kind first. Objects are plain member lists, so comparing them goes through find, which scans
 * from the front and stops at the first match.
 */
#include "platform/json_value.hpp"

namespace tidyloom::json {

const Value* Value::find(std::string_view key) const {
    if (!is_object()) return nullptr;
    for (const Member& m : as_object()) {
        if (m.key == key) return &m.value;
    }
    return nullptr;
}

namespace {

bool numbers_equal(const Value& a, const Value& b) {
    const Kind ka = a.kind();
    const Kind kb = b.kind();
    // One floating side is enough to compare both as doubles, so unsigned 3 equals 3.0. Without
    // one the integers are compared exactly: 9007199254740992 and 9007199254740993 stay different,
    // though as doubles both would be 9007199254740992.
    if (ka == Kind::floating || kb == Kind::floating) {
        const auto as_double = [](const Value& v) {
            switch (v.kind()) {
                case Kind::integer: return static_cast<double>(v.as_int());
                case Kind::unsigned_integer: return static_cast<double>(v.as_uint());
                default: return v.as_double();
            }
        };
        return as_double(a) == as_double(b);
    }
    if (ka == kb) return ka == Kind::integer ? a.as_int() == b.as_int() : a.as_uint() == b.as_uint();
    // A negative integer never equals a non-negative one.
    return false;
}

bool is_number(Kind k) {
    return k == Kind::integer || k == Kind::unsigned_integer || k == Kind::floating;
}

}  // namespace

bool operator==(const Value& a, const Value& b) {
    if (is_number(a.kind()) && is_number(b.kind())) return numbers_equal(a, b);
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
        case Kind::null: return true;
        case Kind::boolean: return a.as_bool() == b.as_bool();
        case Kind::string: return a.as_string() == b.as_string();
        case Kind::array: return a.as_array() == b.as_array();
        case Kind::object: {
            const Object& oa = a.as_object();
            const Object& ob = b.as_object();
            // With unique keys, equal sizes and a match for each member of one side leave no extra
            // member on the other, so checking one direction is enough.
            if (oa.size() != ob.size()) return false;
            for (const Member& m : oa) {
                const Value* other = b.find(m.key);
                if (other == nullptr || !(m.value == *other)) return false;
            }
            return true;
        }
        default: return false;
    }
}

std::string_view kind_description(Kind kind) {
    switch (kind) {
        case Kind::null: return "null";
        case Kind::boolean: return "a boolean";
        case Kind::integer:
        case Kind::unsigned_integer: return "an integer";
        case Kind::floating: return "a floating point number";
        case Kind::string: return "a string";
        case Kind::array: return "an array";
        case Kind::object: return "an object";
    }
    return "a value";
}

}  // namespace tidyloom::json
