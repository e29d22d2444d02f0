/*
 * Builds JSON text by appending to one string. Values pass through before_value, which places the
 * comma and line break, while a stack of levels counts what each open container holds. key() does
 * that work for an object member and sets after_key_, so the value that follows adds no separator.
 * Callers must pair each begin with its end and give a key before each member value, as nothing
 * here checks it.
 */
#include "records/json_write.hpp"

#include <charconv>
#include <cmath>

#include "records/utf8.hpp"

namespace tidyloom::json {

namespace {

// Writes `s` quoted and escaped; gives false, having written nothing, when `s` is not
// valid UTF-8 (checked only when it holds a byte above ASCII).
bool append_escaped(std::string& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    // Remembered so that a failed check can cut the output back to this length, opening quote
    // included.
    const std::size_t start = out.size();
    out += '"';
    bool ascii = true;
    // Runs of characters that need no escape go in whole.
    std::size_t run = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        const auto u = static_cast<unsigned char>(c);
        // Bytes from 0x80 up stay in the run and only mark the text for the UTF-8 check after the
        // loop.
        if (u >= 0x20 && c != '"' && c != '\\') {
            ascii = ascii && u < 0x80;
            continue;
        }
        // For a"b this appends a, the switch adds the escaped quote, and the run restarts at b,
        // which the append after the loop writes.
        out.append(s, run, i - run);
        run = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                out += "\\u00";
                out += kHex[u >> 4];
                out += kHex[u & 0xF];
        }
    }
    if (!ascii && !is_valid_utf8(s)) {
        out.resize(start);
        return false;
    }
    out.append(s, run, s.size() - run);
    out += '"';
    return true;
}

void append_string(std::string& out, std::string_view s) {
    // The second call works on the repaired text, so its result is not checked.
    if (!append_escaped(out, s)) append_escaped(out, to_valid_utf8(s));
}

}  // namespace

void Writer::newline_indent(std::size_t depth) {
    out_ += '\n';
    out_.append(depth * 2, ' ');
}

void Writer::before_value() {
    // key() has already counted this member and written its comma, so the value goes directly
    // after the colon.
    if (after_key_) {
        after_key_ = false;
        return;
    }
    // Values outside any container get no separator, even when several are written in a row.
    if (levels_.empty()) return;
    Level& level = levels_.back();
    // The count is tested before it grows, so the first element sees 0 and gets no comma.
    if (level.count++ > 0) out_ += ',';
    if (style_ == Style::pretty) newline_indent(levels_.size());
}

void Writer::key(std::string_view k) {
    // Needs an open container; with an empty stack, back() is undefined.
    Level& level = levels_.back();
    if (level.count++ > 0) out_ += ',';
    if (style_ == Style::pretty) newline_indent(levels_.size());
    append_string(out_, k);
    out_ += style_ == Style::pretty ? ": " : ":";
    after_key_ = true;
}

void Writer::open(char bracket) {
    // Must run before the push, so that the new container is counted and indented as an element of
    // its parent.
    before_value();
    out_ += bracket;
    levels_.push_back(Level{});
}

void Writer::close(char bracket) {
    // Read before the pop discards the level. An empty container gets no line break and stays []
    // or {}; otherwise the bracket lands at the parent's indentation.
    const bool had_members = levels_.back().count > 0;
    levels_.pop_back();
    if (had_members && style_ == Style::pretty) newline_indent(levels_.size());
    out_ += bracket;
}

void Writer::begin_object() { open('{'); }
void Writer::end_object() { close('}'); }
void Writer::begin_array() { open('['); }
void Writer::end_array() { close(']'); }

void Writer::null() {
    before_value();
    out_ += "null";
}

void Writer::boolean(bool b) {
    before_value();
    out_ += b ? "true" : "false";
}

void Writer::integer(std::int64_t i) {
    before_value();
    out_ += std::to_string(i);
}

void Writer::unsigned_integer(std::uint64_t u) {
    before_value();
    out_ += std::to_string(u);
}

void Writer::floating(double d) {
    before_value();
    // JSON has no form for infinity or NaN, so either is written as null and does not read back as
    // a number.
    if (!std::isfinite(d)) {
        out_ += "null";
        return;
    }
    char buffer[64];
    // Without a precision, to_chars gives the shortest text that reads back to the same double:
    // 0.1 stays 0.1, and 3 comes out as "3" and gains ".0" below.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d);
    std::string_view text(buffer, ec == std::errc() ? static_cast<std::size_t>(end - buffer) : 0);
    out_ += text;
    // Keep it a floating point number when read back.
    if (text.find_first_of(".eE") == std::string_view::npos) out_ += ".0";
}

void Writer::string(std::string_view s) {
    before_value();
    append_string(out_, s);
}

void Writer::write(const std::vector<std::string>& list) {
    begin_array();
    for (const std::string& s : list) string(s);
    end_array();
}

void Writer::value(const Value& v) {
    // Arrays and objects recurse, so stack use grows with nesting depth. Members are written in
    // stored order, and repeated keys are not merged.
    switch (v.kind()) {
        case Kind::null: null(); break;
        case Kind::boolean: boolean(v.as_bool()); break;
        case Kind::integer: integer(v.as_int()); break;
        case Kind::unsigned_integer: unsigned_integer(v.as_uint()); break;
        case Kind::floating: floating(v.as_double()); break;
        case Kind::string: string(v.as_string()); break;
        case Kind::array:
            begin_array();
            for (const Value& e : v.as_array()) value(e);
            end_array();
            break;
        case Kind::object:
            begin_object();
            for (const Member& m : v.as_object()) {
                key(m.key);
                value(m.value);
            }
            end_object();
            break;
    }
}

std::string write(const Value& v, Style style) {
    Writer w(style);
    w.value(v);
    return w.take();
}

std::string quote(std::string_view s) {
    std::string out;
    // Shares the escaping of Writer::string, so a text quoted in an error message looks as it
    // would in written JSON.
    append_string(out, s);
    return out;
}

}  // namespace tidyloom::json
