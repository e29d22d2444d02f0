#include "engine/recipe_folders.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_home.hpp"

namespace tidyloom {
namespace {

namespace fs = std::filesystem;

// A home with Downloads and Documents; Desktop and Pictures do not exist.
class RecipeFoldersTest : public ::testing::Test {
protected:
    void SetUp() override {
        known_ = platform::KnownFolders{home_.home(), home_.home() + "/Desktop",
                                        home_.home() + "/Downloads", home_.home() + "/Documents",
                                        home_.home() + "/Pictures"};
        fs::create_directories(known_.downloads);
        fs::create_directories(known_.documents);
    }

    Rule moving(std::vector<std::string> watches, std::string dest) const {
        Rule rule;
        rule.id = "imported-1";
        rule.name = "Mine";
        rule.watches = std::move(watches);
        rule.action = MoveTo{std::move(dest)};
        return rule;
    }

    std::vector<std::string> missing(const Rule& rule) const {
        return imported_recipe_report(rule, known_, today_).missing;
    }

    testing::TempHome home_;
    platform::KnownFolders known_;
    platform::LocalDate today_{2025, 1, 5};
};

TEST_F(RecipeFoldersTest, FoldersOfARecipeSortedWithoutRepeats) {
    const Rule rule =
        moving({"{downloads}", " ", "{desktop}", "{downloads}/"}, "{documents}/{category}/{year}");
    EXPECT_EQ(expanded_watch_folders(rule.watches, known_),
              (std::vector<std::string>{known_.downloads, known_.desktop, known_.downloads + "/"}));
    EXPECT_EQ(recipe_folders(rule, known_, today_),
              (std::vector<std::string>{known_.desktop, known_.documents + "/Images/2025",
                                        known_.downloads}));

    Rule renaming = rule;
    renaming.action = Rename{"{name}"};
    EXPECT_EQ(recipe_folders(renaming, known_, today_),
              (std::vector<std::string>{known_.desktop, known_.downloads}));
}

TEST_F(RecipeFoldersTest, MissingFolders) {
    // A watched folder that does not exist is missing; dated folders under Documents are not.
    EXPECT_EQ(missing(moving({"{downloads}", "{desktop}"}, "{documents}/Money/{year}-{month}")),
              std::vector<std::string>{known_.desktop});
    // A destination right under the root whose first folder does not exist is missing, once.
    EXPECT_EQ(missing(moving({"{downloads}", "{documents}"}, "/tidyloom-no-such-folder/Sorted")),
              std::vector<std::string>{"/tidyloom-no-such-folder/Sorted"});
    // A destination that is not absolute is missing.
    EXPECT_EQ(missing(moving({"{downloads}"}, "Sorted/{category}")),
              std::vector<std::string>{"Sorted/Images"});
    // With no watched folder there is nothing to report, whatever the destination.
    EXPECT_TRUE(missing(moving({" ", ""}, "/tidyloom-no-such-folder")).empty());

    const ImportedRecipe report =
        imported_recipe_report(moving({"{pictures}", "{desktop}"}, "{watch}/x"), known_, today_);
    EXPECT_EQ(report.id, "imported-1");
    EXPECT_EQ(report.name, "Mine");
    // Byte order: Desktop before Pictures; each destination hangs below a missing folder
    // but under the existing home, so only the watched folders are missing.
    EXPECT_EQ(report.missing, (std::vector<std::string>{known_.desktop, known_.pictures}));
}

TEST_F(RecipeFoldersTest, FilterByItself) {
    const std::vector<std::string> watched = {known_.desktop, known_.downloads};
    EXPECT_TRUE(missing_folders_filter(known_.desktop + "/", watched));
    EXPECT_FALSE(missing_folders_filter(known_.downloads, watched));
    EXPECT_FALSE(missing_folders_filter(known_.desktop + "/new/deeper", watched));
    EXPECT_TRUE(missing_folders_filter("/", watched));
    EXPECT_TRUE(missing_folders_filter("relative", watched));
    // A watched folder that is not a full path is missing even where the program happens
    // to have been started in a folder that holds it.
    EXPECT_TRUE(missing_folders_filter(".", {"."}));
    EXPECT_TRUE(names_only_full_paths(moving({"{downloads}"}, "{watch}/x"), known_, today_));
    EXPECT_FALSE(names_only_full_paths(moving({"{downloads}"}, "~/x"), known_, today_));
    EXPECT_FALSE(names_only_full_paths(moving({"in"}, "{documents}"), known_, today_));
}

}  // namespace
}  // namespace tidyloom
