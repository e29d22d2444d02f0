#include "support/fresh_process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

extern char** environ;

namespace tidyloom::testing {
namespace {

// Names the test a fresh process is for, and who started it: "<parent pid> <test>".
constexpr const char* kFreshTest = "TIDYLOOM_FRESH_TEST";
// Where the fresh process writes how its test ended: 'p'assed, 's'kipped or 'f'ailed.
constexpr int kOutcomeFd = 3;

// The environment the test program started with, before any test changed it: the fresh
// process starts as the program did.
const std::vector<std::string> kStartEnvironment = [] {
    std::vector<std::string> kept;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        if (!text.starts_with(std::string(kFreshTest) + "=") &&
            !text.starts_with("GTEST_OUTPUT=")) {
            kept.push_back(text);
        }
    }
    return kept;
}();

std::set<std::string> this_process_threads() {
    std::set<std::string> tids;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        tids.insert(task.path().filename());
    }
    return tids;
}

// Threads a library started as it loaded, before the program's own code ran: WebKit's heap
// scavenger in the shell's suite. A fork leaves them be: they do the library's own work, and
// the child takes none of their locks (the C library's fork makes the allocator's and
// stdio's safe).
const std::set<std::string> kLibraryThreads = [] {
    std::set<std::string> tids = this_process_threads();
    tids.erase(std::to_string(::gettid()));
    return tids;
}();

std::string current_test() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return info == nullptr ? "" : std::string(info->test_suite_name()) + "." + info->name();
}

// The test this process was started for, when it is a fresh process.
std::string fresh_test() {
    const char* fresh = std::getenv(kFreshTest);
    if (fresh == nullptr) return "";
    const std::string text = fresh;
    const std::size_t space = text.find(' ');
    if (space == std::string::npos || std::to_string(::getppid()) != text.substr(0, space)) {
        return "";
    }
    return text.substr(space + 1);
}

class TellOutcome : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo& info) override {
        const ::testing::TestResult& result = *info.result();
        const char outcome = result.Failed() ? 'f' : result.Skipped() ? 's' : 'p';
        (void)!::write(kOutcomeFd, &outcome, 1);
    }
};

// The names of the threads a fork would leave behind in a hang: all but the caller and the
// library threads.
std::string threads_in_the_way() {
    std::string names;
    for (const std::string& tid : this_process_threads()) {
        if (tid == std::to_string(::gettid()) || kLibraryThreads.contains(tid)) continue;
        std::ifstream comm("/proc/self/task/" + tid + "/comm");
        std::string name;
        std::getline(comm, name);
        names += " \"" + name + "\"";
    }
    return names;
}

void skip_as_there() { GTEST_SKIP() << "skipped in its fresh process (see above)"; }

}  // namespace

bool ran_in_fresh_process() {
    const std::string test = current_test();
    if (!test.empty() && fresh_test() == test) {
        // Ends with the test program that started it, even when that one is killed.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (fresh_test() != test) ::_exit(1);
        (void)::fcntl(kOutcomeFd, F_SETFD, FD_CLOEXEC);
        ::testing::UnitTest::GetInstance()->listeners().Append(new TellOutcome);
        return false;
    }

    int outcome[2];
    if (::pipe2(outcome, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipe for a fresh process";
        return true;
    }
    // Never the descriptor it is to become in the child, whose dup2 would then keep
    // close-on-exec.
    const int write_end = ::fcntl(outcome[1], F_DUPFD_CLOEXEC, kOutcomeFd + 1);
    ::close(outcome[1]);

    std::vector<std::string> arguments = {"/proc/self/exe", "--gtest_filter=" + test,
                                          "--gtest_brief=1"};
    std::vector<std::string> environment = kStartEnvironment;
    environment.push_back(std::string(kFreshTest) + "=" + std::to_string(::getpid()) + " " + test);
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, write_end, kOutcomeFd);
    pid_t child = -1;
    const int spawned =
        posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(write_end);
    if (spawned != 0) {
        ::close(outcome[0]);
        ADD_FAILURE() << "cannot start a fresh process: error " << spawned;
        return true;
    }

    // Bounded by the test's CTest time-out; the child ends with this process.
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    char told = 0;
    (void)::fcntl(outcome[0], F_SETFL, O_NONBLOCK);
    const bool heard = ::read(outcome[0], &told, 1) == 1;
    ::close(outcome[0]);
    if (!WIFEXITED(status)) {
        ADD_FAILURE() << test << " in its fresh process ended by signal "
                      << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    } else if (!heard) {
        ADD_FAILURE() << test << " did not run in its fresh process (exit code "
                      << WEXITSTATUS(status) << ")";
    } else if (told == 'f' || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << test << " failed in its fresh process (see above)";
    } else if (told == 's') {
        skip_as_there();
    }
    return true;
}

pid_t fork_alone() {
    if (fresh_test().empty() || fresh_test() != current_test()) {
        ADD_FAILURE() << "a fork outside a fresh process: call ran_in_fresh_process() first";
        return -1;
    }
    if (const std::string others = threads_in_the_way(); !others.empty()) {
        ADD_FAILURE() << "a fork with other threads running:" << others;
        return -1;
    }
    // What this process has buffered is not printed twice.
    std::fflush(nullptr);
    return ::fork();
}

}  // namespace tidyloom::testing
