#include "state/data_folder_owner.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>

#include "platform/fs.hpp"
#include "state/config_store.hpp"
#include "support/as_nobody.hpp"
#include "support/fresh_process.hpp"
#include "support/temp_home.hpp"

namespace tidyloom::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// The owner keeps the folder until its lock goes; meanwhile another claim (another open
// of the folder, as another process makes) is refused, in the language the stored
// configuration chose, else the system's.
TEST(DataFolderOwnerTest, OneOwnerAtATimeAndTheRefusalSpeaksTheUsersLanguage) {
    TempHome home;
    home.set_env("LC_ALL", std::nullopt);
    home.set_env("LC_MESSAGES", std::nullopt);
    home.set_env("LANGUAGE", std::nullopt);
    home.set_env("LANG", "es_ES.UTF-8");
    const std::string data = home.path("not/yet/data");

    std::optional<platform::FolderLock> owner;
    {
        Result<platform::FolderLock> first = own_data_folder(data);
        ASSERT_TRUE(first.ok()) << first.error_text();
        ASSERT_TRUE(first->held());
        owner = std::move(first.value());
    }

    Result<platform::FolderLock> refused = own_data_folder(data);
    ASSERT_FALSE(refused.ok());
    EXPECT_THAT(refused.error_text(),
                HasSubstr("Ya hay otro Tidyloom trabajando con la carpeta de datos " + data + " "));

    Config french = default_config();
    french.settings.language = "fr";
    ASSERT_TRUE(write_config_file(data + "/config.json", french).ok());
    refused = own_data_folder(data);
    ASSERT_FALSE(refused.ok());
    EXPECT_THAT(refused.error_text(),
                HasSubstr("Un autre Tidyloom utilise déjà le dossier de données " + data + " "));

    owner.reset();
    const Result<platform::FolderLock> next = own_data_folder(data);
    ASSERT_TRUE(next.ok()) << next.error_text();
    EXPECT_TRUE(next->held());
}

// Nothing left in the data folder keeps its owner from locking it: whatever stands at the
// lock file's name (a link, another user's file this user may not open, a FIFO), and in a
// folder this user may read but not write, the first claim holds the folder and a second is
// refused as "in use". What stands there is left as it was. The claims are made as another
// user than root, whose rights count.
TEST(DataFolderOwnerTest, WhateverStandsInTheFolderTheFirstOwnerHoldsIt) {
    if (ran_in_fresh_process()) return;
    struct Case {
        const char* what;
        std::function<void(const std::string& data, const std::string& elsewhere)> plant;
    };
    const Case cases[] = {
        {"a link to another file",
         [](const std::string& data, const std::string& elsewhere) {
             fs::create_symlink(elsewhere, data + "/tidyloom.lock");
         }},
        {"a dangling link",
         [](const std::string& data, const std::string&) {
             fs::create_symlink("/nowhere/tidyloom.lock", data + "/tidyloom.lock");
         }},
        {"another user's file open to its owner only",
         [](const std::string& data, const std::string&) {
             write_text_file(data + "/tidyloom.lock", "");
             fs::permissions(data + "/tidyloom.lock", fs::perms::owner_read | fs::perms::owner_write);
         }},
        {"a FIFO",
         [](const std::string& data, const std::string&) {
             ASSERT_EQ(::mkfifo((data + "/tidyloom.lock").c_str(), 0666), 0);
             ASSERT_EQ(::chown((data + "/tidyloom.lock").c_str(), kNobody, kNobody), 0);
         }},
        {"a folder this user may not write",
         [](const std::string& data, const std::string&) {
             fs::permissions(data, fs::perms::owner_read | fs::perms::owner_exec);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempHome home;
        home.set_env("LANGUAGE", std::nullopt);
        home.set_env("LC_ALL", std::nullopt);
        home.set_env("LANG", "en_US.UTF-8");
        const std::string data = home.data();
        const std::string elsewhere = home.path("elsewhere.txt");
        write_text_file(elsewhere, "not a lock");
        fs::permissions(home.root(), fs::perms::others_exec, fs::perm_options::add);
        ASSERT_EQ(::chown(data.c_str(), kNobody, kNobody), 0);
        c.plant(data, elsewhere);
        const fs::file_status planted = fs::symlink_status(data + "/tidyloom.lock");

        const int code = run_as_nobody([&] {
            Result<platform::FolderLock> first = own_data_folder(data);
            if (!first.ok() || !first->held()) return 1;
            const Result<platform::FolderLock> second = own_data_folder(data);
            if (second.ok()) return 2;
            if (second.error_text().find("Another Tidyloom is already working with the data folder " +
                                         data) == std::string::npos) {
                return 3;
            }
            return 0;
        });
        EXPECT_EQ(code, 0);
        EXPECT_EQ(fs::symlink_status(data + "/tidyloom.lock").type(), planted.type());
        EXPECT_EQ(read_text_file(elsewhere), "not a lock");
    }
}

// A data folder that cannot be made or opened is no folder to run on: the claim is refused
// with a sentence naming what could not be locked and why.
TEST(DataFolderOwnerTest, AFolderThatCannotBeLockedIsARefusal) {
    TempHome home;
    home.set_env("LANGUAGE", std::nullopt);
    home.set_env("LC_ALL", std::nullopt);
    home.set_env("LANG", "fr_FR.UTF-8");
    write_text_file(home.path("data-file"), "");
    const Result<platform::FolderLock> owner = own_data_folder(home.path("data-file"));
    ASSERT_FALSE(owner.ok());
    EXPECT_EQ(owner.error_text(), "Tidyloom n'a pas démarré\u00a0: il n'a pas pu verrouiller " +
                                      home.path("data-file") +
                                      ", et sans ce verrou un autre Tidyloom pourrait modifier "
                                      "les mêmes données en même temps. Cause\u00a0: " +
                                      platform::os_error_text(EEXIST));
}

}  // namespace
}  // namespace tidyloom::testing
