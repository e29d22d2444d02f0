/*
 * Builds a new file name from a rename pattern, and recognises names that such a pattern could
 * have produced. Building substitutes text step by step; recognising turns the pattern into pieces
 * and tracks which positions of the name they can reach. A name that does not fit gets a second
 * try without the number a free name adds. Both directions append an extension the pattern leaves
 * out, so that rule has to change in both together.
 */
#include "engine/rename_pattern.hpp"

#include <array>
#include <cstddef>
#include <utility>
#include <vector>

#include "engine/matching.hpp"

namespace tidyloom {

namespace {

// " (N)" at the end of `stem`, as a free name adds it: its length, or 0.
std::size_t free_name_suffix_length(std::string_view stem) {
    if (stem.size() < 4 || stem.back() != ')') return 0;
    std::size_t i = stem.size() - 1;
    std::size_t digits = 0;
    while (i > 0 && stem[i - 1] >= '0' && stem[i - 1] <= '9') {
        --i;
        ++digits;
    }
    // `i` is now the first digit, and `i < 2` keeps both reads inside the stem. For "report (12)",
    // `i` stops at 8 with two digits, so the result is 5, the length of " (12)".
    if (digits == 0 || i < 2 || stem[i - 1] != '(' || stem[i - 2] != ' ') return 0;
    return digits + 3;
}

// One piece of a rename pattern's shape.
struct ShapePiece {
    enum class Kind { text, any, date } kind;
    std::string text;
};

// With extension "pdf", "{date} {name}" becomes a date, the text " ", any text and the text
// ".pdf".
std::vector<ShapePiece> rename_shape(std::string_view pattern, std::string_view extension) {
    std::vector<ShapePiece> pieces;
    auto add_text = [&pieces](std::string_view text) {
        if (text.empty()) return;
        // Literals arrive one character at a time; joining neighbours keeps each run a single
        // piece to compare.
        if (!pieces.empty() && pieces.back().kind == ShapePiece::Kind::text) {
            pieces.back().text += text;
        } else {
            pieces.push_back({ShapePiece::Kind::text, std::string(text)});
        }
    };
    constexpr std::array<std::pair<std::string_view, ShapePiece::Kind>, 2> kTokens = {{
        {"{name}", ShapePiece::Kind::any},
        {"{date}", ShapePiece::Kind::date},
    }};
    std::size_t at = 0;
    while (at < pattern.size()) {
        const std::string_view rest = pattern.substr(at);
        bool token = false;
        for (const auto& [text, kind] : kTokens) {
            if (rest.starts_with(text)) {
                pieces.push_back({kind, {}});
                at += text.size();
                token = true;
                break;
            }
        }
        if (token) continue;
        if (rest.starts_with("{ext}")) {
            add_text(extension);
            at += 5;
            continue;
        }
        // A "{" that opens no known token lands here too and stays literal.
        add_text(rest.substr(0, 1));
        ++at;
    }
    if (!extension.empty() && pattern.find("{ext}") == std::string_view::npos) {
        add_text(".");
        add_text(extension);
    }
    return pieces;
}

// Checks digits and dashes only, not whether the month or day exists. `at` must not exceed the
// name's size, or the unsigned subtraction wraps.
bool is_date_at(std::string_view name, std::size_t at) {
    static constexpr std::string_view kForm = "0000-00-00";
    if (name.size() - at < kForm.size()) return false;
    for (std::size_t i = 0; i < kForm.size(); ++i) {
        const char c = name[at + i];
        if (kForm[i] == '-' ? c != '-' : (c < '0' || c > '9')) return false;
    }
    return true;
}

// Whether the whole name fits the pieces: the positions reachable after each piece.
bool fits_shape(const std::vector<ShapePiece>& pieces, std::string_view name) {
    // One slot more than the name has bytes: the last stands for its end.
    std::vector<char> reach(name.size() + 1, 0);
    reach[0] = 1;
    for (const ShapePiece& piece : pieces) {
        std::vector<char> next(name.size() + 1, 0);
        bool any_reached = false;
        for (std::size_t at = 0; at <= name.size(); ++at) {
            if (!reach[at]) continue;
            switch (piece.kind) {
                case ShapePiece::Kind::any:
                    // Starts at `at` itself, because "{name}" may stand for no text at all.
                    for (std::size_t end = at; end <= name.size(); ++end) next[end] = 1;
                    any_reached = true;
                    break;
                case ShapePiece::Kind::date:
                    if (is_date_at(name, at)) {
                        next[at + 10] = 1;
                        any_reached = true;
                    }
                    break;
                case ShapePiece::Kind::text:
                    if (name.substr(at).starts_with(piece.text)) {
                        next[at + piece.text.size()] = 1;
                        any_reached = true;
                    }
                    break;
            }
            if (piece.kind == ShapePiece::Kind::any) break;  // every later position is set
        }
        if (!any_reached) return false;
        reach = std::move(next);
    }
    // Reaching the end is required, so text left over after the last piece is a mismatch.
    return reach[name.size()] != 0;
}

}  // namespace

std::string apply_rename_pattern(std::string_view pattern, std::string_view name,
                                 const platform::LocalDate& date) {
    const NameParts parts = split_file_name(name);
    const std::string ext = lower_extension(name);
    std::string result = replace_all(pattern, "{name}", parts.stem);
    result = replace_all(result, "{date}", format_date(date));
    result = replace_all(result, "{ext}", ext);
    // Looks in the pattern, not the result: a stem that itself contains "{ext}" does not stop the
    // extension being appended.
    if (!ext.empty() && pattern.find("{ext}") == std::string_view::npos) {
        result += '.';
        result += ext;
    }
    return result;
}

bool has_rename_shape(std::string_view pattern, std::string_view name) {
    const std::string extension = lower_extension(name);
    const std::vector<ShapePiece> pieces = rename_shape(pattern, extension);
    if (fits_shape(pieces, name)) return true;
    // The same name with the " (N)" a free name adds before the extension taken out.
    const NameParts parts = split_file_name(name);
    const std::size_t suffix = free_name_suffix_length(parts.stem);
    if (suffix == 0) return false;
    std::string base(parts.stem.substr(0, parts.stem.size() - suffix));
    // The extension goes back in its own case, so an upper-case one still fails against the
    // lower-case shape.
    if (parts.extension) {
        base += '.';
        base += *parts.extension;
    }
    return fits_shape(pieces, base);
}

}  // namespace tidyloom
