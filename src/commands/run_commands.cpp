#include "commands/run_commands.hpp"

#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "engine/matching.hpp"
#include "engine/pass_log.hpp"
#include "engine/run.hpp"
#include "engine/scan.hpp"
#include "i18n/catalogue.hpp"
#include "records/json_write.hpp"
#include "records/replies_json.hpp"
#include "records/rule_lookup.hpp"
#include "records/undo_entry_json.hpp"

namespace tidyloom {

namespace {

// Makes room in a run report's text for the entries of each listed folder, so the text is
// never moved while it grows: an entry names the file twice, with a folder at least as long
// as the listed one around it. Room that stays unused costs no memory.
auto room_for_entries_in(std::string& text) {
    return [&text](const std::string& folder, std::size_t names) {
        constexpr std::size_t kPerEntry = 320;
        text.reserve(text.size() + names * (kPerEntry + 3 * folder.size()));
    };
}

// Adds one entry's object to a run report's text (see end_run_report_json).
void add_entry_json(std::string& text, const UndoEntry& entry) {
    start_run_report_entry(text);
    json::Writer w(json::Style::compact, std::move(text));
    undo_entry_to_json(entry, w);
    text = w.take();
}

}  // namespace

Result<JsonReply> preview_rule(Core& core, const Rule& page_rule) {
    if (!rule_is_complete(page_rule)) return refusal("refuse.not_configured");
    // The pass memory (PDF verdicts, the cycle guard) is the passes': wait for one to end.
    const platform::MutexLock pass_lock(core.engine.pass_mutex);
    ScanContext context = [&]() REQUIRES(core.engine.pass_mutex) {
        const platform::MutexLock lock(core.config_mutex);
        return make_scan_context(core, true);
    }();
    JsonReply reply{std::string(kRunReportStart)};
    context.keep_entries = false;
    context.on_entry = [&reply](const UndoEntry& entry) { add_entry_json(reply.text, entry); };
    context.on_listing = room_for_entries_in(reply.text);
    const RunReport rest = run_rule_scan(page_rule, context);
    end_run_report_json(reply.text, rest);
    return reply;
}

Result<JsonReply> run_rule_now(Core& core, std::string_view id) {
    const platform::MutexLock pass_lock(core.engine.pass_mutex);
    std::optional<Rule> rule;
    std::optional<ScanContext> context;
    {
        const platform::MutexLock lock(core.config_mutex);
        const Rule* stored = find_rule(core.config.rules, id);
        if (stored == nullptr) return refusal("refuse.no_such_rule");
        if (!rule_is_complete(*stored)) return refusal("refuse.not_configured");
        rule = *stored;
        context.emplace(make_scan_context(core, false));
    }
    // Each entry is written once, as its logbook line; the reply takes the same bytes.
    JsonReply reply{std::string(kRunReportStart)};
    PassLog log(core);
    log.also_write_entries_to(reply.text);
    context->keep_entries = false;
    context->on_entry = [&log](const UndoEntry& entry) { log.add(entry); };
    context->before_wait = [&log] { log.write_now(); };
    context->on_listing = room_for_entries_in(reply.text);
    const RunReport rest = run_rule_scan(*rule, *context);
    if (Status logged = log.finish(); !logged) return logged.error();
    end_run_report_json(reply.text, rest);
    return reply;
}

}  // namespace tidyloom
