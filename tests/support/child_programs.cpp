/*
 * Starts programs through posix_spawnp and waits for them: run_program is start_program with its
 * output discarded plus a wait, while find_program only searches PATH and starts nothing.
 */
#include "support/child_programs.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>

extern char** environ;

namespace tidyloom::testing {

pid_t start_program(const std::vector<std::string>& argv, int stdout_fd) {
    std::vector<char*> args;
    // These pointers borrow the strings of `argv`, which outlive the spawn call.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (stdout_fd >= 0) {
        // dup2 leaves descriptor 1 without close-on-exec, so a `stdout_fd` opened with O_CLOEXEC
        // still reaches the program; the caller's own copy stays open.
        posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

int run_program(const std::vector<std::string>& argv) {
    const pid_t pid = start_program(argv);
    if (pid < 0) return -1;
    int status = 0;
    // A signal handler can interrupt the wait; without the retry `status` would be read unset and
    // the child left unreaped.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const std::string candidate = folder + "/" + name;
        // Empty and relative entries are passed over to keep the result absolute: PATH
        // ":bin:/usr/bin" tries /usr/bin alone.
        if (!folder.empty() && folder.front() == '/' && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

}  // namespace tidyloom::testing
