// A recipe: the folders it watches, the files it picks and what it does with them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tidyloom {

// The seven file categories, in their fixed order.
enum class Category { Images, Documents, Archives, Installers, Audio, Video, Other };

// Which files a recipe picks.
struct Conditions {
    std::vector<std::string> extensions;
    std::vector<Category> categories;
    std::vector<std::string> name_patterns;
    std::vector<std::string> exclude_patterns;
    std::optional<std::uint64_t> older_than_days;
    bool pdf_text = false;
    std::vector<std::string> pdf_words;

    bool operator==(const Conditions&) const = default;
};

struct MoveTo {
    std::string dest;
    bool operator==(const MoveTo&) const = default;
};
struct Rename {
    std::string pattern;
    bool operator==(const Rename&) const = default;
};
struct StageDelete {
    bool operator==(const StageDelete&) const = default;
};

// What a recipe does with a picked file; in JSON tagged by "kind".
using RuleAction = std::variant<MoveTo, Rename, StageDelete>;

enum class Mode { watch, manual };

struct Rule {
    std::string id;
    std::string name;
    bool enabled = false;
    std::vector<std::string> watches;
    Conditions conditions;
    RuleAction action = MoveTo{};
    Mode mode = Mode::watch;
    bool include_junk = false;
    std::optional<std::string> preset;
    std::optional<std::string> folder_lang;

    bool operator==(const Rule&) const = default;
};

}  // namespace tidyloom
