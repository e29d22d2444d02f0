#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/process.hpp"
#include "support/fresh_process.hpp"
#include "support/temp_home.hpp"

namespace tidyloom::testing {
namespace {

namespace fs = std::filesystem;

// The program that takes this one's place inherits none of its descriptors, also those
// opened without close-on-exec (a lock held through one would make the new start think
// another instance runs).
TEST(ReplaceProcessTest, TheNewProgramGetsNoDescriptorOfTheOld) {
    if (ran_in_fresh_process()) return;
    TempHome home;
    const std::string program = home.path("still-running.sh");
    write_text_file(program, "#!/bin/sh\nexec sleep 3600\n");
    fs::permissions(program, fs::perms::owner_all);

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);  // no close-on-exec
    const pid_t child = fork_alone();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        (void)platform::replace_process(program);
        _exit(127);
    }
    close(fds[1]);
    // The write end closes when the program is replaced, long before it ends (a leaked one
    // would stay open for the hour); the minute waited only ends a failing test.
    pollfd reader{fds[0], POLLIN, 0};
    ASSERT_EQ(poll(&reader, 1, 60'000), 1);
    char byte = 0;
    EXPECT_EQ(read(fds[0], &byte, 1), 0);
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, WNOHANG), 0) << "the new program should still run";
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    close(fds[0]);
}

TEST(ReplaceProcessTest, AMissingProgramIsAnErrorAndTheProcessGoesOn) {
    if (ran_in_fresh_process()) return;
    const pid_t child = fork_alone();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const Status replaced = platform::replace_process("/nonexistent/tidyloom");
        _exit(replaced.ok() ? 0 : replaced.error().os_code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), ENOENT);
}

}  // namespace
}  // namespace tidyloom::testing
