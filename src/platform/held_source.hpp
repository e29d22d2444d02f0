// A file held open while it is copied to another file system, so that the copy is known
// to be whole: opened without following a link, checked to be the file the caller saw,
// and guarded by a read lease that another program's opening it for writing breaks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/fs.hpp"
#include "platform/result.hpp"
#include "platform/unique_fd.hpp"

namespace tidyloom::platform {

class HeldSource {
public:
    // What became of the read lease.
    enum class Lease {
        held,        // a program that opens the file for writing breaks it
        none_here,   // the file system has no leases (network, FUSE): nothing breaks
        refused,     // the file is another user's: only its owner may hold a lease, so
                     // nothing tells whether a program is writing it
    };
    // How the lease is asked for. `as_without_leases`: the call answers as a file system
    // without leases does (EINVAL), for tests of such file systems.
    enum class LeaseCall { ask, as_without_leases };

    // Opens `path` read-only without blocking and without following a link at its last
    // component (ELOOP). Refuses anything but a regular file, and, when `seen` is given, a
    // file other than the one it describes (device and inode): `replaced_error`. Takes a
    // read lease where the file system and the file's owner allow one (see `lease`); a file
    // open for writing elsewhere refuses it: `busy_error`.
    static Result<HeldSource> open(const std::string& path, const FileInfo* seen,
                                   LeaseCall call = LeaseCall::ask);

    HeldSource(HeldSource&& other) noexcept;
    HeldSource& operator=(HeldSource&&) = delete;
    HeldSource(const HeldSource&) = delete;
    ~HeldSource();

    // Asked after each chunk of a copy: a failure stops the copy and is its result.
    using ChunkCheck = std::function<Status()>;

    // Copies the file from its start into a new file `to` (see copy_to_new_file), calling
    // `after_chunk` (when given) after each chunk. A lease broken meanwhile (another
    // program opens the file for writing and waits for us) stops the copy after the chunk
    // under way: the lease is let go at once, so that program goes on, the new file is
    // removed, and the result is `changed_error`. A failure of `after_chunk` stops it the
    // same way, with that failure.
    Result<std::uint64_t> copy_to_new_file(const std::string& to,
                                           const ChunkCheck& after_chunk = {}) const;

    // Success while nothing has touched the file since it was opened: the lease (when one
    // was taken) is unbroken, and its size, last-write and change time are as they were.
    // Otherwise `changed_error`; a broken lease is let go at once, so the program that
    // broke it waits no longer.
    Status unchanged() const;
    // The same after a rename of our own, which moves the change time: the lease, the size
    // and the last-write time.
    Status unchanged_but_renamed() const;
    // Success when `path` (not followed if a link) is this file: same device and inode.
    // Otherwise `changed_error`.
    Status is_at(const std::string& path) const;

    // The file as it was when opened: kind, size, blocks, last write and change times (as
    // file_info reads them), device and inode.
    const FileInfo& info() const { return info_; }
    Lease lease() const { return lease_; }

    // The errors this class makes; their codes classify them (EAGAIN and EBUSY: the file
    // is in use; ESTALE: another file took its place).
    static Error busy_error();
    static Error changed_error();
    static Error replaced_error();

private:
    HeldSource(UniqueFd fd, FileInfo info, Lease lease);
    Status unchanged(bool count_change_time) const;

    UniqueFd fd_;
    FileInfo info_;
    Lease lease_ = Lease::none_here;
};

}  // namespace tidyloom::platform
