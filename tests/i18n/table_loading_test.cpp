// Building the catalogue from the tables: the compiled-in bytes and the broken-table stop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "i18n/catalogue.hpp"
#include "i18n/locale_tables.hpp"
#include "support/temp_home.hpp"

namespace tidyloom::i18n_detail {
namespace {

TEST(TableLoading, CompiledInTablesAreTheSourceFilesByteForByte) {
    const auto files = embedded_locale_files();
    // The count must hold before the loop, which uses the same index for names.
    ASSERT_EQ(files.size(), 4u);
    const std::vector<std::string> names = {"en.json", "ar.json", "es.json", "fr.json"};
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(files[i].first, names[i]);
        const std::string on_disk =
            testing::read_text_file(std::string(TIDYLOOM_SOURCE_DIR) + "/src/i18n/" + names[i]);
        // Comparing inside EXPECT_TRUE keeps two whole tables out of the failure output; the file
        // name is enough to find the difference.
        EXPECT_TRUE(files[i].second == on_disk) << names[i] << " differs from the source file";
    }
    EXPECT_EQ(catalogue_languages(), (std::vector<std::string>{"en", "ar", "es", "fr"}));
    EXPECT_FALSE(catalogue_keys("fr").empty());
    // A language without a table gives an empty key list, not an error.
    EXPECT_TRUE(catalogue_keys("de").empty());
}

TEST(TableLoading, FirstBrokenTableIsNamedWithTheReadersError) {
    // A minimal table that loads, so that the Spanish entry is the first one able to fail.
    const std::string good = "{\r\n  \"a.b\": \"text\"\r\n}\r\n";
    struct Case {
        std::string spanish;
        std::string expected_error;  // after "src/i18n/es.json is not a flat table: "
    };
    const std::vector<Case> cases = {
        {"{\"a.b\": 3}", "the value of \"a.b\" is a JSON number, not a string"},
        {"{\"a.b\": {\"c\": \"d\"}}", "the value of \"a.b\" is a JSON object, not a string"},
        {"[\"a.b\"]", "the table is a JSON array, not an object"},
        {"\"a.b\"", "the table is a JSON string, not an object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spanish);
        // French is broken too: only the first broken table, in file order, is named.
        const std::vector<LanguageFile> files = {
            {"en", good}, {"ar", good}, {"es", c.spanish}, {"fr", "{"}};
        // A fresh catalogue for each case keeps languages loaded by the previous one out of the
        // check below.
        Catalogue built;
        const auto error = parse_language_files(files, built);
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(*error, "src/i18n/es.json is not a flat table: " + c.expected_error);
        // The tables before the broken one have already been added when the error is returned, so
        // a caller that gets an error holds a partly filled catalogue.
        EXPECT_EQ(built.languages, (std::vector<std::string>{"en", "ar"}));
    }

    // Not JSON: the reader's own words follow the prefix. One byte-order mark is taken, a
    // second is not.
    const struct {
        const char* spanish;
        const char* error_start;
    } unreadable[] = {
        {"{\"a.b\": }", "parse error at line 1, column 9: "},
        {"\xEF\xBB\xBF\xEF\xBB\xBF{}", "parse error at byte 0: a byte-order mark is not JSON"},
    };
    // Only the start of the message is compared, because the rest is the JSON library's wording.
    // In the first case the closing brace, found where a value should be, is the ninth character,
    // hence column 9.
    for (const auto& c : unreadable) {
        const std::vector<LanguageFile> files = {{"en", good}, {"ar", good}, {"es", c.spanish}};
        Catalogue built;
        const auto error = parse_language_files(files, built);
        ASSERT_TRUE(error.has_value());
        EXPECT_TRUE(error->starts_with("src/i18n/es.json is not a flat table: " +
                                       std::string(c.error_start)))
            << *error;
    }
}

TEST(TableLoading, GoodTablesLoadEveryLanguage) {
    // A key given twice keeps its last text; a leading byte-order mark is skipped.
    const std::vector<LanguageFile> files = {
        {"en", "{\"k.a\": \"A\", \"k.b\": \"B\", \"k.a\": \"A again\"}"},
        {"ar", "\xEF\xBB\xBF{}"}};
    Catalogue built;
    // No value means success. Two files are enough here: the languages are those of the list
    // passed in, in its order.
    EXPECT_FALSE(parse_language_files(files, built).has_value());
    EXPECT_EQ(built.languages, (std::vector<std::string>{"en", "ar"}));
    // A table with no keys still counts as loaded, so the entry must exist and be empty.
    ASSERT_TRUE(built.tables.contains("ar"));
    EXPECT_TRUE(built.tables.at("ar").empty());
    EXPECT_EQ(built.tables.at("en").at("k.b"), "B");
    // The loader is more lenient than the table file tests, where a repeated key is a failure.
    EXPECT_EQ(built.tables.at("en").at("k.a"), "A again");
}

TEST(TableLoadingDeathTest, BrokenTableStopsWithExitCode101AndTheMessage) {
    const std::vector<LanguageFile> files = {
        {"en", "{}"}, {"ar", "{}"}, {"es", "{\"a.b\": null}"}, {"fr", "{}"}};
    // The call runs in a child process, which must end itself with code 101; returning normally
    // would fail the test. The message is matched as a regular expression against the child's
    // standard error, which is why its dots are escaped.
    EXPECT_EXIT(parse_language_files_or_exit(files), ::testing::ExitedWithCode(101),
                "src/i18n/es\\.json is not a flat table: the value of \"a\\.b\" is a JSON null, "
                "not a string\n");
}

}  // namespace
}  // namespace tidyloom::i18n_detail
