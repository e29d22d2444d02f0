#include "commands/run_commands.hpp"

#include <mutex>

#include "commands/command_support.hpp"
#include "engine/logbook.hpp"
#include "engine/matching.hpp"
#include "engine/pass_log.hpp"
#include "engine/run.hpp"
#include "engine/scan.hpp"

namespace tidyloom {

Result<RunReport> preview_rule(Core& core, const Rule& page_rule) {
    if (!rule_is_complete(page_rule)) return refusal("refuse.not_configured");
    const std::lock_guard lock(core.config_mutex);
    return run_rule_scan(page_rule, make_scan_context(core, true));
}

Result<RunReport> run_rule_now(Core& core, std::string_view id) {
    RunReport report;
    PassLog log(core);
    std::unique_lock logbook(core.logbook_mutex, std::defer_lock);
    {
        const std::lock_guard lock(core.config_mutex);
        const Rule* stored = find_rule(core.config.rules, id);
        if (stored == nullptr) return refusal("refuse.no_such_rule");
        const Rule rule = *stored;
        if (!rule_is_complete(rule)) return refusal("refuse.not_configured");
        ScanContext context = make_scan_context(core, false);
        context.on_entry = [&log](const UndoEntry& entry) { log.add(entry); };
        report = run_rule_scan(rule, context);
        logbook.lock();
    }
    stamp_run_id(report.entries);
    if (Status logged = log.finish_locked(); !logged) return logged.error();
    return report;
}

}  // namespace tidyloom
