// Logbook lines: writing and reading them with the records module, against nlohmann's
// plain dump and parse of the same lines as the baseline.
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "records/undo_entry_json.hpp"
#include "support/measure.hpp"

namespace {

using Clock = bench::Steady;
using bench::seconds_since;

// Entries differ in time, id and paths: i = 5 gives ts 1700000005 and id "1700000005-5". Fields
// not set here keep their defaults.
std::vector<tidyloom::UndoEntry> make_entries(std::size_t n) {
    std::vector<tidyloom::UndoEntry> entries;
    entries.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        tidyloom::UndoEntry e;
        e.ts = 1'700'000'000 + static_cast<std::int64_t>(i);
        e.id = std::to_string(e.ts) + "-" + std::to_string(i);
        e.rule = "Keep Downloads clean";
        e.kind = "moved";
        e.from = "/home/someone/Downloads/report " + std::to_string(i) + ".pdf";
        e.to = "/home/someone/Downloads/Sorted/Documents/report " + std::to_string(i) + ".pdf";
        e.run = e.id;
        entries.push_back(std::move(e));
    }
    return entries;
}

}  // namespace

int main() {
    constexpr std::size_t kEntries = 200'000;
    const auto entries = make_entries(kEntries);

    auto start = Clock::now();
    // The lines are kept because both readers below parse them, so ours and the baseline get
    // identical input. Reserving and storing them counts towards our write time.
    std::vector<std::string> lines;
    lines.reserve(kEntries);
    for (const auto& e : entries) lines.push_back(tidyloom::undo_line(e));
    const double write_ours = seconds_since(start);

    start = Clock::now();
    std::size_t baseline_bytes = 0;
    for (const auto& e : entries) {
        // The ordered type keeps the keys in the sequence given here, where plain json would sort
        // them. Building the object is part of the baseline's time, since it too starts from an
        // entry.
        nlohmann::ordered_json j = {{"id", e.id},         {"ts", e.ts},         {"rule", e.rule},
                                    {"kind", e.kind},     {"from", e.from},     {"to", e.to},
                                    {"undone", e.undone}, {"redone", e.redone}, {"purged", e.purged},
                                    {"run", e.run}};
        // Summing the sizes gives each dump a use, and the check further down needs the sum to be
        // nonzero.
        baseline_bytes += j.dump().size();
    }
    const double write_base = seconds_since(start);

    start = Clock::now();
    std::size_t read = 0;
    // A line that does not parse yields no value and is left out of the count, which must reach
    // 200,000.
    for (const auto& line : lines) read += tidyloom::parse_undo_line(line).has_value() ? 1 : 0;
    const double read_ours = seconds_since(start);

    start = Clock::now();
    std::size_t parsed = 0;
    for (const auto& line : lines) parsed += nlohmann::json::parse(line).is_object() ? 1 : 0;
    const double read_base = seconds_since(start);

    // Speeds are printed only if both readers accepted every line; a reader that gave up early
    // would otherwise look fast.
    if (read != kEntries || parsed != kEntries || baseline_bytes == 0) {
        std::fprintf(stderr, "bench_records_json: lines did not read back\n");
        return 1;
    }
    std::printf("logbook lines: %zu\n", kEntries);
    // Both sides handle the same number of lines, so the ratio of times is the ratio of speeds:
    // 0.4 s against 0.2 s prints 2.00x, and above 1 means ours is faster.
    std::printf("write lines per second: %.0f (%.2fx nlohmann dump)\n", kEntries / write_ours,
                write_base / write_ours);
    std::printf("read lines per second: %.0f (%.2fx nlohmann parse)\n", kEntries / read_ours,
                read_base / read_ours);
    return 0;
}
