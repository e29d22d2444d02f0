#include "platform/held_source.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <utility>

#include "platform/linux/fs_internal.hpp"

namespace tidyloom::platform {

namespace {

// Times as a listing reads them (time_from_timespec): held at the ends of the clock's range.
struct Snapshot {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    TimePoint write;
    TimePoint change;
};

Snapshot snapshot_of(const struct stat& st) {
    return Snapshot{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                    st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0,
                    time_from_timespec(st.st_mtim), time_from_timespec(st.st_ctim)};
}

// A read lease where the file system and the file's owner allow one. A file open for
// writing anywhere gives EAGAIN; a file of another user EACCES (only the owner, or a
// holder of CAP_LEASE, may lease it); a file system without leases EINVAL.
Result<HeldSource::Lease> take_read_lease(int fd, HeldSource::LeaseCall call) {
    // A broken lease is seen by asking for it (F_GETLEASE), never by a signal: one signal
    // that is ignored by default is chosen before the lease exists, and no process is
    // named to receive it once it does.
    (void)::fcntl(fd, F_SETSIG, SIGURG);
    int taken = -1;
    if (call == HeldSource::LeaseCall::as_without_leases) {
        errno = EINVAL;
    } else {
        taken = ::fcntl(fd, F_SETLEASE, F_RDLCK);
    }
    if (taken != 0) {
        const int err = errno;
        if (err == EAGAIN || err == EWOULDBLOCK) return HeldSource::busy_error();
        if (err == EACCES || err == EPERM) return HeldSource::Lease::refused;
        return HeldSource::Lease::none_here;  // EINVAL, ENOLCK...
    }
    (void)::fcntl(fd, F_SETOWN, 0);
    return HeldSource::Lease::held;
}

// True once a program has asked for the lease to be broken; the lease is then let go at
// once, so that program waits no longer than it takes to notice.
bool lease_broken(int fd) {
    if (::fcntl(fd, F_GETLEASE) == F_RDLCK) return false;
    (void)::fcntl(fd, F_SETLEASE, F_UNLCK);
    return true;
}

}  // namespace

Error HeldSource::busy_error() {
    return Error{"the file is open for writing in another program (os error " +
                     std::to_string(EAGAIN) + ")",
                 EAGAIN};
}

Error HeldSource::changed_error() {
    return Error{"the file changed while it was being copied (os error " +
                     std::to_string(EBUSY) + ")",
                 EBUSY};
}

Error HeldSource::replaced_error() {
    return Error{"another file took the file's place (os error " + std::to_string(ESTALE) + ")",
                 ESTALE};
}

HeldSource::HeldSource(UniqueFd fd, FileInfo info, Lease lease)
    : fd_(std::move(fd)), info_(std::move(info)), lease_(lease) {}

HeldSource::HeldSource(HeldSource&& other) noexcept
    : fd_(std::move(other.fd_)), info_(other.info_), lease_(other.lease_) {}

HeldSource::~HeldSource() {
    // The lease goes before the descriptor closes.
    if (fd_ && lease_ == Lease::held) (void)::fcntl(fd_.get(), F_SETLEASE, F_UNLCK);
}

Result<HeldSource> HeldSource::open(const std::string& path, const FileInfo* seen,
                                    LeaseCall call) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return os_error(errno);
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return os_error(errno);
    const Snapshot snap = snapshot_of(st);
    if (!S_ISREG(st.st_mode)) return os_error(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    if (seen != nullptr && (seen->device != snap.device || seen->inode != snap.inode)) {
        return replaced_error();
    }
    const Result<Lease> lease = take_read_lease(fd.get(), call);
    if (!lease) return lease.error();
    FileInfo info;
    info.kind = EntryKind::regular;
    info.size = snap.size;
    info.blocks = st.st_blocks > 0 ? static_cast<std::uint64_t>(st.st_blocks) : 0;
    info.last_write = snap.write;
    info.last_change = snap.change;
    info.device = snap.device;
    info.inode = snap.inode;
    return HeldSource(std::move(fd), info, *lease);
}

Result<std::uint64_t> HeldSource::copy_to_new_file(const std::string& to,
                                                   const ChunkCheck& after_chunk) const {
    const int fd = fd_.get();
    const bool leased = lease_ == Lease::held;
    // Between chunks rather than on a signal: no handler is installed for the whole
    // process, and a chunk takes far less than the writer can be asked to wait.
    const CopyCheck check = [&after_chunk, fd, leased]() -> Status {
        if (after_chunk) {
            if (Status go_on = after_chunk(); !go_on) return go_on;
        }
        if (leased && lease_broken(fd)) return changed_error();
        return Status::success();
    };
    return copy_open_file_to_new_file(fd, to, check);
}

Status HeldSource::unchanged() const { return unchanged(true); }

Status HeldSource::unchanged_but_renamed() const { return unchanged(false); }

Status HeldSource::unchanged(bool count_change_time) const {
    if (lease_ == Lease::held && lease_broken(fd_.get())) return changed_error();
    struct stat st;
    if (::fstat(fd_.get(), &st) != 0) return os_error(errno);
    const Snapshot now = snapshot_of(st);
    if (now.size != info_.size || now.write != info_.last_write ||
        (count_change_time && now.change != info_.last_change)) {
        return changed_error();
    }
    return Status::success();
}

Status HeldSource::is_at(const std::string& path) const {
    struct stat there;
    if (::lstat(path.c_str(), &there) != 0) return changed_error();
    if (static_cast<std::uint64_t>(there.st_dev) != info_.device ||
        static_cast<std::uint64_t>(there.st_ino) != info_.inode) {
        return changed_error();
    }
    return Status::success();
}

}  // namespace tidyloom::platform
