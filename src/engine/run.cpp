#include "engine/run.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "engine/logbook.hpp"
#include "engine/pass_log.hpp"
#include "engine/scan.hpp"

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

[[noreturn]] void stop_program(const char* what, const char* error) {
    std::fprintf(stderr, "%s: %s\n", what, error);
    std::fflush(stderr);
    std::_Exit(101);
}

}  // namespace

void stamp_run_id(std::vector<UndoEntry>& entries) {
    if (entries.empty()) return;
    const std::string run = entries.front().id;
    for (UndoEntry& entry : entries) entry.run = run;
}

RunReport run_all_rules(Core& core) {
    RunReport pass;
    PassLog log(core);
    std::unique_lock logbook(core.logbook_mutex, std::defer_lock);
    {
        const std::lock_guard lock(core.config_mutex);
        ScanContext context = make_scan_context(core, false);
        context.on_entry = [&log](const UndoEntry& entry) { log.add(entry); };
        for (const Rule& rule : core.config.rules) {
            if (!rule.enabled || rule.mode != Mode::watch) continue;
            log.begin_recipe();
            RunReport one = run_rule_scan(rule, context);
            stamp_run_id(one.entries);
            merge_run_report(pass, std::move(one));
        }
        // The logbook is taken before the configuration is let go, so whoever holds both
        // (the end of the program) never falls between this pass's moves and its append.
        logbook.lock();
    }
    // The files stay where the pass put them whatever happens here; the logbook keeps
    // entries it could not write and writes them with its next append.
    (void)log.finish_locked();
    return pass;
}

RunReport run_now(const CorePtr& core) {
    RunReport report = run_all_rules(*core);
    announce(*core, report);
    if (report.settle_deadline && !core->engine.settle_busy.exchange(true)) {
        try {
            std::thread(settle_thread, core, *report.settle_deadline).detach();
        } catch (const std::system_error& error) {
            stop_program("failed to spawn thread", error.what());
        }
    }
    return report;
}

void settle_thread(CorePtr core, TimePoint deadline) {
    try {
        for (;;) {
            core->engine.sleep_for(settle_sleep(deadline, clock_of(*core).now()));
            const RunReport report = run_all_rules(*core);
            announce(*core, report);
            if (!report.settle_deadline) break;
            deadline = *report.settle_deadline;
        }
    } catch (const std::exception&) {
        // Only running out of memory gets here; the next pass from elsewhere starts over.
    }
    core->engine.settle_busy.exchange(false);
}

}  // namespace tidyloom
