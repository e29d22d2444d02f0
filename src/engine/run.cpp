#include "engine/run.hpp"

#include <cstdint>
#include <optional>
#include <utility>

#include "engine/pass.hpp"
#include "i18n/catalogue.hpp"
#include "platform/thread_start.hpp"

namespace tidyloom {

namespace {

using platform::TimePoint;

// A pass of all recipes, then its announcement.
RunReport announced_pass(Core& core) {
    RunReport report = run_all_rules(core);
    if (core.engine.announce_pass) core.engine.announce_pass(core, report.entries, report.skipped);
    return report;
}

std::optional<TimePoint> earlier(std::optional<TimePoint> a, std::optional<TimePoint> b) {
    if (!a) return b;
    if (!b) return a;
    return *b < *a ? b : a;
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

RunReport run_all_rules(Core& core) {
    std::vector<Rule> rules;
    Pass pass(core, Pass::Kind::real, [&rules](const Config& config) {
        for (const Rule& rule : config.rules) {
            if (rule.enabled && rule.mode == Mode::watch) rules.push_back(rule);
        }
    });
    RunReport report;
    for (const Rule& rule : rules) merge_run_report(report, pass.scan(rule));
    // The files stay where the pass put them whatever happens here; the logbook keeps
    // entries it could not write and writes them with its next append.
    if (Status logged = pass.finish(); !logged) {
        report.logbook_failure = translate_with("logbook.unwritable", {{"error", logged.error_text()}});
    }
    // Files were left for want of a logbook: a pass soon writes the held lines and files them.
    if (pass.refused()) {
        report.settle_deadline =
            earlier(report.settle_deadline, clock_of(core).now() + kLogbookRetry);
    }
    return report;
}

RunReport run_now(const CorePtr& core) {
    RunReport report = announced_pass(*core);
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
        const RunReport report = announced_pass(*core);
        if (!report.settle_deadline) break;
        deadline = *report.settle_deadline;
    }
    core->engine.settle_busy.exchange(false);
}

}  // namespace tidyloom
