// A pass of one recipe filing a flat folder by category (10,000 files, then 40,000, with 20
// extensions), its logbook append included, and the dry run of the same folder, each against
// a bare C loop doing the same moves: readdir, mkdir once per category folder, rename.
//
// Usage: bench_pass [folder]   (default: a fresh folder under $TMPDIR or /tmp)
#include <dirent.h>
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
#include "state/core.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Extension and the category folder it files into, as the recipe's table has it.
constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kExtensions = {{
    {"pdf", "Documents"},  {"docx", "Documents"}, {"txt", "Documents"}, {"csv", "Documents"},
    {"jpg", "Images"},     {"png", "Images"},     {"gif", "Images"},    {"webp", "Images"},
    {"zip", "Archives"},   {"7z", "Archives"},    {"gz", "Archives"},   {"exe", "Installers"},
    {"deb", "Installers"}, {"mp3", "Audio"},      {"flac", "Audio"},    {"mp4", "Video"},
    {"mkv", "Video"},      {"log", "Other"},      {"bin", "Other"},     {"dat", "Other"},
}};

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void fail(const std::string& what) {
    std::fprintf(stderr, "bench_pass: %s\n", what.c_str());
    std::exit(1);
}

void make_files(const std::string& folder, std::size_t n) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (std::size_t i = 0; i < n; ++i) {
        const std::string path = folder + "/file " + std::to_string(i) + "." +
                                 std::string(kExtensions[i % kExtensions.size()].first);
        std::ofstream touch(path);
        if (!touch) fail("cannot create " + path);
    }
}

// Puts every filed file back into the flat folder and removes the category folders.
void restore(const std::string& folder, std::size_t n) {
    const std::string sorted = folder + "/Sorted";
    if (fs::exists(sorted)) {
        for (const auto& category : fs::directory_iterator(sorted)) {
            for (const auto& file : fs::directory_iterator(category.path())) {
                fs::rename(file.path(), fs::path(folder) / file.path().filename());
            }
        }
        fs::remove_all(sorted);
    }
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(folder)) count += entry.is_regular_file();
    if (count != n) fail("restore found " + std::to_string(count) + " files");
}

std::string_view folder_of_extension(const char* name) {
    const char* dot = std::strrchr(name, '.');
    if (dot == nullptr || dot == name) return "Other";
    for (const auto& [ext, category] : kExtensions) {
        if (ext == dot + 1) return category;
    }
    return "Other";
}

// The floor: list, then rename each file into its category folder.
std::size_t bare_loop(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) fail("opendir");
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_type == DT_REG) names.emplace_back(entry->d_name);
    }
    ::closedir(dir);

    const std::string sorted = folder + "/Sorted";
    ::mkdir(sorted.c_str(), 0777);
    std::vector<std::string> made;
    std::size_t moved = 0;
    for (const std::string& name : names) {
        const std::string target_folder = sorted + "/" + std::string(folder_of_extension(name.c_str()));
        if (std::find(made.begin(), made.end(), target_folder) == made.end()) {
            ::mkdir(target_folder.c_str(), 0777);
            made.push_back(target_folder);
        }
        const std::string from = folder + "/" + name;
        const std::string to = target_folder + "/" + name;
        if (::rename(from.c_str(), to.c_str()) == 0) ++moved;
    }
    return moved;
}

struct Figures {
    double real = 0;
    double bare = 0;
    double dry = 0;
};

Figures measure(const std::string& root, std::size_t n, int rounds) {
    const std::string folder = root + "/flat";
    make_files(folder, n);

    auto core = std::make_shared<tidyloom::Core>();
    core->known = tidyloom::platform::known_folders();
    core->undo_log_path = root + "/data/undo-log.jsonl";
    core->staging_dir = root + "/data/staging";
    core->engine.clock = std::shared_ptr<const tidyloom::platform::Clock>(
        &tidyloom::platform::system_clock(), [](const tidyloom::platform::Clock*) {});
    core->config.settings.settle_seconds = 0;
    tidyloom::Rule rule;
    rule.id = "sort";
    rule.name = "Sort by kind";
    rule.enabled = true;
    rule.watches = {folder};
    rule.action = tidyloom::MoveTo{"{watch}/Sorted/{category}"};
    core->config.rules = {rule};

    Figures best{1e9, 1e9, 1e9};
    for (int round = 0; round < rounds; ++round) {
        fs::remove(core->undo_log_path);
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
    std::string root;
    if (argc > 1) {
        root = std::string(argv[1]) + "/tidyloom-bench-pass";
        fs::create_directories(root);
    } else {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tidyloom-bench-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) fail("mkdtemp");
        root = pattern;
    }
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
