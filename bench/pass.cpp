// A pass of one recipe filing a flat folder by category (10,000 files, then 40,000, with 20
// extensions), its logbook append included, and the dry run of the same folder, each against
// a bare C loop doing the same moves: readdir, mkdir once per category folder, rename.
//
// Usage: bench_pass [folder]   (default: a fresh folder under $TMPDIR or /tmp)
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/run.hpp"
#include "engine/scan.hpp"
#include "platform/clock.hpp"
#include "platform/folders.hpp"
#include "state/config_store.hpp"
#include "state/core.hpp"
#include "support/flat_folder.hpp"
#include "support/measure.hpp"

namespace {

using bench::bare_loop;
using bench::fail;
using bench::make_files;
using bench::restore;

namespace fs = std::filesystem;
using Clock = bench::Steady;
using bench::seconds_since;

struct Figures {
    double real = 0;
    double bare = 0;
    double dry = 0;
};

Figures measure(const std::string& root, std::size_t n, int rounds) {
    const std::string folder = root + "/flat";
    make_files(folder, n);

    const tidyloom::CorePtr core =
        tidyloom::load_state(tidyloom::platform::known_folders(), root + "/data");
    const tidyloom::Rule rule = bench::sorting_recipe(folder);
    const tidyloom::Status saved = tidyloom::edit_config(*core, [&](tidyloom::Config& c) {
        c.settings.settle_seconds = 0;
        c.rules = {rule};
    });
    if (!saved) fail("config.json: " + saved.error_text());

    Figures best{1e9, 1e9, 1e9};
    for (int round = 0; round < rounds; ++round) {
        fs::remove(core->logbook.path());
        auto start = Clock::now();
        const tidyloom::RunReport report = tidyloom::run_all_rules(*core);
        best.real = std::min(best.real, seconds_since(start));
        if (report.entries.size() != n) fail("the pass filed " + std::to_string(report.entries.size()));
        restore(folder, n);

        start = Clock::now();
        const std::size_t moved = bare_loop(folder);
        best.bare = std::min(best.bare, seconds_since(start));
        if (moved != n) fail("the bare loop moved " + std::to_string(moved));
        restore(folder, n);

        start = Clock::now();
        std::size_t planned = 0;
        {
            const std::lock_guard lock(core->config_mutex);
            const tidyloom::ScanContext context = tidyloom::make_scan_context(*core, true);
            planned = tidyloom::run_rule_scan(rule, context).entries.size();
        }
        best.dry = std::min(best.dry, seconds_since(start));
        if (planned != n) fail("the dry run planned " + std::to_string(planned));
    }
    fs::remove_all(folder);
    return best;
}

void print(std::size_t n, const Figures& f) {
    std::printf("files %zu: real pass %.3f s (%.0f files/s), bare loop %.3f s, dry run %.3f s\n", n,
                f.real, n / f.real, f.bare, f.dry);
    std::printf("files %zu: real/bare %.2f (aim <= 1.5), dry/bare %.2f (aim <= 0.5)\n", n,
                f.real / f.bare, f.dry / f.bare);
}

}  // namespace

int main(int argc, char** argv) {
    bench::set_program_name("bench_pass");
    const std::string root =
        bench::work_folder(argc > 1 ? argv[1] : nullptr, "tidyloom-bench-pass");
    // Never the real home: the known folders and the data folder live in the bench folder.
    ::setenv("TIDYLOOM_HOME", (root + "/home").c_str(), 1);
    ::setenv("TIDYLOOM_DATA_DIR", (root + "/data").c_str(), 1);
    fs::create_directories(root + "/data");

    const Figures small = measure(root, 10'000, 5);
    print(10'000, small);
    const Figures large = measure(root, 40'000, 5);
    print(40'000, large);
    std::printf("40k/10k: real %.2f (aim <= 4.4), bare %.2f, dry %.2f\n", large.real / small.real,
                large.bare / small.bare, large.dry / small.dry);
    fs::remove_all(root);
    return 0;
}
