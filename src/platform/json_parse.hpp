// The strict JSON reader: RFC 8259 text into a json::Value, with a nesting limit and the
// byte-order-mark rule of the file at hand. Never throws.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "platform/json_value.hpp"
#include "platform/result.hpp"

namespace tidyloom::json {

enum class Bom {
    refuse,    // a leading U+FEFF is not JSON: the parse fails (config.json, logbook lines)
    skip_one,  // one leading U+FEFF is skipped, a second fails (browser settings files)
    skip_all,  // any number of leading U+FEFF are skipped (recipe exchange files)
};

struct ParseOptions {
    // Objects and arrays nested deeper than this fail the parse.
    std::size_t max_depth = 128;
    Bom bom = Bom::refuse;
    // Keep one member per key, the last value at the first position (for values whose
    // repeats do not matter, such as command arguments). Off: every member is kept.
    bool last_key_wins = false;
    // The one path of keys to keep, for a large text of which little is wanted: in the
    // top-level object only the members named only[0] are kept, in those only the members
    // named only[1], and so on; the value at the path's end is kept whole. The rest is
    // checked as JSON but not kept, and may nest deeper than max_depth; an array along the
    // path is kept empty. Empty: everything is kept.
    std::span<const std::string_view> only;
};

// Parses one JSON value; only whitespace may follow it. Texts in the result are valid
// UTF-8 (ill-formed input fails the parse).
Result<Value> parse(std::string_view text, const ParseOptions& options = {});

// `text` without its leading U+FEFF characters (any number of them).
std::string_view skip_leading_boms(std::string_view text);

}  // namespace tidyloom::json
