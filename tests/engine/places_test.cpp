/*
 * Checks the functions that turn folder tokens into paths, paths into display labels, and recipes
 * into destinations, file names and watch lists. Most tests work on the made-up folders of me()
 * and compare plain strings; the last one needs real folders and files, which it makes in a
 * temporary home. Labels depend on the language choice, so the fixture sets English before each
 * test and returns to the system's language afterwards.
 */
#include "engine/places.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "i18n/catalogue.hpp"
#include "support/temp_home.hpp"

namespace tidyloom {
namespace {

// The values are positional: home, desktop, downloads, documents, pictures. Swapping two would
// make the tests below expect the wrong folder.
platform::KnownFolders me() {
    return platform::KnownFolders{"/home/me", "/home/me/Desktop", "/home/me/Downloads",
                                  "/home/me/Documents", "/home/me/Pictures"};
}

class PlacesTest : public ::testing::Test {
protected:
    void SetUp() override { set_language_choice("en"); }
    // The choice is made through a free function and outlives the fixture object; PlaceLabels
    // leaves it at French, so this reset keeps it from reaching other tests.
    void TearDown() override { set_language_choice("system"); }
};

TEST_F(PlacesTest, PlaceTokensExpand) {
    const auto known = me();
    EXPECT_EQ(expand_place_tokens(known, "{downloads}/2024"), "/home/me/Downloads/2024");
    EXPECT_EQ(expand_place_tokens(known, "/data/in"), "/data/in");
    EXPECT_EQ(expand_place_tokens(known, " {home} "), " /home/me ");  // not trimmed
    // Nothing is put between neighbouring tokens: the second path's own leading slash is the only
    // separator.
    EXPECT_EQ(expand_place_tokens(known, "{pictures}{desktop}{documents}"),
              "/home/me/Pictures/home/me/Desktop/home/me/Documents");
    // Token names match by exact case; an unknown one stays in the text as written.
    EXPECT_EQ(expand_place_tokens(known, "{Home}"), "{Home}");
    // A folder that is not UTF-8 keeps its bytes, so it still names itself.
    auto odd = known;
    odd.home = "/home/\xFF";
    EXPECT_EQ(expand_place_tokens(odd, "{home}/x"), "/home/\xFF/x");
}

TEST_F(PlacesTest, PlaceLabels) {
    auto known = me();
    known.documents = "/home/me/Sync/Documents";  // deeper than home: it wins
    struct Case {
        const char* path;
        std::optional<std::string> label;
    };
    // The label puts the place's name in front of the components left below it: /home/me/Sync/x
    // lies one level deeper than Sync in home, giving Home/Sync/x. Case, doubled slashes and a
    // trailing slash make no difference. Matching goes by whole components, so /home/med is not
    // inside /home/me.
    const Case cases[] = {
        {"/home/me/Downloads/Invoices/a.pdf", "Downloads/Invoices/a.pdf"},
        {"/HOME/ME/DOWNLOADS", "Downloads"},
        {"/home/me//Downloads/", "Downloads"},
        {"/home/me/Notes", "Home/Notes"},
        {"/home/me/Sync/Documents/t.txt", "Documents/t.txt"},
        {"/home/me/Sync/x", "Home/Sync/x"},
        {"/home/med", std::nullopt},
        {"/x", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(place_label(known, c.path), c.label) << c.path;

    // Components compare with full Unicode lower-casing; text that is not UTF-8 shows U+FFFD.
    known.pictures = "/home/me/Äpfel";
    // ASCII-only lower-casing would not match Ä with ä, and the path would then fall under Home.
    EXPECT_EQ(place_label(known, "/home/me/äPFEL/\xFF.png"), "Pictures/\xEF\xBF\xBD.png");

    // The same folder twice: the earlier of downloads, documents, pictures, desktop, home.
    known.desktop = "/home/me";
    EXPECT_EQ(place_label(known, "/home/me/x"), "Desktop/x");

    set_language_choice("fr");
    // A fresh me() is used because known has been altered above. Only the place's name is
    // translated, not the rest of the path.
    EXPECT_EQ(place_label(me(), "/home/me/Downloads/x"), "Téléchargements/x");
}

TEST_F(PlacesTest, RelativeComponents) {
    // The base comes first. No value means the path is not below the base; an empty list means it
    // is the base itself.
    EXPECT_EQ(path_relative_to("", "/a"), std::nullopt);
    EXPECT_EQ(path_relative_to("/a", "/a"), std::vector<std::string>{});
    EXPECT_EQ(path_relative_to("/a/b", "/a"), std::nullopt);
    EXPECT_EQ(path_relative_to("/A", "/a/b/c"), (std::vector<std::string>{"b", "c"}));
}

TEST_F(PlacesTest, MoveDestinationsAndNewNames) {
    const auto known = me();
    EXPECT_EQ(move_destination_folder("{watch}/Sorted/{category}", "/home/me/Downloads", known,
                                      Category::Images, "en", {2025, 1, 5}),
              "/home/me/Downloads/Sorted/Images");
    // The language argument decides the category's name: the result is French although the fixture
    // chose English.
    EXPECT_EQ(move_destination_folder("{watch}/Sorted/{category}", "/home/me/Downloads", known,
                                      Category::Installers, "fr", {2025, 1, 5}),
              "/home/me/Downloads/Sorted/Programmes d'installation");
    EXPECT_EQ(move_destination_folder("{documents}/Money/{year}-{month}", "/w", known,
                                      Category::Other, "en", {2025, 1, 5}),
              "/home/me/Documents/Money/2025-01");
    EXPECT_EQ(move_destination_folder("{watch}/{category}", "/w", known, Category::Audio, "xx",
                                      {2025, 1, 5}),
              "/w/Audio");  // a language without a table falls back to English

    // Takes a full path but gives only a file name, with the extension in lower case.
    EXPECT_EQ(renamed_file_name("{name} {date}", "/w/Scan.PDF", {2025, 3, 7}),
              "Scan 2025-03-07.pdf");
    // A name that is not UTF-8 gives an empty result instead of a damaged name.
    EXPECT_EQ(renamed_file_name("{name}", "/w/\xFF.pdf", {2025, 3, 7}), "");

    // The instant is in 1970 and the local date in 2030, so the check passes only if the date
    // comes from the clock's own local date.
    const platform::FixedClock clock(platform::from_unix_seconds(0),
                                     platform::LocalDate{2030, 6, 2});
    EXPECT_EQ(today_local(clock), (platform::LocalDate{2030, 6, 2}));
}

TEST_F(PlacesTest, WatchFoldersOfRules) {
    Rule on;
    on.enabled = true;
    on.watches = {"{downloads}", " ", "{downloads}"};
    Rule off = on;
    off.enabled = false;
    off.watches = {"/off"};
    Rule manual = on;
    manual.mode = Mode::manual;
    manual.watches = {"/manual"};
    Rule second = on;
    second.watches = {"{desktop}/x"};
    // Only enabled rules that are not manual count. Their watches come out in rule order, with
    // blanks and repeats kept.
    EXPECT_EQ(watch_folders_of_rules(me(), {on, off, manual, second}),
              (std::vector<std::string>{"/home/me/Downloads", " ", "/home/me/Downloads",
                                        "/home/me/Desktop/x"}));
}

TEST_F(PlacesTest, FoldersToStopWatching) {
    testing::TempHome home;
    const std::string kept = home.path("kept");
    const std::string unwanted = home.path("unwanted");
    const std::string deleted = home.path("deleted");
    const std::string file = home.path("file");
    for (const auto& folder : {kept, unwanted, deleted})
        std::filesystem::create_directories(folder);
    testing::write_text_file(file, "x");
    std::filesystem::remove(deleted);

    const std::set<std::string> watched = {kept, unwanted, deleted, file};
    // The trailing slash must not make kept look unwanted. The other two are wanted, yet are
    // stopped because one no longer exists and one is not a folder.
    const std::vector<std::string> wanted = {kept + "/", deleted, file};
    auto stale = watch_paths_to_stop(watched, wanted);
    // Both lists are sorted, so the order of the result is not part of the check.
    std::sort(stale.begin(), stale.end());
    std::vector<std::string> expected = {unwanted, deleted, file};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(stale, expected);
}

}  // namespace
}  // namespace tidyloom
