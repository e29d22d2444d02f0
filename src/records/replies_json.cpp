/*
 * Turns the records sent to the page into JSON text. Simple records are described by a field table
 * and written by json::write_record, while others are written member by member. Where a record has
 * two functions of the same name, the one taking a Writer can nest the record inside a larger
 * value, and the other returns finished compact text. A run report can also be assembled in
 * pieces: the text opens with kRunReportStart, start_run_report_entry is called before each entry,
 * and end_run_report_json closes it.
 */
#include "records/replies_json.hpp"

#include <array>

#include "records/json_fields.hpp"
#include "records/rule_json.hpp"
#include "records/settings_json.hpp"
#include "records/undo_entry_json.hpp"

namespace tidyloom {

namespace {

// Indexed by the numeric value of SkipReason, so the order must match the enum exactly. A new
// reason needs its name at the same position and a larger array size; a name left out would leave
// an empty text at the end and shift those after the gap.
constexpr std::array<std::string_view, 14> kSkipReasonNames = {
    "folder_unreadable", "folder_privacy_refused", "folder_not_granted",
    "destination_unwritable", "cloud_only", "path_too_long", "source_locked", "copy_failed",
    "move_failed", "pdf_no_text", "pdf_locked", "pdf_too_big", "pdf_unreadable",
    "destination_drive_absent"};

// The compact text of one record.
template <class T>
std::string compact(const T& value, void (*encode)(const T&, json::Writer&)) {
    json::Writer w(json::Style::compact);
    encode(value, w);
    return w.take();
}

// The compact text of a list of records.
template <class T>
std::string compact_list(const std::vector<T>& items, void (*encode)(const T&, json::Writer&)) {
    // An empty list gives "[]", and the items keep their order.
    json::Writer w(json::Style::compact);
    w.begin_array();
    for (const T& item : items) encode(item, w);
    w.end_array();
    return w.take();
}

constexpr std::array<json::Field<SkipRecord>, 5> kSkipRecordFields = {{
    json::written<&SkipRecord::what>("what"),
    json::written<&SkipRecord::rule>("rule"),
    json::written<&SkipRecord::reason, skip_reason_to_json>("reason"),
    json::written<&SkipRecord::sentence>("sentence"),
    json::written<&SkipRecord::detail>("detail"),
}};

constexpr std::array<json::Field<LanguageState>, 3> kLanguageStateFields = {{
    json::written<&LanguageState::choice>("choice"),
    json::written<&LanguageState::resolved>("resolved"),
    json::written<&LanguageState::system>("system"),
}};

constexpr std::array<json::Field<CategoryInfo>, 2> kCategoryInfoFields = {{
    json::written<&CategoryInfo::name>("name"),
    json::written<&CategoryInfo::extensions>("extensions"),
}};

// Lets the table below treat the whole list as a single member: it writes the array and leaves
// each element to category_info_to_json.
void write_categories(const std::vector<CategoryInfo>& list, json::Writer& w) {
    w.begin_array();
    for (const CategoryInfo& c : list) category_info_to_json(c, w);
    w.end_array();
}

constexpr std::array<json::Field<Facts>, 8> kFactsFields = {{
    json::written<&Facts::sandboxed>("sandboxed"),
    json::written<&Facts::home>("home"),
    json::written<&Facts::desktop>("desktop"),
    json::written<&Facts::downloads>("downloads"),
    json::written<&Facts::documents>("documents"),
    json::written<&Facts::pictures>("pictures"),
    json::written<&Facts::categories, write_categories>("categories"),
    json::written<&Facts::separator>("separator"),
}};

constexpr std::array<json::Field<Notice>, 2> kNoticeFields = {{
    json::written<&Notice::title>("title"),
    json::written<&Notice::body>("body"),
}};

constexpr std::array<json::Field<BrowserFolder>, 2> kBrowserFolderFields = {{
    json::written<&BrowserFolder::browser>("browser"),
    json::written<&BrowserFolder::path>("path"),
}};

constexpr std::array<json::Field<ExportedRecipes>, 2> kExportedRecipesFields = {{
    json::written<&ExportedRecipes::path>("path"),
    json::written<&ExportedRecipes::count>("count"),
}};

constexpr std::array<json::Field<ImportedRecipe>, 3> kImportedRecipeFields = {{
    json::written<&ImportedRecipe::id>("id"),
    json::written<&ImportedRecipe::name>("name"),
    json::written<&ImportedRecipe::missing>("missing"),
}};

constexpr std::array<json::Field<PinnedFile>, 3> kPinnedFileFields = {{
    json::written<&PinnedFile::path>("path"),
    json::written<&PinnedFile::label>("label"),
    json::written<&PinnedFile::exists>("exists"),
}};

constexpr std::array<json::Field<Conflict>, 7> kConflictFields = {{
    json::written<&Conflict::a>("a"),
    json::written<&Conflict::b>("b"),
    json::written<&Conflict::a_name>("a_name"),
    json::written<&Conflict::b_name>("b_name"),
    json::written<&Conflict::folder>("folder"),
    json::written<&Conflict::example>("example"),
    json::written<&Conflict::sentence>("sentence"),
}};

}  // namespace

// Expects one of the declared reasons, since the value is used directly as an index.
std::string_view skip_reason_name(SkipReason r) {
    return kSkipReasonNames[static_cast<std::size_t>(r)];
}

void skip_reason_to_json(SkipReason r, json::Writer& w) { w.string(skip_reason_name(r)); }

void skip_record_to_json(const SkipRecord& s, json::Writer& w) {
    json::write_record<SkipRecord>(s, kSkipRecordFields, w);
}

void run_report_to_json(const RunReport& r, json::Writer& w) {
    w.begin_object();
    // The entries must stay the first member. end_run_report_json cuts a fixed opening off this
    // text and relies on the entries following it at once.
    w.key("entries");
    w.begin_array();
    for (const UndoEntry& e : r.entries) undo_entry_to_json(e, w);
    w.end_array();
    w.member("missing", r.missing);
    w.key("skipped");
    w.begin_array();
    for (const SkipRecord& s : r.skipped) skip_record_to_json(s, w);
    w.end_array();
    if (!r.logbook_failure.empty()) w.member("logbook_failure", r.logbook_failure);
    w.end_object();
}

std::string run_report_to_json(const RunReport& r) {
    // A pass can file many thousand files: the reply is written into room made once.
    constexpr std::size_t kFixed = 64;
    // Room for the two quotes and the comma around a path, with one character over: a path of 20
    // characters adds 24.
    constexpr std::size_t kPerText = 4;
    // Covers a skip record's braces, keys, quotes and commas, about 60 characters, plus the reason
    // name, of which the longest has 24. A new member or a longer name should be weighed against
    // this.
    constexpr std::size_t kPerSkip = 96;
    // The three empty lists with their keys take 40 characters and the optional failure member 21
    // more, which fits in 64. Text lengths are counted before escaping, so these sums are an
    // estimate and not an upper limit.
    std::size_t size = kFixed;
    for (const UndoEntry& e : r.entries) size += undo_entry_json_size_hint(e);
    for (const std::string& m : r.missing) size += m.size() + kPerText;
    for (const SkipRecord& s : r.skipped) {
        size += kPerSkip + s.what.size() + s.rule.size() + s.sentence.size() + s.detail.size();
    }
    size += r.logbook_failure.size();
    json::Writer w(json::Style::compact);
    w.reserve(size);
    run_report_to_json(r, w);
    return w.take();
}

// Adds the comma between entries. Right after the opening "[" none is needed; after a finished
// entry the text ends in "}" and gets one. Call it before appending an entry, not after, or the
// list would end in a stray comma.
void start_run_report_entry(std::string& text) {
    if (!text.empty() && text.back() != '[') text.push_back(',');
}

// The text must already hold the opening and the entries written so far. The report carries only
// entries not yet in the text, because those it holds are appended here; the missing folders,
// skips and failure sentence come from it in full.
void end_run_report_json(std::string& text, const RunReport& r) {
    // The report's own text is kRunReportStart, its entries, then "]" and the members
    // after them.
    const std::string rest = run_report_to_json(r);
    // With no entries left, the appended part begins with "]", and a comma before that would make
    // the JSON invalid.
    if (!r.entries.empty()) start_run_report_entry(text);
    text.append(rest, kRunReportStart.size(), std::string::npos);
}

void language_state_to_json(const LanguageState& s, json::Writer& w) {
    json::write_record<LanguageState>(s, kLanguageStateFields, w);
}

std::string language_state_to_json(const LanguageState& s) {
    // The function name is overloaded; the parameter type of compact selects the version that
    // takes a Writer, so this does not call itself.
    return compact(s, language_state_to_json);
}

void background_status_to_json(const BackgroundStatus& s, json::Writer& w) {
    w.begin_object();
    w.member("close_to_tray", s.close_to_tray);
    // The theme is sent by name, not as the enum's number.
    w.member("theme", theme_name(s.theme));
    w.member("zoom_percent", s.zoom_percent);
    w.member("close_prompted", s.close_prompted);
    w.member("start_at_login", s.start_at_login);
    w.member("version", s.version);
    w.member("packaged", s.packaged);
    w.member("os", s.os);
    w.member("login_locked", s.login_locked);
    w.member("tray_host", s.tray_host);
    w.end_object();
}

std::string background_status_to_json(const BackgroundStatus& s) {
    return compact(s, background_status_to_json);
}

void category_info_to_json(const CategoryInfo& c, json::Writer& w) {
    json::write_record<CategoryInfo>(c, kCategoryInfoFields, w);
}

void facts_to_json(const Facts& f, json::Writer& w) {
    json::write_record<Facts>(f, kFactsFields, w);
}

std::string facts_to_json(const Facts& f) { return compact(f, facts_to_json); }

void notice_to_json(const Notice& n, json::Writer& w) {
    json::write_record<Notice>(n, kNoticeFields, w);
}

std::string notice_to_json(const Notice& n) { return compact(n, notice_to_json); }

void browser_folder_to_json(const BrowserFolder& b, json::Writer& w) {
    json::write_record<BrowserFolder>(b, kBrowserFolderFields, w);
}

std::string browser_folder_to_json(const BrowserFolder& b) {
    return compact(b, browser_folder_to_json);
}

void exported_recipes_to_json(const ExportedRecipes& e, json::Writer& w) {
    json::write_record<ExportedRecipes>(e, kExportedRecipesFields, w);
}

std::string exported_recipes_to_json(const ExportedRecipes& e) {
    return compact(e, exported_recipes_to_json);
}

void imported_recipe_to_json(const ImportedRecipe& i, json::Writer& w) {
    json::write_record<ImportedRecipe>(i, kImportedRecipeFields, w);
}

std::string imported_recipe_to_json(const ImportedRecipe& i) {
    return compact(i, imported_recipe_to_json);
}

void update_info_to_json(const UpdateInfo& u, json::Writer& w) {
    w.begin_object();
    w.member("version", u.version);
    // The key is written in either case: missing notes become null, which keeps them distinct from
    // notes that are an empty text.
    w.key("notes");
    if (u.notes) {
        w.string(*u.notes);
    } else {
        w.null();
    }
    w.end_object();
}

std::string update_info_to_json(const UpdateInfo& u) { return compact(u, update_info_to_json); }

// The reply has three shapes: an object with only "installs" set to false, the update's own
// object, or a bare null when nothing newer was found. The first is decided before found is looked
// at, so an update stored beside installs = false is not sent. The update's object carries no
// "installs" member.
std::string update_check_to_json(const UpdateCheck& c) {
    if (!c.installs) return R"({"installs":false})";
    return c.found ? update_info_to_json(*c.found) : std::string("null");
}

void pinned_file_to_json(const PinnedFile& p, json::Writer& w) {
    json::write_record<PinnedFile>(p, kPinnedFileFields, w);
}

std::string pinned_file_to_json(const PinnedFile& p) { return compact(p, pinned_file_to_json); }

void conflict_to_json(const Conflict& c, json::Writer& w) {
    json::write_record<Conflict>(c, kConflictFields, w);
}

std::string conflict_to_json(const Conflict& c) { return compact(c, conflict_to_json); }

std::string rule_reply_json(const Rule& r) { return rule_to_json(r); }

std::string undo_entries_reply_json(const std::vector<UndoEntry>& entries) {
    // Starts with the two brackets; each entry then adds its own estimate, so a long logbook is
    // written into room reserved once.
    std::size_t size = 2;
    for (const UndoEntry& e : entries) size += undo_entry_json_size_hint(e);
    json::Writer w(json::Style::compact);
    w.reserve(size);
    w.begin_array();
    for (const UndoEntry& e : entries) undo_entry_to_json(e, w);
    w.end_array();
    return w.take();
}

std::string string_list_reply_json(const std::vector<std::string>& texts) {
    json::Writer w(json::Style::compact);
    // Each text goes through the writer, which adds the quotes and separators, so callers pass
    // plain text and not JSON.
    w.begin_array();
    for (const std::string& t : texts) w.string(t);
    w.end_array();
    return w.take();
}

// A bare text is not valid JSON, so it is sent as a quoted JSON string.
std::string string_reply_json(std::string_view text) { return json::quote(text); }

std::string conflicts_reply_json(const std::vector<Conflict>& conflicts) {
    // As in compact, the parameter type picks the overload that writes into the shared Writer, so
    // the conflicts become elements of one array and not separate texts.
    return compact_list(conflicts, conflict_to_json);
}

std::string pinned_reply_json(const std::vector<PinnedFile>& pinned) {
    return compact_list(pinned, pinned_file_to_json);
}

std::string imported_recipes_reply_json(const std::vector<ImportedRecipe>& imported) {
    return compact_list(imported, imported_recipe_to_json);
}

}  // namespace tidyloom
