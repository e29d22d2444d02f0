/*
 * Claims the data folder's lock and, when that fails, builds the refusal to show the user. Only
 * the failure path reads config.json, to pick the language in which the catalogue sentence is then
 * filled in.
 */
#include "state/data_folder_owner.hpp"

#include <cerrno>
#include <utility>

#include "i18n/catalogue.hpp"
#include "platform/fs.hpp"
#include "platform/langs.hpp"
#include "records/config_json.hpp"
#include "state/config_store.hpp"

namespace tidyloom {

std::string data_folder_language(const std::string& data_folder) {
    // Read without changing anything: this comes before the state is loaded, and another
    // owner may be changing the file.
    const std::string path = platform::join_path(data_folder, "config.json");
    // Stays in force when the file is missing, unreadable, over the size limit or not parsable, so
    // those cases raise no error.
    std::string choice = "system";
    if (const auto text = platform::read_regular_file(path, kConfigMaxBytes)) {
        if (const auto config = config_from_json(*text)) choice = config->settings.language;
    }
    if (!is_supported_language_choice(choice)) choice = "system";
    const auto system = platform::first_preferred_ui_language();
    // The view points into `system`, which outlives the call.
    return resolve_language(choice, system ? std::optional<std::string_view>(*system)
                                           : std::nullopt);
}

Result<platform::FolderLock> own_data_folder(const std::string& data_folder) {
    Result<platform::FolderLock, platform::FolderLockError> lock =
        platform::FolderLock::claim(data_folder, kDataFolderLockName);
    if (lock) return std::move(lock).value();
    const platform::FolderLockError& failure = lock.error();
    const std::string language = data_folder_language(data_folder);
    // EWOULDBLOCK means another holder has the lock; any other code gets the general sentence
    // below, with the failing path.
    if (failure.why.os_code == EWOULDBLOCK) {
        // An empty path would leave a gap in the sentence, so it shows as ".".
        const std::string shown = data_folder.empty() ? "." : data_folder;
        return make_error(fill_placeholders(translate(language, "start.data_folder_in_use"),
                                            {{"folder", shown}}));
    }
    return make_error(fill_placeholders(translate(language, "start.data_folder_unlockable"),
                                        {{"path", failure.path},
                                         {"error", error_words(language, failure.why.text)}}));
}

}  // namespace tidyloom
