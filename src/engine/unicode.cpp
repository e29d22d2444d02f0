#include "engine/unicode.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>

namespace tidyloom {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

struct Decoded {
    char32_t code_point;  // kReplacement for an ill-formed sequence
    std::size_t length;   // bytes consumed (the maximal subpart when ill-formed)
    bool valid;
};

bool in_range(unsigned char byte, unsigned char low, unsigned char high) {
    return byte >= low && byte <= high;
}

// One code point at `i`, following the well-formed byte sequences of the Unicode
// standard (table 3-7), so that invalid input is cut where other decoders cut it.
Decoded decode_at(std::string_view s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    if (b0 < 0x80) return {b0, 1, true};

    std::size_t needed = 0;
    unsigned char second_low = 0x80;
    unsigned char second_high = 0xBF;
    char32_t value = 0;
    if (in_range(b0, 0xC2, 0xDF)) {
        needed = 1;
        value = b0 & 0x1F;
    } else if (in_range(b0, 0xE0, 0xEF)) {
        needed = 2;
        value = b0 & 0x0F;
        if (b0 == 0xE0) second_low = 0xA0;
        if (b0 == 0xED) second_high = 0x9F;
    } else if (in_range(b0, 0xF0, 0xF4)) {
        needed = 3;
        value = b0 & 0x07;
        if (b0 == 0xF0) second_low = 0x90;
        if (b0 == 0xF4) second_high = 0x8F;
    } else {
        return {kReplacement, 1, false};
    }

    std::size_t length = 1;
    for (std::size_t k = 0; k < needed; ++k) {
        if (i + length >= s.size()) return {kReplacement, length, false};
        const unsigned char b = byte(i + length);
        const bool ok = k == 0 ? in_range(b, second_low, second_high) : in_range(b, 0x80, 0xBF);
        if (!ok) return {kReplacement, length, false};
        value = (value << 6) | (b & 0x3F);
        ++length;
    }
    return {value, length, true};
}

char ascii_lower_char(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_ascii(std::string_view s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// ICU's case mapping takes 32-bit lengths; longer text is lowered in pieces cut at
// character boundaries.
constexpr std::size_t kLowerChunk = std::size_t{1} << 28;

std::size_t chunk_end(std::string_view s, std::size_t start) {
    std::size_t end = std::min(s.size(), start + kLowerChunk);
    // Step back over continuation bytes so no character is split.
    while (end < s.size() && end > start && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) {
        --end;
    }
    return end;
}

}  // namespace

std::u32string code_points(std::string_view bytes) {
    std::u32string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const Decoded d = decode_at(bytes, i);
        out += d.code_point;
        i += d.length;
    }
    return out;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower_char(c);
    return out;
}

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower_char(a[i]) != ascii_lower_char(b[i])) return false;
    }
    return true;
}

std::string to_lower_full(std::string_view text) {
    if (is_ascii(text)) return ascii_lower(text);
    const std::string valid = to_valid_utf8(text);
    const std::string_view view(valid);
    std::string out;
    out.reserve(valid.size());
    icu::StringByteSink<std::string> sink(&out);
    for (std::size_t start = 0; start < view.size();) {
        const std::size_t end = chunk_end(view, start);
        UErrorCode status = U_ZERO_ERROR;
        const std::string_view piece = view.substr(start, end - start);
        icu::CaseMap::utf8ToLower(
            "", 0, icu::StringPiece(piece.data(), static_cast<int32_t>(piece.size())), sink,
            nullptr, status);
        if (U_FAILURE(status)) {
            // Case mapping of valid UTF-8 does not fail in practice; keep the text as it is.
            out.append(piece);
        }
        start = end;
    }
    return out;
}

bool is_unicode_whitespace(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; }

std::string_view trim_unicode_whitespace(std::string_view text) {
    std::size_t first = text.size();
    std::size_t last_end = 0;
    for (std::size_t i = 0; i < text.size();) {
        const Decoded d = decode_at(text, i);
        if (!d.valid || !is_unicode_whitespace(d.code_point)) {
            if (first == text.size()) first = i;
            last_end = i + d.length;
        }
        i += d.length;
    }
    if (first == text.size()) return text.substr(0, 0);
    return text.substr(first, last_end - first);
}

}  // namespace tidyloom
