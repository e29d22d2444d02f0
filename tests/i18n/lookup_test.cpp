// Lookup with fallback, placeholders, plural forms, quoted lists and recipe display names.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "i18n/catalogue.hpp"
#include "i18n/catalogue_lookup.hpp"
#include "language_guard.hpp"

namespace tidyloom {
namespace {

using i18n_detail::Catalogue;
using i18n_detail::LanguageFile;

// A small catalogue of test tables, in file order.
Catalogue make_catalogue(const std::vector<LanguageFile>& files) {
    Catalogue built;
    // Parsing reports failure through an optional message. Reading it in the failure output is
    // fine because gtest evaluates that part only when the check fails, and then the message
    // exists.
    const auto error = i18n_detail::parse_language_files(files, built);
    EXPECT_FALSE(error.has_value()) << *error;
    return built;
}

TEST(Translate, FallsBackToEnglishThenToTheKey) {
    const Catalogue small = make_catalogue({
        {"en", R"({"k.both": "E both", "k.en_only": "E only"})"},
        {"ar", R"({"k.both": "A both", "k.ar_only": "A only"})"},
    });
    EXPECT_EQ(i18n_detail::translate_in(small, "ar", "k.both"), "A both");
    EXPECT_EQ(i18n_detail::translate_in(small, "ar", "k.en_only"), "E only");
    EXPECT_EQ(i18n_detail::translate_in(small, "ar", "k.ar_only"), "A only");
    EXPECT_EQ(i18n_detail::translate_in(small, "de", "k.both"), "E both");
    // The fallback goes to English only: a key that just Arabic has is not borrowed, and the key
    // itself comes back.
    EXPECT_EQ(i18n_detail::translate_in(small, "en", "k.ar_only"), "k.ar_only");
    EXPECT_EQ(i18n_detail::translate_in(small, "ar", "k.none"), "k.none");

    // The built-in tables.
    EXPECT_EQ(translate("en", "tray.open"), "Open Tidyloom");
    EXPECT_EQ(translate("ar", "list.and"), "{items} و{last}");
    // There is no German table, so an unknown language reads as English.
    EXPECT_EQ(translate("de", "tray.quit"), "Quit Tidyloom");
    EXPECT_EQ(translate("fr", "no.such.key"), "no.such.key");
}

TEST(FillPlaceholders, OnePassLeftToRight) {
    struct Case {
        std::string template_text;
        PlaceholderPairs pairs;
        std::string expected;
    };
    // A brace that opens no known name is kept as text and the scan goes on right after it. In
    // "{{n}}" the first brace is such a one, then {n} is found and filled, and the last brace is
    // left, giving "{3}". The order of the pairs does not matter, except that the first of two
    // with the same name wins.
    const std::vector<Case> cases = {
        {"moved {n} files", {{"n", "3"}}, "moved 3 files"},
        {"{x} stays", {{"n", "3"}}, "{x} stays"},
        {"open {n", {{"n", "3"}}, "open {n"},
        {"{{n}}", {{"n", "3"}}, "{3}"},
        {"{a{n}}", {{"n", "3"}}, "{a3}"},
        {"a}b{n}", {{"n", "3"}}, "a}b3"},
        {"[{}]", {{"", "empty"}}, "[empty]"},
        {"[{}]", {{"n", "3"}}, "[{}]"},
        {"{a}", {{"a", "{n}"}, {"n", "3"}}, "{n}"},  // values are not scanned again
        {"{n}", {{"n", "1"}, {"n", "2"}}, "1"},      // the first pair of a name wins
        {"{N}", {{"n", "1"}}, "{N}"},                // names are case-sensitive
        {"{n} {x} {", {}, "{n} {x} {"},
        {"نقل {n} ملفًا", {{"n", "12"}}, "نقل 12 ملفًا"},
        {"{name} to {folder}", {{"folder", "Docs"}, {"name", "a.pdf"}}, "a.pdf to Docs"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fill_placeholders(c.template_text, c.pairs), c.expected) << c.template_text;
    }
}

TEST(PluralCategory, ArabicByHundredsFrenchZeroAndOneOthersOnlyOne) {
    struct Case {
        std::string lang;
        std::uint64_t n;
        std::string expected;
    };
    // In Arabic 0, 1 and 2 have forms of their own, and larger numbers go by their last two
    // digits: 103 ends in 03 and is few, 111 ends in 11 and is many, while 100 to 102 are other.
    // So 102 does not take the form of 2.
    const std::vector<Case> cases = {
        {"ar", 0, "zero"},    {"ar", 1, "one"},    {"ar", 2, "two"},     {"ar", 3, "few"},
        {"ar", 10, "few"},    {"ar", 11, "many"},  {"ar", 99, "many"},   {"ar", 100, "other"},
        {"ar", 101, "other"}, {"ar", 102, "other"}, {"ar", 103, "few"},  {"ar", 111, "many"},
        {"ar", 1000, "other"}, {"fr", 0, "one"},   {"fr", 1, "one"},     {"fr", 2, "other"},
        {"en", 0, "other"},   {"en", 1, "one"},    {"en", 2, "other"},   {"es", 1, "one"},
        {"es", 1000000, "other"}, {"de", 1, "one"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plural_category(c.lang, c.n), c.expected) << c.lang << " " << c.n;
    }
}

TEST(TranslateCount, PicksTheFormOfTheCurrentLanguage) {
    testing::LanguageChoiceGuard guard;
    const std::string base = "pill.moved_many.title";
    struct Case {
        std::string lang;
        std::uint64_t n;
        std::string form;
    };
    const std::vector<Case> cases = {
        {"en", 1, "one"}, {"en", 0, "other"}, {"en", 2, "other"}, {"fr", 0, "one"},
        {"fr", 2, "other"}, {"es", 1, "one"}, {"ar", 0, "zero"}, {"ar", 2, "two"},
        {"ar", 5, "few"}, {"ar", 11, "many"}, {"ar", 100, "other"},
    };
    for (const Case& c : cases) {
        set_language_choice(c.lang);
        // The expected text is built from the form's own key. For Arabic and 5 that is the ".few"
        // sentence with {n} filled with "5".
        EXPECT_EQ(translate_count(base, c.n),
                  fill_placeholders(translate(c.lang, base + "." + c.form),
                                    {{"n", std::to_string(c.n)}}))
            << c.lang << " " << c.n;
    }
    set_language_choice("en");
    EXPECT_EQ(translate_count(base, 1), "Tidyloom moved 1 file");
    // The largest 64-bit count must come out whole, not negative or cut short, and without
    // separators between the digits.
    EXPECT_EQ(translate_count(base, 18446744073709551615u),
              "Tidyloom moved 18446744073709551615 files");
}

TEST(TranslateCount, MissingFormUsesOtherOfTheSameLanguageBeforeEnglish) {
    // Spanish has only "t.other", so family "t" tests a missing form and family "u" a missing
    // family.
    const Catalogue small = make_catalogue({
        {"en", R"({"t.one": "E {n} one", "t.other": "E {n} other",
                   "u.one": "E {n} one", "u.other": "E {n} other"})"},
        {"es", R"({"t.other": "S {n} other"})"},
    });
    // Spanish lacks "t.one": its own ".other" wins over the English ".one".
    EXPECT_EQ(i18n_detail::translate_count_in(small, "es", "t", 1), "S 1 other");
    // Spanish lacks the whole family: English ".other", never the English ".one".
    EXPECT_EQ(i18n_detail::translate_count_in(small, "es", "u", 1), "E 1 other");
    // In English itself the ".one" form exists and is used, so the row above got ".other" because
    // of the fallback and not because of the count.
    EXPECT_EQ(i18n_detail::translate_count_in(small, "en", "u", 1), "E 1 one");
    // A family nobody has comes back as its ".other" key, with nothing to fill.
    EXPECT_EQ(i18n_detail::translate_count_in(small, "en", "v", 1), "v.other");
}

TEST(QuotedList, JoinsIsolatedQuotedNamesAsThePagesListFormatDoes) {
    testing::LanguageChoiceGuard guard;
    // Each name set apart in its own direction, inside its quotes.
    const auto q = [](const std::string& name) { return "\"\u2068" + name + "\u2069\""; };
    struct Case {
        std::string lang;
        std::vector<std::string> items;
        std::string expected;
    };
    // No comma stands before the last joining word. Arabic puts و directly against the next name,
    // with no space between. Quotes inside a name are not escaped, as "say \"hi\"" shows.
    const std::vector<Case> cases = {
        {"en", {}, ""},
        {"en", {"a"}, q("a")},
        {"en", {"a", "b"}, q("a") + " and " + q("b")},
        {"en", {"a", "b", "c"}, q("a") + ", " + q("b") + " and " + q("c")},
        {"en", {"say \"hi\"", "b"}, q("say \"hi\"") + " and " + q("b")},
        {"ar", {}, ""},
        {"ar", {"أ"}, q("أ")},
        {"ar", {"أ", "ب"}, q("أ") + " و" + q("ب")},
        // و before every further name, as Arabic writes a list.
        {"ar", {"أ", "ب", "ج", "د"}, q("أ") + " و" + q("ب") + " و" + q("ج") + " و" + q("د")},
        {"fr", {"a", "b"}, q("a") + " et " + q("b")},
        {"fr", {"a", "b", "c"}, q("a") + ", " + q("b") + " et " + q("c")},
        {"es", {"a", "b", "c"}, q("a") + ", " + q("b") + " y " + q("c")},
    };
    for (const Case& c : cases) {
        set_language_choice(c.lang);
        EXPECT_EQ(quoted_list(c.items), c.expected) << c.lang << " " << c.items.size();
    }
    // quoted_names quotes each name without joining them, and an empty name keeps its place as an
    // empty pair of quotes.
    EXPECT_EQ(quoted_names({"a", ""}), (std::vector<std::string>{q("a"), q("")}));
}

TEST(TranslateCountWith, FillsTheCountedFormThenThePairs) {
    testing::LanguageChoiceGuard guard;
    set_language_choice("ar");
    // The pairs carry their own "n" of 9 beside the count of 2. The expected text below is given
    // no n at all, so it matches only if this form says "two" in words and neither number appears.
    const std::string two = translate_count_with("pill.moved_many.body_many_recipes", 2,
                                                 {{"rules", "R"}, {"n", "9"}});
    EXPECT_EQ(two, fill_placeholders(translate("ar", "pill.moved_many.body_many_recipes.two"),
                                     {{"rules", "R"}}));
    // Both sides above come from the same catalogue, so this looks for the Arabic dual word
    // itself.
    EXPECT_NE(two.find("الوصفتان"), std::string::npos) << two;
    set_language_choice("en");
    // A count of 3 takes the ".other" sentence, which shows only the recipe names and not the
    // number.
    EXPECT_EQ(translate_count_with("pill.ungranted.body_many_recipes", 3, {{"rules", "R"}}),
              "R are on but file nothing there. Choose the folders again in Tidyloom.");
}

TEST(LocalizedRecipeName, TranslatesOnlyBuiltInNamesAndNumberedOwnRecipes) {
    testing::LanguageChoiceGuard guard;
    // The French name that stands for "Create My Own", with or without a number after it.
    const std::string own_fr = translate("fr", "recipe.sort_my_folder.name");
    struct Case {
        std::string lang;
        std::string name;
        std::string expected;
    };
    // A built-in name must match its English text exactly, including case. "Create My Own" may be
    // followed by one space and ASCII digits, which are copied and not parsed, so "0042" keeps its
    // zeros. Two spaces, no space, no digits, a letter after them or an Arabic digit make it the
    // user's own name, which is left as it is.
    const std::vector<Case> cases = {
        {"es", "Keep Downloads clean", translate("es", "recipe.clean_downloads.name")},
        {"ar", "Drain incomplete downloads", translate("ar", "recipe.drain_incomplete.name")},
        {"es", "keep downloads clean", "keep downloads clean"},
        {"fr", "Create My Own", own_fr},
        {"fr", "Create My Own 3", own_fr + " 3"},
        {"fr", "Create My Own 0042", own_fr + " 0042"},
        {"fr", "Create My Own 3a", "Create My Own 3a"},
        {"fr", "Create My Own ", "Create My Own "},
        {"fr", "Create My Own  3", "Create My Own  3"},
        {"fr", "Create My Own ٣", "Create My Own ٣"},  // Arabic-Indic digit
        {"fr", "Create My Own3", "Create My Own3"},
        {"fr", "My invoices", "My invoices"},
        {"en", "Create My Own 2", "Create My Own 2"},
        // A text of another kind of key is not a recipe name.
        {"fr", "Open Tidyloom", "Open Tidyloom"},
    };
    for (const Case& c : cases) {
        set_language_choice(c.lang);
        EXPECT_EQ(localized_recipe_name(c.name), c.expected) << c.lang << " " << c.name;
    }
}

}  // namespace
}  // namespace tidyloom
