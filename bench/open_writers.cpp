// What it costs to ask /proc which files are open for writing, with many processes running:
// one reading, and a pass of moves to another drive from a file system without leases,
// with one reading shared by the pass and with a reading per check, against the same moves
// under a read lease (no reading at all) in the same run.
//
// Usage: bench_open_writers [extra processes, default 300] [files, default 500]
//   (the files are 64 KiB each, in a fresh folder under $TMPDIR or /tmp, moved to /dev/shm)
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/mover.hpp"
#include "platform/open_writers.hpp"
#include "support/flat_folder.hpp"
#include "support/measure.hpp"

namespace {

namespace fs = std::filesystem;
using bench::fail;
using bench::seconds_since;

constexpr int kReadings = 20;
constexpr std::size_t kFileSize = 64 * 1024;

// Idle processes, each holding a few descriptors as programs do: files read and written,
// /dev/null, a pipe. They end when `hold` is closed.
struct IdleProcesses {
    std::vector<pid_t> pids;
    int hold = -1;
};

IdleProcesses start_idle_processes(int count, const std::string& folder) {
    int hold[2];
    if (::pipe(hold) != 0) fail("no pipe");
    IdleProcesses idle;
    for (int i = 0; i < count; ++i) {
        const pid_t child = ::fork();
        if (child < 0) fail("cannot fork");
        if (child == 0) {
            ::close(hold[1]);
            const std::string log = folder + "/log-" + std::to_string(i);
            (void)::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            (void)::open(log.c_str(), O_RDONLY);
            (void)::open("/dev/null", O_RDWR);
            (void)::open("/etc/hostname", O_RDONLY);
            int pipe_fds[2];
            (void)::pipe(pipe_fds);
            char ignored;
            while (::read(hold[0], &ignored, 1) > 0) {
            }
            ::_exit(0);
        }
        idle.pids.push_back(child);
    }
    ::close(hold[0]);
    idle.hold = hold[1];
    return idle;
}

void stop_idle_processes(const IdleProcesses& idle) {
    ::close(idle.hold);
    for (const pid_t pid : idle.pids) ::waitpid(pid, nullptr, 0);
}

void make_files(const std::string& folder, std::size_t n) {
    fs::create_directories(folder);
    const std::string bytes(kFileSize, 'x');
    for (std::size_t i = 0; i < n; ++i) {
        const std::string path = folder + "/file " + std::to_string(i) + ".bin";
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
            fail("cannot write " + path);
        }
        ::close(fd);
    }
}

enum class Asking { under_lease, pass_reading, reading_per_check };

// Seconds for a pass that moves every file of `source` into `target`.
double pass_of_moves(const std::string& source, const std::string& target, std::size_t n,
                     Asking asking, std::size_t* readings) {
    make_files(source, n);
    fs::remove_all(target);
    tidyloom::platform::OpenWriters pass_check;
    tidyloom::MoveOptions options;
    if (asking != Asking::under_lease) {
        options.lease_call = tidyloom::platform::HeldSource::LeaseCall::as_without_leases;
    }
    if (asking == Asking::pass_reading) options.open_writers = &pass_check;
    const auto start = bench::Steady::now();
    for (std::size_t i = 0; i < n; ++i) {
        const std::string name = "file " + std::to_string(i) + ".bin";
        const auto moved = tidyloom::move_into_folder(source + "/" + name, target, name, options);
        if (!moved) fail("the move of " + name + " failed: " + moved.error().detail);
    }
    const double seconds = seconds_since(start);
    if (readings != nullptr) *readings = pass_check.readings();
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    bench::set_program_name("bench_open_writers");
    const int extra = argc > 1 ? std::atoi(argv[1]) : 300;
    const std::size_t files = argc > 2 ? static_cast<std::size_t>(std::atoll(argv[2])) : 500;
    const std::string work = bench::work_folder(nullptr, "tidyloom-bench-open-writers");
    std::string target_parent = "/dev/shm/tidyloom-bench-XXXXXX";
    if (::mkdtemp(target_parent.data()) == nullptr) fail("cannot make a folder in /dev/shm");
    fs::create_directories(work + "/logs");

    const IdleProcesses children = start_idle_processes(extra, work + "/logs");
    std::vector<double> times;
    std::size_t processes = 0;
    for (int i = 0; i < kReadings; ++i) {
        const auto start = bench::Steady::now();
        const auto reading = tidyloom::platform::WritersReading::take();
        times.push_back(seconds_since(start));
        if (!reading) fail("cannot read /proc");
        processes = reading->processes();
    }
    const double reading = bench::median(times);
    std::printf("one reading of /proc over %zu processes (%d of them idle extras): median %.2f ms\n",
                processes, extra, reading * 1e3);

    const std::string source = work + "/Downloads";
    const std::string target = target_parent + "/Sorted";
    std::size_t readings = 0;
    const double leased = pass_of_moves(source, target, files, Asking::under_lease, nullptr);
    const double shared = pass_of_moves(source, target, files, Asking::pass_reading, &readings);
    const double per_check =
        pass_of_moves(source, target, files, Asking::reading_per_check, nullptr);
    std::printf("a pass moving %zu files of 64 KiB to another drive:\n", files);
    std::printf("  under a read lease (no reading):  %.3f s, %.2f ms a file\n", leased,
                leased * 1e3 / static_cast<double>(files));
    std::printf("  no lease, one reading per pass:   %.3f s, %.2f ms a file, %.2fx (%zu readings)\n",
                shared, shared * 1e3 / static_cast<double>(files), shared / leased, readings);
    std::printf("  no lease, a reading per check:    %.3f s, %.2f ms a file, %.2fx\n", per_check,
                per_check * 1e3 / static_cast<double>(files), per_check / leased);

    stop_idle_processes(children);
    fs::remove_all(target_parent);
    fs::remove_all(work);
    return 0;
}
