// The build-time writer of the pages' locale module, on small tables.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/child_programs.hpp"
#include "support/temp_home.hpp"

namespace tidyloom {
namespace {

using testing::read_text_file;
using testing::run_program;
using testing::TempHome;
using testing::write_text_file;

// Runs the writer on `tables` (code, text) into `output`; its exit status.
int write_module(const TempHome& home, const std::string& output,
                 const std::vector<std::pair<std::string, std::string>>& tables) {
    std::vector<std::string> argv = {TIDYLOOM_LOCALES_JS, output};
    for (std::size_t i = 0; i < tables.size(); ++i) {
        const std::string path = home.path("table" + std::to_string(i) + ".json");
        write_text_file(path, tables[i].second);
        argv.push_back(tables[i].first + "=" + path);
    }
    return run_program(argv);
}

// Keys keep the file's order, texts are escaped as JSON, a byte-order mark is passed over,
// a language given again takes its later table, and the sisters come from the first table.
TEST(LocaleModule, TablesAreWrittenInTheirOrder) {
    TempHome home;
    const std::string output = home.path("locales.js");
    ASSERT_EQ(write_module(home, output,
                           {{"en", "\xEF\xBB\xBF{\"z\": \"q\\\"\\\\ \\u0001\\t/\xC3\xA9\", "
                                   "\"platform.windows.close_to_tray\": \"w\", "
                                   "\"platform.linux.close_to_tray\": \"l\", \"a\": \"\"}"},
                            {"ar", "{\"z\": \"old\"}"},
                            {"ar", " {\"z\": \"new\"} "}}),
              0);
    EXPECT_EQ(read_text_file(output),
              "// Generated at build time from src/i18n and the program's zoom levels. Do not edit.\n"
              "export const TABLES = {\"en\":{\"z\":\"q\\\"\\\\ \\u0001\\t/\xC3\xA9\","
              "\"platform.windows.close_to_tray\":\"w\",\"platform.linux.close_to_tray\":\"l\","
              "\"a\":\"\"},\"ar\":{\"z\":\"new\"}};\n"
              "export const PLATFORM_OS = \"linux\";\n"
              "export const PLATFORM_KEYS = "
              "{\"platform.windows.close_to_tray\":\"platform.linux.close_to_tray\"};\n"
              "export const ZOOM_LEVELS = [90,100,110,125,150];\n");
}

// A table that is not a flat table of texts stops the build and writes nothing.
TEST(LocaleModule, TablesThatAreNotFlatTextsAreRefused) {
    const struct {
        const char* what;
        std::string table;
    } cases[] = {
        {"a key twice", R"({"a": "1", "b": "2", "a": "3"})"},
        {"a number", R"({"a": 1})"},
        {"a nested table", R"({"a": {"b": "c"}})"},
        {"the prototype's key", R"({"__proto__": "x"})"},
        {"an array", R"(["a"])"},
        {"not JSON", R"({"a": })"},
        {"two byte-order marks", "\xEF\xBB\xBF\xEF\xBB\xBF{}"},
    };
    for (const auto& c : cases) {
        TempHome home;
        const std::string output = home.path("locales.js");
        EXPECT_EQ(write_module(home, output, {{"en", "{}"}, {"ar", c.table}}), 1) << c.what;
        EXPECT_FALSE(std::filesystem::exists(output)) << c.what;
    }
}

}  // namespace
}  // namespace tidyloom
