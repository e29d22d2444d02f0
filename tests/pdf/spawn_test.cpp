/*
 * Drives run_process with ordinary system programs and checks what it reports about their end,
 * output and limits. Most tests build a request with shell() and pass it to run(), which expects
 * the start itself to succeed. The refusal test calls run_process directly because there the
 * failed start is the expected result.
 */
#include "platform/spawn.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "pdf/pdf_fixtures.hpp"
#include "support/temp_home.hpp"

namespace tidyloom::platform {
namespace {

using End = SpawnResult::End;
using std::chrono::milliseconds;

// After a failed start the test continues with a default result, so its later checks may fail as
// well.
SpawnResult run(SpawnRequest request) {
    auto result = run_process(request);
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error_text());
    return result.ok() ? std::move(result).value() : SpawnResult{};
}

SpawnRequest shell(const std::string& script) {
    SpawnRequest request;
    request.program = "/bin/sh";
    request.args = {"-c", script};
    return request;
}

// Gone, or a zombie waiting for init: either way no longer running.
bool stopped(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return true;
    // The command name stands in parentheses and may itself contain ")" or spaces, so the last ")"
    // is the one to trust. In "123 (sleep) Z 1" the state letter is two places after it.
    const auto close = text.rfind(')');
    return close != std::string::npos && text.compare(close + 2, 1, "Z") == 0;
}

// cat writes while it is still reading. If the parent sent all 5 MiB before reading anything, both
// pipes would fill and both sides would wait forever.
TEST(Spawn, FeedsInputAndReadsOutputBothLargerThanAPipe) {
    std::string input(5u << 20, '\0');
    // The second term stops the pattern from repeating every 256 bytes, so a lost or swapped block
    // shows.
    for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<char>(i * 7 + i / 251);
    SpawnRequest request;
    request.program = "/bin/cat";
    request.input = input;
    const SpawnResult result = run(request);
    EXPECT_EQ(result.end, End::exited);
    EXPECT_EQ(result.exit_code, 0);
    // EXPECT_TRUE keeps a failure from printing megabytes of bytes.
    EXPECT_TRUE(result.output == input);
}

// The child leaves after ten bytes of 8 MiB, so writing the rest must fail without hiding its exit
// code 3.
TEST(Spawn, ChildThatStopsReadingIsNotAnErrorAndRaisesNoSigpipe) {
    const std::string input(8u << 20, 'x');
    SpawnRequest request = shell("head -c 10; exit 3");
    request.input = input;
    const SpawnResult result = run(request);
    EXPECT_EQ(result.end, End::exited);
    EXPECT_EQ(result.exit_code, 3);
    EXPECT_EQ(result.output, "xxxxxxxxxx");
    sigset_t pending;
    sigpending(&pending);
    // A delivered SIGPIPE would by default have ended the test program; this also catches one that
    // was blocked and left pending.
    EXPECT_FALSE(sigismember(&pending, SIGPIPE));
}

TEST(Spawn, EndsOfAChildThatMisbehaves) {
    const std::string input(1u << 20, 'y');
    // Only the sleeper meets its deadline: the others end long before theirs, however slow
    // the machine.
    struct Case {
        const char* script;
        std::size_t max_output;
        milliseconds deadline;
        End end;
        int signal;
    } cases[] = {
        {"cat", 1000, milliseconds(600'000), End::output_overflow, 0},
        {"kill -SEGV $$", 1000, milliseconds(600'000), End::signalled, SIGSEGV},
        {"exec sleep 3600", 1000, milliseconds(300), End::timed_out, 0},
    };
    for (const Case& c : cases) {
        SpawnRequest request = shell(c.script);
        request.input = input;
        request.max_output = c.max_output;
        request.deadline = c.deadline;
        const SpawnResult result = run(request);
        EXPECT_EQ(result.end, c.end) << c.script;
        // `signal` stays 0 for the overflow and the timeout; only the SIGSEGV that the child sent
        // itself is reported.
        EXPECT_EQ(result.signal, c.signal) << c.script;
        EXPECT_LE(result.output.size(), c.max_output) << c.script;
    }
}

TEST(Spawn, DeadlineKillsTheChildAndItsHelpers) {
    testing::TempHome temp;
    const std::string pid_file = temp.path("helper.pid");
    // The deadline must come after the child has started its helper: a slow machine gets
    // a longer one.
    std::string helper_pid;
    // The deadline doubles from 500 ms up to 64 seconds, at most eight runs, and stops growing
    // once a run has left a process id.
    for (milliseconds deadline(500); helper_pid.empty() && deadline <= milliseconds(64'000);
         deadline *= 2) {
        testing::write_text_file(pid_file, "");
        // `wait` keeps the shell alive until the deadline, and `$!` is the id of the background
        // sleep.
        SpawnRequest request = shell("sleep 3600 & echo $! > '" + pid_file + "'; wait");
        request.deadline = deadline;
        EXPECT_EQ(run(request).end, End::timed_out);
        helper_pid = testing::read_text_file(pid_file);
    }
    ASSERT_FALSE(helper_pid.empty()) << "the child never started its helper";
    const pid_t helper = std::stoi(helper_pid);
    // The helper is not this process's child and cannot be waited for here, so its state is polled
    // for about a minute at most.
    for (int i = 0; i < 6000 && !stopped(helper); ++i) std::this_thread::sleep_for(milliseconds(10));
    EXPECT_TRUE(stopped(helper));
}

TEST(Spawn, ChildIsCappedBeforeItGetsInputAndInheritsNoDescriptors) {
    // Without close-on-exec a plain fork and exec would pass this descriptor on to the child.
    const int stray = ::open("/dev/null", O_RDONLY);  // not close-on-exec
    ASSERT_GE(stray, 0);
    SpawnRequest request = shell("cat >/dev/null; cat /proc/self/limits; echo FDS; ls /proc/self/fd");
    request.input = "go";
    request.memory_limit = 300'000'000;
    const SpawnResult result = run(request);
    ::close(stray);
    EXPECT_EQ(result.end, End::exited);
    EXPECT_NE(result.output.find("Max address space         300000000            300000000"),
              std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("Max core file size        0                    0"),
              std::string::npos);
    // ls needs a descriptor of its own to read the folder, so 3 is allowed beside the standard 0,
    // 1 and 2.
    std::stringstream lines(result.output.substr(result.output.rfind("FDS") + 3));
    std::string fd;
    while (lines >> fd) EXPECT_LE(std::stoi(fd), 3) << "inherited descriptor " << fd;
}

TEST(Spawn, RefusesWhatItCannotStart) {
    // A bare name is not looked up in PATH. Each of the three comes back as a failed result, not
    // as a child with an exit code.
    for (const char* program : {"cat", "", "/nonexistent/program"}) {
        SpawnRequest request;
        request.program = program;
        EXPECT_FALSE(run_process(request).ok()) << program;
    }
}

}  // namespace
}  // namespace tidyloom::platform
