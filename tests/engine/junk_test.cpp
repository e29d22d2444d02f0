/*
 * Checks which reason, if there is one, junk_reason gives for a file name under a given rule. A
 * table pairs names with the rule's include_junk flag, extensions and name patterns, and one loop
 * turns a row into a fresh Rule and compares the result.
 */
#include "engine/junk.hpp"

#include <gtest/gtest.h>

namespace tidyloom {
namespace {

TEST(JunkTest, ReasonTable) {
    struct Case {
        const char* name;
        bool include_junk;
        std::vector<std::string> extensions;
        std::vector<std::string> name_patterns;
        // Empty when the name is not junk under this rule.
        std::optional<std::string_view> reason;
    };
    const std::optional<std::string_view> none;
    // Rows that share a name show what lifts a reason. include_junk lifts kJunkDownloading alone,
    // while a shortcut passes once the rule asks for it by extension or pattern, in either letter
    // case; "*.lnk" does nothing for page.url.
    const Case cases[] = {
        {".DS_Store", false, {}, {}, kJunkHidden},
        {"~$report.docx", false, {}, {}, kJunkHidden},
        {"$RECYCLE.BIN", true, {}, {}, kJunkHidden},
        {"Thumbs.db", false, {}, {}, kJunkFolderFile},
        {"Desktop.ini", true, {}, {}, kJunkFolderFile},
        {"Icon\r", false, {}, {}, kJunkFolderFile},
        {"Icon", false, {}, {}, none},
        {"link.lnk", false, {}, {}, kJunkShortcut},
        {"link.lnk", true, {}, {}, kJunkShortcut},  // include_junk does not lift it
        {"link.lnk", false, {"LNK"}, {}, none},
        {"link.lnk", false, {}, {"*.LNK"}, none},
        {"page.url", false, {}, {"*.lnk"}, kJunkShortcut},
        {"Page.WEBLOC", false, {"webloc"}, {}, none},
        {"movie.crdownload", false, {}, {}, kJunkDownloading},
        {"Unconfirmed 123456.crdownload", false, {}, {}, kJunkDownloading},
        {"unconfirmed.txt", false, {}, {}, kJunkDownloading},
        {"movie.crdownload", true, {}, {}, none},
        {"Unconfirmed 123456.crdownload", true, {}, {}, none},
        {"a.tmp", true, {}, {}, none},
        {".a.tmp", true, {}, {}, kJunkHidden},  // the leading dot still counts
        {"setup.PART", false, {}, {}, kJunkDownloading},
        {"report.pdf", false, {}, {}, none},
    };
    for (const Case& c : cases) {
        Rule rule;
        rule.include_junk = c.include_junk;
        rule.conditions.extensions = c.extensions;
        rule.conditions.name_patterns = c.name_patterns;
        EXPECT_EQ(junk_reason(rule, c.name), c.reason) << c.name;
    }
}

}  // namespace
}  // namespace tidyloom
