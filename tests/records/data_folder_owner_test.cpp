#include "state/data_folder_owner.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include "state/config_store.hpp"
#include "support/temp_home.hpp"

namespace tidyloom::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// The owner keeps the folder until its lock goes; meanwhile another claim (another open
// of the lock file, as another process makes) is refused, in the language the stored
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
    EXPECT_TRUE(fs::is_regular_file(data + "/tidyloom.lock"));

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

// A folder where no lock file can be made (here a file stands where the folder should
// be) is no refusal: the caller goes on as it would with an unwritable config.json.
TEST(DataFolderOwnerTest, NoLockFileIsNoRefusal) {
    TempHome home;
    write_text_file(home.path("data-file"), "");
    const Result<platform::FolderLock> owner = own_data_folder(home.path("data-file"));
    ASSERT_TRUE(owner.ok());
    EXPECT_FALSE(owner->held());
    EXPECT_EQ(platform::FolderLock::claim(home.path("data-file"), "x.lock").error().os_code,
              EEXIST);
}

}  // namespace
}  // namespace tidyloom::testing
