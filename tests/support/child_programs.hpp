// Other programs started by tests and benches: no shell, looked up on PATH, their standard
// error silenced. Free of the test framework, so the benches link it too.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tidyloom::testing {

// Starts argv[0] (looked up on PATH) with standard input from /dev/null and standard output
// into `stdout_fd` (or /dev/null when negative). The child's pid, or -1 when it cannot start.
pid_t start_program(const std::vector<std::string>& argv, int stdout_fd = -1);

// Runs a program to its end; its exit status, or -1 when it cannot start or is killed.
int run_program(const std::vector<std::string>& argv);

// The absolute path of an executable `name` on PATH (or /usr/bin:/bin without PATH); empty
// when there is none.
std::string find_program(const std::string& name);

}  // namespace tidyloom::testing
