// The number of threads of this process, for tests that bound them.
#pragma once

#include <dirent.h>

namespace tidyloom::testing {

// The threads of this process now.
inline int thread_count() {
    int count = 0;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(tasks)) {
            if (entry->d_name[0] != '.') ++count;
        }
        ::closedir(tasks);
    }
    return count;
}

}  // namespace tidyloom::testing
