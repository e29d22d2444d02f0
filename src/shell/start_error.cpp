// The fatal start-up error: it needs no display, and shows no window.
#include <cstdio>
#include <iostream>

#include "platform/process.hpp"
#include "shell/startup.hpp"

namespace tidyloom::shell {

void fatal_start_error(std::string_view message) {
    std::cerr << message << std::endl;
    std::fflush(stdout);
    std::fflush(stderr);
    platform::end_process_now(101);
}

}  // namespace tidyloom::shell
