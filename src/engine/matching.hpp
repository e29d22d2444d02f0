// Whether a recipe takes a file: wildcards, conditions, the three-way verdict, and the
// small templates that turn a destination into text. Everything here is a pure function of
// its arguments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.hpp"
#include "records/rule.hpp"

namespace tidyloom {

// A file name cut at its last ".": "a.tar.gz" gives "a.tar" and "gz". There is no
// extension when the name holds no ".", when its only "." is the first character
// (".profile") or when the name is ".."; "a." has the empty extension.
struct NameParts {
    std::string_view stem;
    std::optional<std::string_view> extension;
};
NameParts split_file_name(std::string_view name);

// The extension with ASCII letters lower-cased, without the dot; empty when none.
std::string lower_extension(std::string_view name);

// True when the pattern covers the whole name. Both are lower-cased with full Unicode
// lower-casing; "*" is any run of characters, "?" one character; no escapes.
bool wildcard_match(std::string_view pattern, std::string_view name);

// True when every condition the recipe sets holds for a file of this name and age.
bool conditions_match(const Rule& rule, std::string_view name, std::uint64_t age_seconds);

enum class Verdict {
    no_match,
    match,
    pdf_text_decides,  // everything else passes; the PDF's words settle it
};

Verdict rule_matches(const Rule& rule, std::string_view name, std::uint64_t age_seconds,
                     bool is_pdf);

// The verdict for a file by its full path and last-write time. A name that is not valid
// UTF-8 counts as empty; a last write after `now` is age 0.
Verdict rule_matches_file(const Rule& rule, std::string_view path, platform::TimePoint last_write,
                          platform::TimePoint now);

// A recipe can run: some watch entry is not blank, a move has a destination that is not
// blank and a rename has a pattern that is not blank.
bool rule_is_complete(const Rule& rule);

// year-month-day, zero-padded (2025-03-07).
std::string format_date(const platform::LocalDate& date);

// `text` with "{category}", then "{year}", then "{month}" filled.
std::string fill_destination(std::string_view text, std::string_view category_folder,
                             const platform::LocalDate& date);

// True when `name` is one plain file name: not empty, not "." or "..", no "/" and no NUL.
// A rename whose result is not plain is not done: the scan leaves the file and records it
// like a failed move (see `kNotPlainNameDetail` in engine/mover.hpp).
bool is_plain_file_name(std::string_view name);

// Every occurrence of `from` replaced by `to`, left to right, never rescanning `to`.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

}  // namespace tidyloom
