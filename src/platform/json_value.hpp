// A parsed JSON value that keeps what records need to see: every member of an object in
// order (a repeated key stays repeated), and the kind of each number (negative integer,
// non-negative integer, or a number written with a fraction or an exponent).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tidyloom::json {

struct Member;
class Value;

using Array = std::vector<Value>;
using Object = std::vector<Member>;

enum class Kind { null, boolean, integer, unsigned_integer, floating, string, array, object };

class Value {
public:
    // Defined below Member: the variant needs it whole.
    Value();
    Value(std::nullptr_t);
    Value(bool b);
    Value(std::int64_t i);
    Value(std::uint64_t u);
    Value(double d);
    Value(std::string s);
    Value(std::string_view s);
    Value(const char* s);
    Value(Array a);
    Value(Object o);
    // Other integer types would be ambiguous; say which kind is meant.
    Value(int) = delete;
    Value(unsigned) = delete;

    Kind kind() const { return static_cast<Kind>(data_.index()); }
    bool is_null() const { return kind() == Kind::null; }
    bool is_bool() const { return kind() == Kind::boolean; }
    bool is_string() const { return kind() == Kind::string; }
    bool is_array() const { return kind() == Kind::array; }
    bool is_object() const { return kind() == Kind::object; }
    // An integer written without fraction or exponent (either sign).
    bool is_integer() const { return kind() == Kind::integer || kind() == Kind::unsigned_integer; }

    // Accessors; each requires the matching kind.
    bool as_bool() const { return std::get<bool>(data_); }
    std::int64_t as_int() const { return std::get<std::int64_t>(data_); }
    std::uint64_t as_uint() const { return std::get<std::uint64_t>(data_); }
    double as_double() const { return std::get<double>(data_); }
    const std::string& as_string() const { return std::get<std::string>(data_); }
    const Array& as_array() const { return std::get<Array>(data_); }
    Array& as_array() { return std::get<Array>(data_); }
    const Object& as_object() const { return std::get<Object>(data_); }
    Object& as_object() { return std::get<Object>(data_); }

    // The first member with this key, or null when the value is no object or has none.
    const Value* find(std::string_view key) const;

    // JSON equality: numbers by value, objects by key regardless of member order (keys
    // are expected to be unique), arrays element by element.
    friend bool operator==(const Value& a, const Value& b);

private:
    std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string,
                 Array, Object>
        data_;
};

struct Member {
    std::string key;
    Value value;
};

inline Value::Value() = default;
inline Value::Value(std::nullptr_t) {}
inline Value::Value(bool b) : data_(b) {}
inline Value::Value(std::int64_t i) : data_(i) {}
inline Value::Value(std::uint64_t u) : data_(u) {}
inline Value::Value(double d) : data_(d) {}
inline Value::Value(std::string s) : data_(std::move(s)) {}
inline Value::Value(std::string_view s) : data_(std::string(s)) {}
inline Value::Value(const char* s) : data_(std::string(s)) {}
inline Value::Value(Array a) : data_(std::move(a)) {}
inline Value::Value(Object o) : data_(std::move(o)) {}

// The word used for a value's type in reader messages: "null", "a boolean", "an integer",
// "a floating point number", "a string", "an array", "an object".
std::string_view kind_description(Kind kind);

}  // namespace tidyloom::json
