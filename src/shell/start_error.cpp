// The fatal start-up error, apart from the rest of start-up so that the shell's parts that
// need no display can use it.
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "shell/startup.hpp"

namespace tidyloom::shell {

void fatal_start_error(std::string_view message) {
    std::cerr << message << std::endl;
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(101);
}

}  // namespace tidyloom::shell
