// The JSON writer. Pretty: two spaces of indentation per level, ": " after each key,
// empty containers as [] and {}, no line break after the last brace. Compact: no
// whitespace at all. Texts escape only the double quote, the backslash and control
// characters below U+0020; ill-formed UTF-8 is written as U+FFFD. Never fails.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/json_value.hpp"

namespace tidyloom::json {

enum class Style { compact, pretty };

class Writer {
public:
    explicit Writer(Style style) : style_(style) {}
    // Writes after the text already in `start` (a buffer of several values, one taken
    // back from an earlier writer).
    Writer(Style style, std::string&& start) : style_(style), out_(std::move(start)) {}

    // Room for this many bytes in all, so a large text is not copied while it grows.
    void reserve(std::size_t bytes) { out_.reserve(bytes); }

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    // The key of the next member; the member's value follows.
    void key(std::string_view k);

    void null();
    void boolean(bool b);
    void integer(std::int64_t i);
    void unsigned_integer(std::uint64_t u);
    void floating(double d);
    void string(std::string_view s);
    void value(const Value& v);

    // Convenience: one member.
    template <class T>
    void member(std::string_view k, const T& v) {
        key(k);
        write(v);
    }

    // One value of a plain type.
    void write(bool b) { boolean(b); }
    void write(std::int64_t i) { integer(i); }
    void write(std::uint64_t u) { unsigned_integer(u); }
    void write(std::uint32_t u) { unsigned_integer(u); }
    void write(std::uint16_t u) { unsigned_integer(u); }
    void write(const std::string& s) { string(s); }
    void write(std::string_view s) { string(s); }
    void write(const char* s) { string(s); }
    void write(const std::vector<std::string>& list);
    void write(const Value& v) { value(v); }

    Style style() const { return style_; }
    const std::string& text() const { return out_; }
    std::string take() { return std::move(out_); }

private:
    void before_value();
    void open(char bracket);
    void close(char bracket);
    void newline_indent(std::size_t depth);

    struct Level {
        std::size_t count = 0;
    };
    Style style_;
    std::string out_;
    std::vector<Level> levels_;
    bool after_key_ = false;
};

// The whole value as text.
std::string write(const Value& v, Style style);
// One text as a JSON string, quotes included.
std::string quote(std::string_view s);

}  // namespace tidyloom::json
