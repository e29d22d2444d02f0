// The locale table files: their byte format, their key sets and their placeholders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/facts.hpp"
#include "support/temp_home.hpp"

namespace tidyloom {
namespace {

// Each code is also a file name stem and a key of kExtraPluralForms, where at() throws for a
// language with no entry. "en" must stay in the list because the tests below fetch it as the
// reference table.
const std::vector<std::string> kLanguages = {"en", "ar", "es", "fr"};

// The path leads into the source tree, so the tests read the files as they are edited, not a built
// copy.
std::string table_path(const std::string& lang) {
    return std::string(TIDYLOOM_SOURCE_DIR) + "/src/i18n/" + lang + ".json";
}

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF).
bool is_utf8(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        std::uint32_t code = 0;
        // The lead byte fixes the sequence length and gives the first bits of the code point. 0xC0
        // and 0xC1 could only begin overlong forms, bytes above 0xF4 would pass U+10FFFF, and 0x80
        // to 0xBF are continuation bytes that cannot lead, so all of these fall through to the
        // refusal.
        if (byte < 0x80) {
            ++i;
            continue;
        } else if (byte >= 0xC2 && byte <= 0xDF) {
            length = 2;
            code = byte & 0x1F;
        } else if (byte >= 0xE0 && byte <= 0xEF) {
            length = 3;
            code = byte & 0x0F;
        } else if (byte >= 0xF0 && byte <= 0xF4) {
            length = 4;
            code = byte & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is refused here, before the inner loop would
        // index past it.
        if (i + length > text.size()) {
            return false;
        }
        for (std::size_t j = 1; j < length; ++j) {
            const auto next = static_cast<unsigned char>(text[i + j]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            // Each continuation byte adds six bits: E2 82 AC starts as 0x02, becomes 0x82, then
            // 0x20AC.
            code = (code << 6) | (next & 0x3F);
        }
        // The lead byte alone does not rule these out: ED A0 80 has a valid lead and continuation
        // bytes but decodes to the surrogate 0xD800. Two-byte forms need no check, since a lead of
        // at least 0xC2 already gives 0x80 or more.
        if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
            (length == 4 && (code < 0x10000 || code > 0x10FFFF))) {
            return false;
        }
        i += length;
    }
    return true;
}

// One table read line by line: the keys in file order with their texts, and what breaks
// the layout: a line that is not the opening brace, the closing brace, or exactly one
// two-space indented "key": "text" member; a repeated key.
struct TableLines {
    // A repeated key is listed again here, so this can be longer than texts.
    std::vector<std::string> keys;
    // For a repeated key the first text is kept.
    std::map<std::string, std::string> texts;
    std::vector<std::string> problems;
};

// Lines are split at CRLF only, so a bare LF stays inside its line and two members joined by one
// are reported as a single bad line. Problems are collected rather than thrown, and a line that
// cannot be read adds no key.
TableLines read_table_lines(const std::string& bytes) {
    TableLines table;
    std::vector<std::string> lines;
    std::size_t start = 0;
    // A final CRLF leaves start at the end of the bytes, so it adds no empty line. A tail without
    // CRLF still becomes a line; the missing ending is left to the byte format test.
    while (start < bytes.size()) {
        const std::size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(bytes.substr(start));
            break;
        }
        lines.push_back(bytes.substr(start, end - start));
        start = end + 2;
    }
    // Without both braces the member lines cannot be told apart from the frame, so reading stops
    // with this one problem and no keys. A table of just the two braces passes with no members.
    if (lines.size() < 2 || lines.front() != "{" || lines.back() != "}") {
        table.problems.push_back("the table must open with a line \"{\" and close with \"}\"");
        return table;
    }
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        std::string line = lines[i];
        // The last member sits just before the closing brace: with four lines the members are at 1
        // and 2, and 2 + 2 == 4 marks the second as last.
        const bool last = i + 2 == lines.size();
        const std::string where = "line " + std::to_string(i + 1) + " (" + line + "): ";
        if (!line.starts_with("  \"")) {
            table.problems.push_back(where + "not indented by exactly two spaces");
            continue;
        }
        // One comparison catches both mistakes, a comma on the last member and none on an earlier
        // one. Reading goes on afterwards, so the same line can also be reported by the parse
        // below.
        if (line.ends_with(",") == last) {
            table.problems.push_back(where + (last ? "comma after the last member" : "no comma"));
        }
        if (!last) {
            line.pop_back();
        }
        // Braces around the line make it a complete object that the JSON parser can judge, escapes
        // included. The false argument turns a syntax error into a discarded value instead of an
        // exception.
        const auto member = nlohmann::json::parse("{" + line + "}", nullptr, false);
        // The order matters: begin() may be dereferenced only once the value is known to have
        // parsed and to hold a member.
        if (member.is_discarded() || member.size() != 1 || !member.begin().value().is_string()) {
            table.problems.push_back(where + "not one key and its text");
            continue;
        }
        const std::string key = member.begin().key();
        // emplace leaves an existing entry alone and reports false, which is how a repeat is
        // noticed.
        if (!table.texts.emplace(key, member.begin().value().get<std::string>()).second) {
            table.problems.push_back(where + "repeated key " + key);
        }
        table.keys.push_back(key);
    }
    return table;
}

// The files are read again on each call, so no test depends on what another one loaded.
std::map<std::string, TableLines> read_all_tables() {
    std::map<std::string, TableLines> tables;
    for (const std::string& lang : kLanguages) {
        tables[lang] = read_table_lines(testing::read_text_file(table_path(lang)));
    }
    return tables;
}

// The plural sisters each language holds beyond English's ".one" and ".other".
const std::map<std::string, std::vector<std::string>> kExtraPluralForms = {
    {"en", {}},
    {"ar", {"zero", "two", "few", "many"}},
    {"es", {"many"}},
    {"fr", {"many"}},
};

// Base keys of the counted families: English has both base.one and base.other.
std::set<std::string> plural_bases(const TableLines& english) {
    std::set<std::string> bases;
    for (const std::string& key : english.keys) {
        if (key.ends_with(".one")) {
            // The 4 is the length of ".one": "status.handled.one" gives the base "status.handled",
            // which counts only if "status.handled.other" exists too.
            const std::string base = key.substr(0, key.size() - 4);
            if (english.texts.contains(base + ".other")) {
                bases.insert(base);
            }
        }
    }
    return bases;
}

// The names are returned with their braces and as a set, so a translation may reorder or repeat a
// placeholder without differing from English.
std::set<std::string> placeholders(const std::string& text) {
    // Braces are not allowed inside a match, so "{a{b}}" yields only "{b}".
    static const std::regex placeholder(R"(\{[^{}]*\})");
    std::set<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), placeholder);
         it != std::sregex_iterator(); ++it) {
        found.insert(it->str());
    }
    return found;
}

TEST(TableFiles, AreUtf8WithoutBomWithCrlfLineEnds) {
    for (const std::string& lang : kLanguages) {
        SCOPED_TRACE(lang);
        const std::string bytes = testing::read_text_file(table_path(lang));
        // An empty file ends the whole test here, so the languages after it are not checked in
        // that run.
        ASSERT_FALSE(bytes.empty());
        // This needs its own check because a byte-order mark is itself well-formed UTF-8 and would
        // pass is_utf8.
        EXPECT_FALSE(bytes.starts_with("\xEF\xBB\xBF")) << "starts with a byte-order mark";
        EXPECT_TRUE(is_utf8(bytes)) << "not valid UTF-8";
        // Both directions are checked: each LF needs a CR before it and each CR an LF after it.
        // The index tests come first so that the first and last bytes do not look outside the
        // string.
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] == '\n') {
                EXPECT_TRUE(i > 0 && bytes[i - 1] == '\r') << "bare LF at byte " << i;
            } else if (bytes[i] == '\r') {
                EXPECT_TRUE(i + 1 < bytes.size() && bytes[i + 1] == '\n')
                    << "bare CR at byte " << i;
            }
        }
        EXPECT_TRUE(bytes.ends_with("}\r\n")) << "the last line must end with CRLF";
    }
}

TEST(TableFiles, AreFlatObjectsWithOneIndentedMemberPerLine) {
    // A key needs at least two parts joined by dots: "status.handled" matches, while "status",
    // "status..handled" and "Status.handled" do not.
    static const std::regex key_shape(R"([a-z0-9_]+(\.[a-z0-9_]+)+)");
    for (const std::string& lang : kLanguages) {
        SCOPED_TRACE(lang);
        const std::string bytes = testing::read_text_file(table_path(lang));
        // The file is also parsed as a whole, as a second opinion on the line reader: a skipped or
        // repeated line makes the two member counts differ.
        const auto whole = nlohmann::json::parse(bytes, nullptr, false);
        ASSERT_TRUE(whole.is_object()) << "not a JSON object";
        const TableLines table = read_table_lines(bytes);
        for (const std::string& problem : table.problems) {
            ADD_FAILURE() << problem;
        }
        // Every member was on a line of its own.
        EXPECT_EQ(table.keys.size(), whole.size());
        for (const std::string& key : table.keys) {
            EXPECT_TRUE(std::regex_match(key, key_shape)) << "key not dotted lower case: " << key;
        }
    }
}

TEST(TableFiles, HoldEnglishKeysInEnglishOrderPlusTheirPluralForms) {
    const auto tables = read_all_tables();
    const TableLines& english = tables.at("en");
    // The bases come from English alone and decide for every language which keys may have extra
    // plural forms.
    const std::set<std::string> bases = plural_bases(english);
    // The notice's counted titles, among the counted texts of the pages.
    EXPECT_TRUE(bases.contains("pill.moved_many.title"));
    EXPECT_TRUE(bases.contains("pill.ungranted.title_many"));
    EXPECT_TRUE(bases.contains("status.handled"));
    // "folder.category.other" and the like are plain keys: no ".one", so no sisters.
    EXPECT_FALSE(bases.contains("folder.category"));

    for (const std::string& lang : kLanguages) {
        SCOPED_TRACE(lang);
        const TableLines& table = tables.at(lang);
        std::vector<std::string> common;
        std::set<std::string> sisters;
        for (const std::string& key : table.keys) {
            // The last dot separates the plural form from the base: "status.handled.few" splits
            // into "status.handled" and "few".
            const std::size_t dot = key.rfind('.');
            const std::string base = key.substr(0, dot);
            const std::string form = key.substr(dot + 1);
            const auto& extra = kExtraPluralForms.at(lang);
            if (bases.contains(base) &&
                std::find(extra.begin(), extra.end(), form) != extra.end()) {
                sisters.insert(key);
            } else {
                // The ".one" and ".other" keys land here as well, because English has them and
                // their order must match. Only the extra forms are set aside, so in Arabic
                // "status.handled.few" is a sister but "status.handled.one" is common.
                common.push_back(key);
            }
        }
        // Comparing vectors fails on a missing, added or moved key alike. The sisters were taken
        // out first, so their position in the file is free.
        EXPECT_EQ(common, english.keys) << "keys differ from English or are in another order";
        std::set<std::string> expected_sisters;
        for (const std::string& base : bases) {
            for (const std::string& form : kExtraPluralForms.at(lang)) {
                // Every base needs every extra form of the language: four keys per base in Arabic,
                // one in Spanish and French, none in English.
                expected_sisters.insert(base + "." + form);
            }
        }
        EXPECT_EQ(sisters, expected_sisters);
    }
}

TEST(TableFiles, EveryWindowsKeyHasALinuxSisterThatDoesNotNameWindows) {
    // The program's one rule names the sister; only a store build's texts have none.
    const std::set<std::string> store_only = {"signin.hint.windows.packaged"};
    const auto tables = read_all_tables();
    int windows_keys = 0;
    for (const std::string& key : tables.at("en").keys) {
        const std::string sister = platform::platform_key(key);
        // A key that comes back unchanged has no Windows wording in its name and needs no sister.
        if (sister == key || store_only.contains(key)) {
            continue;
        }
        ++windows_keys;
        for (const std::string& lang : kLanguages) {
            const auto& texts = tables.at(lang).texts;
            // This must stop the test, since at() on the next line would throw for a missing
            // sister.
            ASSERT_TRUE(texts.contains(sister)) << lang << " " << key << " -> " << sister;
            EXPECT_EQ(texts.at(sister).find("Windows"), std::string::npos) << lang << " " << sister;
        }
    }
    // Keys are counted once, not once per language. The floor keeps the test from passing with
    // little or nothing checked, for example if platform_key began to return its input.
    EXPECT_GE(windows_keys, 20);
}

// The word is replaced only where dots, underscores or the ends of the key bound it, so
// "windowsill" and "windows2" stay. Just the first such word changes, as "a.windows.b.windows"
// shows.
TEST(PlatformKey, NamesTheSisterOfAWindowsWordedKey) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"skip.move_failed.windows", "skip.move_failed.linux"},
        {"platform.windows.close_to_tray", "platform.linux.close_to_tray"},
        {"help.faq.12.a_windows", "help.faq.12.a_linux"},
        {"signin.installed.windows_download", "signin.installed.linux_download"},
        {"windows.first", "linux.first"},
        {"a.windows.b.windows", "a.linux.b.windows"},
        {"help.faq.12.a", "help.faq.12.a"},
        {"skip.windowsill", "skip.windowsill"},
        {"skip.no_windows2", "skip.no_windows2"},
        {"", ""},
    };
    for (const auto& [key, sister] : cases) {
        EXPECT_EQ(platform::platform_key(key), sister) << key;
    }
}

TEST(TableFiles, TranslationsKeepTheEnglishPlaceholders) {
    const auto tables = read_all_tables();
    const TableLines& english = tables.at("en");
    const std::set<std::string> bases = plural_bases(english);
    for (const std::string& lang : kLanguages) {
        for (const auto& [key, text] : tables.at(lang).texts) {
            std::string english_key = key;
            const std::size_t dot = key.rfind('.');
            const std::string base = key.substr(0, dot);
            const std::string form = key.substr(dot + 1);
            // A key that English has is compared with its own English text, so Arabic's ".one" is
            // held against English's ".one" and only forms such as ".few" fall back.
            if (!english.texts.contains(key)) {
                // A plural form English lacks is compared with English's ".other".
                ASSERT_TRUE(bases.contains(base)) << lang << " " << key;
                // The text is sure to exist, because a base is counted only when English has its
                // ".other".
                english_key = base + ".other";
            }
            std::set<std::string> found = placeholders(text);
            std::set<std::string> wanted = placeholders(english.texts.at(english_key));
            // Arabic's zero, one and two forms (and English's "one") may say the number in
            // the words themselves.
            if (lang == "ar" && bases.contains(base) &&
                (form == "zero" || form == "one" || form == "two")) {
                // Erasing from both sides makes the number optional rather than forbidden; the
                // other placeholders must still match.
                found.erase("{n}");
                wanted.erase("{n}");
            }
            EXPECT_EQ(found, wanted) << lang << " " << key << ": " << text;
        }
    }
}

}  // namespace
}  // namespace tidyloom
