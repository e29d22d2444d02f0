/*
 * Times work on the steady clock, reduces samples to a median, and gets a run its folder and its
 * display. Callers get no error to test, since the folder and display steps end the program
 * through `fail`. Call rerun_under_display before other work, because its exec starts main over.
 */
#include "support/measure.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "support/flat_folder.hpp"

namespace bench {

double seconds_since(Steady::time_point start) {
    return std::chrono::duration<double>(Steady::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    // Sorted 4 values average indexes 1 and 2; 5 values take index 2.
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string work_folder(const char* parent, const std::string& name) {
    if (parent != nullptr) {
        const std::string folder = std::string(parent) + "/" + name;
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error) fail("cannot make " + folder + ": " + error.message());
        return folder;
    }
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp overwrites the X's in place, so `pattern` becomes
    // the folder's name.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tidyloom-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) fail("mkdtemp: " + std::string(std::strerror(errno)));
    return pattern;
}

void rerun_under_display(char** argv, const std::vector<std::string>& server_args) {
    if (std::getenv("DISPLAY") != nullptr || std::getenv("TIDYLOOM_BENCH_INNER") != nullptr) {
        return;
    }
    // Exec passes this mark on, so the inner run returns above instead of nesting again.
    setenv("TIDYLOOM_BENCH_INNER", "1", 1);
    std::vector<std::string> words = {"xvfb-run", "-a"};
    for (const std::string& arg : server_args) {
        words.push_back("-s");
        words.push_back(arg);
    }
    words.push_back("dbus-run-session");
    words.push_back("--");
    // These pointers reach into `words`, which must not change from here on.
    std::vector<char*> args;
    for (std::string& word : words) args.push_back(word.data());
    for (char** a = argv; *a != nullptr; ++a) args.push_back(*a);
    args.push_back(nullptr);
    execvp("xvfb-run", args.data());
    fail("cannot run xvfb-run: " + std::string(std::strerror(errno)));
}

}  // namespace bench
