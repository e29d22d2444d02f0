/*
 * Tests how a rule is matched against a file, mostly through tables of cases. The early tests
 * cover the parts: wildcards, extensions and categories. The later ones combine them into a yes or
 * no for names and ages, then into a three-way verdict in which a PDF's text may have the last
 * word, and finally apply that verdict to a path and its last write time. The rest covers rule
 * completeness, destination and date templates, and plain file names.
 */
#include "engine/matching.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>

#include "engine/categories.hpp"

namespace tidyloom {
namespace {

using namespace std::chrono_literals;

Conditions with_extensions(std::vector<std::string> extensions) {
    Conditions c;
    c.extensions = std::move(extensions);
    return c;
}

Conditions with_categories(std::vector<Category> categories) {
    Conditions c;
    c.categories = std::move(categories);
    return c;
}

// Tests vary the conditions alone; the single watch is the folder that the paths in the on-disk
// test lie in.
Rule rule_with(Conditions conditions) {
    Rule rule;
    rule.watches = {"/w"};
    rule.conditions = std::move(conditions);
    return rule;
}

TEST(MatchingTest, WildcardTable) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    // Patterns cover the whole name and ignore case beyond ASCII. "İ" lowers to two characters,
    // "i" and a combining dot (bytes CC 87), so mapping one character to one would miss that row.
    // In "a*b*c" the second "*" must take "YbZ" to reach the final "c".
    const Case cases[] = {
        {"*.PDF", "scan.pdf", true},
        {"inv?ice*", "INVOICE-3.pdf", true},
        {"*invoice", "invoice.pdf", false},  // the whole name must be covered
        {"report*", "my report.pdf", false},
        {"*", "anything.at.all", true},
        {"*", "", true},
        {"Ä*", "äpfel.txt", true},
        {"[.pdf]", "a.pdf", false},  // no character classes
        {"[.pdf]", "p", false},
        {"[.pdf]", "[.PDF]", true},
        {"a*b*c", "aXbYbZc", true},  // the last "*" backtracks
        {"a*b", "aXbYc", false},
        {"?", "é", true},  // "?" is one character, not one byte
        {"??", "é", false},
        {"İ*", "i\xCC\x87stanbul", true},  // full lower-casing of both sides
        {"", "", true},
        {"", "a", false},
        {"***", "x", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wildcard_match(c.pattern, c.name), c.matches) << c.pattern << " / " << c.name;
    }
}

TEST(MatchingTest, ExtensionsOfNames) {
    struct Case {
        const char* name;
        const char* extension;
    };
    // The extension follows the last dot, and a leading dot does not start one, so ".profile" has
    // none but ".a.TMP" has "tmp". Only ASCII letters are lowered here: "ÄB" becomes "Äb", unlike
    // in wildcard matching.
    const Case cases[] = {
        {"a.tar.gz", "gz"}, {"Photo.JPEG", "jpeg"}, {".profile", ""}, {"..", ""},
        {"a.", ""},         {"README", ""},         {"x.ÄB", "Äb"},   {".a.TMP", "tmp"},
    };
    for (const Case& c : cases) EXPECT_EQ(lower_extension(c.name), c.extension) << c.name;

    EXPECT_EQ(split_file_name("a.tar.gz").stem, "a.tar");
    EXPECT_EQ(split_file_name(".profile").stem, ".profile");
    // No extension and an empty one are kept apart: ".profile" gives no value, "report." gives "".
    // lower_extension turns both cases into "".
    EXPECT_FALSE(split_file_name(".profile").extension.has_value());
    EXPECT_EQ(split_file_name("report.").extension, std::optional<std::string_view>(""));
}

TEST(MatchingTest, CategoriesByExtension) {
    EXPECT_EQ(category_of_extension("JPEG"), Category::Images);
    EXPECT_EQ(category_of_extension("appimage"), Category::Installers);
    for (const char* linux_package : {"rpm", "snap", "flatpak", "flatpakref", "run", "RPM"}) {
        EXPECT_EQ(category_of_extension(linux_package), Category::Installers) << linux_package;
    }
    EXPECT_EQ(category_of_extension("numbers"), Category::Documents);
    EXPECT_EQ(category_of_extension("mpg"), Category::Video);
    EXPECT_EQ(category_of_extension(""), Category::Other);
    EXPECT_EQ(category_of_extension("xyz"), Category::Other);
    // A change to the category lists that alters their combined length has to update this total.
    std::size_t total = 0;
    for (const Category c : kAllCategories) total += category_extensions(c).size();
    EXPECT_EQ(total, 67u);
    // Other has no list of its own; it is what an unlisted or empty extension falls back to.
    EXPECT_TRUE(category_extensions(Category::Other).empty());
}

TEST(MatchingTest, ConditionsTable) {
    struct Case {
        const char* label;
        Conditions conditions;
        const char* name;
        std::uint64_t age;
        bool matches;
    };
    Conditions older3;
    older3.older_than_days = 3;
    Conditions older0;
    older0.older_than_days = 0;
    // d × 86400 would wrap to 61184 seconds without saturation.
    Conditions older_huge;
    // With a wrapped limit of 61184 seconds, the age of 100000 below would match by mistake.
    // Saturation makes the limit the largest 64-bit value, which only an age of that same value
    // reaches.
    older_huge.older_than_days = 213503982334602ULL;
    Conditions bill_not_draft;
    bill_not_draft.name_patterns = {"*bill*"};
    bill_not_draft.exclude_patterns = {"*draft*"};

    // Ages are in seconds and the limit is inclusive: 3 × 86400 = 259200 matches and 259199 does
    // not. Listed extensions are compared whole and without a dot, and "" stands for a name with
    // no extension. A matching exclude pattern overrides a matching name pattern, and conditions
    // left empty restrict nothing.
    const Case cases[] = {
        {"upper-case listed", with_extensions({"PDF"}), "a.pdf", 0, true},
        {"upper-case name", with_extensions({"pdf"}), "A.PDF", 0, true},
        {"listed with dot", with_extensions({".pdf"}), "a.pdf", 0, false},
        {"empty listed, no ext", with_extensions({""}), "README", 0, true},
        {"empty listed, ext", with_extensions({""}), "a.txt", 0, false},
        {"prefix is not equal", with_extensions({"pd"}), "a.pdf", 0, false},
        {"images category", with_categories({Category::Images}), "photo.JPEG", 0, true},
        {"no ext is Other", with_categories({Category::Images}), "photo", 0, false},
        {"Other category", with_categories({Category::Other}), "photo", 0, true},
        {"exclude wins", bill_not_draft, "bill draft.pdf", 0, false},
        {"name pattern", bill_not_draft, "Bill 3.pdf", 0, true},
        {"no pattern matches", bill_not_draft, "scan.pdf", 0, false},
        {"exactly 3 days", older3, "a", 259200, true},
        {"a second short", older3, "a", 259199, false},
        {"0 days", older0, "a", 0, true},
        {"huge day count", older_huge, "a", 100000, false},
        {"huge day count, max age", older_huge, "a", std::numeric_limits<std::uint64_t>::max(),
         true},
        {"empty conditions", Conditions{}, "whatever.bin", 0, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(conditions_match(rule_with(c.conditions), c.name, c.age), c.matches) << c.label;
    }
}

TEST(MatchingTest, ThreeWayVerdictWithPdfText) {
    Conditions c;
    c.pdf_text = true;
    c.pdf_words = {"invoice"};
    c.name_patterns = {"*bill*"};
    // rule_with takes its argument by value, so clearing pdf_text on the next line leaves this
    // rule unchanged.
    const Rule looks_inside = rule_with(c);
    c.pdf_text = false;
    const Rule by_name_only = rule_with(c);
    Conditions no_words;
    no_words.pdf_text = true;
    no_words.name_patterns = {"*bill*"};
    Conditions old_pdfs = looks_inside.conditions;
    old_pdfs.older_than_days = 1;

    struct Case {
        // A reference, so the rules have to be named locals that outlive the table.
        const Rule& rule;
        const char* name;
        bool is_pdf;
        Verdict verdict;
    };
    const Rule without_words = rule_with(no_words);
    const Rule old_only = rule_with(old_pdfs);
    // A name pattern that matches settles the verdict without the text. If it does not match, the
    // text decides only for a PDF, with pdf_text on, words to look for and the other conditions
    // met. The loop passes age 0, so old_only falls short of its 86400 seconds and the PDF need
    // not be opened.
    const Case cases[] = {
        {looks_inside, "bill.pdf", true, Verdict::match},
        {looks_inside, "scan.pdf", true, Verdict::pdf_text_decides},
        {looks_inside, "bill.txt", false, Verdict::match},
        {looks_inside, "scan.txt", false, Verdict::no_match},
        {by_name_only, "scan.pdf", true, Verdict::no_match},
        {without_words, "scan.pdf", true, Verdict::no_match},
        {old_only, "scan.pdf", true, Verdict::no_match},  // too young: no reading
    };
    for (const Case& k : cases)
        EXPECT_EQ(rule_matches(k.rule, k.name, 0, k.is_pdf), k.verdict) << k.name;
}

TEST(MatchingTest, VerdictForAFileOnDisk) {
    const platform::TimePoint now = platform::from_unix_seconds(1'700'000'000);
    Conditions c;
    c.extensions = {"pdf"};
    c.older_than_days = 3;
    c.pdf_text = true;
    c.pdf_words = {"invoice"};
    // With no name patterns set, a PDF that meets the extension and age conditions is left to its
    // text, so pdf_text_decides is the passing result below.
    const Rule rule = rule_with(c);

    // Age in whole seconds, fractions dropped.
    EXPECT_EQ(rule_matches_file(rule, "/w/Scan.PDF", now - 259200s, now),
              Verdict::pdf_text_decides);
    // The age is 259199.9 seconds. Dropping the fraction leaves it one second short of 259200;
    // rounding up would wrongly match.
    EXPECT_EQ(rule_matches_file(rule, "/w/Scan.PDF", now - 259199s - 900ms, now),
              Verdict::no_match);
    // A last write in the future is age 0.
    Rule any_age = rule;
    // With no minimum age, the extension is what separates the next two files.
    any_age.conditions.older_than_days = 0;
    EXPECT_EQ(rule_matches_file(any_age, "/w/a.pdf", now + 1h, now), Verdict::pdf_text_decides);
    // A name that is not UTF-8 counts as empty, so it has no extension.
    EXPECT_EQ(rule_matches_file(any_age, "/w/\xFF.pdf", now - 10 * 86400s, now), Verdict::no_match);
    // Extremes of the clock do not overflow.
    EXPECT_EQ(
        rule_matches_file(rule, "/w/a.pdf", platform::TimePoint::min(), platform::TimePoint::max()),
        Verdict::pdf_text_decides);
}

TEST(MatchingTest, CompletenessTable) {
    struct Case {
        const char* label;
        std::vector<std::string> watches;
        RuleAction action;
        bool complete;
    };
    // One watch that is not blank is enough. Blank includes Unicode spaces such as U+3000 and
    // U+00A0, so trimming ASCII spaces alone would accept an empty-looking path or pattern. MoveTo
    // and Rename also need their own text, while StageDelete needs nothing more.
    const Case cases[] = {
        {"all watches blank", {"", " \u3000"}, StageDelete{}, false},
        {"no watches", {}, StageDelete{}, false},
        {"blank destination", {"/x"}, MoveTo{" "}, false},
        {"destination", {" ", "/x"}, MoveTo{"/d"}, true},
        {"empty rename pattern", {"/x"}, Rename{""}, false},
        {"blank rename pattern", {"/x"}, Rename{"\u00A0"}, false},
        {"rename pattern", {"/x"}, Rename{"{name}"}, true},
        {"staging", {"{downloads}"}, StageDelete{}, true},
    };
    for (const Case& c : cases) {
        Rule rule;
        rule.watches = c.watches;
        rule.action = c.action;
        EXPECT_EQ(rule_is_complete(rule), c.complete) << c.label;
    }
}

TEST(MatchingTest, DestinationAndDateTemplates) {
    // The date is year, month, day. Month 1 is padded to "01", and placeholders are filled at each
    // occurrence, as the repeated {year} below shows.
    EXPECT_EQ(fill_destination("{category}/{year}-{month}", "Images", {2025, 1, 5}),
              "Images/2025-01");
    EXPECT_EQ(fill_destination("/a/{year}/{year}", "X", {2025, 11, 5}), "/a/2025/2025");
    EXPECT_EQ(format_date({2025, 3, 7}), "2025-03-07");
    // Years are padded to four digits, so dates written this way sort correctly as text.
    EXPECT_EQ(format_date({999, 12, 31}), "0999-12-31");
}

TEST(MatchingTest, PlainFileNames) {
    // The last name is built with its length, 3, because a plain literal would stop at the NUL and
    // test the harmless name "a".
    for (const std::string& bad :
         std::vector<std::string>{"", ".", "..", "a/b", "../x", "/", std::string("a\0b", 3)}) {
        EXPECT_FALSE(is_plain_file_name(bad)) << bad;
    }
    // Only "." and ".." are special, so "..." is an ordinary name, and a backslash does not
    // separate folders here.
    for (const std::string_view good : {"a.pdf", "...", ".hidden", "a\\b", "  .pdf"}) {
        EXPECT_TRUE(is_plain_file_name(good)) << good;
    }
}

}  // namespace
}  // namespace tidyloom
