/*
 * Runs a single recipe through a Pass and builds the reply as text while it scans. The order is
 * fixed: the opening text, then write_entries_to, so that the scan adds its entries to that same
 * string, then the closing part made from the report that scan returns.
 */
#include "commands/run_commands.hpp"

#include <optional>
#include <string>

#include "engine/matching.hpp"
#include "engine/pass.hpp"
#include "i18n/catalogue.hpp"
#include "records/replies_json.hpp"
#include "records/rule_lookup.hpp"

namespace tidyloom {

Result<JsonReply> preview_rule(Core& core, const Rule& page_rule) {
    if (!rule_is_complete(page_rule)) return refusal("refuse.not_configured");
    // The pass memory (PDF verdicts, the cycle guard) is the passes': wait for one to end.
    Pass pass(core, Pass::Kind::dry_run);
    JsonReply reply{std::string(kRunReportStart)};
    pass.write_entries_to(reply.text);
    const RunReport rest = pass.scan(page_rule);
    end_run_report_json(reply.text, rest);
    return reply;
}

Result<JsonReply> run_rule_now(Core& core, std::string_view id) {
    std::optional<Rule> rule;
    std::string_view refused;
    // The recipe is copied out inside the callback, so the scan does not depend on a pointer into
    // the configuration. Either `rule` or `refused` is set.
    Pass pass(core, Pass::Kind::real, [&](Config& config) {
        const Rule* stored = find_rule(config.rules, id);
        if (stored == nullptr) {
            refused = "refuse.no_such_rule";
        } else if (!rule_is_complete(*stored)) {
            refused = "refuse.not_configured";
        } else {
            rule = *stored;
        }
    });
    if (!rule) return refusal(refused);
    JsonReply reply{std::string(kRunReportStart)};
    pass.write_entries_to(reply.text);
    const RunReport rest = pass.scan(*rule);
    // The log is finished before the reply is closed; on failure the partly written text is
    // dropped and the system's error code is kept.
    if (Status logged = pass.finish(); !logged) {
        return Error{translate_with("logbook.unwritable", {{"error", logged.error_text()}}),
                     logged.error().os_code};
    }
    end_run_report_json(reply.text, rest);
    return reply;
}

}  // namespace tidyloom
