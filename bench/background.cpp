// Background filing of the real program: its idle cost and the latency from a file landing
// in a watched folder to its logbook line.
//
// Runs build/bin/tidyloom (beside this program) under a temporary home with one recipe
// that moves everything from Downloads into Documents/Sorted, files settling at once. Where
// there is no display it runs itself again under xvfb-run and dbus-run-session.
//
// Figures:
//   idle: CPU time of the program's threads (and of its web processes) over a quiet
//         stretch, as a share of the wall time, and the threads' wake-ups per second;
//   latency: median over 20 files from the file's arrival to its logbook line, against
//         a baseline measured in the same run: the 2-second debounce plus a bare inotify
//         loop that renames the file the moment it sees it.
//
// Usage: bench_background [idle seconds (default 60)] [files (default 20)]
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "state/config_store.hpp"
#include "records/rule.hpp"
#include "support/flat_folder.hpp"
#include "support/measure.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using bench::fail;
using bench::median;
using bench::Steady;
using namespace std::chrono_literals;

constexpr double kDebounceSeconds = 2.0;

double seconds(Steady::duration d) { return std::chrono::duration<double>(d).count(); }

std::string program_path() {
    return (fs::read_symlink("/proc/self/exe").parent_path() / "tidyloom").string();
}

// --- /proc ---

// Per thread of the program: nanoseconds on a CPU and voluntary switches (wake-ups).
struct ThreadSample {
    double cpu_ns = 0;
    long wakeups = 0;
};

struct CpuSample {
    std::map<pid_t, ThreadSample> threads;  // the program's threads by id
    double helpers = 0;                     // seconds of CPU of its descendants (web processes)
};

std::vector<std::string> stat_fields(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return {};
    std::istringstream rest(text.substr(close + 2));
    std::vector<std::string> fields = {"pid", "comm"};
    for (std::string f; rest >> f;) fields.push_back(f);
    return fields;
}

double cpu_seconds(pid_t pid) {
    const std::vector<std::string> f = stat_fields(pid);
    if (f.size() < 15) return 0;
    return double(std::stoll(f[13]) + std::stoll(f[14])) / double(sysconf(_SC_CLK_TCK));
}

std::vector<pid_t> descendants(pid_t root) {
    std::vector<std::pair<pid_t, pid_t>> parent_of;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = std::stoi(name);
        const std::vector<std::string> f = stat_fields(pid);
        if (f.size() > 3) parent_of.emplace_back(pid, std::stoi(f[3]));
    }
    std::vector<pid_t> found = {root};
    for (std::size_t i = 0; i < found.size(); ++i) {
        for (const auto& [pid, parent] : parent_of) {
            if (parent == found[i]) found.push_back(pid);
        }
    }
    found.erase(found.begin());
    return found;
}

CpuSample sample(pid_t program) {
    CpuSample s;
    const std::string tasks = "/proc/" + std::to_string(program) + "/task";
    for (const auto& task : fs::directory_iterator(tasks)) {
        ThreadSample t;
        std::ifstream(task.path() / "schedstat") >> t.cpu_ns;
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) t.wakeups = std::stol(line.substr(24));
        }
        s.threads[std::stoi(task.path().filename().string())] = t;
    }
    for (pid_t helper : descendants(program)) s.helpers += cpu_seconds(helper);
    return s;
}

// What the threads did between two samples; a thread that ended meanwhile is left out.
ThreadSample difference(const CpuSample& before, const CpuSample& after) {
    ThreadSample d;
    for (const auto& [tid, now] : after.threads) {
        const auto then = before.threads.find(tid);
        d.cpu_ns += now.cpu_ns - (then == before.threads.end() ? 0 : then->second.cpu_ns);
        d.wakeups += now.wakeups - (then == before.threads.end() ? 0 : then->second.wakeups);
    }
    return d;
}

// --- files ---

std::uintmax_t size_of(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? std::uintmax_t(st.st_size) : 0;
}

// Lays a file down outside the folder, then renames it in: it lands whole, at one moment.
Steady::time_point land(const std::string& scratch, const std::string& folder,
                        const std::string& name) {
    const std::string made = scratch + "/" + name;
    std::ofstream(made) << "bench file " << name << "\n";
    const Steady::time_point at = Steady::now();
    if (std::rename(made.c_str(), (folder + "/" + name).c_str()) != 0) fail("cannot land " + name);
    return at;
}

bool wait_for_growth(const std::string& path, std::uintmax_t from, std::chrono::seconds limit) {
    const auto end = Steady::now() + limit;
    while (Steady::now() < end) {
        if (size_of(path) > from) return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

// The floor of reacting to a landing: an inotify loop that renames the file on sight.
double bare_inotify_latency(const std::string& root, int files) {
    const std::string in = root + "/bare-in";
    const std::string out = root + "/bare-out";
    const std::string scratch = root + "/bare-scratch";
    for (const auto& d : {in, out, scratch}) fs::create_directories(d);
    const int fd = inotify_init1(IN_CLOEXEC);
    if (fd < 0 || inotify_add_watch(fd, in.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
        fail("inotify");
    }
    std::atomic<bool> stop = false;
    std::thread mover([&] {
        alignas(inotify_event) char buffer[4096];
        while (!stop) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            const ssize_t got = read(fd, buffer, sizeof buffer);
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0) {
                    std::rename((in + "/" + event->name).c_str(), (out + "/" + event->name).c_str());
                }
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    });
    std::vector<double> latencies;
    for (int i = 0; i < files; ++i) {
        const std::string name = "bare " + std::to_string(i);
        const Steady::time_point at = land(scratch, in, name);
        while (!fs::exists(out + "/" + name)) std::this_thread::yield();
        latencies.push_back(seconds(Steady::now() - at));
    }
    stop = true;
    mover.join();
    close(fd);
    return median(latencies);
}

void write_config(const std::string& data) {
    tidyloom::Config config = tidyloom::default_config();
    config.settings.settle_seconds = 0;
    tidyloom::Rule rule;
    rule.id = "bench";
    rule.name = "Bench";
    rule.enabled = true;
    rule.watches = {"{downloads}"};
    rule.action = tidyloom::MoveTo{"{documents}/Sorted"};
    config.rules.push_back(rule);
    if (!tidyloom::write_config_file(data + "/config.json", config).ok()) fail("cannot write config");
}

}  // namespace

int main(int argc, char** argv) {
    bench::set_program_name("bench_background");
    bench::rerun_under_display(argv);
    const int idle_seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    const int files = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;

    char pattern[] = "/tmp/tidyloom-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) fail("cannot make a temporary folder");
    const std::string root = pattern;
    const std::string home = root + "/home";
    const std::string data = root + "/data";
    const std::string downloads = home + "/Downloads";
    const std::string scratch = root + "/scratch";
    for (const auto& d : {downloads, data, scratch, root + "/run", root + "/config"}) {
        fs::create_directories(d);
    }
    fs::permissions(root + "/run", fs::perms::owner_all);
    setenv("TIDYLOOM_HOME", home.c_str(), 1);
    setenv("TIDYLOOM_DATA_DIR", data.c_str(), 1);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/share").c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    write_config(data);

    const double bare = bare_inotify_latency(root, files);

    const std::string program = program_path();
    const std::string log = root + "/program.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    char* args[] = {const_cast<char*>(program.c_str()), nullptr};
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, args, environ) != 0) {
        fail("cannot start " + program);
    }
    posix_spawn_file_actions_destroy(&actions);

    // Start-up (pages loading, the watcher's first cycles) is not idle time.
    std::this_thread::sleep_for(15s);
    if (waitpid(pid, nullptr, WNOHANG) != 0) fail("the program ended; see " + log);

    const CpuSample before = sample(pid);
    const Steady::time_point idle_start = Steady::now();
    std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
    const CpuSample after = sample(pid);
    const double wall = seconds(Steady::now() - idle_start);
    const ThreadSample idle = difference(before, after);
    const double program_cpu = idle.cpu_ns / 1e9;
    const double helper_cpu = after.helpers - before.helpers;

    const std::string logbook = data + "/undo-log.jsonl";
    std::vector<double> latencies;
    for (int i = 0; i < files; ++i) {
        const std::uintmax_t size = size_of(logbook);
        const Steady::time_point at = land(scratch, downloads, "file " + std::to_string(i) + ".txt");
        if (!wait_for_growth(logbook, size, 30s)) fail("file " + std::to_string(i) + " not logged");
        latencies.push_back(seconds(Steady::now() - at));
        // Let the pass its own move caused come and go, so each file starts a fresh burst.
        std::this_thread::sleep_for(2500ms);
    }

    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    fs::remove_all(root);

    const double floor = kDebounceSeconds + bare;
    const double latency = median(latencies);
    std::printf("idle over %.0f s: program %.1f ms CPU (%.4f%% of one core), web processes "
                "%.1f ms (%.4f%%), %.2f wake-ups/s\n",
                wall, program_cpu * 1e3, 100 * program_cpu / wall, helper_cpu * 1e3,
                100 * helper_cpu / wall, double(idle.wakeups) / wall);
    std::printf("bare inotify rename latency (median of %d): %.3f ms\n", files, bare * 1e3);
    std::printf("landing to logbook line (median of %d): %.3f s; ratio to debounce + bare "
                "loop (%.3f s): %.3f; slowest %.3f s\n",
                files, latency, floor, latency / floor,
                *std::max_element(latencies.begin(), latencies.end()));
    return 0;
}
