/*
 * Tests how browsers' own settings files lead to a download folder to offer: the JSON Preferences
 * of the Chromium kind, and Firefox's profiles.ini with the prefs.js it points to. The fixture
 * takes its known folders and browser roots from a temporary home, the tests write settings files
 * there, and best() boils the finder's answer down to browser and folder. Most tests walk a table
 * in which an empty optional means that nothing may be offered. Since a folder has to exist to
 * count, the folder() helper creates what it names. The last test goes one level down, to reading
 * a single line of prefs.js.
 */
#include "engine/browsers.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/fs.hpp"
#include "support/temp_home.hpp"

namespace tidyloom {
namespace {

using testing::TempHome;
using testing::write_text_file;

// Takes a piece of JSON, not plain text, so a case can put a number, null or an object where the
// folder belongs.
std::string preferences_with(const std::string& directory_json) {
    return R"({"profile":{"name":"x"},"download":{"prompt_for_download":false,"default_directory":)" +
           directory_json + "}}";
}

// Adds quotes and escapes nothing: a caller whose text holds a backslash writes it in its JSON
// form.
std::string json_string(const std::string& text) { return "\"" + text + "\""; }

class BrowsersTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The temporary home is a member and so exists before SetUp runs; the roots are derived
        // from the folders read here and must come after them.
        known = platform::known_folders();  // under TIDYLOOM_HOME
        roots = browser_roots(known);
        std::filesystem::create_directories(known.downloads);
    }

    // A folder below the home folder, made.
    std::string folder(const std::string& name) const {
        const std::string path = platform::join_path(home.home(), name);
        // Makes missing parents too and accepts a folder that is already there, so tests may ask
        // for the same name again.
        std::filesystem::create_directories(path);
        return path;
    }

    std::string chromium_settings(std::string_view browser_folder) const {
        // The browser's folder may have more than one level, as Brave's does.
        return platform::join_path(roots.config_home,
                                   std::string(browser_folder) + "/Default/Preferences");
    }
    std::string chrome() const { return chromium_settings("google-chrome"); }

    std::string firefox(std::string_view relative) const {
        return platform::join_path(roots.firefox_folder, relative);
    }

    // Searches anew on each call, so it sees files and times changed since the last one. The
    // browser's label comes first, the folder second.
    std::optional<std::pair<std::string, std::string>> best() const {
        auto found = find_browser_download_dirs(roots, known.downloads);
        if (!found) return std::nullopt;
        return std::pair{found->browser, found->folder};
    }

    // Fixed times keep the order of the files independent of how fast the test writes them.
    void set_time(const std::string& path, std::int64_t unix_seconds) const {
        ASSERT_TRUE(platform::set_last_write_time(path, platform::from_unix_seconds(unix_seconds)));
    }

    TempHome home;
    platform::KnownFolders known;
    BrowserRoots roots;
};

TEST_F(BrowsersTest, ChromeFolderUnderTheHomeIsOffered) {
    // The home is still without any browser's settings here, and nothing is offered.
    EXPECT_FALSE(browser_download_folder(known, roots));
    EXPECT_EQ(roots.config_home, home.home() + "/.config");
    EXPECT_EQ(roots.firefox_folder, home.home() + "/.mozilla/firefox");

    const std::string saved = folder("Saved");
    write_text_file(chrome(), preferences_with(json_string(saved)));
    const auto reply = browser_download_folder(known, roots);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->browser, "Chrome");
    EXPECT_EQ(reply->path, saved);
}

TEST_F(BrowsersTest, SettingsFileSizeBounds) {
    const std::string saved = folder("Saved");
    const std::string json = preferences_with(json_string(saved));
    struct Case {
        std::uint64_t size;
        bool read;
    };
    // The limit itself is still read and one byte more is not.
    for (const Case c : {Case{0, false}, Case{kMaxBrowserSettingsBytes + 1, false},
                         Case{kMaxBrowserSettingsBytes, true}}) {
        // Spaces after the closing brace are valid JSON, so the padded file means the same as the
        // short one and only its size can make the difference. An empty file has no JSON at all.
        std::string content = c.size == 0 ? "" : json + std::string(c.size - json.size(), ' ');
        write_text_file(chrome(), content);
        EXPECT_EQ(best().has_value(), c.read) << c.size;
    }
}

TEST_F(BrowsersTest, ChromiumValuesThatGiveNoFolder) {
    const std::string saved = folder("Saved");
    const std::string inside = folder("Downloads/Browser");
    // On Linux a backslash is an ordinary character in a name; this makes one folder, not two
    // levels.
    folder("odd\\name");
    struct Case {
        const char* what;
        std::string content;
        std::optional<std::string> folder;
    };
    // Where a key is repeated the last one counts and nothing is merged: a folder after the number
    // 1 is found, but an empty second "download" hides the folder in the first. One byte-order
    // mark is skipped, while a second one spoils the text. Ten thousand nested brackets beside the
    // setting must not stop it from being read.
    const Case cases[] = {
        {"trimmed", preferences_with(json_string(" \\t" + saved + " ")), saved},
        {"inside Downloads", preferences_with(json_string(inside)), inside},
        {"escaped in JSON", preferences_with(json_string(home.home() + "/odd\\\\name")),
         home.home() + "/odd\\name"},
        {"last of a repeated key",
         R"({"download":{"default_directory":1,"default_directory":")" + saved + "\"}}", saved},
        {"after a byte-order mark", "\xEF\xBB\xBF" + preferences_with(json_string(saved)), saved},
        {"after two byte-order marks",
         "\xEF\xBB\xBF\xEF\xBB\xBF" + preferences_with(json_string(saved)), std::nullopt},
        {"beside deeply nested settings",
         R"({"x":)" + std::string(10'000, '[') + std::string(10'000, ']') + R"(,"download":)"
             R"({"default_directory":")" + saved + "\"}}",
         saved},
        {"blank", preferences_with(json_string("  ")), std::nullopt},
        {"missing", R"({"download":{"prompt_for_download":true}})", std::nullopt},
        {"a number", preferences_with("12"), std::nullopt},
        {"an object", preferences_with(R"({"path":")" + saved + "\"}"), std::nullopt},
        {"null", preferences_with("null"), std::nullopt},
        {"download not an object", R"({"download":[")" + saved + "\"]}", std::nullopt},
        {"not at the top level",
         R"({"x":{"download":{"default_directory":")" + saved + "\"}}}", std::nullopt},
        {"repeated download without it",
         R"({"download":{"default_directory":")" + saved + R"("},"download":{}})", std::nullopt},
        {"top level an array", "[" + preferences_with(json_string(saved)) + "]", std::nullopt},
        {"not JSON", preferences_with(json_string(saved)) + ",", std::nullopt},
        {"not UTF-8", preferences_with(json_string(saved)) + "\xFF", std::nullopt},
        {"no such folder", preferences_with(json_string(home.home() + "/gone")), std::nullopt},
        {"a file, not a folder", preferences_with(json_string(chrome())), std::nullopt},
        {"relative", preferences_with(json_string("Saved")), std::nullopt},
        {"the Downloads folder", preferences_with(json_string(known.downloads)), std::nullopt},
        {"Downloads in other case, trailing slash",
         preferences_with(json_string(home.home() + "/DOWNLOADS/")), std::nullopt},
    };
    folder("DOWNLOADS");  // so the folder exists and only the comparison drops it
    for (const Case& c : cases) {
        // Each case replaces the file before it. The case of a file in place of a folder names
        // this very Preferences file, which exists by the time it is looked at.
        write_text_file(chrome(), c.content);
        const auto found = best();
        // Stops at the first case that differs, since the value below may only be read when there
        // is one.
        ASSERT_EQ(found.has_value(), c.folder.has_value()) << c.what;
        if (found) {
            EXPECT_EQ(found->second, *c.folder) << c.what;
        }
    }
}

TEST_F(BrowsersTest, NewestSettingsFileWinsAndTiesGoByBrowserOrder) {
    // files and labels go by the same index, in the order that settles ties.
    const std::string files[] = {chrome(), chromium_settings("microsoft-edge"),
                                 chromium_settings("BraveSoftware/Brave-Browser"),
                                 firefox("p/prefs.js")};
    const char* labels[] = {"Chrome", "Edge", "Brave", "Firefox"};
    // Only the first three take JSON; the fourth is Firefox's prefs.js, which is written below
    // together with the profiles.ini that leads to it.
    for (int i = 0; i < 3; ++i) {
        write_text_file(files[i], preferences_with(json_string(folder(labels[i]))));
    }
    write_text_file(firefox("profiles.ini"), "[Profile0]\nPath=p\nDefault=1\n");
    write_text_file(files[3], "user_pref(\"browser.download.folderList\", 2);\n"
                              "user_pref(\"browser.download.dir\", \"" +
                                  folder("Firefox") + "\");\n");

    // With all four times equal the first in browser order has to win.
    for (const auto& file : files) set_time(file, 1'700'000'000);
    EXPECT_EQ(best()->first, "Chrome");
    for (int newest = 3; newest >= 0; --newest) {
        // Each round goes 10 seconds beyond the one before: Firefox gets +10, Brave +20, Edge +30
        // and Chrome +40. The file just touched is therefore the newest without setting the others
        // back.
        set_time(files[newest], 1'700'000'000 + 10 * (4 - newest));
        EXPECT_EQ(best()->first, labels[newest]);
        EXPECT_EQ(best()->second, home.home() + "/" + labels[newest]);
    }
}

TEST_F(BrowsersTest, FirefoxProfileChoice) {
    struct Case {
        const char* what;
        const char* ini;
        std::optional<std::string> profile;  // the folder whose prefs.js is read
    };
    // An [Install...] section with a default beats any profile marked Default=1. Among profiles,
    // the last one with both the mark and a path wins: in the second case Profile1 has no mark and
    // Profile3 no path, which leaves Profile2 and its Profiles/c. Only the value 1 is a mark, so
    // "true" selects nothing.
    const Case cases[] = {
        {"install section wins",
         "[Profile0]\nName=default\nIsRelative=1\nPath=Profiles/old.default\nDefault=1\n\n"
         "[Install4F96D1932A9F858E]\nDefault=Profiles/abc.default-release\nLocked=1\n",
         "Profiles/abc.default-release"},
        {"last default profile with a path",
         "[Profile0]\nPath=Profiles/a\nDefault=1\n[Profile1]\nPath=Profiles/b\n"
         "[Profile2]\r\nDefault=1\r\nPath=Profiles/c\r\n[Profile3]\nDefault=1\n",
         "Profiles/c"},
        {"keys and section names without letter case, spaces trimmed",
         "  [PROFILE7]  \n  PATH = Profiles/d \n DEFAULT = 1\n", "Profiles/d"},
        {"Default=true does not count", "[Profile0]\nPath=Profiles/a\nDefault=true\n",
         std::nullopt},
        {"short or other sections do not count",
         "[Instal]\nDefault=Profiles/x\n[Profil]\nPath=Profiles/y\nDefault=1\n"
         "[General]\nDefault=Profiles/z\n",
         std::nullopt},
        {"a blank install default does not count",
         "[Install1]\nDefault=\n[Profile0]\nPath=Profiles/a\nDefault=1\n", "Profiles/a"},
        {"an absolute path", "[Install1]\nDefault=@ABS@\n", "@ABS@"},
    };
    // Lies outside Firefox's folder, so it is found only when an absolute path is taken as it
    // stands and not joined to that folder.
    const std::string absolute = folder("elsewhere/profile");
    for (const Case& c : cases) {
        // Nothing of the last case's profiles may remain.
        std::filesystem::remove_all(roots.firefox_folder);
        std::string ini = c.ini;
        // The temporary home's path is known only at run time, so the table holds a mark of 5
        // characters that is replaced here.
        if (const auto at = ini.find("@ABS@"); at != std::string::npos) {
            ini.replace(at, 5, absolute);
        }
        write_text_file(firefox("profiles.ini"), ini);
        // Every profile a case names gets its own download folder.
        for (const char* p : {"Profiles/old.default", "Profiles/abc.default-release",
                              "Profiles/a", "Profiles/b", "Profiles/c", "Profiles/d",
                              "Profiles/x", "Profiles/y", "Profiles/z"}) {
            // With a usable folder in each profile, a wrong choice shows up as a wrong folder, and
            // a choice where none is due shows up as well. For Profiles/a it is dl/Profiles/a.
            const std::string target = folder(std::string("dl/") + p);
            write_text_file(firefox(p) + "/prefs.js",
                            "user_pref(\"browser.download.folderList\", 2);\n"
                            "user_pref(\"browser.download.dir\", \"" +
                                target + "\");\n");
        }
        write_text_file(absolute + "/prefs.js",
                        "user_pref(\"browser.download.folderList\", 2);\n"
                        "user_pref(\"browser.download.dir\", \"" +
                            folder("dl/abs") + "\");\n");

        std::optional<std::string> expected;
        if (c.profile) {
            // The same names as above, so folder() just gives back the paths already made.
            expected = *c.profile == "@ABS@" ? folder("dl/abs") : folder("dl/" + *c.profile);
        }
        const auto found = best();
        ASSERT_EQ(found.has_value(), expected.has_value()) << c.what;
        if (found) {
            EXPECT_EQ(found->first, "Firefox");
            EXPECT_EQ(found->second, *expected) << c.what;
        }
    }
}

TEST_F(BrowsersTest, FirefoxPrefsFolderListAndDirectory) {
    // One default profile with a fixed path, so that only the content of prefs.js varies.
    write_text_file(firefox("profiles.ini"), "[Profile0]\nPath=p\nDefault=1\n");
    const std::string saved = folder("Saved");
    const std::string odd = folder("odd\\name");
    // Only list 2 makes the directory count. The cases below show that 1, or no list at all, gives
    // no folder even with a valid directory beside it.
    const std::string list2 = "user_pref(\"browser.download.folderList\", 2);\n";
    const std::string dir = "user_pref(\"browser.download.dir\", \"" + saved + "\");\n";
    struct Case {
        const char* what;
        std::string prefs;
        std::optional<std::string> folder;
    };
    // List and directory are each kept as last seen, and the two are judged together at the end,
    // so their order is free. A later line with an unreadable value wipes the earlier one: 2
    // followed by 2x leaves no list. A line that is not in the expected form, as with a space
    // after the bracket, is passed over and leaves the directory unset.
    const Case cases[] = {
        {"custom folder", list2 + dir, saved},
        {"order does not matter, CRLF",
         "user_pref(\"browser.download.dir\", \"" + saved +
             "\");\r\nuser_pref(\"browser.download.folderList\", 2);\r\n",
         saved},
        {"signed list", "user_pref(\"browser.download.folderList\", +2);\n" + dir, saved},
        {"doubled backslashes",
         list2 + "user_pref(\"browser.download.dir\", \"" + home.home() + "/odd\\\\name\");\n",
         odd},
        {"list 1", "user_pref(\"browser.download.folderList\", 1);\n" + dir, std::nullopt},
        {"no list", dir, std::nullopt},
        {"the last list counts", list2 + dir + "user_pref(\"browser.download.folderList\", 1);\n",
         std::nullopt},
        {"an unreadable list clears it",
         list2 + "user_pref(\"browser.download.folderList\", 2x);\n" + dir, std::nullopt},
        {"the last directory counts",
         list2 + "user_pref(\"browser.download.dir\", \"/nowhere\");\n" + dir, saved},
        {"an unquoted directory clears it",
         list2 + dir + "user_pref(\"browser.download.dir\", " + saved + ");\n", std::nullopt},
        {"a blank directory", list2 + "user_pref(\"browser.download.dir\", \" \");\n",
         std::nullopt},
        {"a space after user_pref(",
         list2 + "user_pref( \"browser.download.dir\", \"" + saved + "\");\n", std::nullopt},
    };
    for (const Case& c : cases) {
        write_text_file(firefox("p/prefs.js"), c.prefs);
        const auto found = best();
        ASSERT_EQ(found.has_value(), c.folder.has_value()) << c.what;
        if (found) {
            EXPECT_EQ(found->second, *c.folder) << c.what;
        }
    }
}

// An empty value and no value differ: a line in the right form with nothing after the comma gives
// "", any other line gives nullopt.
TEST(FirefoxPrefValueTest, LineForms) {
    struct Case {
        const char* line;
        std::optional<std::string_view> value;
    };
    // The value is the raw text between the comma and the closing bracket. Spaces before it are
    // dropped, but those after it stay, as in the second case, and so do the quotes. Spaces are
    // allowed before user_pref and around the semicolon, but not after the opening bracket or
    // before the comma.
    const Case cases[] = {
        {"user_pref(\"a.b\", 1);", "1"},
        {"  user_pref(\"a.b\",  \"x\" )  ;  ", "\"x\" "},
        {"user_pref(\"a.b\",);", ""},
        {"user_pref(\"a.b\",;", std::nullopt},
        {"user_pref(\"a.b\", 1)", std::nullopt},
        {"user_pref(\"a.b\", 1;", std::nullopt},
        {"user_pref( \"a.b\", 1);", std::nullopt},
        {"user_pref(\"a.b\" , 1);", std::nullopt},
        {"user_pref(\"A.b\", 1);", std::nullopt},
        {"user_pref(\"a.bc\", 1);", std::nullopt},
        {"pref(\"a.b\", 1);", std::nullopt},
    };
    // The name must match whole and in letter case: looking for a.b finds neither A.b nor a.bc.
    for (const Case& c : cases) EXPECT_EQ(firefox_pref_value(c.line, "a.b"), c.value) << c.line;
}

}  // namespace
}  // namespace tidyloom
