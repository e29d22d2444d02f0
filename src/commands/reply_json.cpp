/*
 * Turns the results of command bodies into the JSON text a page receives. The encode_reply
 * templates in the header call reply_json on a successful value, and the value's static type picks
 * the overload here; each one hands over to the matching writer in the records layer, so the
 * JSON's shape is settled there. An optional comes through the header's template, which writes
 * null or unwraps the value and lands here.
 */
#include "commands/reply_json.hpp"

#include "records/config_json.hpp"
#include "records/replies_json.hpp"
#include "records/settings_json.hpp"

namespace tidyloom {

std::string reply_json(const Config& config) { return config_reply_json(config); }
std::string reply_json(const Rule& rule) { return rule_reply_json(rule); }
std::string reply_json(const RunReport& report) { return run_report_to_json(report); }
std::string reply_json(const Facts& facts) { return facts_to_json(facts); }
std::string reply_json(const BackgroundStatus& status) { return background_status_to_json(status); }
std::string reply_json(const UpdateInfo& info) { return update_info_to_json(info); }
std::string reply_json(const UpdateCheck& check) { return update_check_to_json(check); }
std::string reply_json(const LanguageState& state) { return language_state_to_json(state); }
std::string reply_json(const Notice& notice) { return notice_to_json(notice); }
std::string reply_json(const BrowserFolder& folder) { return browser_folder_to_json(folder); }
std::string reply_json(const ExportedRecipes& exported) { return exported_recipes_to_json(exported); }
std::string reply_json(Theme theme) { return theme_reply_json(theme); }
std::string reply_json(const std::string& text) { return string_reply_json(text); }
std::string reply_json(const std::vector<std::string>& texts) { return string_list_reply_json(texts); }
std::string reply_json(const std::vector<Conflict>& conflicts) { return conflicts_reply_json(conflicts); }
std::string reply_json(const std::vector<UndoEntry>& entries) { return undo_entries_reply_json(entries); }
std::string reply_json(const std::vector<PinnedFile>& pinned) { return pinned_reply_json(pinned); }
std::string reply_json(const std::vector<ImportedRecipe>& imported) {
    return imported_recipes_reply_json(imported);
}
// The digits stand bare, without quotes, so the page reads a JSON number: a count of 12 becomes
// 12, not "12".
std::string reply_json(std::uint64_t count) { return std::to_string(count); }

}  // namespace tidyloom
