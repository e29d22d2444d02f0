/*
 * Decodes, lowers, trims, folds and classifies UTF-8 text, using ICU for what lies beyond ASCII.
 * Text to be matched goes through fold_text, which normalizes it and hands the code points to
 * fold_for_matching, where fold_char drops or replaces them one by one. Pure ASCII input skips ICU
 * in both fold_text and to_lower_full. The only shared state is the pair of normalizer pointers,
 * looked up once. The pin handling of undo and redo relies on equals_ascii_nocase, which needs no
 * decoding at all.
 */
#include "engine/unicode.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>

namespace tidyloom {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The length is at least 1 even for an ill-formed sequence, so loops that advance by it always
// end.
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
    // A plain char may be signed; without the cast a byte such as 0xC2 would be negative and miss
    // every range below.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    // Read without a check: `i` must be below s.size().
    const unsigned char b0 = byte(i);
    if (b0 < 0x80) return {b0, 1, true};

    std::size_t needed = 0;
    // Only the second byte can have a narrower range than 0x80 to 0xBF, and four lead bytes narrow
    // it: 0xE0 and 0xF0 to shut out overlong forms, 0xED to shut out surrogates, 0xF4 to stay
    // within 0x10FFFF.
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
        // A stray continuation byte, 0xC0, 0xC1 or anything above 0xF4 cannot start a sequence and
        // is consumed alone.
        return {kReplacement, 1, false};
    }

    std::size_t length = 1;
    for (std::size_t k = 0; k < needed; ++k) {
        if (i + length >= s.size()) return {kReplacement, length, false};
        const unsigned char b = byte(i + length);
        const bool ok = k == 0 ? in_range(b, second_low, second_high) : in_range(b, 0x80, 0xBF);
        // The offending byte is not consumed, so it is decoded next in its own right: E2 41 gives
        // one replacement of length 1, then 'A'.
        if (!ok) return {kReplacement, length, false};
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        value = (value << 6) | (b & 0x3F);
        ++length;
    }
    return {value, length, true};
}

// Bytes from 0x80 up pass unchanged, so multi-byte UTF-8 sequences stay intact.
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

// Needs valid UTF-8: the step back is then at most three bytes and the end stays past `start`. A
// long run of continuation bytes could bring it back to `start`, and the caller's loop would not
// advance.
std::size_t chunk_end(std::string_view s, std::size_t start) {
    std::size_t end = std::min(s.size(), start + kLowerChunk);
    // Step back over continuation bytes so no character is split.
    while (end < s.size() && end > start && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) {
        --end;
    }
    return end;
}

std::u32string to_code_points(const icu::UnicodeString& text) {
    std::u32string out;
    out.reserve(static_cast<std::size_t>(text.length()));
    for (int32_t i = 0; i < text.length();) {
        const UChar32 c = text.char32At(i);
        out.push_back(static_cast<char32_t>(c));
        // A code point above 0xFFFF takes two UTF-16 units; a step of one would read its second
        // half as a character.
        i += U16_LENGTH(c);
    }
    return out;
}

// Lowers one character without its neighbours and keeps only the first code point of the result:
// U+0130 lowers to 'i' plus U+0307 and gives 'i'. What cannot be mapped comes back unchanged.
char32_t full_lower_first(char32_t c) {
    if (c < 0x80) return (c >= U'A' && c <= U'Z') ? c + 0x20 : c;
    // Surrogates and values past the Unicode range have no valid UTF-16 form, so they must not
    // reach the unchecked append below.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return c;
    UChar source[2];
    int32_t source_length = 0;
    U16_APPEND_UNSAFE(source, source_length, static_cast<UChar32>(c));
    UChar lower[8];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = u_strToLower(lower, 8, source, source_length, "", &status);
    if (U_FAILURE(status) || length <= 0) return c;
    UChar32 first = 0;
    int32_t at = 0;
    U16_NEXT(lower, at, length, first);
    return static_cast<char32_t>(first);
}

struct Normalizers {
    const icu::Normalizer2* nfkc = nullptr;
    const icu::Normalizer2* nfd = nullptr;
};

// The static is initialized once, also when threads race for it. ICU owns the instances, so they
// must not be deleted; a null one makes fold_text skip that step.
const Normalizers& normalizers() {
    static const Normalizers instances = [] {
        Normalizers n;
        UErrorCode status = U_ZERO_ERROR;
        n.nfkc = icu::Normalizer2::getNFKCInstance(status);
        if (U_FAILURE(status)) n.nfkc = nullptr;
        status = U_ZERO_ERROR;
        n.nfd = icu::Normalizer2::getNFDInstance(status);
        if (U_FAILURE(status)) n.nfd = nullptr;
        return n;
    }();
    return instances;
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

// The result can differ in byte length from the input, so offsets into one do not hold in the
// other.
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

// Gives a view into the caller's bytes, which must outlive it. Ill-formed bytes count as content
// and are kept. For " a b " `first` ends as 1 and `last_end` as 4, giving "a b".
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

std::optional<char32_t> fold_char(char32_t c) {
    if (c == 0x0640) return std::nullopt;  // tatweel
    // Combining marks are dropped, so a decomposed "é" (e, U+0301) folds to "e".
    if (c >= 0x80 && c <= 0x10FFFF) {
        const int8_t type = u_charType(static_cast<UChar32>(c));
        if (type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK ||
            type == U_ENCLOSING_MARK) {
            return std::nullopt;
        }
    }
    switch (c) {
        case 0x00A0:
        case 0x2009:
        case 0x202F:
            return U' ';
        // Alef variants become the plain letter. NFD already splits the first three into alef and
        // a mark, but U+0671 has no decomposition and depends on this case.
        case 0x0622:
        case 0x0623:
        case 0x0625:
        case 0x0671:
            return char32_t{0x0627};
        case 0x0649:
            return char32_t{0x064A};
        default:
            break;
    }
    // Both sets of Arabic digits become ASCII ones: U+0665 gives '0' + 5, which is '5'.
    if (c >= 0x0660 && c <= 0x0669) return U'0' + (c - 0x0660);
    if (c >= 0x06F0 && c <= 0x06F9) return U'0' + (c - 0x06F0);
    return full_lower_first(c);
}

// Expects decomposed text: a precomposed "é" is a single letter here and would keep its accent.
std::u32string fold_for_matching(std::u32string_view decomposed) {
    std::u32string folded;
    folded.reserve(decomposed.size());
    for (const char32_t c : decomposed) {
        if (const auto f = fold_char(c)) folded.push_back(*f);
    }
    return folded;
}

std::u32string fold_text(std::string_view utf8) {
    // ASCII is its own NFKC and NFD.
    if (is_ascii(utf8)) return fold_for_matching(code_points(utf8));
    const auto length = static_cast<int32_t>(std::min<std::size_t>(utf8.size(), INT32_MAX));
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), length));
    const Normalizers& n = normalizers();
    UErrorCode status = U_ZERO_ERROR;
    // NFKC first replaces compatibility forms, such as the "ﬁ" ligature by "fi"; NFD then splits
    // off the accents for fold_char to drop. A step that fails leaves the text as it was.
    if (n.nfkc != nullptr) {
        icu::UnicodeString composed = n.nfkc->normalize(text, status);
        if (U_SUCCESS(status)) text = std::move(composed);
    }
    // ICU calls do nothing when handed a failed status, so a failed NFKC would otherwise disable
    // NFD too.
    status = U_ZERO_ERROR;
    if (n.nfd != nullptr) {
        icu::UnicodeString decomposed = n.nfd->normalize(text, status);
        if (U_SUCCESS(status)) text = std::move(decomposed);
    }
    return fold_for_matching(to_code_points(text));
}

bool is_letter_or_digit(char32_t c) {
    if (c < 0x80) {
        return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
    }
    if (c > 0x10FFFF) return false;
    const auto cp = static_cast<UChar32>(c);
    if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
    const int8_t type = u_charType(cp);
    // Takes in numbers that are not decimal digits, such as "²" and "½".
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Goes by code block, not by each character's direction, so Arabic digits fall in the first range;
// in folded text fold_char has already made them ASCII.
bool is_rtl_char(char32_t c) {
    return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) ||
           (c >= 0xFE70 && c <= 0xFEFF);
}

bool is_rtl_text(std::u32string_view folded) {
    return std::any_of(folded.begin(), folded.end(), is_rtl_char);
}

bool has_letter_or_digit(std::string_view utf8) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    const auto length = static_cast<int32_t>(std::min<std::size_t>(utf8.size(), INT32_MAX));
    for (int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        // U8_NEXT gives a negative value for ill-formed bytes and still advances, so they are
        // passed over and never count as a letter.
        if (c >= 0 && is_letter_or_digit(static_cast<char32_t>(c))) return true;
    }
    return false;
}

}  // namespace tidyloom
