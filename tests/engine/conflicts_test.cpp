/*
 * Checks how two file-tidying recipes are judged to claim the same files, and how that clash is
 * explained to the user. Each test builds a pair of switched-on rules, from the built-in presets
 * or from a small factory, and passes them to the search with fixed folders and a fixed clock.
 * What comes back is either nothing or a conflict holding both ids and names, the folder, an
 * example file and a full sentence. The sentence depends on the language choice, so the fixture
 * sets English before each test and resets it afterwards.
 */
#include "engine/conflicts.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "i18n/catalogue.hpp"
#include "records/presets.hpp"

namespace tidyloom {
namespace {

// Fixed folders keep the results independent of the machine. The typed paths in the tests below
// must agree with these, since "{downloads}" has to mean the same place as "/home/me/Downloads".
platform::KnownFolders me() {
    return platform::KnownFolders{"/home/me", "/home/me/Desktop", "/home/me/Downloads",
                                  "/home/me/Documents", "/home/me/Pictures"};
}

// Hands out a copy, so a test can alter its rule freely. It is switched on first because a pair
// with a disabled recipe gives no conflict.
Rule preset(std::string_view id) {
    for (Rule& r : builtin_presets()) {
        if (r.id == id) {
            r.enabled = true;
            return r;
        }
    }
    // A non-fatal failure, since the fatal macros cannot be used in a function that returns a
    // value. The test carries on with an empty rule.
    ADD_FAILURE() << "no preset " << id;
    return Rule{};
}

// A switched-on recipe in watch mode that stages what it picks from {downloads}.
Rule recipe(std::string id, Conditions conditions) {
    Rule r;
    r.id = id;
    // The expected sentences are built around this exact wording: id "a" must give "Recipe a".
    r.name = "Recipe " + id;
    r.enabled = true;
    r.watches = {"{downloads}"};
    r.conditions = std::move(conditions);
    r.action = StageDelete{};
    return r;
}

class ConflictsTest : public ::testing::Test {
protected:
    void SetUp() override { set_language_choice("en"); }
    // Needed because a test may end in another language, as the first one does with French; the
    // choice outlives the fixture object.
    void TearDown() override { set_language_choice("system"); }

    std::optional<Conflict> find(const Rule& a, const Rule& b) const {
        return find_recipe_conflicts(a, b, known, clock);
    }

    platform::KnownFolders known = me();
    // A fixed time, so that age conditions give the same answer on every run.
    platform::FixedClock clock{platform::from_unix_seconds(1'750'000'000)};
};

TEST_F(ConflictsTest, DownloadsCleanerAndInstallerAgerClash) {
    const auto found = find(preset("clean-downloads"), preset("age-out-installers"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->a, "clean-downloads");
    EXPECT_EQ(found->b, "age-out-installers");
    EXPECT_EQ(found->a_name, "Keep Downloads clean");
    EXPECT_EQ(found->b_name, "Age out old installers");
    EXPECT_EQ(found->folder, "Downloads");
    // The example is not simply taken from the first pattern listed: the list starts with *.exe,
    // yet the file shown is x.appimage.
    EXPECT_EQ(found->example, "x.appimage");
    EXPECT_EQ(found->sentence,
              "\"Keep Downloads clean\" and \"Age out old installers\" would both act on the same "
              "files in Downloads (a file called x.appimage, for one), and whichever ran first "
              "would win. Turn one of them off, or let \"Age out old installers\" have these "
              "files. To do that, open \"Keep Downloads clean\" and put *.exe, *.msi, *.msix, "
              "*.appx, *.dmg, *.pkg, *.deb, *.appimage, *.rpm, *.snap, *.flatpak, *.flatpakref, "
              "*.run in \"Never touch files whose name\".");

    // In another language the sentence names built-in recipes as the pages show them; the
    // stored names in the reply stay as they are.
    for (const std::string language : {"ar", "es", "fr"}) {
        // Must come before the search, which words the sentence as it builds the conflict.
        set_language_choice(language);
        const auto found_there = find(preset("clean-downloads"), preset("age-out-installers"));
        ASSERT_TRUE(found_there);
        EXPECT_EQ(found_there->a_name, "Keep Downloads clean");
        EXPECT_EQ(found_there->folder, translate(language, "place.downloads"));
        const std::string& sentence = found_there->sentence;
        EXPECT_EQ(sentence.find("Keep Downloads clean"), std::string::npos) << sentence;
        EXPECT_EQ(sentence.find("Age out old installers"), std::string::npos) << sentence;
        // The expected name is looked up in the catalogue, so a reworded translation does not
        // break this check.
        EXPECT_NE(sentence.find(translate(language, "recipe.clean_downloads.name")), std::string::npos);
        EXPECT_NE(sentence.find(translate(language, "recipe.age_out_installers.name")),
                  std::string::npos);
        EXPECT_NE(sentence.find("*.deb, *.appimage"), std::string::npos);
    }

    // A name the user typed stays as typed.
    set_language_choice("fr");
    // The id is still the preset's and only the name differs, so a built-in id alone must not
    // cause the name to be translated.
    Rule renamed = preset("clean-downloads");
    renamed.name = "Mes téléchargements";
    const auto own = find(renamed, preset("age-out-installers"));
    ASSERT_TRUE(own);
    EXPECT_NE(own->sentence.find("\"Mes téléchargements\""), std::string::npos) << own->sentence;
    EXPECT_NE(own->sentence.find("*.deb, *.appimage, *.rpm"), std::string::npos);
}

TEST_F(ConflictsTest, WhenPairsClashAndWhichFolderIsNamed) {
    struct Case {
        const char* what;
        std::function<void(Rule& cleaner, Rule& installers)> change;
        std::optional<std::string> folder;  // nothing: no clash
    };
    // Every entry starts from the same clashing pair and changes something about it. Blank text
    // counts as no destination or no watched folder. Ages have an edge: a shared file is still
    // found at 4000 days, but none at 4001. Paths are compared after tidying, so
    // "/home/me//Downloads/." equals "{downloads}", while "/home/me/downloads" does not because
    // letter case counts.
    const Case cases[] = {
        {"as shipped", [](Rule&, Rule&) {}, "Downloads"},
        {"same id", [](Rule& a, Rule& b) { b.id = a.id; }, std::nullopt},
        {"first off", [](Rule& a, Rule&) { a.enabled = false; }, std::nullopt},
        {"second off", [](Rule&, Rule& b) { b.enabled = false; }, std::nullopt},
        {"manual", [](Rule&, Rule& b) { b.mode = Mode::manual; }, std::nullopt},
        {"no destination", [](Rule& a, Rule&) { a.action = MoveTo{" "}; }, std::nullopt},
        {"blank watches", [](Rule&, Rule& b) { b.watches = {" ", ""}; }, std::nullopt},
        {"older than 4000 days", [](Rule&, Rule& b) { b.conditions.older_than_days = 4000; },
         "Downloads"},
        {"older than 4001 days", [](Rule&, Rule& b) { b.conditions.older_than_days = 4001; },
         std::nullopt},
        {"other folder", [](Rule&, Rule& b) { b.watches = {"{desktop}"}; }, std::nullopt},
        {"folder typed out", [](Rule& a, Rule&) { a.watches = {"", "/home/me//Downloads/."}; },
         "Downloads"},
        {"typed in other case", [](Rule&, Rule& b) { b.watches = {"/home/me/downloads"}; },
         std::nullopt},
        {"outside known folders: a's entry as written",
         [](Rule& a, Rule& b) {
             // The two spellings match as one folder, but with no known folder to name it by, the
             // reply repeats the first recipe's text, double slash included.
             a.watches = {"/data//in/"};
             b.watches = {"/data/in"};
         },
         "/data//in/"},
        {"installers excluded by the cleaner",
         [](Rule& a, Rule&) {
             // These are the patterns the sentence in the first test tells the user to add, so
             // this proves that following the advice ends the clash.
             a.conditions.exclude_patterns = {"*.exe", "*.msi", "*.msix", "*.appx",
                                              "*.dmg", "*.pkg", "*.deb", "*.appimage",
                                              "*.rpm", "*.snap", "*.flatpak", "*.flatpakref",
                                              "*.run"};
         },
         std::nullopt},
    };
    for (const Case& c : cases) {
        // Fresh copies for each entry, so that one change cannot leak into the next.
        Rule cleaner = preset("clean-downloads");
        Rule installers = preset("age-out-installers");
        c.change(cleaner, installers);
        const auto found = find(cleaner, installers);
        // Fatal on a mismatch, which also makes it sound to read the expected folder below
        // whenever a conflict was found.
        ASSERT_EQ(found.has_value(), c.folder.has_value()) << c.what;
        if (found) {
            EXPECT_EQ(found->folder, *c.folder) << c.what;
        }
    }
}

TEST_F(ConflictsTest, ExamplesAndSentenceKinds) {
    // Lets a table entry set just the fields it cares about and leave the rest at their defaults.
    const auto conditions = [](std::function<void(Conditions&)> set) {
        Conditions c;
        set(c);
        return c;
    };
    struct Case {
        const char* what;
        Conditions a;
        Conditions b;
        const char* example;
        const char* patterns;  // null: the narrow sentence
    };
    // Examples come from filling wildcards with "x": "y?z" gives "yxz", and "invoice*" with the
    // extension FOO gives "invoicex.foo". A pattern keeps its letter case (x.PDF), whereas an
    // extension is lower-cased in the example (x.pdf) but not in the advice (*.Pdf). In the last
    // entry the first three patterns yield junk names and are passed over for the example, yet the
    // advice still lists all four.
    const Case cases[] = {
        {"a pattern with a dot gives itself, as written", {},
         conditions([](Conditions& c) { c.name_patterns = {"*.PDF"}; }), "x.PDF", "*.PDF"},
        {"extensions as written", {}, conditions([](Conditions& c) { c.extensions = {"Pdf"}; }),
         "x.pdf", "*.Pdf"},
        {"equal scores", conditions([](Conditions& c) { c.extensions = {"pdf"}; }),
         conditions([](Conditions& c) { c.categories = {Category::Documents}; }), "x.pdf",
         nullptr},
        {"category Other cannot be excluded", {},
         conditions([](Conditions& c) { c.categories = {Category::Other}; }), "x", nullptr},
        {"listed extensions join the pool, lower-cased",
         conditions([](Conditions& c) { c.extensions = {"FOO"}; }),
         conditions([](Conditions& c) { c.name_patterns = {"invoice*"}; }), "invoicex.foo",
         nullptr},
        {"PDF words deciding count as taking the file",
         conditions([](Conditions& c) { c.name_patterns = {"scan*"}; }),
         conditions([](Conditions& c) {
             // "scanx.pdf" does not match *bill*, so the clash rests on the PDF words. A name
             // cannot show whether they occur, and the search assumes they might.
             c.name_patterns = {"*bill*"};
             c.pdf_text = true;
             c.pdf_words = {"invoice"};
         }),
         "scanx.pdf", nullptr},
        {"junk names are never examples", {},
         conditions([](Conditions& c) { c.name_patterns = {".*", "~x", "thumbs.db", "y?z"}; }),
         "yxz", ".*, ~x, thumbs.db, y?z"},
    };
    for (const Case& c : cases) {
        const auto found = find(recipe("a", c.a), recipe("b", c.b));
        ASSERT_TRUE(found) << c.what;
        EXPECT_EQ(found->example, c.example) << c.what;
        const std::string lead = "\"Recipe a\" and \"Recipe b\" would both act on the same files "
                                 "in Downloads (a file called " +
                                 std::string(c.example) + ", for one), and whichever ran first "
                                                          "would win. Turn one of them off, or ";
        // Wherever patterns are expected, the first recipe has no conditions, so the second is the
        // narrower one and gets the files. Otherwise no exclusion is offered and the user is told
        // to narrow either.
        const std::string rest =
            c.patterns ? "let \"Recipe b\" have these files. To do that, open \"Recipe a\" and put " +
                             std::string(c.patterns) + " in \"Never touch files whose name\"."
                       : "narrow one so they cannot both claim a file.";
        EXPECT_EQ(found->sentence, lead + rest) << c.what;
    }

    // Names that neither recipe would take give no clash.
    Conditions pdfs;
    // The category entry above shows pdf falling under Documents, so it shares no file with
    // Images.
    pdfs.extensions = {"pdf"};
    Conditions images;
    images.categories = {Category::Images};
    EXPECT_FALSE(find(recipe("a", pdfs), recipe("b", images)));
}

TEST_F(ConflictsTest, AllPairsInListOrder) {
    std::vector<Rule> rules = {recipe("r1", {}), recipe("r2", {}), recipe("off", {}),
                               recipe("r3", {})};
    // The disabled recipe sits between the others, so skipping it must not disturb later pairs.
    // Three remain, which makes 3 × 2 / 2 = 3 pairs, each with the earlier recipe first.
    rules[2].enabled = false;
    const auto conflicts = all_recipe_conflicts(rules, known, clock);
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const Conflict& c : conflicts) pairs.emplace_back(c.a, c.b);
    EXPECT_EQ(pairs, (std::vector<std::pair<std::string, std::string>>{
                         {"r1", "r2"}, {"r1", "r3"}, {"r2", "r3"}}));
    EXPECT_TRUE(all_recipe_conflicts({}, known, clock).empty());
}

TEST(ConflictHelpersTest, CategoriesPatternsAndDedup) {
    const auto categories = category_list();
    // Fatal, because the loop and the check after it index into the list.
    ASSERT_EQ(categories.size(), 7u);
    const char* names[] = {"Images", "Documents", "Archives", "Installers",
                           "Audio",  "Video",     "Other"};
    // Other has no extensions, which fits the earlier entry where it could not be turned into
    // exclusion patterns.
    const std::size_t counts[] = {12, 18, 8, 13, 8, 8, 0};
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(categories[i].name, names[i]);
        EXPECT_EQ(categories[i].extensions.size(), counts[i]) << names[i];
    }
    EXPECT_EQ(categories[3].extensions.back(), "run");

    // "*." is put before each text unchanged: a leading dot is doubled and an empty text still
    // gives a pattern.
    EXPECT_EQ(extension_patterns({"pdf", ".X", ""}),
              (std::vector<std::string>{"*.pdf", "*..X", "*."}));

    std::vector<std::string> texts = {"a", "a", "b", "a", "A", "A"};
    // Works in place and drops a text only when it equals the one just before it, so the later "a"
    // survives, and "A" differs from "a".
    dedup_strings(texts);
    EXPECT_EQ(texts, (std::vector<std::string>{"a", "b", "a", "A"}));
}

}  // namespace
}  // namespace tidyloom
