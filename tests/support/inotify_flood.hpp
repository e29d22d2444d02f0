// Makes the inotify queue of every watch on a folder overflow for real: more notices than
// the system's queue holds (fs.inotify.max_queued_events), with nobody reading them. The
// writes alternate between two files so that no two notices in a row are alike (the
// system folds those into one). Both files are removed afterwards.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace tidyloom::testing {

// The system's queue length, or 16384 (its default) when it cannot be read.
inline long inotify_queue_length() {
    std::ifstream limit("/proc/sys/fs/inotify/max_queued_events");
    long events = 0;
    return (limit >> events) && events > 0 ? events : 16384;
}

// True when the notices were written.
inline bool flood_inotify_queue(const std::string& folder) {
    const std::string names[2] = {folder + "/.flood-a", folder + "/.flood-b"};
    int fds[2];
    for (int i = 0; i < 2; ++i) fds[i] = ::open(names[i].c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool written = fds[0] >= 0 && fds[1] >= 0;
    const long notices = inotify_queue_length() + 64;
    for (long n = 0; written && n < notices; ++n) written = ::write(fds[n % 2], "x", 1) == 1;
    for (int i = 0; i < 2; ++i) {
        if (fds[i] >= 0) ::close(fds[i]);
        ::unlink(names[i].c_str());
    }
    return written;
}

}  // namespace tidyloom::testing
