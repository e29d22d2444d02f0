// A thread a test starts to do something that ought to wait for a lock the test holds, and
// a way to know, without a wall-clock guess, when it has either finished or come to wait:
// the kernel tells (/proc/self/task/<tid>/syscall) when a thread waits on a futex, which is
// where a lock or a condition variable waits.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>

namespace tidyloom::testing {

// Whether the thread `tid` of this process now waits on a futex.
inline bool waits_on_futex(pid_t tid) {
    std::ifstream syscall("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    return static_cast<bool>(syscall >> number) && number == SYS_futex;
}

// How many threads of this process now wait on the futex at `word`. A platform::Mutex is
// a std::mutex, whose lock word comes first: its address names it.
inline int waiting_on(const void* word) {
    int waiting = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream syscall(task.path() / "syscall");
        long number = -1;
        std::uintptr_t address = 0;
        if (syscall >> number >> std::hex >> address && number == SYS_futex &&
            address == reinterpret_cast<std::uintptr_t>(word)) {
            ++waiting;
        }
    }
    return waiting;
}

// Whether the thread `tid` of this process sleeps in poll(): a main loop with nothing ready,
// as GLib never sleeps while a source of its context is ready. In poll before and after it
// is seen asleep: a poll that does not wait is over at once.
inline bool sleeps_in_poll(pid_t tid) {
    const std::string task = "/proc/self/task/" + std::to_string(tid);
    const auto in_poll = [&] {
        std::ifstream syscall(task + "/syscall");
        long number = -1;
        return syscall >> number && (number == SYS_poll || number == SYS_ppoll);
    };
    const auto asleep = [&] {
        std::ifstream stat(task + "/stat");
        std::string line;
        std::getline(stat, line);
        const std::size_t name_end = line.rfind(')');
        return name_end != std::string::npos && line.size() > name_end + 2 &&
               line[name_end + 2] == 'S';
    };
    return in_poll() && asleep() && in_poll();
}

class WatchedThread {
public:
    explicit WatchedThread(std::function<void()> work)
        : thread_([this, work = std::move(work)] {
              tid_.store(static_cast<pid_t>(::gettid()));
              tid_.notify_all();
              work();
              done_.store(true);
              done_.notify_all();
          }) {}
    ~WatchedThread() { join(); }
    WatchedThread(const WatchedThread&) = delete;
    WatchedThread& operator=(const WatchedThread&) = delete;

    // Returns once the work has finished (false) or the thread waits on a futex (true).
    bool waits() {
        tid_.wait(0);
        const pid_t tid = tid_.load();
        for (;;) {
            if (done_.load()) return false;
            if (waits_on_futex(tid)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    bool done() const { return done_.load(); }
    void join() {
        if (thread_.joinable()) thread_.join();
    }

private:
    std::atomic<pid_t> tid_{0};
    std::atomic<bool> done_{false};
    std::thread thread_;  // last: it starts once the rest is made
};

}  // namespace tidyloom::testing
