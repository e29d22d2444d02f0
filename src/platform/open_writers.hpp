// Which files processes on this machine hold open for writing, as the kernel shows them
// under /proc: each process's open files (/proc/<pid>/fd) and the mode each was opened in
// (/proc/<pid>/fdinfo/<fd>). Where a file system grants no read lease (network and FUSE
// file systems), this is what tells that a program still holds a file open for writing
// while it pauses.
//
// What cannot be seen: processes this user may not look into (another user's, unless we
// run as root; one that made itself undumpable; one outside this process's PID namespace),
// a file written only through a shared mapping whose descriptor was closed, and anything
// another machine does on a network share. The write watch (write_watch.hpp) sees writes
// on this machine by any process; the two are asked together.
//
// A reading looks only at the links under /proc and at fdinfo, never at the files' own file
// systems, so a network share that no longer answers cannot make it wait; only descriptors
// that carry the inode number of the file asked about are looked at through their file.
// (Before Linux 5.14 fdinfo gives no inode: every file open for writing is looked at.)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/clock.hpp"
#include "platform/result.hpp"
#include "platform/write_watch.hpp"

namespace tidyloom::platform {

// One look at every descriptor open for writing, in every process that can be looked into.
class WritersReading {
public:
    // Reads /proc now. Fails only when /proc itself cannot be read.
    static Result<WritersReading> take();

    // True when, at the reading, a process held the file (its device and inode) open for
    // writing and still does.
    bool holds(std::uint64_t device, std::uint64_t inode) const;

    // How many processes were looked into.
    std::size_t processes() const { return processes_; }

private:
    struct Descriptor {
        int pid = 0;
        int fd = 0;
        std::optional<std::uint64_t> device;  // known at the reading where fdinfo lacks `ino:`
    };
    std::unordered_multimap<std::uint64_t, Descriptor> by_inode_;
    std::size_t processes_ = 0;
};

// Whether a file may be taken from a file system without leases, for the moves of one
// pass: false only when no process seen holds it open for writing and it was not seen
// written and kept open in its folder since the check began watching it.
//
// One reading of /proc serves every file of a folder that this check has watched, with no
// notice lost, since before the reading: every write after the reading (a download that
// starts, a writer that goes on) is seen by the watch. A file in a folder not so watched
// (no inotify instance or watch to be had, the queue overflowed) gets a reading of its own,
// which serves it again only while its size and last-write time are as they were then;
// and a file the last reading found held gets a new one, in case its writer has let go.
// Not seen: a process that opens an existing file for writing after the reading and writes
// nothing to it before it is asked about.
//
// For one thread: a pass makes one and its moves share it.
class OpenWriters {
public:
    OpenWriters() = default;
    OpenWriters(const OpenWriters&) = delete;
    OpenWriters& operator=(const OpenWriters&) = delete;

    // The file at `path`, with its device and inode. True also when /proc cannot be read.
    bool open_for_writing(const std::string& path, std::uint64_t device, std::uint64_t inode);

    // How many readings of /proc were taken.
    std::size_t readings() const { return readings_; }

private:
    // A file as a reading was taken for it.
    struct Look {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::uint64_t size = 0;
        TimePoint last_write{};
        bool operator==(const Look&) const = default;
    };
    bool read_now(const std::optional<Look>& file);

    WriteWatch watch_;
    std::optional<WritersReading> reading_;
    std::uint64_t reading_moment_ = 0;
    std::optional<Look> reading_for_;
    std::size_t readings_ = 0;
};

// One reading made for one file, for moves that share no OpenWriters. True also when /proc
// cannot be read.
bool open_for_writing_now(std::uint64_t device, std::uint64_t inode);

}  // namespace tidyloom::platform
