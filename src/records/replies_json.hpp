// Compact JSON encoders of the reply records and reply bodies sent to the page. Every
// key is always written, in declaration order. Each encoder has a writer form (to nest
// it) and a form that returns the reply text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "records/json_write.hpp"
#include "records/replies.hpp"
#include "records/rule.hpp"
#include "records/undo_entry.hpp"

namespace tidyloom {

// "folder_unreadable" .. "pdf_unreadable".
std::string_view skip_reason_name(SkipReason r);
void skip_reason_to_json(SkipReason r, json::Writer& w);
void skip_record_to_json(const SkipRecord& s, json::Writer& w);

// entries, missing, skipped; the settle deadline is never written.
void run_report_to_json(const RunReport& r, json::Writer& w);
std::string run_report_to_json(const RunReport& r);

// A run report written as its entries come, keeping no record of them: the text starts as
// kRunReportStart, the entries' objects are added joined by commas, and
// end_run_report_json adds the rest of `r` (its own entries after them). The same bytes
// as run_report_to_json of the whole report.
inline constexpr std::string_view kRunReportStart = "{\"entries\":[";
void end_run_report_json(std::string& text, const RunReport& r);
// Before an entry's object is added to such a text: the comma after the one before.
void start_run_report_entry(std::string& text);

void language_state_to_json(const LanguageState& s, json::Writer& w);
std::string language_state_to_json(const LanguageState& s);

void background_status_to_json(const BackgroundStatus& s, json::Writer& w);
std::string background_status_to_json(const BackgroundStatus& s);

void category_info_to_json(const CategoryInfo& c, json::Writer& w);
void facts_to_json(const Facts& f, json::Writer& w);
std::string facts_to_json(const Facts& f);

void notice_to_json(const Notice& n, json::Writer& w);
std::string notice_to_json(const Notice& n);

void browser_folder_to_json(const BrowserFolder& b, json::Writer& w);
std::string browser_folder_to_json(const BrowserFolder& b);

void exported_recipes_to_json(const ExportedRecipes& e, json::Writer& w);
std::string exported_recipes_to_json(const ExportedRecipes& e);

void imported_recipe_to_json(const ImportedRecipe& i, json::Writer& w);
std::string imported_recipe_to_json(const ImportedRecipe& i);

// notes null when the release has none.
void update_info_to_json(const UpdateInfo& u, json::Writer& w);
std::string update_info_to_json(const UpdateInfo& u);
// The UpdateInfo found, null for none, or {"installs":false} from a build that installs none.
std::string update_check_to_json(const UpdateCheck& c);

void pinned_file_to_json(const PinnedFile& p, json::Writer& w);
std::string pinned_file_to_json(const PinnedFile& p);

void conflict_to_json(const Conflict& c, json::Writer& w);
std::string conflict_to_json(const Conflict& c);

// Reply bodies.
std::string rule_reply_json(const Rule& r);
std::string undo_entries_reply_json(const std::vector<UndoEntry>& entries);
std::string string_list_reply_json(const std::vector<std::string>& texts);
std::string string_reply_json(std::string_view text);
std::string conflicts_reply_json(const std::vector<Conflict>& conflicts);
std::string pinned_reply_json(const std::vector<PinnedFile>& pinned);
std::string imported_recipes_reply_json(const std::vector<ImportedRecipe>& imported);

}  // namespace tidyloom
