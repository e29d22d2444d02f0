// One table per record drives both directions: each row names a key, whether a read needs
// it, how it is read into the record, how it is written out of it, and when it is left
// out of a write. Rows are made from member pointers:
//
//   constexpr std::array<json::Field<Settings>, 2> kFields = {{
//       json::field<&Settings::settle_seconds, json::read_u64>("settle_seconds", true),
//       json::field<&Settings::theme, theme_from_value, write_theme>("theme", false),
//   }};
//   json::read_record<Settings>(v, kFields, "struct Settings");
//   json::write_record<Settings>(settings, kFields, writer);
#pragma once

#include <span>
#include <string_view>

#include "records/json_read.hpp"
#include "records/json_write.hpp"

namespace tidyloom::json {

template <class>
struct MemberOf;
template <class R, class T>
struct MemberOf<T R::*> {
    using Record = R;
    using Type = T;
};

template <auto M>
using RecordOf = typename MemberOf<decltype(M)>::Record;
template <auto M>
using TypeOf = typename MemberOf<decltype(M)>::Type;

// The plain writer of a member: whatever Writer::write takes.
template <class T>
void write_plain(const T& value, Writer& w) {
    w.write(value);
}

template <auto M, auto Read>
Status read_member(const Value& v, RecordOf<M>& into) {
    return assign(Read(v), into.*M);
}

template <auto M, auto Write>
void write_member(const RecordOf<M>& from, Writer& w) {
    Write(from.*M, w);
}

// Left out of a write when the member is empty (a list, a text, a map, an optional) or
// false.
template <auto M>
bool omitted_when_empty(const RecordOf<M>& from) {
    if constexpr (std::is_same_v<TypeOf<M>, bool>) {
        return !(from.*M);
    } else {
        return from.*M == TypeOf<M>{};
    }
}

// A row whose member is read by `Read` (Result<T>(const Value&)) and written by `Write`
// (void(const T&, Writer&), the form of the records' *_to_json functions).
template <auto M, auto Read, auto Write = write_plain<TypeOf<M>>>
constexpr Field<RecordOf<M>> field(std::string_view key, bool required) {
    return {key, required, read_member<M, Read>, write_member<M, Write>, nullptr};
}

// The same row, left out of a write while the member is empty or false.
template <auto M, auto Read, auto Write = write_plain<TypeOf<M>>>
constexpr Field<RecordOf<M>> field_unless_empty(std::string_view key, bool required) {
    return {key, required, read_member<M, Read>, write_member<M, Write>, omitted_when_empty<M>};
}

// A row of a record that is only written (a reply).
template <auto M, auto Write = write_plain<TypeOf<M>>>
constexpr Field<RecordOf<M>> written(std::string_view key) {
    return {key, false, nullptr, write_member<M, Write>, nullptr};
}

// Writes the rows as members of an object already begun, in table order.
template <class Record>
void write_members(const Record& record, std::span<const Field<Record>> fields, Writer& w) {
    for (const Field<Record>& f : fields) {
        if (f.omitted != nullptr && f.omitted(record)) continue;
        w.key(f.key);
        f.write(record, w);
    }
}

// Writes the record as an object of its rows, in table order.
template <class Record>
void write_record(const Record& record, std::span<const Field<Record>> fields, Writer& w) {
    w.begin_object();
    write_members(record, fields, w);
    w.end_object();
}

}  // namespace tidyloom::json
