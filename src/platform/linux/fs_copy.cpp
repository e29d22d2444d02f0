// Copying one open file into a new file, as `mv` does between file systems: the data with
// its holes, then the owner, extended attributes, ACL, permission bits and times.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/fs.hpp"
#include "platform/linux/fs_internal.hpp"
#include "platform/unique_fd.hpp"

namespace tidyloom::platform {

namespace {

// Large enough that a copy runs at the drive's speed, small enough that the check after
// each chunk (a broken lease) is asked often.
constexpr std::size_t kChunk = std::size_t{1} << 20;

constexpr const char* kAccessAcl = "system.posix_acl_access";
constexpr const char* kDefaultAcl = "system.posix_acl_default";

// A stretch of the file that holds data; the rest are holes.
struct Extent {
    off_t start = 0;
    off_t end = 0;
};

// Where the data lies, from SEEK_DATA and SEEK_HOLE; all of it where the file system
// cannot tell.
std::vector<Extent> data_extents(int fd, off_t size) {
    std::vector<Extent> extents;
    off_t at = 0;
    while (at < size) {
        const off_t data = ::lseek(fd, at, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO) break;  // only a hole from here on
            extents.push_back({at, size});
            break;
        }
        if (data >= size) break;
        off_t hole = ::lseek(fd, data, SEEK_HOLE);
        if (hole < 0 || hole > size) hole = size;
        extents.push_back({data, hole});
        at = hole;
    }
    return extents;
}

std::uint64_t bytes_in(const std::vector<Extent>& extents) {
    std::uint64_t total = 0;
    for (const Extent& e : extents) total += static_cast<std::uint64_t>(e.end - e.start);
    return total;
}

// Refuses a copy of `needed` bytes of data that would not fit in the free space where `out`
// lives (with a little room for the file system's own records: a sixty-fourth, and a few
// blocks).
Status check_room(int out, std::uint64_t needed) {
    struct statvfs vfs {};
    // A file system that cannot tell, or that keeps no count (ramfs): let the copy try.
    if (::fstatvfs(out, &vfs) != 0 || vfs.f_blocks == 0) return Status::success();
    const std::uint64_t free = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    const std::uint64_t wanted = needed + needed / 64 + 16 * std::uint64_t{vfs.f_frsize};
    if (needed == 0 || wanted <= free) return Status::success();
    char sizes[128];
    std::snprintf(sizes, sizeof sizes, ": the copy needs %.1f MiB and the drive has %.1f MiB free",
                  static_cast<double>(needed) / 1048576.0, static_cast<double>(free) / 1048576.0);
    return Error{os_error_text(ENOSPC) + sizes, ENOSPC};
}

// Writes all bytes at `offset`, looping on short writes and EINTR. Returns 0 or an errno.
int pwrite_all(int fd, const char* data, std::size_t size, off_t offset) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        data += n;
        offset += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

// Copies one extent, in the kernel where it can, else through `buffer`; `at` ends where the
// copy got to (short of the end when the file turned out shorter).
class ExtentCopier {
public:
    ExtentCopier(int in, int out, const CopyCheck& check) : in_(in), out_(out), check_(check) {}

    Status copy(const Extent& extent, off_t& at) {
        at = extent.start;
        while (at < extent.end) {
            const std::size_t want =
                static_cast<std::size_t>(std::min<off_t>(extent.end - at, static_cast<off_t>(kChunk)));
            ssize_t n = -1;
            if (in_kernel_) {
                loff_t from = at;
                loff_t to = at;
                n = ::copy_file_range(in_, &from, out_, &to, want, 0);
                if (n < 0) {
                    if (errno == EINTR) continue;
                    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS &&
                        errno != EOPNOTSUPP && errno != EPERM && errno != EBADF) {
                        return os_error(errno);
                    }
                    in_kernel_ = false;  // not offered between these files: copy by hand
                } else if (n == 0) {
                    // Some files report no bytes here that a read still finds.
                    in_kernel_ = false;
                    continue;
                }
            }
            if (!in_kernel_) {
                if (buffer_.empty()) buffer_.resize(kChunk);
                n = ::pread(in_, buffer_.data(), want, at);
                if (n < 0) {
                    if (errno == EINTR) continue;
                    return os_error(errno);
                }
                if (n == 0) return Status::success();  // the file is shorter than it was
                if (const int err = pwrite_all(out_, buffer_.data(), static_cast<std::size_t>(n), at);
                    err != 0) {
                    return os_error(err);
                }
            }
            at += n;
            if (check_) {
                if (Status go_on = check_(); !go_on) return go_on;
            }
        }
        return Status::success();
    }

private:
    int in_;
    int out_;
    const CopyCheck& check_;
    bool in_kernel_ = true;
    std::vector<char> buffer_;
};

// The value of an extended attribute, or nothing when it is not there or cannot be read.
std::optional<std::string> attribute_of(int fd, const char* name) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = ::fgetxattr(fd, name, nullptr, 0);
        if (size < 0) return std::nullopt;
        std::string value(static_cast<std::size_t>(size), '\0');
        const ssize_t got = ::fgetxattr(fd, name, value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<std::size_t>(got));
            return value;
        }
        if (errno != ERANGE) return std::nullopt;  // ERANGE: it grew meanwhile
    }
    return std::nullopt;
}

std::vector<std::string> attribute_names(int fd) {
    std::vector<std::string> names;
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size <= 0) return names;
        std::string list(static_cast<std::size_t>(size), '\0');
        const ssize_t got = ::flistxattr(fd, list.data(), list.size());
        if (got < 0) {
            if (errno == ERANGE) continue;
            return names;
        }
        for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
            const std::size_t length = std::strlen(list.c_str() + at);
            if (length > 0) names.emplace_back(list.c_str() + at, length);
            at += length + 1;
        }
        return names;
    }
    return names;
}

// Permission bits that grant no more than an access ACL does, for a file system that
// cannot hold the ACL: the owning group gets what its entry and the mask both allow (the
// group bits of the mode show the mask, which may grant more), and named users and groups
// get nothing. Nothing when the ACL cannot be read.
std::optional<mode_t> bits_no_wider_than(std::string_view acl, mode_t mode) {
    constexpr std::size_t kHeader = 4;
    constexpr std::size_t kEntry = 8;
    if (acl.size() < kHeader || (acl.size() - kHeader) % kEntry != 0) return std::nullopt;
    auto u16 = [&](std::size_t at) {
        return static_cast<unsigned>(static_cast<unsigned char>(acl[at])) |
               static_cast<unsigned>(static_cast<unsigned char>(acl[at + 1])) << 8;
    };
    std::optional<unsigned> user, group, mask, other;
    for (std::size_t at = kHeader; at < acl.size(); at += kEntry) {
        const unsigned perm = u16(at + 2) & 7u;
        switch (u16(at)) {
            case 0x01: user = perm; break;   // ACL_USER_OBJ
            case 0x04: group = perm; break;  // ACL_GROUP_OBJ
            case 0x10: mask = perm; break;   // ACL_MASK
            case 0x20: other = perm; break;  // ACL_OTHER
            default: break;                  // named users and groups
        }
    }
    if (!user || !group || !other) return std::nullopt;
    const unsigned group_bits = mask ? (*group & *mask) : *group;
    return static_cast<mode_t>((mode & 07000) | (*user << 6) | (group_bits << 3) | *other);
}

// What `mv` keeps, given to the new file once its data is in. Failures the destination
// cannot help (no ACLs, no extended attributes, another owner) are let go, as `mv` lets
// them go; an access wider than the source's is never left.
Status give_metadata(int in, int out, const struct stat& source) {
    mode_t mode = source.st_mode & 07777;
    if (::fchown(out, source.st_uid, source.st_gid) != 0) {
        // Not allowed to give the file away: keep its group where we may, and drop the
        // bits that would run it as us or as a group it did not have.
        (void)::fchown(out, static_cast<uid_t>(-1), source.st_gid);
        struct stat now {};
        if (::fstat(out, &now) != 0 || now.st_uid != source.st_uid) mode &= ~mode_t{S_ISUID};
        if (::fstat(out, &now) != 0 || now.st_gid != source.st_gid) mode &= ~mode_t{S_ISGID};
    }

    for (const std::string& name : attribute_names(in)) {
        if (name == kAccessAcl || name == kDefaultAcl) continue;
        const std::optional<std::string> value = attribute_of(in, name.c_str());
        if (value) (void)::fsetxattr(out, name.c_str(), value->data(), value->size(), 0);
    }

    // A drive that cannot take the permission bits (FAT) leaves the copy as private as it
    // was made, or as its mount says: never wider than asked, so that is no failure.
    const std::optional<std::string> acl = attribute_of(in, kAccessAcl);
    if (acl && ::fsetxattr(out, kAccessAcl, acl->data(), acl->size(), 0) == 0) {
        // The mode's group bits are the ACL's mask: setting them keeps the ACL as it is,
        // and brings the set-id and sticky bits along.
        (void)::fchmod(out, mode);
        return Status::success();
    }
    if (acl) {
        const std::optional<mode_t> narrow = bits_no_wider_than(*acl, mode);
        mode = narrow ? *narrow : (mode & ~mode_t{077});
    }
    // An ACL the new file took from its folder's default ACL goes: the source had another.
    if (::fremovexattr(out, kAccessAcl) != 0 && errno != ENODATA && errno != ENOTSUP &&
        errno != EOPNOTSUPP) {
        return os_error(errno);
    }
    (void)::fchmod(out, mode);
    return Status::success();
}

}  // namespace

std::string random_suffix(std::size_t length) {
    static constexpr char letters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[32];
    if (length > sizeof bytes) length = sizeof bytes;
    if (::getentropy(bytes, length) != 0) {
        // Only the uniqueness matters here; O_EXCL and no-replace renames guard clashes.
        const auto seed = static_cast<std::uint64_t>(
            std::chrono::steady_clock::now().time_since_epoch().count());
        for (std::size_t i = 0; i < length; ++i) {
            bytes[i] = static_cast<unsigned char>(seed >> ((i % 8) * 8)) ^
                       static_cast<unsigned char>(i * 31);
        }
    }
    std::string suffix(length, 'x');
    for (std::size_t i = 0; i < length; ++i) {
        suffix[i] = letters[bytes[i] % (sizeof letters - 1)];
    }
    return suffix;
}

Result<std::uint64_t> copy_open_file_to_new_file(int in, const std::string& to,
                                                 const CopyCheck& check) {
    // Taken before the first read, which may change the access time.
    struct stat source {};
    if (::fstat(in, &source) != 0) return os_error(errno);
    if (S_ISDIR(source.st_mode)) return os_error(EISDIR);
    if (!S_ISREG(source.st_mode)) return os_error(EINVAL);
    const off_t size = source.st_size > 0 ? source.st_size : 0;

    UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.get() < 0) return os_error(errno);

    const std::vector<Extent> extents = data_extents(in, size);
    Status status = check_room(out.get(), bytes_in(extents));
    off_t end = size;  // where the file ends; earlier when it turned out shorter
    if (status) {
        ExtentCopier copier(in, out.get(), check);
        for (const Extent& extent : extents) {
            off_t reached = extent.start;
            status = copier.copy(extent, reached);
            if (!status) break;
            if (reached < extent.end) {
                end = reached;
                break;
            }
        }
    }
    if (status && ::ftruncate(out.get(), end) != 0) status = os_error(errno);
    if (status) status = give_metadata(in, out.get(), source);
    if (status) {
        const timespec times[2] = {source.st_atim, source.st_mtim};
        (void)::futimens(out.get(), times);  // a file system that cannot keep them still copies
        if (::fsync(out.get()) != 0) status = os_error(errno);
    }
    const int close_err = out.close_checked();
    if (status && close_err != 0) status = os_error(close_err);
    if (!status) {
        ::unlink(to.c_str());
        return status.error();
    }
    return static_cast<std::uint64_t>(end);
}

}  // namespace tidyloom::platform
