#include "commands/run_commands.hpp"

#include <mutex>
#include <optional>

#include "commands/command_support.hpp"
#include "engine/logbook.hpp"
#include "engine/matching.hpp"
#include "engine/pass_log.hpp"
#include "engine/run.hpp"
#include "engine/scan.hpp"

namespace tidyloom {

Result<RunReport> preview_rule(Core& core, const Rule& page_rule) {
    if (!rule_is_complete(page_rule)) return refusal("refuse.not_configured");
    // The pass memory (PDF verdicts, the cycle guard) is the passes': wait for one to end.
    const std::lock_guard pass_lock(core.engine.pass_mutex);
    const ScanContext context = [&] {
        const std::lock_guard lock(core.config_mutex);
        return make_scan_context(core, true);
    }();
    return run_rule_scan(page_rule, context);
}

Result<RunReport> run_rule_now(Core& core, std::string_view id) {
    const std::lock_guard pass_lock(core.engine.pass_mutex);
    std::optional<Rule> rule;
    std::optional<ScanContext> context;
    {
        const std::lock_guard lock(core.config_mutex);
        const Rule* stored = find_rule(core.config.rules, id);
        if (stored == nullptr) return refusal("refuse.no_such_rule");
        if (!rule_is_complete(*stored)) return refusal("refuse.not_configured");
        rule = *stored;
        context.emplace(make_scan_context(core, false));
    }
    PassLog log(core);
    context->on_entry = [&log](const UndoEntry& entry) { log.add(entry); };
    RunReport report = run_rule_scan(*rule, *context);
    stamp_run_id(report.entries);
    const std::lock_guard logbook(core.logbook_mutex);
    if (Status logged = log.finish_locked(); !logged) return logged.error();
    return report;
}

}  // namespace tidyloom
