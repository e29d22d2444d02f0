#include "engine/run.hpp"

#include <cstdint>
#include <optional>
#include <utility>

#include "engine/pass.hpp"
#include "i18n/catalogue.hpp"
#include "platform/checkpoint.hpp"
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

// Notes a deadline for the settle thread that exists, or is ending (the earliest one asked).
void ask_settle(EngineState& engine, TimePoint deadline) {
    const TimePoint::rep ticks = deadline.time_since_epoch().count();
    TimePoint::rep asked = engine.settle_asked.load();
    while ((asked == EngineState::kNoSettleAsked || ticks < asked) &&
           !engine.settle_asked.compare_exchange_weak(asked, ticks)) {
    }
}

// The earliest deadline asked since the last take, if any; none is asked afterwards.
std::optional<TimePoint> take_settle_asked(EngineState& engine) {
    const TimePoint::rep asked = engine.settle_asked.exchange(EngineState::kNoSettleAsked);
    if (asked == EngineState::kNoSettleAsked) return std::nullopt;
    return TimePoint(TimePoint::duration(asked));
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
    if (report.settle_deadline) {
        const platform::TimePoint deadline = *report.settle_deadline;
        // Seen by a settle thread that is ending, should this pass find it still busy.
        ask_settle(core->engine, deadline);
        if (!core->engine.settle_busy.exchange(true) &&
            !platform::start_detached(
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
    EngineState& engine = core->engine;
    for (;;) {
        engine.sleep_for(settle_sleep(deadline, clock_of(*core).now()));
        (void)take_settle_asked(engine);  // this pass looks at every file that waits now
        const RunReport report = announced_pass(*core);
        std::optional<TimePoint> next = earlier(report.settle_deadline, take_settle_asked(engine));
        if (!next) {
            platform::reach(&engine.checkpoint, "settle.ending");
            engine.settle_busy.exchange(false);
            // A pass that found files waiting after this thread's last pass, while it still
            // looked busy, started no thread: take its deadline up, unless a pass has
            // started a new thread since.
            next = take_settle_asked(engine);
            if (!next || engine.settle_busy.exchange(true)) break;
        }
        deadline = *next;
    }
}

}  // namespace tidyloom
