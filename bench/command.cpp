// A whole command as the user pays for it: the tidyloom-invoke process, from its start to
// its end, running run_rule_now (a real pass) and preview_rule (its dry run) over a flat
// folder of 10,000 files and then 40,000 (20 extensions), filed by category. The baseline
// is a bare C loop run as a process of its own (this program started again): readdir,
// mkdir once per category folder, rename. Each figure is the median of 5 rounds.
//
// Memory: peak resident size of the real pass process (wait4's ru_maxrss) less that of the
// same program running an empty command (get_config), per file.
//
// Usage: bench_command [--invoke PATH] [folder]
//   --invoke  another build's tidyloom-invoke, to compare (default: the one beside this program)
//   folder    where the files are made (default: a fresh folder under $TMPDIR or /tmp)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/config.hpp"
#include "records/config_json.hpp"
#include "records/rule_json.hpp"
#include "support/flat_folder.hpp"
#include "support/measure.hpp"

extern char** environ;

namespace {

using bench::bare_loop;
using bench::fail;
using bench::make_files;
using bench::median;
using bench::restore;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 5;


// One finished process: its wall time and its peak resident size.
struct ProcessRun {
    double seconds = 0;
    double cpu_seconds = 0;  // user and system time
    long max_rss_kib = 0;
};

double seconds_of(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

// Starts `argv` with standard input from `input` and standard output into `output`, waits
// for it, and fails unless it exits with status 0.
ProcessRun run_process(const std::vector<std::string>& argv, const std::string& input,
                       const std::string& output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    // Every run starts with nothing left to write from the one before (the restores move
    // as many files): a flush to disk in the run pays for its own changes only.
    ::sync();
    const auto start = Clock::now();
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) fail("cannot start " + argv[0] + ": " + std::strerror(spawned));
    int status = 0;
    struct rusage usage {};
    if (::wait4(pid, &status, 0, &usage) != pid) fail("wait4");
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail(argv[0] + " failed");
    return {seconds, seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime), usage.ru_maxrss};
}

// The first and the last bytes of a file, without reading it all: this process stays small,
// so that its own peak size never shows in a child's (a spawned child starts from ours).
std::pair<std::string, std::string> ends_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string head(64, '\0');
    std::string tail(3, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    in.clear();
    in.seekg(-static_cast<std::streamoff>(tail.size()), std::ios::end);
    in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
    tail.resize(static_cast<std::size_t>(in.gcount()));
    return {head, tail};
}

void write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) fail("cannot write " + path);
}

struct Figures {
    double real = 0;
    double dry = 0;
    double bare = 0;          // the bare loop as a process
    double bare_inside = 0;   // the same loop inside this process
    double empty = 0;         // the program running get_config
    double real_cpu = 0;
    double dry_cpu = 0;
    double bare_cpu = 0;
    double real_rss_kib = 0;
    double empty_rss_kib = 0;
};

struct Setup {
    std::string self;
    std::string invoke;
    std::string root;
};

Figures measure(const Setup& setup, std::size_t n) {
    const std::string folder = setup.root + "/flat";
    const std::string data = setup.root + "/data";
    make_files(folder, n);

    const tidyloom::Rule rule = bench::sorting_recipe(folder);
    tidyloom::Config config;
    config.settings.settle_seconds = 0;
    config.rules = {rule};
    write_text(data + "/config.json", tidyloom::config_to_json_pretty(config));

    const std::string run_request = setup.root + "/run.jsonl";
    const std::string dry_request = setup.root + "/dry.jsonl";
    const std::string empty_request = setup.root + "/empty.jsonl";
    write_text(run_request, R"({"cmd":"run_rule_now","args":{"id":"sort"}})" "\n");
    write_text(dry_request,
               R"({"cmd":"preview_rule","args":{"rule":)" + tidyloom::rule_to_json(rule) + "}}\n");
    write_text(empty_request, R"({"cmd":"get_config"})" "\n");
    const std::string output = setup.root + "/reply.jsonl";
    const std::vector<std::string> invoke = {setup.invoke};

    auto check_reply = [&](const char* what) {
        const auto [head, tail] = ends_of(output);
        if (!head.starts_with(R"({"ok":{"entries":[{)") || tail != "}}\n") {
            fail(std::string(what) + " replied " + head);
        }
    };

    std::vector<double> real, dry, bare, bare_inside, empty, real_rss, empty_rss;
    std::vector<double> real_cpu, dry_cpu, bare_cpu;
    for (int round = 0; round < kRounds; ++round) {
        fs::remove(data + "/undo-log.jsonl");
        const ProcessRun pass = run_process(invoke, run_request, output);
        check_reply("run_rule_now");
        if (const std::size_t filed = restore(folder, n); filed != n) {
            fail("the pass filed " + std::to_string(filed));
        }
        real.push_back(pass.seconds);
        real_cpu.push_back(pass.cpu_seconds);
        real_rss.push_back(static_cast<double>(pass.max_rss_kib));

        const ProcessRun loop = run_process({setup.self, "--bare-loop", folder}, "/dev/null", "/dev/null");
        if (const std::size_t filed = restore(folder, n); filed != n) {
            fail("the bare loop filed " + std::to_string(filed));
        }
        bare.push_back(loop.seconds);
        bare_cpu.push_back(loop.cpu_seconds);

        ::sync();
        const auto start = Clock::now();
        const std::size_t moved = bare_loop(folder);
        bare_inside.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        if (moved != n || restore(folder, n) != n) fail("the bare loop moved " + std::to_string(moved));

        // Every command starts from the same state: an empty logbook.
        fs::remove(data + "/undo-log.jsonl");
        const ProcessRun preview = run_process(invoke, dry_request, output);
        check_reply("preview_rule");
        if (restore(folder, n) != 0) fail("the dry run moved files");
        dry.push_back(preview.seconds);
        dry_cpu.push_back(preview.cpu_seconds);

        const ProcessRun idle = run_process(invoke, empty_request, output);
        if (!ends_of(output).first.starts_with(R"({"ok":{)")) fail("get_config failed");
        empty.push_back(idle.seconds);
        empty_rss.push_back(static_cast<double>(idle.max_rss_kib));
    }
    fs::remove_all(folder);
    Figures figures;
    figures.real = median(real);
    figures.dry = median(dry);
    figures.bare = median(bare);
    figures.bare_inside = median(bare_inside);
    figures.empty = median(empty);
    figures.real_cpu = median(real_cpu);
    figures.dry_cpu = median(dry_cpu);
    figures.bare_cpu = median(bare_cpu);
    figures.real_rss_kib = median(real_rss);
    figures.empty_rss_kib = median(empty_rss);
    return figures;
}

void print(std::size_t n, const Figures& f) {
    const double bytes_per_file = (f.real_rss_kib - f.empty_rss_kib) * 1024.0 / static_cast<double>(n);
    std::printf("files %zu: real pass %.3f s, dry run %.3f s, bare loop %.3f s as a process "
                "(%.3f s inside one), empty command %.3f s\n",
                n, f.real, f.dry, f.bare, f.bare_inside, f.empty);
    std::printf("files %zu: real/bare %.2f (aim <= 1.5), dry/bare %.2f (aim <= 0.5)\n", n,
                f.real / f.bare, f.dry / f.bare);
    std::printf("files %zu: processor time (user + system): real/bare %.2f, dry/bare %.2f\n", n,
                f.real_cpu / f.bare_cpu, f.dry_cpu / f.bare_cpu);
    std::printf("files %zu: peak memory %.1f MiB, empty program %.1f MiB: %.0f bytes a file "
                "(aim <= 800)\n",
                n, f.real_rss_kib / 1024.0, f.empty_rss_kib / 1024.0, bytes_per_file);
}

}  // namespace

int main(int argc, char** argv) {
    bench::set_program_name("bench_command");
    if (argc == 3 && std::string_view(argv[1]) == "--bare-loop") {
        return bare_loop(argv[2]) > 0 ? 0 : 1;
    }
    const fs::path self = fs::read_symlink("/proc/self/exe");
    std::string invoke = (self.parent_path() / "tidyloom-invoke").string();
    if (argc > 2 && std::string_view(argv[1]) == "--invoke") {
        invoke = fs::absolute(argv[2]).string();
        argc -= 2;
        argv += 2;
    }
    const std::string root =
        bench::work_folder(argc > 1 ? argv[1] : nullptr, "tidyloom-bench-command");
    const Setup setup{self.string(), invoke, root};
    if (!fs::exists(setup.invoke)) fail("no " + setup.invoke);

    // Never the real home: the known folders, the data folder and XDG's live in the bench folder.
    ::setenv("TIDYLOOM_HOME", (root + "/home").c_str(), 1);
    ::setenv("TIDYLOOM_DATA_DIR", (root + "/data").c_str(), 1);
    ::setenv("HOME", (root + "/home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root + "/home/.config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root + "/home/.local/share").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root + "/home/.cache").c_str(), 1);
    fs::create_directories(root + "/data");
    fs::create_directories(root + "/home");

    const Figures small = measure(setup, 10'000);
    print(10'000, small);
    const Figures large = measure(setup, 40'000);
    print(40'000, large);
    // Four times the files: 4.0 is linear; the bare loop itself grows a little faster, as
    // each rename looks through a larger folder.
    std::printf("40k/10k: real %.2f, dry %.2f, bare %.2f (4.0 is linear)\n", large.real / small.real,
                large.dry / small.dry, large.bare / small.bare);
    struct rusage own {};
    ::getrusage(RUSAGE_SELF, &own);
    if (static_cast<double>(own.ru_maxrss) >= std::min(small.empty_rss_kib, large.empty_rss_kib)) {
        std::printf("warning: this program peaked at %.1f MiB, which shows in the children's peaks\n",
                    static_cast<double>(own.ru_maxrss) / 1024.0);
    }
    fs::remove_all(root);
    return 0;
}
