// Writes the program's icon as <folder>/<name>.png at <size> pixels, for installing.
// Usage: tidyloom-icon FOLDER NAME SIZE
#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/app_icon.hpp"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: tidyloom-icon FOLDER NAME SIZE\n", stderr);
        return 2;
    }
    const int size = std::atoi(argv[3]);
    if (size < 16 || size > 1024) {
        std::fputs("tidyloom-icon: SIZE must be 16 to 1024\n", stderr);
        return 2;
    }
    const auto written = tidyloom::shell::write_icon_file(argv[1], argv[2], size);
    if (!written) {
        std::fprintf(stderr, "tidyloom-icon: %s\n", written.error_text().c_str());
        return 1;
    }
    return 0;
}
