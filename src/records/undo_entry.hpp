// One logbook line: one action of the filing engine on one file.
#pragma once

#include <cstdint>
#include <string>

namespace tidyloom {

struct UndoEntry {
    std::string id;
    std::int64_t ts = 0;
    std::string rule;
    std::string kind;
    std::string from;
    std::string to;
    bool undone = false;
    bool redone = false;
    bool purged = false;
    std::string run;
    std::string why;

    bool operator==(const UndoEntry&) const = default;
};

// Outcome words of `kind`.
namespace outcome {
inline constexpr const char* moved = "moved";
inline constexpr const char* renamed = "renamed";
inline constexpr const char* staged = "staged";
inline constexpr const char* would_move = "would_move";
inline constexpr const char* would_rename = "would_rename";
inline constexpr const char* would_stage = "would_stage";
}  // namespace outcome

}  // namespace tidyloom
