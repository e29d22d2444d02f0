// The rename pattern of a rename recipe: "{name}" is the file's stem, "{date}" today's date
// as YYYY-MM-DD, "{ext}" the file's extension in lower case; everything else is literal
// text. The pattern makes a new name, and tells a name it made from one it did not.
#pragma once

#include <string>
#include <string_view>

#include "platform/clock.hpp"

namespace tidyloom {

// The new name of `name`: every "{name}" replaced by the stem, then, in that result, every
// "{date}" by the date, then every "{ext}" by the lower-case extension; without "{ext}" in
// the pattern, a file with an extension gets "." and its lower-case extension appended.
std::string apply_rename_pattern(std::string_view pattern, std::string_view name,
                                 const platform::LocalDate& date);

// True when `name` looks like a result of the pattern: "{name}" stands for any text,
// "{date}" for a date as YYYY-MM-DD, "{ext}" for the name's own extension in lower case;
// without "{ext}" in the pattern a name with an extension must end in "." and that
// extension in lower case; and the " (N)" a free name adds before the extension may
// follow. Everything else in the pattern compares byte for byte.
bool has_rename_shape(std::string_view pattern, std::string_view name);

}  // namespace tidyloom
