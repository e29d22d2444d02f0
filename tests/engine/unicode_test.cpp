/*
 * Checks the text helpers on the characters where simple byte or ASCII handling goes wrong. They
 * fall into two groups: exact helpers that lower-case, decode, trim and compare, and folding
 * helpers that reduce a text to a form for matching, without accents, marks or differing digit
 * shapes. Ill-formed UTF-8 runs through both, since each helper has its own way with it.
 */
#include "engine/unicode.hpp"

#include <gtest/gtest.h>

namespace tidyloom {
namespace {

TEST(UnicodeTest, LowerCasingIsFullAndRootLocale) {
    struct Case {
        std::string in;
        std::string out;
    };
    // The first and last Σ of one word come out differently, as σ and ς. The result depends on the
    // place in the word, so it cannot be built one character at a time.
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
    // Trimming returns the ill-formed byte as it came, whereas to_lower_full would replace it with
    // U+FFFD.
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
    // Only the ASCII B, T, X and T change; Ä keeps its case, unlike in to_lower_full.
    EXPECT_EQ(ascii_lower("ÄB.TXT"), "Äb.txt");
}

// Folds one character at a time, where no value means the character is dropped. É becomes é and
// keeps its accent here; fold_text loses it, because there the text is decomposed first and the
// accent is then a mark of its own.
TEST(FoldChar, Table) {
    struct Case {
        char32_t in;
        std::optional<char32_t> out;
    } cases[] = {
        {0x0301, std::nullopt},  // combining acute (Mn)
        {0x0903, std::nullopt},  // Devanagari visarga (Mc)
        {0x20DD, std::nullopt},  // enclosing circle (Me)
        {0x0640, std::nullopt},  // tatweel
        {0x00A0, U' '},          {0x2009, U' '},     {0x202F, U' '},
        {0x0622, 0x0627},        {0x0623, 0x0627},   {0x0625, 0x0627}, {0x0671, 0x0627},
        {0x0649, 0x064A},        {0x0660, U'0'},     {0x0669, U'9'},   {0x06F0, U'0'},
        {0x06F7, U'7'},          {U'Q', U'q'},       {U'7', U'7'},     {0x00C9, 0x00E9},
        {0x03A3, 0x03C3},        {0x0130, U'i'},     {0x0627, 0x0627},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fold_char(c.in), c.out) << std::hex << static_cast<unsigned>(c.in);
    }
}

TEST(FoldText, Table) {
    struct Case {
        std::string in;
        std::u32string out;
    } cases[] = {
        {"Reçu", U"recu"},
        {"REÇU", U"recu"},
        {"RELEVÉ", U"releve"},
        {"\uFB01le", U"file"},                                 // ligature, by NFKC
        {"x\u00A0y", U"x y"},
        {"\u0130stanbul", U"istanbul"},                        // dot above dropped after NFD
        {"\u0623\u062D\u0645\u062F", U"\u0627\u062D\u0645\u062F"},
        {"\u0645\u0640\u0640\u0627\u0644", U"\u0645\u0627\u0644"},
        {"\u0661\u0662\u06F3", U"123"},
        {"\u0628\u064E\u0627\u0628", U"\u0628\u0627\u0628"},   // fatha dropped
        {"a\xFF", U"a\uFFFD"},                                 // ill-formed UTF-8
        {"", U""},
    };
    for (const Case& c : cases) EXPECT_EQ(fold_text(c.in), c.out) << c.in;
}

TEST(FoldForMatching, LeavesOutDroppedCharacters) {
    // Five code points go in and three come out: the combining accent and the tatweel vanish
    // without leaving a gap.
    EXPECT_EQ(fold_for_matching(U"E\u0301T\u0640E"), U"ete");
}

TEST(CharacterClasses, LettersDigitsAndRightToLeft) {
    EXPECT_TRUE(has_letter_or_digit("\n\f  7 "));
    EXPECT_TRUE(has_letter_or_digit("\u00BD"));  // No
    EXPECT_TRUE(has_letter_or_digit("\u0628"));
    // An ill-formed byte counts as neither letter nor digit.
    EXPECT_FALSE(has_letter_or_digit(" \n\f\t.,;-\u00A0\xFF"));
    // These values sit on the borders: 0x0590 is in and 0x058F just below it is out, 0xFEFF is in
    // and 0xFE6F is out.
    EXPECT_TRUE(is_rtl_char(0x0590));
    EXPECT_TRUE(is_rtl_char(0x08FF));
    EXPECT_TRUE(is_rtl_char(0xFB1D));
    EXPECT_TRUE(is_rtl_char(0xFEFF));
    EXPECT_FALSE(is_rtl_char(0x058F));
    EXPECT_FALSE(is_rtl_char(0xFE6F));
}

}  // namespace
}  // namespace tidyloom
