#include "engine/run.hpp"

#include <cstdint>
#include <mutex>
#include <utility>

#include "engine/pass_log.hpp"
#include "engine/scan.hpp"
#include "platform/thread_start.hpp"

namespace tidyloom {

namespace {

using platform::TimePoint;

void announce(Core& core, const RunReport& report) {
    if (core.engine.announce_pass) core.engine.announce_pass(core, report.entries, report.skipped);
}

// How long to sleep before the next settle pass: to one second past the deadline, but
// never longer than kLongestSettleSleep, so that a far deadline is looked at again.
std::chrono::nanoseconds settle_sleep(TimePoint deadline, TimePoint now) {
    using std::chrono::nanoseconds;
    constexpr nanoseconds kLongest = kLongestSettleSleep;
    constexpr nanoseconds kGrace = std::chrono::seconds(1);
    if (deadline <= now) return kGrace;
    // The difference of two readings as unsigned ticks cannot overflow.
    const auto ticks = static_cast<std::uint64_t>(deadline.time_since_epoch().count()) -
                       static_cast<std::uint64_t>(now.time_since_epoch().count());
    const auto longest_ticks = static_cast<std::uint64_t>(
        std::chrono::duration_cast<TimePoint::duration>(kLongest - kGrace).count());
    if (ticks >= longest_ticks) return kLongest;
    const TimePoint::duration remaining(static_cast<TimePoint::rep>(ticks));
    return std::chrono::duration_cast<nanoseconds>(remaining) + kGrace;
}

}  // namespace

void stamp_run_id(std::vector<UndoEntry>& entries) {
    if (entries.empty()) return;
    const std::string run = entries.front().id;
    for (UndoEntry& entry : entries) entry.run = run;
}

RunReport run_all_rules(Core& core) {
    // The pass lock keeps out other passes, undo and redo, and the end of the program, from
    // the first look at a folder until the last line is written. The configuration is only
    // copied, so commands and the windows never wait for the file work.
    const platform::MutexLock pass_lock(core.engine.pass_mutex);
    std::vector<Rule> rules;
    ScanContext context = [&]() REQUIRES(core.engine.pass_mutex) {
        const platform::MutexLock lock(core.config_mutex);
        for (const Rule& rule : core.config.rules) {
            if (rule.enabled && rule.mode == Mode::watch) rules.push_back(rule);
        }
        return make_scan_context(core, false);
    }();
    RunReport pass;
    PassLog log(core);
    context.on_entry = [&log](const UndoEntry& entry) { log.add(entry); };
    context.before_wait = [&log] { log.write_now(); };
    for (const Rule& rule : rules) {
        log.begin_recipe();
        RunReport one = run_rule_scan(rule, context);
        stamp_run_id(one.entries);
        merge_run_report(pass, std::move(one));
    }
    // The files stay where the pass put them whatever happens here; the logbook keeps
    // entries it could not write and writes them with its next append.
    (void)log.finish();
    return pass;
}

RunReport run_now(const CorePtr& core) {
    RunReport report = run_all_rules(*core);
    announce(*core, report);
    if (report.settle_deadline && !core->engine.settle_busy.exchange(true)) {
        const platform::TimePoint deadline = *report.settle_deadline;
        if (!platform::start_detached(
                [c = core, deadline]() mutable { settle_thread(std::move(c), deadline); })) {
            // No settle thread now: the next pass that finds files waiting starts one.
            core->engine.settle_busy.exchange(false);
        }
    }
    return report;
}

Status run_now_detached(const CorePtr& core) {
    return platform::start_detached([core] { (void)run_now(core); });
}

void settle_thread(CorePtr core, TimePoint deadline) {
    for (;;) {
        core->engine.sleep_for(settle_sleep(deadline, clock_of(*core).now()));
        const RunReport report = run_all_rules(*core);
        announce(*core, report);
        if (!report.settle_deadline) break;
        deadline = *report.settle_deadline;
    }
    core->engine.settle_busy.exchange(false);
}

}  // namespace tidyloom
