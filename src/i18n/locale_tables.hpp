// The loaded locale tables: parsed once from the compiled-in JSON files, then only read.
// Internal to the catalogue; other subsystems use catalogue.hpp.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tidyloom::i18n_detail {

// Hashes std::string and std::string_view alike, so lookups by string_view do not allocate.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
        return std::hash<std::string_view>{}(text);
    }
};

// Key -> text of one language.
using Table = std::unordered_map<std::string, std::string, TextHash, std::equal_to<>>;

// One built-in table: its language code and its JSON text.
struct LanguageFile {
    std::string_view code;
    std::string_view json;
};

struct Catalogue {
    // Language code -> table; always holds every code of the files it was built from.
    std::unordered_map<std::string, Table, TextHash, std::equal_to<>> tables;
    // The codes in file order.
    std::vector<std::string> languages;
};

// The compiled-in files as (file name, bytes), in the order en, ar, es, fr (generated).
std::span<const std::pair<std::string_view, std::string_view>> embedded_locale_files();

// The compiled-in tables as (code, JSON text), the code being the file name without ".json".
std::vector<LanguageFile> builtin_language_files();

// Parses the files in order into `into`. Each must be one JSON object whose values are all
// strings; the result is the error of the first file that is not, "src/i18n/{code}.json is
// not a flat table: {reader's error}", and none when all are.
std::optional<std::string> parse_language_files(std::span<const LanguageFile> files,
                                                Catalogue& into);

// parse_language_files, or on error the message on standard error and exit code 101.
Catalogue parse_language_files_or_exit(std::span<const LanguageFile> files);

// The catalogue of the built-in tables, built at the first call by whichever thread comes
// first (others wait), then shared read-only by every thread.
const Catalogue& catalogue();

// The table of a language in `from`, or null when there is none.
const Table* find_table(const Catalogue& from, std::string_view lang);

}  // namespace tidyloom::i18n_detail
