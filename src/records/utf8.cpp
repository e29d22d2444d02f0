/*
 * Checks and repairs UTF-8. Both public functions walk the text with sequence_length, which either
 * measures a well-formed sequence or tells how many bytes to skip, so they agree on what is valid.
 */
#include "records/utf8.hpp"

#include <cstddef>

namespace tidyloom {

namespace {

// Length of the well-formed sequence starting at `i`, or 0 when it is ill-formed.
// On 0, `bad` is the length of the maximal ill-formed subpart (at least 1).
std::size_t sequence_length(std::string_view s, std::size_t i, std::size_t& bad) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    bad = 1;
    if (b0 < 0x80) return 1;
    std::size_t need;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    // C0 and C1 are left out because they could only begin overlong forms.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        // The second byte has a narrower range after some lead bytes: below A0 after E0 is
        // overlong, and above 9F after ED is a surrogate, as in ED A0 80 (U+D800).
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        // Below 90 after F0 is overlong; above 8F after F4 lies beyond U+10FFFF.
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size()) {
            bad = k;
            return 0;
        }
        const unsigned char b = byte(i + k);
        const unsigned char min = k == 1 ? lo : 0x80;
        const unsigned char max = k == 1 ? hi : 0xBF;
        if (b < min || b > max) {
            // The offending byte is not counted, as it may start the next sequence: E2 41 gives 1,
            // and the "A" is kept.
            bad = k;
            return 0;
        }
    }
    return need + 1;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    std::size_t bad = 0;
    while (i < text.size()) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t n = sequence_length(text, i, bad);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string to_valid_utf8(std::string_view text) {
    if (is_valid_utf8(text)) return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    std::size_t i = 0;
    std::size_t bad = 0;
    while (i < text.size()) {
        const std::size_t n = sequence_length(text, i, bad);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            // `bad` is at least 1, so the loop always advances.
            i += bad;
        } else {
            out.append(text, i, n);
            i += n;
        }
    }
    return out;
}

}  // namespace tidyloom
