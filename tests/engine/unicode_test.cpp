#include "engine/unicode.hpp"

#include <gtest/gtest.h>

namespace tidyloom {
namespace {

TEST(UnicodeTest, LowerCasingIsFullAndRootLocale) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"ABC.Txt", "abc.txt"},
        {"ÄPFEL", "äpfel"},
        {"İ", "i\xCC\x87"},          // one character becomes two
        {"ΣΑΣ", "σας"},              // final sigma
        {"I", "i"},                  // root locale, not Turkish
        {"a\xFF", "a\xEF\xBF\xBD"},  // ill-formed bytes become U+FFFD first
    };
    for (const Case& c : cases) EXPECT_EQ(to_lower_full(c.in), c.out) << c.in;
}

TEST(UnicodeTest, CodePointsReplaceEachIllFormedSubpart) {
    EXPECT_EQ(code_points("aé"), U"aé");
    // E0 80: E0 needs A0..BF next, so E0 and 80 are two separate bad parts.
    EXPECT_EQ(code_points("\xE0\x80z"), U"\uFFFD\uFFFDz");
    // A truncated three-byte sequence is one bad part.
    EXPECT_EQ(code_points("\xE2\x82"), U"\uFFFD");
}

TEST(UnicodeTest, TrimUsesUnicodeWhiteSpace) {
    EXPECT_EQ(trim_unicode_whitespace("\u00A0\u3000 a b \u2003\t\n"), "a b");
    EXPECT_EQ(trim_unicode_whitespace(" \xFF "), "\xFF");
    EXPECT_TRUE(is_blank("\u2028 \u00A0"));
    EXPECT_TRUE(is_blank(""));
    EXPECT_FALSE(is_blank(" x "));
    // U+200B ZERO WIDTH SPACE is not White_Space.
    EXPECT_FALSE(is_blank("\u200B"));
}

TEST(UnicodeTest, AsciiCaseOnlyComparison) {
    EXPECT_TRUE(equals_ascii_nocase("PDF", "pdf"));
    EXPECT_FALSE(equals_ascii_nocase("pdf", "pdfx"));
    EXPECT_FALSE(equals_ascii_nocase("É", "é"));
    EXPECT_EQ(ascii_lower("ÄB.TXT"), "Äb.txt");
}

}  // namespace
}  // namespace tidyloom
