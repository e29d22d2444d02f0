// The staged web tree: its locale module is the program's catalogue, and the program's
// packed pages are exactly the staged files.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "i18n/catalogue.hpp"
#include "platform/facts.hpp"
#include "records/settings.hpp"
#include "shell/assets.hpp"

namespace tidyloom {
namespace {

namespace fs = std::filesystem;
// The path is fixed when the test is compiled, so these tests read the tree that the build staged.
const fs::path kStaged = TIDYLOOM_STAGED_WEB_DIR;

// Binary mode keeps the bytes as they are, which the comparison with the packed assets needs. A
// file that cannot be opened gives an empty string, not a failure.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// The JSON value of the module's line "export const <name> = <value>;".
nlohmann::ordered_json exported(const std::string& module, const std::string& name) {
    const std::string opening = "export const " + name + " = ";
    const std::size_t start = module.find(opening);
    if (start == std::string::npos) {
        // ADD_FAILURE does not end the test. The caller goes on with a null JSON value, which has
        // no keys.
        ADD_FAILURE() << "no " << name;
        return {};
    }
    const std::size_t value = start + opening.size();
    // Neither a bare ";" between tokens nor a raw line break inside a string is valid JSON, so the
    // first ";\n" is the end of the value, even when a text holds a semicolon.
    const std::size_t end = module.find(";\n", value);
    return nlohmann::ordered_json::parse(module.substr(value, end - value));
}

TEST(StagedWeb, TheLocaleModuleHoldsTheCatalogueKeyForKeyAndTextForText) {
    const std::string module = read_file(kStaged / "assets/locales.js");
    ASSERT_TRUE(module.ends_with(";\n"));
    const auto tables = exported(module, "TABLES");

    std::vector<std::string> codes;
    for (const auto& [code, table] : tables.items()) codes.push_back(code);
    // The ordered JSON type keeps the module's order, so this compares the order of the languages
    // as well as their names.
    EXPECT_EQ(codes, catalogue_languages());
    for (const std::string& code : catalogue_languages()) {
        const auto& table = tables.at(code);
        const std::vector<std::string> keys = catalogue_keys(code);
        // Equal sizes, with every catalogue key found below, leave no room for an extra key in the
        // module.
        EXPECT_EQ(table.size(), keys.size()) << code;
        for (const std::string& key : keys) {
            ASSERT_TRUE(table.contains(key)) << code << " " << key;
            EXPECT_EQ(table.at(key).get<std::string>(), translate(code, key)) << code << " " << key;
        }
    }
}

TEST(StagedWeb, TheLocaleModuleCarriesThePlatformSistersByTheProgramsRule) {
    const std::string module = read_file(kStaged / "assets/locales.js");
    EXPECT_EQ(exported(module, "PLATFORM_OS"), std::string(platform::platform_facts().os));
    const auto sisters = exported(module, "PLATFORM_KEYS");
    std::size_t expected = 0;
    for (const std::string& key : catalogue_keys("en")) {
        const std::string sister = platform::platform_key(key);
        // A key that is its own sister needs no entry. A sister that translate() gives back
        // unchanged counts as having no English text, so it must not be offered either.
        if (sister == key || translate("en", sister) == sister) continue;
        ++expected;
        ASSERT_TRUE(sisters.contains(key)) << key;
        EXPECT_EQ(sisters.at(key).get<std::string>(), sister);
    }
    // Each expected sister was found above, so an equal count rules out entries beyond the rule.
    EXPECT_EQ(sisters.size(), expected);
    // The floor keeps the test from passing on a catalogue or rule that yields next to nothing.
    EXPECT_GE(expected, 20u);
}

// The pages offer the sizes the program accepts, from the program's one list.
TEST(StagedWeb, TheLocaleModuleCarriesTheProgramsZoomLevels) {
    const auto levels = exported(read_file(kStaged / "assets/locales.js"), "ZOOM_LEVELS");
    EXPECT_EQ(levels.get<std::vector<std::uint16_t>>(),
              std::vector<std::uint16_t>(kZoomLevels.begin(), kZoomLevels.end()));
}

TEST(StagedWeb, TheProgramPacksExactlyTheStagedFiles) {
    std::set<std::string> staged;
    for (const auto& entry : fs::recursive_directory_iterator(kStaged)) {
        // The leading "/" gives keys the form of asset paths, such as "/assets/locales.js". It
        // also lets the search for "/." catch a dot file at the top of the tree, as well as
        // anything inside a dot folder.
        const std::string key = "/" + fs::relative(entry.path(), kStaged).generic_string();
        if (entry.is_regular_file() && key.find("/.") == std::string::npos) staged.insert(key);
    }
    std::set<std::string> packed;
    for (const shell::Asset& asset : shell::web_assets().entries) {
        packed.insert(std::string(asset.path));
        // The leading "/" is cut off because joining an absolute path to kStaged would replace
        // kStaged.
        EXPECT_EQ(shell::load_asset(shell::web_assets(), asset.path),
                  read_file(kStaged / std::string(asset.path).substr(1)))
            << asset.path;
    }
    EXPECT_EQ(packed, staged);
    EXPECT_TRUE(packed.contains("/assets/locales.js"));
}

}  // namespace
}  // namespace tidyloom
